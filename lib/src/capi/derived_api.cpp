// C shell: IIS, tuning, feasibility relaxation and the derived models.
#include "derived/derived.h"
#include "capi/common.h"

using namespace qlx;

namespace {

// The derived-model functions: the text of a failure goes to the model and
// to its creating environment, and no model is handed out on failure. The
// texts are built and copied in the outer guard, so that running out of
// memory there gives QLX_ERROR_OUT_OF_MEMORY; `fn` has a guard of its own,
// whose text is then passed on to the environment.
int derived_call(QLXmodel *model, QLXmodel **outP, const char *what,
                 int (*fn)(Model *, Model **)) {
  if (outP) *outP = nullptr;
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  Model *out = nullptr;
  int rc = guard(m, [&] {
    if (!outP) return fail_both(m, QLX_ERROR_NULL_ARGUMENT, std::string("Null argument '") + what + "'");
    if (int c = busy(m)) return fail_both(m, c, m->err);
    int c = guard(m, [&] { return fn(m, &out); });
    if (!c) return 0;
    std::string text = m->err;
    return fail_both(m, c, text);
  });
  if (rc) {
    if (out) drop_model(out);
    return rc;
  }
  *outP = out->handle;
  return 0;
}

}  // namespace

extern "C" {

// The derived-model functions, QLX...(model, outP): one line each.
#define QLX_DERIVED_MODEL_CALL(function, outP, derive) \
  QLX_API int function(QLXmodel *model, QLXmodel **outP) { return derived_call(model, outP, #outP, derive); }

QLX_DERIVED_MODEL_CALL(QLXrelaxmodel, relaxedP, derive_relax)
QLX_DERIVED_MODEL_CALL(QLXfixmodel, fixedP, derive_fixed)
QLX_DERIVED_MODEL_CALL(QLXpresolvemodel, presolvedP, derive_presolve)
QLX_DERIVED_MODEL_CALL(QLXdualmodel, dualP, derive_dual)
QLX_DERIVED_MODEL_CALL(QLXfeasibility, feasP, derive_feasibility)
QLX_DERIVED_MODEL_CALL(QLXlinearizemodel, linearizedP, derive_linearize)
QLX_DERIVED_MODEL_CALL(QLXsinglescenariomodel, singleP, derive_single_scenario)

#undef QLX_DERIVED_MODEL_CALL

QLX_API int QLXfeasrelax(QLXmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                         const double *ubpen, const double *rhspen, double *feasobjP) {
  zero_out(feasobjP);
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  double obj = 0.0;
  int rc = change(m, [&] { return feasrelax(m, relaxobjtype, minrelax, lbpen, ubpen, rhspen, &obj); });
  if (!rc && feasobjP) *feasobjP = obj;
  return rc;
}

QLX_API int QLXcomputeIIS(QLXmodel *model) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return change(m, [&] { return compute_iis(m); });
}

QLX_API int QLXtunemodel(QLXmodel *model) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return change(m, [&] { return tune_model(m); });
}

QLX_API int QLXgettuneresult(QLXmodel *model, int i) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] { return tune_result(m, i); });
}

}  // extern "C"
