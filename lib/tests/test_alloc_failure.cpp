// Calls made while every allocation fails: they return an error code
// (QLX_ERROR_OUT_OF_MEMORY where the call has a guard) and let no exception
// out, also when building or copying an error text is the first thing to
// fail. This program replaces the global operator new to make that happen,
// on the starving thread only: a solver's own threads keep their memory.
#include <cstdlib>
#include <new>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

static thread_local bool g_fail_allocations = false;

// Every unaligned form is replaced, the nothrow and array ones too: what one
// form allocates another may free (a sort's temporary buffer comes from the
// nothrow form and goes back through the plain one), and a sanitizer build
// reports memory freed by another family than the one that allocated it.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  return g_fail_allocations ? nullptr : std::malloc(n ? n : 1);
}
void *operator new(std::size_t n) {
  if (void *p = operator new(n, std::nothrow)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return operator new(n, std::nothrow); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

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

// What a call of the table below is given: a started environment, a small
// MIP solved once with a callback (whose data, kept from that run, is stale
// now) and, for calls run inside a callback, the live callback data.
struct Ctx {
  QLXenv *env = nullptr;
  QLXmodel *m = nullptr;
  void *stale = nullptr;
  void *cbdata = nullptr;
};

static int keep_cbdata(QLXmodel *, void *cbdata, int, void *usr) {
  static_cast<Ctx *>(usr)->stale = cbdata;
  return 0;
}

// A call that builds or copies an error text; `starved_rc` is its result with
// every allocation failing, `rc` and `text` (on the environment when
// `text_on_env`, else on the model; nullptr: none) those with memory.
struct Row {
  const char *call;
  bool in_callback;
  int starved_rc;
  int rc;
  const char *text;
  bool text_on_env;
  int (*run)(Ctx &);
};

const Row kRows[] = {
    {"QLXrelaxmodel without relaxedP", false, QLX_ERROR_OUT_OF_MEMORY, QLX_ERROR_NULL_ARGUMENT,
     "Null argument 'relaxedP'", false, [](Ctx &c) { return QLXrelaxmodel(c.m, nullptr); }},
    {"QLXdualmodel without dualP", false, QLX_ERROR_OUT_OF_MEMORY, QLX_ERROR_NULL_ARGUMENT,
     "Null argument 'dualP'", true, [](Ctx &c) { return QLXdualmodel(c.m, nullptr); }},
    {"QLXgetbatchattrname out of range", false, QLX_ERROR_OUT_OF_MEMORY, QLX_ERROR_INDEX_OUT_OF_RANGE,
     "Batch attribute index 99 out of range (there are 4)", true,
     [](Ctx &c) {
       char *name = nullptr;
       return QLXgetbatchattrname(c.env, 99, &name);
     }},
    {"QLXismodelfile", false, 0, 1, nullptr, false,
     [](Ctx &) { return QLXismodelfile("a_model_file_with_a_long_name.lp"); }},
    {"QLXisattrfile", false, 0, 1, nullptr, false,
     [](Ctx &) { return QLXisattrfile("a_solution_file_with_a_long_name.sol"); }},
    {"QLXcbget with stale data", false, QLX_ERROR_CALLBACK, QLX_ERROR_CALLBACK,
     "Callback data is no longer valid", false,
     [](Ctx &c) {
       double v = 0;
       return QLXcbget(c.stale, QLX_CB_MIP, QLX_CB_MIP_NODCNT, &v);
     }},
    {"QLXgetcbwhatinfo of an unknown item", true, QLX_ERROR_OUT_OF_MEMORY, QLX_ERROR_INVALID_ARGUMENT,
     "Unknown callback item 123456", false,
     [](Ctx &c) {
       int type = 0, size = 0;
       return QLXgetcbwhatinfo(c.cbdata, 123456, &type, &size);
     }},
    {"QLXcbstoponemultiobj of an objective not in progress", true, QLX_ERROR_OUT_OF_MEMORY,
     QLX_ERROR_INVALID_ARGUMENT, "Objective 99 is not in progress", false,
     [](Ctx &c) { return QLXcbstoponemultiobj(c.m, c.cbdata, 99); }},
};

// A row being run: its results starved, then with memory (-2: not run yet).
struct Run {
  const Row *row;
  Ctx *ctx;
  int starved_rc = -2, rc = -2;
};

// Starved first: a text stored before would leave its room behind, and
// storing another text there would not allocate.
static void run_row(Run &r) {
  r.starved_rc = starved([&] { return r.row->run(*r.ctx); });
  r.rc = r.row->run(*r.ctx);
}

static int run_row_in_callback(QLXmodel *, void *cbdata, int, void *usr) {
  Run &r = *static_cast<Run *>(usr);
  if (r.rc == -2) {
    r.ctx->cbdata = cbdata;
    run_row(r);
  }
  return 0;
}

static void calls_building_texts_report_out_of_memory() {
  for (const Row &row : kRows) {
    Ctx c;
    c.env = make_env();
    QLXsetintparam(c.env, "OutputFlag", 0);
    c.m = make_model(c.env);
    const double obj[] = {5, 4}, ub[] = {10, 10};
    const int ind[] = {0, 1};
    const double val[] = {2, 3};
    QLXaddvars(c.m, 2, 0, nullptr, nullptr, nullptr, obj, nullptr, ub, "II", nullptr);
    QLXaddconstr(c.m, 2, ind, val, '<', 7.5, nullptr);
    QLXsetintattr(c.m, "ModelSense", -1);
    QLXsetcallbackfunc(c.m, keep_cbdata, &c);
    CHECK_EQ(QLXoptimize(c.m), 0);
    CHECK(c.stale != nullptr);

    Run r{&row, &c};
    if (row.in_callback) {
      QLXsetcallbackfunc(c.m, run_row_in_callback, &r);
      CHECK_EQ(QLXoptimize(c.m), 0);
    } else {
      run_row(r);
    }
    const int failures = g_check_failures;
    CHECK_EQ(r.starved_rc, row.starved_rc);
    CHECK_EQ(r.rc, row.rc);
    if (row.text)
      CHECK_EQ(std::string(row.text_on_env ? QLXgeterrormsg(c.env) : QLXgetmerrormsg(c.m)),
               std::string(row.text));
    if (g_check_failures != failures) std::fprintf(stderr, "  in the row: %s\n", row.call);
    QLXfreemodel(c.m);
    QLXfreeenv(c.env);
  }
}

int main() {
  file_calls_report_out_of_memory();
  calls_building_texts_report_out_of_memory();
  return check_report("test_alloc_failure");
}
