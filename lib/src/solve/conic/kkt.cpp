// The supernodal linear-system backend of conic/kkt.h. The solver calls it
// through its table from C: no exception leaves these functions (the
// workspaces are all allocated when it is installed, and a solve that
// cannot be made returns not-a-number entries, which the solver's loop
// takes as numerical trouble).
#include "solve/conic/kkt.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "solve/linalg/kkt_ldl/kkt_ldl.h"
#include "solve/linalg/order.h"
#include "solve/linalg/sparse_ldl.h"
#include "solve/linalg/up_looking.h"
#include "solve/run/time/clock.h"

namespace qlx {
namespace {

// A large cone's block, written as its diagonal and two added rows
// (expand_block): where its entries are in W'W and in the system.
struct Expanded {
  int q = 0;       // the cone's entries
  int row = 0;     // its first cone row (among the cone rows)
  int block = 0;   // its block's first entry in W'W
  int u_at = 0;    // the q entries of u in the system (then their pivot), and
  int v_at = 0;    // those of v (then theirs)
};

// The KKT system by its upper triangle, in the solver's numbering (x, then
// the equality rows, then the cone rows), with where the solver's numbers
// land in it; after them, two rows for each expanded cone (ExpandedCone).
struct KktData {
  int n = 0, p = 0, m = 0, base = 0, size = 0;
  std::vector<int> cp, ri;
  std::vector<double> kx;
  std::vector<int> p_at, a_at, g_at;  // entry k of P, A, G (their own order)
  std::vector<int> nt_at;             // entry k of W'W (the solver's order; -1 in expanded cones)
  std::vector<int> diag_at;           // the diagonal of the cone rows
  std::vector<Expanded> expanded;
  std::vector<double> diag, u, v;     // expand_block's output, for one cone
  double reg_p = 0.0, reg_a = 0.0;
  std::vector<int> a_diag_at;  // the equality rows' diagonal
  // The regularisation of the equality block that the call raises reg_a to
  // (0: none; raise_eq_reg), and whether the next factorisation does.
  double reg_a_raised = 0.0;
  bool raise_reg_a = false;
  double reg_nt = 0.0;                // on the cone rows' diagonal now
  std::vector<int> diag_t;            // column j's diagonal entry (-1: none)
  std::vector<char> positive;         // rows past the negative block with positive pivots
  SupernodalLdl ldl;
  std::vector<double> rhs, sol, best, res, step, prod;
  // The last factorisation's pivot rule (kkt_factor), for the factor in
  // extended precision (WideFactor) made from the same values.
  int npos = 0;
  double dyn_reg = 0.0;
  struct WideFactor;
  std::unique_ptr<WideFactor> wide;
  bool wide_off = false;  // the fallback failed once in this call
  // The call's solves stay in double (keep_kkt_in_double): a factor that
  // is not finite ends the call (kkt_factor).
  bool in_double = false;
  // The call's stop: its flag and deadline, the solver's settings (whose
  // iteration limit a stop lowers), and what ended a factorisation.
  const std::atomic<int> *flag = nullptr;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  QocoSettings *settings = nullptr;
  KktStop stop;
};

// The factorisation's stop check (SupernodalLdl::set_stop).
bool stop_due(void *arg) {
  auto &k = *static_cast<KktData *>(arg);
  if (k.flag && k.flag->load(std::memory_order_relaxed)) k.stop.reason = KktStop::kFlag;
  else if (clock_now() >= k.deadline) k.stop.reason = KktStop::kDeadline;
  else return false;
  end_solver_call(k.settings);
  return true;
}

const QocoCsc *csc_of(const QocoMatrix *m) { return m ? m->csc : nullptr; }
int columns(const QocoCsc *c) { return c && c->p ? c->n : 0; }

// The pattern's columns (k.cp), with room for each column's entries.
void pattern_columns(KktData &k, const QocoData &d, const int *q) {
  const QocoCsc *P = csc_of(d.P), *A = csc_of(d.A), *G = csc_of(d.G);
  std::vector<int> count(k.size, 0);
  for (int j = 0; j < columns(P); ++j) count[j] += P->p[j + 1] - P->p[j];
  for (int j = 0; j < columns(A); ++j)
    for (int t = A->p[j]; t < A->p[j + 1]; ++t) ++count[k.n + A->i[t]];
  for (int j = 0; j < columns(G); ++j)
    for (int t = G->p[j]; t < G->p[j + 1]; ++t) ++count[k.n + k.p + G->i[t]];
  for (int r = 0; r < k.p; ++r) ++count[k.n + r];
  for (int i = 0; i < d.l; ++i) ++count[k.n + k.p + i];
  for (int c = 0, at = d.l; c < d.nsoc; at += q[c], ++c)
    for (int i = at; i < at + q[c]; ++i) count[k.n + k.p + i] += q[c] >= kExpandedConeMin ? 1 : i - at + 1;
  for (size_t e = 0; e < k.expanded.size(); ++e)
    count[k.base + 2 * e] = count[k.base + 2 * e + 1] = k.expanded[e].q + 1;
  k.cp.assign(k.size + 1, 0);
  for (int j = 0; j < k.size; ++j) k.cp[j + 1] = k.cp[j] + count[j];
  k.ri.assign(k.cp[k.size], 0);
  k.kx.assign(k.cp[k.size], 0.0);
}

// Entries put into k's pattern (`next`: each column's next free place).
struct Placer {
  KktData &k;
  std::vector<int> next;
  int put(int row, int col, double v) {
    int w = next[col]++;
    k.ri[w] = row, k.kx[w] = v;
    return w;
  }
};

// P, A', G' (their columns as the system's rows), the equality diagonal.
void place_matrices(Placer &pl, const QocoData &d) {
  KktData &k = pl.k;
  const QocoCsc *P = csc_of(d.P), *A = csc_of(d.A), *G = csc_of(d.G);
  k.p_at.assign(P ? P->nnz : 0, 0);
  for (int j = 0; j < columns(P); ++j)
    for (int t = P->p[j]; t < P->p[j + 1]; ++t) k.p_at[t] = pl.put(P->i[t], j, P->x[t]);
  k.a_at.assign(A ? A->nnz : 0, 0);
  for (int j = 0; j < columns(A); ++j)
    for (int t = A->p[j]; t < A->p[j + 1]; ++t) k.a_at[t] = pl.put(j, k.n + A->i[t], A->x[t]);
  k.g_at.assign(G ? G->nnz : 0, 0);
  for (int j = 0; j < columns(G); ++j)
    for (int t = G->p[j]; t < G->p[j + 1]; ++t) k.g_at[t] = pl.put(j, k.n + k.p + G->i[t], G->x[t]);
  k.a_diag_at.assign(k.p, 0);
  for (int r = 0; r < k.p; ++r) k.a_diag_at[r] = pl.put(k.n + r, k.n + r, -k.reg_a);
}

// The Nesterov-Todd block at -I (an expanded cone's diagonal alone), then
// each expanded cone's rows: u (pivot +1), then v (pivot -1).
void place_cone_block(Placer &pl, const QocoData &d, const int *q) {
  KktData &k = pl.k;
  const int z0 = k.n + k.p;
  k.nt_at.clear(), k.diag_at.assign(k.m, 0);
  for (int i = 0; i < d.l; ++i) k.nt_at.push_back(k.diag_at[i] = pl.put(z0 + i, z0 + i, -1.0));
  for (int c = 0, at = d.l; c < d.nsoc; at += q[c], ++c)
    for (int i = at; i < at + q[c]; ++i)
      for (int r = at; r <= i; ++r) {
        if (q[c] >= kExpandedConeMin) {
          k.nt_at.push_back(-1);
          if (r == i) k.diag_at[i] = pl.put(z0 + i, z0 + i, -1.0);
          continue;
        }
        int w = pl.put(z0 + r, z0 + i, r == i ? -1.0 : 0.0);
        k.nt_at.push_back(w);
        if (r == i) k.diag_at[i] = w;
      }
  for (size_t e = 0; e < k.expanded.size(); ++e) {
    Expanded &x = k.expanded[e];
    const int ru = k.base + 2 * static_cast<int>(e), rv = ru + 1;
    x.u_at = pl.next[ru], x.v_at = pl.next[rv];
    for (int i = 0; i < x.q; ++i) pl.put(z0 + x.row + i, ru, 0.0), pl.put(z0 + x.row + i, rv, 0.0);
    pl.put(ru, ru, 1.0), pl.put(rv, rv, -1.0);
  }
}

// The system's pattern and values from the solver's program, the
// Nesterov-Todd block at -I (as the solver sets it before its first
// factorisation); cones of kExpandedConeMin entries or more expanded.
void build(KktData &k, const QocoData &d, const QocoSettings &st) {
  k.n = d.n, k.p = d.p, k.m = d.m, k.base = d.n + d.p + d.m;
  const int *q = d.q ? d.q->data : nullptr;
  k.expanded.clear();
  for (int c = 0, at = d.l, blk = d.l; c < d.nsoc; at += q[c], blk += q[c] * (q[c] + 1) / 2, ++c)
    if (q[c] >= kExpandedConeMin) k.expanded.push_back({q[c], at, blk, 0, 0});
  k.size = k.base + 2 * static_cast<int>(k.expanded.size());
  k.reg_p = st.kkt_static_reg_P, k.reg_a = st.kkt_static_reg_A, k.reg_nt = 0.0;
  pattern_columns(k, d, q);
  Placer pl{k, std::vector<int>(k.cp.begin(), k.cp.end() - 1)};
  place_matrices(pl, d);
  place_cone_block(pl, d, q);
}

// The expanded cones' rows at the block -I (u = v = 0).
void expanded_identity(KktData &k) {
  for (const Expanded &x : k.expanded)
    for (int i = 0; i < x.q; ++i) k.kx[x.u_at + i] = k.kx[x.v_at + i] = 0.0;
}

// Where each column's diagonal entry is (-1: none), for upper_product.
void diagonal_entries(KktData &k) {
  k.diag_t.assign(k.size, -1);
  for (int j = 0; j < k.size; ++j)
    for (int t = k.cp[j]; t < k.cp[j + 1]; ++t)
      if (k.ri[t] == j) k.diag_t[j] = t;
}

// r = b - K v for K without its static regularisations (the system the
// solver means), and r's largest entry (not a number where r has one).
double residual(KktData &k, const double *b, const double *v, double *r) {
  double *y = k.prod.data();
  upper_product(k.size, k.cp.data(), k.ri.data(), k.kx.data(), k.diag_t.data(), v, y);
  for (int j = 0; j < k.n; ++j) y[j] -= k.reg_p * v[j];
  for (int j = k.n; j < k.n + k.p; ++j) y[j] += k.reg_a * v[j];
  for (int j = k.n + k.p; j < k.base; ++j) y[j] += k.reg_nt * v[j];
  double worst = 0.0;
  for (int j = 0; j < k.size; ++j) {
    r[j] = b[j] - y[j];
    worst = std::max(worst, std::fabs(r[j]));
    if (std::isnan(r[j])) worst = NAN;
  }
  return worst;
}

// The factorisation in extended precision that a solve falls back on where
// its refinement in double ends with the residual still at or above the
// solver's tolerance. There the factor in double is of another system than
// the one meant, by more than refinement takes back: a pivot summed from
// terms far larger than itself keeps none of its own digits (runs of active
// rows, each eliminated after the columns it shares with its neighbours,
// leave pivots that are differences of such terms) and, on the wrong side,
// is replaced by the regularisation. In Extended those pivots keep about 16
// digits more. The same order as the factor in double, column by column
// (its pattern made at the first fallback), so each fallback repeats only
// the numeric phase, once per factorisation; systems whose factorisation
// column by column passes kWidePairs are left to the solver's own handling
// of the residual. The fallback's scalar: a pair of doubles (DoubleWord),
// about 32 digits, some five times as fast as quadruple precision in software.
using Extended = DoubleWord;

struct KktData::WideFactor {
  UpLookingPattern pat;
  std::vector<Extended> lx, d, y, x, r, s;
  bool factored = false;  // of the last factorisation's values
  bool refused = false;   // stopped, or a pivot not finite
};

// Guards the fallback's cost: Extended's arithmetic takes some ten double
// operations a step, so a factorisation and solves of up to kWidePairs
// pairs take some milliseconds.
constexpr double kWidePairs = 1e6;

// The pattern column by column in the double factor's order; false where
// it cannot be had (its storage, its indices).
bool make_wide(KktData &k) {
  try {
    auto w = std::make_unique<KktData::WideFactor>();
    const std::vector<int> &order = k.ldl.order();
    std::vector<int> pinv(k.size), parent, cc;
    for (int i = 0; i < k.size; ++i) pinv[order[i]] = i;
    PermutedUpper up;
    permute_upper(k.size, k.cp.data(), k.ri.data(), pinv.data(), up);
    elimination_tree(k.size, up, parent);
    column_counts(k.size, up, parent, cc);
    if (!w->pat.make(k.size, std::move(up), parent, cc)) return false;
    w->lx.assign(static_cast<std::size_t>(w->pat.entries()), Extended(0));
    for (auto *v : {&w->d, &w->y, &w->x, &w->r, &w->s}) v->assign(k.size, Extended(0));
    k.wide = std::move(w);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// The last factorisation's values factored in Extended by the solver's pivot
// rule; false where the call's stop ended it.
bool factor_wide(KktData &k) {
  KktData::WideFactor &w = *k.wide;
  PivotRule rule;
  rule.npos = k.npos, rule.dyn_reg = k.dyn_reg;
  rule.positive = k.positive.empty() ? nullptr : k.positive.data();
  UpLookingStop stop;
  stop.check = [](void *arg, double) { return stop_due(arg); };
  stop.arg = &k, stop.every = SupernodalLdl::kStopPairs / 32;
  const UpLookingEnd end =
      up_looking_factor(w.pat, k.kx.data(), k.ldl.order().data(), rule, stop, w.lx.data(), w.d.data(), w.y.data());
  w.factored = true;
  w.refused = end != UpLookingEnd::kDone;
  return !w.refused;
}

// v = K^-1 v in place with the factor in Extended (v in K's numbering).
void solve_wide(KktData &k, Extended *v) {
  KktData::WideFactor &w = *k.wide;
  const int *order = k.ldl.order().data();
  Extended *y = w.y.data();
  for (int j = 0; j < k.size; ++j) y[j] = v[order[j]];
  ldl_solve_columns(k.size, w.pat.lp.data(), w.pat.li.data(), w.lx.data(), w.d.data(), y);
  for (int j = 0; j < k.size; ++j) v[order[j]] = y[j], y[j] = Extended(0);
}

// r = b - K v in Extended, K without its static regularisations (residual's
// system); returns r's largest entry, rounded (not a number where r has one).
double residual_wide(const KktData &k, const double *b, const Extended *v, Extended *r) {
  std::fill(r, r + k.size, Extended(0));
  for (int j = 0; j < k.size; ++j)
    for (int t = k.cp[j]; t < k.cp[j + 1]; ++t) {
      const int i = k.ri[t];
      const Extended a = k.kx[t];
      r[i] += a * v[j];
      if (i != j) r[j] += a * v[i];
    }
  for (int j = 0; j < k.n; ++j) r[j] -= Extended(k.reg_p) * v[j];
  for (int j = k.n; j < k.n + k.p; ++j) r[j] += Extended(k.reg_a) * v[j];
  for (int j = k.n + k.p; j < k.base; ++j) r[j] += Extended(k.reg_nt) * v[j];
  double worst = 0.0;
  for (int j = 0; j < k.size; ++j) {
    r[j] = Extended(b[j]) - r[j];
    const double e = static_cast<double>(r[j]);
    worst = std::max(worst, std::fabs(e));
    if (std::isnan(e)) worst = NAN;
  }
  return worst;
}

// The refinement's target for an answer whose largest entry is `size`:
// the solver's ir_tol, an absolute bound made for answers of about unit
// size, times `size` where that is below 1 (kkt_solve).
double answer_target(double ir_tol, double size) { return ir_tol * std::min(1.0, size); }

// K v = b solved with the factor in Extended and refined in Extended (steps while
// the residual is at least the target of its own answer (answer_target)
// and falls, at most max_ir, at least one); v gets the answer rounded and
// `target` that target. Returns the residual's largest entry at v, in
// double as residual() takes it (not a number where no answer was made).
double wide_answer(KktData &k, const double *b, double ir_tol, int max_ir, double *v, double &target) {
  target = 0.0;
  if (!k.wide && !make_wide(k)) return NAN;
  KktData::WideFactor &w = *k.wide;
  if (!w.factored) factor_wide(k);
  if (w.refused) return NAN;
  Extended *x = w.x.data(), *r = w.r.data(), *s = w.s.data();
  for (int j = 0; j < k.size; ++j) x[j] = b[j];
  solve_wide(k, x);
  double size = 0.0;
  for (int j = 0; j < k.size; ++j) size = std::max(size, std::fabs(static_cast<double>(x[j])));
  target = answer_target(ir_tol, size);
  double res = residual_wide(k, b, x, r);
  for (int it = 0; it < std::max(1, max_ir) && !(res < target); ++it) {
    std::copy(r, r + k.size, s);
    solve_wide(k, s);
    for (int j = 0; j < k.size; ++j) s[j] += x[j];
    const double rn = residual_wide(k, b, s, r);
    if (!(rn < res)) break;
    res = rn;
    std::swap(w.x, w.s);
    x = w.x.data(), s = w.s.data();
  }
  for (int j = 0; j < k.size; ++j) v[j] = static_cast<double>(x[j]);
  return residual(k, b, v, k.step.data());
}

}  // namespace

struct KktAnalysis {
  KktData k;
};
void KktAnalysisFree::operator()(KktAnalysis *a) const { delete a; }

namespace {

// The system's fill-reducing order (linalg/order.h) and symbolic analysis:
// kFailed where either fails. Where the order's own count of a
// factorisation column by column (the analysis's count, or above it where
// the order set dense rows aside) is below `small_pairs`, the system is not
// analysed (kSmall; `column_pairs` gets the count).
enum class Analysed { kFailed, kSmall, kDone };
Analysed analyse(KktData &k, double small_pairs = 0.0, double *column_pairs = nullptr) {
  std::vector<int> perm;
  OrderStats order;
  if (!amd_order(k.size, k.cp.data(), k.ri.data(), perm, &order)) return Analysed::kFailed;
  if (column_pairs) *column_pairs = order.pairs;
  if (order.pairs < small_pairs) return Analysed::kSmall;
  return k.ldl.analyse(k.size, k.cp.data(), k.ri.data(), perm) ? Analysed::kDone : Analysed::kFailed;
}

// The estimate of an iteration (kkt_iteration_seconds) leaves a system
// without expanded cones unanalysed below the smallest factorisation the
// supernodal layout is used for (kSupernodalPairs; the analysis's count is
// no larger): its analysis costs a tenth of a small program's solve, and
// the solver's call analyses it anyway.
constexpr double kUnanalysedPairs = kSupernodalPairs;

// The seconds of the analysed system's first factorisation (kkt_ldl.h's
// rates at this process's pace; `priced`: at the choice's fixed prices):
// the column-by-column layout's where the supernodal one is not the
// faster; a system with expanded cones at the supernodal rates.
double first_factor_seconds(const KktData &k, bool priced = false) {
  if (priced) return k.ldl.priced_seconds(!k.expanded.empty());
  return k.expanded.empty() ? k.ldl.factor_seconds() : k.ldl.supernodal_seconds();
}

const char *kkt_name() { return "supernodal"; }

void *kkt_setup(QocoData *, QocoSettings *, int, double *) { return nullptr; }  // installed after setup only

void kkt_set_nt_identity(void *data, int) {
  auto &k = *static_cast<KktData *>(data);
  for (int w : k.nt_at)
    if (w >= 0) k.kx[w] = 0.0;
  for (int w : k.diag_at) k.kx[w] = -1.0;
  expanded_identity(k);
  k.reg_nt = 0.0;
}

void kkt_update_nt(void *data, QocoVectorf *wtw, double reg_g, int) {
  auto &k = *static_cast<KktData *>(data);
  for (size_t t = 0; t < k.nt_at.size(); ++t)
    if (k.nt_at[t] >= 0) k.kx[k.nt_at[t]] = -wtw->data[t];
  for (const Expanded &x : k.expanded) {
    if (!expand_block(wtw->data + x.block, x.q, k.diag.data(), k.u.data(), k.v.data())) {
      // Not a cone's scaling (not finite): passed on, for the solver's
      // loop to see as numerical trouble.
      std::fill(k.diag.begin(), k.diag.begin() + x.q, NAN);
    }
    for (int i = 0; i < x.q; ++i) {
      k.kx[k.diag_at[x.row + i]] = -k.diag[i];
      k.kx[x.u_at + i] = k.u[i], k.kx[x.v_at + i] = k.v[i];
    }
  }
  for (int w : k.diag_at) k.kx[w] -= reg_g;
  k.reg_nt = reg_g;
}

void kkt_update_data(void *data, QocoData *d) {
  auto &k = *static_cast<KktData *>(data);
  auto copy = [&](const QocoMatrix *m, const std::vector<int> &at) {
    const QocoCsc *c = csc_of(m);
    if (!c) return;
    for (size_t t = 0; t < at.size() && t < static_cast<size_t>(c->nnz); ++t) k.kx[at[t]] = c->x[t];
  };
  copy(d->P, k.p_at), copy(d->A, k.a_at), copy(d->G, k.g_at);
}

void kkt_factor(void *data, int npos, double dyn_reg) {
  auto &k = *static_cast<KktData *>(data);
  if (k.stop.reason != KktStop::kNone) return;
  k.npos = npos, k.dyn_reg = dyn_reg;
  if (k.raise_reg_a) {
    k.raise_reg_a = false;
    k.reg_a = k.reg_a_raised;
    for (int w : k.a_diag_at) k.kx[w] = -k.reg_a;
  }
  if (k.wide) k.wide->factored = false;
  if (!k.ldl.factor(k.kx.data(), npos, dyn_reg)) {
    k.stop.done = k.ldl.pairs_done() / std::max(1.0, k.ldl.pairs());
    return;
  }
  // In a call kept in double a pivot that is not finite leaves every solve
  // of this factor without a number, and nothing takes its place: the
  // solver's loop then only raises its dynamic regularisation tenfold an
  // iteration until it gives up, a factorisation each for no answer. Such
  // a call ends after the iteration under way; its caller takes only a
  // solved call's answer.
  if (k.in_double)
    for (double d : k.ldl.pivots())
      if (!std::isfinite(d)) {
        end_solver_call(k.settings);
        break;
      }
}

// The solver's refinement: from the factor's solution, steps on the
// residual against the unregularised system while it is at or above the
// target and each step lowers it (the best kept), at most max_ir. The
// target is the solver's ir_tol, an absolute bound made for answers of
// about unit size, times the answer's largest entry where that is below 1:
// late in a solve the steps are far below 1 in size, and a residual just
// under ir_tol then leaves most of their digits wrong (the cones' next
// point may fall outside them). Where the residual is still at or above
// ir_tol after the steps in double, the system is solved again with its
// factor in Wide (WideFactor).
void kkt_solve(void *data, QocoWorkspace *, QocoVectorf *bv, QocoVectorf *xv, double ir_tol, int max_ir) {
  auto &k = *static_cast<KktData *>(data);
  if (k.stop.reason != KktStop::kNone) {
    // No factor: a zero step, and the call ends after this iteration.
    std::fill(xv->data, xv->data + k.base, 0.0);
    return;
  }
  // The solver's right-hand side, zero on the expanded cones' rows.
  std::copy(bv->data, bv->data + k.base, k.rhs.data());
  const double *b = k.rhs.data();
  double *best = k.best.data(), *res = k.res.data(), *step = k.step.data(), *cand = k.sol.data();
  std::copy(b, b + k.size, best);
  k.ldl.solve(best);
  double r = residual(k, b, best, res);
  const double unrefined = r;
  double size = 0.0;
  for (int j = 0; j < k.size; ++j) size = std::max(size, std::fabs(best[j]));
  const double target = answer_target(ir_tol, size);
  for (int it = 0; it < max_ir && !(r < target); ++it) {
    std::copy(res, res + k.size, step);
    k.ldl.solve(step);
    for (int j = 0; j < k.size; ++j) cand[j] = best[j] + step[j];
    double rn = residual(k, b, cand, step);
    if (!(rn < r)) break;
    r = rn;
    std::swap(k.best, k.sol);
    std::swap(k.res, k.step);
    best = k.best.data(), cand = k.sol.data(), res = k.res.data(), step = k.step.data();
  }
  bool short_of_target = !(r < target);
  if (!(r < ir_tol) && !k.wide_off && k.ldl.column_pairs() <= kWidePairs) {
    // Its answer is taken where it reaches the target of its own size (that
    // of the double answer is not known where that answer is not a number).
    // Where it does not, what holds the residual up is the system itself,
    // not the factor's rounding (a singular K whose right-hand side is not
    // in its range, or pivots too small for any precision), and the
    // fallback is not tried again in this call.
    double wide_target = 0.0;
    const double rw = wide_answer(k, b, ir_tol, max_ir, cand, wide_target);
    if (rw < wide_target) best = cand, short_of_target = false;
    else k.wide_off = true, k.wide.reset();
  }
  // An answer short of its target whose residual no refinement step
  // lowered: the factor is too inexact for the steps to converge, and a
  // larger regularisation of the equality block makes it exact enough
  // (raise_eq_reg). A residual that is not a number is the solver's to
  // handle (it raises its dynamic regularisation).
  if (k.reg_a_raised > k.reg_a && short_of_target && std::isfinite(r) && !(r < unrefined)) k.raise_reg_a = true;
  std::copy(best, best + k.base, xv->data);
}

void kkt_cleanup(void *data) { delete static_cast<KktData *>(data); }

QocoLinSys kSupernodal = {kkt_name,          kkt_setup,  kkt_set_nt_identity, kkt_update_nt,
                          kkt_update_data,   kkt_factor, kkt_solve,           kkt_cleanup};

}  // namespace

bool expand_block(const double *block, int q, double *diag, double *u, double *v) {
  if (q < 3) return false;
  // The packed upper triangle, column by column: B(r, c) at c(c+1)/2 + r.
  auto at = [&](int r, int c) { return block[c * (c + 1) / 2 + r]; };
  const double b00 = at(0, 0);
  double tail = 0.0, size = std::fabs(b00);
  for (int j = 1; j < q; ++j) tail += at(j, j), size += std::fabs(at(j, j));
  // eta^2 from the traces (tail - B00 = eta^2 (q - 2)): its error is that
  // of a sum of the block's entries over q - 2, below the rounding of the
  // block's own entries; held above that rounding where w's head is so
  // large (about 1e8) that the difference is lost.
  const double x = std::max((tail - b00) / (q - 2), 4e-16 * size / (q - 2));
  const double g0 = b00 + x;
  if (!(b00 > 0.0) || !(x > 0.0) || !std::isfinite(g0) || !std::isfinite(tail)) return false;
  // D = eta^2 diag(delta, 1, ..., 1) with delta = eta^2 / (2 B00); g the
  // block's first column plus eta^2 e_0 (= 2 eta^2 w0 w), gh = g / sqrt(g0).
  // B - D = gh gh' - r^2 e0 e0' (r^2 = eta^2 + D00), split hyperbolically
  // into u u' - v v' with v's head zero: tanh(theta) = -r / gh0.
  const double d00 = x * x / (2.0 * b00);
  const double r2 = x + d00, sg0 = std::sqrt(g0);
  const double t2 = r2 / g0;  // below 1 where eta^2 <= B00, as in every such block
  if (!(t2 < 1.0)) return false;
  const double ch = 1.0 / std::sqrt(1.0 - t2), sh = -std::sqrt(t2) * ch;
  diag[0] = d00;
  u[0] = ch * (g0 - r2) / sg0;
  v[0] = 0.0;
  for (int j = 1; j < q; ++j) {
    const double gh = at(0, j) / sg0;
    diag[j] = x, u[j] = ch * gh, v[j] = sh * gh;
  }
  return std::isfinite(u[0]) && std::isfinite(ch);
}

void upper_product(int n, const int *cp, const int *ri, const double *kx, const int *diag_t, const double *v,
                   double *y) {
  // Column j's entries above its diagonal add to y_j and to their own rows,
  // its diagonal to y_j alone, in the column's order.
  std::fill(y, y + n, 0.0);
  for (int j = 0; j < n; ++j) {
    const double vj = v[j];
    const int dt = diag_t[j], end = cp[j + 1];
    double acc = 0.0;
    int t = cp[j];
    for (const int stop = dt >= 0 ? dt : end; t < stop; ++t) {
      const int i = ri[t];
      const double a = kx[t];
      acc += a * v[i];
      y[i] += a * vj;
    }
    if (dt >= 0) {
      acc += kx[dt] * vj;
      for (++t; t < end; ++t) {
        const int i = ri[t];
        const double a = kx[t];
        acc += a * v[i];
        y[i] += a * vj;
      }
    }
    y[j] += acc;
  }
}

void end_solver_call(void *settings) {
  __atomic_store_n(&static_cast<QocoSettings *>(settings)->max_iters, 1, __ATOMIC_RELAXED);
}

namespace {

// What prepare decided: our backend made (with its storage where it is to
// factor), and the figures install_supernodal_kkt reports.
struct Prepared {
  std::unique_ptr<KktData> k;
  bool use = false;  // ours factors the system (else it is only to be freed)
  double pairs = 0.0, first_seconds = 0.0;
  int expanded = 0;
};

// Our backend for the solver's program `d` (scaled, P regularised) and
// settings: its system built and analysed (or an estimate's analysis of the
// same pattern taken), and where it can end by the deadline, its storage
// had. Where it cannot end by the deadline the backend is kept without
// storage (use false), so that the solver's own factorisation's storage,
// as large, is not had either. Null where the analysis or storage fails.
Prepared prepare(const QocoData &d, QocoSettings *st, const std::atomic<int> *flag,
                 std::chrono::steady_clock::time_point deadline, int threads, KeptAnalysis *kept) {
  Prepared out;
  try {
    auto k = std::make_unique<KktData>();
    build(*k, d, *st);
    if (k->size == 0) return out;
    // An estimate's analysis of the same pattern, or our own.
    if (kept && *kept && (*kept)->k.cp == k->cp && (*kept)->k.ri == k->ri) {
      k->ldl = std::move((*kept)->k.ldl);
      kept->reset();
    } else if (analyse(*k) != Analysed::kDone) {
      return out;
    }
    // The first factorisation's time; where it cannot end by the deadline,
    // nothing more is made (the storage of a factor that large takes seconds).
    const double seconds = first_factor_seconds(*k);
    out.first_seconds = seconds;
    if (deadline != std::chrono::steady_clock::time_point::max() &&
        seconds > std::chrono::duration<double>(deadline - clock_now()).count()) {
      out.k = std::move(k);
      return out;
    }
    // Every system is ours, in the layout the analysis chose; the solver's
    // own factorisation only where our storage cannot be had.
    if (!k->ldl.allocate()) return out;
    for (auto *v : {&k->rhs, &k->sol, &k->best, &k->res, &k->step, &k->prod}) v->assign(k->size, 0.0);
    diagonal_entries(*k);
    int largest = 0;
    std::vector<char> positive;
    if (!k->expanded.empty()) positive.assign(k->size, 0);
    for (size_t e = 0; e < k->expanded.size(); ++e)
      largest = std::max(largest, k->expanded[e].q), positive[k->base + 2 * e] = 1;
    k->positive = positive;
    k->ldl.set_positive_rows(std::move(positive));
    for (auto *v : {&k->diag, &k->u, &k->v}) v->assign(largest, 0.0);
    k->flag = flag, k->deadline = deadline, k->settings = st;
    k->ldl.set_stop(stop_due, k.get());
    k->ldl.set_threads(threads);
    out.pairs = k->ldl.pairs();
    out.expanded = static_cast<int>(k->expanded.size());
    out.k = std::move(k);
    out.use = true;
  } catch (const std::bad_alloc &) {
    out = Prepared{};
  }
  return out;
}

// The setup in the solver's table as the solver's library has it, and the
// request of the setup under way on this thread (KktSetupHook).
using SetupFn = void *(*)(QocoData *, QocoSettings *, int, double *);
SetupFn g_solver_setup = nullptr;
struct SetupRequest {
  const QocoApi *api;
  const std::atomic<int> *flag;
  std::chrono::steady_clock::time_point deadline;
  int threads;
  KeptAnalysis *kept;
  bool asked = false;  // the solver's setup reached its linear system
  Prepared got;
};
thread_local SetupRequest *t_request = nullptr;

// The solver's setup of its linear system, ours in its place where a
// request is under way on this thread: our analysis is then the only
// ordering and symbolic factorisation of the system, and where ours is
// chosen the solver's own (its ordering, its elimination tree, a factor's
// storage as large as ours) is never made. Where ours is not chosen, the
// solver's own setup.
void *hooked_setup(QocoData *d, QocoSettings *st, int wnnz, double *analysis_seconds) {
  SetupRequest *r = t_request;
  if (r && !r->asked && d) {
    r->asked = true;
    r->got = prepare(*d, st, r->flag, r->deadline, r->threads, r->kept);
    if (r->got.k) return r->got.k.get();
  }
  return g_solver_setup(d, st, wnnz, analysis_seconds);
}

}  // namespace

struct KktSetupHook::State {
  SetupRequest request;
};

KktSetupHook::KktSetupHook(const QocoApi *api, const std::atomic<int> *flag,
                           std::chrono::steady_clock::time_point deadline, int threads, KeptAnalysis *kept) {
  if (!api || !api->backend) return;
  static std::once_flag once;
  std::call_once(once, [api] {
    g_solver_setup = api->backend->setup;
    __atomic_store_n(&api->backend->setup, &hooked_setup, __ATOMIC_RELEASE);
  });
  if (!g_solver_setup || t_request) return;
  state_ = std::make_unique<State>(State{SetupRequest{api, flag, deadline, threads, kept, false, {}}});
  t_request = &state_->request;
}

KktSetupHook::~KktSetupHook() {
  if (state_ && t_request == &state_->request) t_request = nullptr;
}

bool install_supernodal_kkt(const QocoApi *, QocoSolver *solver, const std::atomic<int> *flag,
                            std::chrono::steady_clock::time_point deadline, int threads, double *pairs,
                            double *first_seconds, int *expanded, KeptAnalysis *kept, KktSetupHook *hook) {
  if (!solver || !solver->work || !solver->work->data || !solver->linsys) return false;
  // The setup was ours to make (hooked_setup): the system is analysed.
  SetupRequest *made = hook && hook->state_ ? &hook->state_->request : nullptr;
  if (made && made->asked) {
    if (made == t_request) t_request = nullptr;
    Prepared &got = made->got;
    if (first_seconds) *first_seconds = got.first_seconds;
    if (!got.k || solver->linsys_data != got.k.get()) return false;
    // The solver holds ours: its table too from now on (its cleanup
    // frees ours).
    solver->linsys = &kSupernodal;
    got.k.release();
    if (!got.use) return false;
    if (pairs) *pairs = got.pairs;
    if (expanded) *expanded = got.expanded;
    return true;
  }
  // The solver's own setup ran (no hook): ours made after it, and the
  // solver's data released by its own table.
  Prepared got = prepare(*solver->work->data, solver->settings, flag, deadline, threads, kept);
  if (first_seconds) *first_seconds = got.first_seconds;
  if (!got.use) return false;
  if (pairs) *pairs = got.pairs;
  if (expanded) *expanded = got.expanded;
  solver->linsys->cleanup(solver->linsys_data);
  solver->linsys = &kSupernodal;
  solver->linsys_data = got.k.release();
  return true;
}

double nt_scaling_seconds(const int *q, int nsoc) {
  double seconds = 0.0;
  for (int c = 0; c < nsoc; ++c) seconds += 0.5 * q[c] * q[c] * static_cast<double>(q[c]) * kNtPairSeconds;
  return seconds;
}

double kkt_iteration_seconds(const QocoData &d, KeptAnalysis *keep) {
  try {
    KeptAnalysis a(new KktAnalysis);
    KktData &k = a->k;
    QocoSettings st{};
    build(k, d, st);
    if (k.size == 0) return 0.0;
    double column_pairs = 0.0;
    const Analysed an = analyse(k, k.expanded.empty() ? kUnanalysedPairs : 0.0, &column_pairs);
    if (an == Analysed::kFailed) return -1.0;
    const double nt = nt_scaling_seconds(d.q ? d.q->data : nullptr, d.nsoc);
    if (an == Analysed::kSmall) return column_pairs * kColumnPairSeconds + nt;
    const double seconds = first_factor_seconds(k, true) + nt;
    if (keep) {
      // The pattern (to be matched) and the analysis; the values not.
      std::vector<double>().swap(k.kx);
      *keep = std::move(a);
    }
    return seconds;
  } catch (const std::bad_alloc &) {
    return -1.0;
  }
}

void keep_kkt_in_double(QocoSolver *solver) {
  if (!solver || solver->linsys != &kSupernodal || !solver->linsys_data) return;
  auto &k = *static_cast<KktData *>(solver->linsys_data);
  k.wide_off = k.in_double = true;
}

void raise_eq_reg(QocoSolver *solver, double raised) {
  if (!solver || solver->linsys != &kSupernodal || !solver->linsys_data) return;
  static_cast<KktData *>(solver->linsys_data)->reg_a_raised = raised;
}

KktStop supernodal_kkt_stop(const QocoSolver *solver) {
  if (!solver || solver->linsys != &kSupernodal || !solver->linsys_data) return {};
  return static_cast<const KktData *>(solver->linsys_data)->stop;
}

bool supernodal_kkt_installed(const QocoSolver *solver) {
  return solver && solver->linsys == &kSupernodal && solver->linsys_data;
}

}  // namespace qlx
