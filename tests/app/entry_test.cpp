// The program's entry against Qt's own QLineEdit on the offscreen platform:
// the same key, mouse, drop and input method events on the same text leave
// both with the same text, cursor and selection after every event, in tables
// of sequences and in random runs (right-to-left texts among them); both draw
// the same pixels; its context menu and what a screen reader sees of a text
// both hold. The long texts are in entry_long_test.cpp.

#include "app/entry.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleInterface>
#include <QAccessibleTextInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFocusEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QString>
#include <QTextLayout>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Strings with their control characters spelt out.
void PrintTo(const QString& s, std::ostream* os) {
  *os << '"';
  for (const QChar c : s) {
    if (c.unicode() < 0x20)
      *os << "\\x" << std::hex << int(c.unicode()) << std::dec;
    else
      *os << QString(c).toStdString();
  }
  *os << "\" (" << s.size() << ")";
}

namespace {

// What the two widgets must agree on.
struct State {
  QString text;
  qsizetype cursor;
  qsizetype selection_start;
  QString selected;
  bool operator==(const State&) const = default;
};

void PrintTo(const State& s, std::ostream* os) {
  *os << "text ";
  PrintTo(s.text, os);
  *os << ", cursor " << s.cursor << ", selection from " << s.selection_start << ": ";
  PrintTo(s.selected, os);
}

template <class Edit>
State state(const Edit& e) {
  return {e.text(), e.cursorPosition(), e.selectionStart(), e.selectedText()};
}

// One user action, sent to a widget as the events it makes.
struct Act {
  std::string name;
  std::function<void(QWidget&)> send;
};

Act key(int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = QString(),
        std::string name = {}) {
  if (name.empty()) name = QKeySequence(k | m).toString().toStdString();
  return {name, [=](QWidget& w) {
            QKeyEvent press(QEvent::KeyPress, k, m, text);
            QApplication::sendEvent(&w, &press);
            QKeyEvent release(QEvent::KeyRelease, k, m, text);
            QApplication::sendEvent(&w, &release);
          }};
}

// Typing `text`, one key press a character (a surrogate pair in one press).
Act type(const QString& text) {
  return {"type " + text.toStdString(), [=](QWidget& w) {
            for (qsizetype i = 0; i < text.size(); ++i) {
              const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
              QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
              QApplication::sendEvent(&w, &press);
              i += n - 1;
            }
          }};
}

void mouse(QWidget& w, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers m = Qt::NoModifier) {
  const QPointF at(x, w.height() / 2);
  QMouseEvent e(type, at, w.mapToGlobal(at), button, buttons, m);
  QApplication::sendEvent(&w, &e);
}

Act click(int x, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
  return {"click " + std::to_string(x) + (m ? " with shift" : ""), [=](QWidget& w) {
            mouse(w, QEvent::MouseButtonPress, x, b, b, m);
            mouse(w, QEvent::MouseButtonRelease, x, b, Qt::NoButton, m);
          }};
}

Act double_click(int x) {
  return {"double click " + std::to_string(x), [=](QWidget& w) {
            mouse(w, QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton);
            mouse(w, QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton);
            mouse(w, QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton);
            mouse(w, QEvent::MouseButtonDblClick, x, Qt::LeftButton, Qt::LeftButton);
            mouse(w, QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton);
          }};
}

// Press at `from`, move through the points between, release at `to`.
Act drag(int from, int to, int dy = 0) {
  return {"drag " + std::to_string(from) + " to " + std::to_string(to), [=](QWidget& w) {
            mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            const int y = w.height() / 2;
            for (int step = 1; step <= 4; ++step) {
              const QPointF at(from + (to - from) * step / 4, y + dy * step / 4);
              QMouseEvent move(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton,
                               Qt::LeftButton, Qt::NoModifier);
              QApplication::sendEvent(&w, &move);
            }
            mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
          }};
}

Act set_clipboard(const QString& text) {
  return {"clipboard " + text.toStdString(),
          [=](QWidget&) { QGuiApplication::clipboard()->setText(text); }};
}

Act drop_text(int x, const QString& text) {
  return {"drop " + text.toStdString(), [=](QWidget& w) {
            QMimeData mime;
            mime.setText(text);
            const QPointF at(x, w.height() / 2);
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&w, &enter);
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &drop);
          }};
}

// An input method's event: a text composed (preedit) or committed, the commit
// replacing `length` characters from `start` relative to the cursor.
Act input(const QString& preedit, const QString& commit, int start = 0, int length = 0) {
  return {"input method '" + preedit.toStdString() + "' '" + commit.toStdString() + "'",
          [=](QWidget& w) {
            QInputMethodEvent e(preedit, {});
            if (!commit.isEmpty() || length > 0) e.setCommitString(commit, start, length);
            QApplication::sendEvent(&w, &e);
          }};
}

// A string literal's text, NUL characters included.
template <std::size_t N>
QString text_of(const char16_t (&s)[N]) {
  return QString::fromUtf16(s, N - 1);
}

const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// The entry and a QLineEdit set up as the program's entry would be (no length
// limit, dragging on), of one size.
class Differential : public ::testing::Test {
 protected:
  void SetUp() override {
    ref.setMaxLength(std::numeric_limits<int>::max());
    ref.setDragEnabled(true);
    for (QWidget* w : {static_cast<QWidget*>(&ref), static_cast<QWidget*>(&ours)}) {
      w->resize(160, ref.sizeHint().height());
      w->show();
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
  }

  void start(const QString& text, qsizetype cursor) {
    ref.setText(text);
    ours.setText(text);
    ref.setCursorPosition(int(cursor));
    ours.setCursorPosition(cursor);
    paint();
  }

  // QLineEdit scrolls when it paints, and mouse positions depend on the scroll.
  void paint() {
    ref.grab();
    ours.grab();
  }

  // Sends `act` to both and compares them; false when they differ.
  bool step(const Act& act) {
    act.send(ref);
    act.send(ours);
    paint();
    // QLineEdit's redo of a one-character selection removed backwards leaves
    // a stray "selection" from -1, and an input method's replacement past the
    // text's end one beyond it; the entry has neither.
    if (ref.hasSelectedText() &&
        (ref.selectionStart() < 0 || ref.selectionEnd() > ref.text().size())) {
      ref.deselect();
      ++stray_selections;
    }
    EXPECT_EQ(state(ours), state(ref)) << "after " << act.name;
    // The entry's input method sees at most 1024 characters on each side.
    if (ref.text().size() <= 1024)
      for (const auto query :
           {Qt::ImCursorPosition, Qt::ImSurroundingText, Qt::ImCurrentSelection,
            Qt::ImAnchorPosition, Qt::ImCursorRectangle, Qt::ImAnchorRectangle}) {
        EXPECT_EQ(ours.inputMethodQuery(query), ref.inputMethodQuery(query))
            << "input method query " << query << " after " << act.name;
      }
    EXPECT_EQ(ours.isUndoAvailable(), ref.isUndoAvailable()) << "after " << act.name;
    EXPECT_EQ(ours.isRedoAvailable(), ref.isRedoAvailable()) << "after " << act.name;
    return !::testing::Test::HasFailure();
  }

  QLineEdit ref;
  TextEntry ours;
  int stray_selections = 0;
};

struct Sequence {
  const char* name;
  QString text;
  qsizetype cursor;
  std::vector<Act> acts;
};

TEST_F(Differential, SequencesAgreeWithQLineEdit) {
  const QString words = QStringLiteral("one, two...three  four-five (six)");
  const Sequence cases[] = {
      {"word moves over punctuation and runs of spaces",
       words,
       0,
       {key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl),
        key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl),
        key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl), key(Qt::Key_Left, kCtrl),
        key(Qt::Key_Left, kCtrl), key(Qt::Key_Left, kCtrlShift), key(Qt::Key_Left, kCtrlShift),
        key(Qt::Key_Right, kCtrlShift), key(Qt::Key_End), key(Qt::Key_Left, kCtrl)}},
      {"line breaks, tabs, NUL and separators are spaces to word moves",
       text_of(u"a\nb\tc\0d\u2028e\u00a0f\u3000g\r\nh\u2029i\ufffcj"),
       0,
       {key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl),
        key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl),
        key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl),
        key(Qt::Key_Left, kCtrl), key(Qt::Key_Left, kCtrl), key(Qt::Key_Left, kCtrl),
        key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Right)}},
      {"arrows step over graphemes, Backspace takes a code point, Delete a grapheme",
       text_of(u"ae\u0301\U0001F600b\r\nc\U0001F1F7\U0001F1FAd"),
       0,
       {key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Right),
        key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Left),
        key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Home), key(Qt::Key_Delete),
        key(Qt::Key_Delete), key(Qt::Key_Delete), key(Qt::Key_Delete), key(Qt::Key_End),
        key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Backspace)}},
      {"Shift with the movement keys, then arrows on a selection",
       words,
       5,
       {key(Qt::Key_Right, kShift), key(Qt::Key_Right, kShift), key(Qt::Key_Left),
        key(Qt::Key_Left, kShift), key(Qt::Key_Right), key(Qt::Key_End, kShift),
        key(Qt::Key_Home, kShift), key(Qt::Key_Right, kCtrlShift), key(Qt::Key_Left)}},
      {"Ctrl+Backspace and Ctrl+Delete by word, also over a selection",
       words,
       14,
       {key(Qt::Key_Backspace, kCtrl), key(Qt::Key_Backspace, kCtrl), key(Qt::Key_Delete, kCtrl),
        key(Qt::Key_Right, kShift), key(Qt::Key_Delete, kCtrl), key(Qt::Key_Left, kShift),
        key(Qt::Key_Backspace, kCtrl), key(Qt::Key_Home), key(Qt::Key_Backspace, kCtrl),
        key(Qt::Key_End), key(Qt::Key_Delete, kCtrl)}},
      {"typing over a selection, undo and redo by every key",
       QStringLiteral("hello world"),
       11,
       {key(Qt::Key_Left, kCtrlShift), type(QStringLiteral("there")), key(Qt::Key_Home),
        type(QStringLiteral("oh ")),   key(Qt::Key_Backspace),        key(Qt::Key_Backspace),
        key(Qt::Key_Delete),           key(Qt::Key_Z, kCtrl),         key(Qt::Key_Z, kCtrl),
        key(Qt::Key_Z, kCtrl),         key(Qt::Key_Z, kCtrlShift),    key(Qt::Key_Y, kCtrl),
        key(Qt::Key_Z, kCtrl),         key(Qt::Key_Z, kCtrl),         key(Qt::Key_Z, kCtrl),
        key(Qt::Key_Z, kCtrl),         key(Qt::Key_Y, kCtrl),         key(Qt::Key_Y, kCtrl),
        key(Qt::Key_Y, kCtrl),         key(Qt::Key_Y, kCtrl)}},
      {"cut, copy and paste by every key",
       QStringLiteral("alpha beta gamma"),
       0,
       {key(Qt::Key_Right, kCtrlShift), key(Qt::Key_X, kCtrl), key(Qt::Key_End),
        key(Qt::Key_V, kCtrl), key(Qt::Key_Left, kCtrlShift), key(Qt::Key_Insert, kCtrl),
        key(Qt::Key_Home), key(Qt::Key_Insert, kShift), key(Qt::Key_Right, kCtrlShift),
        key(Qt::Key_Delete, kShift), key(Qt::Key_C, kCtrl), key(Qt::Key_V, kCtrl),
        key(Qt::Key_V, kCtrl), key(Qt::Key_Z, kCtrl), key(Qt::Key_Z, kCtrl), key(Qt::Key_Z, kCtrl),
        key(Qt::Key_Z, kCtrl), key(Qt::Key_Y, kCtrl)}},
      {"Ctrl+A selects all, typing replaces it",
       words,
       3,
       {key(Qt::Key_A, kCtrl), type(QStringLiteral("x")), key(Qt::Key_A, kCtrl),
        key(Qt::Key_Backspace), key(Qt::Key_Z, kCtrl), key(Qt::Key_Z, kCtrl)}},
      {"mouse: click, shift-click, drag, double-click a word, triple-click all",
       words,
       0,
       {click(40), click(90, kShift), click(10), drag(20, 70), drag(70, 30), double_click(50),
        click(50), double_click(100), drag(100, 130), click(12), double_click(12), click(14),
        click(80)}},
      {"dragging in a selection, and past the ends",
       words,
       0,
       {drag(10, 60), click(30), drag(10, 60), drag(30, 150), drag(50, 200), drag(150, -40),
        drag(40, 40, 30), drag(40, 40, -30), click(0), click(159)}},
      {"a long text scrolls with the cursor under the mouse",
       words + words + words + words,
       0,
       {key(Qt::Key_End), click(30), drag(100, 10), key(Qt::Key_Home), click(150),
        key(Qt::Key_Right, kCtrl), key(Qt::Key_End, kShift), double_click(60),
        key(Qt::Key_Backspace), click(5), type(QStringLiteral("more words here")),
        key(Qt::Key_Z, kCtrl)}},
      {"text dropped inserts at the drop point",
       words,
       0,
       {drop_text(60, QStringLiteral("DROP")), drop_text(5, text_of(u"\t\n")),
        key(Qt::Key_Z, kCtrl), key(Qt::Key_Z, kCtrl), key(Qt::Key_Y, kCtrl)}},
      {"input method: composing, committing, replacing around the cursor",
       QStringLiteral("abc def"),
       3,
       {input(QStringLiteral("x"), QString()), input(QStringLiteral("xy"), QString()),
        input(QString(), QStringLiteral("ж")), input(QString(), QStringLiteral("ZZ"), -2, 2),
        key(Qt::Key_Left, kShift), input(QStringLiteral("q"), QString()),
        input(QString(), QStringLiteral("щ")), key(Qt::Key_Z, kCtrl), key(Qt::Key_Z, kCtrl),
        input(QStringLiteral("p"), QString()), key(Qt::Key_Right), click(20), key(Qt::Key_End),
        input(QString(), QStringLiteral("W"), -1, 5)}},
      {"a grapheme of 302 code units is one step and one Delete",
       QStringLiteral("a") + QString(300, QChar(0x0301)) + QStringLiteral("bc"),
       0,
       {key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Left), key(Qt::Key_Left),
        key(Qt::Key_Delete), key(Qt::Key_End), key(Qt::Key_Left, kShift), key(Qt::Key_Left, kShift),
        key(Qt::Key_Z, kCtrl)}},
      {"Hebrew: the arrows move on the screen, clicks land where they click",
       text_of(u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"),
       0,
       {key(Qt::Key_Home), key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Left),
        key(Qt::Key_Left), key(Qt::Key_Left), key(Qt::Key_Left, kCtrl), key(Qt::Key_Right, kCtrl),
        key(Qt::Key_Left, kShift), key(Qt::Key_Left, kCtrlShift), click(150), click(120), click(20),
        double_click(140), drag(150, 110), type(QStringLiteral("x")), key(Qt::Key_Backspace)}},
      {"Arabic with digits and Latin",
       text_of(u"\u0645\u0631\u062d\u0628\u0627 123 abc \u0633\u0644\u0627\u0645 45"),
       0,
       {key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Left, kCtrl), key(Qt::Key_Left, kCtrl),
        key(Qt::Key_Left, kCtrl), key(Qt::Key_End), key(Qt::Key_Right), key(Qt::Key_Right, kCtrl),
        click(140), click(100), click(60), click(10), double_click(90), click(75, kShift),
        type(QStringLiteral("7"))}},
      {"Latin then Hebrew",
       text_of(u"hello \u05e9\u05dc\u05d5\u05dd world"),
       3,
       {key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Right),
        key(Qt::Key_Right), key(Qt::Key_Left, kCtrl), key(Qt::Key_Right, kCtrl),
        key(Qt::Key_Right, kCtrl), click(50), click(70), click(90), double_click(60),
        key(Qt::Key_End), key(Qt::Key_Left, kShift)}},
      {"a long Hebrew text scrolls with the cursor",
       text_of(u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd ").repeated(6),
       0,
       {key(Qt::Key_End), click(30), click(150), key(Qt::Key_Home), click(20),
        key(Qt::Key_Left, kCtrl), key(Qt::Key_Left, kCtrl), drag(100, 10)}},
      {"Enter and unbound keys change nothing",
       words,
       4,
       {key(Qt::Key_Return), key(Qt::Key_Enter, Qt::KeypadModifier), key(Qt::Key_F5),
        key(Qt::Key_B, kCtrl, QString(QChar(2))), key(Qt::Key_Escape), key(Qt::Key_Tab)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.text, c.cursor);
    for (const Act& act : c.acts)
      if (!step(act)) break;
  }
}

// Random texts and random actions; the seed and the actions so far name a failure.
TEST_F(Differential, RandomRunsAgreeWithQLineEdit) {
  const QString pieces[] = {
      QStringLiteral("a"),
      QStringLiteral("Ж"),
      QStringLiteral("word"),
      QStringLiteral("слово"),
      QStringLiteral(" "),
      QStringLiteral("  "),
      QStringLiteral("\t"),
      QStringLiteral("\n"),
      QStringLiteral("\r\n"),
      QStringLiteral("."),
      QStringLiteral(", "),
      QStringLiteral("-"),
      QStringLiteral("(\"'"),
      QString(QChar(0)),
      QString(QChar(1)),
      text_of(u"e\u0301"),
      text_of(u"\U0001F600"),
      text_of(u"\u00a0"),
      text_of(u"\u2028"),
      text_of(u"\u05e9\u05dc\u05d5\u05dd"),
      text_of(u"\u0645\u0631\u062d\u0628\u0627 12"),
  };
  std::mt19937 engine(20240607);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine);
  };
  const auto piece = [&] { return pieces[pick(std::size(pieces))]; };
  const std::vector<Act> keys = {key(Qt::Key_Left),
                                 key(Qt::Key_Right),
                                 key(Qt::Key_Home),
                                 key(Qt::Key_End),
                                 key(Qt::Key_Left, kShift),
                                 key(Qt::Key_Right, kShift),
                                 key(Qt::Key_Home, kShift),
                                 key(Qt::Key_End, kShift),
                                 key(Qt::Key_Left, kCtrl),
                                 key(Qt::Key_Right, kCtrl),
                                 key(Qt::Key_Left, kCtrlShift),
                                 key(Qt::Key_Right, kCtrlShift),
                                 key(Qt::Key_Backspace),
                                 key(Qt::Key_Delete),
                                 key(Qt::Key_Backspace, kCtrl),
                                 key(Qt::Key_Delete, kCtrl),
                                 key(Qt::Key_A, kCtrl),
                                 key(Qt::Key_C, kCtrl),
                                 key(Qt::Key_X, kCtrl),
                                 key(Qt::Key_V, kCtrl),
                                 key(Qt::Key_Delete, kShift),
                                 key(Qt::Key_Insert, kCtrl),
                                 key(Qt::Key_Insert, kShift),
                                 key(Qt::Key_Z, kCtrl),
                                 key(Qt::Key_Z, kCtrl),
                                 key(Qt::Key_Z, kCtrlShift),
                                 key(Qt::Key_Y, kCtrl)};
  for (int run = 0; run < 150; ++run) {
    QString text;
    for (std::size_t n = pick(12); n > 0; --n) text += piece();
    std::vector<std::string> done;
    SCOPED_TRACE(::testing::Message() << "run " << run << " on " << text.toStdString());
    start(text, qsizetype(pick(std::size_t(text.size()) + 1)));
    if (text.size() > 0 &&
        text.at(ours.cursorPosition() - (ours.cursorPosition() > 0)).isLowSurrogate())
      start(text, 0);
    for (int i = 0; i < 40; ++i) {
      const int x = int(pick(180)) - 10;
      Act act;
      switch (pick(12)) {
        case 0:
          act = type(piece());
          break;
        case 1:
          act = click(x);
          break;
        case 2:
          act = click(x, kShift);
          break;
        case 3:
          act = double_click(x);
          break;
        case 4:
          act = drag(x, int(pick(180)) - 10);
          break;
        case 5:
          act = set_clipboard(piece() + piece());
          break;
        case 6: {
          // Composing, then committing: while a text is composed QLineEdit
          // moves by words and characters in the text with the composed part
          // in it, the entry in its text alone.
          const Act compose = input(piece(), QString());
          const Act commit = input(QString(), piece());
          act = {compose.name + ", " + commit.name, [=](QWidget& w) {
                   compose.send(w);
                   commit.send(w);
                 }};
          break;
        }
        case 7: {
          // A commit that replaces characters before the cursor, as an input
          // method's correction does (none reaches past the text's end).
          const qsizetype at = ref.hasSelectedText() ? ref.selectionStart() : ref.cursorPosition();
          const int back = int(pick(std::size_t(std::min<qsizetype>(at, 2)) + 1));
          act = input(QString(), piece(), -back, int(pick(std::size_t(back) + 1)));
          break;
        }
        default:
          act = keys[pick(keys.size())];
          break;
      }
      done.push_back(act.name);
      if (!step(act)) {
        std::string all;
        for (const auto& d : done) all += d + "; ";
        FAIL() << "actions: " << all;
      }
    }
  }
  RecordProperty("stray_selections", stray_selections);
}

// The entry draws what a line edit draws: the frame, text, selection and cursor.
TEST_F(Differential, DrawsTheSamePixels) {
  const struct {
    const char* name;
    QString text;
    qsizetype cursor;
    std::vector<Act> acts;
    bool focus;
  } cases[] = {
      {"empty, no focus", QString(), 0, {}, false},
      {"text with tabs and line breaks, cursor shown", text_of(u"a\tb\nc\0d e"), 4, {}, true},
      {"a selection", QStringLiteral("select some of this"), 3, {key(Qt::Key_End, kShift)}, true},
      {"scrolled to the end of a long text",
       QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(4),
       0,
       {key(Qt::Key_End)},
       true},
      {"Hebrew, aligned right",
       text_of(u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"),
       3,
       {},
       true},
      {"Arabic with digits and Latin, part selected",
       text_of(u"\u0645\u0631\u062d\u0628\u0627 123 abc \u0633\u0644\u0627\u0645"),
       2,
       {key(Qt::Key_Right, kCtrlShift)},
       true},
      {"Latin then Hebrew", text_of(u"hello \u05e9\u05dc\u05d5\u05dd"), 8, {}, true},
      {"a long Hebrew text scrolled",
       text_of(u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd ").repeated(6),
       0,
       {key(Qt::Key_End), key(Qt::Key_Right, kCtrl), key(Qt::Key_Right, kCtrl)},
       false},
      {"scrolled back",
       QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(4),
       0,
       {key(Qt::Key_End), click(5), key(Qt::Key_Left, kCtrl), key(Qt::Key_Left, kCtrl)},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.text, c.cursor);
    for (const Act& act : c.acts) step(act);
    if (c.focus) {
      QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
      QApplication::sendEvent(&ref, &in);
      QApplication::sendEvent(&ours, &in);
    }
    const QImage a = ref.grab().toImage();
    const QImage b = ours.grab().toImage();
    EXPECT_EQ(a, b);
    if (c.focus) {
      QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
      QApplication::sendEvent(&ref, &out);
      QApplication::sendEvent(&ours, &out);
    }
  }
}

TEST_F(Differential, ContextMenuHasQLineEditsActionsInRussian) {
  QTranslator russian;
  ASSERT_TRUE(russian.load(QStringLiteral("qtbase_ru"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  QCoreApplication::installTranslator(&russian);
  const auto actions = [](QMenu* menu) {
    std::vector<std::pair<QString, bool>> list;
    for (const QAction* a : menu->actions()) list.emplace_back(a->text(), a->isEnabled());
    delete menu;
    return list;
  };
  const struct {
    const char* name;
    QString text;
    std::vector<Act> acts;
  } cases[] = {
      {"empty", QString(), {}},
      {"text, nothing selected", QStringLiteral("abc def"), {}},
      {"a selection after an edit",
       QStringLiteral("abc def"),
       {type(QStringLiteral("x")), key(Qt::Key_Left, kCtrlShift)}},
      {"all selected, undone once, empty clipboard",
       QStringLiteral("abc"),
       {type(QStringLiteral("y")),
        key(Qt::Key_Z, kCtrl),
        key(Qt::Key_A, kCtrl),
        {"clear the clipboard", [](QWidget&) { QGuiApplication::clipboard()->clear(); }}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.text, c.text.size());
    for (const Act& act : c.acts) step(act);
    EXPECT_EQ(actions(ours.createStandardContextMenu()), actions(ref.createStandardContextMenu()));
  }
  QMenu* menu = ours.createStandardContextMenu();
  EXPECT_TRUE(menu->actions().front()->text().startsWith(QStringLiteral("&Отменить")))
      << menu->actions().front()->text().toStdString();
  delete menu;
  QCoreApplication::removeTranslator(&russian);
}

TEST_F(Differential, ScreenReaderSeesTheSameTextCaretAndSelection) {
  // Longer than the window the entry searches boundaries in.
  const QString text = QStringLiteral("Первое предложение. Second one, with words! ").repeated(80);
  start(text, 1000);
  step(key(Qt::Key_Right, kCtrlShift));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&ours);
  QAccessibleInterface* b = QAccessible::queryAccessibleInterface(&ref);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->textInterface(), nullptr);
  ASSERT_NE(a->editableTextInterface(), nullptr);
  EXPECT_EQ(a->role(), QAccessible::EditableText);
  EXPECT_TRUE(a->state().editable);
  EXPECT_TRUE(a->state().selectableText);
  EXPECT_EQ(a->text(QAccessible::Value), text);
  QAccessibleTextInterface* at = a->textInterface();
  QAccessibleTextInterface* bt = b->textInterface();
  EXPECT_EQ(at->characterCount(), bt->characterCount());
  EXPECT_EQ(at->cursorPosition(), bt->cursorPosition());
  EXPECT_EQ(at->selectionCount(), 1);
  int s1, e1, s2, e2;
  at->selection(0, &s1, &e1);
  bt->selection(0, &s2, &e2);
  EXPECT_EQ(std::pair(s1, e1), std::pair(s2, e2));
  for (const int offset :
       {0, 1, 17, 18, 19, 20, 1000, 1003, 1777, int(text.size()) - 1, int(text.size()), -1}) {
    for (const auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                            QAccessible::SentenceBoundary, QAccessible::LineBoundary}) {
      SCOPED_TRACE(::testing::Message() << "offset " << offset << ", boundary " << type);
      // QLineEdit's search for the sentence at the text's end never returns;
      // the entry gives the last sentence.
      const bool at_end = offset == -1 || offset == text.size();
      const int asked = type == QAccessible::SentenceBoundary && at_end ? offset - 1 : offset;
      EXPECT_EQ(at->textAtOffset(offset, type, &s1, &e1),
                bt->textAtOffset(asked == -2 ? int(text.size()) - 1 : asked, type, &s2, &e2));
      EXPECT_EQ(std::pair(s1, e1), std::pair(s2, e2));
      EXPECT_EQ(at->textBeforeOffset(offset, type, &s1, &e1),
                bt->textBeforeOffset(offset, type, &s2, &e2));
      EXPECT_EQ(std::pair(s1, e1), std::pair(s2, e2));
      EXPECT_EQ(at->textAfterOffset(offset, type, &s1, &e1),
                bt->textAfterOffset(offset, type, &s2, &e2));
      EXPECT_EQ(std::pair(s1, e1), std::pair(s2, e2));
    }
  }
  // Edits through the screen reader's interfaces move the caret and undo.
  at->setSelection(0, 2, 5);
  EXPECT_EQ(ours.selectedText(), text.mid(2, 3));
  a->editableTextInterface()->replaceText(0, 6, QStringLiteral("Новое"));
  EXPECT_EQ(ours.text(), QStringLiteral("Новое") + text.mid(6));
  a->editableTextInterface()->deleteText(0, 5);
  a->editableTextInterface()->insertText(0, QStringLiteral("X"));
  EXPECT_EQ(ours.text(), QStringLiteral("X") + text.mid(6));
  EXPECT_EQ(at->cursorPosition(), 1);
  ours.undo();
  ours.undo();
  ours.undo();
  EXPECT_EQ(ours.text(), text);
}

// The word and grapheme moves against QTextLayout's on the shown text.
TEST(EntryDetail, MovesAgreeWithQTextLayout) {
  std::vector<QString> texts = {
      QStringLiteral("one, two...three  four-five (six) [a]{b}=c/d+e%f&g^h*i'j\"k`l~m|n\\o"),
      text_of(u"a\nb\tc\0d\u2028e\u00a0f\u3000g\r\nh\u2029i\ufffcj\u200bk"),
      QString::fromUtf16(
          u"e\u0301\u0302x\U0001F600\U0001F1F7\U0001F1FA\U0001F468\u200D\U0001F469 ."),
      QStringLiteral("  leading and trailing  "),
  };
  std::mt19937 engine(7);
  const char16_t alphabet[] = u" \t\n.,-'a\u0301\u00a0\u2028Жz\0";
  for (int i = 0; i < 200; ++i) {
    QString s;
    for (int n = std::uniform_int_distribution<int>(0, 20)(engine); n > 0; --n)
      s += QChar(
          alphabet[std::uniform_int_distribution<std::size_t>(0, std::size(alphabet) - 2)(engine)]);
    texts.push_back(s);
  }
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    QString shown = text;
    for (QChar& c : shown) c = QChar(entry_detail::shown(c.unicode()));
    QTextLayout layout(shown);
    for (qsizetype pos = 0; pos <= text.size(); ++pos) {
      SCOPED_TRACE(pos);
      const int p = int(pos);
      EXPECT_EQ(entry_detail::next_word(text, pos),
                layout.nextCursorPosition(p, QTextLayout::SkipWords));
      EXPECT_EQ(entry_detail::previous_word(text, pos),
                layout.previousCursorPosition(p, QTextLayout::SkipWords));
      EXPECT_EQ(entry_detail::next_grapheme(text, pos), layout.nextCursorPosition(p));
      EXPECT_EQ(entry_detail::previous_grapheme(text, pos), layout.previousCursorPosition(p));
    }
  }
}

}  // namespace
