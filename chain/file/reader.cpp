// A chain file's bytes to a chain: the header read and checked first, then
// the arrays, read on several threads where the file is large; then the
// checksum is taken beside the checks of the chain (soundness.cpp).

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chain/file.h"
#include "chain/file/chain_file.h"
#include "chain/file/checksum.h"
#include "chain/file/format.h"
#include "chain/sys/memory.h"
#include "chain/sys/os.h"

namespace zorvend {
namespace file {

// Where a chain file comes from: a regular file read at offsets of its own
// (`positional`), another open file read as it comes, or bytes in memory.
// The bytes left are known but for a pipe, which shows its length only at
// its end.
class Source {
 public:
  Source(int fd, std::optional<std::uint64_t> left, bool positional, const std::string& name)
      : fd_(fd), positional_(positional && left), left_(left), name_(&name) {}
  explicit Source(std::string_view bytes) : memory_(bytes), left_(bytes.size()) {}

  // The bytes not yet read, when known.
  std::optional<std::uint64_t> left() const { return left_; }

  // Reads `n` bytes into `data`; fewer than `n` before the end is a file cut short.
  void bytes(void* data, std::size_t n) {
    if (n == 0) return;
    if (get(data, n) != n) refuse("cut short");
  }

  // Puts the next `n` numbers after those of `values`, a large array of a
  // regular file or of memory read on all of `crew`'s threads, a share each.
  // When the length is not known, the array grows only as its bytes
  // arrive, so that a header's sizes alone never take memory.
  template <class Values>
  void append(Values& values, std::uint64_t n, detail::Crew& crew) {
    using T = typename Values::value_type;
    const std::size_t old = values.size();
    if (left_) {
      // The pages made first on all threads, then the bytes read into them.
      const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
      values.reserve(old + static_cast<std::size_t>(n));
      detail::make_room(values, crew);
      values.resize(old + static_cast<std::size_t>(n));
      char* const data = reinterpret_cast<char*>(values.data() + old);
      if ((positional_ || fd_ < 0) && bytes >= kBytesPerThread) {
        shared_out(data, bytes, crew);
      } else {
        this->bytes(data, bytes);
      }
    } else {
      constexpr std::uint64_t kFirst = (std::uint64_t{1} << 16) / sizeof(T);
      for (std::uint64_t done = 0; done < n;) {
        const std::uint64_t step = std::min(n - done, std::max(done, kFirst));
        values.resize(old + done + step);
        bytes(values.data() + old + done, step * sizeof(T));
        done += step;
      }
    }
    to_little(values.data() + old, values.size() - old);
  }

  // For a regular file: whether the sum of all its bytes but the last 8 is
  // the number those hold, read a block at a time in memory of its own, and
  // whether the heads of its `sections` sections, which follow the header's
  // `arrays` bytes, fit in it. Nothing for any other source.
  // Whether the source is a regular file with holes (see os::has_holes).
  bool has_holes() const { return positional_ && os::has_holes(fd_); }

  std::optional<bool> sum_first(std::uint64_t arrays, std::uint64_t sections) const {
    if (!positional_) return std::nullopt;
    const std::uint64_t size = at_ + *left_;
    for (std::uint64_t s = 0, at = at_ + arrays; s < sections; ++s) {
      char head[kSectionHead];
      std::uint64_t length;
      if (os::read_at(fd_, head, sizeof head, at, *name_) != sizeof head) refuse("cut short");
      std::memcpy(&length, head + 4, sizeof length);
      to_little(&length, 1);
      const std::uint64_t left = size - at - sizeof head;
      if (left < kSumBytes || length > left - kSumBytes ||
          (sections - s - 1) * kSectionHead > left - kSumBytes - length) {
        refuse("its sizes go past its end: cut short or damaged");
      }
      at += sizeof head + length;
    }
    constexpr std::size_t kBlock = std::size_t{4} << 20;
    std::vector<char> block(kBlock);
    XXH64_state_t hash;
    XXH64_reset(&hash, 0);
    for (std::uint64_t at = 0; at < size - kSumBytes;) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - kSumBytes - at));
      if (os::read_at(fd_, block.data(), n, at, *name_) != n) refuse("cut short");
      add_to(&hash, block.data(), n);
      at += n;
    }
    std::uint64_t stored;
    if (os::read_at(fd_, &stored, sizeof stored, size - kSumBytes, *name_) != sizeof stored) {
      refuse("cut short");
    }
    to_little(&stored, 1);
    return XXH64_digest(&hash) == stored;
  }

  // Whether nothing follows what was read.
  bool at_end() {
    if (left_) return *left_ == 0;
    char byte;
    return get(&byte, 1) == 0;
  }

 private:
  // Reads the next `bytes` bytes into `data`, a share on each of `crew`'s threads.
  void shared_out(char* data, std::size_t bytes, detail::Crew& crew) {
    const std::vector<std::size_t> bounds = detail::page_cuts(data, bytes, crew.size());
    crew.run([&](std::size_t p) {
      const std::size_t from = bounds[p], size = bounds[p + 1] - from;
      if (fd_ < 0) {
        std::memcpy(data + from, memory_.data() + at_ + from, size);
      } else if (os::read_at(fd_, data + from, size, at_ + from, *name_) != size) {
        refuse("cut short");
      }
    });
    at_ += bytes;
    *left_ -= bytes;
  }

  // Up to `n` bytes into `data`: fewer only at the end.
  std::size_t get(void* data, std::size_t n) {
    if (left_) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *left_));
    std::size_t done = 0;
    if (fd_ < 0) {
      std::memcpy(data, memory_.data() + at_, n);
      at_ += n;
      done = n;
    } else if (positional_) {
      done = os::read_at(fd_, data, n, at_, *name_);
      at_ += done;
    } else {
      auto* out = static_cast<char*>(data);
      while (done < n) {
        const std::size_t got = os::read_some(fd_, out + done, n - done, *name_);
        if (got == 0) break;
        done += got;
      }
    }
    if (left_) *left_ -= done;
    return done;
  }

  int fd_ = -1;
  bool positional_ = false;
  std::string_view memory_;
  std::uint64_t at_ = 0;  // in `memory_`, or in the file when positional
  std::optional<std::uint64_t> left_;
  const std::string* name_ = nullptr;
};

namespace {

// The magic and the header of a file, as they stand in it (`bytes`, of which
// the first `size`), and with its numbers in this machine's order.
struct Head {
  char bytes[sizeof kMagic + sizeof(Header)];
  std::size_t size;
  Header header;
};

// The magic, the version and the header of `in`; a file of another kind or
// version refused.
Head read_header(Source& in) {
  Head head{};
  // The magic first: a file of another kind is refused after its first bytes.
  try {
    in.bytes(head.bytes, sizeof kMagic);
  } catch (const BadChainFile&) {
    refuse("too short to be a chain file");
  }
  if (std::memcmp(head.bytes, kMagic, sizeof kMagic) != 0) refuse("not a chain file");
  Header& header = head.header;
  constexpr std::size_t kAfterVersion = sizeof kMagic + sizeof header.version;
  in.bytes(head.bytes + sizeof kMagic, sizeof header.version);
  std::memcpy(&header.version, head.bytes + sizeof kMagic, sizeof header.version);
  to_little(&header.version, 1);
  const std::uint32_t version = header.version;
  if (version != 1 && version != kVersion) {
    throw BadChainFile("a chain file of version " + std::to_string(version) +
                       "; this program reads versions 1 and " + std::to_string(kVersion));
  }
  // Version 1 ends before the rule: a chain of the space rule made from a text.
  head.size = sizeof kMagic + (version == 1 ? kHeaderV1 : kHeaderV2);
  in.bytes(head.bytes + kAfterVersion, head.size - kAfterVersion);
  std::memcpy(reinterpret_cast<char*>(&header) + sizeof header.version, head.bytes + kAfterVersion,
              head.size - kAfterVersion);
  header.swap_to_little();
  return head;
}

// The sections after the arrays, each one's tag and length too, as they
// stand in the file (for its sum), and what they are.
struct Sections {
  std::vector<char> bytes;
  bool unknown = false, twice = false;
  std::optional<std::pair<std::size_t, std::size_t>> index;  // its place in `bytes`
};

// Reads `n` sections of `in`. Their tags are judged only once the sum is
// checked, so that a damaged file is said to be damaged.
Sections read_sections(Source& in, std::uint64_t n, detail::Crew& crew) {
  Sections read;
  std::vector<char>& rest = read.bytes;
  for (std::uint64_t s = 0; s < n; ++s) {
    char tag[4];
    std::uint64_t length;
    in.bytes(tag, sizeof tag);
    in.bytes(&length, sizeof length);
    rest.insert(rest.end(), tag, tag + sizeof tag);
    rest.insert(rest.end(), reinterpret_cast<char*>(&length),
                reinterpret_cast<char*>(&length) + sizeof length);
    to_little(&length, 1);
    if (const auto left = in.left();
        left && (*left < kSumBytes || length > *left - kSumBytes ||
                 (n - s - 1) * kSectionHead > *left - kSumBytes - length)) {
      refuse("its sizes go past its end: cut short or damaged");
    }
    const std::size_t at = rest.size();
    in.append(rest, length, crew);
    const bool copies = std::memcmp(tag, kCopiesTag, sizeof tag) == 0;
    if (copies && !read.index) {
      read.index.emplace(at, rest.size() - at);
    } else {
      (copies ? read.twice : read.unknown) = true;
    }
  }
  return read;
}

// Bytes of a file read into memory: `n` numbers of `size` bytes at `data`.
struct Span {
  const void* data;
  std::size_t n;
  std::size_t size;
};

// Whether the XXH64 of `spans`' bytes one after another, as they stand in
// the file (numbers little-endian), is `stored`, the file's last 8 bytes.
bool sum_is(const std::vector<Span>& spans, std::uint64_t stored) {
  XXH64_state_t hash;
  XXH64_reset(&hash, 0);
  for (const Span& span : spans) {
    if (std::endian::native == std::endian::big && span.size > 1) {
      // Turned back into the file's order a block at a time.
      alignas(8) unsigned char block[4096];
      const auto* from = static_cast<const unsigned char*>(span.data);
      const std::size_t per = sizeof block / span.size;
      for (std::size_t i = 0; i < span.n; i += per) {
        const std::size_t k = std::min(per, span.n - i);
        std::memcpy(block, from + i * span.size, k * span.size);
        for (std::size_t j = 0; j < k; ++j)
          std::reverse(block + j * span.size, block + (j + 1) * span.size);
        add_to(&hash, block, k * span.size);
      }
    } else if (span.n > 0) {
      add_to(&hash, span.data, span.n * span.size);
    }
  }
  to_little(&stored, 1);
  return XXH64_digest(&hash) == stored;
}

}  // namespace
}  // namespace file

Chain ChainFile::read(file::Source& in, std::size_t threads, std::optional<CopyIndex>* copies) {
  using namespace file;
  const Head head = read_header(in);
  const Header& header = head.header;
  check_header(header, in.left());
  // A chain that cannot fit is refused at once, before its bytes are read
  // (as they come, a pipe's would take all there is).
  const std::uint64_t room = detail::memory_limit();
  if (loaded_bytes(header) > room) throw std::bad_alloc();
  // A file whose chain would take more than half of that, or one with holes,
  // which no save makes, has its sum checked first, so that a damaged one is
  // refused without being held.
  if (loaded_bytes(header) > room / 2 || in.has_holes()) {
    const std::uint64_t arrays = array_bytes(header.entries, header.successors) + header.word_bytes;
    if (in.sum_first(arrays, header.sections) == false) {
      refuse("damaged: its checksum does not match");
    }
  }

  if (threads == 0) {
    threads = threads_for(array_bytes(header.entries, header.successors) + header.word_bytes);
  }
  // One of the threads is kept for the sum, which is taken beside the checks.
  detail::Crew crew(threads > 1 ? threads - 1 : 1);
  Chain c;
  c.order_ = header.order;
  c.rule_ = static_cast<WordRule>(header.rule);
  c.by_hand_ = header.by_hand == 1;
  c.first_.clear();
  in.append(c.word_end_, header.entries, crew);
  in.append(c.first_, header.entries + 1, crew);
  in.append(c.next_, header.successors, crew);
  in.append(c.prob_, header.successors, crew);
  in.append(c.words_, header.word_bytes, crew);
  const Sections sections = read_sections(in, header.sections, crew);
  std::uint64_t stored;
  in.bytes(&stored, sizeof stored);
  const bool whole = in.at_end();

  // The sum beside the checks, which only read the arrays: a damaged
  // file is said to be damaged, whatever the checks found.
  const std::vector<Span> spans{{head.bytes, head.size, 1},
                                {c.word_end_.data(), c.word_end_.size(), 8},
                                {c.first_.data(), c.first_.size(), 4},
                                {c.next_.data(), c.next_.size(), 4},
                                {c.prob_.data(), c.prob_.size(), 1},
                                {c.words_.data(), c.words_.size(), 1},
                                {sections.bytes.data(), sections.bytes.size(), 1}};
  std::optional<bool> sum_right;
  std::exception_ptr unsound;
  const auto sum = [&] { sum_right = sum_is(spans, stored); };
  const auto checks = [&] {
    try {
      check(c, crew);
    } catch (...) {
      unsound = std::current_exception();
    }
  };
  if (threads > 1) {
    detail::Crew side(2);
    side.run([&](std::size_t i) { i == 0 ? checks() : sum(); });
  } else {
    checks();
  }
  if (!sum_right) sum();  // no thread for it
  if (!*sum_right) refuse("damaged: its checksum does not match");
  if (!whole) refuse("its sizes do not fill it: damaged");
  if (sections.unknown) refuse("a section this program does not know");
  if (sections.twice) refuse("damaged: two copy indexes");
  if (unsound) std::rethrow_exception(unsound);
  if (sections.index) {
    CopyIndex index = CopyIndex::from_bytes(
        std::string_view(sections.bytes.data() + sections.index->first, sections.index->second));
    if (index.n() <= c.order_) refuse("unsound: a copy index of runs no longer than its own");
    if (index.n() > kMaxCopy) {
      throw BadChainFile("unsound: a copy index of runs longer than " +
                         std::to_string(kMaxCopy + 1) + " words");
    }
    if (copies != nullptr) *copies = std::move(index);
  }
  return c;
}

namespace {

// The chain of the file open as `fd`, named `name`, and its copy index into `copies`.
Chain load(int fd, bool positional, const std::string& name, std::optional<CopyIndex>* copies) {
  const std::optional<std::uint64_t> left = os::bytes_left(fd);
  file::Source in(fd, left, positional, name);
  return ChainFile::read(in, 0, copies);
}

Chain load_path(const std::string& path, std::optional<CopyIndex>* copies) {
  const int fd = os::open_read(path);
  struct Closer {
    int fd;
    ~Closer() { os::close(fd); }
  } closer{fd};
  return load(fd, true, path, copies);
}

const std::string& stdin_name() {
  static const std::string kName = "standard input";
  return kName;
}

}  // namespace

Chain load_chain(const std::string& path) { return load_path(path, nullptr); }

Chain load_chain_stdin() { return load(os::standard_input(), false, stdin_name(), nullptr); }

ChainAndIndex load_chain_and_index(const std::string& path) {
  ChainAndIndex loaded;
  loaded.chain = load_path(path, &loaded.copies);
  return loaded;
}

ChainAndIndex load_chain_and_index_stdin() {
  ChainAndIndex loaded;
  loaded.chain = load(os::standard_input(), false, stdin_name(), &loaded.copies);
  return loaded;
}

Chain load_chain_bytes(std::string_view bytes) { return load_chain_and_index_bytes(bytes).chain; }

ChainAndIndex load_chain_and_index_bytes(std::string_view bytes) {
  return detail::load_chain_and_index_bytes(bytes, 0);
}

namespace detail {

ChainAndIndex load_chain_and_index_bytes(std::string_view bytes, std::size_t threads) {
  file::Source in(bytes);
  ChainAndIndex loaded;
  loaded.chain = ChainFile::read(in, threads, &loaded.copies);
  return loaded;
}

}  // namespace detail

}  // namespace zorvend
