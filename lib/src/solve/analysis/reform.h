// The solver's copy of a model with SOS constraints, general constraints or
// piecewise-linear objective terms: the user's columns and rows first,
// unchanged, then auxiliary columns and rows that express those constraints
// as a mixed-integer linear model (REFORM.md describes the formulations).
// The formulation is found among the model's facts (general_form.h); the
// copies the plan names are built from it at optimize, with the semi
// columns their engines cannot take expressed. The run maps results back
// to the user's columns and rows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "store/store.h"

namespace qlx {

struct ReformInfo {
  int user_nv = 0, user_nc = 0;  // the user's columns and rows come first
  int aux_nv = 0, aux_nc = 0;    // what the formulations added
  bool approximate = false;      // a function or a Norm 0 of continuous operands was approximated
  double max_error = 0.0;        // the largest error of the function approximations
  std::vector<std::string> log;  // lines for the run's log, each ending in '\n'
  // Left as they are (or, for the rows of Max, Min, Abs and Norm, added as
  // indicator constraints) for an engine with native SOS and indicator
  // handling, because no finite big-M exists for them.
  std::vector<int> native_sos, native_gen;
  // Why the first of those has no formulation without such an engine (the
  // constraint and the variable without a finite bound): the refusal of a
  // model that no engine taking them can solve here. Empty when none was kept.
  std::string refusal;
  // The largest distance from the curve of each function constraint's
  // pieces (by the constraint's position; 0 for the other kinds, and empty
  // where none was approximated): what the answer check on the user's
  // model allows it (user_check.h).
  std::vector<double> gen_error;
  bool general = false;          // SOS, general constraints or PWL terms were formulated
  int semi = 0;                  // semi-continuous and semi-integer columns given a binary
};

// Whether the store has elements that only the formulation can solve.
bool needs_reformulation(const Store &s);

struct GeneralForm;

// Makes `copy` the solver's copy of `user` with what the formulation `form`
// (found by find_general_form) adds, and `info` its record; nothing is
// decided again.
void build_general(const Store &user, const GeneralForm &form, Store &copy, ReformInfo &info);

// The indicator constraint "z = binval -> sum val x_ind sense rhs".
GenConstr indicator_constraint(int z, int binval, std::vector<int> ind, std::vector<double> val, char sense,
                               double rhs);

// ---- bounds of whole-valued columns -----------------------------------------------

// The room within which a bound of an integer, binary or semi-integer
// column counts as the whole number next to it (2.9999999 as 3):
// IntFeasTol, but no more than FeasibilityTol, the least room the answer
// check gives a bound of the model as written, so that a whole value at the
// rounded bound always passes that check.
double whole_bound_slack(double inttol, double feastol);

struct WholeBounds {
  double lb, ub;
};

// Bounds [lb, ub] of a column of type `type` as the values it can take:
// integer and binary columns ceil(lb - slack), floor(ub + slack), binaries
// also within [0, 1]; a semi-integer column's range rounded the same way,
// a crossed range leaving [0, 0] (0 is all it can take); other types, and
// infinite sides of integer and semi-integer columns, as they are (either
// infinity: the store's or the host's). Crossed bounds of an integer or
// binary column: it can take no value.
WholeBounds whole_bounds(char type, double lb, double ub, double slack);

// Rounds the bounds of the whole-valued columns of a solver's copy in place
// (whole_bounds), so that every engine and formulation reads the values the
// columns can take; the column left with crossed bounds, or -1.
int round_whole_bounds(Store &copy, double slack);

// Whether round_whole_bounds would change some bound of `s`.
bool has_unrounded_bounds(const Store &s, double slack);

// ---- semi-continuous and semi-integer columns ---------------------------------------

// HiGHS takes a semi column natively when 0 <= lb and ub <= this.
constexpr double kSemiNativeUbMax = 1e5;

// Whether `s` has a semi column that reformulate_semi expresses: any (for an
// engine without semi columns), or one whose bounds HiGHS cannot take.
bool needs_semi_reformulation(const Store &s, bool all);

// Whether semi column j (x = 0 or lb <= x <= ub) has no finite big-M: its
// interval excludes 0 and has an infinite side. Only indicator constraints
// express it, which needs an engine that takes them natively.
bool semi_without_big_m(const Store &s, size_t j);

// Expresses those semi columns of the solver's copy `copy` (x = 0 or
// lb <= x <= ub) by a binary z each: x becomes continuous (integer for
// semi-integer) on [min(lb, 0), max(ub, 0)] with lb z <= x <= ub z. Where
// lb <= 0 <= ub the zero lies in the interval already and no binary is
// needed. Without a finite big-M (semi_without_big_m) the link is two
// indicators instead, z = 0 -> x = 0 and z = 1 -> x on the interval's finite
// side, listed in `info.native_gen`. The copy's MIP starts get z where they
// give x; `info` counts what was added.
void reformulate_semi(Store &copy, ReformInfo &info, bool all);

// ---- pieces of a piecewise-linear function (reform_func.cpp) ---------------------

// One linear piece of a function of x over [x0, x1] (a point when x0 == x1).
// Pieces of one function are in increasing x; gaps between them are x
// values outside the function's domain.
struct Piece {
  double x0, y0, x1, y1;
};

// The settings of a function's approximation.
struct PieceSettings {
  int pieces = 0;         // >= 2 that many; 1 by length; 0, -1 absolute error; -2 relative error
  double length = 1e-2;   // largest piece length with pieces == 1
  double error = 1e-3;    // largest error with pieces 0, -1 and -2
  double ratio = -1.0;    // -1 pieces through the curve; 0 below it, 1 above, between mixed
  double maxval = 1e6;    // FuncMaxVal: the bound of x and y where the model gives none
};

// The pieces through the breakpoints (xs, ys) (x nondecreasing, at most two
// equal in a row: a jump, where y takes either value) over [lo, hi],
// extended beyond the end points along the first and last piece (a level
// line after a jump at an end).
std::vector<Piece> breakpoint_pieces(const std::vector<double> &xs, const std::vector<double> &ys,
                                     double lo, double hi);

// The slopes of the lines that extend the curve through (xs, ys) beyond its
// first and last point (0 after a jump at that end).
void end_slopes(const std::vector<double> &xs, const std::vector<double> &ys, double &left,
                double &right);

// The approximation of y = f(x) for the function general constraint `g`
// (POLY and the function kinds) with x in [xlo, xhi] and y in [ylo, yhi]
// (finite: the caller clamps). Returns false with `why` when the domain
// holds no x with f(x) in [ylo, yhi]; `error` is the largest distance of
// the pieces from the curve.
bool function_pieces(const GenConstr &g, double xlo, double xhi, double ylo, double yhi,
                     const PieceSettings &ps, std::vector<Piece> &out, double &error,
                     std::string &why);

}  // namespace qlx
