// The entry with long texts, and what a screen reader asks of them: 10 MB
// against a QLineEdit holding the part the entry lays out, a whole selection
// of 20 M characters on the screen's pixels, a long right-to-left text, and
// the screen reader's boundaries at every offset and a long sentence.

#include "app/entry.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QString>

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace {

void mouse(QWidget& w, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
  const QPointF at(x, w.height() / 2);
  QMouseEvent e(type, at, w.mapToGlobal(at), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

// Every boundary type at the start, the middle, the end and past the end, on
// a text that ends within a word, short and long: Qt's own search never
// returns at the end, so the answers there are the entry's: no character, the
// last word and sentence, the whole line.
TEST(ScreenReader, AnswersEveryBoundaryAtEveryOffset) {
  TextEntry entry;
  QLineEdit ref;
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&entry);
  QAccessibleInterface* b = QAccessible::queryAccessibleInterface(&ref);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Текст для генерации"));
  QAccessibleTextInterface* at = a->textInterface();
  QAccessibleTextInterface* bt = b->textInterface();
  const QString short_text = QStringLiteral("Одно предложение. И второе слово");
  for (const QString& text : {short_text, short_text.repeated(120)}) {
    entry.setText(text);
    ref.setMaxLength(std::numeric_limits<int>::max());
    ref.setText(text);
    const int n = int(text.size());
    const int last_word = int(text.lastIndexOf(QLatin1Char(' '))) + 1;
    const int last_sentence = int(text.lastIndexOf(QStringLiteral(". "))) + 2;
    const struct {
      QAccessible::TextBoundaryType type;
      QString at_end;
      int start, end;
    } ends[] = {
        {QAccessible::CharBoundary, QString(), -1, -1},
        {QAccessible::WordBoundary, text.mid(last_word), last_word, n},
        {QAccessible::SentenceBoundary, text.mid(last_sentence), last_sentence, n},
        {QAccessible::LineBoundary, text, 0, n},
        {QAccessible::ParagraphBoundary, text, 0, n},
        {QAccessible::NoBoundary, text, 0, n},
    };
    for (const auto& e : ends) {
      SCOPED_TRACE(::testing::Message() << n << " characters, boundary " << e.type);
      int s1, e1, s2, e2;
      // The start and the middle as Qt finds them on the whole text.
      for (const int offset : {0, n / 2}) {
        EXPECT_EQ(at->textAtOffset(offset, e.type, &s1, &e1),
                  bt->textAtOffset(offset, e.type, &s2, &e2))
            << "offset " << offset;
        EXPECT_EQ(std::pair(s1, e1), std::pair(s2, e2)) << "offset " << offset;
      }
      for (const int offset : {n, -1}) {
        EXPECT_EQ(at->textAtOffset(offset, e.type, &s1, &e1), e.at_end) << "offset " << offset;
        EXPECT_EQ(std::pair(s1, e1), std::pair(e.start, e.end)) << "offset " << offset;
      }
      for (const int offset : {n + 1, n + 1000, -2}) {
        EXPECT_EQ(at->textAtOffset(offset, e.type, &s1, &e1), QString());
        EXPECT_EQ(std::pair(s1, e1), std::pair(-1, -1)) << "offset " << offset;
        EXPECT_EQ(at->textBeforeOffset(offset, e.type, &s1, &e1), QString());
        EXPECT_EQ(at->textAfterOffset(offset, e.type, &s1, &e1), QString());
      }
    }
  }
}

// The sentence at the caret of a long text without punctuation: the part the
// entry searches, cut at whole words.
TEST(ScreenReader, LongSentenceIsCutAtWords) {
  QString text;
  for (int i = 0; text.size() < 9000; ++i) text += QStringLiteral("слово%1 ").arg(i % 10);
  text.truncate(9000);
  TextEntry entry;
  entry.setText(text);
  QAccessibleTextInterface* at = QAccessible::queryAccessibleInterface(&entry)->textInterface();
  for (const int offset : {8939, 4500, 30}) {
    SCOPED_TRACE(offset);
    int start, end;
    const QString sentence = at->textAtOffset(offset, QAccessible::SentenceBoundary, &start, &end);
    ASSERT_LE(start, offset);
    ASSERT_GT(end, offset);
    EXPECT_EQ(sentence, text.mid(start, end - start));
    EXPECT_TRUE(start == 0 || text.at(start - 1) == QLatin1Char(' '))
        << "starts mid-word at " << start;
    EXPECT_TRUE(end == text.size() || text.at(end) == QLatin1Char(' '))
        << "ends mid-word at " << end;
  }
}

// The entry with 10 MB of text against a QLineEdit that holds only the part in view.
class Huge : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; text.size() < 10'000'000; ++i)
      text += QStringLiteral("слово word, ") + (i % 97 == 0 ? QStringLiteral("\t\n") : QString());
    text += QStringLiteral("конец");
    ours.setText(text);
    part.setMaxLength(std::numeric_limits<int>::max());
    for (QWidget* w : {static_cast<QWidget*>(&part), static_cast<QWidget*>(&ours)}) {
      w->resize(300, part.sizeHint().height());
      w->show();
      QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
      QApplication::sendEvent(w, &in);
    }
  }

  // Whether the entry's pixels are those of a line edit holding the part of
  // the text the entry lays out, the cursor at the same place in it.
  void expect_shows() {
    const auto [from, to] = entry_detail::window(ours.text(), ours.cursorPosition());
    part.setText(ours.text().mid(from, to - from));
    part.setCursorPosition(int(ours.cursorPosition() - from));
    part.grab();
    ours.grab();
    const QImage a = ours.grab().toImage(), b = part.grab().toImage();
    if (a != b && qEnvironmentVariableIsSet("SHOTS")) {
      a.save("/tmp/ours.png");
      b.save("/tmp/part.png");
    }
    EXPECT_EQ(a, b);
  }

  QString text;
  TextEntry ours;
  QLineEdit part;
};

TEST_F(Huge, TypingAtTheEndShowsAtTheCursor) {
  expect_shows();
  const QImage before = ours.grab().toImage();
  const QRect cursor = ours.cursorRect();
  QKeyEvent w(QEvent::KeyPress, Qt::Key_W, Qt::ShiftModifier, QStringLiteral("W"));
  QApplication::sendEvent(&ours, &w);
  ASSERT_EQ(ours.text().size(), text.size() + 1);
  EXPECT_EQ(ours.text().back(), QLatin1Char('W'));
  const QImage after = ours.grab().toImage();
  // Pixels change where the cursor was: the W is drawn there.
  int changed = 0;
  for (int y = cursor.top(); y <= cursor.bottom(); ++y)
    for (int x = cursor.left(); x < ours.width() - 3; ++x)
      changed += before.pixel(x, y) != after.pixel(x, y);
  EXPECT_GT(changed, 20);
  expect_shows();
}

TEST_F(Huge, TheViewFollowsTheCursor) {
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  QApplication::sendEvent(&ours, &home);
  expect_shows();
  // Words forward from the start, as the line edit moves on the same text.
  for (int i = 0; i < 9; ++i) {
    for (QWidget* w : {static_cast<QWidget*>(&part), static_cast<QWidget*>(&ours)}) {
      QKeyEvent word(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
      QApplication::sendEvent(w, &word);
    }
  }
  EXPECT_EQ(ours.cursorPosition(), part.cursorPosition());
  expect_shows();
  // A click halfway puts the cursor on the character under the mouse.
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(&ours, &end);
  expect_shows();
  const qsizetype from = entry_detail::window(ours.text(), ours.cursorPosition()).first;
  for (QWidget* w : {static_cast<QWidget*>(&part), static_cast<QWidget*>(&ours)}) {
    mouse(*w, QEvent::MouseButtonPress, 150, Qt::LeftButton, Qt::LeftButton);
    mouse(*w, QEvent::MouseButtonRelease, 150, Qt::LeftButton, Qt::NoButton);
  }
  EXPECT_EQ(ours.cursorPosition(), from + part.cursorPosition());
  EXPECT_LT(ours.cursorPosition(), text.size() - 10);
}

TEST_F(Huge, SelectAllAndCopyGiveTheExactText) {
  QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QApplication::sendEvent(&ours, &all);
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(&ours, &copy);
  EXPECT_TRUE(QGuiApplication::clipboard()->text() == text);
  EXPECT_EQ(ours.selectedText().size(), text.size());
}

// A selection of the whole of 20 M characters without spaces shows on the
// screen as soon as it is made, by each of the three ways to make it: the
// pixels are those the window system was handed after the entry's own
// repaints, not a fresh drawing.
TEST(WholeSelection, ShowsAfterEveryWayOfMakingIt) {
  QWidget top;
  auto* entry = new TextEntry(&top);
  top.resize(400, 60);
  entry->setGeometry(10, 10, 380, entry->sizeHint().height());
  top.show();
  entry->setFocus();
  entry->setText(QString(20'000'000, QChar(0x0436)));
  const QColor highlight = entry->palette().color(QPalette::Active, QPalette::Highlight);
  // The share of the entry's middle row in the highlight's colour.
  const auto highlighted = [&] {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(top.winId()).toImage();
    const int y = entry->geometry().center().y();
    int n = 0;
    for (int x = entry->x(); x < entry->geometry().right(); ++x)
      n += shown.pixelColor(x, y) == highlight;
    return double(n) / entry->width();
  };
  const auto press = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::sendEvent(entry, &e);
    QKeyEvent r(QEvent::KeyRelease, k, m);
    QApplication::sendEvent(entry, &r);
  };
  press(Qt::Key_Home);
  press(Qt::Key_End, Qt::ShiftModifier);
  EXPECT_GT(highlighted(), 0.25) << "Home, Shift+End";
  press(Qt::Key_End);
  EXPECT_LT(highlighted(), 0.1) << "End";
  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_GT(highlighted(), 0.25) << "End, Ctrl+A";
  press(Qt::Key_Left);
  const QPoint at = entry->rect().center();
  for (const auto type :
       {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
        QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    const bool up = type == QEvent::MouseButtonRelease;
    QMouseEvent e(type, at, entry->mapToGlobal(at), Qt::LeftButton,
                  up ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(entry, &e);
  }
  EXPECT_EQ(entry->selectedText().size(), 20'000'000);
  EXPECT_GT(highlighted(), 0.25) << "a double-click";
}

// A long right-to-left text shows as a line edit holding the part the entry
// lays out, the cursor at the same place in it, at its end, its start and
// between.
TEST(LongRightToLeft, ShowsAsALineEditOfItsWindow) {
  const QString text =
      QString::fromUtf16(u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd, 42 ").repeated(2000);
  TextEntry ours;
  QLineEdit part;
  part.setMaxLength(std::numeric_limits<int>::max());
  ours.setText(text);
  for (QWidget* w : {static_cast<QWidget*>(&part), static_cast<QWidget*>(&ours)}) {
    w->resize(300, part.sizeHint().height());
    w->show();
  }
  const auto press = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::sendEvent(&ours, &e);
  };
  const auto expect_shows = [&](const char* where) {
    SCOPED_TRACE(where);
    const auto [from, to] = entry_detail::window(ours.text(), ours.cursorPosition());
    part.setText(ours.text().mid(from, to - from));
    part.setCursorPosition(int(ours.cursorPosition() - from));
    part.grab();
    ours.grab();
    EXPECT_EQ(ours.grab().toImage(), part.grab().toImage());
  };
  press(Qt::Key_End);
  expect_shows("at the end");
  press(Qt::Key_Home);
  expect_shows("at the start");
  // Right goes back in the text: nothing before the start.
  press(Qt::Key_Right);
  EXPECT_EQ(ours.cursorPosition(), 0);
  press(Qt::Key_Left, Qt::ControlModifier);
  press(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(ours.cursorPosition(), 9);  // past the first word and the second
}

}  // namespace
