// Prints the controls of the shown top-level windows of other programs whose
// title holds "Зорвенд", for the installer's test under Wine: each window as
// a line "window TITLE", then each of its shown controls as a line
// "CLASS<tab>TEXT", in UTF-8, its line breaks (CR LF, CR or LF) written as
// "\n", a check box's class as "Button[x]" when ticked and "Button[ ]" when
// not. A page's text, its buttons and check boxes, a message box's words.
//
//   controls.exe
//   window Установка — Зорвенд
//   Button<tab>&Далее >
//   RichEdit20W<tab>MIT License\n\nCopyright ...
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace {

// `text` as UTF-8, each line break as "\n".
std::string utf8(const std::wstring& text) {
  std::wstring flat;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    if (text[i] == L'\r' || text[i] == L'\n') {
      flat += L"\\n";
    } else {
      flat += text[i];
    }
  }
  const int length = static_cast<int>(flat.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, flat.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, flat.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

// The whole text of `window`, however long (WM_GETTEXT, which works across
// processes for controls that hold their text, edit and rich edit alike).
std::wstring text_of(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT got =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

void print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

BOOL CALLBACK control(HWND window, LPARAM) {
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t name[64];
  GetClassNameW(window, name, 64);
  std::string kind = utf8(name);
  // A check box says whether it is ticked: "Button[x]" or "Button[ ]".
  const LONG style = GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK;
  if (kind == "Button" && (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX)) {
    kind += SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED ? "[x]" : "[ ]";
  }
  print(kind + "\t" + utf8(text_of(window)));
  return TRUE;
}

BOOL CALLBACK top(HWND window, LPARAM) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (!IsWindowVisible(window) || process == GetCurrentProcessId()) return TRUE;
  const std::wstring title = text_of(window);
  if (title.find(L"Зорвенд") == std::wstring::npos) return TRUE;
  print("window " + utf8(title));
  EnumChildWindows(window, control, 0);
  return TRUE;
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);  // "\n" as it is, no carriage return
  EnumWindows(top, 0);
  return 0;
}
