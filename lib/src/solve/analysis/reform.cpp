// The solver's copies (reform.h): built from the general form found among
// the model's facts, and the semi columns an engine of the plan cannot
// take expressed with a binary each.
#include "solve/analysis/reform.h"

#include <algorithm>
#include <cmath>

#include "solve/analysis/general_form.h"

namespace qlx {

// Semi columns don't count here; needs_semi_reformulation tests for them separately.
bool needs_reformulation(const Store &s) {
  return !s.soss().empty() || !s.gens().empty() || !s.pwl().empty();
}

// The general constraint's shared fields take on indicator roles here: r holds the binary, c the
// right-hand side, and v1 the coefficients, matched to vars by position.
GenConstr indicator_constraint(int z, int binval, std::vector<int> ind, std::vector<double> val, char sense,
                               double rhs) {
  GenConstr g;
  g.type = QLX_GENCONSTR_INDICATOR;
  g.r = z;
  g.binval = binval;
  g.vars = std::move(ind);
  g.v1 = std::move(val);
  g.sense = sense;
  g.c = rhs;
  return g;
}

// New columns go in before the rows, indicators and starts, which may refer to them by index.
// `info` is replaced as a whole, so reformulate_semi has to come after this call: it adds to the
// counts and reads info.general.
void build_general(const Store &user, const GeneralForm &form, Store &copy, ReformInfo &info) {
  copy = user;
  for (int j : form.to_binary) copy.set_vtype(j, 'B');
  for (int j : form.no_obj) copy.set_obj(j, 0.0);
  if (form.objcon) copy.set_objcon(*form.objcon);
  for (const GeneralForm::Column &c : form.cols) copy.add_var(c.lb, c.ub, c.obj, c.type, "");
  for (const GeneralForm::Row &r : form.rows)
    copy.add_row(static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), r.sense, r.rhs, "");
  for (const GenConstr &g : form.gens) copy.add_genconstr(g);
  for (const GeneralForm::Start &st : form.starts) copy.set_start(st.k, st.j, st.v);
  info = form.info;
}

double whole_bound_slack(double inttol, double feastol) { return std::min(inttol, feastol); }

WholeBounds whole_bounds(char type, double lb, double ub, double slack) {
  if (type != 'I' && type != 'B' && type != 'N') return {lb, ub};
  // (+ 0.0 makes a rounded -0 a plain 0.)
  double l = is_neg_inf(lb) ? lb : std::ceil(lb - slack) + 0.0;
  // With slack 1e-6, an upper bound of 3.9999999 becomes 4, while 3.9 becomes 3.
  double u = is_pos_inf(ub) ? ub : std::floor(ub + slack) + 0.0;
  if (type == 'B') l = std::max(l, 0.0), u = std::min(u, 1.0);
  // For example [2.3, 2.7] rounds to l = 3, u = 2; a semi-integer column can still be 0, whereas
  // an integer one keeps the crossed pair.
  if (type == 'N' && l > u) l = u = 0.0;
  return {l, u};
}

int round_whole_bounds(Store &copy, double slack) {
  int crossed = -1;
  for (size_t col = 0; col < copy.nv(); ++col) {
    const int j = static_cast<int>(col);
    const double lb = copy.lb()[col], ub = copy.ub()[col];
    const WholeBounds w = whole_bounds(copy.vtype()[col], lb, ub, slack);
    if (w.lb != lb) copy.set_lb(j, w.lb);
    if (w.ub != ub) copy.set_ub(j, w.ub);
    // Only the first crossed column is remembered, but the loop goes on so that the remaining
    // columns are rounded too.
    if (w.lb > w.ub && crossed < 0) crossed = j;
  }
  return crossed;
}

bool has_unrounded_bounds(const Store &s, double slack) {
  for (size_t j = 0; j < s.nv(); ++j) {
    const WholeBounds w = whole_bounds(s.vtype()[j], s.lb()[j], s.ub()[j], slack);
    if (w.lb != s.lb()[j] || w.ub != s.ub()[j]) return true;
  }
  return false;
}

namespace {

bool is_semi(char t) { return t == 'S' || t == 'N'; }

// Without `all`, an infinite upper bound also selects the column, as it exceeds kSemiNativeUbMax.
bool semi_to_express(const Store &s, size_t j, bool all) {
  return is_semi(s.vtype()[j]) && (all || s.lb()[j] < 0.0 || s.ub()[j] > kSemiNativeUbMax);
}

// The indicator constraint "z = binval -> x sense rhs", listed for an
// engine that takes indicators natively.
void add_semi_indicator(Store &copy, ReformInfo &info, int z, int binval, int x, char sense, double rhs) {
  info.native_gen.push_back(copy.add_genconstr(indicator_constraint(z, binval, {x}, {1.0}, sense, rhs)));
}

}  // namespace

// [2, inf) qualifies; [2, 5] has finite coefficients for both link rows, and (-inf, 5] contains 0
// and so needs no link.
bool semi_without_big_m(const Store &s, size_t j) {
  double lb = s.lb()[j], ub = s.ub()[j];
  return is_semi(s.vtype()[j]) && (lb > 0.0 || ub < 0.0) && !(is_finite(lb) && is_finite(ub));
}

bool needs_semi_reformulation(const Store &s, bool all) {
  for (size_t j = 0; j < s.nv(); ++j)
    if (semi_to_express(s, j, all)) return true;
  return false;
}

void reformulate_semi(Store &copy, ReformInfo &info, bool all) {
  // Counts from before any addition: they keep the loop off the new binaries and give the
  // increments at the end.
  size_t nv = copy.nv(), nc = copy.nc();
  for (size_t col = 0; col < nv; ++col) {
    if (!semi_to_express(copy, col, all)) continue;
    int j = static_cast<int>(col);
    double lb = copy.lb()[j], ub = copy.ub()[j];
    // Asked before the type and bounds change below, since it reads both from the copy.
    bool indicators = semi_without_big_m(copy, col);
    copy.set_vtype(j, copy.vtype()[j] == 'N' ? 'I' : 'C');
    copy.set_lb(j, std::min(lb, 0.0));
    copy.set_ub(j, std::max(ub, 0.0));
    if (lb <= 0.0 && ub >= 0.0) continue;
    int z = copy.add_var(0.0, 1.0, 0.0, 'B', "");
    if (!indicators) {
      const int ind[] = {j, z};
      const double upper[] = {1.0, -ub}, lower[] = {1.0, -lb};
      // For [2, 5] the rows are x - 5z <= 0 and x - 2z >= 0: z = 0 forces x = 0, z = 1 gives 2 <=
      // x <= 5.
      copy.add_row(2, ind, upper, '<', 0.0, "");
      copy.add_row(2, ind, lower, '>', 0.0, "");
    } else {
      // No finite big-M: z = 0 -> x = 0 and z = 1 -> the finite side of
      // the interval, as indicators that the engine takes natively.
      add_semi_indicator(copy, info, z, 0, j, '=', 0.0);
      // For [2, inf) this is z = 1 -> x >= 2; the infinite side needs no constraint.
      add_semi_indicator(copy, info, z, 1, j, is_finite(lb) ? '>' : '<', is_finite(lb) ? lb : ub);
    }
    ++info.semi;
    for (size_t k = 0; k < copy.starts().size(); ++k) {
      const std::vector<double> &st = copy.starts()[k];
      // A start may be shorter than the column list or hold no value for x; z then stays unset as
      // well.
      if (static_cast<size_t>(j) < st.size() && is_finite(st[j]))
        copy.set_start(static_cast<int>(k), z, st[j] != 0.0 ? 1.0 : 0.0);
    }
  }
  // After a general formulation nv already includes its auxiliary columns, so the recorded user
  // counts stand: with 10 user columns, 4 auxiliary ones and 2 binaries added here, user_nv stays
  // 10 and aux_nv goes from 4 to 6.
  info.user_nv = info.general ? info.user_nv : static_cast<int>(nv);
  info.user_nc = info.general ? info.user_nc : static_cast<int>(nc);
  info.aux_nv += static_cast<int>(copy.nv() - nv);
  info.aux_nc += static_cast<int>(copy.nc() - nc);
}

}  // namespace qlx
