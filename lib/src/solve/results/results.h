// The attribute answers a run leaves: the model and element result
// attributes read from the last run's results (results.cpp), and the values
// derived from them when first read (extras.*).
#pragma once

#include <vector>

#include "solve/run/state.h"

namespace qlx {

// The model attributes that the run answers: every result attribute plus the
// run counters (Runtime, Work, IterCount, NodeCount, BarIterCount).
bool result_model_attr(int id);
int result_model_int(Model *m, int id, int *v);
int result_model_dbl(Model *m, int id, double *v);
// Element result attributes (X, RC, Pi, Slack, Xn...): availability as a
// whole, then the positions asked for (pending elements have no values).
int result_elem_prepare(Model *m, int id);
int result_elem_positions(Model *m, int id, int len, const int *ind);
double result_elem_dbl(Model *m, int id, int pos);
// The values of an element result attribute by position, as one array that
// covers the elements of the last run, or nullptr. For reading whole lists
// once result_elem_prepare has passed.
const std::vector<double> *result_elem_values(Model *m, int id);
// Whether a model-level result attribute can be read now.
bool result_model_available(Model *m, int id);

}  // namespace qlx
