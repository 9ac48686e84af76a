// The cone program of a model (conic/program.h, build_cone_program): the
// objective, the bounds and linear rows, and each quadratic row as a cone,
// an epigraph or an orthant row, with the map back to the model's rows.
#include "solve/conic/program.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include "solve/analysis/epigraph.h"
#include "solve/analysis/facts.h"
#include "solve/conic/program_detail.h"
#include "solve/linalg/factor.h"

namespace qlx {
using namespace program_detail;

namespace {

// Guards the orthant rows: a bound or side at or beyond it is infinite and
// makes no row.
constexpr double kInfBound = 1e100;

}  // namespace

namespace {

// b/2 with F'b = a (a given as the row `lin`, F the rows of psd_factor, each
// block's rows in pivot order: row t's first column is its pivot, which no
// later row of its block holds), in `half`, and |b|^2 in `bb`, so that
// |F x|^2 + a'x = |F x + b/2|^2 - |b|^2 / 4. False where a is not in F's row
// space to rounding.
// A row's linear part is in its factor's row space where what the offset
// leaves of it is rounding: kRowSpaceRounding of the terms' size (a few
// hundred units of the last place over the rows' lengths).
constexpr double kRowSpaceRounding = 1e-12;
bool square_offset(const std::vector<ConeRow> &fac, const ConeRow &lin, std::vector<double> &half, double &bb) {
  std::unordered_map<int, double> a, fb;  // a, and F'b as it is built
  double amax = 0.0;
  for (size_t t = 0; t < lin.idx.size(); ++t) a[lin.idx[t]] += lin.val[t], amax = std::max(amax, std::fabs(lin.val[t]));
  half.assign(fac.size(), 0.0);
  double fmax = 0.0;
  bb = 0.0;
  for (size_t t = 0; t < fac.size(); ++t) {
    const ConeRow &f = fac[t];
    if (f.idx.empty() || f.val[0] == 0.0) return false;
    int p = f.idx[0];
    auto it = a.find(p);
    double want = (it == a.end() ? 0.0 : it->second) - fb[p];
    double b = want / f.val[0];
    for (size_t k = 0; k < f.idx.size(); ++k) fb[f.idx[k]] += f.val[k] * b, fmax = std::max(fmax, std::fabs(f.val[k]));
    half[t] = b / 2;
    bb += b * b;
  }
  // Every column, pivot or not, must come out as a's.
  double resid = 0.0;
  for (const auto &e : fb) {
    auto it = a.find(e.first);
    resid = std::max(resid, std::fabs(e.second - (it == a.end() ? 0.0 : it->second)));
  }
  for (const auto &e : a)
    if (!fb.count(e.first)) resid = std::max(resid, std::fabs(e.second));
  double bmax = std::sqrt(bb);
  return std::isfinite(bb) && resid <= kRowSpaceRounding * std::max(1.0, std::max(amax, fmax * bmax));
}

// b/2 as above and R = r + |b|^2 / 4, so that |F x|^2 + a'x <= r reads
// |F x + b/2|^2 <= R. False where a is not in F's row space to rounding or
// R is not positive (the row is then written with its linear part as the
// cone's head).
bool complete_square(const std::vector<ConeRow> &fac, const ConeRow &lin, double r, std::vector<double> &half,
                     double &radius) {
  double bb = 0.0;
  if (!square_offset(fac, lin, half, bb)) return false;
  radius = r + bb / 4;
  return radius > kRowSpaceRounding * std::max(1.0, std::fabs(r) + bb / 4);
}

// The cone of a convex row |F x|^2 + a'x <= r whose linear part reaches
// beyond F's columns (an epigraph: a square bounded by a variable of its
// own, as in `r @ r <= t`). With a = a_F + a_o, a_F over F's columns and in
// F's row space (F'b = a_F), the row reads |F x + b/2|^2 <= w with
// w = r + |b|^2 / 4 - a_o'x, the rotated cone
//     ||(2 (F x + b/2), w/s - s)|| <= w/s + s.
// With the square completed, the cone's entries stay of the size of the
// residual where the row is tight; written as |F x|^2 <= r - a'x, w carries
// the row's constant and a_F'x, large terms that cancel there, on which the
// solver took hundreds of iterations or ended in numerical trouble. The
// rotation's scale s is the square root of |b|^2 / 4 (w where x = 0 meets
// the row) plus |R|, so that w/s and s are of one size near such points.
// False (nothing added) where a_o is empty or a_F is not in F's row space.
bool epigraph_cone(const std::vector<ConeRow> &fac, const ConeRow &lin, double r, ConeProgram::Cone &cone) {
  std::vector<char> in_f;
  for (const ConeRow &f : fac)
    for (int j : f.idx) {
      if (static_cast<size_t>(j) >= in_f.size()) in_f.resize(static_cast<size_t>(j) + 1, 0);
      in_f[j] = 1;
    }
  ConeRow inside, outside;
  for (size_t t = 0; t < lin.idx.size(); ++t) {
    size_t j = static_cast<size_t>(lin.idx[t]);
    (j < in_f.size() && in_f[j] ? inside : outside).add(lin.idx[t], lin.val[t]);
  }
  std::vector<double> half;
  double bb = 0.0;
  if (outside.idx.empty() || !square_offset(fac, inside, half, bb)) return false;
  const double radius = r + bb / 4;
  double scale = std::sqrt(bb / 4 + std::fabs(radius));
  if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
  for (double &v : outside.val) v /= scale;
  cone.g.push_back(outside), cone.h.push_back(radius / scale + scale);
  for (size_t t = 0; t < fac.size(); ++t) {
    ConeRow row = fac[t];
    for (double &v : row.val) v *= -2.0;
    cone.g.push_back(std::move(row)), cone.h.push_back(2.0 * half[t]);
  }
  cone.g.push_back(std::move(outside)), cone.h.push_back(radius / scale - scale);
  return true;
}

// The cone program of a model, built in the order of its rows: the
// objective, the bounds, the linear rows, then each quadratic row (a cone,
// or an orthant row where nothing quadratic is left).
class ConeBuilder {
 public:
  ConeBuilder(const Store &s, double psdtol, ConeProgram &cp, ConeMap &map, std::string &why,
              const std::vector<double> *tighten, const ModelFacts *facts, bool relax_huge)
      : s_(s), psdtol_(psdtol), cp_(cp), map_(map), why_(why), tighten_(tighten), facts_(facts),
        relax_huge_(relax_huge) {}

  bool run() {
    objective();
    find_cone_forms();
    find_epigraphs();
    bound_rows();
    linear_rows();
    map_.quad.assign(s_.qcons().size(), {});
    for (size_t k = 0; k < s_.qcons().size(); ++k)
      if (!quadratic_row(k)) return false;
    return true;
  }

 private:
  void objective() {
    const size_t nv = s_.nv();
    const double sense = s_.modelsense() > 0 ? 1.0 : -1.0;
    map_ = ConeMap{};
    map_.sense = sense;
    cp_ = ConeProgram{};
    cp_.n = static_cast<int>(nv);
    cp_.c.resize(nv);
    for (size_t j = 0; j < nv; ++j) cp_.c[j] = sense * s_.obj()[j];
    cp_.c0 = sense * s_.objcon();
    for (size_t k = 0; k < s_.qv().size(); ++k) {
      int i = std::min(s_.qi()[k], s_.qj()[k]), j = std::max(s_.qi()[k], s_.qj()[k]);
      cp_.pi.push_back(i), cp_.pj.push_back(j);
      cp_.pv.push_back(sense * s_.qv()[k] * (i == j ? 2.0 : 1.0));
    }
  }

  int orthant(ConeRow r, double h) {
    cp_.g.push_back(std::move(r));
    cp_.h.push_back(h);
    return static_cast<int>(cp_.g.size()) - 1;
  }
  int equality(ConeRow r, double b) {
    cp_.a.push_back(std::move(r));
    cp_.b.push_back(b);
    return static_cast<int>(cp_.a.size()) - 1;
  }
  static ConeRow scaled(const ConeRow &r, double f) {
    ConeRow out = r;
    for (double &v : out.val) v *= f;
    return out;
  }

  // Each quadratic row's cone form, where it is one: the facts found them
  // already (a reformulated copy keeps the user's rows first, in their
  // order). The two columns of a rotated cone (x'Px <= c y z) and a
  // standard cone's head (x'Px <= c t^2) are nonnegative by the cone
  // itself, so their bounds at 0 need no row: the solver then takes as many
  // iterations as on the cone alone (a dense risk cone of 50 columns: 15
  // where the head's row made it 17). Two scaled models of 9,000 once
  // ended 1e-5 short of the optimum without the row: the answer check's
  // gap test measures that distance, and rejects such an answer.
  void find_cone_forms() {
    const size_t nq = s_.qcons().size();
    is_cone_.assign(nq, 0), implied_.assign(s_.nv(), 0);
    forms_.assign(nq, ConeForm{});
    for (size_t k = 0; k < nq; ++k) {
      bool known = facts_ && k < facts_->qcon_is_cone.size();
      is_cone_[k] = known ? facts_->qcon_is_cone[k] != 0 : cone_form(s_, s_.qcons()[k], psdtol_, &forms_[k]);
      if (is_cone_[k] && known) forms_[k] = facts_->qcon_cone[k];
      if (is_cone_[k] && forms_[k].coef > 0) implied_[forms_[k].i] = implied_[forms_[k].j] = 1;
    }
  }

  // The epigraph rows the objective bears (analysis/epigraph.h). As a cone,
  // the row |F x|^2 <= beta t is rotated with a scale fixed before t's size
  // at the optimum is known: least squares of residuals summing to about
  // 100 (min t, r = A x - b, r'r <= t) took the solver 200 iterations and
  // its answer's multipliers broke their signs, where the objective form
  // takes 11.
  void find_epigraphs() {
    const size_t nq = s_.qcons().size(), nv = s_.nv();
    std::vector<EpigraphRow> rows = qlx::find_epigraphs(s_, cp_.c, is_cone_);
    epi_col_.assign(nq, -1), epi_beta_.assign(nq, 0.0), derived_.assign(nv, 0);
    for (size_t k = 0; k < nq; ++k) {
      if (rows[k].col < 0) continue;
      epi_col_[k] = rows[k].col, epi_beta_[k] = rows[k].beta, derived_[rows[k].col] = 1;
    }
  }

  // Whether a finite bound or side goes into the program: all do but those
  // of kHugeSide or more where they are left out (relax_huge_).
  bool kept(double v) {
    if (!relax_huge_ || !huge_side(v)) return true;
    map_.relaxed = true;
    return false;
  }

  void bound_rows() {
    const size_t nv = s_.nv();
    map_.ub_row.assign(nv, -1), map_.lb_row.assign(nv, -1), map_.fix_row.assign(nv, -1);
    for (size_t j = 0; j < nv; ++j) {
      double lo = s_.lb()[j], up = s_.ub()[j];
      int jj = static_cast<int>(j);
      if (derived_[j]) {  // held at 0 until set from its row (find_epigraphs)
        equality(unit(jj, 1.0), 0.0);
        continue;
      }
      if (lo == up) {
        map_.fix_row[j] = equality(unit(jj, 1.0), lo);
        continue;
      }
      if (up < kInfBound && kept(up)) map_.ub_row[j] = orthant(unit(jj, 1.0), up);
      if (lo > -kInfBound && kept(lo) && !(lo == 0.0 && implied_[j])) map_.lb_row[j] = orthant(unit(jj, -1.0), -lo);
    }
  }

  void linear_rows() {
    const size_t nc = s_.nc();
    map_.row_up.assign(nc, -1), map_.row_lo.assign(nc, -1), map_.row_eq.assign(nc, -1);
    for (size_t i = 0; i < nc; ++i) {
      RowView rv = s_.row(static_cast<int>(i));
      ConeRow r, neg;
      for (int k = 0; k < rv.len; ++k) r.add(rv.ind[k], rv.val[k]), neg.add(rv.ind[k], -rv.val[k]);
      double rhs = s_.rhs()[i];
      char sn = s_.sense()[i];
      if (sn == '=') {
        map_.row_eq[i] = equality(r, rhs);
        continue;
      }
      if (sn == '<') {
        if (rhs < kInfBound && kept(rhs)) map_.row_up[i] = orthant(r, rhs);
        auto lo = s_.range_lo().find(static_cast<int>(i));
        if (lo != s_.range_lo().end() && lo->second > -kInfBound && kept(lo->second))
          map_.row_lo[i] = orthant(neg, -lo->second);
      } else if (rhs > -kInfBound && kept(rhs)) {
        map_.row_lo[i] = orthant(neg, -rhs);
      }
    }
  }

  // Quadratic row k: a row of its own where it has no quadratic part, else
  // a cone; false (with why) where it is an equality or not convex.
  bool quadratic_row(size_t k) {
    const QConstr &q = s_.qcons()[k];
    ConeMap::Quad &mq = map_.quad[k];
    label_ = q.name.empty() ? std::to_string(k) : "'" + q.name + "'";
    double sign = q.sense == '>' ? -1.0 : 1.0;
    mq.sign = sign;
    double inward = tighten_ && k < tighten_->size() ? (*tighten_)[k] : 0.0;
    srhs_ = sign * q.rhs - inward;  // g(x) <= 0 reads sign * (q(x) - rhs) + inward <= 0
    lin_ = ConeRow{};  // sign * a
    for (size_t t = 0; t < q.lind.size(); ++t) lin_.add(q.lind[t], sign * q.lval[t]);
    if (q.qval.empty()) {
      if (q.sense == '=') mq.eq = equality(lin_, q.rhs);
      else mq.row = orthant(lin_, srhs_);
      return true;
    }
    if (q.sense == '=') {
      why_ = "quadratic constraint " + label_ + " is an equality";
      return false;
    }
    cone_ = ConeProgram::Cone{};
    // The factor that proved the row convex in the model's facts, else one
    // made here.
    have_factor_ = facts_ && k < facts_->qcon_factored.size() && facts_->qcon_factored[k];
    own_.clear();
    const std::vector<ConeRow> &fac = have_factor_ ? facts_->qcon_factor[k] : own_;
    if (is_cone_[k]) {
      if (!cone_row(q, forms_[k], fac)) return false;
    } else if (epi_col_[k] >= 0) {
      return objective_row(q, k, sign);
    } else {
      bool nothing_left = false;
      if (!convex_row(q, sign, fac, nothing_left)) return false;
      if (nothing_left) {  // nothing quadratic left within the tolerance
        mq.row = orthant(lin_, srhs_);
        return true;
      }
    }
    mq.cone = static_cast<int>(cp_.cones.size());
    cp_.cones.push_back(std::move(cone_));
    return true;
  }

  void entry(ConeRow g, double h) {
    cone_.g.push_back(std::move(g));
    cone_.h.push_back(h);
  }

  // A cone row P(x) + r <= coef t^2 (or coef y z), r = -sign * rhs >= 0.
  bool cone_row(const QConstr &q, const ConeForm &form, const std::vector<ConeRow> &fac) {
    std::vector<int> qi, qj;
    std::vector<double> qv;
    for (size_t t = 0; t < q.qval.size() && !have_factor_; ++t) {
      int a = std::min(q.qrow[t], q.qcol[t]), b = std::max(q.qrow[t], q.qcol[t]);
      if (a == std::min(form.i, form.j) && b == std::max(form.i, form.j)) continue;
      qi.push_back(a), qj.push_back(b), qv.push_back(form.sign * q.qval[t]);
    }
    if (!have_factor_ && !psd_factor(qi, qj, qv, psdtol_, own_)) {
      why_ = "quadratic constraint " + label_ + " is not a convex cone";
      return false;
    }
    double r = std::max(0.0, -srhs_), sc = std::sqrt(form.coef);
    if (form.i == form.j) {
      entry(unit(form.i, -sc), 0.0);
      for (const ConeRow &fr : fac) entry(scaled(fr, -1.0), 0.0);
      if (r > 0) entry(ConeRow{}, std::sqrt(r));
    } else {
      ConeRow head, last;
      head.add(form.i, -sc), head.add(form.j, -sc);
      last.add(form.i, -sc), last.add(form.j, sc);
      entry(head, 0.0);
      for (const ConeRow &fr : fac) entry(scaled(fr, -2.0), 0.0);
      if (r > 0) entry(ConeRow{}, 2.0 * std::sqrt(r));
      entry(last, 0.0);
    }
    return true;
  }

  // Epigraph row k (find_epigraphs), convex, borne by the objective: the
  // program's P and c get c_t / beta times the row's terms other than t,
  // and t's value is recorded as what makes the row tight.
  bool objective_row(const QConstr &q, size_t k, double sign) {
    if (!have_factor_) {
      std::vector<int> qi, qj;
      std::vector<double> qv;
      for (size_t t = 0; t < q.qval.size(); ++t)
        qi.push_back(q.qrow[t]), qj.push_back(q.qcol[t]), qv.push_back(sign * q.qval[t]);
      if (!psd_factor(qi, qj, qv, psdtol_, own_)) {
        why_ = "quadratic constraint " + label_ + " is not convex";
        return false;
      }
    }
    const int col = epi_col_[k];
    const double beta = epi_beta_[k], w = cp_.c[static_cast<size_t>(col)] / beta;
    double at_col = 0.0;  // the row's own coefficient of t (as written)
    for (size_t t = 0; t < q.lind.size(); ++t)
      if (q.lind[t] == col) at_col += q.lval[t];
    ConeProgram::Derived d;
    d.col = col;
    d.c0 = q.rhs / at_col;
    for (size_t t = 0; t < q.qval.size(); ++t) {
      int i = std::min(q.qrow[t], q.qcol[t]), j = std::max(q.qrow[t], q.qcol[t]);
      cp_.pi.push_back(i), cp_.pj.push_back(j);
      cp_.pv.push_back(w * sign * q.qval[t] * (i == j ? 2.0 : 1.0));
      d.qi.push_back(i), d.qj.push_back(j), d.qv.push_back(-q.qval[t] / at_col);
    }
    for (size_t t = 0; t < lin_.idx.size(); ++t)
      if (lin_.idx[t] != col) cp_.c[static_cast<size_t>(lin_.idx[t])] += w * lin_.val[t];
    for (size_t t = 0; t < q.lind.size(); ++t)
      if (q.lind[t] != col) d.lin.add(q.lind[t], -q.lval[t] / at_col);
    cp_.c0 -= w * srhs_;
    cp_.c[static_cast<size_t>(col)] = 0.0;
    cp_.derived.push_back(std::move(d));
    map_.quad[k].lambda = w;
    return true;
  }

  // A convex quadratic row x'Qx + a'x <= rhs (oriented to <=) by its factor
  // F (Q = F'F): a ball where a is in F's row space, else a rotated cone.
  // `nothing_left` where the factor is empty.
  bool convex_row(const QConstr &q, double sign, const std::vector<ConeRow> &fac, bool &nothing_left) {
    std::vector<int> qi, qj;
    std::vector<double> qv;
    for (size_t t = 0; t < q.qval.size() && !have_factor_; ++t)
      qi.push_back(q.qrow[t]), qj.push_back(q.qcol[t]), qv.push_back(sign * q.qval[t]);
    if (!have_factor_ && !psd_factor(qi, qj, qv, psdtol_, own_)) {
      why_ = "quadratic constraint " + label_ + " is not convex";
      return false;
    }
    if (fac.empty()) return nothing_left = true, true;
    std::vector<double> half;
    double radius = 0.0;
    if (complete_square(fac, lin_, srhs_, half, radius)) {
      // |F x + b/2|^2 <= R with F'b = sign * a: a ball in F x, whose
      // cone has a constant head and no row over all the columns.
      entry(ConeRow{}, std::sqrt(radius));
      for (size_t t = 0; t < fac.size(); ++t) entry(scaled(fac[t], -1.0), half[t]);
    } else if (!epigraph_cone(fac, lin_, srhs_, cone_)) {
      // |F x|^2 <= w, w = sign * (rhs - a'x): ||(2 F x, w/s - s)|| <= w/s + s
      // with s the square root of |w| at x = 0, so that w/s and s are of one
      // size there (as the epigraph's cone).
      double s = std::sqrt(std::fabs(srhs_));
      if (!(s > 0.0) || !std::isfinite(s)) s = 1.0;
      ConeRow head = scaled(lin_, 1.0 / s);
      entry(head, srhs_ / s + s);
      for (const ConeRow &fr : fac) entry(scaled(fr, -2.0), 0.0);
      entry(std::move(head), srhs_ / s - s);
    }
    return true;
  }

  const Store &s_;
  double psdtol_;
  ConeProgram &cp_;
  ConeMap &map_;
  std::string &why_;
  const std::vector<double> *tighten_;
  const ModelFacts *facts_;
  bool relax_huge_;
  std::vector<char> is_cone_, implied_;
  // Per quadratic row, the epigraph column the objective bears and its
  // beta (-1 and 0 where none); per column, whether it is such a column.
  std::vector<int> epi_col_;
  std::vector<double> epi_beta_;
  std::vector<char> derived_;
  std::vector<ConeForm> forms_;
  // The quadratic row being built: its label, right-hand side and linear
  // part oriented to <=, its cone, and its factor when made here.
  std::string label_;
  double srhs_ = 0.0;
  ConeRow lin_;
  ConeProgram::Cone cone_;
  bool have_factor_ = false;
  std::vector<ConeRow> own_;
};

}  // namespace

bool build_cone_program(const Store &s, double psdtol, ConeProgram &cp, ConeMap &map, std::string &why,
                        const std::vector<double> *tighten, const ModelFacts *facts, bool relax_huge) {
  return ConeBuilder(s, psdtol, cp, map, why, tighten, facts, relax_huge).run();
}

}  // namespace qlx
