// The program's text entry, the widget: a single-line editor that keeps any text exactly
// (tabs, line breaks, NUL, any length) and works like Qt's QLineEdit for the
// user: the same keys, mouse gestures, undo steps, context menu, drag and drop,
// input methods, look and accessibility. It lays out and draws only a window
// of the text around the view, so that nothing but the edit itself costs more
// as the text grows. An edit that does not fit in the memory, however the
// text came (typed, pasted, dropped, an input method, undo or redo), leaves
// the entry as it was and emits outOfMemory(). The widget turns events into
// calls of its editing state (app/entry/edit.h) and its view
// (app/entry/view.h); the screen reader's interface is in
// app/entry/accessible.h.
//
//   auto* entry = new TextEntry;
//   entry->setText(QStringLiteral("a b a"));
//   QObject::connect(entry, &TextEntry::returnPressed, entry, [] { /* ... */ });

#ifndef ZORVEND_APP_ENTRY_H_
#define ZORVEND_APP_ENTRY_H_

#include <QBasicTimer>
#include <QClipboard>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <QVariant>
#include <QWidget>

#include <new>

#include "app/entry/edit.h"
#include "app/entry/view.h"

class QMenu;
class QMimeData;

class TextEntry : public QWidget {
  Q_OBJECT

 public:
  explicit TextEntry(QWidget* parent = nullptr);
  ~TextEntry() override;

  // The whole text, shared with the entry (no copy is made).
  QString text() const { return edit_.text(); }
  // Replaces the text, forgets the undo history and puts the cursor at the end.
  void setText(const QString& text);

  // The cursor's position, 0 to the text's length.
  qsizetype cursorPosition() const { return edit_.cursor(); }
  // Moves the cursor to `position` (clamped to the text) and drops the selection.
  void setCursorPosition(qsizetype position);
  // The position under `point`, in widget coordinates.
  qsizetype cursorPositionAt(QPoint point) const;

  // Whether some of the text is selected.
  bool hasSelectedText() const { return edit_.has_selection(); }
  // The selected text; empty when nothing is selected.
  QString selectedText() const { return edit_.selected_text(); }
  // The selection's first position and the one after it; -1 when nothing is selected.
  qsizetype selectionStart() const { return edit_.selection_start(); }
  qsizetype selectionEnd() const { return edit_.selection_end(); }
  // Selects `length` characters from `start` (backwards when negative), the
  // cursor at the far end, as QLineEdit::setSelection does.
  void setSelection(qsizetype start, qsizetype length);
  // Selects the whole text, the cursor at its end; drops the selection.
  void selectAll();
  void deselect();

  // Replaces the selection with `text`, as typing does.
  void insert(const QString& text);
  // Replaces the selection with `text` as a paste does: one undo step of its own.
  void pasteText(const QString& text);
  // The clipboard commands: the selection to the clipboard (and out of the
  // text), the clipboard's text in place of the selection.
  void cut();
  void copy() const;
  void paste();
  // Takes back, or makes again, the last step of editing, steps grouped as
  // QLineEdit groups them.
  void undo();
  void redo();
  // Whether there is a step to take back, or one to make again.
  bool isUndoAvailable() const { return edit_.undo_available(); }
  bool isRedoAvailable() const { return edit_.redo_available(); }

  // The menu the right button opens (Undo, Redo, Cut, Copy, Paste, Delete,
  // Select All), with QLineEdit's texts so that Qt's translations apply; the
  // caller owns it.
  QMenu* createStandardContextMenu();

  // The cursor's rectangle in widget coordinates, as the input method sees it.
  QRect cursorRect() const;

  // QLineEdit's sizes, from the font and the style.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // What an input method asks; the surrounding text is the 1024 characters on
  // each side of the cursor, positions counted from its start.
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 signals:
  // Return or Enter was pressed.
  void returnPressed();
  // An edit found too little memory for the text: the entry is as it was
  // before it.
  void outOfMemory();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  friend class TextEntryAccessible;

  // Runs `change`; true when it had the memory it needed. When it did not,
  // the editing state has put itself back and outOfMemory() is emitted.
  template <class F>
  bool guarded(F&& change) {
    try {
      change();
      return true;
    } catch (const std::bad_alloc&) {
    }
    emit outOfMemory();
    return false;
  }
  void key_press(QKeyEvent* e);

  // Calls of the editing state, and what the widget does after them.
  void move_cursor(qsizetype pos, bool mark);
  void home(bool mark) { move_cursor(0, mark); }
  void end(bool mark) { move_cursor(edit_.text().size(), mark); }
  // Moves by `steps` graphemes, forwards in the text when positive.
  void cursor_forward(bool mark, int steps);
  void select_word_at(qsizetype pos);
  void backspace();
  void del();
  void delete_selected();
  void paste_from(QClipboard::Mode mode);
  void copy_to(QClipboard::Mode mode) const;
  void commit_preedit();
  // Takes the state's changes: the view follows them, the screen reader hears of them.
  void absorb();
  void finish_change();
  void emit_cursor_moved();
  void selection_changed();

  // The view's answers in widget coordinates.
  qsizetype x_to_pos(int x,
                     QTextLine::CursorPosition how = QTextLine::CursorBetweenCharacters) const {
    return view_.x_to_pos(*this, edit_, composing_, x, how);
  }
  QRect rect_at(qsizetype pos) const { return view_.cursor_rect(*this, edit_, composing_, pos); }
  bool right_to_left() const { return EntryView::right_to_left(edit_); }

  void set_cursor_visible(bool visible);
  void update_blinking();
  void blinking(bool enabled);
  // With the focus: the cursor blinks, and shows unless a selection hides it
  // in this style.
  void blink_with_focus();
  void start_drag();
  bool to_input_method(QMouseEvent* e);

  EditState edit_;
  EntryView view_;
  Composing composing_;
  qsizetype last_cursor_ = 0;  // the cursor last announced
  bool text_dirty_ = false;
  bool sel_dirty_ = false;

  bool cursor_visible_ = false;
  bool blink_on_ = true;
  bool blink_enabled_ = false;
  QBasicTimer blink_timer_;
  QBasicTimer triple_click_timer_;
  QPoint triple_click_;
  QBasicTimer drag_timer_;
  QPoint press_pos_;
  bool click_caused_focus_ = false;
};

#endif  // ZORVEND_APP_ENTRY_H_
