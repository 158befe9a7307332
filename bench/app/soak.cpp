// A long run of the window's commands on Qt's offscreen platform: Generate,
// Copy and Change text with ever different texts, clicked through the buttons
// and each followed by the events it causes (repaints included). Prints the
// resident memory before and after, to show what a long session keeps.
//
//   zorvend_soak [COMMANDS]      10000 by default

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/window.h"

#include "app/entry.h"
#include "bench/app/memory.h"
#include "chain/chain.h"

namespace {

// The resident set now and at its peak, in KiB.
void memory(const char* when) {
  const Memory m = memory_now();
  std::printf("%-24s VmRSS %8ld KiB, VmHWM %8ld KiB\n", when, m.rss_kib, m.peak_kib);
}

// A source text of `words` words from a small vocabulary, with now and then
// what pasted texts hold: empty words, tabs, line breaks, markup.
std::string text(std::mt19937_64& engine, std::size_t words) {
  static const std::vector<std::string> vocabulary = {
      "привет", "всем", "вы", "на",  "канале", "тралми",    "фосквей",     "и",    "соверма", "сво",
      "a",      "b",    "",   "<b>", "&amp;",  "tab\there", "line\nbreak", "[x],", "'q'",     "Вы"};
  std::string t;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) t += ' ';
    t += vocabulary[engine() % vocabulary.size()];
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const long commands = argc > 1 ? std::atol(argv[1]) : 10000;

  Window w;
  w.draw = zorvend::random_source();
  // Ready: Copy then writes Qt's in-process clipboard of the offscreen platform.
  start(w, u"xcb", primary_screen());
  w.root->show();
  QCoreApplication::processEvents();
  memory("before:");

  std::mt19937_64 engine(20240601);  // the same mix on every run
  long generate = 0, copy = 0, change = 0, unchanged = 0;
  for (long i = 1; i <= commands; ++i) {
    const auto kind = engine() % 10;
    if (kind < 5) {
      const auto before = w.gen1;
      w.button->click();
      ++generate;
      unchanged += w.gen1 == before;
    } else if (kind < 8) {
      w.buttonc->click();
      ++copy;
    } else {
      // Mostly short texts, now and then one of a few thousand words, and the
      // odd one that no walk can leave (one word, or nothing).
      const auto size = engine() % 20 == 0 ? 1000 + engine() % 4000 : engine() % 60;
      w.changer->setText(QString::fromStdString(text(engine, size)));
      w.change->click();
      // The chain is built on its own thread: wait for it, so that every
      // command works on the chain of the text just set.
      while (w.building) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      ++change;
    }
    QCoreApplication::processEvents();
    if (i == commands / 10) memory("after a tenth:");
  }
  memory("after:");
  std::printf(
      "%ld commands: %ld Generate (%ld left the result as it was), %ld Copy, %ld Change text\n",
      commands, generate, unchanged, copy, change);
  std::printf("clipboard holds %lld characters\n",
              static_cast<long long>(QGuiApplication::clipboard()->text().size()));
}
