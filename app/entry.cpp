// The entry's widget: its public calls, what it does after each edit (repaint,
// the input method, the screen reader), painting, sizes and the context menu.
// Its events are in app/entry/input.cpp.

#include "app/entry.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>

#include <algorithm>

#include "app/entry/accessible.h"

namespace {

// QLineEdit's room between the contents rectangle and the text.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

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

TextEntry::TextEntry(QWidget* parent) : QWidget(parent) {
  install_entry_accessibility();
  setAccessibleName(entry_accessible_name());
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
  edit_.set_text(text);
  absorb();
  view_.reset();
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent event(this, 0, QString(), edit_.text());
    event.setCursorPosition(int(edit_.cursor()));
    QAccessible::updateAccessibility(&event);
  }
  finish_change();
}

void TextEntry::setCursorPosition(qsizetype position) {
  move_cursor(std::clamp<qsizetype>(position, 0, edit_.text().size()), false);
}

qsizetype TextEntry::cursorPositionAt(QPoint point) const { return x_to_pos(point.x()); }

void TextEntry::setSelection(qsizetype start, qsizetype length) {
  if (start < 0 || start > edit_.text().size()) return;
  commit_preedit();
  switch (edit_.set_selection(start, length)) {
    case EditState::Selected::nothing:
      return;
    case EditState::Selected::cursor:
      emit_cursor_moved();
      return;
    case EditState::Selected::selection:
      break;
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
  const qsizetype n = edit_.text().size();
  edit_.place(0, 0, 0);
  move_cursor(n, true);
}

void TextEntry::deselect() {
  edit_.deselect();
  finish_change();
}

void TextEntry::insert(const QString& text) {
  if (guarded([&] { edit_.insert(text); })) finish_change();
}

void TextEntry::pasteText(const QString& text) {
  if (text.isEmpty() && !hasSelectedText()) return;
  if (guarded([&] { edit_.paste(text); })) finish_change();
}

void TextEntry::cut() {
  if (!hasSelectedText()) return;
  if (guarded([this] { copy(); })) del();
}

void TextEntry::copy() const { copy_to(QClipboard::Clipboard); }

void TextEntry::paste() { paste_from(QClipboard::Clipboard); }

void TextEntry::undo() {
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
  if (guarded([this] { edit_.undo(); })) finish_change();
}

void TextEntry::redo() {
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
  if (guarded([this] { edit_.redo(); })) finish_change();
}

void TextEntry::copy_to(QClipboard::Mode mode) const {
  const QString t = selectedText();
  if (!t.isEmpty()) QGuiApplication::clipboard()->setText(t, mode);
}

void TextEntry::paste_from(QClipboard::Mode mode) {
  // A large clipboard may not fit in the memory even before the paste.
  QString text;
  if (guarded([&] { text = QGuiApplication::clipboard()->text(mode); })) pasteText(text);
}

void TextEntry::delete_selected() {
  if (!hasSelectedText()) return;
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
  if (guarded([this] { edit_.remove_selection(); })) finish_change();
}

void TextEntry::backspace() {
  if (guarded([this] { edit_.backspace(); })) finish_change();
}

void TextEntry::del() {
  if (guarded([this] { edit_.del(); })) finish_change();
}

void TextEntry::move_cursor(qsizetype pos, bool mark) {
  commit_preedit();
  if (edit_.move(pos, mark)) selection_changed();
  emit_cursor_moved();
}

void TextEntry::cursor_forward(bool mark, int steps) {
  qsizetype c = edit_.cursor();
  for (; steps > 0; --steps) c = entry_detail::next_grapheme(edit_.text(), c);
  for (; steps < 0; ++steps) c = entry_detail::previous_grapheme(edit_.text(), c);
  move_cursor(c, mark);
}

void TextEntry::select_word_at(qsizetype pos) {
  const auto [start, end] = edit_.word_at(pos);
  move_cursor(start, false);
  move_cursor(end, true);
}

void TextEntry::absorb() {
  EditChanges changes = edit_.take_changes();
  const bool announce = QAccessible::isActive();
  for (const TextChange& c : changes.text) {
    view_.follow(c);
    if (!announce || !c.announce) continue;
    if (c.inserted > 0) {
      QAccessibleTextInsertEvent event(this, int(c.pos), c.text);
      QAccessible::updateAccessibility(&event);
    } else if (c.removed > 0) {
      QAccessibleTextRemoveEvent event(this, int(c.pos), c.text);
      QAccessible::updateAccessibility(&event);
    }
  }
  text_dirty_ |= changes.text_changed;
  sel_dirty_ |= changes.selection_dropped;
}

void TextEntry::finish_change() {
  absorb();
  if (text_dirty_) {
    text_dirty_ = false;
    update();
  }
  if (sel_dirty_) {
    sel_dirty_ = false;
    selection_changed();
  }
  if (edit_.cursor() == last_cursor_) updateMicroFocus();
  emit_cursor_moved();
}

void TextEntry::emit_cursor_moved() {
  if (edit_.cursor() == last_cursor_) return;
  last_cursor_ = edit_.cursor();
  update();
  updateMicroFocus();
  if (QAccessible::isActive() && !hasSelectedText()) {
    QAccessibleTextCursorEvent event(this, int(edit_.cursor()));
    QAccessible::updateAccessibility(&event);
  }
}

void TextEntry::selection_changed() {
  if (composing_.text.isEmpty()) {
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
    event.setCursorPosition(int(edit_.cursor()));
    QAccessible::updateAccessibility(&event);
  }
}

void TextEntry::commit_preedit() {
  if (composing_.text.isEmpty()) return;
  QGuiApplication::inputMethod()->commit();
  if (composing_.text.isEmpty()) return;
  composing_ = Composing();
  view_.invalidate();
  update();
}

QRect TextEntry::cursorRect() const { return rect_at(edit_.cursor()); }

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

void TextEntry::blink_with_focus() {
  blinking(true);
  QStyleOptionFrame option;
  option.initFrom(this);
  if ((!hasSelectedText() && composing_.text.isEmpty()) ||
      style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this))
    set_cursor_visible(true);
}

void TextEntry::paintEvent(QPaintEvent*) {
  QPainter p(this);
  view_.paint(p, *this, edit_, composing_, cursor_visible_ && blink_on_);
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
  connect(action, &QAction::triggered, this, [this] { guarded([this] { copy(); }); });
  // Whether the clipboard has text, not the text itself: a book on the
  // clipboard need not cross over to open the menu.
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  action = add_action(menu, "&Paste", accel(QKeySequence::Paste),
                      clip != nullptr && clip->hasText(), QStringLiteral("edit-paste"));
  connect(action, &QAction::triggered, this, &TextEntry::paste);
  const QString& text = edit_.text();
  action = add_action(menu, "Delete", QString(), !text.isEmpty() && hasSelectedText(),
                      QStringLiteral("edit-delete"));
  connect(action, &QAction::triggered, this, &TextEntry::delete_selected);
  menu->addSeparator();
  const bool all = !text.isEmpty() && edit_.sel_start() == 0 && edit_.sel_end() == text.size();
  action = add_action(menu, "Select All", accel(QKeySequence::SelectAll), !text.isEmpty() && !all,
                      QStringLiteral("edit-select-all"));
  connect(action, &QAction::triggered, this, &TextEntry::selectAll);
  return menu;
}
