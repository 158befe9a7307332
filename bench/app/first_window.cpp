// Start-up time of two programs to their first shown window, on the X display
// of $DISPLAY: from the start of the process until its top-level window is
// mapped, and until the window has painted (a pixel far from every widget
// leaves the black of the screen behind it). The two programs run by turns,
// each after one unmeasured start, and are stopped once shown.
//
//   first_window RUNS PROGRAM BASELINE
//
// Prints, for each program, the median and the fastest of RUNS starts, and
// the ratio of the medians PROGRAM / BASELINE. Wants an X server with a black
// root window and nothing else on it (Xvfb -br).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Start {
  double mapped;   // ms from the start of the process until its window was mapped
  double painted;  // ms until the window showed its first paint
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Waits for the next top-level window to be mapped and returns it; ends the
// run when the program `pid` ends first or shows nothing within 20 s.
Window next_mapped(Display* display, pid_t pid, const char* program) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  bool ended = false;
  while (Clock::now() < deadline && !(ended = waitpid(pid, nullptr, WNOHANG) != 0)) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify) return event.xmap.window;
    }
    pollfd x{ConnectionNumber(display), POLLIN, 0};
    poll(&x, 1, 10);
  }
  std::fprintf(stderr, "first_window: %s showed no window\n", program);
  if (!ended) kill(pid, SIGKILL);
  std::exit(1);
}

// Whether the window's pixel at (x, y) holds anything but black.
bool painted(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel != 0;
}

Start start_once(Display* display, const char* program) {
  XSync(display, True);  // drop the events of earlier runs

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program), nullptr};

  const Clock::time_point begin = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &files, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "first_window: cannot start %s\n", program);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&files);

  // Wine maps a 1 x 1 window of its own for input methods before the
  // program's: only a window of some size counts.
  Window window;
  XWindowAttributes attributes;
  do {
    window = next_mapped(display, pid, program);
  } while (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 16 ||
           attributes.height < 16);
  const Clock::time_point mapped = Clock::now();
  // The right edge at half height: empty in a bare window and in the program's.
  const int x = attributes.width - 3;
  const int y = attributes.height / 2;
  while (!painted(display, window, x, y))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const Clock::time_point shown = Clock::now();

  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return {ms(mapped - begin), ms(shown - begin)};
}

// A window can go away between its map and a look at its pixels; that must
// not end the measurement (Xlib's default handler exits).
int ignore_error(Display*, XErrorEvent*) { return 0; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: first_window RUNS PROGRAM BASELINE\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const char* programs[] = {argv[2], argv[3]};

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_window: cannot open the X display\n");
    return 1;
  }
  XSetErrorHandler(ignore_error);
  // Map events of every top-level window.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  for (const char* program : programs) start_once(display, program);  // warm the caches
  std::vector<double> mapped[2], shown[2];
  for (int run = 0; run < runs; ++run) {
    for (int p = 0; p < 2; ++p) {
      const Start s = start_once(display, programs[p]);
      mapped[p].push_back(s.mapped);
      shown[p].push_back(s.painted);
    }
  }

  const char* names[] = {"program", "bare window"};
  for (int p = 0; p < 2; ++p) {
    std::printf("%-12s mapped: median %6.1f ms, fastest %6.1f ms;", names[p], median(mapped[p]),
                fastest(mapped[p]));
    std::printf(" painted: median %6.1f ms, fastest %6.1f ms\n", median(shown[p]),
                fastest(shown[p]));
  }
  std::printf(
      "ratio of the medians, program / bare window (%d starts each): mapped %.2f, painted %.2f\n",
      runs, median(mapped[0]) / median(mapped[1]), median(shown[0]) / median(shown[1]));
  XCloseDisplay(display);
}
