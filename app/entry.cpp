#include "app/entry.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextOption>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace {

// QLineEdit's room between the contents rectangle and the text.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

// Texts up to this long are laid out whole, exactly as QLineEdit lays them
// out; longer ones in a window of about twice kMargin characters around the
// cursor, widened until it reaches twice the view's width on each side.
constexpr qsizetype kWhole = 4096;
constexpr qsizetype kMargin = 1024;
constexpr qsizetype kMaxMargin = 1 << 20;

// The characters on each side that settle a grapheme boundary (the longest
// run of regional indicators or combining marks that matters).
constexpr qsizetype kGraphemeContext = 256;

// The text around the cursor that an input method or a screen reader sees.
constexpr qsizetype kSurrounding = 1024;

QString shown_text(QStringView text) {
  QString shown = text.toString();
  for (QChar& c : shown) c = QChar(entry_detail::shown(c.unicode()));
  return shown;
}

// QTextEngine's word separators, the punctuation that ends a word.
bool word_separator(char16_t c) {
  switch (c) {
    case u'.':
    case u',':
    case u'?':
    case u'!':
    case u'@':
    case u'#':
    case u'$':
    case u':':
    case u';':
    case u'-':
    case u'<':
    case u'>':
    case u'[':
    case u']':
    case u'(':
    case u')':
    case u'{':
    case u'}':
    case u'=':
    case u'/':
    case u'+':
    case u'%':
    case u'&':
    case u'^':
    case u'*':
    case u'\'':
    case u'"':
    case u'`':
    case u'~':
    case u'|':
    case u'\\':
      return true;
    default:
      return false;
  }
}

// The spaces between words: Unicode's white space.
bool word_space(char16_t c) { return QChar::isSpace(c); }

// Whether the platform's keys are Windows' (an arrow key on a selection then
// moves from the cursor, elsewhere from the selection's end), known by its
// Alt+Backspace for undo; and whether they are X11's, by its Ctrl+Shift+Insert
// that pastes the primary selection.
bool windows_keyboard() {
  return QKeySequence::keyBindings(QKeySequence::Undo)
      .contains(QKeySequence(Qt::ALT | Qt::Key_Backspace));
}

bool x11_keyboard() {
  return QKeySequence::keyBindings(QKeySequence::Paste)
      .contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Insert));
}

// Whether a key press types its text, as Qt's line edit decides it.
bool typed(const QKeyEvent& e) {
  const QString text = e.text();
  if (text.isEmpty()) return false;
  const QChar c = text.at(0);
  if (c.category() == QChar::Other_Format) return true;
  if (e.modifiers() == Qt::ControlModifier ||
      e.modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
    return false;
  if (c.isPrint()) return true;
  if (c.category() == QChar::Other_PrivateUse) return true;
  return c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
}

// The shortcut text QLineEdit's context menu puts after an action's name.
QString accel(QKeySequence::StandardKey key) {
  if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) ||
      !QGuiApplication::styleHints()->showShortcutsInContextMenus())
    return QString();
  return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

QAction* add_action(QMenu* menu, const char* text, const QString& accel, bool enabled,
                    const QString& icon) {
  QAction* action = menu->addAction(QCoreApplication::translate("QLineEdit", text) + accel);
  action->setEnabled(enabled);
  const QIcon themed = QIcon::fromTheme(icon);
  if (!themed.isNull()) action->setIcon(themed);
  return action;
}

}  // namespace

namespace entry_detail {

char16_t shown(char16_t c) {
  const bool space = (c < 0x20 && c != u'\t') || c == QChar::LineSeparator ||
                     c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter;
  return space ? u' ' : c;
}

qsizetype next_word(QStringView text, qsizetype pos) {
  const qsizetype n = text.size();
  if (pos < 0 || pos >= n) return pos;
  const auto at = [&](qsizetype i) { return shown(text[i].unicode()); };
  if (word_separator(at(pos))) {
    ++pos;
    while (pos < n && word_separator(at(pos))) ++pos;
  } else {
    while (pos < n && !word_space(at(pos)) && !word_separator(at(pos))) ++pos;
  }
  while (pos < n && word_space(at(pos))) ++pos;
  return pos;
}

qsizetype previous_word(QStringView text, qsizetype pos) {
  if (pos <= 0 || pos > text.size()) return pos;
  const auto at = [&](qsizetype i) { return shown(text[i].unicode()); };
  while (pos > 0 && word_space(at(pos - 1))) --pos;
  if (pos > 0 && word_separator(at(pos - 1))) {
    --pos;
    while (pos > 0 && word_separator(at(pos - 1))) --pos;
  } else {
    while (pos > 0 && !word_space(at(pos - 1)) && !word_separator(at(pos - 1))) --pos;
  }
  return pos;
}

std::pair<qsizetype, qsizetype> window(QStringView text, qsizetype cursor, qsizetype before,
                                       qsizetype after) {
  const qsizetype n = text.size();
  if (n <= kWhole) return {0, n};
  qsizetype a = std::max<qsizetype>(0, cursor - before);
  qsizetype b = std::min(n, cursor + after);
  // Never split a surrogate pair at the window's edges.
  if (a > 0 && text[a].isLowSurrogate() && text[a - 1].isHighSurrogate()) --a;
  if (b < n && b > 0 && text[b].isLowSurrogate() && text[b - 1].isHighSurrogate()) ++b;
  return {a, b};
}

qsizetype next_grapheme(QStringView text, qsizetype pos) {
  if (pos < 0 || pos >= text.size()) return pos;
  const qsizetype from = std::max<qsizetype>(0, pos - kGraphemeContext);
  const qsizetype to = std::min(text.size(), pos + kGraphemeContext);
  const QString window = shown_text(text.mid(from, to - from));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
  finder.setPosition(pos - from);
  const qsizetype next = finder.toNextBoundary();
  return from + (next < 0 ? window.size() : next);
}

qsizetype previous_grapheme(QStringView text, qsizetype pos) {
  if (pos <= 0 || pos > text.size()) return pos;
  const qsizetype from = std::max<qsizetype>(0, pos - kGraphemeContext);
  const qsizetype to = std::min(text.size(), pos + kGraphemeContext);
  const QString window = shown_text(text.mid(from, to - from));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
  finder.setPosition(pos - from);
  const qsizetype previous = finder.toPreviousBoundary();
  return from + std::max<qsizetype>(previous, 0);
}

}  // namespace entry_detail

// What a screen reader sees: an editable text with its caret and selection,
// as for QLineEdit. Boundaries of characters, words and sentences are found in
// a window of the text around the offset asked for.
class TextEntryAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
 public:
  explicit TextEntryAccessible(TextEntry* entry)
      : QAccessibleWidget(entry, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Value ? entry()->text() : QAccessibleWidget::text(t);
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value)
      entry()->setText(text);
    else
      QAccessibleWidget::setText(t, text);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.selectableText = true;
    return s;
  }

  // QAccessibleTextInterface
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0) return;
    const TextEntry* e = entry();
    *start = int(e->selectionStart());
    *end = e->hasSelectedText() ? int(e->selectionEnd()) : *start;
  }
  int selectionCount() const override { return entry()->hasSelectedText() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) entry()->deselect();
  }
  void setSelection(int index, int start, int end) override {
    if (index == 0) entry()->setSelection(start, end - start);
  }
  int cursorPosition() const override { return int(entry()->cursorPosition()); }
  void setCursorPosition(int position) override { entry()->setCursorPosition(position); }
  QString text(int start, int end) const override {
    return start > end ? QString() : entry()->text().mid(start, end - start);
  }
  int characterCount() const override { return int(entry()->text().size()); }
  QRect characterRect(int offset) const override {
    const TextEntry* e = entry();
    if (offset < 0 || offset >= e->text().size()) return QRect();
    const QRect left = e->to_widget(e->rect_for(offset));
    const QRect right = e->to_widget(e->rect_for(offset + 1));
    const int x = left.x() + 5;  // rect_for's cursor rectangle starts 5 pixels left of it
    QRect r(x, left.y(), std::max(right.x() + 5 - x, 0), e->fontMetrics().height());
    r.moveTo(e->mapToGlobal(r.topLeft()));
    return r;
  }
  int offsetAtPoint(const QPoint& point) const override {
    return int(entry()->cursorPositionAt(entry()->mapFromGlobal(point)));
  }
  void scrollToSubstring(int start, int end) override {
    entry()->setCursorPosition(end);
    entry()->setCursorPosition(start);
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return QString();
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    return around(offset, type, start, end, &QAccessibleTextInterface::textBeforeOffset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    return around(offset, type, start, end, &QAccessibleTextInterface::textAfterOffset);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override {
    return around(offset, type, start, end, &QAccessibleTextInterface::textAtOffset);
  }

  // QAccessibleEditableTextInterface: edits that undo like typing.
  void deleteText(int start, int end) override { replaceText(start, end, QString()); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override {
    TextEntry* e = entry();
    if (start < 0 || start > end || end > e->text().size()) return;
    e->setSelection(start, end - start);
    e->insert(text);
  }

 private:
  TextEntry* entry() const { return static_cast<TextEntry*>(object()); }

  // Qt's own boundary search (the base class's `find`), run on a window of
  // the text around `offset` unless the boundary is a line or the whole text.
  using Find = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*,
                                                     int*) const;
  QString around(int offset, QAccessible::TextBoundaryType type, int* start, int* end,
                 Find find) const {
    const QString& whole = entry()->text_;
    // Qt's own search never ends for the sentence at the end of the text:
    // that is the sentence of the last character.
    if (type == QAccessible::SentenceBoundary && find == &QAccessibleTextInterface::textAtOffset &&
        !whole.isEmpty() && (offset == -1 || offset == whole.size()))
      offset = int(whole.size()) - 1;
    const bool windowed = type == QAccessible::CharBoundary || type == QAccessible::WordBoundary ||
                          type == QAccessible::SentenceBoundary;
    if (!windowed || whole.size() <= 2 * kSurrounding) {
      const Whole all(whole);
      return (all.*find)(offset, type, start, end);
    }
    if (offset == -1) offset = int(whole.size());
    const qsizetype from = std::max<qsizetype>(0, offset - kSurrounding);
    const qsizetype to = std::min<qsizetype>(whole.size(), offset + qsizetype(kSurrounding));
    const Whole window(whole.mid(from, to - from));
    const QString found = (window.*find)(int(offset - from), type, start, end);
    if (*start >= 0) *start += int(from);
    if (*end >= 0) *end += int(from);
    return found;
  }

  // A plain text for the base class's boundary search.
  class Whole : public QAccessibleTextInterface {
   public:
    explicit Whole(QString text) : text_(std::move(text)) {}
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return text_.mid(start, end - start); }
    int characterCount() const override { return int(text_.size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
      *start = *end = offset;
      return QString();
    }

   private:
    QString text_;
  };
};

namespace {

QAccessibleInterface* accessible_entry(const QString& key, QObject* object) {
  if (key == QLatin1String("TextEntry") && object != nullptr && object->isWidgetType())
    return new TextEntryAccessible(static_cast<TextEntry*>(object));
  return nullptr;
}

}  // namespace

TextEntry::TextEntry(QWidget* parent) : QWidget(parent) {
  static const bool factory = (QAccessible::installFactory(accessible_entry), true);
  Q_UNUSED(factory);
  layout_.setCacheEnabled(true);
  setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
  setBackgroundRole(QPalette::Base);
  setAttribute(Qt::WA_KeyCompression);
  setMouseTracking(true);
  setAcceptDrops(true);
  setAttribute(Qt::WA_MacShowFocusRect);
}

TextEntry::~TextEntry() = default;

void TextEntry::setText(const QString& text) {
  commit_preedit();
  internal_deselect();
  text_ = text;
  history_.clear();
  undo_state_ = 0;
  cursor_ = text_.size();
  text_dirty_ = true;
  view_pos_ = 0;
  laid_out_ = false;
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent event(this, 0, QString(), text_);
    event.setCursorPosition(int(cursor_));
    QAccessible::updateAccessibility(&event);
  }
  finish_change();
}

void TextEntry::setCursorPosition(qsizetype position) {
  move_cursor(std::clamp<qsizetype>(position, 0, text_.size()), false);
}

qsizetype TextEntry::cursorPositionAt(QPoint point) const { return x_to_pos(point.x()); }

QString TextEntry::selectedText() const {
  return hasSelectedText() ? text_.mid(sel_start_, sel_end_ - sel_start_) : QString();
}

void TextEntry::setSelection(qsizetype start, qsizetype length) {
  if (start < 0 || start > text_.size()) return;
  commit_preedit();
  if (length > 0) {
    if (start == sel_start_ && start + length == sel_end_ && cursor_ == sel_end_) return;
    sel_start_ = start;
    sel_end_ = std::min(start + length, text_.size());
    cursor_ = sel_end_;
  } else if (length < 0) {
    if (start == sel_end_ && start + length == sel_start_ && cursor_ == sel_start_) return;
    sel_start_ = std::max<qsizetype>(start + length, 0);
    sel_end_ = start;
    cursor_ = sel_start_;
  } else if (sel_start_ != sel_end_) {
    sel_start_ = sel_end_ = 0;
    cursor_ = start;
  } else {
    cursor_ = start;
    emit_cursor_moved();
    return;
  }
  selection_changed();
  emit_cursor_moved();
  if (hasSelectedText()) {
    QStyleOptionFrame option;
    option.initFrom(this);
    if (!style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this))
      set_cursor_visible(false);
  }
}

void TextEntry::selectAll() {
  sel_start_ = sel_end_ = cursor_ = 0;
  move_cursor(text_.size(), true);
}

void TextEntry::deselect() {
  internal_deselect();
  finish_change();
}

void TextEntry::insert(const QString& text) {
  remove_selected_text();
  internal_insert(text);
  finish_change();
}

void TextEntry::pasteText(const QString& text) {
  if (text.isEmpty() && !hasSelectedText()) return;
  separator_ = true;
  insert(text);
  separator_ = true;
}

void TextEntry::cut() {
  if (!hasSelectedText()) return;
  copy();
  del();
}

void TextEntry::copy() const { copy_to(QClipboard::Clipboard); }

void TextEntry::paste() { paste_from(QClipboard::Clipboard); }

void TextEntry::undo() {
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
  internal_undo();
  finish_change();
}

void TextEntry::redo() {
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
  internal_redo();
  finish_change();
}

void TextEntry::copy_to(QClipboard::Mode mode) const {
  const QString t = selectedText();
  if (!t.isEmpty()) QGuiApplication::clipboard()->setText(t, mode);
}

void TextEntry::paste_from(QClipboard::Mode mode) {
  pasteText(QGuiApplication::clipboard()->text(mode));
}

void TextEntry::delete_selected() {
  if (!hasSelectedText()) return;
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
  remove_selected_text();
  separator_ = true;
  finish_change();
}

// --- Editing ---------------------------------------------------------------

void TextEntry::add_step(Step step, qsizetype cursor) {
  history_.erase(history_.begin() + std::ptrdiff_t(undo_state_), history_.end());
  if (separator_ && undo_state_ > 0 && history_.back().kind != Kind::separator) {
    Step separator(Kind::separator);
    separator.cursor = cursor;
    separator.sel_start = sel_start_;
    separator.sel_end = sel_end_;
    history_.push_back(std::move(separator));
  }
  separator_ = false;
  // A run of characters typed, or taken out by Backspace or Delete, is one
  // step, as QLineEdit's commands of one character each undo together.
  if (!history_.empty() && history_.back().kind == step.kind) {
    Step& last = history_.back();
    if (step.kind == Kind::insert && step.pos == last.pos + last.length) {
      last.length += step.length;
      undo_state_ = history_.size();
      return;
    }
    if (step.kind == Kind::remove && step.pos + step.length == last.pos) {
      last.held.prepend(step.held);
      last.pos = step.pos;
      last.length += step.length;
      undo_state_ = history_.size();
      return;
    }
    if (step.kind == Kind::del && step.pos == last.pos) {
      last.held.append(step.held);
      last.length += step.length;
      undo_state_ = history_.size();
      return;
    }
  }
  history_.push_back(std::move(step));
  undo_state_ = history_.size();
}

void TextEntry::text_insert(qsizetype pos, const QString& s) {
  if (s.isEmpty()) return;
  const qsizetype size = text_.size() + s.size();
  if (!text_.isDetached() || text_.capacity() < size) {
    // Grow by an eighth rather than Qt's doubling: a book-sized text then
    // costs at most 2.25 bytes a character, typing at its end stays cheap.
    QString grown;
    grown.reserve(size + size / 8 + 64);
    grown.append(QStringView(text_).left(pos));
    grown.append(s);
    grown.append(QStringView(text_).mid(pos));
    text_ = std::move(grown);
  } else {
    text_.insert(pos, s);
  }
  if (pos < view_pos_) view_pos_ += s.size();
  laid_out_ = false;
}

QString TextEntry::text_remove(qsizetype pos, qsizetype length) {
  QString removed;
  if (pos == 0 && length == text_.size()) {
    removed = std::exchange(text_, QString());
  } else {
    removed = text_.mid(pos, length);
    text_.remove(pos, length);
    if (text_.capacity() > 2 * text_.size() + 65536) text_.squeeze();
  }
  if (view_pos_ > pos) view_pos_ = std::max(pos, view_pos_ - length);
  laid_out_ = false;
  return removed;
}

void TextEntry::internal_deselect() {
  sel_dirty_ |= sel_end_ > sel_start_;
  sel_start_ = sel_end_ = 0;
}

void TextEntry::internal_insert(const QString& s) {
  if (hasSelectedText()) {
    Step selection(Kind::set_selection);
    selection.cursor = cursor_;
    selection.sel_start = sel_start_;
    selection.sel_end = sel_end_;
    add_step(std::move(selection), cursor_);
  }
  if (QAccessible::isActive()) {
    QAccessibleTextInsertEvent event(this, int(cursor_), s);
    QAccessible::updateAccessibility(&event);
  }
  const qsizetype pos = cursor_;
  text_insert(pos, s);
  if (!s.isEmpty()) {
    Step step(Kind::insert);
    step.pos = pos;
    step.length = s.size();
    // QLineEdit records each typed character with its cursor already past it.
    add_step(std::move(step), pos + 1);
  }
  cursor_ = pos + s.size();
  text_dirty_ = true;
}

void TextEntry::internal_delete(Kind kind, qsizetype pos, qsizetype length, qsizetype cursor) {
  if (length <= 0 || pos >= text_.size()) return;
  length = std::min(length, text_.size() - pos);
  if (QAccessible::isActive()) {
    QAccessibleTextRemoveEvent event(this, int(pos), text_.mid(pos, length));
    QAccessible::updateAccessibility(&event);
  }
  Step step(kind);
  step.pos = pos;
  step.length = length;
  step.held = text_remove(pos, length);
  add_step(std::move(step), cursor);
  text_dirty_ = true;
}

void TextEntry::remove_selected_text() {
  if (!(sel_start_ < sel_end_ && sel_end_ <= text_.size())) return;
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
  if (QAccessible::isActive()) {
    QAccessibleTextRemoveEvent event(this, int(sel_start_), text_.mid(sel_start_, step.length));
    QAccessible::updateAccessibility(&event);
  }
  step.held = text_remove(sel_start_, step.length);
  add_step(std::move(step), cursor_);
  if (cursor_ > sel_start_) cursor_ -= std::min(cursor_, sel_end_) - sel_start_;
  internal_deselect();
  text_dirty_ = true;
}

void TextEntry::backspace() {
  if (hasSelectedText()) {
    remove_selected_text();
  } else if (cursor_ > 0) {
    qsizetype from = cursor_ - 1;
    // Backspace takes a whole surrogate pair, but not a whole grapheme.
    if (from > 0 && text_.at(from).isLowSurrogate() && text_.at(from - 1).isHighSurrogate()) --from;
    internal_delete(Kind::remove, from, cursor_ - from, cursor_ - 1);
    cursor_ = from;
  }
  finish_change();
}

void TextEntry::del() {
  if (hasSelectedText()) {
    remove_selected_text();
  } else {
    const qsizetype next = entry_detail::next_grapheme(text_, cursor_);
    internal_delete(Kind::del, cursor_, next - cursor_, cursor_);
  }
  finish_change();
}

void TextEntry::move_cursor(qsizetype pos, bool mark) {
  commit_preedit();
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
  if (mark || sel_dirty_) {
    sel_dirty_ = false;
    selection_changed();
  }
  emit_cursor_moved();
}

void TextEntry::cursor_forward(bool mark, int steps) {
  qsizetype c = cursor_;
  for (; steps > 0; --steps) c = entry_detail::next_grapheme(text_, c);
  for (; steps < 0; ++steps) c = entry_detail::previous_grapheme(text_, c);
  move_cursor(c, mark);
}

void TextEntry::word_forward(bool mark) {
  move_cursor(entry_detail::next_word(text_, cursor_), mark);
}

void TextEntry::word_backward(bool mark) {
  move_cursor(entry_detail::previous_word(text_, cursor_), mark);
}

void TextEntry::select_word_at(qsizetype cursor) {
  qsizetype next = cursor + 1;
  if (next > text_.size()) --next;
  const qsizetype c = entry_detail::previous_word(text_, next);
  move_cursor(c, false);
  qsizetype end = entry_detail::next_word(text_, c);
  while (end > cursor && text_.at(end - 1).isSpace()) --end;
  move_cursor(end, true);
}

void TextEntry::internal_undo() {
  if (!isUndoAvailable()) return;
  internal_deselect();
  while (undo_state_ > 0) {
    Step& s = history_[--undo_state_];
    switch (s.kind) {
      case Kind::separator:
        continue;
      case Kind::insert:
        s.held = text_remove(s.pos, s.length);
        cursor_ = s.pos;
        break;
      case Kind::set_selection:
        sel_start_ = s.sel_start;
        sel_end_ = s.sel_end;
        cursor_ = s.cursor;
        break;
      case Kind::remove:
      case Kind::remove_selection:
        text_insert(s.pos, std::exchange(s.held, QString()));
        cursor_ = s.pos + s.length;
        break;
      case Kind::del:
        text_insert(s.pos, std::exchange(s.held, QString()));
        cursor_ = s.pos;
        break;
      case Kind::delete_selection:
        text_insert(s.pos, std::exchange(s.held, QString()));
        cursor_ = s.cursor;
        break;
    }
    if (undo_state_ > 0) {
      const Kind next = history_[undo_state_ - 1].kind;
      if (next != s.kind && next < Kind::remove_selection &&
          (s.kind < Kind::remove_selection || next == Kind::separator))
        break;
    }
  }
  text_dirty_ = true;
  emit_cursor_moved();
}

void TextEntry::internal_redo() {
  if (!isRedoAvailable()) return;
  internal_deselect();
  while (undo_state_ < history_.size()) {
    Step& s = history_[undo_state_++];
    switch (s.kind) {
      case Kind::insert:
        text_insert(s.pos, std::exchange(s.held, QString()));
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
        s.held = text_remove(s.pos, s.length);
        // QLineEdit leaves a stray one-character "selection" (-1, 1) after
        // redoing the removal of a selection of one character made
        // backwards; the entry selects nothing.
        sel_start_ = sel_end_ = -1;
        cursor_ = s.pos;
        break;
    }
    if (undo_state_ < history_.size()) {
      const Kind next = history_[undo_state_].kind;
      if (next != s.kind && s.kind < Kind::remove_selection && next != Kind::separator &&
          (next < Kind::remove_selection || s.kind == Kind::separator))
        break;
    }
  }
  text_dirty_ = true;
  emit_cursor_moved();
}

void TextEntry::finish_change() {
  if (text_dirty_) {
    text_dirty_ = false;
    update();
  }
  if (sel_dirty_) {
    sel_dirty_ = false;
    selection_changed();
  }
  if (cursor_ == last_cursor_) updateMicroFocus();
  emit_cursor_moved();
}

void TextEntry::emit_cursor_moved() {
  if (cursor_ == last_cursor_) return;
  last_cursor_ = cursor_;
  update();
  updateMicroFocus();
  if (QAccessible::isActive() && !hasSelectedText()) {
    QAccessibleTextCursorEvent event(this, int(cursor_));
    QAccessible::updateAccessibility(&event);
  }
}

void TextEntry::selection_changed() {
  if (preedit_.isEmpty()) {
    QStyleOptionFrame option;
    option.initFrom(this);
    set_cursor_visible(
        hasSelectedText()
            ? style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this)
            : hasFocus());
  }
  update();
  updateMicroFocus();
  if (QAccessible::isActive()) {
    QAccessibleTextSelectionEvent event(this, int(selectionStart()), int(selectionEnd()));
    event.setCursorPosition(int(cursor_));
    QAccessible::updateAccessibility(&event);
  }
}

void TextEntry::commit_preedit() {
  if (preedit_.isEmpty()) return;
  QGuiApplication::inputMethod()->commit();
  if (preedit_.isEmpty()) return;
  preedit_cursor_ = 0;
  preedit_.clear();
  preedit_formats_.clear();
  laid_out_ = false;
  update();
}

// --- The view --------------------------------------------------------------

void TextEntry::lay_out() const {
  const qsizetype n = text_.size();
  const qsizetype c = cursor_;
  if (laid_out_ && c >= window_start_ && c <= window_end_ &&
      (window_start_ == 0 || c - window_start_ >= kMargin / 2) &&
      (window_end_ == n || window_end_ - c >= kMargin / 2))
    return;

  const bool was_whole = whole_;
  const int span = 2 * std::max(contents_rect().width(), 1);
  qsizetype before = kMargin, after = kMargin;
  qsizetype a = 0, b = n;
  for (;;) {
    std::tie(a, b) = entry_detail::window(text_, c, before, after);
    layout_.clearLayout();
    layout_.setText(shown_text(QStringView(text_).mid(a, b - a)));
    layout_.setFont(font());
    QTextOption option = layout_.textOption();
    option.setTextDirection(Qt::LeftToRight);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout_.setTextOption(option);
    const bool composing = !preedit_.isEmpty() && c >= a && c <= b;
    layout_.setPreeditArea(composing ? int(c - a) : -1, composing ? preedit_ : QString());
    QList<QTextLayout::FormatRange> formats;
    if (composing) {
      for (QTextLayout::FormatRange f : preedit_formats_) {
        f.start -= int(a);
        formats.append(f);
      }
    }
    layout_.setFormats(formats);
    layout_.beginLayout();
    const QTextLine line = layout_.createLine();
    layout_.endLayout();
    ascent_ = qRound(line.ascent());
    // Enough pixels on each side of the cursor for the view to scroll in.
    const qreal x = line.cursorToX(int(c - a));
    bool wider = false;
    if (a > 0 && x < span && before < kMaxMargin) {
      before *= 4;
      wider = true;
    }
    if (b < n && line.naturalTextWidth() - x < span && after < kMaxMargin) {
      after *= 4;
      wider = true;
    }
    if (!wider) break;
  }
  window_start_ = a;
  window_end_ = b;
  whole_ = a == 0 && b == n;
  // QLineEdit centres a line whose fonts are higher than the widget's own.
  text_height_ = std::max(fontMetrics().height(),
                          fontMetrics().boundingRect(text_.mid(a, b - a) + preedit_).height());
  laid_out_ = true;
  // A whole text keeps QLineEdit's scroll, pixels from the text's start. A
  // window takes the view from its left character; a view far away puts the
  // cursor at the edge it comes in from, as QLineEdit's scrolling would.
  if (was_whole && whole_) return;
  const QTextLine line = layout_.lineAt(0);
  if (view_pos_ >= a && view_pos_ <= b)
    hscroll_ = qRound(line.cursorToX(int(view_pos_ - a))) + view_dx_;
  else if (view_pos_ < a)
    hscroll_ = std::numeric_limits<int>::min() / 4;
  else
    hscroll_ = qRound(line.cursorToX(int(c - a)));
}

QRect TextEntry::contents_rect() const {
  QStyleOptionFrame option;
  option.initFrom(this);
  option.rect = contentsRect();
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  option.features = QStyleOptionFrame::None;
  return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
}

int TextEntry::x_offset() const { return contents_rect().x() - hscroll_ + kHorizontalMargin; }

qsizetype TextEntry::x_to_pos(int x, QTextLine::CursorPosition how) const {
  lay_out();
  return window_start_ + layout_.lineAt(0).xToCursor(x - x_offset(), how);
}

bool TextEntry::in_selection(int x) const {
  if (sel_start_ >= sel_end_) return false;
  const qsizetype pos = x_to_pos(x, QTextLine::CursorOnCharacter);
  return pos >= sel_start_ && pos < sel_end_;
}

QRect TextEntry::rect_for(qsizetype pos) const {
  lay_out();
  const QTextLine line = layout_.lineAt(0);
  const qsizetype at = std::clamp(pos, window_start_, window_end_) - window_start_;
  const int x = qRound(line.cursorToX(int(at) + preedit_cursor_));
  QStyleOptionFrame option;
  option.initFrom(this);
  const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, &option);
  return QRect(x - 5, 0, width + 9, int(line.height()) + 1);
}

QRect TextEntry::to_widget(const QRect& r) const {
  lay_out();
  return r.translated(QPoint(x_offset(), vscroll_ - ascent_ + fontMetrics().ascent()));
}

QRect TextEntry::cursorRect() const { return to_widget(rect_for(cursor_)); }

void TextEntry::set_cursor_visible(bool visible) {
  if (cursor_visible_ == visible) return;
  cursor_visible_ = visible;
  update(cursorRect());
}

void TextEntry::update_blinking() {
  blink_timer_.stop();
  if (blink_enabled_) {
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash >= 2) blink_timer_.start(flash / 2, this);
  }
  blink_on_ = true;
  update(cursorRect());
}

void TextEntry::blinking(bool enabled) {
  if (blink_enabled_ == enabled) return;
  blink_enabled_ = enabled;
  update_blinking();
}

void TextEntry::paintEvent(QPaintEvent*) {
  lay_out();
  QPainter p(this);
  QStyleOptionFrame panel;
  panel.initFrom(this);
  panel.rect = contentsRect();
  panel.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, this);
  panel.midLineWidth = 0;
  panel.state |= QStyle::State_Sunken;
  panel.features = QStyleOptionFrame::None;
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
  const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  p.setClipRect(r);

  const QFontMetrics fm = fontMetrics();
  vscroll_ = r.y() + (r.height() - text_height_ + 1) / 2;
  const QRect line_rect(r.x() + kHorizontalMargin, vscroll_, r.width() - 2 * kHorizontalMargin,
                        text_height_);
  const QTextLine line = layout_.lineAt(0);
  const int cursor_at = int(cursor_ - window_start_) + preedit_cursor_;
  const int cix = qRound(line.cursorToX(cursor_at));
  const int width_used = qRound(line.naturalTextWidth()) + 1;
  const int width = line_rect.width();
  const bool whole = window_start_ == 0 && window_end_ == text_.size();
  // QLineEdit's scrolling: the cursor stays in view, and the text's end does
  // not leave room on the right once the text is wider than the view.
  if (whole && width_used <= width)
    hscroll_ = 0;
  else if (cix - hscroll_ >= width)
    hscroll_ = cix - width + 1;
  else if (cix - hscroll_ < 0 && hscroll_ < width_used)
    hscroll_ = cix;
  else if (window_end_ == text_.size() && width_used - hscroll_ < width)
    hscroll_ = width_used - width + 1;
  else if (window_start_ == 0)
    hscroll_ = std::max(0, hscroll_);

  const QPoint top_left = line_rect.topLeft() - QPoint(hscroll_, ascent_ - fm.ascent());
  const QPalette& pal = palette();
  p.setPen(pal.text().color());
  QList<QTextLayout::FormatRange> selections;
  if (hasSelectedText()) {
    const qsizetype from = std::max(sel_start_, window_start_);
    const qsizetype to = std::min(sel_end_, window_end_);
    if (from < to) {
      QTextLayout::FormatRange o;
      o.start = int(from - window_start_);
      o.length = int(to - from);
      o.format.setBackground(pal.brush(QPalette::Highlight));
      o.format.setForeground(pal.brush(QPalette::HighlightedText));
      selections.append(o);
    }
  }
  // The view's left character, for a window laid out afresh.
  view_pos_ = window_start_ + line.xToCursor(hscroll_, QTextLine::CursorOnCharacter);
  view_dx_ = hscroll_ - qRound(line.cursorToX(int(view_pos_ - window_start_)));
  layout_.draw(&p, top_left, selections, r);
  if (cursor_visible_ && blink_on_ && !hide_cursor_)
    layout_.drawCursor(&p, top_left, cursor_at,
                       style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this));
}

QSize TextEntry::sizeHint() const {
  ensurePolished();
  const QFontMetrics fm(font());
  const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  const int h = std::max(fm.height(), std::max(14, icon - 2)) + 2 * kVerticalMargin;
  const int w = fm.horizontalAdvance(QLatin1Char('x')) * 17 + 2 * kHorizontalMargin;
  QStyleOptionFrame option;
  option.initFrom(this);
  option.rect = contentsRect();
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  option.state |= QStyle::State_Sunken;
  return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

QSize TextEntry::minimumSizeHint() const {
  ensurePolished();
  const QFontMetrics fm = fontMetrics();
  const int h = fm.height() + std::max(2 * kVerticalMargin, fm.leading());
  const int w = fm.maxWidth() + 2 * kHorizontalMargin;
  QStyleOptionFrame option;
  option.initFrom(this);
  option.rect = contentsRect();
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  option.state |= QStyle::State_Sunken;
  return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

// --- Events ----------------------------------------------------------------

bool TextEntry::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ShortcutOverride: {
      // Keep the keys the entry uses from the window's shortcuts.
      auto* ke = static_cast<QKeyEvent*>(e);
      const QKeySequence::StandardKey always[] = {QKeySequence::Copy,
                                                  QKeySequence::MoveToNextWord,
                                                  QKeySequence::MoveToPreviousWord,
                                                  QKeySequence::MoveToStartOfLine,
                                                  QKeySequence::MoveToEndOfLine,
                                                  QKeySequence::MoveToStartOfDocument,
                                                  QKeySequence::MoveToEndOfDocument,
                                                  QKeySequence::SelectNextWord,
                                                  QKeySequence::SelectPreviousWord,
                                                  QKeySequence::SelectStartOfLine,
                                                  QKeySequence::SelectEndOfLine,
                                                  QKeySequence::SelectStartOfBlock,
                                                  QKeySequence::SelectEndOfBlock,
                                                  QKeySequence::SelectStartOfDocument,
                                                  QKeySequence::SelectAll,
                                                  QKeySequence::SelectEndOfDocument,
                                                  QKeySequence::Paste,
                                                  QKeySequence::Cut,
                                                  QKeySequence::Redo,
                                                  QKeySequence::Undo,
                                                  QKeySequence::DeleteCompleteLine};
      const bool mine = std::any_of(std::begin(always), std::end(always),
                                    [ke](QKeySequence::StandardKey k) { return ke->matches(k); });
      const Qt::KeyboardModifiers m = ke->modifiers();
      const bool plain = m == Qt::NoModifier || m == Qt::ShiftModifier || m == Qt::KeypadModifier;
      const int k = ke->key();
      if (mine || (m == Qt::ControlModifier && k == Qt::Key_Y) ||
          (plain &&
           (k < Qt::Key_Escape || k == Qt::Key_Delete || k == Qt::Key_Backspace ||
            k == Qt::Key_Home || k == Qt::Key_End || k == Qt::Key_Left || k == Qt::Key_Right)))
        ke->accept();
      break;
    }
    case QEvent::KeyRelease:
      update_blinking();
      break;
    case QEvent::ContextMenu:
      if (!preedit_.isEmpty()) return true;
      break;
    case QEvent::WindowActivate:
      QTimer::singleShot(0, this, [this] {
        if (!hasFocus() && hasSelectedText()) deselect();
      });
      break;
    case QEvent::Show:
      if (hasFocus()) {
        blinking(true);
        QStyleOptionFrame option;
        option.initFrom(this);
        if ((!hasSelectedText() && preedit_.isEmpty()) ||
            style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this))
          set_cursor_visible(true);
      }
      break;
    case QEvent::Resize:
      laid_out_ = false;
      break;
    default:
      break;
  }
  return QWidget::event(e);
}

void TextEntry::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
    laid_out_ = false;
    update();
  } else if (e->type() == QEvent::ActivationChange &&
             !palette().isEqual(QPalette::Active, QPalette::Inactive)) {
    update();
  }
  QWidget::changeEvent(e);
}

void TextEntry::timerEvent(QTimerEvent* e) {
  if (e->timerId() == blink_timer_.timerId()) {
    blink_on_ = !blink_on_;
    update(cursorRect());  // the cursor's few pixels only
  } else if (e->timerId() == triple_click_timer_.timerId()) {
    triple_click_timer_.stop();
  } else if (e->timerId() == drag_timer_.timerId()) {
    start_drag();
  } else {
    QWidget::timerEvent(e);
  }
}

void TextEntry::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Enter || e->key() == Qt::Key_Return) {
    QGuiApplication::inputMethod()->commit();
    QGuiApplication::inputMethod()->hide();
    emit returnPressed();
    e->ignore();
    return;
  }

  bool unknown = false;
  if (e == QKeySequence::Undo) {
    undo();
  } else if (e == QKeySequence::Redo ||
             ((e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
              e->key() == Qt::Key_Y)) {
    // Ctrl+Y redoes with every keyboard scheme, not only Windows'.
    redo();
  } else if (e == QKeySequence::SelectAll) {
    selectAll();
  } else if (e == QKeySequence::Copy) {
    copy();
  } else if (e == QKeySequence::Paste) {
    const bool selection = x11_keyboard() &&
                           e->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                           e->key() == Qt::Key_Insert;
    paste_from(selection ? QClipboard::Selection : QClipboard::Clipboard);
  } else if (e == QKeySequence::Cut) {
    cut();
  } else if (e == QKeySequence::DeleteEndOfLine) {
    setSelection(cursor_, text_.size());
    copy();
    del();
  } else if (e == QKeySequence::MoveToStartOfLine || e == QKeySequence::MoveToStartOfBlock) {
    home(false);
  } else if (e == QKeySequence::MoveToEndOfLine || e == QKeySequence::MoveToEndOfBlock) {
    end(false);
  } else if (e == QKeySequence::SelectStartOfLine || e == QKeySequence::SelectStartOfBlock) {
    home(true);
  } else if (e == QKeySequence::SelectEndOfLine || e == QKeySequence::SelectEndOfBlock) {
    end(true);
  } else if (e == QKeySequence::MoveToNextChar) {
    if (hasSelectedText() && !windows_keyboard())
      move_cursor(selectionEnd(), false);
    else
      cursor_forward(false, 1);
  } else if (e == QKeySequence::SelectNextChar) {
    cursor_forward(true, 1);
  } else if (e == QKeySequence::MoveToPreviousChar) {
    if (hasSelectedText() && !windows_keyboard())
      move_cursor(selectionStart(), false);
    else
      cursor_forward(false, -1);
  } else if (e == QKeySequence::SelectPreviousChar) {
    cursor_forward(true, -1);
  } else if (e == QKeySequence::MoveToNextWord) {
    word_forward(false);
  } else if (e == QKeySequence::MoveToPreviousWord) {
    word_backward(false);
  } else if (e == QKeySequence::SelectNextWord) {
    word_forward(true);
  } else if (e == QKeySequence::SelectPreviousWord) {
    word_backward(true);
  } else if (e == QKeySequence::Delete) {
    del();
  } else if (e == QKeySequence::DeleteEndOfWord) {
    word_forward(true);
    del();
  } else if (e == QKeySequence::DeleteStartOfWord) {
    word_backward(true);
    if (hasSelectedText()) del();
  } else if (e == QKeySequence::DeleteCompleteLine) {
    setSelection(0, text_.size());
    copy();
    del();
  } else if (e->modifiers() & Qt::ControlModifier) {
    if (e->key() == Qt::Key_Backspace) {
      word_backward(true);
      del();
    } else {
      unknown = true;
    }
  } else if (e->key() == Qt::Key_Backspace) {
    backspace();
  } else {
    unknown = true;
  }

  if (unknown && typed(*e)) {
    insert(e->text());
    e->accept();
    update_blinking();
    return;
  }
  if (unknown) {
    e->ignore();
    return;
  }
  if (QGuiApplication::clipboard()->supportsSelection()) copy_to(QClipboard::Selection);
  e->accept();
  update_blinking();
}

void TextEntry::inputMethodEvent(QInputMethodEvent* e) {
  const bool getting_input =
      !e->commitString().isEmpty() || e->preeditString() != preedit_ || e->replacementLength() > 0;
  bool cursor_changed = false;
  bool selection_change = false;
  if (getting_input) remove_selected_text();

  qsizetype c = cursor_;  // the cursor after the commit string
  if (e->replacementStart() <= 0)
    c += e->commitString().size() - std::min(-e->replacementStart(), e->replacementLength());
  cursor_ = std::max<qsizetype>(cursor_ + e->replacementStart(), 0);
  if (e->replacementLength() > 0) {
    sel_start_ = cursor_;
    sel_end_ = sel_start_ + e->replacementLength();
    remove_selected_text();
    // A replacement past the text's end replaces nothing (as in QLineEdit,
    // which then keeps that out-of-range "selection"; the entry drops it).
    internal_deselect();
  }
  if (!e->commitString().isEmpty()) {
    internal_insert(e->commitString());
    cursor_changed = true;
  } else {
    cursor_ = std::clamp<qsizetype>(c, 0, text_.size());
  }

  // Positions of a selection are in the surrounding text the input method was given.
  const qsizetype base = std::max<qsizetype>(0, cursor_ - kSurrounding);
  for (const QInputMethodEvent::Attribute& a : e->attributes()) {
    if (a.type != QInputMethodEvent::Selection) continue;
    cursor_ = std::clamp<qsizetype>(base + a.start + a.length, 0, text_.size());
    if (a.length != 0) {
      sel_start_ = std::clamp<qsizetype>(base + a.start, 0, text_.size());
      sel_end_ = cursor_;
      if (sel_end_ < sel_start_) std::swap(sel_start_, sel_end_);
      selection_change = true;
    } else {
      if (sel_start_ != sel_end_) selection_change = true;
      sel_start_ = sel_end_ = 0;
    }
    cursor_changed = true;
  }

  preedit_ = e->preeditString();
  const int old_preedit_cursor = preedit_cursor_;
  preedit_cursor_ = int(preedit_.size());
  hide_cursor_ = false;
  preedit_formats_.clear();
  for (const QInputMethodEvent::Attribute& a : e->attributes()) {
    if (a.type == QInputMethodEvent::Cursor) {
      preedit_cursor_ = a.start;
      hide_cursor_ = a.length == 0;
    } else if (a.type == QInputMethodEvent::TextFormat) {
      const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
      if (f.isValid()) {
        QTextLayout::FormatRange o;
        o.start = int(a.start + cursor_);
        o.length = a.length;
        o.format = f;
        preedit_formats_.append(o);
      }
    }
  }
  laid_out_ = false;
  update();
  if (cursor_changed)
    emit_cursor_moved();
  else if (preedit_cursor_ != old_preedit_cursor)
    updateMicroFocus();
  if (getting_input) finish_change();
  if (selection_change) selection_changed();
}

QVariant TextEntry::inputMethodQuery(Qt::InputMethodQuery query) const {
  // The input method sees the text around the cursor, not the whole text.
  const qsizetype base = std::max<qsizetype>(0, cursor_ - kSurrounding);
  const qsizetype anchor = !hasSelectedText()      ? cursor_
                           : sel_start_ == cursor_ ? sel_end_
                                                   : sel_start_;
  switch (query) {
    case Qt::ImCursorRectangle:
      return cursorRect();
    case Qt::ImAnchorRectangle:
      return to_widget(rect_for(anchor));
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return QVariant(int(cursor_ - base));
    case Qt::ImSurroundingText:
      return QVariant(text_.mid(base, std::min(cursor_ + kSurrounding, text_.size()) - base));
    case Qt::ImCurrentSelection:
      return QVariant(selectedText());
    case Qt::ImMaximumTextLength:
      return QVariant(std::numeric_limits<int>::max());
    case Qt::ImAnchorPosition:
      return QVariant(int(std::clamp(anchor - base, qsizetype(0), 2 * kSurrounding)));
    default:
      return QWidget::inputMethodQuery(query);
  }
}

// While composing, a click inside the composed text goes to the input method.
bool TextEntry::to_input_method(QMouseEvent* e) {
  if (preedit_.isEmpty()) return false;
  const qsizetype at = x_to_pos(e->position().toPoint().x()) - cursor_;
  if (at < 0 || at > preedit_.size()) return false;
  if (e->type() == QEvent::MouseButtonRelease)
    QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, int(at));
  return true;
}

void TextEntry::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  press_pos_ = pos;
  if (to_input_method(e)) return;
  if (e->button() == Qt::RightButton) return;
  if (triple_click_timer_.isActive() &&
      (pos - triple_click_).manhattanLength() < QApplication::startDragDistance()) {
    selectAll();
    return;
  }
  const bool mark = e->modifiers() & Qt::ShiftModifier;
  const qsizetype cursor = x_to_pos(pos.x());
  if (!mark && e->button() == Qt::LeftButton && in_selection(pos.x())) {
    if (!drag_timer_.isActive()) drag_timer_.start(QApplication::startDragTime(), this);
  } else {
    move_cursor(cursor, mark);
  }
}

void TextEntry::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (e->buttons() & Qt::LeftButton) {
    const int threshold = QGuiApplication::styleHints()->mouseQuickSelectionThreshold();
    if (drag_timer_.isActive()) {
      if ((press_pos_ - pos).manhattanLength() > QApplication::startDragDistance()) start_drag();
    } else if (threshold > 0 && pos.y() > press_pos_.y() + threshold) {
      end(true);
    } else if (threshold > 0 && pos.y() + threshold < press_pos_.y()) {
      home(true);
    } else if (!preedit_.isEmpty()) {
      const qsizetype start = x_to_pos(press_pos_.x());
      const qsizetype current = x_to_pos(pos.x());
      if (start != current) setSelection(start, current - start);
    } else {
      move_cursor(x_to_pos(pos.x()), true);
    }
  }
  to_input_method(e);
}

void TextEntry::mouseReleaseEvent(QMouseEvent* e) {
  if (to_input_method(e)) return;
  if (e->button() == Qt::LeftButton && drag_timer_.isActive()) {
    drag_timer_.stop();
    deselect();
    return;
  }
  if (QGuiApplication::clipboard()->supportsSelection()) {
    if (e->button() == Qt::LeftButton) {
      copy_to(QClipboard::Selection);
    } else if (e->button() == Qt::MiddleButton) {
      deselect();
      paste_from(QClipboard::Selection);
    }
  }
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) &&
      qApp->autoSipEnabled()) {
    const auto behaviour =
        QStyle::RequestSoftwareInputPanel(style()->styleHint(QStyle::SH_RequestSoftwareInputPanel));
    if (!click_caused_focus_ || behaviour == QStyle::RSIP_OnMouseClick)
      QGuiApplication::inputMethod()->show();
  }
  click_caused_focus_ = false;
}

void TextEntry::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    to_input_method(e);
    return;
  }
  qsizetype position = x_to_pos(e->position().toPoint().x());
  if (!preedit_.isEmpty()) {
    // Leave composing; select in the text as it is once the preedit is committed.
    const qsizetype preedit_pos = cursor_;
    const qsizetype in_preedit = position - cursor_;
    const qsizetype preedit_length = preedit_.size();
    const bool on_preedit = in_preedit >= 0 && in_preedit <= preedit_length;
    const qsizetype length = text_.size();
    commit_preedit();
    const qsizetype change = text_.size() - length;
    if (on_preedit)
      position = change == 0 ? -1 : std::clamp(position, preedit_pos, preedit_pos + change);
    else if (position > preedit_pos)
      position += change - preedit_length;
  }
  if (position >= 0) select_word_at(position);
  triple_click_timer_.start(QApplication::doubleClickInterval(), this);
  triple_click_ = e->position().toPoint();
}

void TextEntry::focusInEvent(QFocusEvent* e) {
  if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
      e->reason() == Qt::ShortcutFocusReason) {
    if (!hasSelectedText()) selectAll();
  } else if (e->reason() == Qt::MouseFocusReason) {
    click_caused_focus_ = true;
  }
  blinking(true);
  QStyleOptionFrame option;
  option.initFrom(this);
  if ((!hasSelectedText() && preedit_.isEmpty()) ||
      style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this))
    set_cursor_visible(true);
  update();
}

void TextEntry::focusOutEvent(QFocusEvent* e) {
  if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) deselect();
  set_cursor_visible(false);
  blinking(false);  // no timer, no repaints while another widget has the focus
  QWidget::focusOutEvent(e);
}

QMenu* TextEntry::createStandardContextMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("qt_edit_menu"));
  QAction* action = add_action(menu, "&Undo", accel(QKeySequence::Undo), isUndoAvailable(),
                               QStringLiteral("edit-undo"));
  connect(action, &QAction::triggered, this, &TextEntry::undo);
  action = add_action(menu, "&Redo", accel(QKeySequence::Redo), isRedoAvailable(),
                      QStringLiteral("edit-redo"));
  connect(action, &QAction::triggered, this, &TextEntry::redo);
  menu->addSeparator();
  action = add_action(menu, "Cu&t", accel(QKeySequence::Cut), hasSelectedText(),
                      QStringLiteral("edit-cut"));
  connect(action, &QAction::triggered, this, &TextEntry::cut);
  action = add_action(menu, "&Copy", accel(QKeySequence::Copy), hasSelectedText(),
                      QStringLiteral("edit-copy"));
  connect(action, &QAction::triggered, this, &TextEntry::copy);
  // Whether the clipboard has text, not the text itself: a book on the
  // clipboard need not cross over to open the menu.
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  action = add_action(menu, "&Paste", accel(QKeySequence::Paste),
                      clip != nullptr && clip->hasText(), QStringLiteral("edit-paste"));
  connect(action, &QAction::triggered, this, &TextEntry::paste);
  action = add_action(menu, "Delete", QString(), !text_.isEmpty() && hasSelectedText(),
                      QStringLiteral("edit-delete"));
  connect(action, &QAction::triggered, this, &TextEntry::delete_selected);
  menu->addSeparator();
  const bool all = !text_.isEmpty() && sel_start_ == 0 && sel_end_ == text_.size();
  action = add_action(menu, "Select All", accel(QKeySequence::SelectAll), !text_.isEmpty() && !all,
                      QStringLiteral("edit-select-all"));
  connect(action, &QAction::triggered, this, &TextEntry::selectAll);
  return menu;
}

void TextEntry::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

void TextEntry::start_drag() {
  drag_timer_.stop();
  auto* mime = new QMimeData;
  mime->setText(selectedText());
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  const Qt::DropAction action = drag->exec(Qt::CopyAction);
  if (action == Qt::MoveAction && drag->target() != this) {
    remove_selected_text();
    finish_change();
  }
}

void TextEntry::dragEnterEvent(QDragEnterEvent* e) { dragMoveEvent(e); }

void TextEntry::dragMoveEvent(QDragMoveEvent* e) {
  if (!e->mimeData()->hasFormat(QStringLiteral("text/plain"))) return;
  e->acceptProposedAction();
  move_cursor(x_to_pos(e->position().toPoint().x()), false);
  cursor_visible_ = true;
  update();
}

void TextEntry::dragLeaveEvent(QDragLeaveEvent*) {
  if (!cursor_visible_) return;
  cursor_visible_ = false;
  update();
}

void TextEntry::dropEvent(QDropEvent* e) {
  const QString str = e->mimeData()->text();
  if (str.isNull()) {
    e->ignore();
    update();
    return;
  }
  if (e->source() == this && e->dropAction() == Qt::CopyAction) deselect();
  const qsizetype pos = x_to_pos(e->position().toPoint().x());
  const qsizetype old_start = selectionStart(), old_end = selectionEnd();
  move_cursor(pos, false);
  cursor_visible_ = false;
  e->acceptProposedAction();
  insert(str);
  if (e->source() != this) return;
  if (e->dropAction() == Qt::MoveAction) {
    if (pos > old_start && pos <= old_end)
      setSelection(old_start, str.size());
    else if (pos > old_end)
      setSelection(pos - str.size(), str.size());
    else
      setSelection(pos, str.size());
  } else {
    setSelection(pos, str.size());
  }
}
