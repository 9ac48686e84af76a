// The solver's copy of a model, as every engine gets it: column-wise, with
// infinities as IEEE ones, binaries as integers in [0, 1], semi-continuous
// and semi-integer columns kept as such (each engine's adapter turns this
// into its solver's own types). The solve and the derived models
// (presolve, the IIS's start set) fill it from a store the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "store/store.h"

namespace qlx {

// What values a column takes.
enum class ColKind : uint8_t {
  Continuous,
  Integer,  // integer and binary columns
  Semi,     // 0 or a value within the bounds
  SemiInt,  // 0 or an integer within the bounds
};

// The linear part: objective, bounds, rows and the matrix.
struct SolverLp {
  int nv = 0, nc = 0;
  int sense = 1;  // 1 minimise, -1 maximise
  double offset = 0.0;
  std::vector<double> cost, clo, cup, rlo, rup;  // rows: rlo <= a'x <= rup
  std::vector<int> astart, aindex;                // column-wise, astart has nv + 1 entries
  std::vector<double> avalue;
  std::vector<ColKind> kind;  // empty for continuous models

  ColKind kind_of(int j) const { return kind.empty() ? ColKind::Continuous : kind[j]; }
  bool semi(int j) const {
    ColKind k = kind_of(j);
    return k == ColKind::Semi || k == ColKind::SemiInt;
  }
  // Whether column j must take an integer value (when not 0 for SemiInt).
  bool integral(int j) const {
    ColKind k = kind_of(j);
    return k == ColKind::Integer || k == ColKind::SemiInt;
  }
};

// Everything but the matrix (astart, aindex, avalue), from the store.
void fill_solver_lp(const Store &s, SolverLp &lp);

// The values of an earlier copy that refill_solver_lp replaced when it took
// that copy's vectors (lent): each column and row the value journal listed,
// with the earlier values, in the journal's order. A position listed twice
// comes twice; its first entry holds the earlier copy's values.
struct LentValues {
  struct Col {
    int j;
    double cost, lo, up;
  };
  struct Row {
    int i;
    double lo, up;
  };
  bool taken = false;  // the vectors were taken (swapped with the copy's)
  std::vector<Col> cols;
  std::vector<Row> rows;
  void clear() { taken = false, cols.clear(), rows.clear(); }
};

// An earlier copy's costs, bounds and sides (fill_solver_lp's, of a model
// of continuous columns) and where the store's value journal stood when
// it was made. With `lent`, the vectors are taken rather than copied: the
// copy's own (empty) vectors go in their place and the values replaced are
// written to `lent`.
struct SolverLpValues {
  std::vector<double> *cost = nullptr, *clo = nullptr, *cup = nullptr, *rlo = nullptr, *rup = nullptr;
  ValueMark mark;
  LentValues *lent = nullptr;
};
// fill_solver_lp's copy made from `from`: its values taken, and made again
// from the store at the columns and rows the value journal lists since;
// false, with `lp` and `from` untouched, where the journal cannot tell
// (another epoch), the counts differ or a listed column is not continuous.
bool refill_solver_lp(const Store &s, SolverLp &lp, const SolverLpValues &from);
// Gives vectors taken by refill_solver_lp (`from.lent`) back: `from`'s
// vectors become copies of `lp`'s with the replaced values put back.
void give_back_solver_lp(const SolverLp &lp, const SolverLpValues &from);

// The model as a run solves it: the linear part and the objective's
// Hessian H (c'x + 1/2 x'Hx, lower triangle column-wise, filled by the
// engines that take it). The matrix arrays are dropped as soon as an engine
// holds its own copy (release_matrix), so that the run does not keep a
// third copy of the matrix while the engine works; what comes later reads
// the rows from the store's pool instead, which cannot change during a run.
// The bounds, costs and kinds stay for the checks of offered, candidate and
// final solutions.
struct SolverModel : SolverLp {
  std::vector<int> qstart, qindex;
  std::vector<double> qvalue;
  bool mip = false, qp = false, semi_cols = false;
  bool multi = false;  // several objectives

  // Swapped with empty vectors, so that the memory goes back at once.
  void release_matrix() {
    std::vector<int>().swap(astart);
    std::vector<int>().swap(aindex);
    std::vector<double>().swap(avalue);
  }
};

// Integer columns whose values lie this far from zero are passed to a MIP
// solver moved near it by a whole value (the HiGHS and SCIP adapters'
// far_integer_shift say why each needs it).
constexpr double kFarIntegerFrom = 0x1p20;

// The whole value column j of `sm`, an integer column, is moved by: its
// lower bound rounded up, else its upper rounded down, where that lies
// kFarIntegerFrom or further from zero; 0 where the column stays (also
// beyond 2^53, where not every whole value is a double and a move would
// round).
double far_integer_move(const SolverModel &sm, int j);

}  // namespace qlx
