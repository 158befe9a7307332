// Зорвенд: makes short random phrases from a word chain of a sample text.

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "app/window.h"
#include "chain/chain.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  Window w;
  w.draw = zorvend::random_source();  // the program's one random source
  start(w, QGuiApplication::platformName(), QGuiApplication::primaryScreen()->size());
  w.root->show();
  return app.exec();
}
