// The builder of a model's general form (general_form.h), shared by the
// two files that define it: general_form.cpp (the formulations of SOS,
// general constraints and piecewise-linear terms, and the whole) and
// general_form_bounds.cpp (the columns' intervals and their propagation).
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "solve/analysis/general_form.h"

namespace qlx {

constexpr int kPropagationPasses = 6;
constexpr double kIntSlack = 1e-6;     // an implied bound this close to an integer is that integer
constexpr double kMaxImplied = 1e12;   // implied bounds beyond this are of no use to a big-M

inline double ieee(double v) { return is_pos_inf(v) ? INFINITY : is_neg_inf(v) ? -INFINITY : v; }

// A term list of one row under construction.
struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  Row &add(int j, double v) {
    ind.push_back(j);
    val.push_back(v);
    return *this;
  }
};

// Sets aux values of a start from the user's values; entries are NaN until known.
using StartEval = std::function<void(std::vector<double> &)>;

struct Builder {
  Builder(Model *m_, const Store &u_, GeneralForm &out_) : m(m_), u(u_), out(out_), info(out_.info) {}
  Model *m;
  const Store &u;
  GeneralForm &out;  // what the copy adds, recorded
  ReformInfo &info;
  std::vector<double> lo, hi;  // every column's interval: declared, then implied
  std::vector<char> integral;  // the user's columns that take whole values only
  std::vector<char> implied;   // columns given a bound by the rows or a general constraint
  bool changed = false;        // a propagation pass narrowed some interval
  bool backward = false;       // propagation also from results and rows to operands
  // The intervals with what the rows and the results imply as well: the
  // x of a piecewise-linear function takes them (its pieces need finite
  // ends); the other formulations keep to lo and hi, so that bounds the
  // model gives only through its rows leave their engine as it was.
  std::vector<double> xlo, xhi;
  double too_large = NAN;      // a coefficient of a formulation beyond kMaxCoef
  std::vector<StartEval> evals;
  bool want_evals = false;
  PieceSettings defaults;
  double feastol = 1e-6;
  double inttol = 1e-5;
  double slack = 1e-6;  // whole_bound_slack of the two

  // ---- names and refusals -------------------------------------------------------------
  std::string var(int j) const;
  std::string gen(int k) const;
  std::string sos(int k) const { return "SOS constraint " + std::to_string(k); }
  int refuse_size(const std::string &what);
  std::string unbounded(const std::string &what, int j, bool upper) const;
  void keep_native(std::string refusal);

  // ---- building -------------------------------------------------------------------------
  int col(double l, double h, char type, double cost = 0.0);
  int binary() { return col(0.0, 1.0, 'B'); }
  void row(const Row &r, char sense, double rhs);
  // The copy's columns so far: the user's and those added.
  size_t added_nv() const { return u.nv() + out.cols.size(); }
  void native_indicator(int z, int binval, const Row &lhs, char sense, double rhs);
  void infeasible() { row(Row(), '>', 1.0); }
  void relaxed_le(Row r, int z, int binval, double rhs, double bigm);
  void make_binary(int j);
  void on_start(StartEval e);

  // ---- intervals ------------------------------------------------------------------------
  void init_bounds();

  std::vector<char> native;  // general constraints left for a native engine
  bool active(int k) const { return !u.gens()[k].broken && !native[k]; }

  bool narrow(int j, double l, double h);

  void imply(int j, double l, double h);

  void implied_interval(int j, double &l, double &h);

  static double abs_hi(double l, double h) { return std::max(std::fabs(l), std::fabs(h)); }
  static double abs_lo(double l, double h) { return l >= 0 ? l : h <= 0 ? -h : 0.0; }

  static void pwl_y_range(const std::vector<double> &xs, const std::vector<double> &ys, double xl,
                          double xh, double &l, double &h);

  void propagate_row(const RowView &rv, double sign, double b);

  void propagate_rows();

  bool bounds_missing() const;

  bool propagate_extreme(const GenConstr &g);
  bool propagate_abs(const GenConstr &g);
  bool propagate_logical(const GenConstr &g);
  bool propagate_norm(const GenConstr &g);
  bool propagate_pwl(const GenConstr &g);
  bool propagate_gen(const GenConstr &g);

  bool propagate(bool full);

  // ---- SOS ----------------------------------------------------------------------------
  bool linkable(int j, double cap, bool &upper) const;
  void link_rows(int j, const Row &on);

  void formulate_sos(int k, double cap1, double cap2);

  // ---- max, min, abs ------------------------------------------------------------------
  // The operands of a max (min): sign_t x_t (sign +1 or -1; all +1 when
  // `signs` is empty) and, with has_c, the constant c.
  struct Extreme {
    const std::vector<int> &vars;
    const std::vector<double> &signs;
    bool has_c;
    double c;
    bool mx;
    double sign(size_t t) const { return signs.empty() ? 1.0 : signs[t]; }
  };
  double top(const Extreme &e, size_t t) const;
  double bottom(const Extreme &e, size_t t) const;

  void max_rows(int r, const std::vector<int> &vars, bool has_c, double c, bool mx,
               const std::string &what, const std::vector<double> &signs = {});

  void max_of_one(int r, const Extreme &e);

  void keep_unbounded_max(int r, const Extreme &e, double rb, const std::string &what);

  std::vector<int> max_choice_rows(int r, const Extreme &e, double rb);

  void max_start(const Extreme &e, const std::vector<int> &d);

  void formulate_maxmin(int k);

  void abs_of(int r, int a, const std::string &what);

  // ---- and, or ------------------------------------------------------------------------
  void formulate_andor(int k);

  // ---- norm ---------------------------------------------------------------------------
  void formulate_norm(int k);

  void norm_inf_rows(const GenConstr &g, const std::string &what);

  void norm_1_rows(const GenConstr &g, const std::string &what);

  void norm_0_rows(const GenConstr &g, const std::string &what);

  void nonzero_rows(int v, double e, const std::string &what, Row &def);

  void norm_2_native(int k, const GenConstr &g, const std::string &what);

  // ---- indicator ----------------------------------------------------------------------
  void formulate_indicator(int k);

  // ---- piecewise-linear -----------------------------------------------------------------
  // A ray of a piecewise-linear function: from (x, y) on, in direction
  // `dir` (-1 towards smaller x, 1 towards larger), with y changing by
  // `slope` per unit of x.
  struct Ray {
    double x, y, slope;
    int dir;
  };

  void pieces(int x, int y, const std::vector<Piece> &p, const std::vector<Ray> &rays = {});

  void clamp_domain(int j, double &l, double &h, const std::string &what, const char *role);

  void pwl_rows(int x, int y, const std::vector<double> &xs, const std::vector<double> &ys,
               const std::string &what);

  void pwl_rows_over(int x, int y, const std::vector<double> &xs, const std::vector<double> &ys,
                    const std::string &what);

  void formulate_pwl(int k);

  PieceSettings settings_of(const GenConstr &g) const;

  int formulate_function(int k);

  // ---- piecewise-linear objective --------------------------------------------------------
  void formulate_pwl_objective();

  // ---- the whole ------------------------------------------------------------------------
  int run();

  void bound_results();

  int finish();

  void complete_starts();
};

}  // namespace qlx
