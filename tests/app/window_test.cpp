// The program's window on Qt's offscreen platform: start-up state, layout,
// colours, the icon, and the three commands driven by scripted draws.

#include "app/window.h"

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

// Readable sizes, points and rectangles in failure messages.
void PrintTo(QSize s, std::ostream* os) { *os << s.width() << "x" << s.height(); }
void PrintTo(QPoint p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
}

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

const QString kStartText = QStringLiteral("Здесь появится результат генерации текста");

// Draws handed out in order; each call's range is kept so a test can see what
// was asked for.
struct Script {
  std::vector<std::size_t> values;
  std::size_t next = 0;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

zorvend::Draw scripted(Script& script) {
  return [&script](std::size_t lo, std::size_t hi) -> std::size_t {
    script.ranges.emplace_back(lo, hi);
    if (script.next == script.values.size()) {
      ADD_FAILURE() << "no scripted draw left for the range " << lo << ".." << hi;
      return lo;
    }
    const std::size_t value = script.values[script.next++];
    EXPECT_GE(value, lo);
    EXPECT_LE(value, hi);
    return value;
  };
}

QString clipboard() { return QGuiApplication::clipboard()->text(); }

QSize screen_size() { return QGuiApplication::primaryScreen()->size(); }

// Whether `c` is the colour `name` Qt knows, to the shade.
bool is(QColor c, const char* name) { return c.rgb() == QColor(QString::fromLatin1(name)).rgb(); }

// Whether `c` is within `tolerance` of the colour `name` in each channel.
bool near(QColor c, const char* name, int tolerance) {
  const QColor n(QString::fromLatin1(name));
  return std::abs(c.red() - n.red()) <= tolerance && std::abs(c.green() - n.green()) <= tolerance &&
         std::abs(c.blue() - n.blue()) <= tolerance;
}

// The darkest pixel of `image`: on the result line, the core of a glyph.
QColor darkest(const QImage& image) {
  QColor best = Qt::white;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.lightness() < best.lightness()) best = c;
    }
  return best;
}

// A started window that believes its clipboard ready, with scripted draws.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w.draw = scripted(script);
    start(w, u"xcb", screen_size());
    QGuiApplication::clipboard()->setText(QStringLiteral("put there first"));
  }

  void feed(std::initializer_list<std::size_t> draws) {
    script.values.insert(script.values.end(), draws);
  }

  void apply(const QString& text) {
    w.changer->setText(text);
    w.change->click();
  }

  Script script;
  Window w;
};

TEST(Place, TruncatesTowardZero) {
  struct {
    QSize screen;
    QPoint corner;
  } cases[] = {
      {{1920, 1080}, {685, 390}}, {{1366, 768}, {408, 234}}, {{1365, 767}, {407, 233}},
      {{550, 300}, {0, 0}},       {{549, 299}, {0, 0}},      {{548, 298}, {-1, -1}},
      {{499, 249}, {-25, -25}},   {{800, 800}, {125, 250}},  {{0, 0}, {-275, -150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height());
    EXPECT_EQ(place(c.screen), c.corner);
  }
}

TEST(ClipboardReady, OnlyDesktopPlatforms) {
  struct {
    const char16_t* platform;
    bool ready;
  } cases[] = {
      {u"xcb", true},    {u"wayland", true},    {u"wayland-egl", true}, {u"windows", true},
      {u"cocoa", true},  {u"offscreen", false}, {u"minimal", false},    {u"vnc", false},
      {u"eglfs", false}, {u"linuxfb", false},   {u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.platform).toStdString());
    EXPECT_EQ(clipboard_ready(c.platform), c.ready);
  }
}

// Runs in an empty temporary working directory.
class IconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
  }
  void TearDown() override { QDir::setCurrent(before); }

  const QString before = QDir::currentPath();
  QTemporaryDir dir;
};

TEST_F(IconTest, ReadFromTheWorkingDirectoryElseBuiltIn) {
  // Missing: the built-in copy, every size of it.
  EXPECT_THAT(window_icon().availableSizes(),
              ElementsAre(QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64),
                          QSize(128, 128), QSize(256, 256)));

  // A file of our own in the working directory wins over the built-in copy.
  QImage red(20, 20, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QStringLiteral("ailogo.ico"), "ICO"));
  EXPECT_THAT(window_icon().availableSizes(), ElementsAre(QSize(20, 20)));

  // A file that holds no picture: the built-in copy again.
  QFile broken(QStringLiteral("ailogo.ico"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
  broken.write("not an icon at all");
  broken.close();
  EXPECT_EQ(window_icon().availableSizes().size(), 6);
}

TEST_F(WindowTest, StartUpState) {
  EXPECT_EQ(w.root->windowTitle(), QStringLiteral("Зорвенд"));
  EXPECT_EQ(w.root->size(), QSize(550, 300));
  EXPECT_EQ(w.root->pos(), place(screen_size()));
  EXPECT_FALSE(w.root->windowIcon().availableSizes().isEmpty());
  EXPECT_EQ(w.root->minimumSize(), QSize(0, 0));
  EXPECT_EQ(w.root->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

  EXPECT_EQ(w.answerr->text(), kStartText);
  EXPECT_EQ(w.buttonc->text(), QStringLiteral("Скопировать генерацию"));
  EXPECT_EQ(w.button->text(), QStringLiteral("Сгенерировать!"));
  EXPECT_EQ(w.changer->text(), QString());
  EXPECT_EQ(w.change->text(), QStringLiteral("Поменять текст с которого генерации"));
  EXPECT_EQ(
      w.message->text(),
      QStringLiteral("Вставьте свой текст в поле и нажмите «Поменять текст с которого генерации»"));
  EXPECT_FALSE(w.gen1);
  EXPECT_TRUE(w.clipboard_ready);
  EXPECT_TRUE(script.ranges.empty()) << "start-up draws nothing";

  // Enter in the entry runs no command: the text is used only by Change text.
  w.changer->setText(QStringLiteral("a b a"));
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w.changer, &press);
  }
  EXPECT_TRUE(script.ranges.empty());
  EXPECT_EQ(w.chain.size(), 10u);
  EXPECT_EQ(w.answerr->text(), kStartText);
}

TEST_F(WindowTest, StacksFromTheTopCentredWithTheFooterAtTheBottom) {
  w.root->show();
  QApplication::processEvents();
  const QWidget* stack[] = {w.answerr, w.buttonc, w.button, w.changer, w.change};
  int top = 0;
  for (const QWidget* widget : stack) {
    SCOPED_TRACE(widget->metaObject()->className());
    const QRect g = widget->geometry();
    EXPECT_EQ(g.top(), top) << "no spacing above";
    EXPECT_EQ(g.size(), widget->sizeHint().expandedTo(widget->minimumSize())) << "natural size";
    EXPECT_LE(std::abs(g.left() + g.right() + 1 - 550), 1) << "centred";
    top = g.bottom() + 1;
  }
  const QRect footer = w.message->geometry();
  EXPECT_EQ(footer.bottom() + 1, 300);
  EXPECT_EQ(footer.size(), w.message->sizeHint());
  EXPECT_LE(std::abs(footer.left() + footer.right() + 1 - 550), 1);

  // The entry holds 80 average characters of its font, whatever the style adds.
  const int eighty = 80 * w.changer->fontMetrics().averageCharWidth();
  EXPECT_GE(w.changer->width(), eighty);
  EXPECT_LE(w.changer->width(), eighty + 40);
}

TEST_F(WindowTest, ResultLineIsGreenOnYellow) {
  // From the whole window: a widget's own grab() fills its background whether
  // or not the widget paints one.
  const QImage line = w.root->grab(w.answerr->geometry()).toImage();
  ASSERT_FALSE(line.isNull());
  EXPECT_TRUE(is(line.pixelColor(0, 0), "yellow")) << line.pixelColor(0, 0).name().toStdString();
  EXPECT_TRUE(is(line.pixelColor(line.width() - 1, line.height() - 1), "yellow"));
  // Anti-aliasing blends the glyphs into the yellow; their darkest cores come within a
  // shade of the named green (#008000, far from Qt::green's #00ff00).
  const QColor ink = darkest(line);
  EXPECT_TRUE(near(ink, "green", 8)) << ink.name().toStdString();
}

TEST_F(WindowTest, CopyBeforeGenerateKeepsTheClipboard) {
  w.buttonc->click();
  EXPECT_EQ(clipboard(), QStringLiteral("put there first"));
  EXPECT_TRUE(script.ranges.empty());
}

TEST_F(WindowTest, GenerateThenCopyCopiesTheResultLine) {
  // 5 steps from entry 3 (на); the single successors of на … и take any landing draw.
  feed({5, 3, 1, 99, 50, 1, 1});
  w.button->click();
  EXPECT_THAT(script.ranges, ElementsAre(Pair(5, 10), Pair(0, 9), Pair(1, 100), Pair(1, 100),
                                         Pair(1, 100), Pair(1, 100), Pair(1, 100)));
  EXPECT_EQ(w.answerr->text(), QStringLiteral("на канале тралми фосквей и всем"));
  w.buttonc->click();
  EXPECT_EQ(clipboard(), w.answerr->text());
  EXPECT_EQ(w.gen1, w.answerr->text());

  // 10 steps from привет: вы (1..49), привет (1..32), всем (50..99), привет, вы, на, …
  feed({10, 0, 49, 32, 50, 1, 1, 40, 1, 1, 1, 1});
  w.button->click();
  EXPECT_EQ(w.answerr->text(),
            QStringLiteral("привет вы привет всем привет вы на канале тралми фосквей и"));
  w.buttonc->click();
  EXPECT_EQ(clipboard(), w.answerr->text());
  EXPECT_EQ(script.next, script.values.size());
}

TEST_F(WindowTest, EmptyTextAbandonsEveryGenerateAndCopyKeepsTheEarlierResult) {
  feed({5, 3, 1, 1, 1, 1, 1});
  w.button->click();
  const QString earlier = w.answerr->text();
  ASSERT_EQ(earlier, QStringLiteral("на канале тралми фосквей и всем"));

  apply(QString());
  EXPECT_EQ(w.chain.size(), 1u);
  for (std::size_t length = 5; length <= 10; ++length) {
    SCOPED_TRACE(length);
    feed({length, 0});  // the step count and the start; the empty word cannot be left
    w.button->click();
    EXPECT_EQ(w.answerr->text(), earlier);
  }
  EXPECT_EQ(script.next, script.values.size());
  w.buttonc->click();
  EXPECT_EQ(clipboard(), earlier);
}

TEST_F(WindowTest, ChangeTextReplacesTheChainAndLeavesTheResult) {
  feed({5, 3, 1, 1, 1, 1, 1});
  w.button->click();
  const QString earlier = w.answerr->text();

  apply(QStringLiteral("a b a"));
  EXPECT_EQ(w.answerr->text(), earlier);
  EXPECT_EQ(w.gen1, earlier);
  EXPECT_EQ(w.changer->text(), QStringLiteral("a b a"));
  EXPECT_EQ(script.ranges.size(), 7u) << "Change text draws nothing";

  struct {
    std::initializer_list<std::size_t> draws;
    const char* result;
  } cases[] = {
      {{5, 0, 1, 1, 1, 1, 1}, "a b a b a b"},
      {{6, 1, 99, 1, 100, 7, 1, 1, 1}, "b a b a b a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    feed(c.draws);
    w.button->click();
    EXPECT_EQ(w.answerr->text(), QString::fromUtf8(c.result));
    EXPECT_EQ(script.next, script.values.size());
  }
  // Only two words left to start from.
  EXPECT_THAT(script.ranges[8], Pair(0, 1));
}

TEST_F(WindowTest, AbandonedGenerateKeepsTheEarlierResultForDisplayAndCopy) {
  feed({5, 3, 1, 1, 1, 1, 1});
  w.button->click();
  const QString earlier = w.answerr->text();

  apply(QStringLiteral("a b"));
  feed({5, 0, 1});  // a → b, then b has no successor to pick
  w.button->click();
  feed({7, 1});  // starts on b
  w.button->click();
  EXPECT_EQ(script.next, script.values.size());
  EXPECT_EQ(w.answerr->text(), earlier);
  EXPECT_EQ(w.gen1, earlier);
  w.buttonc->click();
  EXPECT_EQ(clipboard(), earlier);
}

TEST_F(WindowTest, MarkupShowsAsTyped) {
  apply(QStringLiteral("<b>x</b> &amp; <b>x</b>"));
  feed({5, 0, 1, 1, 1, 1, 1});
  w.button->click();
  const QString shown = QStringLiteral("<b>x</b> &amp; <b>x</b> &amp; <b>x</b> &amp;");
  EXPECT_EQ(w.answerr->text(), shown);
  // Shown as plain text, the line needs room for every character of the tags.
  EXPECT_GE(w.answerr->sizeHint().width(), w.answerr->fontMetrics().horizontalAdvance(shown));
  w.buttonc->click();
  EXPECT_EQ(clipboard(), shown);
}

TEST_F(WindowTest, LongResultKeepsTheWindowSizeAndShowsItsMiddle) {
  w.root->show();
  QApplication::processEvents();
  // W W: W's only successor is W, so 5 steps give six W's and five spaces, about
  // 3000 characters. The middle of the text is the third space.
  const QString word(500, QLatin1Char('x'));
  apply(word + QLatin1Char(' ') + word);
  feed({5, 0, 1, 1, 1, 1, 1});
  w.button->click();
  ASSERT_EQ(w.answerr->text().size(), 6 * 500 + 5);
  QApplication::processEvents();

  EXPECT_EQ(w.root->size(), QSize(550, 300));
  EXPECT_EQ(w.root->minimumSize(), QSize(0, 0));
  EXPECT_EQ(w.answerr->geometry(), QRect(0, 0, 550, w.answerr->sizeHint().height()));

  const QImage line = w.root->grab(w.answerr->geometry()).toImage();
  const auto inked = [&line](int x) {
    for (int y = 0; y < line.height(); ++y)
      if (!is(line.pixelColor(x, y), "yellow")) return true;
    return false;
  };
  EXPECT_FALSE(inked(275)) << "the middle space sits under the window's centre";
  EXPECT_TRUE(inked(5));
  EXPECT_TRUE(inked(545));
}

TEST_F(WindowTest, EntryKeepsAHugeTextWholeAndApplyIt) {
  // 10 MB of "f " with "a b a" at the very end: only a whole text has a and b.
  const QString text = QStringLiteral("f ").repeated(5'000'000) + QStringLiteral("a b a");
  w.changer->setText(text);
  EXPECT_EQ(w.changer->text().size(), text.size());
  w.change->click();
  ASSERT_EQ(w.chain.size(), 3u);
  feed({5, 1, 1, 1, 1, 1, 1});
  w.button->click();
  EXPECT_EQ(w.answerr->text(), QStringLiteral("a b a b a b"));
  EXPECT_THAT(script.ranges[1], Pair(0, 2));
}

TEST_F(WindowTest, PastedTabsAndLineBreaksStayInsideWords) {
  const QString text = QStringLiteral("x\ty z\nw x\ty");
  QGuiApplication::clipboard()->setText(text);
  w.changer->paste();
  EXPECT_EQ(w.changer->text(), text);
  w.change->click();
  feed({5, 0, 1, 1, 1, 1, 1});
  w.button->click();
  EXPECT_EQ(w.answerr->text(), QStringLiteral("x\ty z\nw x\ty z\nw x\ty z\nw"));
}

// Start-up when the clipboard does not reach other programs: the error box
// comes before the window, then the window works but Copy does nothing.
TEST(StartUp, ClipboardNotReady) {
  Script script;
  Window w;
  w.draw = scripted(script);
  struct {
    bool seen = false;
    bool before_root = false;
    QString title, text;
    int buttons = 0;
  } box;
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (shown == nullptr) return;
    box.seen = true;
    box.before_root = w.root == nullptr;
    box.title = shown->windowTitle();
    box.text = shown->text();
    box.buttons = static_cast<int>(shown->buttons().size());
    EXPECT_EQ(shown->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(shown->icon(), QMessageBox::Critical);
    shown->accept();
  });
  start(w, u"offscreen", screen_size());

  ASSERT_TRUE(box.seen) << "no modal error box was shown";
  EXPECT_TRUE(box.before_root);
  EXPECT_EQ(box.title, QStringLiteral("Зорвенд"));
  EXPECT_EQ(box.text, QStringLiteral("Не удаётся использовать библиотеку libqt6gui6. Докачай её с "
                                     "помощью sudo apt install libqt6gui6 в папке где у тебя "
                                     "установлен ") +
                          QLibraryInfo::path(QLibraryInfo::BinariesPath));
  EXPECT_EQ(box.buttons, 1);
  EXPECT_FALSE(w.clipboard_ready);

  ASSERT_NE(w.root, nullptr);
  QGuiApplication::clipboard()->setText(QStringLiteral("put there first"));
  script.values = {5, 3, 1, 1, 1, 1, 1};
  w.button->click();
  EXPECT_EQ(w.answerr->text(), QStringLiteral("на канале тралми фосквей и всем"));
  w.buttonc->click();
  EXPECT_EQ(clipboard(), QStringLiteral("put there first"));
}

}  // namespace

int main(int argc, char* argv[]) {
  // Never the desktop's platform: these tests write the clipboard.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
