// A chain to the bytes of its file (chain/file/format.h), written as they
// come with the checksum of all before them at the end.

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "chain/file.h"
#include "chain/file/chain_file.h"
#include "chain/file/checksum.h"
#include "chain/file/format.h"
#include "chain/sys/os.h"

namespace zorvend {
namespace file {

// Where a chain file goes: an open file or a string, with the hash of all so far.
class Sink {
 public:
  Sink(int fd, const std::string& name) : fd_(fd), name_(&name) {
    XXH64_reset(&hash_, 0);
    buffer_.reserve(kBuffer);
  }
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
    add_to(&hash_, data, n);
    put(data, n);
  }

  // The hash of everything before it, which ends the file; then all is written.
  void end() {
    std::uint64_t sum = XXH64_digest(&hash_);
    to_little(&sum, 1);
    put(&sum, sizeof sum);
    if (bytes_ == nullptr) os::write_all(fd_, buffer_.data(), buffer_.size(), *name_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBuffer = std::size_t{1} << 20;

  void put(const void* data, std::size_t n) {
    if (bytes_ != nullptr) {
      bytes_->append(static_cast<const char*>(data), n);
      return;
    }
    if (buffer_.size() + n > kBuffer) {
      os::write_all(fd_, buffer_.data(), buffer_.size(), *name_);
      buffer_.clear();
    }
    if (n >= kBuffer) {
      os::write_all(fd_, data, n, *name_);
    } else {
      buffer_.append(static_cast<const char*>(data), n);
    }
  }

  int fd_ = -1;
  const std::string* name_ = nullptr;
  std::string* bytes_ = nullptr;
  std::string buffer_;
  XXH64_state_t hash_;
};

void write_to(const Chain& chain, const CopyIndex* copies, int fd, const std::string& name) {
  Sink out(fd, name);
  ChainFile::write(chain, copies, out);
}

}  // namespace file

void ChainFile::write(const Chain& c, const CopyIndex* copies, file::Sink& out) {
  using namespace file;
  if (copies != nullptr && copies->n() > kMaxCopy) {
    throw std::invalid_argument("save_chain: a copy index of N above " + std::to_string(kMaxCopy));
  }
  out.bytes(kMagic, sizeof kMagic);
  Header header{kVersion,
                static_cast<std::uint32_t>(c.order_),
                c.word_end_.size(),
                c.next_.size(),
                c.words_.size(),
                static_cast<std::uint8_t>(c.rule_),
                c.by_hand_,
                0,
                copies != nullptr ? 1u : 0u};
  to_little(&header.version, 1);
  header.swap_to_little();
  out.bytes(&header, sizeof header);
  out.numbers(c.word_end_.data(), c.word_end_.size());
  out.numbers(c.first_.data(), c.first_.size());
  out.numbers(c.next_.data(), c.next_.size());
  out.numbers(c.prob_.data(), c.prob_.size());
  out.bytes(c.words_.data(), c.words_.size());
  if (copies != nullptr) {
    const std::string bytes = copies->bytes();
    std::uint64_t length = bytes.size();
    to_little(&length, 1);
    out.bytes(kCopiesTag, sizeof kCopiesTag);
    out.bytes(&length, sizeof length);
    out.bytes(bytes.data(), bytes.size());
  }
  out.end();
}

void save_chain_stdout(const Chain& chain, const CopyIndex* copies) {
  static const std::string kName = "standard output";
  file::write_to(chain, copies, 1, kName);  // descriptor 1 is standard output on every system
}

std::string chain_file_bytes(const Chain& chain, const CopyIndex* copies) {
  std::string bytes;
  file::Sink out(&bytes);
  ChainFile::write(chain, copies, out);
  return bytes;
}

}  // namespace zorvend
