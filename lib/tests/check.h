// A tiny assertion kit for the library's C-level tests: each failed check
// prints where it failed and what it saw, and main() returns the failure count.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// Being static, the counters exist once per source file that includes this header, so check_report
// sees only the checks made in its own file.
static int g_check_failures = 0;
static int g_check_count = 0;

// The do-while makes the macro one statement, usable in an unbraced if with an else. A failed
// check is counted and the test goes on.
#define CHECK(cond)                                                        \
  do {                                                                     \
    ++g_check_count;                                                       \
    if (!(cond)) {                                                         \
      ++g_check_failures;                                                  \
      std::fprintf(stderr, "%s:%d: CHECK(%s) failed\n", __FILE__, __LINE__, #cond); \
    }                                                                      \
  } while (0)

// One value of a failed CHECK_EQ, printed by its kind; a type with no
// printed form shows as "?".
template <class T>
static void check_print(const T &v) {
  // bool and char are integral types too, so they come before the integral branches; placed later,
  // true would print as 1. if constexpr drops the branches that do not apply, so a cast that T
  // cannot make is not compiled.
  if constexpr (std::is_same_v<T, bool>) {
    std::fputs(v ? "true" : "false", stderr);
  } else if constexpr (std::is_same_v<T, char>) {
    std::fprintf(stderr, "'%c' (%d)", v, static_cast<int>(v));
  } else if constexpr (std::is_enum_v<T>) {
    std::fprintf(stderr, "%lld", static_cast<long long>(v));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    std::fprintf(stderr, "%lld", static_cast<long long>(v));
  } else if constexpr (std::is_integral_v<T>) {
    std::fprintf(stderr, "%llu", static_cast<unsigned long long>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    std::fprintf(stderr, "%.17g", static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    std::fprintf(stderr, "\"%s\"", v.c_str());
  } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    std::fprintf(stderr, "%p", static_cast<const void *>(v));
  } else {
    std::fputs("?", stderr);
  }
}

template <class A, class B>
static void check_eq_failed(const A &a, const B &b, const char *ea, const char *eb,
                            const char *file, int line) {
  ++g_check_failures;
  std::fprintf(stderr, "%s:%d: %s == %s failed: ", file, line, ea, eb);
  check_print(a);
  std::fputs(" != ", stderr);
  check_print(b);
  std::fputc('\n', stderr);
}

// Each argument is evaluated once and copied. auto turns a string literal or char array into a
// pointer, so two texts would be compared by address; CHECK_STR compares their characters.
#define CHECK_EQ(a, b)                                                     \
  do {                                                                     \
    ++g_check_count;                                                       \
    auto _va = (a);                                                        \
    auto _vb = (b);                                                        \
    if (!(_va == _vb)) check_eq_failed(_va, _vb, #a, #b, __FILE__, __LINE__); \
  } while (0)

// The allowance is absolute near zero and relative for large b: expecting 2.8 with tol 1e-9 allows
// 3.8e-9. The negated <= makes a NaN on either side fail; two equal infinities fail as well, as
// their difference is NaN.
#define CHECK_NEAR(a, b, tol)                                              \
  do {                                                                     \
    ++g_check_count;                                                       \
    double _va = (a), _vb = (b);                                           \
    if (!(std::fabs(_va - _vb) <= (tol) * (1.0 + std::fabs(_vb)))) {       \
      ++g_check_failures;                                                  \
      std::fprintf(stderr, "%s:%d: %s = %.12g, expected %.12g\n", __FILE__, __LINE__, #a, _va, _vb); \
    }                                                                      \
  } while (0)

// Both texts are compared within one call, so a pointer into a temporary
// (f().c_str()) stays valid while it is read.
static inline void check_str(const char *a, const char *b, const char *expr, const char *file,
                              int line) {
  ++g_check_count;
  // A null a counts as a failure, but b must point to a text.
  if (!a || std::strcmp(a, b) != 0) {
    ++g_check_failures;
    std::fprintf(stderr, "%s:%d: %s = \"%s\", expected \"%s\"\n", file, line, expr,
                 a ? a : "(null)", b);
  }
}
#define CHECK_STR(a, b) check_str((a), (b), #a, __FILE__, __LINE__)

// Returns 1 for any number of failures; a raw count used as an exit status could wrap to 0 at 256.
// Call it last, since it reads the counters as they stand.
static inline int check_report(const char *name) {
  std::printf("%s: %d checks, %d failed\n", name, g_check_count, g_check_failures);
  return g_check_failures == 0 ? 0 : 1;
}

// Whether perm holds each of 0 .. n-1 once (an order of n rows).
inline bool is_permutation_of(const std::vector<int> &perm, int n) {
  std::vector<int> seen(static_cast<size_t>(n), 0);
  // The range test comes before seen[v] is indexed, and seen[v]++ is nonzero at the second sight
  // of a value. With repeats ruled out, a matching size proves that none is missing: for n = 3,
  // {0, 2} fails only on its size.
  for (int v : perm)
    if (v < 0 || v >= n || seen[v]++) return false;
  return static_cast<int>(perm.size()) == n;
}
