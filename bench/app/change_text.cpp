// Change text on a 10 MB text in the program's window: the time from the
// click until the new chain is in place, the longest the event loop went
// without taking an event meanwhile, and the memory the program holds.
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
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "app/window.h"

#include "app/entry.h"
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

struct Build {
  double seconds;  // from the click until the new chain is in place
  double longest;  // the longest gap between two turns of the event loop meanwhile
};

// Clicks Change text and runs the event loop until the build has ended; a
// timer of 1 ms looks at the clock on every turn of the loop.
Build change_text(Window& w) {
  QEventLoop loop;
  Clock::time_point begin, last;
  double longest = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, std::chrono::duration<double>(now - last).count());
    last = now;
    if (!w.building) loop.quit();
  });
  QTimer::singleShot(0, [&] {
    begin = last = Clock::now();
    w.change->click();
    tick.start(1);
  });
  loop.exec();
  return {std::chrono::duration<double>(last - begin).count(), longest};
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
  start(w, u"xcb", primary_screen());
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
    const Build b = change_text(w);
    std::printf(
        "Change text, run %d: chain in place after %.3f s (%zu entries), the event loop "
        "waited %.1f ms at most\n",
        run, b.seconds, w.chain.size(), b.longest * 1000);
  }
  memory("after Change text:");
}
