// Зорвенд's window and its three commands: Generate (`action`), Change text
// (`action2`) and Copy (`action3`), over the program's state in one record.
//
//   Window w;
//   w.draw = zorvend::random_source();
//   start(w, QGuiApplication::platformName(), primary_screen());
//   w.root->show();

#ifndef ZORVEND_APP_WINDOW_H_
#define ZORVEND_APP_WINDOW_H_

#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "chain/chain.h"

class QLabel;
class QMimeData;
class QPushButton;
class QTimer;
class QTranslator;
class TextEntry;

// The program's state for its whole run, and the widgets the commands use.
// `root` owns the other widgets; the record must stay in place once `start`
// has connected the buttons to it.
struct Window {
  zorvend::Chain chain;          // the chain Generate walks; replaced whole by Change text
  std::optional<QString> gen1;   // the last result; absent until a Generate succeeds
  bool clipboard_ready = false;  // fixed at start-up
  zorvend::Draw draw;            // the program's one random source
  // Builds the chain of a text for Change text, on a thread of its own: it must
  // touch nothing else. Tests put slow or failing builders here.
  std::function<zorvend::Chain(std::string_view)> build = [](std::string_view text) {
    return zorvend::gen(text);
  };
  bool building = false;    // a Change text build runs; Change text and Generate wait for it
  bool reading = false;     // a dropped file is read on its thread; other drops wait for it
  bool memory_box = false;  // the box that an edit of the entry found too little memory shows
  std::unique_ptr<QWidget> root;
  QLabel* answerr = nullptr;       // the result line
  QPushButton* buttonc = nullptr;  // Copy
  QPushButton* button = nullptr;   // Generate
  TextEntry* changer = nullptr;    // the source text entry
  QPushButton* change = nullptr;   // Change text
  QLabel* message = nullptr;       // the footer
  QTimer* busy = nullptr;          // shows the busy cursor once a build has run for a while
};

// The window's size.
inline constexpr QSize kWindowSize{550, 300};

// The window's top-left corner on the screen whose area on the desktop is
// `screen`: its origin plus half its size less half the window, the halves
// truncated toward zero (549 wide at x 0 gives 0, 499 wide gives -25).
QPoint place(QRect screen);

// The primary screen's area on the desktop; a window-sized area at (0, 0)
// when Qt knows no screen.
QRect primary_screen();

// Loads Qt's own Russian texts (context menus, the buttons of boxes) from
// Qt's translations folder into `translator`. False when they are missing.
bool load_qt_russian(QTranslator& translator);

// Whether the clipboard reaches other programs on the Qt platform `platform`:
// only on the desktop ones (xcb, wayland, windows, cocoa), not on offscreen,
// minimal and the like.
bool clipboard_ready(QStringView platform);

// The start-up error box's message when the clipboard is not ready: the
// library, the command that installs it, and Qt's folder of command-line tools.
QString clipboard_error();

// The window icon: the pictures of "./ailogo.ico" in the current working
// directory, or the copy built into the program when that file is missing, is
// no regular file (a named pipe is not waited on) or holds no picture Qt can
// read.
QIcon window_icon();

// The whole start-up after the application exists: decides clipboard readiness
// from `platform` and, when not ready, shows the modal error box and waits for
// it to close; then creates `root` (title, size, place on the screen whose area
// is `screen`, icon), builds `chain` from the sample text, and creates the
// widgets with the buttons connected, Enter in the entry running Change text,
// a text file dropped on the window filling the entry, and an edit of the
// entry that found too little memory showing the box that says the text is
// too large. Leaves `draw` and `build` as they are; does not show the window.
void start(Window& w, QStringView platform, QRect screen);

// Generate: draws a step count from 5 to 10 and walks `chain`; on success sets
// `gen1` and the result line to the result text. An abandoned walk, or one
// asked for while a build runs, changes nothing.
void action(Window& w);

// Change text: starts building the chain of the entry's text exactly as it
// stands (empty included) with `build` on a thread of its own, and returns.
// Until the event loop hands back the chain, `building` is set, Change text
// and Generate are disabled and, after about 100 ms, the window shows the busy
// cursor; then the chain replaces `chain`. When the text is too large for the
// memory, `chain` stays and a box says so. Does nothing while a build runs.
// The result line, `gen1` and the entry stay as they are.
void action2(Window& w);

// The one local file that `mime` carries, as a file manager's drag of a file
// does (a text/uri-list with one file: address); empty for anything else.
QString dropped_file(const QMimeData& mime);

// A file dropped on the window: the entry's text becomes the file at `path`
// read as a good editor reads it, as one paste that undo takes back: a byte
// order mark decides (UTF-8, UTF-16 LE or BE), valid UTF-8 is UTF-8, else the
// Russian code page (cp1251, KOI8-R or cp866) the library finds in it; what
// cannot be decoded becomes U+FFFD. Only a regular file is read, opened so
// that nothing waits on it; anything else (a named pipe, a device, a folder)
// or a file that cannot be read shows a box at once and changes nothing, a
// file that is no text (NUL or control bytes) the same box, and one too large
// for the memory says so. A file over 1 MiB is read on a thread of its own
// (`reading` meanwhile, and further drops are ignored): the entry takes it
// when the event loop hands it back.
void drop_file(Window& w, const QString& path);

// Copy: puts `gen1` on the clipboard as plain text, when there is a `gen1` and
// the clipboard is ready; otherwise does nothing.
void action3(Window& w);

#endif  // ZORVEND_APP_WINDOW_H_
