// The result attributes beyond values and duals (lib/src/attrs/RESULTS.md):
// sensitivity, certificates, condition numbers, dual quality and BarX,
// answered from the engine's extras and the last run's results. Each returns
// 0 or an error code with the text on the model; results.cpp hands over the
// attributes it does not answer itself.
#pragma once

#include "solve/run/state.h"

namespace qlx {

int extra_model_int(Model *m, int id, const Results *r, int *v);
int extra_model_dbl(Model *m, int id, const Results *r, double *v);
int extra_elem_prepare(Model *m, int id, const Results *r);
// The values of an element attribute above once extra_elem_prepare passed,
// or nullptr.
const std::vector<double> *extra_elem_values(Model *m, int id, const Results *r);

// QLX_ERROR_DATA_NOT_AVAILABLE: "Unable to retrieve attribute 'name': why".
int result_not_available(Model *m, int id, const char *why);

}  // namespace qlx
