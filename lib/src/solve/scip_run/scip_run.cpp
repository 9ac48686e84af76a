// What SCIP's branch-and-bound and Ipopt, both inside SCIP's library, share
// (scip_run.h).
#include "solve/scip_run/scip_run.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "core/services.h"
#include "solve/libs/scip_api.h"
#include "solve/run/console.h"
#include "solve/run/run.h"
#include "solve/seam/outcome.h"

namespace qlx {
namespace {

// An allocation that SCIP or its LP solver said failed on this thread,
// since the run on it began.
thread_local bool t_alloc_failed = false;
// This thread is asking an instance to stop (request_scip_stop): a line
// that says SCIP refused is not the run's and is dropped.
thread_local bool t_requesting_stop = false;

// Whether `text` holds `word` (lower case), whatever the case of its
// letters. Allocates nothing: it reads lines printed as memory ran out.
bool holds_word(const char *text, const char *word) {
  for (; *text; ++text) {
    size_t k = 0;
    while (word[k] && text[k] && std::tolower(static_cast<unsigned char>(text[k])) == word[k]) ++k;
    if (!word[k]) return true;
  }
  return false;
}

// Lines that say an allocation failed: SCIP's own ("Insufficient memory
// for allocation of ... bytes"), and its LP solver's memory exceptions as
// SCIP's warnings and errors quote them ("... malloc: Could not allocate
// enough memory", "Error allocating memory", "... memory exception ...").
bool says_alloc_failed(const char *msg) {
  return holds_word(msg, "memory") &&
         (holds_word(msg, "allocat") || holds_word(msg, "out of memory") || holds_word(msg, "insufficient memory") ||
          holds_word(msg, "memory exception"));
}

// SCIP's error lines go through one printer for the whole process: into
// the log of the run on the printing thread (console.h); to stderr only
// outside a run or during a user callback, as other console output.
void on_error(void *, FILE *, const char *msg) {
  if (!msg || t_requesting_stop) return;
  scip_message_seen(msg);
  ConsoleCapture *cap = ConsoleCapture::current();
  if (!cap || !cap->take(msg, std::strlen(msg))) std::fputs(msg, stderr);
}

}  // namespace

bool scip_available(std::string &why) { return scip_api(why) != nullptr; }

IpoptOptionsFile::IpoptOptionsFile() {
  static constexpr char kOptions[] = "mumps_pivot_order 2\n";
  const char *dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/razidezu-ipopt-XXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) return;
  size_t n = sizeof(kOptions) - 1;
  bool ok = write(fd, kOptions, n) == static_cast<ssize_t>(n);
  ok = close(fd) == 0 && ok;
  if (ok) path_ = buf.data();
  else unlink(buf.data());
}

IpoptOptionsFile::~IpoptOptionsFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

bool request_scip_stop(const ScipApi *api, ScipHandle *scip, bool lp) {
  if (!scip) return false;
  const int stage = api->SCIPgetStage(scip);
  if (stage == kScipStageInit || stage == kScipStageInitSolve || stage == kScipStageFree) return false;
  t_requesting_stop = true;
  bool taken = api->SCIPinterruptSolve(scip) == kScipOkay;
  // SCIPinterruptLP is taken while solving only; the interrupt flag covers
  // every other stage.
  if (taken && lp && stage == kScipStageSolving) api->SCIPinterruptLP(scip, 1);
  t_requesting_stop = false;
  return taken;
}

void route_scip_errors(const ScipApi *api) {
  static std::once_flag once;
  std::call_once(once, [api] { api->SCIPmessageSetErrorPrinting(on_error, nullptr); });
}

void scip_message_seen(const char *msg) {
  if (msg && !t_alloc_failed && says_alloc_failed(msg)) t_alloc_failed = true;
}

namespace {

// The failures asked by a test (fail_next_scip_call), each taken once.
struct InjectedFailure {
  std::string call, line;
  int rc;
  bool made;
};
std::mutex g_injected_mutex;
std::vector<InjectedFailure> g_injected;

}  // namespace

void fail_next_scip_call(const char *call, int rc, const char *line, bool made) {
  std::lock_guard<std::mutex> lock(g_injected_mutex);
  if (!call) g_injected.clear();
  else g_injected.push_back({call, line ? line : "", rc, made});
}

int injected_scip_failure(const char *call, bool made) {
  std::string line;
  int rc = kScipOkay;
  {
    std::lock_guard<std::mutex> lock(g_injected_mutex);
    for (auto it = g_injected.begin(); it != g_injected.end(); ++it)
      if (it->call == call && it->made == made) {
        rc = it->rc, line = std::move(it->line);
        g_injected.erase(it);
        break;
      }
  }
  if (!line.empty()) on_error(nullptr, nullptr, line.c_str());
  if (rc == kScipTestThrowsBadAlloc) throw std::bad_alloc();
  return rc;
}

// SCIP's return codes that a model can cause (scip_api.h has only OKAY).
constexpr ScipRetcode kScipError = 0, kScipNoMemory = -1, kScipLpError = -6;

int scip_call_failed(Model *m, const char *call, int rc) {
  // The call and its code go to the log only: the error says what went
  // wrong in the model's terms.
  m->env()->log_line((std::string("SCIP: ") + call + " returned " + std::to_string(rc) + "\n").c_str());
  const bool alloc_failed = t_alloc_failed;
  t_alloc_failed = false;
  if (alloc_failed && (rc == kScipError || rc == kScipLpError))
    return m->fail(QLX_ERROR_OUT_OF_MEMORY,
                   "Out of memory while solving the model: the solver could not allocate the memory its linear "
                   "relaxation needs");
  switch (rc) {
    case kScipNoMemory: return m->fail(QLX_ERROR_OUT_OF_MEMORY, "Out of memory while solving the model");
    case kScipLpError:
      return m->fail(QLX_ERROR_NUMERIC,
                     "Numerical trouble: the linear relaxation of the model could not be solved (is the model "
                     "unbounded, or badly scaled?)");
    case kScipInvalidData:
      // Every number of the model was taken when it was built: in the
      // search the code is a step of SCIP's own that failed, not the model.
      if (std::strcmp(call, "SCIPsolve") == 0)
        return m->fail(QLX_ERROR_NOT_SUPPORTED,
                       "Not supported: the solver failed in its search on the model (error " +
                           std::to_string(rc) + ")");
      return m->fail(QLX_ERROR_NOT_SUPPORTED,
                     "Not supported: the model has a number that the solver cannot take (numbers must be below "
                     "1e15 in absolute value)");
  }
  return m->fail(QLX_ERROR_NOT_SUPPORTED, "Not supported: the solver failed on the model (error " +
                                              std::to_string(rc) + ")");
}

int start_scip_run(Run &r, const EngineCall &call, const ScipApi *&api) {
  Model *m = call.m;
  if (int rc = check_quadratic_coefs(m, call.s)) return rc;
  std::string why;
  api = scip_api(why);
  if (!api) return m->fail(QLX_ERROR_NOT_SUPPORTED, "Not supported: SCIP cannot be loaded (" + why + ")");
  route_scip_errors(api);
  t_alloc_failed = false;
  start_run(r, call);
  return 0;
}

}  // namespace qlx
