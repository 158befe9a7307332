// Qt's messages while the application is made: held back, and its fatal one
// turned into the program's own message and exit status.

#include "app/display.h"

#include <QByteArray>
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <vector>

namespace {

// A message held back, with what its context pointed to.
struct Held {
  QtMsgType type;
  QByteArray file, function, category;
  int line;
  QString text;
};

std::vector<Held> held;
QtMessageHandler before = nullptr;

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // Nothing is open yet, nothing to keep: end here, before Qt aborts.
    say_no_display();
    std::_Exit(kNoDisplay);
  }
  held.push_back({type, context.file, context.function, context.category, context.line, text});
}

}  // namespace

void watch_display() { before = qInstallMessageHandler(hold); }

void display_opened() {
  qInstallMessageHandler(before);
  for (const Held& m : held) {
    const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(),
                                     m.category.constData());
    before(m.type, context, m.text);
  }
  held = std::vector<Held>();
}
