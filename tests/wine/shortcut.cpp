// Prints what a Windows shortcut (.lnk) holds, read through the shell's own
// IShellLinkW, one line each in UTF-8: the target, the working folder and
// the arguments. For the installer's test under Wine.
//
//   shortcut.exe "C:\ProgramData\...\Start Menu\Programs\Зорвенд.lnk"
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace {

// `text` as UTF-8 and a newline on standard output, byte for byte.
void print(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes += '\n';
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

int fail(const char* what, HRESULT result) {
  std::fprintf(stderr, "shortcut: %s failed: 0x%08lx\n", what, static_cast<unsigned long>(result));
  return 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) {
    std::fputs("usage: shortcut FILE.lnk\n", stderr);
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);  // no CR before each newline
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(result)) return fail("CoInitializeEx", result);

  IShellLinkW* link = nullptr;
  result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                            reinterpret_cast<void**>(&link));
  if (FAILED(result)) return fail("CoCreateInstance(ShellLink)", result);
  IPersistFile* file = nullptr;
  result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (FAILED(result)) return fail("QueryInterface(IPersistFile)", result);
  result = file->Load(argv[1], STGM_READ);
  if (FAILED(result)) return fail("IPersistFile::Load", result);

  wchar_t text[MAX_PATH * 4] = {};
  constexpr int size = sizeof text / sizeof text[0];
  // The target from the link's item list, which keeps names in UTF-16:
  // Wine's GetPath gives its ANSI copy, Cyrillic letters lost.
  PIDLIST_ABSOLUTE item = nullptr;
  result = link->GetIDList(&item);
  if (FAILED(result) || item == nullptr) return fail("GetIDList", result);
  if (!SHGetPathFromIDListW(item, text)) return fail("SHGetPathFromIDListW", E_FAIL);
  CoTaskMemFree(item);
  print(text);
  text[0] = L'\0';
  result = link->GetWorkingDirectory(text, size);
  if (FAILED(result)) return fail("GetWorkingDirectory", result);
  print(text);
  text[0] = L'\0';
  result = link->GetArguments(text, size);
  if (FAILED(result)) return fail("GetArguments", result);
  print(text);

  file->Release();
  link->Release();
  CoUninitialize();
  return 0;
}
