// The entry's view: the laid-out window of the text around the cursor (the
// whole text when it is short), where the view stands in it, hit testing,
// the cursor's rectangle and the painting, frame, selection and cursor
// included, as QLineEdit draws them. The paragraph's direction is the text's
// own (its first strong character), and a text that fits is aligned by it.
//
//   EntryView view;
//   view.paint(painter, widget, edit, composing, cursor_shown);
//   const qsizetype at = view.x_to_pos(widget, edit, composing, x);

#ifndef ZORVEND_APP_ENTRY_VIEW_H_
#define ZORVEND_APP_ENTRY_VIEW_H_

#include <QList>
#include <QRect>
#include <QString>
#include <QStringView>
#include <QTextLayout>

#include <utility>

#include "app/entry/edit.h"

class QPainter;
class QWidget;

// The text an input method is composing, shown at the cursor.
struct Composing {
  QString text;
  int cursor = 0;            // the cursor within it
  bool hide_cursor = false;  // the input method draws its own
  QList<QTextLayout::FormatRange> formats;
};

class EntryView {
 public:
  EntryView();

  // Lays the text out afresh at the next use (font, size, style or the
  // composed text changed); `reset` also puts the view at the text's start.
  void invalidate() { laid_out_ = false; }
  void reset() {
    view_pos_ = 0;
    laid_out_ = false;
  }
  // Keeps the view's left edge on its character through `change`.
  void follow(const TextChange& change);

  // Whether the paragraph reads right to left, as QLineEdit decides it: by
  // the text, or by the input method's direction while the text is empty.
  static bool right_to_left(const EditState& edit);

  // The position under widget x `x`.
  qsizetype x_to_pos(const QWidget& w, const EditState& edit, const Composing& c, int x,
                     QTextLine::CursorPosition how = QTextLine::CursorBetweenCharacters) const;
  // Whether widget x `x` is over the selection.
  bool in_selection(const QWidget& w, const EditState& edit, const Composing& c, int x) const;
  // QLineEdit's cursor rectangle at `pos`, in widget coordinates.
  QRect cursor_rect(const QWidget& w, const EditState& edit, const Composing& c,
                    qsizetype pos) const;
  // Draws the frame, the text, the selection and, when `cursor_shown`, the cursor.
  void paint(QPainter& p, const QWidget& w, const EditState& edit, const Composing& c,
             bool cursor_shown);

 private:
  void lay_out(const QWidget& w, const EditState& edit, const Composing& c) const;
  QRect rect_for(const QWidget& w, const Composing& c, qsizetype pos) const;
  int x_offset(const QWidget& w) const;  // widget x of the window's x = 0

  // The laid-out window [start_, end_) of the text; x = 0 at its left.
  // hscroll_ is the view's left edge in those coordinates.
  mutable QTextLayout layout_;
  mutable bool laid_out_ = false;
  mutable bool whole_ = true;  // the window is the whole text
  mutable qsizetype start_ = 0, end_ = 0;
  mutable int hscroll_ = 0;
  // The character at the view's left edge and the view's offset from it.
  mutable qsizetype view_pos_ = 0;
  mutable int view_dx_ = 0;
  mutable int vscroll_ = 0;
  mutable int ascent_ = 0;
  mutable int text_height_ = 0;
};

namespace entry_detail {

// The part of `text` the entry lays out for a cursor at `cursor`: the whole
// text up to 4096 characters, else `before` characters before the cursor and
// `after` after it (1024 each, more when they are too narrow to fill the view),
// never splitting a surrogate pair.
std::pair<qsizetype, qsizetype> window(QStringView text, qsizetype cursor, qsizetype before = 1024,
                                       qsizetype after = 1024);

}  // namespace entry_detail

#endif  // ZORVEND_APP_ENTRY_VIEW_H_
