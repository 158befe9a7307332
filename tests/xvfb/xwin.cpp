// Two things done to a program's X window from outside, the way a window
// manager does them, for the real-window test and the program's benchmarks:
//
//   xwin close WINDOW     asks the program to close WINDOW (WM_DELETE_WINDOW),
//                         as the close button on its frame does
//   xwin answers WINDOW   pings WINDOW (_NET_WM_PING, which the program's event
//                         loop sends back) one ping at a time, a new one 10 ms
//                         after each answer, and prints each answer's time in
//                         milliseconds, one a line, until SIGINT or SIGTERM; a
//                         ping still unanswered then is printed as "waiting MS"
//
// Wants the display of $DISPLAY.

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stop = 0;
void on_signal(int) { stop = 1; }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sends `window` the WM_PROTOCOLS message `protocol` with `value` as its time.
void send_protocol(Display* display, Window window, const char* protocol, long value) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
  event.xclient.data.l[1] = value;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

int answers(Display* display, Window window) {
  // The signals come only while waiting in ppoll, never inside an Xlib call.
  sigset_t ends, waiting;
  sigemptyset(&ends);
  sigaddset(&ends, SIGINT);
  sigaddset(&ends, SIGTERM);
  sigprocmask(SIG_BLOCK, &ends, &waiting);
  sigdelset(&waiting, SIGINT);
  sigdelset(&waiting, SIGTERM);
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);

  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom net_wm_ping = XInternAtom(display, "_NET_WM_PING", False);
  // Qt sends its answers to the root window, for those who watch its
  // structure (or redirect it, as a window manager does).
  XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);

  long serial = 1;  // sent as the ping's time, which comes back unchanged
  Clock::time_point sent = Clock::now();
  send_protocol(display, window, "_NET_WM_PING", serial);
  while (stop == 0) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ClientMessage || event.xclient.message_type != protocols ||
          static_cast<Atom>(event.xclient.data.l[0]) != net_wm_ping ||
          event.xclient.data.l[1] != serial)
        continue;
      std::printf("%.2f\n", ms(Clock::now() - sent));
      std::fflush(stdout);
      const timespec pause{0, 10'000'000};
      ppoll(nullptr, 0, &pause, &waiting);
      sent = Clock::now();
      send_protocol(display, window, "_NET_WM_PING", ++serial);
    }
    pollfd x{ConnectionNumber(display), POLLIN, 0};
    const timespec wait{0, 5'000'000};
    ppoll(&x, 1, &wait, &waiting);
  }
  std::printf("waiting %.2f\n", ms(Clock::now() - sent));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
  if (argc != 3 || (!close && std::strcmp(argv[1], "answers") != 0)) {
    std::fprintf(stderr, "usage: xwin close|answers WINDOW\n");
    return 2;
  }
  const Window window = std::strtoul(argv[2], nullptr, 0);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "xwin: cannot open the X display\n");
    return 1;
  }
  int status = 0;
  if (close) {
    send_protocol(display, window, "WM_DELETE_WINDOW", CurrentTime);
  } else {
    status = answers(display, window);
  }
  XCloseDisplay(display);
  return status;
}
