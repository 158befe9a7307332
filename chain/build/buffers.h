// Inside the word chain library only: the memory of the build. Bytes that
// grow, tables for random access, and the copying of values into a chain's
// arrays; large ones mapped from the system, so that what the build frees
// goes back to it at once.

#ifndef ZORVEND_CHAIN_BUILD_BUFFERS_H_
#define ZORVEND_CHAIN_BUILD_BUFFERS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "chain/sys/memory.h"

namespace zorvend::build {

// Bytes that grow by realloc, which remaps large blocks instead of copying
// them, and that are never cleared before use. On gen's threads all but
// small ones are mapped for the purpose instead (and remapped as they grow
// where the system can, else copied): the heap of a thread keeps what is
// freed in it, while mapped memory goes back to the system as soon as it
// is freed.
class Bytes {
 public:
  Bytes() = default;
  // Mapped ones on huge pages unless not `huge` (see detail::map_zeroed).
  explicit Bytes(bool map_large, bool huge = true) : map_large_(map_large), huge_(huge) {}
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { clear(); }

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Room for `n` more bytes at the end, returned; the caller writes them and
  // then calls `grew(written)`.
  std::uint8_t* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_ + size_;
  }
  void grew(std::size_t n) { size_ += n; }

  // Room taken from `least` bytes on (4 KiB unless told), for many buffers
  // of which most stay small; before any is taken.
  void start_at(std::size_t least) { least_ = least; }

  // Room for `n` bytes in all, taken at once: mapped memory costs nothing
  // until written, and growing it again would copy it.
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n - size_);
  }

  // Gives the pages past the bytes written back to the system, for bytes
  // that are complete: on huge pages, the last one written is resident whole.
  void trim() {
    if (mapped_) detail::give_back_whole_pages(data_ + size_, capacity_ - size_);
  }

  void clear() {
    if (mapped_) {
      detail::unmap(data_, capacity_);
    } else {
      std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
  }

 private:
  // With `map_large`, mapped from this size on: a piece's streams and
  // records are a few megabytes each, and a thread's heap would keep every
  // block they outgrew.
  static constexpr std::size_t kMapped = std::size_t{64} << 10;

  void grow(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / 4 - size_) throw std::bad_alloc();
    const std::size_t capacity = std::max({least_, capacity_ * 2, size_ + n});
    if (!map_large_ || capacity < kMapped) {
      void* data = std::realloc(data_, capacity);
      if (data == nullptr) throw std::bad_alloc();
      data_ = static_cast<std::uint8_t*>(data);
    } else if (void* moved = mapped_ ? detail::remap(data_, capacity_, capacity) : nullptr) {
      data_ = static_cast<std::uint8_t*>(moved);
    } else {
      auto* data = static_cast<std::uint8_t*>(detail::map_zeroed(capacity, huge_));
      if (data == nullptr) throw std::bad_alloc();
      if (size_ > 0) std::memcpy(data, data_, size_);
      const std::size_t size = size_;
      clear();
      data_ = data;
      size_ = size;
      mapped_ = true;
    }
    capacity_ = capacity;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
  std::size_t least_ = 4096;
  bool map_large_ = false, mapped_ = false, huge_ = true;
};

// A zero-filled array for random access. Large ones are mapped for the
// purpose: their pages come zeroed from the system, and ask for huge pages,
// which spares the address translation a miss on nearly every access. Small
// ones come from the heap, which a small text's build mostly reuses.
template <class T>
class Table {
 public:
  Table() = default;
  // `n` elements; mapped from 64 KiB on with `map_always` (on gen's threads,
  // whose heaps keep what is freed in them).
  explicit Table(std::size_t n, bool map_always = false) : Table(n, map_always, true) {}

  // Room for `n` elements of which only some may be written, mapped as with
  // `map_always` but on small pages, which become resident only where written.
  static Table room(std::size_t n) { return Table(n, true, false); }

  Table(Table&& other) noexcept { swap(other); }
  Table& operator=(Table&& other) noexcept {
    Table(std::move(other)).swap(*this);
    return *this;
  }
  ~Table() {
    if (data_ == nullptr) return;
    if (!mapped_) {
      std::free(data_);
    } else {
      detail::unmap(data_, bytes_);
    }
  }

  std::size_t size() const { return size_; }
  T* data() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }

  // Gives the whole pages of elements [`begin`, `end`) back to the system;
  // they read as zero afterwards. For tables read once from front to back.
  void release(std::size_t begin, std::size_t end) {
    detail::give_back_whole_pages(data_ + begin, (end - begin) * sizeof(T));
  }

  // Writes every page once. A page read before it is first written is the
  // system's shared zero page until then, and replacing it on that write makes
  // every thread of the process flush its address translations.
  void touch() {
    const std::size_t step = std::max<std::size_t>(detail::kPageBytes / sizeof(T), 1);
    for (std::size_t i = 0; i < size_; i += step) data_[i] = T{};
  }

  void swap(Table& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(bytes_, other.bytes_);
    std::swap(mapped_, other.mapped_);
  }

 private:
  static constexpr std::size_t kMapped = std::size_t{4} << 20;
  // Smaller tables are never mapped: a mapping costs a call to the system,
  // and the heap keeps little of them.
  static constexpr std::size_t kMapSmall = std::size_t{64} << 10;

  Table(std::size_t n, bool map_always, bool huge) : size_(n) {
    if (n == 0) return;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    bytes_ = n * sizeof(T);
    mapped_ = (map_always && bytes_ >= kMapSmall) || bytes_ >= kMapped;
    void* p = nullptr;
    if (!mapped_) {
      p = std::calloc(n, sizeof(T));
      if (p == nullptr) throw std::bad_alloc();
    } else {
      p = detail::map_zeroed(bytes_, huge);
      if (p == nullptr) throw std::bad_alloc();
    }
    data_ = static_cast<T*>(p);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0, bytes_ = 0;
  bool mapped_ = false;
};

// Appends the `n` values at `first` to `values`, one of the chain's arrays,
// in one copy: growing those arrays leaves their room uncleared, and their
// vectors copy a range element by element.
template <class Values, class T>
void append(Values& values, const T* first, std::size_t n) {
  const std::size_t at = values.size();
  values.resize(at + n);
  if (n > 0) std::memcpy(values.data() + at, first, n * sizeof(T));
}

// `n` values in `values`, one of the chain's arrays, not cleared, their
// room asked for on huge pages where the system has them: for arrays
// written whole and in order.
template <class Values>
void resize_huge(Values& values, std::size_t n) {
  values.reserve(n);
  detail::advise_huge(values.data(), values.capacity() * sizeof(values[0]));
  values.resize(n);
}

}  // namespace zorvend::build

#endif  // ZORVEND_CHAIN_BUILD_BUFFERS_H_
