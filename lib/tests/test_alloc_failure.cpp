// Calls made while every allocation fails: the file and JSON calls that
// keep a model's error text on success return QLX_ERROR_OUT_OF_MEMORY and
// let no exception out, also when copying that text is the first thing to
// fail. This program replaces the global operator new to make that happen.
#include <cstdlib>
#include <new>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

static bool g_fail_allocations = false;

void *operator new(std::size_t n) {
  if (g_fail_allocations) throw std::bad_alloc();
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

// Runs `call` with every allocation failing; -1 when an exception escaped it.
template <class F>
static int starved(F &&call) {
  int rc = 0;
  g_fail_allocations = true;
  try {
    rc = call();
  } catch (...) {
    rc = -1;
  }
  g_fail_allocations = false;
  return rc;
}

static void file_calls_report_out_of_memory() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model_with_vars(env, 2);
  const std::string lp = scratch_file("starved.lp"), sol = scratch_file("starved.sol");
  CHECK_EQ(QLXwrite(m, lp.c_str()), 0);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(QLXwrite(m, sol.c_str()), 0);
  // An error text too long for a string's own buffer: copying it allocates.
  int v = 0;
  CHECK(QLXgetintattr(m, "NoSuchAttributeWithALongName", &v) != 0);
  CHECK(std::strlen(QLXgetmerrormsg(m)) > 16);

  CHECK_EQ(starved([&] { return QLXwrite(m, lp.c_str()); }), QLX_ERROR_OUT_OF_MEMORY);
  CHECK_EQ(starved([&] { return QLXread(m, sol.c_str()); }), QLX_ERROR_OUT_OF_MEMORY);
  char *json = nullptr;
  CHECK_EQ(starved([&] { return QLXgetjsonsolution(m, &json); }), QLX_ERROR_OUT_OF_MEMORY);
  CHECK(json == nullptr);
  // With memory back, the calls work again.
  CHECK_EQ(QLXwrite(m, lp.c_str()), 0);
  CHECK_EQ(QLXgetjsonsolution(m, &json), 0);
  CHECK(json != nullptr);
  QLXfree(json);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

int main() {
  file_calls_report_out_of_memory();
  return check_report("test_alloc_failure");
}
