// Opening a dropped file without letting it stop the window: only a regular
// file is opened, and nothing waits on the way (a named pipe with no writer,
// a device, a folder are refused at once). The one place of the program that
// calls the system for it.
//
//   QFile file;
//   qint64 size = 0;
//   if (open_regular_file(path, file, size)) { /* read `size` bytes from file */ }

#ifndef ZORVEND_APP_REGULAR_FILE_H_
#define ZORVEND_APP_REGULAR_FILE_H_

#include <QFile>
#include <QString>

// Opens `path` into `file` for reading when it is a regular file, and sets
// `size` to its length; false, with `file` closed, for anything else or a file
// that cannot be opened. Never blocks on the file.
bool open_regular_file(const QString& path, QFile& file, qint64& size);

#endif  // ZORVEND_APP_REGULAR_FILE_H_
