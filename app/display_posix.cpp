// No display on X11 or Wayland: one line on standard error naming the
// display asked for.

#include "app/display.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// `value` with its control characters shown as '?', so that the line stays
// one line and sends the terminal nothing.
std::string shown(const char* value) {
  std::string s(value);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

}  // namespace

void say_no_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string line = "zorvend: не удаётся открыть дисплей";
  if (x11 != nullptr && *x11 != '\0')
    line += " «" + shown(x11) + "»";
  else if (wayland != nullptr && *wayland != '\0')
    line += " «" + shown(wayland) + "»";
  else
    line += ": переменная DISPLAY не задана";
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}
