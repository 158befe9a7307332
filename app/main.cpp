// Зорвенд: makes short random phrases from a word chain of a sample text.

#include <QApplication>
#include <QGuiApplication>
#include <QTranslator>

#include <cstdlib>

#include "app/display.h"
#include "app/instance.h"
#include "app/window.h"
#include "chain/chain.h"

int main(int argc, char* argv[]) {
  mark_running();  // first: from here on the Windows installer asks to close this copy
  // Without a display, a message and kNoDisplay rather than Qt's abort.
  watch_display();
  QApplication app(argc, argv);
  display_opened();
  // Qt's own texts (the entry's context menu, the boxes' buttons) in Russian,
  // before the first box.
  QTranslator qt_russian;
  if (load_qt_russian(qt_russian)) QApplication::installTranslator(&qt_russian);
  Window w;
  w.draw = zorvend::random_source();  // the program's one random source
  start(w, QGuiApplication::platformName(), primary_screen());
  w.root->show();
  const int status = app.exec();
  // A Change text build cannot be stopped, and nothing is kept: end at once
  // rather than wait for it, without tearing down what its thread still uses.
  if (w.building) std::_Exit(status);
  return status;
}
