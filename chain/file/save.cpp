// A chain saved in one step: written to a new file beside the old one,
// flushed to the disk, then put in its place (chain/file.h).

#include <cstring>
#include <string>

#include "chain/file.h"
#include "chain/file/chain_file.h"
#include "chain/file/format.h"
#include "chain/sys/os.h"

namespace zorvend {
namespace {

// Whether the regular file `path` is empty or begins as a chain file.
bool empty_or_chain(const std::string& path) {
  const int fd = os::open_read(path);
  char head[sizeof file::kMagic];
  std::size_t got = 0;
  try {
    for (std::size_t n;
         got < sizeof head && (n = os::read_some(fd, head + got, sizeof head - got, path)) > 0;) {
      got += n;
    }
  } catch (...) {
    os::close(fd);
    throw;
  }
  os::close(fd);
  return got == 0 || (got == sizeof head && std::memcmp(head, file::kMagic, sizeof head) == 0);
}

void save(const Chain& chain, const CopyIndex* copies, const std::string& path, Replace replace) {
  const std::string target = os::resolved(path);
  const os::Kind kind = os::kind(target);
  if (kind == os::Kind::other) {
    // Nothing to replace in one step: a device or a pipe takes the bytes as they come.
    const int fd = os::open_write(target);
    try {
      file::write_to(chain, copies, fd, path);
    } catch (...) {
      os::close(fd);
      throw;
    }
    os::close_written(fd, path);
    return;
  }
  if (replace == Replace::chains && kind == os::Kind::regular && !empty_or_chain(target)) {
    throw NotReplaced("not a chain file");
  }
  std::string temp;
  int fd = os::create_beside(target, kind == os::Kind::regular ? target : std::string(), temp);
  const std::size_t place = os::unfinished(temp);
  try {
    file::write_to(chain, copies, fd, path);
    os::sync(fd, path);
    const int written = fd;
    fd = -1;
    os::close_written(written, path);
    os::replace(temp, target);
    os::unfinished_done(place);
  } catch (...) {
    if (fd >= 0) os::close(fd);
    os::remove(temp);
    os::unfinished_done(place);
    throw;
  }
}

}  // namespace

bool may_replace(const std::string& path) {
  const std::string target = os::resolved(path);
  return os::kind(target) != os::Kind::regular || empty_or_chain(target);
}

void save_chain(const Chain& chain, const std::string& path, Replace replace) {
  save(chain, nullptr, path, replace);
}

void save_chain(const Chain& chain, const CopyIndex& copies, const std::string& path,
                Replace replace) {
  save(chain, &copies, path, replace);
}

}  // namespace zorvend
