// The entry's accessible interface: text, caret, selection and edits for a
// screen reader, boundaries searched around the offset, the end answered here.

#include "app/entry/accessible.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

#include "app/entry.h"

namespace {

// The text around an offset that the boundary search sees.
constexpr qsizetype kSurrounding = 1024;

}  // namespace

QString entry_accessible_name() { return QStringLiteral("Текст для генерации"); }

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
    return start > end ? QString() : whole().mid(start, end - start);
  }
  int characterCount() const override { return int(whole().size()); }
  QRect characterRect(int offset) const override {
    const TextEntry* e = entry();
    if (offset < 0 || offset >= whole().size()) return QRect();
    const QRect left = e->rect_at(offset);
    const QRect right = e->rect_at(offset + 1);
    const int x = left.x() + 5;  // the cursor rectangle starts 5 pixels left of it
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
    if (start < 0 || start > end || end > whole().size()) return;
    e->setSelection(start, end - start);
    e->insert(text);
  }

 private:
  TextEntry* entry() const { return static_cast<TextEntry*>(object()); }
  const QString& whole() const { return entry()->edit_.text(); }

  // Qt's own boundary search (the base class's `find`), run on a window of
  // the text around `offset` unless the boundary is a line or the whole text.
  using Find = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*,
                                                     int*) const;
  QString around(int offset, QAccessible::TextBoundaryType type, int* start, int* end,
                 Find find) const {
    const QString& all = whole();
    const int n = int(all.size());
    if (offset == -1) offset = n;  // -1 stands for the text's end
    if (n == 0 || offset < 0 || offset > n) {
      *start = *end = -1;
      return QString();
    }
    const bool windowed = type == QAccessible::CharBoundary || type == QAccessible::WordBoundary ||
                          type == QAccessible::SentenceBoundary;
    // Qt's own search never ends for the text at the end: there the entry
    // answers no character (as Qt does), the last word or sentence, and the whole line.
    if (find == &QAccessibleTextInterface::textAtOffset && offset == n) {
      if (type == QAccessible::CharBoundary) {
        *start = *end = -1;
        return QString();
      }
      if (!windowed) {
        *start = 0;
        *end = n;
        return all;
      }
      offset = n - 1;
    }
    if (!windowed) {
      const Whole text(all);
      return (text.*find)(offset, type, start, end);
    }
    if (all.size() <= 2 * kSurrounding) {
      const Whole text(all);
      return (text.*find)(offset, type, start, end);
    }
    const qsizetype from = std::max<qsizetype>(0, offset - kSurrounding);
    const qsizetype to = std::min<qsizetype>(all.size(), offset + qsizetype(kSurrounding));
    const QString part = all.mid(from, to - from);
    const Whole window(part);
    QString found = (window.*find)(int(offset - from), type, start, end);
    if (*start >= 0) *start += int(from);
    if (*end >= 0) *end += int(from);
    if (type == QAccessible::SentenceBoundary) {
      const int was_start = *start, was_end = *end;
      to_words(part, from, n, start, end);
      if (*start != was_start || *end != was_end) found = all.mid(*start, *end - *start);
    }
    return found;
  }

  // Moves the edges of a sentence found in `window` (at `from` in a text of
  // `n` characters) that are only the window's edges inwards, to the start
  // and end of the nearest whole words, so that it never starts or ends
  // within a word.
  static void to_words(const QString& window, qsizetype from, qsizetype n, int* start, int* end) {
    if (*start < 0 || *end <= *start) return;
    const qsizetype to = from + window.size();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, window);
    if (*start == from && from > 0) {
      words.setPosition(0);
      while (words.toNextBoundary() > 0 && from + words.position() < *end)
        if (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem) {
          *start = int(from + words.position());
          break;
        }
    }
    if (*end == to && to < n) {
      words.setPosition(int(window.size()));
      while (words.toPreviousBoundary() > 0 && from + words.position() > *start)
        if (words.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
          *end = int(from + words.position());
          break;
        }
    }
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

void install_entry_accessibility() {
  static const bool installed = (QAccessible::installFactory(accessible_entry), true);
  Q_UNUSED(installed);
}
