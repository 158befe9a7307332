// A bare Qt window of the program's size: the yardstick for the program's own
// start-up time. Nothing but the toolkit's start, one widget shown, the loop.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget root;
  root.resize(550, 300);
  root.show();
  return app.exec();
}
