#include "app/window.h"

#include "app/entry.h"
#include "app/regular_file.h"
#include "chain/text/encoding.h"

#include <QByteArray>
#include <QClipboard>
#include <QColor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QList>
#include <QMessageBox>
#include <QMimeData>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSizePolicy>
#include <QStringDecoder>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

const QString kTitle = QStringLiteral("Зорвенд");

// Every picture of the icon that `reader` reads; an empty icon when there is none.
QIcon read_icon(QImageReader& reader) {
  QIcon icon;
  do {
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  } while (reader.jumpToNextImage());
  return icon;
}

// The width of `entry` when its text area holds `chars` average characters of
// its font, frame and inner margins added the way the style sizes line edits.
int entry_width(const QWidget& entry, int chars) {
  constexpr int kInnerMargin = 2;  // a line edit's own margin each side of the text
  const QFontMetrics metrics = entry.fontMetrics();
  QStyleOptionFrame option;
  option.initFrom(&entry);
  option.lineWidth = entry.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &entry);
  const QSize text(metrics.averageCharWidth() * chars + 2 * kInnerMargin, metrics.height());
  return entry.style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, &entry).width();
}

// Takes the drags of one local file over the widget it watches (the window,
// or the entry before its own handling of dropped text) and hands the file on.
class FileDrops : public QObject {
 public:
  FileDrops(QObject* parent, std::function<void(const QString&)> drop)
      : QObject(parent), drop_(std::move(drop)) {}

  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::DragEnter && e->type() != QEvent::DragMove &&
        e->type() != QEvent::Drop)
      return false;
    auto* drag = static_cast<QDropEvent*>(e);
    const QString path = drag->mimeData() ? dropped_file(*drag->mimeData()) : QString();
    if (path.isEmpty()) return false;
    drag->acceptProposedAction();
    // Shown after the drop has ended, so that the source is not kept waiting.
    if (e->type() == QEvent::Drop) QTimer::singleShot(0, this, [this, path] { drop_(path); });
    return true;
  }

 private:
  std::function<void(const QString&)> drop_;
};

QPushButton* make_button(const QString& text, QVBoxLayout* layout) {
  auto* button = new QPushButton(text);
  layout->addWidget(button, 0, Qt::AlignHCenter);
  return button;
}

// What a Change text build hands back: the chain, or nothing when the text was
// too large for the memory.
using Built = std::optional<zorvend::Chain>;

// The chain of `text` made by `build`, on the worker thread. The UTF-8 copy of
// a huge text can run out of memory as much as the chain itself.
Built build_chain(const std::function<zorvend::Chain(std::string_view)>& build,
                  const QString& text) {
  try {
    const QByteArray bytes = text.toUtf8();
    return build(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::nullopt;
}

void too_large(Window& w) {
  QMessageBox::warning(w.root.get(), kTitle,
                       QStringLiteral("Текст слишком большой для доступной памяти."));
}

// Files up to this size are read at once on the GUI thread; larger ones on a
// thread of their own.
constexpr qint64 kReadAtOnce = qint64(1) << 20;

// A dropped file's text, or why there is none.
struct Read {
  std::optional<QString> text;
  bool too_large = false;  // no memory for its bytes and its text
};

// The text of the `size` bytes of the open `file`, in the encoding the
// library finds in them, as zorvend-say --encoding=auto reads them; none for
// bytes that are no text. On any thread. The memory the text needs, its
// bytes and at most one UTF-16 unit a byte (a byte of a code page, two of
// UTF-16), is taken before anything is read: without it the read is refused
// as too large.
Read read_text(QFile& file, qint64 size) {
  Read read;
  if (size < 0 || size > std::numeric_limits<qsizetype>::max() / 4) {
    read.too_large = true;
    return read;
  }
  try {
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    QString text(qsizetype(size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
      const qint64 n = file.read(bytes.data() + got, size - got);
      if (n < 0) return read;  // unreadable
      if (n == 0) break;       // the file shrank meanwhile: what there is
      got += n;
    }
    std::string_view utf8(bytes.constData(), std::size_t(got));
    const std::optional<zorvend::Encoding> encoding = zorvend::detect(utf8);
    if (!encoding) return read;  // no text: as unreadable
    std::string decoded;
    if (*encoding != zorvend::Encoding::utf8) {
      decoded = zorvend::decode(utf8, *encoding);
      bytes.clear();
      utf8 = decoded;
    }
    // As QString::fromUtf8: a leading byte order mark is dropped, what is no
    // UTF-8 (a cut sequence at the end included) becomes U+FFFD.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QChar* end =
        decoder.appendToBuffer(text.data(), QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    text.truncate(end - text.constData());
    read.text = std::move(text);
  } catch (const std::bad_alloc&) {
    read.too_large = true;
  }
  return read;
}

void cannot_read(Window& w, const QString& path) {
  QMessageBox::warning(
      w.root.get(), kTitle,
      QStringLiteral("Не удаётся прочитать файл «%1».").arg(QFileInfo(path).fileName()));
}

// The read's end, on the GUI thread: the entry takes the text as one paste.
void end_read(Window& w, const QString& path, Read read) {
  if (read.text) {
    w.changer->selectAll();
    w.changer->pasteText(*read.text);
  } else if (read.too_large) {
    too_large(w);
  } else {
    cannot_read(w, path);
  }
}

// Back on the GUI thread: the window takes commands again, and the new chain
// replaces the old one.
void end_build(Window& w, Built built) {
  w.building = false;
  w.busy->stop();
  w.root->unsetCursor();
  w.change->setEnabled(true);
  w.button->setEnabled(true);
  if (built) {
    w.chain = std::move(*built);
  } else {
    too_large(w);
  }
}

}  // namespace

QPoint place(QRect screen) {
  // (s - w) / 2 equals s / 2 - w / 2 worked as fractions, and C++ integer
  // division truncates toward zero as the placement wants.
  return screen.topLeft() + QPoint((screen.width() - kWindowSize.width()) / 2,
                                   (screen.height() - kWindowSize.height()) / 2);
}

QRect primary_screen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect(QPoint(0, 0), kWindowSize);
}

bool load_qt_russian(QTranslator& translator) {
  return translator.load(QStringLiteral("qtbase_ru"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool clipboard_ready(QStringView platform) {
  // Qt's Wayland plugins are named "wayland", "wayland-egl" and so on.
  return platform == u"xcb" || platform == u"windows" || platform == u"cocoa" ||
         platform.startsWith(u"wayland");
}

QString clipboard_error() {
  // The library of Qt's clipboard and what brings it back: Debian's package,
  // or on Windows the program's own installer, which puts Qt beside it.
#if defined(Q_OS_WIN)
  const QString library = QStringLiteral("Qt6Gui.dll");
  const QString install = QStringLiteral("установщика Зорвенда");
#else
  const QString library = QStringLiteral("libqt6gui6");
  const QString install = QStringLiteral("sudo apt install libqt6gui6");
#endif
  return QStringLiteral("Не удаётся использовать библиотеку ") + library +
         QStringLiteral(". Докачай её с помощью ") + install +
         QStringLiteral(" в папке где у тебя установлен ") +
         QLibraryInfo::path(QLibraryInfo::BinariesPath);
}

QIcon window_icon() {
  // Only a regular file, opened so that nothing waits on it: a named pipe of
  // that name must not hold the start.
  QIcon icon;
  QFile file;
  qint64 size = 0;
  if (open_regular_file(QStringLiteral("./ailogo.ico"), file, size)) {
    QImageReader reader(&file);
    icon = read_icon(reader);
  }
  if (!icon.availableSizes().isEmpty()) return icon;
  QImageReader built_in(QStringLiteral(":/ailogo.ico"));
  return read_icon(built_in);
}

void start(Window& w, QStringView platform, QRect screen) {
  w.clipboard_ready = clipboard_ready(platform);
  if (!w.clipboard_ready) QMessageBox::critical(nullptr, kTitle, clipboard_error());

  w.root = std::make_unique<QWidget>();
  w.root->setWindowTitle(kTitle);
  w.root->resize(kWindowSize);
  w.root->move(place(screen));
  w.root->setWindowIcon(window_icon());

  w.chain = zorvend::gen(zorvend::kSampleText);

  auto* layout = new QVBoxLayout(w.root.get());
  // No size constraint: a long result line must not raise the window's minimum
  // size (the window would grow with the text), and the program sets no limits.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  w.answerr = new QLabel(QStringLiteral("Здесь появится результат генерации текста"));
  w.answerr->setTextFormat(Qt::PlainText);
  // Centred, so a result wider than the window shows its middle.
  w.answerr->setAlignment(Qt::AlignCenter);
  // Ignored width: the line takes its natural width while it fits and the
  // window's width beyond that, without counting toward the layout's minimum.
  w.answerr->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QPalette colours = w.answerr->palette();
  colours.setColor(QPalette::WindowText, QColor(u"green"));  // #008000, not Qt::green
  colours.setColor(QPalette::Window, QColor(u"yellow"));
  w.answerr->setPalette(colours);
  w.answerr->setAutoFillBackground(true);  // a label paints no background of its own
  layout->addWidget(w.answerr, 0, Qt::AlignHCenter);

  w.buttonc = make_button(QStringLiteral("Скопировать генерацию"), layout);
  w.button = make_button(QStringLiteral("Сгенерировать!"), layout);

  w.changer = new TextEntry;
  layout->addWidget(w.changer, 0, Qt::AlignHCenter);
  // Measured in the window, with the font and style the entry shows with there.
  w.changer->ensurePolished();
  w.changer->setFixedWidth(entry_width(*w.changer, 80));

  w.change = make_button(QStringLiteral("Поменять текст с которого генерации"), layout);

  layout->addStretch(1);
  w.message = new QLabel(
      QStringLiteral("Вставьте свой текст в поле и нажмите «Поменять текст с которого генерации»"));
  w.message->setTextFormat(Qt::PlainText);
  layout->addWidget(w.message, 0, Qt::AlignHCenter);

  // Short builds show nothing; a longer one shows that the window works on it.
  w.busy = new QTimer(w.root.get());
  w.busy->setSingleShot(true);
  w.busy->setInterval(100);
  QObject::connect(w.busy, &QTimer::timeout, w.root.get(),
                   [&w] { w.root->setCursor(Qt::BusyCursor); });

  QObject::connect(w.button, &QPushButton::clicked, w.root.get(), [&w] { action(w); });
  QObject::connect(w.change, &QPushButton::clicked, w.root.get(), [&w] { action2(w); });
  QObject::connect(w.buttonc, &QPushButton::clicked, w.root.get(), [&w] { action3(w); });
  // An edit of the entry without the memory for it says so once the event
  // that made it has ended (a drop's source is not kept waiting); the edits
  // that fail while that box shows add no box of their own.
  QObject::connect(
      w.changer, &TextEntry::outOfMemory, w.root.get(),
      [&w] {
        if (std::exchange(w.memory_box, true)) return;
        too_large(w);
        w.memory_box = false;
      },
      Qt::QueuedConnection);
  // Enter runs Change text, but not while the button is off.
  QObject::connect(w.changer, &TextEntry::returnPressed, w.root.get(), [&w] {
    if (w.change->isEnabled()) w.change->click();
  });

  w.root->setAcceptDrops(true);
  auto* drops = new FileDrops(w.root.get(), [&w](const QString& path) { drop_file(w, path); });
  w.root->installEventFilter(drops);
  w.changer->installEventFilter(drops);
}

QString dropped_file(const QMimeData& mime) {
  if (!mime.hasUrls()) return QString();
  const QList<QUrl> urls = mime.urls();
  return urls.size() == 1 && urls.front().isLocalFile() ? urls.front().toLocalFile() : QString();
}

void drop_file(Window& w, const QString& path) {
  if (w.reading) return;
  auto file = std::make_shared<QFile>();
  qint64 size = 0;
  if (!open_regular_file(path, *file, size)) {
    cannot_read(w, path);
    return;
  }
  if (size <= kReadAtOnce) {
    end_read(w, path, read_text(*file, size));
    return;
  }
  // A big file is read on a thread of its own, as Change text builds; the
  // thread touches nothing of the window and deletes itself once it has ended.
  std::shared_ptr<Read> read;
  QThread* worker = nullptr;
  try {
    read = std::make_shared<Read>();
    worker = QThread::create([file, size, read] { *read = read_text(*file, size); });
  } catch (const std::bad_alloc&) {
    too_large(w);
    return;
  }
  worker->setObjectName(QStringLiteral("Read a file"));
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  QObject::connect(worker, &QThread::finished, w.root.get(), [&w, path, read] {
    w.reading = false;
    end_read(w, path, std::move(*read));
  });
  w.reading = true;
  worker->start();
  if (!worker->isRunning() && !worker->isFinished()) {
    delete worker;
    w.reading = false;
    too_large(w);
  }
}

void action(Window& w) {
  if (w.building) return;
  const std::size_t length = w.draw(5, 10);
  const std::optional<zorvend::Words> words = zorvend::say(w.chain, length, w.draw);
  if (!words) return;
  w.gen1 = QString::fromStdString(zorvend::norm(*words));
  w.answerr->setText(*w.gen1);
}

void action2(Window& w) {
  if (w.building) return;
  std::shared_ptr<Built> built;
  QThread* worker = nullptr;
  try {
    built = std::make_shared<Built>();
    // The worker reads its own copy of the text (Qt shares the characters
    // until the entry changes them) and touches nothing of the window. Its
    // QThread has no parent: a window closed during the build must not take it
    // away while it runs, so it deletes itself once the thread has ended.
    worker = QThread::create(
        [text = w.changer->text(), build = w.build, built] { *built = build_chain(build, text); });
  } catch (const std::bad_alloc&) {
    too_large(w);  // no room even to hand the text over
    return;
  }
  worker->setObjectName(QStringLiteral("Change text"));  // the thread's name, for ps and gdb
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  QObject::connect(worker, &QThread::finished, w.root.get(),
                   [&w, built] { end_build(w, std::move(*built)); });
  w.building = true;
  w.change->setEnabled(false);
  w.button->setEnabled(false);
  w.busy->start();
  worker->start();
  // Neither running nor finished: the thread could not be made, for want of
  // memory for its stack as a rule.
  if (!worker->isRunning() && !worker->isFinished()) {
    delete worker;
    end_build(w, std::nullopt);
  }
}

void action3(Window& w) {
  if (w.gen1 && w.clipboard_ready) QGuiApplication::clipboard()->setText(*w.gen1);
}
