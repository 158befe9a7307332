// Inside the project only, not installed: the library's one thread runner,
// a crew of threads started once for a build, a load or the reading of a
// large text and reused by every step of it, each step's work shared out
// among them; and fresh memory made by them. Work is never run on more
// threads than the crew has: a step inside another (a chain's successors
// within a build of two chains) runs on the same crew, never on threads
// of its own.
//
//   detail::Crew crew(4);
//   crew.run([&](std::size_t i) { part(i); });     // part(0) to part(3) at once
//   crew.share(64, [&](std::size_t i) { part(i); });  // 64 parts, as threads come free

#ifndef ZORVEND_CHAIN_THREADS_H_
#define ZORVEND_CHAIN_THREADS_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "chain/sys/memory.h"

namespace zorvend::detail {

// The caller's thread and threads of its own, started once and kept waiting
// between pieces of work, which costs far less than starting them anew.
class Crew {
 public:
  // A crew of `n` threads (at least 1) with the caller's; fewer when the
  // system gives no more.
  explicit Crew(std::size_t n) {
    try {
      threads_.reserve(n > 1 ? n - 1 : 0);
      for (std::size_t i = 1; i < n; ++i) threads_.emplace_back([this, i] { serve(i); });
    } catch (const std::system_error&) {  // no more threads: the crew is smaller
    }
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // The threads, the caller's with them.
  std::size_t size() const { return threads_.size() + 1; }

  // Runs `work(i)` for every i below size(), work(0) on the caller's
  // thread, and returns when all have ended; then throws the exception of
  // the lowest i that threw.
  template <class Work>
  void run(Work work) {
    run(size(), work);
  }

  // The same for every i below `n` (at most size()), each on a thread of
  // its own; the other threads have nothing to do.
  template <class Work>
  void run(std::size_t n, Work work) {
    std::vector<std::exception_ptr> errors(size());
    const std::function<void(std::size_t)> job = [&](std::size_t i) noexcept {
      if (i >= n) return;
      try {
        work(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    };
    if (!threads_.empty() && n > 1) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        left_ = threads_.size();
        ++round_;
      }
      wake_.notify_all();
    }
    job(0);
    if (!threads_.empty() && n > 1) {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return left_ == 0; });
    }
    for (const std::exception_ptr& error : errors) {
      if (error) std::rethrow_exception(error);
    }
  }

  // Runs `work(i)`, or `work(i, thread)` with the number of the thread that
  // runs it (below size(), for what each thread keeps), for every i below
  // `n`, on up to `most` of the threads (all of them unless told), each
  // taking the next i as it is done with its last, so that a thread held up
  // by the system holds up the rest less; returns when all have ended, then
  // throws an exception that one of them threw. After one, no more work is
  // taken.
  template <class Work>
  void share(std::size_t n, Work work, std::size_t most = std::size_t(-1)) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    run(std::min({n, most, size()}), [&](std::size_t thread) {
      try {
        for (std::size_t i; !failed.load(std::memory_order_relaxed) &&
                            (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
          if constexpr (std::is_invocable_v<Work&, std::size_t, std::size_t>) {
            work(i, thread);
          } else {
            work(i);
          }
        }
      } catch (...) {
        failed = true;
        throw;
      }
    });
  }

 private:
  void serve(std::size_t i) {
    std::uint64_t seen = 0;
    for (;;) {
      const std::function<void(std::size_t)>* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
        job = job_;
      }
      (*job)(i);
      const std::lock_guard<std::mutex> lock(mutex_);
      if (--left_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t left_ = 0;     // threads still at the current work
  std::uint64_t round_ = 0;  // the pieces of work given so far
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The bounds of `parts` ranges of [0, `n`) of about equal weight: range p
// is [bounds[p], bounds[p + 1]), `before(i)` the weight of [0, i), which
// grows with i. A range may be empty.
template <class Before>
std::vector<std::size_t> split(std::size_t n, std::size_t parts, Before before) {
  std::vector<std::size_t> bounds(parts + 1, n);
  bounds[0] = 0;
  const auto whole = static_cast<double>(before(n));
  for (std::size_t p = 1; p < parts; ++p) {
    // The first i whose weight before it reaches range p's start.
    const double start = whole * static_cast<double>(p) / static_cast<double>(parts);
    std::size_t low = bounds[p - 1], high = n;
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (static_cast<double>(before(mid)) < start) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    bounds[p] = low;
  }
  return bounds;
}

// The bounds of `parts` stretches of the `bytes` bytes at `data`, cut where
// the memory's huge pages would be, so that no two stretches make the same page.
inline std::vector<std::size_t> page_cuts(const void* data, std::size_t bytes, std::size_t parts) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  std::vector<std::size_t> bounds(parts + 1, bytes);
  bounds[0] = 0;
  for (std::size_t p = 1; p < parts; ++p) {
    const std::uintptr_t cut = (at + bytes / parts * p + kHuge - 1) & ~(kHuge - 1);
    bounds[p] = std::max(bounds[p - 1], std::min<std::size_t>(bytes, cut - at));
  }
  return bounds;
}

// Makes the pages of `values`' room beyond its size, reserved but not yet
// written, on all of `crew`'s threads at once (see populate); for a few
// bytes, nothing.
template <class Values>
void make_room(Values& values, Crew& crew) {
  const std::size_t bytes =
      (values.capacity() - values.size()) * sizeof(typename Values::value_type);
  if (bytes < (std::size_t{1} << 20)) return;
  char* const data = reinterpret_cast<char*>(values.data() + values.size());
  const std::vector<std::size_t> bounds = page_cuts(data, bytes, crew.size());
  crew.run([&](std::size_t p) { populate(data + bounds[p], bounds[p + 1] - bounds[p]); });
}

// `n` zeroed values, whose pages `crew` makes.
template <class T, class Values = std::vector<T>>
Values zeroed(std::size_t n, Crew& crew) {
  Values values;
  values.reserve(n);
  make_room(values, crew);
  values.resize(n, T{});
  return values;
}

}  // namespace zorvend::detail

#endif  // ZORVEND_CHAIN_THREADS_H_
