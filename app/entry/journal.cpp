// The entry's editing state when memory runs out in an operation: the
// journal of the operation's changes, and putting them back in reverse order
// without taking memory; the text's in-place edits that make that possible.

#include "app/entry/edit.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

qsizetype EditState::room() const {
  return text_.isDetached() ? text_.data_ptr().freeSpaceAtEnd() : 0;
}

void EditState::put(qsizetype pos, QStringView s) {
  const qsizetype old = text_.size();
  text_.resize(old + s.size());
  QChar* d = text_.data();
  std::copy_backward(d + pos, d + old, d + old + s.size());
  std::copy(s.begin(), s.end(), d + pos);
}

void EditState::cut(qsizetype pos, qsizetype length) {
  QChar* d = text_.data();  // unshares a shared text first, before any change
  std::copy(d + pos + length, d + text_.size(), d + pos);
  text_.truncate(text_.size() - length);
}

void EditState::make_room() {
  if (journal_.size() == journal_.capacity())
    journal_.reserve(std::max<std::size_t>(16, 2 * journal_.size()));
}

void EditState::begin_change() {
  in_change_ = true;
  saved_ = {cursor_,
            sel_start_,
            sel_end_,
            undo_state_,
            history_bytes_,
            changes_.text.size(),
            separator_,
            changes_.text_changed,
            changes_.selection_dropped,
            direction_,
            decided_at_,
            decided_};
}

void EditState::commit() {
  in_change_ = false;
  journal_.clear();
  dropped_.clear();
  trimmed_.clear();
  if (!std::exchange(squeeze_due_, false)) return;
  // Keeps the capacity's slack small. A smaller buffer saves memory, so
  // without memory for it the slack stays.
  try {
    if (text_.capacity() > 2 * text_.size() + 65536) text_.squeeze();
  } catch (const std::bad_alloc&) {
  }
}

void EditState::roll_back() {
  for (; !journal_.empty(); journal_.pop_back()) {
    Done& d = journal_.back();
    switch (d.what) {
      case Done::What::inserted:
        cut(d.pos, d.length);
        break;
      case Done::What::removed:
        put(d.pos, d.text);  // in the room its removal left
        break;
      case Done::What::removed_all:
        text_ = std::move(d.text);
        break;
      case Done::What::step:
        history_[d.index] = std::move(d.step);
        break;
      case Done::What::pushed:
        history_.pop_back();
        break;
      case Done::What::merged: {
        Step& last = history_.back();
        if (d.front)
          last.held.remove(0, qsizetype(d.index));
        else
          last.held.chop(qsizetype(d.index));
        last.pos = d.pos;
        last.length = d.length;
        break;
      }
      case Done::What::dropped: {
        const auto from = dropped_.end() - std::ptrdiff_t(d.index);
        for (auto it = from; it != dropped_.end(); ++it) history_.push_back(std::move(*it));
        dropped_.erase(from, dropped_.end());
        break;
      }
      case Done::What::trimmed: {
        const auto from = trimmed_.end() - std::ptrdiff_t(d.index);
        history_.insert(history_.begin(), std::make_move_iterator(from),
                        std::make_move_iterator(trimmed_.end()));
        trimmed_.erase(from, trimmed_.end());
        break;
      }
    }
  }
  cursor_ = saved_.cursor;
  sel_start_ = saved_.sel_start;
  sel_end_ = saved_.sel_end;
  undo_state_ = saved_.undo_state;
  history_bytes_ = saved_.history_bytes;
  changes_.text.erase(changes_.text.begin() + std::ptrdiff_t(saved_.changes), changes_.text.end());
  separator_ = saved_.separator;
  changes_.text_changed = saved_.text_changed;
  changes_.selection_dropped = saved_.selection_dropped;
  direction_ = saved_.direction;
  decided_at_ = saved_.decided_at;
  decided_ = saved_.decided;
  squeeze_due_ = false;
  in_change_ = false;
}
