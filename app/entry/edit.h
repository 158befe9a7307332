// The entry's editing state, with no widget: the text, the cursor, the
// selection and the undo history, changed by operations that work as a
// QLineEdit's keys and commands do (grouping of undo steps included); word and
// grapheme moves over the text as it is shown. The widget drives it and
// takes the changes each operation made to redraw and announce them.
//
//   EditState edit;
//   edit.set_text(QStringLiteral("a b"));
//   edit.move(1, true);            // selects "a b"'s last two characters
//   edit.insert(QStringLiteral("x"));
//   edit.undo();                   // "a b" again, " b" selected
//
// The undo history is bounded: it keeps the newest steps whose characters
// and bookkeeping fit in history_budget() (the larger of 64 MiB and twice the
// text's own bytes), dropping the oldest whole steps; the newest step is kept
// whatever its size, so the last edit can always be taken back.
//
// When memory runs out in an operation (std::bad_alloc), the state is put
// back as it was before it and the exception goes on: every operation keeps
// a journal of what it changed, and undoing those changes takes no memory.

#ifndef ZORVEND_APP_ENTRY_EDIT_H_
#define ZORVEND_APP_ENTRY_EDIT_H_

#include <QString>
#include <QStringView>

#include <cstddef>
#include <utility>
#include <vector>

#include "app/entry/moves.h"

// One change of the text: at `pos`, `removed` characters taken out, then
// `inserted` put in. `text` is what was inserted or removed, for the screen
// reader; `announce` is false for undo and redo, which QLineEdit announces
// only by the cursor.
struct TextChange {
  qsizetype pos = 0;
  qsizetype removed = 0;
  qsizetype inserted = 0;
  QString text;
  bool announce = true;
};

// What the operations since the last take_changes() did.
struct EditChanges {
  std::vector<TextChange> text;    // in the order they were made
  bool text_changed = false;       // the text changed (or undo or redo ran)
  bool selection_dropped = false;  // a selection was dropped, not yet announced
};

class EditState {
 public:
  // The whole text; the cursor, 0 to its length.
  const QString& text() const { return text_; }
  qsizetype cursor() const { return cursor_; }

  // The selection, raw as QLineEdit keeps it: a selection only while
  // `sel_end() > sel_start()` and the text is not empty.
  qsizetype sel_start() const { return sel_start_; }
  qsizetype sel_end() const { return sel_end_; }
  bool has_selection() const { return !text_.isEmpty() && sel_end_ > sel_start_; }
  // The selection's first position and the one after it; -1 without one.
  qsizetype selection_start() const { return has_selection() ? sel_start_ : -1; }
  qsizetype selection_end() const { return has_selection() ? sel_end_ : -1; }
  QString selected_text() const;
  // The end of the selection the cursor is not at; the cursor without one.
  qsizetype anchor() const;

  // Whether there is a step to take back, or one to make again.
  bool undo_available() const { return undo_state_ > 0; }
  bool redo_available() const { return undo_state_ < history_.size(); }

  // Whether the text reads right to left: its first strong character outside
  // isolates is Hebrew, Arabic or the like (QString::isRightToLeft). Kept up
  // to date as the text changes, so asking costs nothing on a long text.
  bool right_to_left() const;

  // Replaces the text, forgets the undo history, drops the selection and puts
  // the cursor at the end.
  void set_text(const QString& text);

  // What set_selection did.
  enum class Selected { nothing, cursor, selection };
  // Selects `length` characters from `start` (backwards when negative), the
  // cursor at the far end, as QLineEdit::setSelection does; a `start` outside
  // the text does nothing.
  Selected set_selection(qsizetype start, qsizetype length);
  // Moves the cursor to `pos`, selecting from the anchor when `mark`; true when
  // the selection changed (or was dropped) and is to be announced.
  bool move(qsizetype pos, bool mark);
  // Selects the whole text, the cursor at its end.
  bool select_all();
  // The word a double-click at `pos` selects: its start and its end.
  std::pair<qsizetype, qsizetype> word_at(qsizetype pos) const;
  // Drops the selection (announced at the next take_changes()).
  void deselect();

  // Replaces the selection with `s`, as typing does.
  void insert(const QString& s);
  // Replaces the selection with `s` as a paste does: one undo step of its own.
  // An empty `s` over no selection does nothing.
  void paste(const QString& s);
  // Backspace: the selection, or the code point before the cursor.
  void backspace();
  // Delete: the selection, or the grapheme after the cursor.
  void del();
  // Removes the selection as the menu's Delete does: an undo step of its own.
  void remove_selection();
  // Takes back, or makes again, the last step, grouped as QLineEdit groups them.
  void undo();
  void redo();

  // The positions the moves reach from the cursor: a grapheme, a word.
  qsizetype next_grapheme() const;
  qsizetype previous_grapheme() const;
  qsizetype next_word() const;
  qsizetype previous_word() const;

  // The pieces of the operations, for an input method's event: removes the
  // selection as one step, inserts `s` at the cursor, and places the cursor
  // and the selection (clamped to the text).
  void remove_selected_text();
  void insert_at_cursor(const QString& s);
  void place(qsizetype cursor, qsizetype sel_start, qsizetype sel_end);

  // The changes made since the last call.
  EditChanges take_changes();

  // Runs `change`, calls of this state's operations, as one: should memory
  // run out in it, all it changed is put back, and the exception goes on.
  // Each operation runs so by itself; this joins several (an input method's
  // event).
  template <class F>
  void atomically(F&& change) {
    if (in_change_) {
      change();
      return;
    }
    begin_change();
    try {
      change();
    } catch (...) {
      roll_back();
      throw;
    }
    commit();
  }

  // The bytes the undo history holds, and what it may hold.
  std::size_t history_bytes() const { return history_bytes_; }
  std::size_t history_budget() const;
  // Sets the least budget (64 MiB unless set); for tests of the bound.
  void set_least_history_budget(std::size_t bytes) { least_budget_ = bytes; }

 private:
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
  static std::size_t cost(const Step& s);
  // Whether undo from `i` stops before history_[i - 1].
  bool undo_stops_at(std::size_t i) const;

  // Adds `step` to the history, after a separator when one is due; `cursor`
  // is where QLineEdit's cursor stands when it records the step.
  void add_step(Step step, qsizetype cursor);
  void trim_history();
  void internal_delete(Kind kind, qsizetype pos, qsizetype length, qsizetype cursor);
  void internal_deselect();
  // Puts `s` into the text at `pos` / takes `length` characters out at `pos`,
  // keeping the capacity's slack small.
  void text_insert(qsizetype pos, const QString& s, bool announce);
  QString text_remove(qsizetype pos, qsizetype length, bool announce);
  void held_changed(std::size_t before, const Step& s);
  // The operations' bodies, run inside atomically().
  void insert_here(const QString& s);
  void remove_selected_here();
  void undo_steps();
  void redo_steps();
  void keep_step(std::size_t i);
  void push_step(Step step);

  // The journal of the operation that runs: each change it made to the text
  // and the history, undone in reverse order by roll_back() without taking
  // memory. Room for an entry is made before its change, so that recording
  // it cannot fail once the change is made.
  struct Done {
    enum class What : unsigned char {
      inserted,     // `length` characters put in at `pos`
      removed,      // `text` taken out at `pos`
      removed_all,  // the whole text taken out, `text` its characters
      step,         // history_[index] was `step`
      pushed,       // a step was added at the history's end
      merged,       // `index` characters joined the last step's held ones (at their front
                    // when `front`); its position and length were `pos` and `length`
      dropped,      // the last `index` steps, which redo would have made, set aside in dropped_
      trimmed,      // the oldest `index` steps set aside in trimmed_
    };
    What what;
    qsizetype pos = 0, length = 0;
    QString text{};
    std::size_t index = 0;
    bool front = false;
    Step step{Kind::separator};
  };
  void begin_change();
  void commit();
  void roll_back();
  void make_room();  // for one more journal entry
  // The characters the text takes at its end without a new buffer.
  qsizetype room() const;
  // Puts `s` in at `pos` / takes `length` characters out at `pos` in place,
  // within room() / on an unshared text: no memory is taken.
  void put(qsizetype pos, QStringView s);
  void cut(qsizetype pos, qsizetype length);

  QString text_;
  qsizetype cursor_ = 0;
  qsizetype sel_start_ = 0, sel_end_ = 0;

  // A vector rather than a deque: steps set back after a failed operation
  // then fit in the room they left.
  std::vector<Step> history_;
  std::size_t undo_state_ = 0;
  bool separator_ = false;
  std::size_t history_bytes_ = 0;
  std::size_t least_budget_ = std::size_t(64) << 20;

  EditChanges changes_;

  // The running operation: its journal, the steps it set aside, and the
  // state's plain values as they were before it.
  bool in_change_ = false;
  bool squeeze_due_ = false;  // text was taken out: the buffer's slack is checked at the end
  std::vector<Done> journal_;
  std::vector<Step> dropped_, trimmed_;
  struct Saved {
    qsizetype cursor, sel_start, sel_end;
    std::size_t undo_state, history_bytes, changes;
    bool separator, text_changed, selection_dropped;
    int direction;
    qsizetype decided_at;
    bool decided;
  } saved_{};

  // The text's direction, and the position just past the character that
  // decided it (the text's length when none did).
  mutable int direction_ = -1;  // -1 unknown, 0 left to right, 1 right to left
  mutable qsizetype decided_at_ = 0;
  mutable bool decided_ = false;
};

#endif  // ZORVEND_APP_ENTRY_EDIT_H_
