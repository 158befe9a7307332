// The program's text entry: a single-line editor that keeps any text exactly
// (tabs, line breaks, NUL, any length) and works like Qt's QLineEdit for the
// user: the same keys, mouse gestures, undo steps, context menu, drag and drop,
// input methods, look and accessibility. It lays out and draws only a window
// of the text around the view, so that nothing but the edit itself costs more
// as the text grows.
//
//   auto* entry = new TextEntry;
//   entry->setText(QStringLiteral("a b a"));
//   QObject::connect(entry, &TextEntry::returnPressed, entry, [] { /* ... */ });

#ifndef ZORVEND_APP_ENTRY_H_
#define ZORVEND_APP_ENTRY_H_

#include <QBasicTimer>
#include <QClipboard>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <QVariant>
#include <QWidget>

#include <utility>
#include <vector>

class QMenu;
class QMimeData;

class TextEntry : public QWidget {
  Q_OBJECT

 public:
  explicit TextEntry(QWidget* parent = nullptr);
  ~TextEntry() override;

  // The whole text, shared with the entry (no copy is made).
  QString text() const { return text_; }
  // Replaces the text, forgets the undo history and puts the cursor at the end.
  void setText(const QString& text);

  // The cursor's position, 0 to the text's length.
  qsizetype cursorPosition() const { return cursor_; }
  // Moves the cursor to `position` (clamped to the text) and drops the selection.
  void setCursorPosition(qsizetype position);
  // The position under `point`, in widget coordinates.
  qsizetype cursorPositionAt(QPoint point) const;

  // Whether some of the text is selected.
  bool hasSelectedText() const { return !text_.isEmpty() && sel_end_ > sel_start_; }
  // The selected text; empty when nothing is selected.
  QString selectedText() const;
  // The selection's first position and the one after it; -1 when nothing is selected.
  qsizetype selectionStart() const { return hasSelectedText() ? sel_start_ : -1; }
  qsizetype selectionEnd() const { return hasSelectedText() ? sel_end_ : -1; }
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
  bool isUndoAvailable() const { return undo_state_ > 0; }
  bool isRedoAvailable() const { return undo_state_ < history_.size(); }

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

  // One undo step, in QLineEdit's terms: its history holds one command per
  // character; here a run of them is one step with the characters it moved.
  // The kinds keep QLineEdit's order, which its grouping of undo compares.
  enum class Kind : unsigned char {
    separator,
    insert,
    remove,            // Backspace
    del,               // Delete
    remove_selection,  // the cursor was at the selection's end
    delete_selection,  // the cursor was at the selection's start
    set_selection,
  };
  struct Step {
    explicit Step(Kind k) : kind(k) {}
    Kind kind;
    qsizetype pos = 0;     // where the characters start
    qsizetype length = 0;  // how many
    QString held;          // the characters, only while they are out of the text
    qsizetype cursor = 0, sel_start = 0, sel_end = 0;  // separator, set_selection
  };

  // Editing, as QLineEdit's line control does it.
  // Adds `step` to the history, after a separator when one is due; `cursor`
  // is where QLineEdit's cursor stands when it records the step.
  void add_step(Step step, qsizetype cursor);
  void internal_insert(const QString& s);
  void internal_delete(Kind kind, qsizetype pos, qsizetype length, qsizetype cursor);
  void remove_selected_text();
  void internal_deselect();
  void backspace();
  void del();
  void move_cursor(qsizetype pos, bool mark);
  void home(bool mark) { move_cursor(0, mark); }
  void end(bool mark) { move_cursor(text_.size(), mark); }
  void cursor_forward(bool mark, int steps);
  void word_forward(bool mark);
  void word_backward(bool mark);
  void select_word_at(qsizetype pos);
  void internal_undo();
  void internal_redo();
  void finish_change();
  void emit_cursor_moved();
  void paste_from(QClipboard::Mode mode);
  void copy_to(QClipboard::Mode mode) const;
  void delete_selected();
  void commit_preedit();
  // Puts `s` into the text at `pos` / takes `length` characters out at `pos`,
  // keeping the capacity's slack small and the view's origin on its character.
  void text_insert(qsizetype pos, const QString& s);
  QString text_remove(qsizetype pos, qsizetype length);

  // The view.
  void lay_out() const;
  QRect contents_rect() const;
  int x_offset() const;  // widget x of the window's x = 0
  qsizetype x_to_pos(int x,
                     QTextLine::CursorPosition how = QTextLine::CursorBetweenCharacters) const;
  bool in_selection(int x) const;
  QRect rect_for(qsizetype pos) const;  // QLineEdit's cursor rectangle, in window coordinates
  QRect to_widget(const QRect& r) const;
  void set_cursor_visible(bool visible);
  void update_blinking();
  void blinking(bool enabled);
  void selection_changed();
  void cursor_moved(qsizetype from);
  void start_drag();
  bool to_input_method(QMouseEvent* e);

  QString text_;
  qsizetype cursor_ = 0;
  // Raw like QLineEdit's: a selection only while sel_end_ > sel_start_.
  qsizetype sel_start_ = 0, sel_end_ = 0;
  qsizetype last_cursor_ = 0;  // the cursor last announced
  bool text_dirty_ = false;
  bool sel_dirty_ = false;

  std::vector<Step> history_;
  std::size_t undo_state_ = 0;
  bool separator_ = false;

  // Input method: the text being composed, shown at the cursor.
  QString preedit_;
  int preedit_cursor_ = 0;
  bool hide_cursor_ = false;
  QList<QTextLayout::FormatRange> preedit_formats_;

  // The laid-out window [window_start_, window_end_) of the text; x = 0 at
  // window_start_. hscroll_ is the view's left edge in those coordinates.
  mutable QTextLayout layout_;
  mutable bool laid_out_ = false;
  mutable bool whole_ = true;  // the window is the whole text
  mutable qsizetype window_start_ = 0, window_end_ = 0;
  mutable int hscroll_ = 0;
  // The character at the view's left edge and the view's offset from it.
  mutable qsizetype view_pos_ = 0;
  mutable int view_dx_ = 0;
  mutable int vscroll_ = 0;
  mutable int ascent_ = 0;
  mutable int text_height_ = 0;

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

// Parts of the entry that its tests check on their own.
namespace entry_detail {

// The character QLineEdit shows in place of `c`: control characters other
// than the tab, the line and paragraph separators and the object replacement
// character show as spaces.
char16_t shown(char16_t c);

// The cursor positions QLineEdit's word moves (Ctrl+Right, Ctrl+Left) reach
// from `pos` in `text`: the start of the next word, or of the word before.
qsizetype next_word(QStringView text, qsizetype pos);
qsizetype previous_word(QStringView text, qsizetype pos);

// The part of `text` the entry lays out for a cursor at `cursor`: the whole
// text up to 4096 characters, else `before` characters before the cursor and
// `after` after it (1024 each, more when they are too narrow to fill the view),
// never splitting a surrogate pair.
std::pair<qsizetype, qsizetype> window(QStringView text, qsizetype cursor, qsizetype before = 1024,
                                       qsizetype after = 1024);

// The next or previous grapheme boundary from `pos` in the shown `text`,
// found within a few hundred characters of it.
qsizetype next_grapheme(QStringView text, qsizetype pos);
qsizetype previous_grapheme(QStringView text, qsizetype pos);

}  // namespace entry_detail

#endif  // ZORVEND_APP_ENTRY_H_
