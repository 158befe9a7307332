// The entry's view: laying out the window of text around the cursor,
// scrolling it as QLineEdit scrolls, hit testing and painting.

#include "app/entry/view.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextOption>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

// QLineEdit's room between the contents rectangle and the text.
constexpr int kHorizontalMargin = 2;

// Texts up to this long are laid out whole, exactly as QLineEdit lays them
// out; longer ones in a window of about twice kMargin characters around the
// cursor, widened until it reaches twice the view's width on each side.
constexpr qsizetype kWhole = 4096;
constexpr qsizetype kMargin = 1024;
constexpr qsizetype kMaxMargin = 1 << 20;

QStyleOptionFrame frame_option(const QWidget& w) {
  QStyleOptionFrame option;
  option.initFrom(&w);
  option.rect = w.contentsRect();
  option.lineWidth = w.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &w);
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  option.features = QStyleOptionFrame::None;
  return option;
}

// The style's rectangle for a line edit's contents in `w`.
QRect line_edit_contents(const QWidget& w) {
  const QStyleOptionFrame option = frame_option(w);
  return w.style()->subElementRect(QStyle::SE_LineEditContents, &option, &w);
}

}  // namespace

namespace entry_detail {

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

}  // namespace entry_detail

EntryView::EntryView() { layout_.setCacheEnabled(true); }

void EntryView::follow(const TextChange& change) {
  if (view_pos_ > change.pos) view_pos_ = std::max(change.pos, view_pos_ - change.removed);
  if (change.pos < view_pos_) view_pos_ += change.inserted;
  laid_out_ = false;
}

bool EntryView::right_to_left(const EditState& edit) {
  if (edit.text().isEmpty())
    return QGuiApplication::inputMethod()->inputDirection() == Qt::RightToLeft;
  return edit.right_to_left();
}

void EntryView::lay_out(const QWidget& w, const EditState& edit, const Composing& composing) const {
  const QString& text = edit.text();
  const qsizetype n = text.size();
  const qsizetype c = edit.cursor();
  if (laid_out_ && c >= start_ && c <= end_ && (start_ == 0 || c - start_ >= kMargin / 2) &&
      (end_ == n || end_ - c >= kMargin / 2))
    return;

  const bool rtl = right_to_left(edit);
  const bool was_whole = whole_;
  const int span = 2 * std::max(line_edit_contents(w).width(), 1);
  qsizetype before = kMargin, after = kMargin;
  qsizetype a = 0, b = n;
  for (;;) {
    std::tie(a, b) = entry_detail::window(text, c, before, after);
    layout_.clearLayout();
    layout_.setText(entry_detail::shown_text(QStringView(text).mid(a, b - a)));
    layout_.setFont(w.font());
    QTextOption option = layout_.textOption();
    // A whole text takes its direction as QLineEdit's layout does; a window
    // the whole text's, which its own first characters may not show.
    option.setTextDirection(a == 0 && b == n ? Qt::LayoutDirectionAuto
                            : rtl            ? Qt::RightToLeft
                                             : Qt::LeftToRight);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout_.setTextOption(option);
    const bool in_window = !composing.text.isEmpty() && c >= a && c <= b;
    layout_.setPreeditArea(in_window ? int(c - a) : -1, in_window ? composing.text : QString());
    QList<QTextLayout::FormatRange> formats;
    if (in_window) {
      for (QTextLayout::FormatRange f : composing.formats) {
        f.start -= int(a);
        formats.append(f);
      }
    }
    layout_.setFormats(formats);
    layout_.beginLayout();
    const QTextLine line = layout_.createLine();
    layout_.endLayout();
    ascent_ = qRound(line.ascent());
    // Enough pixels on each side of the cursor for the view to scroll in;
    // the text before the cursor lies to its right in a right-to-left line.
    const qreal x = line.cursorToX(int(c - a));
    const qreal left = rtl ? line.naturalTextWidth() - x : x;
    const qreal right = rtl ? x : line.naturalTextWidth() - x;
    bool wider = false;
    if (a > 0 && left < span && before < kMaxMargin) {
      before *= 4;
      wider = true;
    }
    if (b < n && right < span && after < kMaxMargin) {
      after *= 4;
      wider = true;
    }
    if (!wider) break;
  }
  start_ = a;
  end_ = b;
  whole_ = a == 0 && b == n;
  // QLineEdit centres a line whose fonts are higher than the widget's own.
  const QFontMetrics fm = w.fontMetrics();
  text_height_ =
      std::max(fm.height(), fm.boundingRect(text.mid(a, b - a) + composing.text).height());
  laid_out_ = true;
  // A whole text keeps QLineEdit's scroll, pixels from the text's start. A
  // window takes the view from its left character; a view far away puts the
  // cursor at the edge it comes in from, as QLineEdit's scrolling would.
  if (was_whole && whole_) return;
  const QTextLine line = layout_.lineAt(0);
  const int at_right = std::numeric_limits<int>::min() / 4;  // paint puts the cursor at the right
  const int at_left = qRound(line.cursorToX(int(c - a)));
  if (view_pos_ >= a && view_pos_ <= b)
    hscroll_ = qRound(line.cursorToX(int(view_pos_ - a))) + view_dx_;
  else if (view_pos_ < a)
    hscroll_ = rtl ? at_left : at_right;
  else
    hscroll_ = rtl ? at_right : at_left;
}

int EntryView::x_offset(const QWidget& w) const {
  return line_edit_contents(w).x() - hscroll_ + kHorizontalMargin;
}

qsizetype EntryView::x_to_pos(const QWidget& w, const EditState& edit, const Composing& c, int x,
                              QTextLine::CursorPosition how) const {
  lay_out(w, edit, c);
  return start_ + layout_.lineAt(0).xToCursor(x - x_offset(w), how);
}

bool EntryView::in_selection(const QWidget& w, const EditState& edit, const Composing& c,
                             int x) const {
  if (edit.sel_start() >= edit.sel_end()) return false;
  const qsizetype pos = x_to_pos(w, edit, c, x, QTextLine::CursorOnCharacter);
  return pos >= edit.sel_start() && pos < edit.sel_end();
}

QRect EntryView::rect_for(const QWidget& w, const Composing& c, qsizetype pos) const {
  const QTextLine line = layout_.lineAt(0);
  const qsizetype at = std::clamp(pos, start_, end_) - start_;
  const int x = qRound(line.cursorToX(int(at) + c.cursor));
  QStyleOptionFrame option;
  option.initFrom(&w);
  const int width = w.style()->pixelMetric(QStyle::PM_TextCursorWidth, &option);
  return QRect(x - 5, 0, width + 9, int(line.height()) + 1);
}

QRect EntryView::cursor_rect(const QWidget& w, const EditState& edit, const Composing& c,
                             qsizetype pos) const {
  lay_out(w, edit, c);
  return rect_for(w, c, pos).translated(
      QPoint(x_offset(w), vscroll_ - ascent_ + w.fontMetrics().ascent()));
}

void EntryView::paint(QPainter& p, const QWidget& w, const EditState& edit, const Composing& c,
                      bool cursor_shown) {
  lay_out(w, edit, c);
  const QStyleOptionFrame panel = frame_option(w);
  w.style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, &w);
  const QRect r = w.style()->subElementRect(QStyle::SE_LineEditContents, &panel, &w);
  p.setClipRect(r);

  const QFontMetrics fm = w.fontMetrics();
  vscroll_ = r.y() + (r.height() - text_height_ + 1) / 2;
  const QRect line_rect(r.x() + kHorizontalMargin, vscroll_, r.width() - 2 * kHorizontalMargin,
                        text_height_);
  const QTextLine line = layout_.lineAt(0);
  const int cursor_at = int(edit.cursor() - start_) + c.cursor;
  const int cix = qRound(line.cursorToX(cursor_at));
  const int width_used = qRound(line.naturalTextWidth()) + 1;
  const int width = line_rect.width();
  const qsizetype n = edit.text().size();
  const bool rtl = right_to_left(edit);
  // Whether the window's left and right edges are the text's own.
  const bool left_edge = rtl ? end_ == n : start_ == 0;
  const bool right_edge = rtl ? start_ == 0 : end_ == n;
  // QLineEdit's scrolling: a text that fits is aligned by its direction; the
  // cursor stays in view, and the text's end does not leave room on the
  // right once the text is wider than the view.
  if (whole_ && width_used <= width)
    hscroll_ = rtl ? width_used - width + 1 : 0;
  else if (cix - hscroll_ >= width)
    hscroll_ = cix - width + 1;
  else if (cix - hscroll_ < 0 && hscroll_ < width_used)
    hscroll_ = cix;
  else if (right_edge && width_used - hscroll_ < width)
    hscroll_ = width_used - width + 1;
  else if (left_edge)
    hscroll_ = std::max(0, hscroll_);

  const QPoint top_left = line_rect.topLeft() - QPoint(hscroll_, ascent_ - fm.ascent());
  const QPalette& pal = w.palette();
  p.setPen(pal.text().color());
  QList<QTextLayout::FormatRange> selections;
  if (edit.has_selection()) {
    const qsizetype from = std::max(edit.sel_start(), start_);
    const qsizetype to = std::min(edit.sel_end(), end_);
    if (from < to) {
      QTextLayout::FormatRange o;
      o.start = int(from - start_);
      o.length = int(to - from);
      o.format.setBackground(pal.brush(QPalette::Highlight));
      o.format.setForeground(pal.brush(QPalette::HighlightedText));
      selections.append(o);
    }
  }
  // The view's left character, for a window laid out afresh.
  view_pos_ = start_ + line.xToCursor(hscroll_, QTextLine::CursorOnCharacter);
  view_dx_ = hscroll_ - qRound(line.cursorToX(int(view_pos_ - start_)));
  layout_.draw(&p, top_left, selections, r);
  if (cursor_shown && !c.hide_cursor)
    layout_.drawCursor(&p, top_left, cursor_at,
                       w.style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, &w));
}
