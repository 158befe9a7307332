#include "chain/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace zorvend {
namespace {

constexpr char kMagic[8] = {'Z', 'V', 'C', 'H', 'A', 'I', 'N', '\0'};
constexpr std::uint32_t kVersion = 1;

constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

// Numbers go to the file little-endian; on a big-endian machine each one is
// turned around on its way.
template <class T>
void to_little(T* values, std::size_t n) {
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char* b = reinterpret_cast<unsigned char*>(values + i);
      std::reverse(b, b + sizeof(T));
    }
  } else {
    (void)values;
    (void)n;
  }
}

// The file's first bytes, as they stand there (once little-endian).
struct Header {
  char magic[8];
  std::uint32_t version;
  std::uint32_t order;
  std::uint64_t entries;
  std::uint64_t successors;
  std::uint64_t word_bytes;

  void swap_to_little() {
    to_little(&version, 1);
    to_little(&order, 1);
    to_little(&entries, 1);
    to_little(&successors, 1);
    to_little(&word_bytes, 1);
  }
};
constexpr std::uint64_t kHeaderBytes = 40;
static_assert(sizeof(Header) == kHeaderBytes);

// Where a chain file goes: a file or a string, with the hash of all so far.
class Sink {
 public:
  explicit Sink(std::FILE* file) : file_(file) { XXH64_reset(&hash_, 0); }
  explicit Sink(std::string* bytes) : bytes_(bytes) { XXH64_reset(&hash_, 0); }

  template <class T>
  void numbers(const T* values, std::size_t n) {
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
      for (std::size_t i = 0; i < n; ++i) {
        T v = values[i];
        to_little(&v, 1);
        bytes(&v, sizeof v);
      }
    } else {
      bytes(values, n * sizeof(T));
    }
  }

  void bytes(const void* data, std::size_t n) {
    if (n == 0) return;
    XXH64_update(&hash_, data, n);
    put(data, n);
  }

  // Whether a write has failed.
  bool failed() const { return failed_; }

  // The hash of everything before it, which ends the file.
  void end() {
    std::uint64_t sum = XXH64_digest(&hash_);
    to_little(&sum, 1);
    put(&sum, sizeof sum);
  }

 private:
  void put(const void* data, std::size_t n) {
    if (bytes_ != nullptr) {
      bytes_->append(static_cast<const char*>(data), n);
    } else if (std::fwrite(data, 1, n, file_) != n) {
      failed_ = true;
    }
  }

  bool failed_ = false;
  std::FILE* file_ = nullptr;
  std::string* bytes_ = nullptr;
  XXH64_state_t hash_;
};

// Where a chain file comes from: an open file or bytes in memory, of a
// known length, with the hash of all read so far.
class Source {
 public:
  Source(int fd, std::uint64_t length, const std::string& path)
      : fd_(fd), length_(length), path_(&path) {
    XXH64_reset(&hash_, 0);
  }
  explicit Source(std::string_view bytes) : memory_(bytes), length_(bytes.size()) {
    XXH64_reset(&hash_, 0);
  }

  std::uint64_t length() const { return length_; }

  void bytes(void* data, std::size_t n) {
    if (n == 0) return;
    get(data, n);
    XXH64_update(&hash_, data, n);
  }

  template <class T>
  void numbers(T* values, std::size_t n) {
    bytes(values, n * sizeof(T));
    to_little(values, n);
  }

  // The hash of everything read, and the stored one that follows it.
  bool sum_matches() {
    const std::uint64_t sum = XXH64_digest(&hash_);
    std::uint64_t stored;
    get(&stored, sizeof stored);
    to_little(&stored, 1);
    return sum == stored;
  }

 private:
  void get(void* data, std::size_t n) {
    auto* out = static_cast<char*>(data);
    if (fd_ < 0) {
      if (n > memory_.size() - at_) throw BadChainFile("cut short");
      std::memcpy(out, memory_.data() + at_, n);
      at_ += n;
      return;
    }
    while (n > 0) {
      const ssize_t got = ::read(fd_, out, std::min<std::size_t>(n, std::size_t{1} << 30));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::system_error(errno, std::generic_category(), *path_);
      if (got == 0) throw BadChainFile("cut short");
      out += got;
      n -= static_cast<std::size_t>(got);
    }
  }

  int fd_ = -1;
  std::string_view memory_;
  std::size_t at_ = 0;
  std::uint64_t length_;
  const std::string* path_ = nullptr;
  XXH64_state_t hash_;
};

}  // namespace

struct ChainFile {
  static void write(const Chain& c, Sink& out) {
    Header header{{},
                  kVersion,
                  static_cast<std::uint32_t>(c.order_),
                  c.word_end_.size(),
                  c.next_.size(),
                  c.words_.size()};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.swap_to_little();
    out.bytes(&header, sizeof header);
    out.numbers(c.word_end_.data(), c.word_end_.size());
    out.numbers(c.first_.data(), c.first_.size());
    out.numbers(c.next_.data(), c.next_.size());
    out.numbers(c.prob_.data(), c.prob_.size());
    out.bytes(c.words_.data(), c.words_.size());
    out.end();
  }

  static Chain read(Source& in) {
    if (in.length() < kHeaderBytes + 8) throw BadChainFile("too short to be a chain file");
    Header header;
    in.bytes(&header, sizeof header);
    header.swap_to_little();
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) {
      throw BadChainFile("not a chain file");
    }
    if (header.version != kVersion) {
      throw BadChainFile("a chain file of version " + std::to_string(header.version) +
                         "; this program reads version " + std::to_string(kVersion));
    }
    const std::uint32_t order = header.order;
    const std::uint64_t entries = header.entries, successors = header.successors,
                        word_bytes = header.word_bytes;

    // The sizes must add up to the file's length before anything is made of them.
    const std::uint64_t room = in.length() - kHeaderBytes - 8;
    if (entries > kMaxIndex || successors > kMaxIndex || word_bytes > room ||
        12 * entries + 4 + 5 * successors > room - word_bytes) {
      throw BadChainFile("its sizes go past its end: cut short or damaged");
    }
    if (12 * entries + 4 + 5 * successors + word_bytes != room) {
      throw BadChainFile("its sizes do not fill it: damaged");
    }

    Chain c;
    c.order_ = order;
    c.word_end_.resize(entries);
    c.first_.resize(entries + 1);
    c.next_.resize(successors);
    c.prob_.resize(successors);
    c.words_.resize(word_bytes);
    in.numbers(c.word_end_.data(), c.word_end_.size());
    in.numbers(c.first_.data(), c.first_.size());
    in.numbers(c.next_.data(), c.next_.size());
    in.bytes(c.prob_.data(), c.prob_.size());
    in.bytes(c.words_.data(), c.words_.size());
    if (!in.sum_matches()) throw BadChainFile("damaged: its checksum does not match");

    // Every place and entry number in range, before the first use.
    if (order == 0) throw BadChainFile("unsound: order 0");
    std::uint64_t begin = 0;
    for (const std::uint64_t end : c.word_end_) {
      if (end < begin || end > word_bytes) throw BadChainFile("unsound: word places out of order");
      begin = end;
    }
    // A run of K words holds K - 1 spaces; single words hold none at all.
    if (order == 1) {
      if (!c.words_.empty() && std::memchr(c.words_.data(), ' ', c.words_.size()) != nullptr) {
        throw BadChainFile("unsound: an entry of another order");
      }
    } else {
      for (std::uint64_t e = 0, from = 0; e < entries; from = c.word_end_[e++]) {
        const std::string_view word(c.words_.data() + from, c.word_end_[e] - from);
        if (static_cast<std::uint64_t>(std::count(word.begin(), word.end(), ' ')) != order - 1) {
          throw BadChainFile("unsound: an entry of another order");
        }
      }
    }
    if (begin != word_bytes) throw BadChainFile("unsound: bytes after the last word");
    if (c.first_[0] != 0 || c.first_[entries] != successors) {
      throw BadChainFile("unsound: successor places out of order");
    }
    for (std::uint64_t e = 0; e < entries; ++e) {
      if (c.first_[e + 1] < c.first_[e])
        throw BadChainFile("unsound: successor places out of order");
    }
    for (const std::uint32_t next : c.next_) {
      if (next >= entries) throw BadChainFile("unsound: a successor names no entry");
    }
    for (const std::uint8_t prob : c.prob_) {
      if (prob > 100) throw BadChainFile("unsound: a percentage above 100");
    }
    c.derive();
    return c;
  }
};

void save_chain(const Chain& chain, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::system_error(errno, std::generic_category(), path);
  Sink out(file);
  ChainFile::write(chain, out);
  int error = out.failed() ? errno : 0;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (out.failed() || error != 0) {
    throw std::system_error(error != 0 ? error : EIO, std::generic_category(), path);
  }
}

Chain load_chain(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), path);
  if (S_ISREG(st.st_mode)) {
    Source in(fd, static_cast<std::uint64_t>(st.st_size), path);
    return ChainFile::read(in);
  }
  // A pipe or the like: its length shows only at its end.
  std::string bytes;
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), path);
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  return load_chain_bytes(bytes);
}

std::string chain_file_bytes(const Chain& chain) {
  std::string bytes;
  Sink out(&bytes);
  ChainFile::write(chain, out);
  return bytes;
}

Chain load_chain_bytes(std::string_view bytes) {
  Source in(bytes);
  return ChainFile::read(in);
}

}  // namespace zorvend
