// The thread pool of the supernodal LDL' factorisation (kkt_ldl.h): its
// threaded plan's subtrees and the top's shared updates run on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/forced_unwind.h"
#include "solve/linalg/kkt_ldl/kkt_ldl.h"

namespace qlx {

// The threads of a factorisation: the calling thread (participant 0) and
// n - 1 workers, started once and kept. run() hands out tasks 0 .. ntasks-1
// to whichever participant is free and returns once all are done: a worker
// that wakes late (on a busy machine) finds them taken and waits again, so
// a run never waits for a thread that has no task. A task is claimed with
// its run's number, so a late worker never takes a later run's task.
class SupernodalLdl::Pool {
 public:
  explicit Pool(int n) {
    try {
      for (int p = 1; p < n; ++p) threads_.emplace_back([this, p] { loop(p); });
    } catch (...) {
      qlx::rethrow_forced_unwind();
      stop_all();
      throw;
    }
  }
  ~Pool() { stop_all(); }

  void run(int ntasks, const std::function<void(int, int)> &f) {
    if (ntasks <= 0) return;
    std::uint64_t run;
    {
      std::lock_guard<std::mutex> g(m_);
      f_ = &f, ntasks_ = ntasks, finished_ = 0;
      run = ++run_;
      next_.store(run << 32, std::memory_order_release);
    }
    if (ntasks > 1) wake_.notify_all();
    work(0, run, f, ntasks);
    std::unique_lock<std::mutex> g(m_);
    done_.wait(g, [&] { return finished_ == ntasks; });
  }

 private:
  // Claims and does tasks of run `run` while there are any.
  void work(int p, std::uint64_t run, const std::function<void(int, int)> &f, int ntasks) {
    for (;;) {
      std::uint64_t v = next_.load(std::memory_order_acquire);
      int t;
      do {
        t = static_cast<int>(v & 0xffffffffu);
        if ((v >> 32) != run || t >= ntasks) return;
      } while (!next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel));
      f(t, p);
      std::lock_guard<std::mutex> g(m_);
      if (++finished_ == ntasks) done_.notify_one();
    }
  }
  void loop(int p) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
      wake_.wait(g, [&] { return quit_ || run_ != seen; });
      if (quit_) return;
      seen = run_;
      const auto *f = f_;
      const int ntasks = ntasks_;
      g.unlock();
      work(p, seen, *f, ntasks);
      g.lock();
    }
  }
  void stop_all() {
    {
      std::lock_guard<std::mutex> g(m_);
      quit_ = true;
    }
    wake_.notify_all();
    for (auto &t : threads_) t.join();
    threads_.clear();
  }

  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  const std::function<void(int, int)> *f_ = nullptr;  // the run's tasks (valid while any is unclaimed or running)
  int ntasks_ = 0, finished_ = 0;
  std::uint64_t run_ = 0;
  bool quit_ = false;
  std::atomic<std::uint64_t> next_{0};  // the run's number, then its next task
};

}  // namespace qlx
