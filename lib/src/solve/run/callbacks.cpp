// What every engine's callbacks share: log lines assembled from fragments
// and delivered on the calling thread (lines from other threads wait until
// the calling thread next passes by), the user callback's calls and their
// data ids, offered solutions, lazy constraints and the checks of
// candidate solutions. Each engine's own callbacks (callbacks.cpp of
// highs/, scip/ and ipopt/) turn its events into these.
//
// Callback data handed to the user is an id registered for the duration of
// one call, never a pointer: a stale id is simply not found.

#include <cmath>
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/forced_unwind.h"
#include "core/stdio_route.h"
#include "solve/run/run.h"
#include "solve/run/work.h"

namespace qlx {
namespace {

// Callback data = (run serial << 32) | call number within the run. Live
// calls are found in `calls`; the run serial of a stale id still names the
// model whose run handed it out, so its error text can go there.
static_assert(sizeof(uintptr_t) == 8, "callback data ids need 64 bits");
std::mutex g_calls_mutex;
std::unordered_map<uintptr_t, CbCall *> &calls() {
  static auto *m = new std::unordered_map<uintptr_t, CbCall *>();
  return *m;
}
std::vector<QLXmodel *> &run_models() {  // index: run serial - 1
  static auto *v = new std::vector<QLXmodel *>();
  return *v;
}

void *register_call(Run &r, CbCall *c) {
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  if (r.run_serial == 0) {
    run_models().push_back(r.user->handle);
    r.run_serial = run_models().size();
  }
  uintptr_t id = (static_cast<uintptr_t>(r.run_serial) << 32) | ++r.call_seq;
  calls().emplace(id, c);
  return reinterpret_cast<void *>(id);
}

void unregister_call(void *id) {
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  calls().erase(reinterpret_cast<uintptr_t>(id));
}

// A line of the run's log reaches the log and the MESSAGE callbacks with
// OutputFlag 1 and neither with OutputFlag 0, whichever engine wrote it
// (LogToConsole 0 keeps it off the console only: the log file and the
// callback still get it).
bool messages_on(const Env &env) { return env.params.ival(pid().OutputFlag) != 0; }

void deliver(Run &r, const std::string &line) {
  if (!r.route_log) return;
  r.m->env()->log_line(line.c_str());
  if (r.cb && !r.in_cb) {
    CbCall c;
    c.where = QLX_CB_MESSAGE;
    c.msg = line.c_str();
    invoke_callback(r, c);
  }
}

void flush_queued(Run &r) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(r.qmu);
    if (r.queued.empty()) return;
    lines.swap(r.queued);
  }
  for (const std::string &l : lines) deliver(r, l);
}

void on_log(Run &r, const char *message, bool error) {
  if (!message) return;
  if (!r.on_caller()) {
    std::lock_guard<std::mutex> lock(r.qmu);
    // Fragments of other threads are kept as lines of their own.
    r.queued.emplace_back(message);
    if (r.queued.back().empty() || r.queued.back().back() != '\n') r.queued.back() += '\n';
    return;
  }
  flush_queued(r);
  r.partial += message;
  size_t nl;
  while ((nl = r.partial.find('\n')) != std::string::npos) {
    std::string line = r.partial.substr(0, nl + 1);
    r.partial.erase(0, nl + 1);
    if (error) r.last_error = line.substr(0, line.size() - 1);
    deliver(r, line);
  }
}

}  // namespace

CbCall *find_call(void *cbdata) {
  if (!cbdata) return nullptr;
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  auto it = calls().find(reinterpret_cast<uintptr_t>(cbdata));
  return it == calls().end() ? nullptr : it->second;
}

QLXmodel *model_of_call(void *cbdata) {
  uintptr_t serial = reinterpret_cast<uintptr_t>(cbdata) >> 32;
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  if (serial == 0 || serial > run_models().size()) return nullptr;
  return run_models()[serial - 1];
}

namespace {

// At most this many offers are shown at MIPSOL after one callback call (a
// callback that offers a new solution at every MIPSOL call ends there).
constexpr int kMaxVetted = 100;

void accept_offer(Run &r, double obj, std::vector<double> x) {
  if (r.have_user_best && !r.better(obj, r.user_best_obj)) return;
  r.user_best = std::move(x);
  r.user_best_obj = obj;
  r.have_user_best = true;
  r.offered = r.user_best;
  r.offered_obj = obj;
  r.offered_pending = true;
}

// Shows the offers of the callback call `from` at MIPSOL, as the solver's
// candidates are shown: one that the lazy constraints known afterwards cut
// off is dropped, and so is one the callback can no longer be shown (the
// run is ending after a nonzero result).
void vet_offers(Run &r, const CbCall &from) {
  r.vetting = true;
  for (int shown = 0; !r.unvetted.empty() && shown < kMaxVetted; ++shown) {
    auto [obj, x] = std::move(r.unvetted.front());
    r.unvetted.erase(r.unvetted.begin());
    if (r.have_user_best && !r.better(obj, r.user_best_obj)) continue;
    CbCall c;
    c.where = QLX_CB_MIPSOL;
    c.sol = x.data();
    c.solobj = obj;
    c.objbst = r.have_best ? r.best : (r.sm.sense > 0 ? kInf : -kInf);
    c.objbnd = from.objbnd;
    c.nodcnt = from.nodcnt;
    c.solcnt = r.solcnt;
    invoke_callback(r, c);
    if (!c.run || cut_by_pending_lazy(r, x.data())) continue;
    accept_offer(r, obj, std::move(x));
  }
  r.unvetted.clear();
  r.vetting = false;
}

}  // namespace

void offer_solution(Run &r, double obj, std::vector<double> x) {
  if (r.have_user_best && !r.better(obj, r.user_best_obj)) return;
  if (r.lazy_on && r.offers_used) r.unvetted.emplace_back(obj, std::move(x));
  else accept_offer(r, obj, std::move(x));
}

bool cut_by_pending_lazy(const Run &r, const double *x) {
  if (r.lazy_pool.empty()) return false;
  double tol = r.prm.feastol;
  for (const LinRow &row : r.lazy_pool)
    if (violates(row, x, tol)) return true;
  return false;
}

void invoke_callback(Run &r, CbCall &c) {
  // After a nonzero result the run is ending: the callback is not called again.
  if (!r.cb || r.in_cb || r.user_stop || !r.on_caller()) return;
  c.run = &r;
  c.runtime = r.elapsed();
  c.work = work_units(r.effort);
  void *id = register_call(r, &c);
  r.in_cb = true;
  const StdioSink engine_sink = set_stdio_sink({});  // the callback's own text reaches the console
  int rc = r.cb(r.user->handle, id, c.where, r.cbusr);
  set_stdio_sink(engine_sink);
  r.in_cb = false;
  unregister_call(id);
  if (rc != 0) r.user_stop = true;
  if (!r.unvetted.empty() && !r.vetting) vet_offers(r, c);
}

void route_log(Run &r, const char *message, bool error) { on_log(r, message, error); }

void log_run_line(Run &r, const std::string &line) {
  flush_log(r);
  deliver(r, line);
}

namespace {

// A run made for callback calls outside any engine's run (the solve's
// own steps): the model, the solve's state and callback, this thread.
void callback_run(Run &r, Model *m, SolveState &st, Model *user, std::chrono::steady_clock::time_point t0) {
  r.m = m;
  r.user = user;
  r.st = &st;
  r.cb = st.cb;
  r.cbusr = st.cbusr;
  r.tid = std::this_thread::get_id();
  r.t0 = t0;
}

}  // namespace

void log_solve_line(Model *m, SolveState &st, Model *user, std::chrono::steady_clock::time_point t0,
                    const std::string &line, const Effort &done) {
  if (!messages_on(*m->env())) return;
  m->env()->log_line(line.c_str());
  if (!st.cb) return;
  Run r;
  callback_run(r, m, st, user, t0);
  r.effort = done;
  CbCall c;
  c.where = QLX_CB_MESSAGE;
  c.msg = line.c_str();
  invoke_callback(r, c);
  if (r.user_stop) st.terminate.store(1);
}

SolvePolling::SolvePolling(Model *m, SolveState &st, Model *user, std::chrono::steady_clock::time_point t0)
    : m_(m), user_(user), st_(st), t0_(t0) {}

void SolvePolling::poll(void *self) {
  auto &p = *static_cast<SolvePolling *>(self);
  if (!p.st_.cb) return;
  const double now = real_seconds();
  if (now - p.last_ < kCallbackPeriod) return;
  p.last_ = now;
  // One run for all the calls: the callback data of each call is an id of
  // the run (register_call), and a run takes one id serial.
  if (!p.r_) {
    p.r_ = std::make_unique<Run>();
    callback_run(*p.r_, p.m_, p.st_, p.user_, p.t0_);
  }
  Run &r = *p.r_;
  if (!r.on_caller()) return;
  CbCall c;
  c.where = QLX_CB_POLLING;
  try {
    invoke_callback(r, c);
  } catch (...) {
    qlx::rethrow_forced_unwind();
    r.user_stop = true;
  }
  if (r.user_stop) p.st_.terminate.store(1);
}

bool callback_due(Run &, double &last, double period) {
  // On the steady clock: a test that holds or moves the run's clock still
  // gets its calls as often as on any other run.
  const double now = real_seconds();
  if (now - last < period) return false;
  last = now;
  return true;
}

void flush_log_queue(Run &r) { flush_queued(r); }

void flush_log(Run &r) {
  if (!r.on_caller()) return;
  flush_queued(r);
  if (!r.partial.empty()) {
    std::string line = r.partial + "\n";
    r.partial.clear();
    deliver(r, line);
  }
}

void count_solution(Run &r, double obj, std::vector<double> x) {
  r.have_best = true;
  r.best = obj;
  r.found.push_back({obj, x});
  r.best_x = std::move(x);
  ++r.solcnt;
  if (r.limit_reached() && !r.stop_status) r.stop_status = QLX_SOLUTION_LIMIT;
}

bool satisfies_lazy(const Run &r, const std::vector<double> &x, double tol) {
  for (const std::vector<LinRow> *rows : {&r.added_lazy, &r.lazy_pool})
    for (const LinRow &row : *rows)
      if (violates(row, x.data(), tol)) return false;
  return true;
}

bool violates(const LinRow &row, const double *x, double tol) {
  double a = 0.0;
  for (size_t k = 0; k < row.ind.size(); ++k) a += row.val[k] * x[row.ind[k]];
  return a < row.lo - tol || a > row.hi + tol;
}

double solution_objective(const Run &r, const double *x) {
  const SolverModel &sm = r.sm;
  double v = sm.offset;
  for (int j = 0; j < sm.nv; ++j) v += sm.cost[j] * x[j];
  if (sm.qp) {
    for (int j = 0; j < sm.nv; ++j)
      for (int k = sm.qstart[j]; k < sm.qstart[j + 1]; ++k) {
        int i = sm.qindex[k];
        double h = sm.qvalue[k];
        v += (i == j ? 0.5 : 1.0) * h * x[i] * x[j];
      }
  } else {
    // An engine without the Hessian (SCIP): the store's quadratic terms.
    const Store &s = r.store();
    for (size_t k = 0; k < s.qv().size(); ++k) v += s.qv()[k] * x[s.qi()[k]] * x[s.qj()[k]];
  }
  return v;
}

bool solution_feasible(const Run &r, const double *x) {
  const SolverModel &sm = r.sm;
  double tol = r.prm.feastol, itol = r.prm.inttol;
  for (int j = 0; j < sm.nv; ++j) {
    if (sm.semi(j) && std::fabs(x[j]) <= tol) continue;
    if (x[j] < sm.clo[j] - tol || x[j] > sm.cup[j] + tol) return false;
    if (sm.integral(j) && std::fabs(x[j] - std::round(x[j])) > itol) return false;
  }
  std::vector<double> act;
  row_activity(r.store(), x, act);
  for (int i = 0; i < sm.nc; ++i)
    if (act[i] < sm.rlo[i] - tol || act[i] > sm.rup[i] + tol) return false;
  for (const QConstr &q : r.store().qcons()) {
    double a = 0.0;
    for (size_t k = 0; k < q.lind.size(); ++k) a += q.lval[k] * x[q.lind[k]];
    for (size_t k = 0; k < q.qval.size(); ++k) a += q.qval[k] * x[q.qrow[k]] * x[q.qcol[k]];
    if ((q.sense != '>' && a > q.rhs + tol) || (q.sense != '<' && a < q.rhs - tol)) return false;
  }
  for (const LinRow &row : r.added_lazy)
    if (violates(row, x, tol)) return false;
  for (const LinRow &row : r.lazy_pool)
    if (violates(row, x, tol)) return false;
  return true;
}

bool polish_on_integers(Run &r, std::vector<double> &x, double &obj) {
  const SolverModel &sm = r.sm;
  if (sm.kind.empty()) return false;
  std::vector<double> given(sm.nv, kInf);
  bool fractional = false;
  for (int j = 0; j < sm.nv; ++j)
    if (sm.integral(j)) {
      given[j] = std::round(x[j]);
      fractional = fractional || given[j] != x[j];
    }
  // Nothing to do where the integers are whole and the rows hold (the
  // common case).
  if (!fractional && solution_feasible(r, x.data())) return false;
  std::vector<double> y;
  if (!complete_solution(r, given.data(), y)) return false;
  x = std::move(y);
  obj = solution_objective(r, x.data());
  return true;
}

}  // namespace qlx
