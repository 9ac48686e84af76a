// QLXtunemodel: a small tuner. It measures the model's current settings
// (the baseline), then each candidate change from a short fixed list of
// parameters that map onto solver options, and keeps the changes that beat
// the baseline; the best single change is then combined with each other
// improving one. Each setting is solved TuneTrials times on a private copy
// (Seed varied per trial when Seed is not fixed), scored by the average
// (TuneMetric 0 or automatic) or the worst (TuneMetric 1) trial: an earlier
// proven optimum wins, then a smaller gap, then less time. Parameters fixed
// with QLXfixtuneparam, and values equal to the current ones, are skipped.
// Runs stop at TuneTimeLimit (automatic: 10 seconds plus 20 times the
// baseline, at most an hour). The log says what was tried and these limits.
#include <algorithm>
#include <cmath>

#include "derived/derived.h"
#include "solve/run/terminate.h"
#include "solve/run/time/clock.h"
#include "solve/solve.h"

namespace qlx {

namespace {

using Changes = std::vector<std::pair<int, double>>;

struct Score {
  bool solved = false;  // every trial proved its result (optimal, infeasible, unbounded)
  double gap = kInf;
  double time = kInf;
};

// a strictly better than b, with 5% of time as the noise margin
bool better(const Score &a, const Score &b) {
  if (a.solved != b.solved) return a.solved;
  if (!a.solved && a.gap < b.gap - 1e-9) return true;
  if (!a.solved && a.gap > b.gap + 1e-9) return false;
  return a.time < 0.95 * b.time;
}

struct Candidate {
  int ParamIds::*param;
  double value;
  bool mip_only, lp_only;
};

const Candidate kCandidates[] = {
    {&ParamIds::Presolve, 0, false, false},   {&ParamIds::Presolve, 2, false, false},
    {&ParamIds::Method, 0, false, true},      {&ParamIds::Method, 1, false, true},
    {&ParamIds::Method, 2, false, true},      {&ParamIds::ScaleFlag, 0, false, false},
    {&ParamIds::Crossover, 0, false, true},   {&ParamIds::Heuristics, 0.0, true, false},
    {&ParamIds::Heuristics, 0.2, true, false}, {&ParamIds::MIPGap, 1e-3, true, false},
};

struct Tuner {
  Model *m = nullptr;
  SolveState *st = nullptr;
  Clock::time_point t0;  // on the run's clock
  double limit = 0.0;
  int trials = 3, metric = -1;
  bool seed_free = true;
  int error = 0;
  int runs = 0;

  double elapsed() const { return seconds_since(t0); }
  bool out_of_time() const { return st->terminate.load() || elapsed() >= limit; }

  // Solves the model under the changes; `cap` bounds each trial's time.
  Score measure(const Changes &ch, double cap) {
    Score sc;
    double total = 0.0, worst = 0.0, gapsum = 0.0;
    bool all_solved = true;
    int done = 0;
    for (int t = 0; t < trials; ++t) {
      if (out_of_time()) break;
      Owned w{copy_committed(m)};
      for (const auto &c : ch) w.p->env()->params.num[c.first] = c.second;
      set_param(w.p, pid().OutputFlag, 0);
      if (seed_free) set_param(w.p, pid().Seed, t);
      double tl = std::min(cap, limit - elapsed());
      double user_tl = m->env()->params.dval(pid().TimeLimit);
      set_param(w.p, pid().TimeLimit, std::max(0.0, std::min(tl, user_tl)));
      SolveState &sub = solve_state(w.p);
      int rc;
      {
        RunningEntry entry(m->handle, &sub.terminate);
        rc = optimize(w.p);
      }
      ++runs;
      if (rc) {
        error = m->fail(rc, w.p->err);
        return sc;
      }
      int status = w.p->s.status();
      bool solved = status == QLX_OPTIMAL || status == QLX_INFEASIBLE || status == QLX_UNBOUNDED ||
                    status == QLX_INF_OR_UNBD;
      all_solved = all_solved && solved;
      double rt = sub.res.runtime, g = solved ? 0.0 : (sub.res.mip ? sub.res.mipgap : kInf);
      total += rt;
      worst = std::max(worst, rt);
      gapsum += g;
      ++done;
    }
    if (done < trials) return sc;  // unfinished settings never win
    sc.solved = all_solved;
    sc.gap = gapsum / done;
    sc.time = metric == 1 ? worst : total / done;
    return sc;
  }
};

std::string describe(const Changes &ch) {
  std::string t;
  for (const auto &c : ch) {
    if (!t.empty()) t += ", ";
    t += std::string(param_def(c.first).name) + "=" + format_double(c.second);
  }
  return t.empty() ? "baseline" : t;
}

}  // namespace

int tune_model(Model *m) {
  SolveState &st = solve_state(m);
  const ParamValues &p = m->env()->params;
  if (p.ival(pid().TuneJobs) > 0)
    return m->fail(QLX_ERROR_NETWORK, "Distributed tuning is not available in this library (TuneJobs is set)");
  RunClaim claim(m, st);
  if (int rc = claim.status()) return rc;
  SignalScope sig(st);
  if (int rc = m->update()) return rc;

  Tuner t;
  t.m = m;
  t.st = &st;
  t.t0 = clock_now();
  t.trials = std::max(1, p.ival(pid().TuneTrials));
  t.metric = p.ival(pid().TuneMetric);
  t.seed_free = !p.tune_fixed[pid().Seed];
  double user_limit = p.dval(pid().TuneTimeLimit);
  int keep = p.ival(pid().TuneResults);
  bool mip = false;
  for (char c : m->s.vtype())
    if (c != 'C') mip = true;
  mip = mip || !m->s.soss().empty() || !m->s.gens().empty();
  auto log = [&](const std::string &line) { m->env()->log_line((line + "\n").c_str()); };

  t.limit = user_limit >= 0 ? user_limit : 3600.0;
  Score base = t.measure({}, kInf);
  if (t.error) return t.error;
  if (user_limit < 0) t.limit = std::min(3600.0, 10.0 + 20.0 * std::max(0.0, base.time));
  double cap = std::max(0.05, 2.0 * base.time + 0.01);  // a trial much slower than the baseline loses

  std::vector<Changes> cands;
  std::string names;
  for (const Candidate &c : kCandidates) {
    int i = pid().*c.param;
    if (p.tune_fixed[i] || p.dval(i) == c.value) continue;
    if ((c.mip_only && !mip) || (c.lp_only && mip)) continue;
    const char *name = param_def(i).name;
    if (names.find(name) == std::string::npos) names += std::string(names.empty() ? "" : ", ") + name;
    cands.push_back({{i, c.value}});
  }
  log("Tuner limits: " + std::to_string(cands.size()) + " candidate settings of " +
      (names.empty() ? std::string("no parameters") : names) + ", " + std::to_string(t.trials) +
      " trial(s) each, time limit " + format_double(t.limit) + " s; only these settings are tried");
  log("Tuning baseline: " + format_double(base.time) + " s" + (base.solved ? "" : " (not solved)"));

  std::vector<std::pair<Changes, Score>> good;
  for (const Changes &c : cands) {
    if (t.out_of_time()) break;
    Score sc = t.measure(c, cap);
    if (t.error) return t.error;
    bool win = better(sc, base);
    log("Tuning trial " + describe(c) + ": " +
        (!is_pos_inf(sc.time) ? format_double(sc.time) + " s" : std::string("unfinished")) +
        (win ? " (improves)" : ""));
    if (win) good.push_back({c, sc});
  }
  auto order = [](const auto &a, const auto &b) { return better(a.second, b.second); };
  std::stable_sort(good.begin(), good.end(), order);
  // Combine the best change with each other improving change of another parameter.
  if (good.size() > 1) {
    size_t n = good.size();
    for (size_t k = 1; k < n && !t.out_of_time(); ++k) {
      if (good[k].first[0].first == good[0].first[0].first) continue;
      Changes c = good[0].first;
      c.push_back(good[k].first[0]);
      Score sc = t.measure(c, cap);
      if (t.error) return t.error;
      bool win = better(sc, good[0].second);
      log("Tuning trial " + describe(c) + ": " +
          (!is_pos_inf(sc.time) ? format_double(sc.time) + " s" : std::string("unfinished")) +
          (win ? " (improves)" : ""));
      if (win) good.push_back({c, sc});
    }
    std::stable_sort(good.begin(), good.end(), order);
  }
  if (keep >= 0 && good.size() > static_cast<size_t>(keep)) good.resize(keep);

  DerivedState &d = derived_state(m);
  d.tune_results.clear();
  for (const auto &g : good) d.tune_results.push_back(g.first);
  d.tune_base = std::make_unique<ParamValues>(p);
  log("Tuning finished: " + std::to_string(t.runs) + " solves in " + format_double(t.elapsed()) +
      " s, " + std::to_string(good.size()) + " improving setting(s)" +
      (good.empty() ? "" : "; best: " + describe(good[0].first)));
  m->s.discard_solution();
  return 0;
}

int tune_result(Model *m, int i) {
  int n = tune_result_count(m);
  if (i < 0 || i >= n)
    return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Tuning result " + std::to_string(i) +
                                                   " does not exist (TuneResultCount is " +
                                                   std::to_string(n) + ")");
  const DerivedState &d = *m->derived;
  ParamValues v = *d.tune_base;
  for (const auto &c : d.tune_results[i]) v.num[c.first] = c.second;
  m->env()->params = v;
  return 0;
}

int tune_result_count(Model *m) {
  return (m->derived && m->derived->tune_base) ? static_cast<int>(m->derived->tune_results.size()) : 0;
}

}  // namespace qlx
