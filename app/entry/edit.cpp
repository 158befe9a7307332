// The entry's editing state: its operations, the undo history with its
// grouping and its bound, and the changes handed to the widget. The journal
// that puts an operation's changes back is in app/entry/journal.cpp.

#include "app/entry/edit.h"

#include <algorithm>
#include <utility>

QString EditState::selected_text() const {
  return has_selection() ? text_.mid(sel_start_, sel_end_ - sel_start_) : QString();
}

qsizetype EditState::anchor() const {
  if (!has_selection()) return cursor_;
  return sel_start_ == cursor_ ? sel_end_ : sel_start_;
}

bool EditState::right_to_left() const {
  if (direction_ < 0) {
    const entry_detail::Direction d = entry_detail::direction(text_);
    direction_ = d.right_to_left ? 1 : 0;
    decided_ = d.decided;
    decided_at_ = d.end;
  }
  return direction_ == 1;
}

void EditState::set_text(const QString& text) {
  changes_.text.reserve(changes_.text.size() + 1);  // the one step that can fail, first
  internal_deselect();
  const qsizetype old = text_.size();
  text_ = text;
  changes_.text.push_back({0, old, text_.size(), QString(), false});
  history_.clear();
  history_bytes_ = 0;
  undo_state_ = 0;
  cursor_ = text_.size();
  direction_ = -1;
  changes_.text_changed = true;
}

EditState::Selected EditState::set_selection(qsizetype start, qsizetype length) {
  if (start < 0 || start > text_.size()) return Selected::nothing;
  if (length > 0) {
    if (start == sel_start_ && start + length == sel_end_ && cursor_ == sel_end_)
      return Selected::nothing;
    sel_start_ = start;
    sel_end_ = std::min(start + length, text_.size());
    cursor_ = sel_end_;
  } else if (length < 0) {
    if (start == sel_end_ && start + length == sel_start_ && cursor_ == sel_start_)
      return Selected::nothing;
    sel_start_ = std::max<qsizetype>(start + length, 0);
    sel_end_ = start;
    cursor_ = sel_start_;
  } else if (sel_start_ != sel_end_) {
    sel_start_ = sel_end_ = 0;
    cursor_ = start;
  } else {
    cursor_ = start;
    return Selected::cursor;
  }
  return Selected::selection;
}

bool EditState::move(qsizetype pos, bool mark) {
  if (pos != cursor_) separator_ = true;
  if (mark) {
    qsizetype anchor;
    if (sel_end_ > sel_start_ && cursor_ == sel_start_)
      anchor = sel_end_;
    else if (sel_end_ > sel_start_ && cursor_ == sel_end_)
      anchor = sel_start_;
    else
      anchor = cursor_;
    sel_start_ = std::min(anchor, pos);
    sel_end_ = std::max(anchor, pos);
  } else {
    internal_deselect();
  }
  cursor_ = pos;
  if (mark || changes_.selection_dropped) {
    changes_.selection_dropped = false;
    return true;
  }
  return false;
}

bool EditState::select_all() {
  sel_start_ = sel_end_ = cursor_ = 0;
  return move(text_.size(), true);
}

std::pair<qsizetype, qsizetype> EditState::word_at(qsizetype pos) const {
  qsizetype next = pos + 1;
  if (next > text_.size()) --next;
  const qsizetype start = entry_detail::previous_word(text_, next);
  qsizetype end = entry_detail::next_word(text_, start);
  while (end > pos && text_.at(end - 1).isSpace()) --end;
  return {start, end};
}

void EditState::deselect() { internal_deselect(); }

void EditState::insert(const QString& s) {
  atomically([&] {
    remove_selected_text();
    insert_at_cursor(s);
  });
}

void EditState::paste(const QString& s) {
  if (s.isEmpty() && !has_selection()) return;
  atomically([&] {
    separator_ = true;
    insert(s);
    separator_ = true;
  });
}

void EditState::backspace() {
  atomically([this] {
    if (has_selection()) {
      remove_selected_text();
    } else if (cursor_ > 0) {
      qsizetype from = cursor_ - 1;
      // Backspace takes a whole surrogate pair, but not a whole grapheme.
      if (from > 0 && text_.at(from).isLowSurrogate() && text_.at(from - 1).isHighSurrogate())
        --from;
      internal_delete(Kind::remove, from, cursor_ - from, cursor_ - 1);
      cursor_ = from;
    }
  });
}

void EditState::del() {
  atomically([this] {
    if (has_selection()) {
      remove_selected_text();
    } else {
      const qsizetype next = entry_detail::next_grapheme(text_, cursor_);
      internal_delete(Kind::del, cursor_, next - cursor_, cursor_);
    }
  });
}

void EditState::remove_selection() {
  if (!has_selection()) return;
  atomically([this] {
    remove_selected_text();
    separator_ = true;
  });
}

qsizetype EditState::next_grapheme() const { return entry_detail::next_grapheme(text_, cursor_); }
qsizetype EditState::previous_grapheme() const {
  return entry_detail::previous_grapheme(text_, cursor_);
}
qsizetype EditState::next_word() const { return entry_detail::next_word(text_, cursor_); }
qsizetype EditState::previous_word() const { return entry_detail::previous_word(text_, cursor_); }

void EditState::place(qsizetype cursor, qsizetype sel_start, qsizetype sel_end) {
  const qsizetype n = text_.size();
  cursor_ = std::clamp<qsizetype>(cursor, 0, n);
  sel_start_ = std::clamp<qsizetype>(sel_start, 0, n);
  sel_end_ = std::clamp<qsizetype>(sel_end, 0, n);
}

EditChanges EditState::take_changes() { return std::exchange(changes_, EditChanges()); }

std::size_t EditState::history_budget() const {
  return std::max(least_budget_, 2 * std::size_t(text_.size()) * sizeof(QChar));
}

// --- The history -------------------------------------------------------------

std::size_t EditState::cost(const Step& s) {
  return sizeof(Step) + std::size_t(s.held.size()) * sizeof(QChar);
}

bool EditState::undo_stops_at(std::size_t i) const {
  const Kind s = history_[i].kind;
  const Kind next = history_[i - 1].kind;
  return s != Kind::separator && next != s && next < Kind::remove_selection &&
         (s < Kind::remove_selection || next == Kind::separator);
}

void EditState::held_changed(std::size_t before, const Step& s) {
  history_bytes_ = history_bytes_ - before + cost(s);
}

void EditState::add_step(Step step, qsizetype cursor) {
  if (history_.size() > undo_state_) {
    // The steps redo would make are set aside, not dropped, until the
    // operation has succeeded.
    const std::size_t n = history_.size() - undo_state_;
    make_room();
    dropped_.reserve(dropped_.size() + n);
    for (std::size_t i = undo_state_; i < history_.size(); ++i) {
      history_bytes_ -= cost(history_[i]);
      dropped_.push_back(std::move(history_[i]));
    }
    history_.erase(history_.begin() + std::ptrdiff_t(undo_state_), history_.end());
    journal_.push_back({.what = Done::What::dropped, .index = n});
  }
  if (separator_ && undo_state_ > 0 && history_.back().kind != Kind::separator) {
    Step separator(Kind::separator);
    separator.cursor = cursor;
    separator.sel_start = sel_start_;
    separator.sel_end = sel_end_;
    push_step(std::move(separator));
  }
  separator_ = false;
  // A run of characters typed, or taken out by Backspace or Delete, is one
  // step, as QLineEdit's commands of one character each undo together.
  bool merged = false;
  if (!history_.empty() && history_.back().kind == step.kind) {
    Step& last = history_.back();
    const bool typed = step.kind == Kind::insert && step.pos == last.pos + last.length;
    const bool before = step.kind == Kind::remove && step.pos + step.length == last.pos;
    const bool after = step.kind == Kind::del && step.pos == last.pos;
    if (typed || before || after) {
      make_room();
      if (before) last.held.prepend(step.held);
      if (after) last.held.append(step.held);
      journal_.push_back({.what = Done::What::merged,
                          .pos = last.pos,
                          .length = last.length,
                          .index = std::size_t(step.held.size()),
                          .front = before});
      history_bytes_ += std::size_t(step.held.size()) * sizeof(QChar);
      if (before) last.pos = step.pos;
      last.length += step.length;
      merged = true;
    }
  }
  if (!merged) push_step(std::move(step));
  undo_state_ = history_.size();
  trim_history();
}

void EditState::push_step(Step step) {
  make_room();
  if (history_.size() == history_.capacity())
    history_.reserve(std::max<std::size_t>(16, 2 * history_.size()));
  history_bytes_ += cost(step);
  history_.push_back(std::move(step));
  journal_.push_back({.what = Done::What::pushed});
}

void EditState::trim_history() {
  while (history_bytes_ > history_budget()) {
    // The oldest whole step: up to the first place undo stops.
    std::size_t first = 1;
    while (first < undo_state_ && !undo_stops_at(first)) ++first;
    if (first >= undo_state_) return;  // the newest step, kept whatever its size
    make_room();
    trimmed_.reserve(trimmed_.size() + first);
    for (std::size_t i = 0; i < first; ++i) {
      history_bytes_ -= cost(history_[i]);
      trimmed_.push_back(std::move(history_[i]));
    }
    history_.erase(history_.begin(), history_.begin() + std::ptrdiff_t(first));
    undo_state_ -= first;
    journal_.push_back({.what = Done::What::trimmed, .index = first});
  }
}

void EditState::text_insert(qsizetype pos, const QString& s, bool announce) {
  if (s.isEmpty()) return;
  make_room();
  if (room() < s.size()) {
    // Grow by an eighth rather than Qt's doubling: a book-sized text then
    // costs at most 2.25 bytes a character, typing at its end stays cheap.
    const qsizetype size = text_.size() + s.size();
    QString grown;
    grown.reserve(size + size / 8 + 64);
    grown.append(QStringView(text_).left(pos));
    grown.append(s);
    grown.append(QStringView(text_).mid(pos));
    text_ = std::move(grown);
  } else {
    put(pos, s);
  }
  journal_.push_back({.what = Done::What::inserted, .pos = pos, .length = s.size()});
  // The direction stays unless the text before its deciding character changed.
  if (direction_ >= 0) {
    if (decided_ ? pos < decided_at_ : !entry_detail::neutral(s))
      direction_ = -1;
    else if (!decided_)
      decided_at_ += s.size();
  }
  changes_.text.push_back({pos, 0, s.size(), announce ? s : QString(), announce});
}

QString EditState::text_remove(qsizetype pos, qsizetype length, bool announce) {
  make_room();
  QString removed;
  if (pos == 0 && length == text_.size()) {
    removed = std::exchange(text_, QString());
    journal_.push_back({.what = Done::What::removed_all, .text = removed});
  } else {
    removed = text_.mid(pos, length);
    cut(pos, length);
    journal_.push_back({.what = Done::What::removed, .pos = pos, .text = removed});
    squeeze_due_ = true;
  }
  if (direction_ >= 0) {
    if (decided_ ? pos < decided_at_ : !entry_detail::neutral(removed))
      direction_ = -1;
    else if (!decided_)
      decided_at_ -= length;
  }
  changes_.text.push_back({pos, length, 0, announce ? removed : QString(), announce});
  return removed;
}

void EditState::internal_deselect() {
  changes_.selection_dropped |= sel_end_ > sel_start_;
  sel_start_ = sel_end_ = 0;
}

void EditState::insert_at_cursor(const QString& s) {
  atomically([&] { insert_here(s); });
}

void EditState::insert_here(const QString& s) {
  if (has_selection()) {
    Step selection(Kind::set_selection);
    selection.cursor = cursor_;
    selection.sel_start = sel_start_;
    selection.sel_end = sel_end_;
    add_step(std::move(selection), cursor_);
  }
  const qsizetype pos = cursor_;
  text_insert(pos, s, true);
  if (!s.isEmpty()) {
    Step step(Kind::insert);
    step.pos = pos;
    step.length = s.size();
    // QLineEdit records each typed character with its cursor already past it.
    add_step(std::move(step), pos + 1);
  }
  cursor_ = pos + s.size();
  changes_.text_changed = true;
}

void EditState::internal_delete(Kind kind, qsizetype pos, qsizetype length, qsizetype cursor) {
  if (length <= 0 || pos >= text_.size()) return;
  length = std::min(length, text_.size() - pos);
  Step step(kind);
  step.pos = pos;
  step.length = length;
  step.held = text_remove(pos, length, true);
  add_step(std::move(step), cursor);
  changes_.text_changed = true;
}

void EditState::remove_selected_text() {
  if (!(sel_start_ < sel_end_ && sel_end_ <= text_.size())) return;
  atomically([this] { remove_selected_here(); });
}

void EditState::remove_selected_here() {
  separator_ = true;
  Step selection(Kind::set_selection);
  selection.cursor = cursor_;
  selection.sel_start = sel_start_;
  selection.sel_end = sel_end_;
  add_step(std::move(selection), cursor_);
  // QLineEdit records the characters one by one from the cursor's end of the
  // selection; where the cursor was decides where undo puts it back.
  const bool cursor_inside = sel_start_ <= cursor_ && cursor_ < sel_end_;
  Step step(cursor_inside ? Kind::delete_selection : Kind::remove_selection);
  step.pos = sel_start_;
  step.length = sel_end_ - sel_start_;
  step.cursor = cursor_inside ? cursor_ : sel_end_;
  step.held = text_remove(sel_start_, step.length, true);
  add_step(std::move(step), cursor_);
  if (cursor_ > sel_start_) cursor_ -= std::min(cursor_, sel_end_) - sel_start_;
  internal_deselect();
  changes_.text_changed = true;
}

void EditState::undo() {
  if (!undo_available()) return;
  atomically([this] { undo_steps(); });
}

// Each step is kept in the journal as it was before it is changed.
void EditState::keep_step(std::size_t i) {
  make_room();
  journal_.push_back({.what = Done::What::step, .index = i, .step = history_[i]});
}

void EditState::undo_steps() {
  internal_deselect();
  while (undo_state_ > 0) {
    keep_step(--undo_state_);
    Step& s = history_[undo_state_];
    const std::size_t before = cost(s);
    switch (s.kind) {
      case Kind::separator:
        continue;
      case Kind::insert:
        s.held = text_remove(s.pos, s.length, false);
        cursor_ = s.pos;
        break;
      case Kind::set_selection:
        sel_start_ = s.sel_start;
        sel_end_ = s.sel_end;
        cursor_ = s.cursor;
        break;
      case Kind::remove:
      case Kind::remove_selection:
        text_insert(s.pos, std::exchange(s.held, QString()), false);
        cursor_ = s.pos + s.length;
        break;
      case Kind::del:
        text_insert(s.pos, std::exchange(s.held, QString()), false);
        cursor_ = s.pos;
        break;
      case Kind::delete_selection:
        text_insert(s.pos, std::exchange(s.held, QString()), false);
        cursor_ = s.cursor;
        break;
    }
    held_changed(before, s);
    if (undo_state_ > 0 && undo_stops_at(undo_state_)) break;
  }
  changes_.text_changed = true;
}

void EditState::redo() {
  if (!redo_available()) return;
  atomically([this] { redo_steps(); });
}

void EditState::redo_steps() {
  internal_deselect();
  while (undo_state_ < history_.size()) {
    keep_step(undo_state_);
    Step& s = history_[undo_state_++];
    const std::size_t before = cost(s);
    switch (s.kind) {
      case Kind::insert:
        text_insert(s.pos, std::exchange(s.held, QString()), false);
        cursor_ = s.pos + s.length;
        break;
      case Kind::separator:
      case Kind::set_selection:
        sel_start_ = s.sel_start;
        sel_end_ = s.sel_end;
        cursor_ = s.cursor;
        break;
      case Kind::remove:
      case Kind::del:
      case Kind::remove_selection:
      case Kind::delete_selection:
        s.held = text_remove(s.pos, s.length, false);
        // QLineEdit leaves a stray one-character "selection" (-1, 1) after
        // redoing the removal of a selection of one character made
        // backwards; the entry selects nothing.
        sel_start_ = sel_end_ = -1;
        cursor_ = s.pos;
        break;
    }
    held_changed(before, s);
    if (undo_state_ < history_.size()) {
      const Kind next = history_[undo_state_].kind;
      if (next != s.kind && s.kind < Kind::remove_selection && next != Kind::separator &&
          (next < Kind::remove_selection || s.kind == Kind::separator))
        break;
    }
  }
  changes_.text_changed = true;
}
