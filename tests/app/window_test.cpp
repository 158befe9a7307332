// The program's window on Qt's offscreen platform: start-up state, layout,
// colours, the icon, Qt's Russian texts, and the three commands driven by
// scripted draws, Change text's builds on their thread included.

#include "app/window.h"

#include "app/entry.h"
#include "tests/app/memory_room.h"
#include "tests/support/encodings.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QList>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Readable sizes, points and rectangles in failure messages.
void PrintTo(QSize s, std::ostream* os) { *os << s.width() << "x" << s.height(); }
void PrintTo(QPoint p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
}

// Under AddressSanitizer an allocation too large for the memory fails as it
// does without it (std::bad_alloc), which the window's checks rely on; the
// sanitizer asks the program for these options at start-up.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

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

// Runs the event loop, deferred deletions included, until `done` holds or 10 s
// have passed; whether it holds.
bool wait_for(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.hasExpired(10'000)) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Qt::CursorShape cursor(const Window& w) { return w.root->cursor().shape(); }

// A builder that holds its build until the test opens the gate, then builds as
// the program does. Keeps the text it was given, and how often it was called.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> calls = 0;
  std::string text;  // written before `calls` counts the call

  // After the call is counted, the builder touches only its own copy of the
  // future: a test that fails early may end before the build.
  std::function<zorvend::Chain(std::string_view)> builder() {
    return [this, opened = opened](std::string_view t) {
      text = t;
      ++calls;
      opened.wait();
      return zorvend::gen(t);
    };
  }
};

// What a modal box showed; each one is closed with OK as soon as it is seen.
struct Box {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  const QWidget* parent = nullptr;
};

// Watches for modal boxes while it lives and closes them.
class Boxes {
 public:
  Boxes() {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                      box->parentWidget()});
      box->accept();
    });
    timer_.start(5);
  }
  std::vector<Box> seen;

 private:
  QTimer timer_;
};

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

// Lets the events queued so far run.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Drops `mime` on `target` at its centre, as a drag from another program does.
void drop_on(QWidget* target, const QMimeData& mime) {
  const QPointF at = QRectF(target->rect()).center();
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  settle();
}

// The drag data of a file manager that drags the file at `path`.
void as_file(QMimeData& mime, const QString& path) {
  mime.setUrls({QUrl::fromLocalFile(path)});
  mime.setText(path);  // file managers offer the path as plain text too
}

// A started window that believes its clipboard ready, with scripted draws.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w.draw = scripted(script);
    start(w, u"xcb", primary_screen());
    QGuiApplication::clipboard()->setText(QStringLiteral("put there first"));
  }

  void feed(std::initializer_list<std::size_t> draws) {
    script.values.insert(script.values.end(), draws);
  }

  // Change text, and the event loop until the new chain is in place.
  void change_text() {
    w.change->click();
    ASSERT_TRUE(wait_for([this] { return !w.building; })) << "the build did not end";
  }

  void apply(const QString& text) {
    w.changer->setText(text);
    change_text();
  }

  Script script;
  Window w;
};

TEST(Place, TruncatesTowardZeroFromTheScreensOrigin) {
  struct {
    QRect screen;
    QPoint corner;
  } cases[] = {
      {{0, 0, 1920, 1080}, {685, 390}},
      {{0, 0, 1366, 768}, {408, 234}},
      {{0, 0, 1365, 767}, {407, 233}},
      {{0, 0, 550, 300}, {0, 0}},
      {{0, 0, 549, 299}, {0, 0}},
      {{0, 0, 548, 298}, {-1, -1}},
      {{0, 0, 499, 249}, {-25, -25}},
      {{0, 0, 800, 800}, {125, 250}},
      {{0, 0, 0, 0}, {-275, -150}},
      // Primary screens beside or above another one.
      {{1920, 0, 1920, 1080}, {2605, 390}},
      {{1920, 0, 1365, 767}, {2327, 233}},
      {{0, 1080, 1366, 768}, {408, 1314}},
      {{-1366, -768, 1366, 768}, {-958, -534}},
      // Truncated before the origin is added: -0.5 and -25.5 go toward zero.
      {{-549, 0, 549, 299}, {-549, 0}},
      {{1000, 500, 499, 249}, {975, 475}},
      {{-499, -249, 499, 249}, {-524, -274}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height() << "+"
                                    << c.screen.x() << "+" << c.screen.y());
    EXPECT_EQ(place(c.screen), c.corner);
  }
}

TEST(StartUp, PlacesTheWindowOnTheScreensArea) {
  Window w;
  start(w, u"xcb", QRect(1920, 0, 1280, 1024));
  EXPECT_EQ(w.root->pos(), QPoint(2285, 362));
  EXPECT_EQ(w.root->size(), QSize(550, 300));
}

// Qt's own texts: the entry's context menu (it uses QLineEdit's) and the
// buttons of a box.
TEST(QtTexts, RussianOnceLoaded) {
  QTranslator russian;
  ASSERT_TRUE(load_qt_russian(russian))
      << "qtbase_ru.qm is missing from "
      << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()
      << " (bash scripts/setup installs it)";
  ASSERT_TRUE(QApplication::installTranslator(&russian));
  TextEntry entry;
  const std::unique_ptr<QMenu> menu(entry.createStandardContextMenu());
  std::vector<std::string> actions;
  for (const QAction* a : menu->actions()) {
    if (!a->isSeparator())
      actions.push_back(a->text().section(QLatin1Char('\t'), 0, 0).toStdString());
  }
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Close);
  const std::string ok = box.button(QMessageBox::Ok)->text().toStdString();
  const std::string cancel = box.button(QMessageBox::Cancel)->text().toStdString();
  const std::string close = box.button(QMessageBox::Close)->text().toStdString();
  QApplication::removeTranslator(&russian);

  EXPECT_THAT(actions, ElementsAre("&Отменить действие", "&Повторить действие", "&Вырезать",
                                   "&Копировать", "В&ставить", "Удалить", "Выделить всё"));
  EXPECT_EQ(cancel, "Отмена");
  EXPECT_EQ(close, "Закрыть");
  EXPECT_EQ(ok, "OK") << "Qt's Russian texts keep the Latin OK";

  // Without them, Qt's English again.
  const std::unique_ptr<QMenu> english(entry.createStandardContextMenu());
  EXPECT_EQ(english->actions().front()->text().section(QLatin1Char('\t'), 0, 0),
            QStringLiteral("&Undo"));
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

// A named pipe in the icon's place, with no writer: the built-in copy, at
// once. Should the program wait on it, a writer opened after 5 s lets it go
// on, and the test fails instead of hanging.
TEST_F(IconTest, NamedPipeIsNotWaitedOn) {
  ASSERT_EQ(::mkfifo("ailogo.ico", 0600), 0) << std::strerror(errno);
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::atomic<bool> rescued = false;
  std::thread rescuer([&] {
    if (finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
    rescued = true;
    const int fd = ::open("ailogo.ico", O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  const int sizes = int(window_icon().availableSizes().size());
  done.set_value();
  rescuer.join();
  EXPECT_FALSE(rescued) << "the start waited on the named pipe";
  EXPECT_EQ(sizes, 6);
}

TEST_F(WindowTest, StartUpState) {
  EXPECT_EQ(w.root->windowTitle(), QStringLiteral("Зорвенд"));
  EXPECT_EQ(w.root->size(), QSize(550, 300));
  EXPECT_EQ(w.root->pos(), place(primary_screen()));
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

TEST_F(WindowTest, ChangeTextBuildsOffTheEventLoop) {
  feed({5, 3, 1, 1, 1, 1, 1});
  w.button->click();
  const QString earlier = w.answerr->text();
  const std::size_t draws = script.ranges.size();

  Gate gate;
  w.build = gate.builder();
  w.changer->setText(QStringLiteral("a b a"));
  QElapsedTimer clock;
  clock.start();
  w.change->click();
  EXPECT_TRUE(w.building);
  EXPECT_FALSE(w.change->isEnabled());
  EXPECT_FALSE(w.button->isEnabled());
  EXPECT_TRUE(w.buttonc->isEnabled());
  EXPECT_TRUE(w.changer->isEnabled());
  EXPECT_EQ(cursor(w), Qt::ArrowCursor) << "nothing shows at once";
  ASSERT_TRUE(wait_for([&] { return gate.calls == 1; })) << "the builder was not called";
  EXPECT_EQ(gate.text, "a b a");

  // While it builds: Generate does nothing, Copy copies, the entry takes typing,
  // and a second Change text is not started.
  w.button->click();
  action(w);
  EXPECT_EQ(script.ranges.size(), draws) << "Generate drew while the chain was being built";
  w.buttonc->click();
  EXPECT_EQ(clipboard(), earlier);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QApplication::sendEvent(w.changer, &key);
  EXPECT_EQ(w.changer->text(), QStringLiteral("a b ax"));
  action2(w);

  ASSERT_TRUE(wait_for([&] { return cursor(w) == Qt::BusyCursor; })) << "no busy cursor";
  EXPECT_GE(clock.elapsed(), 90) << "the busy cursor came before about 100 ms";
  EXPECT_TRUE(w.building);
  EXPECT_EQ(w.chain.size(), 10u) << "the chain changed before the build ended";

  gate.open.set_value();
  ASSERT_TRUE(wait_for([&] { return !w.building; }));
  EXPECT_EQ(gate.calls, 1);
  EXPECT_TRUE(w.change->isEnabled());
  EXPECT_TRUE(w.button->isEnabled());
  EXPECT_EQ(cursor(w), Qt::ArrowCursor);
  EXPECT_EQ(w.changer->text(), QStringLiteral("a b ax"));
  EXPECT_EQ(w.answerr->text(), earlier);
  EXPECT_EQ(w.gen1, earlier);

  // The first Generate after the build walks the new chain of "a b a".
  feed({5, 0, 1, 1, 1, 1, 1});
  w.button->click();
  EXPECT_EQ(w.answerr->text(), QStringLiteral("a b a b a b"));
  EXPECT_THAT(script.ranges[draws + 1], Pair(0, 1));
}

TEST_F(WindowTest, QuickBuildLeavesNoBusyCursor) {
  w.changer->setText(QStringLiteral("a b a"));
  change_text();
  EXPECT_EQ(w.chain.size(), 2u);
  // Past the busy cursor's delay: a timer left running would show it now.
  QElapsedTimer clock;
  clock.start();
  wait_for([&] { return clock.hasExpired(200); });
  EXPECT_EQ(cursor(w), Qt::ArrowCursor);
  EXPECT_TRUE(w.change->isEnabled());
}

TEST_F(WindowTest, TextTooLargeForTheMemoryKeepsTheChainAndSaysSo) {
  struct {
    const char* name;
    std::function<zorvend::Chain(std::string_view)> build;
  } cases[] = {
      {"bad_alloc", [](std::string_view) -> zorvend::Chain { throw std::bad_alloc(); }},
      {"length_error",
       [](std::string_view) -> zorvend::Chain { throw std::length_error("vector::reserve"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    feed({5, 3, 1, 1, 1, 1, 1});
    w.button->click();
    const QString earlier = w.answerr->text();

    w.build = c.build;
    w.changer->setText(QStringLiteral("a b a"));
    Boxes boxes;
    change_text();
    ASSERT_EQ(boxes.seen.size(), 1u) << "no box, or more than one";
    const Box& box = boxes.seen.front();
    EXPECT_EQ(box.title, QStringLiteral("Зорвенд"));
    EXPECT_EQ(box.text, QStringLiteral("Текст слишком большой для доступной памяти."));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.parent, w.root.get());

    EXPECT_EQ(w.changer->text(), QStringLiteral("a b a"));
    EXPECT_EQ(w.answerr->text(), earlier);
    EXPECT_TRUE(w.change->isEnabled());
    EXPECT_TRUE(w.button->isEnabled());
    EXPECT_EQ(cursor(w), Qt::ArrowCursor);
    // Generate still walks the sample's chain: the same draws, the same words.
    feed({5, 3, 1, 1, 1, 1, 1});
    w.button->click();
    EXPECT_EQ(w.answerr->text(), QStringLiteral("на канале тралми фосквей и всем"));
    EXPECT_EQ(script.next, script.values.size());
  }

  // And the next Change text with enough memory works.
  w.build = [](std::string_view text) { return zorvend::gen(text); };
  change_text();
  EXPECT_EQ(w.chain.size(), 2u);
}

// Closing the window during a build: the program's loop ends with the build
// still running (main then ends the process at once), and the window can go
// while the thread runs on; the thread lets go of all it holds when it ends.
TEST(ChangeText, WindowClosedDuringTheBuild) {
  Gate gate;
  auto held = std::make_shared<int>(0);  // held by every copy of the builder
  const std::weak_ptr<int> watch = held;
  {
    Window w;
    w.draw = zorvend::random_source();
    w.build = [b = gate.builder(), held](std::string_view t) { return b(t); };
    held.reset();
    start(w, u"xcb", primary_screen());
    w.root->show();
    w.changer->setText(QStringLiteral("a b a"));
    w.change->click();
    ASSERT_TRUE(wait_for([&] { return gate.calls == 1; }));
    EXPECT_TRUE(w.root->close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.building);
  }
  EXPECT_FALSE(watch.expired()) << "the running build lost its builder";
  gate.open.set_value();
  EXPECT_TRUE(wait_for([&] { return watch.expired(); }))
      << "the ended build still holds its builder";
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
  change_text();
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
  change_text();
  feed({5, 0, 1, 1, 1, 1, 1});
  w.button->click();
  EXPECT_EQ(w.answerr->text(), QStringLiteral("x\ty z\nw x\ty z\nw x\ty z\nw"));
}

TEST_F(WindowTest, EnterRunsChangeTextWhileTheButtonIsOn) {
  const struct {
    const char* text;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool button_on;
    std::size_t entries;  // of the chain afterwards
  } cases[] = {
      {"a b a", Qt::Key_Return, Qt::NoModifier, true, 2},
      {"c d e f", Qt::Key_Enter, Qt::KeypadModifier, false, 2},
      {"c d e f", Qt::Key_Enter, Qt::KeypadModifier, true, 4},
      {"g", Qt::Key_Return, Qt::NoModifier, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    w.change->setEnabled(c.button_on);
    w.changer->setText(QString::fromUtf8(c.text));
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    QApplication::sendEvent(w.changer, &press);
    ASSERT_TRUE(wait_for([this] { return !w.building; })) << "the build did not end";
    EXPECT_EQ(w.chain.size(), c.entries);
    EXPECT_EQ(w.changer->text(), QString::fromUtf8(c.text));
  }
  EXPECT_TRUE(script.ranges.empty()) << "Enter generates nothing";
  EXPECT_EQ(w.answerr->text(), kStartText);
}

TEST_F(WindowTest, DroppedTextFileFillsTheEntryAsAPaste) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("книга.txt"));
  // UTF-8, a tab and a line break.
  const QByteArray bytes("\xd0\xb4\xd0\xb0 da\tx\ny z end");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  const QString expected = QString::fromUtf8(bytes);
  w.root->show();
  settle();

  const struct {
    const char* name;
    QWidget* target;
  } cases[] = {{"on the entry", w.changer}, {"on the window", w.root.get()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.changer->setText(QStringLiteral("before"));
    QMimeData mime;
    as_file(mime, path);
    drop_on(c.target, mime);
    EXPECT_EQ(w.changer->text(), expected);
    EXPECT_EQ(w.chain.size(), 10u) << "the user then presses Change text";
    // One paste: undo brings the earlier text back.
    w.changer->undo();
    EXPECT_EQ(w.changer->text(), QStringLiteral("before"));
  }

  // A big file is read on a thread of its own; the entry takes it whole.
  const QString big_path = dir.filePath(QStringLiteral("большая книга.txt"));
  // A byte order mark first and a cut sequence last, both as QString::fromUtf8
  // reads them.
  const QByteArray big =
      "\xef\xbb\xbf" +
      QByteArray("\xd1\x81\xd0\xbb\xd0\xbe\xd0\xb2\xd0\xbe word, ").repeated(200'000) + "\xd1";
  QFile big_file(big_path);
  ASSERT_TRUE(big_file.open(QIODevice::WriteOnly));
  big_file.write(big);
  big_file.close();
  w.changer->setText(QStringLiteral("before"));
  QMimeData big_mime;
  as_file(big_mime, big_path);
  drop_on(w.root.get(), big_mime);
  ASSERT_TRUE(wait_for([this] { return !w.reading && w.changer->text().size() > 6; }))
      << "the big file never reached the entry";
  EXPECT_TRUE(w.changer->text() == QString::fromUtf8(big));
  w.changer->undo();
  EXPECT_EQ(w.changer->text(), QStringLiteral("before"));

  // Text dropped on the entry goes in where it is dropped, like typing.
  w.changer->setText(QStringLiteral("ab"));
  QMimeData text;
  text.setText(QStringLiteral("XY"));
  drop_on(w.changer, text);
  EXPECT_EQ(w.changer->text().size(), 4);
  EXPECT_TRUE(w.changer->text().contains(QStringLiteral("XY")));

  // Two files, or an address that is no local file, are not a file drop.
  w.changer->setText(QStringLiteral("kept"));
  QMimeData two;
  two.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
  drop_on(w.root.get(), two);
  QMimeData web;
  web.setUrls({QUrl(QStringLiteral("https://example.org/book.txt"))});
  drop_on(w.root.get(), web);
  EXPECT_EQ(w.changer->text(), QStringLiteral("kept"));
}

// A dropped file is read in its encoding, as a good editor reads it: the
// entry holds the Unicode text and Change text makes the chain of its words;
// a file that is no text gets the box of a file that cannot be read.
TEST_F(WindowTest, DroppedFileIsReadInItsEncoding) {
  using zorvend::Encoding;
  using zorvend::test::encoded;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  w.root->show();
  settle();
  const std::string prose(zorvend::test::kProse);
  const std::string mixed = "Версия 2.0: the file README.txt, раздел «Установка» — шаг 3. " + prose;
  std::string big;  // over 1 MiB: read on a thread of its own
  while (big.size() <= (std::size_t{1} << 20)) big += prose + " ";
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;  // none: no text
  } cases[] = {
      {"UTF-8", prose, prose},
      {"UTF-8 with a byte order mark", "\xef\xbb\xbf" + prose, prose},
      {"UTF-16 LE", zorvend::test::utf16(prose, true), prose},
      {"UTF-16 BE", zorvend::test::utf16(prose, false), prose},
      {"cp1251", encoded(prose, Encoding::cp1251), prose},
      {"KOI8-R", encoded(prose, Encoding::koi8r), prose},
      {"cp866", encoded(prose, Encoding::cp866), prose},
      {"Latin and Cyrillic in cp1251", encoded(mixed, Encoding::cp1251), mixed},
      {"a big one in cp1251", encoded(big, Encoding::cp1251), big},
      {"a binary file",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       std::nullopt},
      {"UTF-16 without a byte order mark", zorvend::test::utf16(prose, true).substr(2),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QStringLiteral("текст.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.bytes.data(), qint64(c.bytes.size()));
    file.close();
    w.changer->setText(QStringLiteral("kept"));
    Boxes boxes;
    QMimeData mime;
    as_file(mime, path);
    drop_on(w.root.get(), mime);
    ASSERT_TRUE(wait_for([this] { return !w.reading; }));
    settle();
    if (!c.text) {
      ASSERT_EQ(boxes.seen.size(), 1u);
      EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Не удаётся прочитать файл «текст.txt»."));
      EXPECT_EQ(w.changer->text(), QStringLiteral("kept"));
      continue;
    }
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(w.changer->text() == QString::fromStdString(*c.text));
    change_text();
    std::vector<std::string_view> words, expected;
    for (const auto part : w.chain) words.push_back(part._word);
    const zorvend::Chain want = zorvend::gen(*c.text);
    for (const auto part : want) expected.push_back(part._word);
    EXPECT_EQ(words, expected);
  }
}

// Each box comes at once: nothing waits on the file or reads it without end.
TEST_F(WindowTest, UnreadableDroppedFileShowsABoxAndChangesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  w.root->show();
  settle();
  // A named pipe with no writer: opening it to read would wait for one.
  const QString fifo = dir.filePath(QStringLiteral("труба"));
  const bool have_fifo = QProcess::execute(QStringLiteral("mkfifo"), {fifo}) == 0;
  const struct {
    const char* name;
    QString path;
    bool here;  // whether this system has such a thing
  } cases[] = {
      {"a file that is not there", dir.filePath(QStringLiteral("нет.txt")), true},
      {"a folder", dir.path(), true},
      {"a named pipe", fifo, have_fifo},
      {"an endless device", QStringLiteral("/dev/zero"),
       QFileInfo::exists(QStringLiteral("/dev/zero"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.here) continue;
    w.changer->setText(QStringLiteral("kept"));
    Boxes boxes;
    QMimeData mime;
    as_file(mime, c.path);
    drop_on(w.changer, mime);
    ASSERT_EQ(boxes.seen.size(), 1u) << "no box, or more than one, was shown";
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Зорвенд"));
    EXPECT_EQ(boxes.seen[0].text,
              QStringLiteral("Не удаётся прочитать файл «%1».").arg(QFileInfo(c.path).fileName()));
    EXPECT_EQ(boxes.seen[0].parent, w.root.get());
    EXPECT_EQ(w.changer->text(), QStringLiteral("kept"));
    EXPECT_FALSE(w.changer->isUndoAvailable());
  }
}

// A file far larger than the memory (a sparse one, which takes no room on
// the disk): the box says the text is too large, and nothing is read.
TEST_F(WindowTest, DroppedFileTooLargeForTheMemorySaysSo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("огромный.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  if (!file.resize(qint64(1) << 40)) GTEST_SKIP() << "no sparse file of 1 TiB here";
  file.close();
  w.root->show();
  settle();
  w.changer->setText(QStringLiteral("kept"));
  Boxes boxes;
  QMimeData mime;
  as_file(mime, path);
  drop_on(w.root.get(), mime);
  ASSERT_TRUE(wait_for([&] { return !boxes.seen.empty(); })) << "no box";
  EXPECT_TRUE(wait_for([this] { return !w.reading; }));
  EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Текст слишком большой для доступной памяти."));
  EXPECT_EQ(w.changer->text(), QStringLiteral("kept"));
}

// What the entry shows and can still do.
struct EntryState {
  QString text;
  qsizetype cursor, start, end;
  bool undo, redo;
};
EntryState state_of(const TextEntry& e) {
  return {e.text(),         e.cursorPosition(),  e.selectionStart(),
          e.selectionEnd(), e.isUndoAvailable(), e.isRedoAvailable()};
}

void send_key(QWidget* to, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(to, &press);
}

// Every way text comes into the entry, with too little memory for it: the
// text, the cursor, the selection and the undo steps stay as they were, and
// a box says the text is too large. With the memory, the same edit is then
// made as it would have been.
TEST_F(WindowTest, EditsWithoutTheMemoryForTheTextKeepTheEntryAndSaySo) {
  // Larger than the room by far, and above the size mapped on its own.
  const QString big(4 << 20, QChar(u'я'));
  const QString small = QStringLiteral("начало ");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("книга.txt"));
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(1 << 20, 'w'));  // the largest file read at once
  }
  QMimeData dragged;
  dragged.setText(big);
  TextEntry* entry = w.changer;
  const struct {
    const char* name;
    std::function<void()> prepare;  // with the memory
    std::function<void()> edit;     // without it, then with it
    QString after;                  // the text once the edit was made with the memory
  } cases[] = {
      {"typing at the end of a large text", [&] { entry->setText(big); },
       [&] { send_key(entry, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); },
       big + QStringLiteral("x")},
      {"Ctrl+V of a large clipboard",
       [&] {
         entry->setText(small);
         QGuiApplication::clipboard()->setText(big);
       },
       [&] { send_key(entry, Qt::Key_V, Qt::ControlModifier); }, small + big},
      {"Paste from the context menu",
       [&] {
         entry->setText(small);
         QGuiApplication::clipboard()->setText(big);
       },
       [&] {
         const std::unique_ptr<QMenu> menu(entry->createStandardContextMenu());
         const QString paste = QCoreApplication::translate("QLineEdit", "&Paste");
         for (QAction* a : menu->actions())
           if (a->text().startsWith(paste)) a->trigger();
       },
       small + big},
      {"text dragged from another program",
       [&] {
         entry->setText(small);
         entry->setCursorPosition(0);  // where the drag puts it
       },
       [&] {
         const QPoint at(1, entry->height() / 2);  // before the text
         QDragEnterEvent enter(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(entry, &enter);
         QDropEvent drop(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(entry, &drop);
       },
       big + small},
      {"a text file dropped on the window", [&] { entry->setText(small); },
       [&] { drop_file(w, file); }, QString(1 << 20, QChar(u'w'))},
      {"an input method's text",
       [&] {
         entry->setText(big);
         entry->setSelection(0, 1);
       },
       [&] {
         QInputMethodEvent commit;
         commit.setCommitString(QStringLiteral("ё"));
         QApplication::sendEvent(entry, &commit);
       },
       QStringLiteral("ё") + big.mid(1)},
      {"undo of the deletion of a large text",
       [&] {
         entry->setText(big);
         entry->selectAll();
         send_key(entry, Qt::Key_Delete, Qt::NoModifier);
       },
       [&] { send_key(entry, Qt::Key_Z, Qt::ControlModifier); }, big},
      {"redo of a large paste",
       [&] {
         entry->setText(small);
         entry->pasteText(big);
         entry->undo();
       },
       [&] { send_key(entry, Qt::Key_Y, Qt::ControlModifier); }, small + big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const EntryState before = state_of(*entry);
    Boxes boxes;
    {
      const MemoryRoom room(3 << 19);  // 1.5 MiB
      ASSERT_TRUE(room.set());
      c.edit();
    }
    ASSERT_TRUE(wait_for([&] { return !boxes.seen.empty(); })) << "no box";
    settle();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Текст слишком большой для доступной памяти."));
    EXPECT_EQ(boxes.seen[0].parent, w.root.get());
    const EntryState kept = state_of(*entry);
    EXPECT_TRUE(kept.text == before.text) << "the text changed: " << kept.text.size()
                                          << " characters, " << before.text.size() << " before";
    EXPECT_EQ(kept.cursor, before.cursor);
    EXPECT_EQ(kept.start, before.start);
    EXPECT_EQ(kept.end, before.end);
    EXPECT_EQ(kept.undo, before.undo);
    EXPECT_EQ(kept.redo, before.redo);

    c.edit();
    settle();
    EXPECT_EQ(boxes.seen.size(), 1u) << "a box with the memory";
    EXPECT_TRUE(entry->text() == c.after) << entry->text().size() << " characters";
  }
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
  start(w, u"offscreen", primary_screen());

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
