// NULL, freed and foreign handles on every kind of entry: an error code and
// a text, never a crash; texts are never NULL; models outlive the
// environment they were made in.
#include <string>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

static void null_and_freed_models() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model(env);
  QLXmodel *dead = make_model(env);
  QLXfreemodel(dead);
  // A foreign pointer: memory that is not a handle of ours.
  static long long junk[8] = {0x1234, 0x5678};
  auto *foreign = reinterpret_cast<QLXmodel *>(junk);
  // An environment handle passed as a model is foreign too.
  auto *env_as_model = reinterpret_cast<QLXmodel *>(env);

  for (QLXmodel *bad : {static_cast<QLXmodel *>(nullptr), dead, foreign, env_as_model}) {
    int iv = 77;
    double dv = 77;
    char *sv = nullptr;
    CHECK_EQ(QLXgetintattr(bad, "NumVars", &iv), QLX_ERROR_NULL_ARGUMENT);
    CHECK_EQ(iv, 0);
    CHECK_EQ(QLXgetdblattrelement(bad, "LB", 0, &dv), QLX_ERROR_NULL_ARGUMENT);
    CHECK_EQ(dv, 0.0);
    CHECK_EQ(QLXgetstrattr(bad, "ModelName", &sv), QLX_ERROR_NULL_ARGUMENT);
    CHECK_STR(sv, "");
    CHECK_EQ(QLXaddvar(bad, 0, nullptr, nullptr, 0, 0, 1, 'C', "x"), QLX_ERROR_NULL_ARGUMENT);
    CHECK_EQ(QLXupdatemodel(bad), QLX_ERROR_NULL_ARGUMENT);
    CHECK_EQ(QLXfreemodel(bad), QLX_ERROR_NULL_ARGUMENT);
    CHECK(QLXgetenv(bad) == nullptr);
    CHECK(QLXcopymodel(bad) == nullptr);
    CHECK_EQ(QLXgetnumattributes(bad), 0);
    CHECK_EQ(QLXisattravailable(bad, "NumVars"), 0);
    CHECK(QLXgetmerrormsg(bad) != nullptr);
    CHECK(std::string(QLXgetmerrormsg(bad)).size() > 0);
    // The catalogue answers without a model.
    int dt = -1, ot = -1, st = -1;
    CHECK_EQ(QLXgetattrinfo(bad, "x", &dt, &ot, &st), 0);
    CHECK_EQ(dt, 2);
    CHECK_EQ(ot, 1);
    CHECK_EQ(st, 0);
  }
  QLXupdatemodel(dead);
  CHECK_STR(QLXgetmerrormsg(dead), "Model has been freed");
  QLXgetintattr(nullptr, "NumVars", nullptr);
  CHECK_STR(QLXgetmerrormsg(nullptr), "Null model argument");
  QLXfreemodel(m);
  QLXfreeenv(env);
}

static void environments() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model(env);
  QLXenv *own = QLXgetenv(m);
  CHECK(own != nullptr && own != env);
  CHECK(QLXgetenv(m) == own);
  // The model's own environment belongs to the model.
  CHECK_EQ(QLXfreeenv(own), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXsetintparam(own, "UpdateMode", 0), 0);
  // Freeing the creating environment leaves the model fully usable.
  CHECK_EQ(QLXfreeenv(env), 0);
  CHECK_EQ(QLXfreeenv(env), QLX_ERROR_NULL_ARGUMENT);
  CHECK_STR(QLXgeterrormsg(env), "Environment has been freed");
  CHECK_EQ(QLXgetparamtype(env, "TimeLimit"), -1);
  CHECK_EQ(QLXgetnumparams(env), 0);
  char *name = nullptr;
  CHECK_EQ(QLXgetparamname(env, 0, &name), QLX_ERROR_NULL_ARGUMENT);
  CHECK_STR(name, "");
  CHECK_EQ(QLXaddvar(m, 0, nullptr, nullptr, 1.0, 0.0, 1.0, 'C', "x"), 0);
  CHECK_EQ(QLXupdatemodel(m), 0);
  CHECK_EQ(int_attr(m, "NumVars"), 1);
  int um = -1;
  QLXgetintparaminfo(own, "UpdateMode", &um, nullptr, nullptr, nullptr);
  CHECK_EQ(um, 0);
  // Freeing the model turns its own environment into a tombstone too.
  QLXenv *conc = QLXgetconcurrentenv(m, 3);
  CHECK(conc != nullptr && conc == QLXgetconcurrentenv(m, 3));
  CHECK(QLXgetconcurrentenv(m, 64) == nullptr);
  CHECK(QLXgetmultiobjenv(m, -1) == nullptr);
  CHECK_EQ(QLXdiscardconcurrentenvs(m), 0);
  CHECK_EQ(QLXsetintparam(conc, "Threads", 2), QLX_ERROR_NULL_ARGUMENT);
  QLXfreemodel(m);
  CHECK_EQ(QLXsetintparam(own, "UpdateMode", 1), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(QLXgetparamtype(own, "UpdateMode"), -1);
  CHECK_EQ(QLXmsg(own, "x\n"), QLX_ERROR_NULL_ARGUMENT);
}

static void creation_and_start() {
  QLXenv *env = nullptr;
  CHECK_EQ(QLXemptyenvadvinternal(nullptr, 0, 10, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr),
           QLX_ERROR_NULL_ARGUMENT);
  // A version mismatch still hands out the environment with the reason.
  CHECK_EQ(QLXemptyenvadvinternal(&env, 0, 11, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr),
           QLX_ERROR_INVALID_ARGUMENT);
  CHECK(env != nullptr);
  CHECK_STR(QLXgeterrormsg(env), "Version mismatch: caller 11.0.0, library 10.0.0");
  QLXfreeenv(env);
  int junk = 0;
  CHECK_EQ(QLXemptyenvadvinternal(&env, 0, 10, 0, 0, nullptr, nullptr, nullptr, &junk, nullptr,
                                  nullptr, nullptr),
           QLX_ERROR_INVALID_ARGUMENT);
  QLXfreeenv(env);

  env = make_env(false);
  QLXmodel *m = nullptr;
  CHECK_EQ(QLXnewmodel(env, &m, "m", 0, nullptr, nullptr, nullptr, nullptr, nullptr),
           QLX_ERROR_INVALID_ARGUMENT);
  CHECK(m == nullptr);
  CHECK_STR(QLXgeterrormsg(env), "Environment has not been started");
  // Remote services are refused at start, and the text never shows the value.
  CHECK_EQ(QLXsetstrparam(env, "CloudSecretKey", "s3cret"), 0);
  CHECK_EQ(QLXstartenv(env), QLX_ERROR_CLOUD);
  CHECK(std::string(QLXgeterrormsg(env)).find("s3cret") == std::string::npos);
  QLXsetstrparam(env, "CloudSecretKey", "");
  QLXsetstrparam(env, "ComputeServer", "host:1");
  CHECK_EQ(QLXstartenv(env), QLX_ERROR_NETWORK);
  QLXsetstrparam(env, "ComputeServer", "");
  CHECK_EQ(QLXstartenv(env), 0);
  CHECK_EQ(QLXstartenv(env), 0);
  CHECK_EQ(QLXnewmodel(env, &m, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  char *mn = nullptr;
  CHECK_EQ(QLXgetstrattr(m, "ModelName", &mn), 0);
  CHECK_STR(mn, "");
  QLXfreemodel(m);
  QLXfreeenv(env);
  double c[6] = {0, 0, 0, 0, 0, 0};
  env = make_env();
  CHECK_EQ(QLXgetcommstats(env, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]), 0);
  for (double v : c) CHECK_EQ(v, -1.0);
  QLXfreeenv(env);
}

// Error texts are what the module turns into exception messages: valid
// UTF-8 and at most QLX_MAX_STRLEN - 1 bytes, whatever the caller passed.
static void error_texts() {
  QLXenv *env = make_env();
  std::string name(2000, 'a');
  name[10] = '\xff';
  name[1990] = '\xc3';  // a cut-off two-byte sequence
  CHECK_EQ(QLXsetintparam(env, name.c_str(), 1), QLX_ERROR_UNKNOWN_PARAMETER);
  std::string t = QLXgeterrormsg(env);
  CHECK(t.size() <= QLX_MAX_STRLEN - 1);
  CHECK(t.find('\xff') == std::string::npos);
  CHECK(t.rfind("...") == t.size() - 3);
  CHECK_EQ(QLXsetstrparam(env, "LogFile", "bad\xc0\xafname"), QLX_ERROR_INVALID_ARGUMENT);
  QLXmodel *m = make_model(env);
  QLXaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'C', "x");
  QLXupdatemodel(m);
  double v;
  CHECK_EQ(QLXgetdblattrelement(m, "\xed\xa0\x80", 0, &v), QLX_ERROR_UNKNOWN_ATTRIBUTE);
  CHECK_STR(QLXgetmerrormsg(m), "Unknown attribute '\x3f\x3f\x3f'");
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// Freed handles stay tombstones for ever, so what a created and freed model
// keeps must be small and fixed: its handle and its environment's handle
// (QLX_HANDLE_TOMBSTONE_BYTES each, see core/core.h). Counted with glibc's
// malloc statistics over many cycles, after a first round has made the
// library's one-time allocations; other allocators (sanitizers) report
// nothing and the check is skipped.
static void freed_models_keep_only_their_tombstones() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  QLXenv *env = make_env();
  auto cycle = [&] {
    QLXmodel *m = make_model(env);
    QLXaddvar(m, 0, nullptr, nullptr, 1.0, 0, 1, 'C', "x");
    QLXupdatemodel(m);
    QLXfreemodel(m);
  };
  for (int k = 0; k < 1000; ++k) cycle();
  const size_t before = mallinfo2().uordblks;
  if (before == 0) return;
  const int n = 100000;
  for (int k = 0; k < n; ++k) cycle();
  const double kept = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before)) / n;
  std::printf("bytes kept per created and freed model: %.1f\n", kept);
  CHECK(kept <= 40.0);
  QLXfreeenv(env);
#endif
}

int main() {
  error_texts();
  null_and_freed_models();
  environments();
  creation_and_start();
  freed_models_keep_only_their_tombstones();
  return check_report("test_handles");
}
