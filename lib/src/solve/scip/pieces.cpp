// Before the search of a model with SOS or indicator constraints kept as
// they are: a piece of the model shown unbounded (settle_pieces).
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/services.h"
#include "solve/proofs/qp_ray.h"
#include "solve/scip/run.h"

namespace qlx::scip {
namespace {

constexpr int kMaxPieces = 64, kMipRounds = 16;

// Whether the look for an unbounded piece applies: constraints kept as
// they are, and no callback, lazy constraints, objective limits or
// quadratic equalities (the recession LP keeps each quadratic row's linear
// part on one side only, which an equality's does not show).
bool pieces_apply(const Run &r, const ReformInfo &info) {
  const Store &s = r.store();
  const ParamValues &p = r.m->env()->params;
  if (info.native_sos.empty() && info.native_gen.empty()) return false;
  if (r.cb || r.lazy_on || r.sm.multi || is_finite(r.prm.cutoff) || is_finite(p.dval(pid().BestObjStop)) ||
      is_finite(p.dval(pid().BestBdStop)))
    return false;
  for (const QConstr &q : s.qcons())
    if (q.sense == '=') return false;
  return true;
}

// One look for an unbounded piece: the run, the copy's record, the results
// a proof goes to, the columns every piece holds (semi columns, the
// columns of general constraints kept as they are) and each SOS as a
// pattern, with the number of pieces (kMaxPieces + 1 for more).
struct PieceSearch {
  ScipRun &sr;
  const ReformInfo &info;
  Results &res;
  std::vector<char> fixed;
  std::vector<SosPattern> sets;
  long long pieces = 1;

  PieceSearch(ScipRun &run, const ReformInfo &i, Results &out) : sr(run), info(i), res(out) {
    const SolverModel &sm = sr.r.sm;
    const Store &s = sr.r.store();
    fixed.assign(static_cast<size_t>(sm.nv), 0);  // held in every piece
    for (int j = 0; j < sm.nv; ++j) fixed[j] = sm.semi(j);
    for (int k : info.native_gen) {
      const GenConstr &g = s.gens()[k];
      for (int j : {g.r, g.a})
        if (j >= 0 && j < sm.nv) fixed[j] = 1;
      for (int j : g.vars)
        if (j >= 0 && j < sm.nv) fixed[j] = 1;
    }
    // Each SOS's members in the order of their weights (an SOS2's neighbours
    // are neighbours in that order), and how many may be nonzero.
    for (int k : info.native_sos) {
      const Sos &o = s.soss()[k];
      std::vector<int> order(o.ind.size());
      for (size_t e = 0; e < order.size(); ++e) order[e] = static_cast<int>(e);
      std::stable_sort(order.begin(), order.end(), [&o](int a, int b) { return o.wt[a] < o.wt[b]; });
      SosPattern set;
      for (int e : order) set.members.push_back(o.ind[e]);
      set.width = o.type == 2 ? 2 : 1;
      pieces = std::min<long long>(kMaxPieces + 1,
                                   pieces * std::max<long long>(1, static_cast<long long>(set.members.size()) - set.width + 1));
      sets.push_back(std::move(set));
    }
  }

  double left() const { return sr.r.time_left(); }
  bool out_of_time() const { return !(left() > 0.0) || sr.r.stop_requested(); }

  // A point of the model with `zero` (members outside the pieces that have
  // the ray) held at 0, by SCIP without the objective: UNBOUNDED with one.
  int point_of(std::vector<char> zero) {
    Run &r = sr.r;
    sr.close();
    sr.obj = PassObjective{};
    sr.obj.cost.assign(static_cast<size_t>(r.sm.nv), 0.0);
    sr.zero = std::move(zero);
    if (int rc = open_instance(sr)) return -rc;
    if (int rc = build_problem(sr, info, nullptr)) return -rc;
    if (int rc = solve_rounds(sr)) return -rc;
    if (sr.a->SCIPgetNSols(sr.scip) == 0) return 0;
    log_run_line(r, "Unbounded: a point of the model and a recession ray along which the objective falls\n");
    Effort done = effort(sr);
    res.itercount = done.iters;
    res.nodecount = done.nodes;
    res.mip = true;
    store_mip_bound(r, res, QLX_UNBOUNDED, false, NAN, NAN);
    r.m->s.set_result(QLX_UNBOUNDED, 0);
    return 1;
  }

  // No piece shown unbounded. Where the relaxation is (a direction that
  // breaks the SOS constraints), SCIP's search may branch on to the time or
  // memory limit: the log says why.
  int no_piece_ray() {
    const Run &r = sr.r;
    if (left() > 0.0 && !r.stop_requested()) {
      std::vector<double> d = recession_lp(r.store(), r.sm, left(), {}, fixed);
      if (!d.empty() && is_recession_ray(r.store(), r.sm, d))
        log_run_line(sr.r, "The continuous relaxation of the model is unbounded along a direction that breaks its "
                                "SOS constraints: SCIP's search may not end before the time or memory limit\n");
    }
    return 0;
  }

  // The recession LP of one piece (`held`: its other members, and what
  // every piece holds), then a point of it.
  int try_piece(const std::vector<char> &held, const std::vector<char> &zero) {
    const Run &r = sr.r;
    std::vector<double> d = recession_lp(r.store(), r.sm, left(), {}, held);
    if (d.empty() || !is_recession_ray(r.store(), r.sm, d)) return 0;
    return point_of(zero);
  }

  // The piece of set choices `first` (set k's first member that may be
  // nonzero; -1: the ray moves none of the set's members, which every
  // piece of the set allows).
  void piece(const std::vector<int> &first, std::vector<char> &held, std::vector<char> &zero) const {
    held = fixed;
    zero.assign(static_cast<size_t>(sr.r.sm.nv), 0);
    for (size_t k = 0; k < sets.size(); ++k) {
      const SosPattern &set = sets[k];
      for (int e = 0; e < static_cast<int>(set.members.size()); ++e)
        if (first[k] < 0 || e < first[k] || e >= first[k] + set.width)
          held[set.members[e]] = 1, zero[set.members[e]] = first[k] >= 0;
    }
  }

  // The MIP's choice of a piece; the piece's own LP then gives its ray
  // exactly (the MIP's moves are exact only to its tolerance). A piece
  // without a point (or without an exact ray) is not chosen again, for
  // kMipRounds choices at most.
  int by_mip() {
    const Run &r = sr.r;
    std::vector<char> held, zero;
    std::vector<std::vector<int>> tried;
    for (int round = 0; round < kMipRounds; ++round) {
      if (out_of_time()) return 0;
      std::vector<int> chosen;
      if (recession_mip(r.store(), r.sm, left(), sets, fixed, tried, chosen).empty()) break;
      piece(chosen, held, zero);
      if (int got = try_piece(held, zero)) return got;
      tried.push_back(std::move(chosen));
    }
    return no_piece_ray();
  }

  // Each piece in turn.
  int each_piece() {
    std::vector<char> held, zero;
    for (long long c = 0; c < pieces; ++c) {
      if (out_of_time()) return 0;
      std::vector<int> first;
      long long rest = c;
      for (const SosPattern &set : sets) {
        int choices = std::max(1, static_cast<int>(set.members.size()) - set.width + 1);
        first.push_back(static_cast<int>(rest % choices));
        rest /= choices;
      }
      piece(first, held, zero);
      if (int got = try_piece(held, zero)) return got;
    }
    return no_piece_ray();
  }
};

}  // namespace

// Before the search of a model with SOS or indicator constraints kept as
// they are: SCIP's search on such a model whose relaxation is unbounded
// branched without end (its relaxation unbounded at node after node). The
// model is a union of pieces, one for each choice of the SOS members that
// may be nonzero (one member of an SOS1, two neighbours of an SOS2); a
// piece is unbounded when it has a point and its relaxation a ray (with
// integer columns too, for rational data). For each choice, up to
// kMaxPieces of them, the recession LP (qp_ray.h) looks for a ray that
// moves no other member, nor a column of an indicator or other constraint
// kept as it is, nor a semi column; beyond kMaxPieces a recession MIP
// looks for a ray of any piece at once (the SOS pattern on the direction),
// choice after choice.
// SCIP then looks for a point of a piece that has the ray without the
// objective. Not with a callback, lazy constraints, objective limits or
// quadratic equalities. 1: UNBOUNDED, 0: nothing settled (the search
// follows in the time left).
int settle_pieces(ScipRun &sr, const ReformInfo &info, Results &res) {
  if (!pieces_apply(sr.r, info)) return 0;
  PieceSearch search(sr, info, res);
  return search.pieces > kMaxPieces ? search.by_mip() : search.each_piece();
}

}  // namespace qlx::scip
