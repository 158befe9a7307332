// Зорвенд's window and its three commands: Generate (`action`), Change text
// (`action2`) and Copy (`action3`), over the program's state in one record.
//
//   Window w;
//   w.draw = zorvend::random_source();
//   start(w, QGuiApplication::platformName(), QGuiApplication::primaryScreen()->size());
//   w.root->show();

#ifndef ZORVEND_APP_WINDOW_H_
#define ZORVEND_APP_WINDOW_H_

#include <QIcon>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <memory>
#include <optional>

#include "chain/chain.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The program's state for its whole run, and the widgets the commands use.
// `root` owns the other widgets; the record must stay in place once `start`
// has connected the buttons to it.
struct Window {
  zorvend::Chain chain;          // the chain Generate walks; replaced whole by Change text
  std::optional<QString> gen1;   // the last result; absent until a Generate succeeds
  bool clipboard_ready = false;  // fixed at start-up
  zorvend::Draw draw;            // the program's one random source
  std::unique_ptr<QWidget> root;
  QLabel* answerr = nullptr;       // the result line
  QPushButton* buttonc = nullptr;  // Copy
  QPushButton* button = nullptr;   // Generate
  QLineEdit* changer = nullptr;    // the source text entry
  QPushButton* change = nullptr;   // Change text
  QLabel* message = nullptr;       // the footer
};

// The window's size.
inline constexpr QSize kWindowSize{550, 300};

// The window's top-left corner on a screen of size `screen`: half the screen
// less half the window, truncated toward zero (549 wide gives 0, 499 gives -25).
QPoint place(QSize screen);

// Whether the clipboard reaches other programs on the Qt platform `platform`:
// only on the desktop ones (xcb, wayland, windows, cocoa), not on offscreen,
// minimal and the like.
bool clipboard_ready(QStringView platform);

// The start-up error box's message when the clipboard is not ready: the
// library, the command that installs it, and Qt's folder of command-line tools.
QString clipboard_error();

// The window icon: the pictures of "./ailogo.ico" in the current working
// directory, or the copy built into the program when that file is missing or
// holds no picture Qt can read.
QIcon window_icon();

// The whole start-up after the application exists: decides clipboard readiness
// from `platform` and, when not ready, shows the modal error box and waits for
// it to close; then creates `root` (title, size, place on a screen of size
// `screen`, icon), builds `chain` from the sample text, and creates the widgets
// with the buttons connected. Leaves `draw` as it is; does not show the window.
void start(Window& w, QStringView platform, QSize screen);

// Generate: draws a step count from 5 to 10 and walks `chain`; on success sets
// `gen1` and the result line to the result text. An abandoned walk changes nothing.
void action(Window& w);

// Change text: builds a new `chain` from the entry's text exactly as it stands
// (empty included). The result line and `gen1` stay.
void action2(Window& w);

// Copy: puts `gen1` on the clipboard as plain text, when there is a `gen1` and
// the clipboard is ready; otherwise does nothing.
void action3(Window& w);

#endif  // ZORVEND_APP_WINDOW_H_
