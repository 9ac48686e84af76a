// Appending a million rows of two terms in chunks of 4096 rows to growable
// mapped arrays laid out as the store's rows are (starts, lengths, pool
// positions and values, senses, sides), five blocks into each of four
// "models": what mapping the pages ahead of the writes does.
//   ./pages_ahead MODE [ROWS]   (FORM=0|1|2 in the environment)
// MODE 0: the writes fault the pages in; 1: each chunk's range mapped with
// MADV_POPULATE_WRITE before it is written (the store today); 2: the whole
// block's range mapped in one go before the first chunk; 3: the whole block
// mapped by a helper thread while the chunks are written; 4: the same
// helper going chunk by chunk across the arrays in the order of the writes;
// 5: two such helpers taking every other step.
// FORM 0: 21 bytes a row (64-bit start, 32-bit length, sense, side);
// 1: 17 (no length); 2: 13 (32-bit start, no length).
// Prints, a call a line: mode, milliseconds, minor page faults.
// g++ -O2 -std=c++17 -pthread pages_ahead.cpp -o pages_ahead
#include <sys/mman.h>
#include <sys/resource.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
static int MODE = 0, FORM = 0;
static const size_t PG = 4096;
static void populate(void *at, size_t bytes) {
  uintptr_t lo = (uintptr_t)at & ~(PG - 1), hi = ((uintptr_t)at + bytes + PG - 1) & ~(PG - 1);
  madvise((void *)lo, hi - lo, MADV_POPULATE_WRITE);
}
template <class T> struct Arr {
  T *p = nullptr; size_t n = 0, cap = 0;
  void reserve(size_t want) {
    if (want <= cap) return;
    size_t bytes = (want * sizeof(T) + PG - 1) & ~(PG - 1);
    void *q = p ? mremap(p, cap * sizeof(T), bytes, MREMAP_MAYMOVE) : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    p = (T *)q; cap = bytes / sizeof(T);
  }
  T *grow(size_t c) {
    size_t want = n + c;
    if (want > cap) reserve(want > 2 * cap ? want : 2 * cap);
    T *at = p + n; n = want;
    if (MODE == 1 && c * sizeof(T) >= 4 * PG) populate(at, c * sizeof(T));
    return at;
  }
  // room for a whole block; returns range to populate
  void ahead(size_t c, std::vector<std::pair<void*,size_t>> &r) {
    size_t want = n + c;
    if (want > cap) reserve(want > 2 * cap ? want : 2 * cap);
    r.push_back({p + n, c * sizeof(T)});
  }
  void free_() { if (p) munmap(p, cap * sizeof(T)); p = nullptr; n = cap = 0; }
};
struct Store { Arr<int32_t> rbeg4; Arr<int64_t> rbeg; Arr<int32_t> rlen; Arr<int> pind; Arr<double> pval; Arr<char> sense; Arr<double> rhs; };
static long faults() { rusage u; getrusage(RUSAGE_SELF, &u); return u.ru_minflt; }
int main(int argc, char **argv) {
  MODE = atoi(argv[1]); FORM = getenv("FORM") ? atoi(getenv("FORM")) : 0;
  const size_t R = argc > 2 ? atol(argv[2]) : 1000000, CH = 4096, NZ = 2 * R;
  // the expression's arrays: positions (int64) and coefficients, constants
  std::vector<int64_t> pos(NZ); std::vector<double> coef(NZ), cst(R);
  for (size_t i = 0; i < NZ; ++i) pos[i] = i % 1000000, coef[i] = (i & 1) ? -1.0 : 1.0;
  std::vector<int> cb(CH * 2), cbeg(CH + 1); std::vector<double> cv(CH * 2), crhs(CH);
  for (int model = 0; model < 4; ++model) {
    Store s;
    for (int call = 0; call < 5; ++call) {
      long f0 = faults();
      auto t0 = std::chrono::steady_clock::now();
      std::thread helper, helper2;
      if (MODE >= 2) {
        std::vector<std::pair<void*,size_t>> r;
        if (FORM == 2) s.rbeg4.ahead(R, r); else s.rbeg.ahead(R, r); if (FORM == 0) s.rlen.ahead(R, r); s.pind.ahead(NZ, r); s.pval.ahead(NZ, r); s.sense.ahead(R, r); s.rhs.ahead(R, r);
        if (MODE == 2) for (auto &x : r) populate(x.first, x.second);
        else if (MODE == 3) helper = std::thread([r] { for (auto &x : r) populate(x.first, x.second); });
        else if (MODE == 5) {
          // two helpers, each taking every other step of the chunk order
          auto part = [r, R, CH](size_t first) {
            for (size_t r0 = first * 16 * CH; r0 < R; r0 += 32 * CH)
              for (auto &x : r) { size_t per = x.second / R; size_t k = std::min(16 * CH, R - r0);
                populate((char *)x.first + r0 * per, k * per); }
          };
          helper = std::thread(part, 0);
          helper2 = std::thread(part, 1);
        }
        else helper = std::thread([r, R, CH] {
          // chunk by chunk, in the order the writes come
          for (size_t r0 = 0; r0 < R; r0 += 16 * CH)
            for (auto &x : r) { size_t per = x.second / R; size_t k = std::min(16 * CH, R - r0);
              populate((char *)x.first + r0 * per, k * per); }
        });
      }
      for (size_t r0 = 0; r0 < R; r0 += CH) {
        size_t k = std::min(CH, R - r0);
        // module: read the term arrays into the chunk
        for (size_t i = 0; i < 2 * k; ++i) cb[i] = (int)pos[2 * r0 + i], cv[i] = coef[2 * r0 + i];
        for (size_t i = 0; i < k; ++i) cbeg[i] = 2 * i, crhs[i] = -cst[r0 + i];
        // library: copy into the store
        int64_t base = s.pind.n;
        int64_t *rb = FORM == 2 ? nullptr : s.rbeg.grow(k); int32_t *rb4 = FORM == 2 ? s.rbeg4.grow(k) : nullptr; int32_t *rl = FORM == 0 ? s.rlen.grow(k) : nullptr;
        std::memcpy(s.pind.grow(2 * k), cb.data(), 2 * k * 4);
        std::memcpy(s.pval.grow(2 * k), cv.data(), 2 * k * 8);
        char *se = s.sense.grow(k); double *rh = s.rhs.grow(k);
        if (FORM == 2) for (size_t i = 0; i < k; ++i) rb4[i] = (int)(base + cbeg[i]), se[i] = '<', rh[i] = crhs[i];
        else if (FORM == 1) for (size_t i = 0; i < k; ++i) rb[i] = base + cbeg[i], se[i] = '<', rh[i] = crhs[i];
        else for (size_t i = 0; i < k; ++i) rb[i] = base + cbeg[i], rl[i] = 2, se[i] = '<', rh[i] = crhs[i];
      }
      if (helper.joinable()) helper.join();
      if (helper2.joinable()) helper2.join();
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      printf("%d %.2f %ld\n", MODE, ms, faults() - f0);
    }
    s.rbeg.free_(); s.rbeg4.free_(); s.rlen.free_(); s.pind.free_(); s.pval.free_(); s.sense.free_(); s.rhs.free_();
  }
}
