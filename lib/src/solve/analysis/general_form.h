// The formulation of a model's SOS constraints, general constraints and
// piecewise-linear objective terms (REFORM.md), decided once among the
// model's facts: the columns' intervals are propagated once, and each
// element's decision (its big-M and the rows it gives, or, without a finite
// big-M, the constraint kept native for an engine that takes it, with the
// refusal text) is recorded as what the solver's copy adds to the user's
// columns and rows. The plan reads what was kept native and whether
// integers were added; the reformulation (reform.h) builds the copies from
// the record without deciding anything again.
#pragma once

#include <optional>
#include <vector>

#include "solve/analysis/reform.h"
#include "store/store.h"

namespace qlx {

struct GeneralForm {
  struct Column {
    double lb, ub, obj;
    char type;
  };
  struct Row {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
  };
  struct Start {
    int k, j;  // start k's value of added column j
    double v;
  };
  std::vector<int> to_binary;    // the user's columns the copy treats as binary
  std::vector<int> no_obj;       // the user's columns whose linear objective PWL terms replace
  std::optional<double> objcon;  // the copy's objective constant, where PWL terms change it
  std::vector<Column> cols;      // after the user's columns, in order
  std::vector<Row> rows;         // after the user's rows, in order
  std::vector<GenConstr> gens;   // indicator constraints kept native, after the user's
  std::vector<Start> starts;     // MIP start values of the added columns
  ReformInfo info;               // what the copy holds (counts, kept native, refusal, log lines)
};

// The formulation of the committed model `user` (needs_reformulation) into
// `form`, in one pass. An SOS or indicator constraint that needs a bound
// the model does not give stays untouched and is listed in `form.info`; a
// Max, Min, Abs or Norm row without a finite big-M becomes the indicator
// constraint it encodes (listed in `info.native_gen`), as does the ray of a
// PWL whose x has an infinite side; a Norm 2 constraint of two or more
// operands stays too, listed in `info.native_gen`, for the engine's
// nonlinear constraint r = sqrt(sum x^2). The first of these leaves its
// refusal in `info.refusal`. MIP starts of `user` are completed on the
// added columns where the formulation determines them. Returns 0 or an
// error code with the text stored on `m` (a number the solvers cannot
// take, a function with too many pieces).
int find_general_form(Model *m, const Store &user, GeneralForm &form);

}  // namespace qlx
