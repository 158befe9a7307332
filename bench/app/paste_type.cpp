// The program's entry with a book-sized text, measured from outside the
// program on the X display of $DISPLAY: a paste through the X clipboard (xclip
// serves it), keystrokes at the text's end (XTest), the idle CPU time with the
// entry focused, and the memory the text costs.
//
//   paste_type PROGRAM [MB...]      texts of 5 and 50 MB unless told
//
// "Busy" is the time from sending the keys until the program answers events
// again: until it answers a _NET_WM_PING sent once it has read the keys (Qt
// answers a ping as soon as its event loop reads it, after the work that came
// before). "Drawn" is
// the time until the entry's pixels at the cursor have changed. The texts are
// the fortune packages' lines, line breaks turned into spaces. Wants an X
// server with nothing else on it (Xvfb) and xclip.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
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
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/corpus.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "paste_type: %s\n", what);
  std::exit(1);
}

pid_t spawn(const char* program, std::vector<const char*> args, const char* input = nullptr) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (input != nullptr) posix_spawn_file_actions_addopen(&files, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  args.insert(args.begin(), program);
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, &files, nullptr, const_cast<char**>(args.data()), environ) != 0)
    die("cannot start a program");
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// A line of /proc/PID/status, in KiB.
long status_kib(pid_t pid, const char* key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// User and system CPU time of PID so far, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t at = all.rfind(')') + 2;
  // Fields 14 and 15 (utime, stime); field 3 is the first after the name.
  for (int field = 3; field < 14; ++field) at = all.find(' ', at) + 1;
  const long user = std::atol(all.c_str() + at);
  const long system = std::atol(all.c_str() + all.find(' ', at) + 1);
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct X {
  Display* d;
  Window root;
  Atom protocols, ping, clipboard;
  long token = 0;
};

// Sends a _NET_WM_PING to `w` and returns the time its answer took to come.
double ping(X& x, Window w, Clock::time_point since) {
  const long token = ++x.token;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = x.protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(x.ping);
  e.xclient.data.l[1] = token;
  e.xclient.data.l[2] = long(w);
  XSendEvent(x.d, w, False, NoEventMask, &e);
  XFlush(x.d);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    while (XPending(x.d) > 0) {
      XEvent r;
      XNextEvent(x.d, &r);
      if (r.type == ClientMessage && r.xclient.message_type == x.protocols &&
          Atom(r.xclient.data.l[0]) == x.ping && r.xclient.data.l[1] == token)
        return ms(Clock::now() - since);
    }
    pollfd fd{ConnectionNumber(x.d), POLLIN, 0};
    poll(&fd, 1, 1);
  }
  die("the program did not answer a ping within 60 s");
}

unsigned long pixel(XImage* image, int x, int y) { return XGetPixel(image, x, y) & 0xffffff; }

// Where the entry is: below the yellow result line and the two buttons, the
// white run on the window's centre column. Its centre and the x of its right
// inner edge, in window coordinates.
struct Entry {
  int x = 0, y = 0, right = 0, top = 0, bottom = 0;
};

Entry find_entry(Display* d, Window w) {
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  for (int attempt = 0; attempt < 500; ++attempt) {
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (image == nullptr) die("cannot read the window's pixels");
    const int cx = a.width / 2;
    int y = 0;
    while (y < a.height && pixel(image, cx, y) != 0xffff00) ++y;
    while (y < a.height && pixel(image, cx, y) == 0xffff00) ++y;
    while (y < a.height && pixel(image, cx, y) != 0xffffff) ++y;
    Entry e;
    e.top = y;
    while (y < a.height && pixel(image, cx, y) == 0xffffff) ++y;
    e.bottom = y - 1;
    e.x = cx;
    e.y = (e.top + e.bottom) / 2;
    e.right = cx;
    while (e.right + 1 < a.width && pixel(image, e.right + 1, e.y) == 0xffffff) ++e.right;
    XDestroyImage(image);
    if (e.top > 0 && e.top < a.height && e.bottom - e.top > 5) return e;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  die("found no entry in the window");
}

// The entry's last 40 pixels before its right edge, to see a change at the cursor.
std::vector<unsigned long> at_cursor(Display* d, Window w, const Entry& e) {
  const int left = e.right - 40;
  XImage* image = XGetImage(d, w, left, e.top, 40, e.bottom - e.top + 1, AllPlanes, ZPixmap);
  std::vector<unsigned long> pixels;
  for (int y = 0; y <= e.bottom - e.top; ++y)
    for (int x = 0; x < 40; ++x) pixels.push_back(pixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

void key(Display* d, KeySym sym, bool control = false) {
  const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
  if (control) XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
  if (control) XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
  XSync(d, False);
}

// The time from `since` until the program has handled what it was sent
// before: Qt answers a ping as it reads it, and handles the input it read with
// it afterwards, so the answer to a second ping, sent once the first is
// answered, comes when that input has been handled.
double settled(X& x, Window w, Clock::time_point since) {
  ping(x, w, since);
  return ping(x, w, since);
}

// Waits for the next top-level window to be mapped, until 20 s have passed.
Window next_mapped(Display* d) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify) return e.xmap.window;
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 10);
  }
  die("the program showed no window");
}

// The benchmark text of `bytes` bytes: the fortunes' lines, line breaks as spaces.
std::string book(std::size_t bytes) {
  std::string text = corpus::mixed(bytes);
  std::replace(text.begin(), text.end(), '\n', ' ');
  text.resize(std::min(text.size(), bytes));
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xc0) text.pop_back();
  return text;
}

// UTF-16 code units of UTF-8 `text`: what the entry holds.
std::size_t utf16_units(const std::string& text) {
  std::size_t n = 0;
  for (const unsigned char c : text) n += (c & 0xc0) != 0x80 ? (c >= 0xf0 ? 2 : 1) : 0;
  return n;
}

void run(X& x, const char* program, int megabytes) {
  const std::string text = book(std::size_t(megabytes) * 1'000'000);
  const std::string file = "paste_type.txt";
  std::ofstream(file, std::ios::binary) << text;
  const std::size_t chars = utf16_units(text);

  XSync(x.d, True);
  const pid_t pid = spawn(program, {});
  const Window w = next_mapped(x.d);
  const Entry e = find_entry(x.d, w);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let start-up settle
  int wx = 0, wy = 0;
  Window child;
  XTranslateCoordinates(x.d, w, x.root, e.x, e.y, &wx, &wy, &child);
  XTestFakeMotionEvent(x.d, -1, wx, wy, CurrentTime);
  XTestFakeButtonEvent(x.d, 1, True, CurrentTime);
  XTestFakeButtonEvent(x.d, 1, False, CurrentTime);
  XFlush(x.d);
  settled(x, w, Clock::now());

  const pid_t xclip = spawn("xclip", {"-quiet", "-i", "-selection", "clipboard"}, file.c_str());
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
  while (XGetSelectionOwner(x.d, x.clipboard) == None && Clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const long rss_before = status_kib(pid, "VmRSS:");

  std::printf("%d MB of real text (%zu bytes, %zu characters):\n", megabytes, text.size(), chars);
  Clock::time_point sent = Clock::now();
  key(x.d, XK_v, true);
  const double paste = settled(x, w, sent);
  std::printf("  paste (Ctrl+V): busy %.0f ms\n", paste);
  kill(xclip, SIGTERM);
  waitpid(xclip, nullptr, 0);

  std::vector<double> busy, drawn;
  for (int i = 0; i < 12; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const std::vector<unsigned long> before = at_cursor(x.d, w, e);
    sent = Clock::now();
    key(x.d, i % 2 ? XK_a : XK_W);
    busy.push_back(settled(x, w, sent));
    while (at_cursor(x.d, w, e) == before && ms(Clock::now() - sent) < 5000)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    drawn.push_back(ms(Clock::now() - sent));
  }
  std::printf(
      "  keystroke at the end: busy median %.1f ms, worst %.1f ms; drawn median %.1f ms, worst "
      "%.1f ms (12)\n",
      median(busy), *std::max_element(busy.begin(), busy.end()), median(drawn),
      *std::max_element(drawn.begin(), drawn.end()));

  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double cpu0 = cpu_seconds(pid);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double idle =
      (cpu_seconds(pid) - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("  idle, entry focused and its cursor blinking: %.2f %% of a core over 10 s\n",
              100 * idle);

  const long rss_after = status_kib(pid, "VmRSS:");
  std::printf(
      "  memory: VmRSS %.0f MiB before the paste, %.0f MiB after it and the keystrokes: %.2f bytes "
      "a character\n",
      rss_before / 1024.0, rss_after / 1024.0,
      double(rss_after - rss_before) * 1024 / double(chars));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::remove(file.c_str());
}

// A window can go away while it is looked at; that must not end the run.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: paste_type PROGRAM [MB...]\n");
    return 2;
  }
  X x;
  x.d = XOpenDisplay(nullptr);
  if (x.d == nullptr) die("cannot open the X display");
  XSetErrorHandler(ignore_error);
  x.root = DefaultRootWindow(x.d);
  x.protocols = XInternAtom(x.d, "WM_PROTOCOLS", False);
  x.ping = XInternAtom(x.d, "_NET_WM_PING", False);
  x.clipboard = XInternAtom(x.d, "CLIPBOARD", False);
  // Map events of top-level windows, and the answers to pings, which Qt sends to the root.
  XSelectInput(x.d, x.root, SubstructureNotifyMask | StructureNotifyMask);
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {5, 50};
  for (const int mb : sizes) run(x, argv[1], mb);
  XCloseDisplay(x.d);
}
