// The running program as its installer sees it: a named mutex, held from the
// start to the end of the program, tells the installer and the uninstaller of
// Windows that a copy runs (packaging/windows/installer.nsi looks for it), so
// that they ask to close it rather than leave files they could not replace.

#ifndef ZORVEND_APP_INSTANCE_H_
#define ZORVEND_APP_INSTANCE_H_

// Makes the mutex "Local\Zorvend.Running" on Windows, held until the program
// ends; elsewhere does nothing. Never fails the start.
void mark_running();

#endif  // ZORVEND_APP_INSTANCE_H_
