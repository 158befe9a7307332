// No window on Windows: Qt's platform plugin is missing from beside the
// program. A program without a console has no standard error to read, so a
// box says it.

#include "app/display.h"

#include <windows.h>

void say_no_display() {
  MessageBoxW(nullptr,
              L"Не удаётся открыть окно: рядом с программой нет модуля Qt "
              L"platforms\\qwindows.dll. Переустанови Зорвенд.",
              L"Зорвенд", MB_OK | MB_ICONERROR);
}
