// A Windows program of the tests: finds the shown top-level window titled
// "Зорвенд" of another process and prints what Windows knows of it, one fact
// a line, for the tests that drive the Windows program under Wine:
//
//   screen 1920 1080        the primary screen's size
//   frame 685 390 1235 713  the window's outer rectangle: left top right bottom
//   client 550 300          its inner size
//   client_at 685 413       where its inner area starts on the screen
//
// Exits 1 when there is no such window.

#include <windows.h>

#include <cstdio>

namespace {

// The shown window titled Зорвенд, set by `find`.
HWND found = nullptr;

BOOL CALLBACK find(HWND window, LPARAM) {
  wchar_t title[16];
  if (IsWindowVisible(window) && GetWindowTextW(window, title, 16) > 0 &&
      lstrcmpW(title, L"Зорвенд") == 0) {
    found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main() {
  EnumWindows(find, 0);
  HWND window = found;
  if (window == nullptr) {
    std::fputs("no window titled Зорвенд\n", stderr);
    return 1;
  }
  RECT frame, client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  std::printf("screen %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  std::printf("frame %ld %ld %ld %ld\n", frame.left, frame.top, frame.right, frame.bottom);
  std::printf("client %ld %ld\n", client.right - client.left, client.bottom - client.top);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  std::printf("client_at %ld %ld\n", origin.x, origin.y);
  return 0;
}
