// Change text on a 10 MB text in the program's window: the time from the
// click until the window takes its next event, and the memory it holds.
//
//   change_text [mixed|zipf]     the benchmark text, cut to 10 MB (mixed: default)
//
// Runs on whatever Qt platform is in force (xcb under Xvfb, as the program
// does, or offscreen). Puts the text into the entry as a paste would, then
// clicks Change text three times. Prints the times and VmRSS / VmHWM from
// /proc/self/status; the peak is started afresh before the clicks, so the last
// reading shows Change text's own peak and the one before it that of start-up
// and filling the entry. (The reset also resets what `/usr/bin/time` shows.)

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "app/window.h"
#include "bench/app/memory.h"
#include "bench/corpus.h"
#include "chain/chain.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBytes = 10'000'000;

// The resident set now and at its peak, in MiB.
void memory(const char* when) {
  const Memory m = memory_now();
  std::printf("%-36s VmRSS %7.1f MiB, VmHWM %7.1f MiB\n", when, m.rss_kib / 1024.0,
              m.peak_kib / 1024.0);
}

// Starts VmHWM afresh from the present VmRSS, so that the next reading shows
// the peak of what follows alone.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs `work` inside the event loop and returns the seconds from its start
// until the loop takes its next event (a zero timer queued behind whatever
// `work` left for the loop, the repaint included).
double until_next_event(const std::function<void()>& work) {
  QEventLoop loop;
  Clock::time_point begin, end;
  QTimer::singleShot(0, [&] {
    begin = Clock::now();
    work();
    QTimer::singleShot(0, [&] {
      end = Clock::now();
      loop.quit();
    });
  });
  loop.exec();
  return std::chrono::duration<double>(end - begin).count();
}

// The benchmark text `name` cut to at most 10 MB, at a space.
std::string text_of(std::string_view name) {
  std::string text = name == "zipf" ? corpus::zipf(2'750'000) : corpus::mixed(kBytes);
  if (text.size() > kBytes) text.resize(text.rfind(' ', kBytes));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string_view name = argc > 1 ? argv[1] : "mixed";
  if (name != "mixed" && name != "zipf") {
    std::fprintf(stderr, "usage: change_text [mixed|zipf]\n");
    return 2;
  }
  Window w;
  w.draw = zorvend::random_source();
  // Ready, so that no error box waits for a click on platforms without a
  // shared clipboard; Change text does not use it.
  start(w, u"xcb", QGuiApplication::primaryScreen()->size());
  w.root->show();
  for (int i = 0; i < 500 && !w.root->windowHandle()->isExposed(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  until_next_event([] {});
  memory("shown:");

  const std::string text = text_of(name);
  const QString pasted = QString::fromStdString(text);
  std::printf("text: %s, %zu bytes, %zu words\n", std::string(name).c_str(), text.size(),
              corpus::word_count(text));
  memory("text made:");
  const double fill = until_next_event([&] { w.changer->setText(pasted); });
  std::printf("into the entry (setText, repaint):    %.3f s\n", fill);
  memory("text in the entry:");

  reset_peak();
  memory("peak reset:");
  for (int run = 1; run <= 3; ++run) {
    const double seconds = until_next_event([&] { w.change->click(); });
    std::printf("Change text, click to next event, run %d: %.3f s (%zu entries)\n", run, seconds,
                w.chain.size());
  }
  memory("after Change text:");
}
