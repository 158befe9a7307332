// Opening a dropped file: the POSIX calls, and a plain check by name where
// there are none (Windows).

#include "app/regular_file.h"

#include <QFileInfo>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool open_regular_file(const QString& path, QFile& file, qint64& size) {
#ifndef _WIN32
  // Non-blocking, so that a named pipe without a writer cannot hold the open;
  // then the kind and the length of what was opened, not of what the name
  // pointed to a moment before.
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  size = qint64(st.st_size);
  return true;
#else
  // Windows has no named pipes or devices among the files a file manager
  // drags; a regular file by its name is enough.
  if (!QFileInfo(path).isFile()) return false;
  file.setFileName(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  size = file.size();
  return true;
#endif
}
