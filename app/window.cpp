#include "app/window.h"

#include <QByteArray>
#include <QClipboard>
#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSizePolicy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <QWidget>

#include <limits>
#include <string_view>

namespace {

const QString kTitle = QStringLiteral("Зорвенд");

// Every picture of the icon file at `path`; an empty icon when there is none.
QIcon read_icon(const QString& path) {
  QIcon icon;
  QImageReader reader(path);
  do {
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  } while (reader.jumpToNextImage());
  return icon;
}

// The width of `entry` when its text area holds `chars` average characters of
// its font, frame and inner margins added the way the style sizes line edits.
int entry_width(const QLineEdit& entry, int chars) {
  constexpr int kInnerMargin = 2;  // QLineEdit's own margin each side of the text
  const QFontMetrics metrics = entry.fontMetrics();
  QStyleOptionFrame option;
  option.initFrom(&entry);
  option.lineWidth = entry.hasFrame()
                         ? entry.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &entry)
                         : 0;
  const QSize text(metrics.averageCharWidth() * chars + 2 * kInnerMargin, metrics.height());
  return entry.style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, &entry).width();
}

QPushButton* make_button(const QString& text, QVBoxLayout* layout) {
  auto* button = new QPushButton(text);
  layout->addWidget(button, 0, Qt::AlignHCenter);
  return button;
}

}  // namespace

QPoint place(QSize screen) {
  // (s - w) / 2 equals s / 2 - w / 2 worked as fractions, and C++ integer
  // division truncates toward zero as the placement wants.
  return {(screen.width() - kWindowSize.width()) / 2, (screen.height() - kWindowSize.height()) / 2};
}

bool clipboard_ready(QStringView platform) {
  // Qt's Wayland plugins are named "wayland", "wayland-egl" and so on.
  return platform == u"xcb" || platform == u"windows" || platform == u"cocoa" ||
         platform.startsWith(u"wayland");
}

QString clipboard_error() {
  return QStringLiteral(
             "Не удаётся использовать библиотеку libqt6gui6. Докачай её с помощью sudo apt "
             "install libqt6gui6 в папке где у тебя установлен ") +
         QLibraryInfo::path(QLibraryInfo::BinariesPath);
}

QIcon window_icon() {
  const QIcon icon = read_icon(QStringLiteral("./ailogo.ico"));
  return icon.availableSizes().isEmpty() ? read_icon(QStringLiteral(":/ailogo.ico")) : icon;
}

void start(Window& w, QStringView platform, QSize screen) {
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

  w.changer = new QLineEdit;
  // QLineEdit cuts its text at 32767 characters unless told otherwise.
  w.changer->setMaxLength(std::numeric_limits<int>::max());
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

  QObject::connect(w.button, &QPushButton::clicked, w.root.get(), [&w] { action(w); });
  QObject::connect(w.change, &QPushButton::clicked, w.root.get(), [&w] { action2(w); });
  QObject::connect(w.buttonc, &QPushButton::clicked, w.root.get(), [&w] { action3(w); });
}

void action(Window& w) {
  const std::size_t length = w.draw(5, 10);
  const std::optional<zorvend::Words> words = zorvend::say(w.chain, length, w.draw);
  if (!words) return;
  w.gen1 = QString::fromStdString(zorvend::norm(*words));
  w.answerr->setText(*w.gen1);
}

void action2(Window& w) {
  const QByteArray text = w.changer->text().toUtf8();
  w.chain = zorvend::gen(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

void action3(Window& w) {
  if (w.gen1 && w.clipboard_ready) QGuiApplication::clipboard()->setText(*w.gen1);
}
