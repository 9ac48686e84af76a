// The batch service of the process, refusal of an unknown manager, and the
// local file store: a request's life
// (submitted, completed or failed, read, discarded), identifier checks
// before any path is formed, and secrets kept out of the store and the log.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

namespace fs = std::filesystem;

static std::string g_log;
static int collect(const char *msg, void *) {
  g_log += msg;
  return 0;
}

static QLXmodel *tagged_lp(QLXenv *env, bool tag) {
  QLXmodel *m = make_model(env);
  QLXaddvar(m, 0, nullptr, nullptr, 1.0, 0.0, 4.0, 'C', "x");
  QLXaddvar(m, 0, nullptr, nullptr, 2.0, 0.0, 4.0, 'C', "y");
  int ind[] = {0, 1};
  double val[] = {1, 1};
  QLXaddconstr(m, 2, ind, val, '<', 3, "c");
  QLXsetintattr(m, "ModelSense", -1);
  QLXupdatemodel(m);
  if (tag) QLXsetstrattrelement(m, "VTag", 1, "ytag");
  return m;
}

static std::string read_all(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

static int int_battr(QLXbatch *b, const char *name) {
  int v = -1;
  QLXgetbatchintattr(b, name, &v);
  return v;
}

static std::string str_battr(QLXbatch *b, const char *name) {
  char *s = nullptr;
  QLXgetbatchstrattr(b, name, &s);
  return s ? s : "(null)";
}

static void unknown_manager_and_embedded() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXmodel *m = tagged_lp(env, true);
  char id[QLX_MAX_STRLEN] = "junk";
  // The service of this process: the request is queued and solved by a
  // worker thread; the call returns its identifier at once.
  CHECK_EQ(QLXoptimizebatch(m, id), 0);
  CHECK_EQ(std::string(id).size(), static_cast<size_t>(36));
  QLXbatch *b = nullptr;
  CHECK_EQ(QLXgetbatch(env, id, &b), 0);
  // Polled for up to two minutes at least, far beyond the milliseconds the
  // solve takes: a busy machine or an instrumented build only makes the
  // loop go round more often.
  for (int k = 0; k < 60000 && int_battr(b, "BatchStatus") == QLX_BATCH_SUBMITTED; ++k) {
    usleep(2000);
    QLXupdatebatch(b);
  }
  CHECK_EQ(int_battr(b, "BatchStatus"), QLX_BATCH_COMPLETED);
  char *json = nullptr;
  CHECK_EQ(QLXgetbatchjsonsolution(b, &json), 0);
  CHECK(json && std::string(json).find("\"VTag\": \"ytag\", \"VarName\": \"y\", \"X\": 3") != std::string::npos);
  QLXfree(json);
  CHECK_EQ(QLXdiscardbatch(b), 0);
  CHECK_EQ(QLXupdatebatch(b), QLX_ERROR_DATA_NOT_AVAILABLE);
  QLXfreebatch(b);

  // In two steps: the handle is made without reading the request, which
  // QLXupdatebatch then finds missing, the text on the handle's own
  // environment; QLXgetbatch puts the same text on the caller's.
  CHECK_EQ(QLXopenbatch(env, "0123", &b), 0);
  CHECK_EQ(int_battr(b, "BatchStatus"), 0);
  CHECK_EQ(QLXupdatebatch(b), QLX_ERROR_INVALID_ARGUMENT);
  CHECK(std::string(QLXgeterrormsg(QLXgetbatchenv(b))).find("'0123'") != std::string::npos);
  CHECK(std::string(QLXgeterrormsg(env)).find("'0123'") == std::string::npos);
  QLXfreebatch(b);
  CHECK_EQ(QLXgetbatch(env, "0123", &b), QLX_ERROR_INVALID_ARGUMENT);
  CHECK(b == nullptr && std::string(QLXgeterrormsg(env)).find("'0123'") != std::string::npos);
  CHECK_EQ(QLXopenbatch(env, "../x", &b), QLX_ERROR_INVALID_ARGUMENT);
  CHECK(b == nullptr);

  QLXsetstrparam(QLXgetenv(m), "CSManager", "http://example.invalid");
  CHECK_EQ(QLXoptimizebatch(m, id), QLX_ERROR_NETWORK);
  CHECK_STR(id, "");
  CHECK(std::string(QLXgetmerrormsg(m)).find("Unknown batch manager") != std::string::npos);
  QLXsetstrparam(env, "CSManager", "http://example.invalid");
  b = reinterpret_cast<QLXbatch *>(1);
  CHECK_EQ(QLXgetbatch(env, "abc", &b), QLX_ERROR_NETWORK);
  CHECK(b == nullptr);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// The worker entry refuses what it cannot serve before touching a network.
static void worker_refusals() {
  volatile int stop = 1;
  CHECK_EQ(QLXrunbatchworker(nullptr, &stop), QLX_ERROR_NULL_ARGUMENT);
  QLXenv *env = make_env(false);
  QLXsetintparam(env, "OutputFlag", 0);
  CHECK_EQ(QLXrunbatchworker(env, &stop), QLX_ERROR_INVALID_ARGUMENT);  // not started
  QLXstartenv(env);
  CHECK_EQ(QLXrunbatchworker(env, nullptr), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(QLXrunbatchworker(env, &stop), QLX_ERROR_NETWORK);  // CSManager is not redis://
  QLXsetstrparam(env, "CSManager", "redis://127.0.0.1:6379");
  QLXsetstrparam(env, "CSGroup", "a/b");
  CHECK_EQ(QLXrunbatchworker(env, &stop), QLX_ERROR_INVALID_ARGUMENT);
  CHECK(std::string(QLXgeterrormsg(env)).find("CSGroup") != std::string::npos);
  CHECK_EQ(QLXrunbatchworkeropts(env, &stop, 0.1, 0, 0), QLX_ERROR_INVALID_ARGUMENT);  // claim time
  CHECK(std::string(QLXgeterrormsg(env)).find("claim time") != std::string::npos);
  // The status report needs a Redis manager.
  char *report = reinterpret_cast<char *>(1);
  CHECK_EQ(QLXgetbatchmanagerstatus(nullptr, &report), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(QLXgetbatchmanagerstatus(env, nullptr), QLX_ERROR_NULL_ARGUMENT);
  QLXsetstrparam(env, "CSManager", "");
  CHECK_EQ(QLXgetbatchmanagerstatus(env, &report), QLX_ERROR_NETWORK);
  CHECK(report == nullptr);
  QLXfreeenv(env);
}

static void request_life(const fs::path &store) {
  QLXenv *env = make_env(false);
  std::string mgr = "file:" + store.string();
  QLXsetstrparam(env, "CSManager", mgr.c_str());
  QLXsetstrparam(env, "CSAPISecret", "s3cr3t-value");
  QLXsetlogcallbackfuncenv(env, collect, nullptr);
  CHECK_EQ(QLXstartenv(env), 0);  // a local store is not a remote service

  QLXmodel *untagged = tagged_lp(env, false);
  char id[QLX_MAX_STRLEN];
  CHECK_EQ(QLXoptimizebatch(untagged, id), QLX_ERROR_INVALID_ARGUMENT);
  CHECK(std::string(QLXgetmerrormsg(untagged)).find("at least one tag") != std::string::npos);

  QLXmodel *m = tagged_lp(env, true);
  CHECK_EQ(QLXoptimizebatch(m, id), 0);
  CHECK_EQ(std::string(id).size(), static_cast<size_t>(36));
  QLXbatch *b = nullptr;
  CHECK_EQ(QLXgetbatch(env, id, &b), 0);
  CHECK(QLXgetbatchenv(b) != nullptr);
  CHECK_EQ(int_battr(b, "batchstatus"), QLX_BATCH_COMPLETED);
  CHECK_EQ(int_battr(b, "BatchErrorCode"), 0);
  CHECK(str_battr(b, "batchid") == id);

  struct Flag {
    const char *name;
    int rc, flags;
  };
  const Flag flags[] = {{"batcherrorcode", 0, 17}, {"BATCHERRORMESSAGE", 0, 19},
                        {"batchid", 0, 19},        {"batchstatus", 0, 17},
                        {"nosuch", QLX_ERROR_UNKNOWN_ATTRIBUTE, 0}};
  for (const Flag &f : flags) {
    int v = -1;
    CHECK_EQ(QLXgetbatchattrflags(b, f.name, &v), f.rc);
    CHECK_EQ(v, f.flags);
  }
  CHECK(std::string(QLXgeterrormsg(QLXgetbatchenv(b))).find("nosuch") != std::string::npos);
  int iv = -1;
  CHECK(QLXgetbatchintattr(b, "BatchID", &iv) != 0);
  CHECK_EQ(iv, 0);  // always written
  CHECK(str_battr(b, "BatchStatus") == "");

  // The solution lists the tagged variable only: max x + 2y, x + y <= 3 -> y = 3.
  char *json = nullptr;
  CHECK_EQ(QLXgetbatchjsonsolution(b, &json), 0);
  std::string js = json ? json : "";
  QLXfree(json);
  CHECK(js.find("\"VTag\": \"ytag\", \"VarName\": \"y\", \"X\": 3") != std::string::npos);
  CHECK(js.find("\"ObjVal\": 6") != std::string::npos);
  fs::path out = store / "sol.json";
  CHECK_EQ(QLXwritebatchjsonsolution(b, out.string().c_str()), 0);
  CHECK(read_all(out) == js);
  CHECK_EQ(QLXabortbatch(b), QLX_ERROR_INVALID_ARGUMENT);  // completed, not in progress
  CHECK_EQ(QLXretrybatch(b), QLX_ERROR_INVALID_ARGUMENT);

  // Secrets never reach the store or the log.
  for (const auto &e : fs::recursive_directory_iterator(store))
    if (e.is_regular_file()) CHECK(read_all(e.path()).find("s3cr3t") == std::string::npos);
  CHECK(g_log.find("s3cr3t") == std::string::npos);

  // Discarded: gone for new handles and for the data, cached values kept.
  CHECK_EQ(QLXdiscardbatch(b), 0);
  CHECK_EQ(QLXgetbatchjsonsolution(b, &json), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK(json == nullptr);
  CHECK_EQ(QLXupdatebatch(b), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(int_battr(b, "BatchStatus"), QLX_BATCH_COMPLETED);
  QLXbatch *b2 = nullptr;
  CHECK_EQ(QLXgetbatch(env, id, &b2), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(QLXfreebatch(b), 0);
  CHECK_EQ(QLXgetbatchintattr(b, "BatchStatus", &iv), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(iv, 0);
  CHECK(QLXgetbatchenv(b) == nullptr);
  CHECK_EQ(QLXfreebatch(b), QLX_ERROR_NULL_ARGUMENT);

  // A solve failure is the request's outcome, not the call's.
  QLXmodel *q = tagged_lp(env, true);
  int qi[] = {0}, qj[] = {0};
  double qv[] = {1.0};
  QLXaddqconstr(q, 0, nullptr, nullptr, 1, qi, qj, qv, '=', 4.0, "qc");
  QLXupdatemodel(q);
  CHECK_EQ(QLXoptimizebatch(q, id), 0);
  CHECK_EQ(QLXgetbatch(env, id, &b), 0);
  CHECK_EQ(int_battr(b, "BatchStatus"), QLX_BATCH_FAILED);
  CHECK_EQ(int_battr(b, "BatchErrorCode"), QLX_ERROR_QCP_EQUALITY_CONSTRAINT);
  CHECK(str_battr(b, "BatchErrorMessage").find("'qc'") != std::string::npos);
  CHECK_EQ(QLXgetbatchjsonsolution(b, &json), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(QLXretrybatch(b), 0);  // solved again, fails again
  CHECK_EQ(int_battr(b, "BatchStatus"), QLX_BATCH_FAILED);
  QLXfreebatch(b);

  // Identifiers: unknown ones are named, malformed ones never touch a path.
  const char *ids[] = {"42", "../../etc", "ABC", "", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0"};
  for (const char *bad : ids) {
    b = reinterpret_cast<QLXbatch *>(1);
    CHECK_EQ(QLXgetbatch(env, bad, &b), QLX_ERROR_INVALID_ARGUMENT);
    CHECK(b == nullptr);
  }
  QLXgetbatch(env, "42", &b);
  CHECK_STR(QLXgeterrormsg(env), "No batch request with ID '42'");
  CHECK(!fs::exists(store / ".." / ".." / "etc" / "status"));

  CHECK_EQ(QLXgetnumbatchattributes(nullptr), 0);
  CHECK_EQ(QLXgetnumbatchattributes(env), 4);
  char *name = nullptr;
  CHECK_EQ(QLXgetbatchattrname(env, 2, &name), 0);
  CHECK_STR(name, "BatchID");
  CHECK_EQ(QLXgetbatchattrname(env, 4, &name), QLX_ERROR_INDEX_OUT_OF_RANGE);
  CHECK_STR(name, "");
  CHECK_EQ(QLXabortbatch(nullptr), QLX_ERROR_NULL_ARGUMENT);

  QLXfreemodel(q);
  QLXfreemodel(m);
  QLXfreemodel(untagged);
  QLXfreeenv(env);
}

// What 100,000 requests submitted, solved and discarded keep: only the
// caller's batch handle and its environment (a tombstone of 16 bytes each,
// see core/core.h); the service's own copy of a model and the environment
// it is solved in take no handle slot and leave nothing. Counted with
// glibc's malloc statistics, a thousand requests at a time, after a few
// rounds have made the service's one-time allocations; other allocators
// (sanitizers) report nothing and the check is skipped.
static void discarded_requests_keep_only_the_callers_handle() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  if (mallinfo2().uordblks == 0) return;
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXmodel *m = tagged_lp(env, true);
  std::vector<std::string> ids(1000);
  auto round = [&] {
    for (std::string &id : ids) {
      char text[QLX_MAX_STRLEN];
      CHECK_EQ(QLXoptimizebatch(m, text), 0);
      id = text;
    }
    for (const std::string &id : ids) {
      QLXbatch *b = nullptr;
      CHECK_EQ(QLXgetbatch(env, id.c_str(), &b), 0);
      for (int k = 0; k < 1000000 && int_battr(b, "BatchStatus") == QLX_BATCH_SUBMITTED; ++k) {
        usleep(100);
        QLXupdatebatch(b);
      }
      CHECK_EQ(int_battr(b, "BatchStatus"), QLX_BATCH_COMPLETED);
      CHECK_EQ(QLXdiscardbatch(b), 0);
      QLXfreebatch(b);
    }
  };
  for (int k = 0; k < 5; ++k) round();
  const size_t before = mallinfo2().uordblks;
  const int rounds = 100;
  for (int k = 0; k < rounds; ++k) round();
  const double kept = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before)) / (rounds * 1000.0);
  std::printf("bytes kept per discarded request: %.1f\n", kept);
  CHECK(kept <= 40.0);
  QLXfreemodel(m);
  QLXfreeenv(env);
#endif
}

int main() {
  discarded_requests_keep_only_the_callers_handle();
  unknown_manager_and_embedded();
  worker_refusals();
  fs::path store = fs::temp_directory_path() / ("qlx_batch_test_" + std::to_string(::getpid()));
  fs::remove_all(store);
  request_life(store);
  fs::remove_all(store);
  return check_report("test_batch");
}
