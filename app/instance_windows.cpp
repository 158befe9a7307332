// Windows: the named mutex that the installer and the uninstaller look for.

#include "app/instance.h"

#include <windows.h>

void mark_running() {
  // Never closed: the system closes it when the program ends, however it
  // ends. Every copy opens the same mutex; none waits on it.
  CreateMutexW(nullptr, FALSE, L"Local\\Zorvend.Running");
}
