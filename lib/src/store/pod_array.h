// A growable array of plain values for the large arrays of the row pool.
// A large block is a mapping of its own that grows by remapping its pages:
// a pool of many millions of entries grows without copying what it holds
// and without touching those pages again, where a std::vector allocates a
// second block, copies everything into it and frees the first (and
// malloc's own blocks of that size may come from the heap, where realloc
// copies as well). Appends can also skip the zero-filling of
// std::vector's resize when the caller writes every new entry anyway
// (grow).
//
// Large blocks stay on ordinary pages. Transparent huge pages
// (MADV_HUGEPAGE on 2 MiB-aligned blocks) cut the page faults of a large
// block of rows 500-fold, but on a virtual machine whose free memory goes
// back to the host a fresh 2 MiB page is slow to map the first time, unless
// it was freed a moment before: adding a million rows took several times as
// long there (bench/RESULTS.md).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qlx {

template <class T>
class PodArray {
  static_assert(std::is_trivially_copyable<T>::value, "PodArray holds plain values only");

 public:
  PodArray() = default;
  PodArray(const PodArray &o) { assign(o.p_, o.p_ + o.n_); }
  PodArray(PodArray &&o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) { o.p_ = nullptr, o.n_ = o.cap_ = 0; }
  PodArray &operator=(const PodArray &o) {
    if (this != &o) assign(o.p_, o.p_ + o.n_);
    return *this;
  }
  PodArray &operator=(PodArray &&o) noexcept {
    swap(o);
    return *this;
  }
  ~PodArray() { release(p_, cap_); }

  size_t size() const { return n_; }
  size_t capacity() const { return cap_; }
  bool empty() const { return n_ == 0; }
  T *data() { return p_; }
  const T *data() const { return p_; }
  T *begin() { return p_; }
  T *end() { return p_ + n_; }
  const T *begin() const { return p_; }
  const T *end() const { return p_ + n_; }
  T &operator[](size_t i) { return p_[i]; }
  const T &operator[](size_t i) const { return p_[i]; }
  T &back() { return p_[n_ - 1]; }

  // Room for at least `want` values; the block keeps its contents (and on
  // failure stays as it was: std::bad_alloc).
  void reserve(size_t want) {
    if (want <= cap_) return;
    if (want > static_cast<size_t>(-1) / sizeof(T) / 2) throw std::bad_alloc();
    size_t bytes = want * sizeof(T);
#if defined(__linux__)
    if (bytes >= kMapBytes) {
      bytes = (bytes + kPage - 1) & ~(kPage - 1);  // the mapping's whole pages are usable
      void *q;
      if (mapped(cap_)) {
        q = mremap(p_, cap_ * sizeof(T), bytes, MREMAP_MAYMOVE);
      } else {
        q = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (q != MAP_FAILED && n_) std::memcpy(q, p_, n_ * sizeof(T));
        if (q != MAP_FAILED) std::free(p_);
      }
      if (q == MAP_FAILED) throw std::bad_alloc();
      p_ = static_cast<T *>(q);
      cap_ = bytes / sizeof(T);
      return;
    }
#endif
    void *q = std::realloc(p_, bytes);
    if (!q) throw std::bad_alloc();
    p_ = static_cast<T *>(q);
    cap_ = want;
  }
  // Appends `count` values left for the caller to write; returns the first.
  // Room grows at least twofold, so appends cost amortised O(1).
  T *grow(size_t count) {
    const size_t want = n_ + count;
    if (want > cap_) reserve(want > 2 * cap_ ? want : 2 * cap_);
    T *at = p_ + n_;
    n_ = want;
    if (mapped(cap_)) map_ahead(at, count);
    return at;
  }
  void resize(size_t n) {
    if (n > n_) {
      const size_t old = n_;
      T *at = grow(n - old);
      std::memset(static_cast<void *>(at), 0, (n - old) * sizeof(T));
    } else {
      n_ = n;
    }
  }
  void resize(size_t n, const T &v) {
    const size_t old = n_;
    if (n > old) {
      T *at = grow(n - old);
      for (size_t i = 0; i < n - old; ++i) at[i] = v;
    } else {
      n_ = n;
    }
  }
  void push_back(const T &v) {
    const T copy = v;  // v may live in this array
    *grow(1) = copy;
  }
  // Appends [first, last), which may lie in this array.
  void append(const T *first, const T *last) {
    const size_t count = static_cast<size_t>(last - first);
    if (!count) return;
    // A range inside the block is found again by its offset after the
    // block has grown (and perhaps moved).
    const auto at = reinterpret_cast<uintptr_t>(first), lo = reinterpret_cast<uintptr_t>(p_);
    const bool inside = p_ && at >= lo && at < lo + n_ * sizeof(T);
    const size_t offset = inside ? (at - lo) / sizeof(T) : 0;
    T *out = grow(count);
    if (inside)
      std::memmove(static_cast<void *>(out), p_ + offset, count * sizeof(T));
    else
      std::memcpy(static_cast<void *>(out), reinterpret_cast<const T *>(at), count * sizeof(T));
  }
  void assign(const T *first, const T *last) {
    PodArray fresh;
    fresh.append(first, last);
    swap(fresh);
  }
  void clear() { n_ = 0; }
  void swap(PodArray &o) noexcept {
    std::swap(p_, o.p_), std::swap(n_, o.n_), std::swap(cap_, o.cap_);
  }

 private:
  // Blocks of 1 MiB and more are mappings of their own; a block's kind
  // follows from its capacity.
  static constexpr size_t kMapBytes = size_t{1} << 20, kPage = 4096;
  static bool mapped(size_t cap) {
#if defined(__linux__)
    return cap * sizeof(T) >= kMapBytes;
#else
    (void)cap;
    return false;
#endif
  }
  // Asks the kernel to map the pages of `count` new entries at `at` in one
  // call (MADV_POPULATE_WRITE: Linux 5.14 and later, where the system's
  // headers have it), where the caller's writes would take a page fault
  // for each 4 KiB page (a million rows added in chunks: bench/RESULTS.md).
  // Ranges of a few pages are left to the faults;
  // a kernel without the advice refuses it, and the pages then fault in as
  // before.
  static void map_ahead(T *at, size_t count) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (count * sizeof(T) < 4 * kPage) return;
    const uintptr_t lo = reinterpret_cast<uintptr_t>(at) & ~(uintptr_t{kPage} - 1);
    const uintptr_t hi = (reinterpret_cast<uintptr_t>(at + count) + kPage - 1) & ~(uintptr_t{kPage} - 1);
    madvise(reinterpret_cast<void *>(lo), hi - lo, MADV_POPULATE_WRITE);
#else
    (void)at, (void)count;
#endif
  }
  static void release(T *p, size_t cap) {
#if defined(__linux__)
    if (p && mapped(cap)) {
      munmap(p, cap * sizeof(T));
      return;
    }
#endif
    std::free(p);
  }
  T *p_ = nullptr;
  size_t n_ = 0, cap_ = 0;
};

}  // namespace qlx
