// Inside the project only, not installed: memory straight from the system
// for large working tables and texts, the one place where its use of
// memory differs between POSIX systems and Windows (memory_posix.cpp and
// memory_windows.cpp, which CMake picks).

#ifndef ZORVEND_CHAIN_SYS_MEMORY_H_
#define ZORVEND_CHAIN_SYS_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zorvend::detail {

// The size of the pages `give_back` works in.
inline constexpr std::size_t kPageBytes = 4096;

// `bytes` of zeroed memory mapped for the purpose, on huge pages where the
// system offers them unless not `huge`; nullptr when the system has none to
// give. Small pages suit memory written in order or only in part: a huge
// page becomes resident whole at its first write.
void* map_zeroed(std::size_t bytes, bool huge = true);

// Returns memory that `map_zeroed` gave, all `bytes` of it.
void unmap(void* p, std::size_t bytes);

// Grows memory that `map_zeroed` gave from `bytes` to `new_bytes`, what it
// holds kept and the rest zeroed, by moving its pages rather than copying
// them: where it now is, or nullptr, the memory left as it was, where the
// system cannot.
void* remap(void* p, std::size_t bytes, std::size_t new_bytes);

// Gives the pages [`p`, `p` + `bytes`) of mapped memory back to the system
// (both multiples of kPageBytes); they read as zero afterwards.
void give_back(void* p, std::size_t bytes);

// Gives the whole pages within the `bytes` bytes at `p` back to the system;
// they read as zero afterwards. For large blocks about to be freed: a heap
// keeps freed blocks, and their pages stay resident until reused.
void give_back_whole_pages(void* p, std::size_t bytes);

// The whole pages within the `bytes` bytes at `p`: the first one and the
// bytes they hold, 0 when there are none. The pages at the edges may hold
// other data.
std::pair<void*, std::size_t> whole_pages(void* p, std::size_t bytes);

// Asks for huge pages where the system offers them for the pages of
// [`p`, `p` + `bytes`), heap memory not yet written and to be written in
// order: each is made at its first write, as a small one would be, but
// with one call to the system in place of hundreds.
void advise_huge(void* p, std::size_t bytes);

// Has the pages of [`p`, `p` + `bytes`), heap memory not yet written,
// made ready for writing now, on huge pages where the system offers them, so
// that threads each calling it for a share of a large array share the
// clearing of its pages, and later writes find them in place. Nothing is
// written; where the system cannot, the first writes make them as before.
void populate(void* p, std::size_t bytes);

// The most memory this process can be given now, as the system tells it
// before any is asked for: the physical memory free for it (on Linux also
// within its control group's limit; on Windows the commit charge left),
// bounded by the process's limits (RLIMIT_AS and RLIMIT_DATA; on Windows
// its job's and its address space). UINT64_MAX when nothing is known.
std::uint64_t memory_limit();

}  // namespace zorvend::detail

#endif  // ZORVEND_CHAIN_SYS_MEMORY_H_
