// Inside the project only, not installed: a crew of threads that does one
// piece of work after another, each shared out among them, and fresh memory
// made by them, for the loading of chain files and the reading of large texts.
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

#include "chain/memory.h"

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
    std::vector<std::exception_ptr> errors(size());
    const std::function<void(std::size_t)> job = [&](std::size_t i) noexcept {
      try {
        work(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    };
    if (!threads_.empty()) {
      const std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      left_ = threads_.size();
      ++round_;
    }
    wake_.notify_all();
    job(0);
    if (!threads_.empty()) {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return left_ == 0; });
    }
    for (const std::exception_ptr& error : errors) {
      if (error) std::rethrow_exception(error);
    }
  }

  // Runs `work(i)`, or `work(i, thread)` with the number of the thread that
  // runs it (below size(), for what each thread keeps), for every i below
  // `n`, each thread taking the next i as it is done with its last, so that
  // a thread held up by the system holds up the rest less; returns when all
  // have ended, then throws an exception that one of them threw.
  template <class Work>
  void share(std::size_t n, Work work) {
    std::atomic<std::size_t> next{0};
    run([&](std::size_t thread) {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
        if constexpr (std::is_invocable_v<Work&, std::size_t, std::size_t>) {
          work(i, thread);
        } else {
          work(i);
        }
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
    // The first i whose weight before it reaches the share.
    const double share = whole * static_cast<double>(p) / static_cast<double>(parts);
    std::size_t low = bounds[p - 1], high = n;
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (static_cast<double>(before(mid)) < share) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    bounds[p] = low;
  }
  return bounds;
}

// The bounds of `parts` shares of the `bytes` bytes at `data`, cut where the
// memory's huge pages would be, so that no two shares make the same page.
inline std::vector<std::size_t> shares(const void* data, std::size_t bytes, std::size_t parts) {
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
  const std::vector<std::size_t> bounds = shares(data, bytes, crew.size());
  crew.run([&](std::size_t p) { populate(data + bounds[p], bounds[p + 1] - bounds[p]); });
}

// Runs `work(i, worker)` for every i below `n` on up to `threads` threads
// started for it, the caller's among them, each taking the next i as it is
// free; `worker` (below `threads`) names the thread, for tables of its own.
// Returns when all have ended, then throws the first exception any threw;
// after one, no more work is taken. Work no thread could be started for
// runs on the caller's.
template <class Work>
void share_on_threads(std::size_t n, std::size_t threads, const Work& work) {
  threads = std::max<std::size_t>(1, std::min(threads, n));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(threads);
  const auto run = [&](std::size_t worker) noexcept {
    try {
      for (std::size_t i; !failed && (i = next++) < n;) work(i, worker);
    } catch (...) {
      errors[worker] = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> started;
  try {
    started.reserve(threads - 1);
    for (std::size_t w = 1; w < threads; ++w) started.emplace_back(run, w);
  } catch (...) {  // no more threads: those started and the caller's do it all
  }
  run(0);
  for (std::thread& thread : started) thread.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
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
