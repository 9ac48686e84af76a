// The answers of the result attributes.
//
// Solution values (ObjVal, X, Slack, quality figures...) exist while the
// store's solcount is positive: the run sets it, and an update that adds or
// deletes elements, QLXreset and copies clear it. Bounds and the gap exist
// while the status is not LOADED. The run counters (Runtime, Work, IterCount,
// NodeCount, BarIterCount) keep the last run's values. While a run is in
// progress every result read is refused (QLX_ERROR_OPTIMIZATION_IN_PROGRESS).
#include <algorithm>
#include <optional>

#include "solve/results/extras.h"
#include "solve/results/results.h"
#include "store/store.h"

namespace qlx {
namespace {

std::string aname(int id) { return attr_def(id).name; }

int not_available(Model *m, int id, const char *why = "no solution available") {
  return m->fail(QLX_ERROR_DATA_NOT_AVAILABLE,
                 "Unable to retrieve attribute '" + aname(id) + "': " + why);
}

const Results *results(Model *m) {
  std::shared_ptr<SolveState> st = find_solve_state(m);
  return st ? &st->res : nullptr;
}

bool have_solution(Model *m, const Results *r) {
  return r && r->ran && m->s.solcount() > 0 && m->s.status() != QLX_LOADED;
}

bool have_status(Model *m, const Results *r) { return r && r->ran && m->s.status() != QLX_LOADED; }

// The scenario that ScenarioNumber selects among the last run's, or an error:
// QLX_ERROR_INDEX_OUT_OF_RANGE for a number beyond NumScenarios,
// QLX_ERROR_DATA_NOT_AVAILABLE when the last run did not solve the scenarios
// of the model as it is now.
int scenario_result(Model *m, int id, const Results *r, const Results::Scenario **sc) {
  int k = 0;
  if (int rc = selected_scenario(m, &k)) return rc;
  if (!have_status(m, r) || r->scen.size() != m->s.scens().size())
    return not_available(m, id, "the scenarios have not been solved");
  *sc = &r->scen[k];
  return 0;
}

// The last run's counters, which stay while the model changes: id's value,
// or nothing where id is not one of them.
std::optional<double> run_counter(const Results *r, int id) {
  switch (id) {
    case A_Runtime: return r ? r->runtime : 0.0;
    case A_Work: return r ? r->work : 0.0;
    case A_IterCount: return r ? r->itercount : 0.0;
    case A_NodeCount: return r ? r->nodecount : 0.0;
  }
  return std::nullopt;
}

// ScenNObjVal and ScenNObjBound: the selected scenario's.
int scenario_dbl(Model *m, int id, const Results *r, double *v) {
  const Results::Scenario *sc = nullptr;
  if (int rc = scenario_result(m, id, r, &sc)) return rc;
  *v = id == A_ScenNObjVal ? sc->objval : sc->objbound;
  return 0;
}

// The bound and the gap, which exist with a status, solution or not.
int bound_dbl(Model *m, int id, const Results *r, double *v) {
  if (id == A_MIPGap) {
    if (!have_status(m, r) || !r->mip) return not_available(m, id, "the last solve was not a MIP");
    *v = r->mipgap;
    return 0;
  }
  const bool pool = id == A_PoolObjBound;
  if (!have_status(m, r) || (pool && !r->mip) || !r->have_bound) return not_available(m, id, "no bound available");
  *v = r->objbound;
  return 0;
}

// PoolObjVal: the objective of the stored solution SolutionNumber selects.
int pool_obj_val(Model *m, int id, const Results &r, double *v) {
  size_t k = static_cast<size_t>(m->param_int(pid().SolutionNumber));
  if (k == 0) *v = r.objval;
  else if (k < r.pool_obj.size()) *v = r.pool_obj[k];
  else return not_available(m, id, "SolutionNumber is beyond the stored solutions");
  return 0;
}

// ObjNVal: the value of the objective ObjNumber selects.
int obj_n_val(Model *m, int id, const Results &r, double *v) {
  int o = m->param_int(pid().ObjNumber);
  if (o < 0 || o >= static_cast<int>(r.objnval.size())) return not_available(m, id, "no value for this objective");
  *v = r.objnval[o];
  return 0;
}

// The solution's objective and its violations: id's value, or nothing
// where id is not one of them.
std::optional<double> solution_figure(const Results &r, int id) {
  switch (id) {
    case A_ObjVal: return r.objval;
    case A_MaxVio: return std::max({r.boundvio, r.constrvio, r.intvio});
    case A_BoundVio: case A_BoundSVio: return r.boundvio;
    case A_BoundVioSum: case A_BoundSVioSum: return r.boundviosum;
    case A_ConstrVio: case A_ConstrSVio: case A_ConstrResidual: case A_ConstrSResidual: return r.constrvio;
    case A_ConstrVioSum: case A_ConstrSVioSum: case A_ConstrResidualSum: case A_ConstrSResidualSum:
      return r.constrviosum;
    case A_IntVio: return r.intvio;
    case A_IntVioSum: return r.intviosum;
  }
  return std::nullopt;
}

}  // namespace

int result_not_available(Model *m, int id, const char *why) { return not_available(m, id, why); }

bool result_model_attr(int id) {
  return attr_def(id).source == kResult || id == A_Runtime || id == A_Work ||
         id == A_IterCount || id == A_NodeCount || id == A_BarIterCount;
}

int result_model_int(Model *m, int id, int *v) {
  if (solve_running(m)) return in_progress(m);
  const Results *r = results(m);
  if (id == A_BarIterCount) {
    *v = r ? r->bariter : 0;
    return 0;
  }
  if (!have_solution(m, r)) return not_available(m, id);
  switch (id) {
    case A_BoundVioIndex: case A_BoundSVioIndex: *v = r->boundvioidx; return 0;
    case A_ConstrVioIndex: case A_ConstrSVioIndex: case A_ConstrResidualIndex:
    case A_ConstrSResidualIndex:
      *v = r->constrvioidx;
      return 0;
    case A_IntVioIndex: *v = r->intvioidx; return 0;
  }
  return extra_model_int(m, id, r, v);
}

int result_model_dbl(Model *m, int id, double *v) {
  if (solve_running(m)) return in_progress(m);
  const Results *r = results(m);
  if (std::optional<double> c = run_counter(r, id)) return *v = *c, 0;
  switch (id) {
    case A_ScenNObjVal: case A_ScenNObjBound: return scenario_dbl(m, id, r, v);
    case A_ObjBound: case A_ObjBoundC: case A_PoolObjBound: case A_MIPGap: return bound_dbl(m, id, r, v);
    case A_FarkasProof: return extra_model_dbl(m, id, r, v);
  }
  if (!have_solution(m, r)) return not_available(m, id);
  switch (id) {
    case A_PoolObjVal: return pool_obj_val(m, id, *r, v);
    case A_ObjNVal: return obj_n_val(m, id, *r, v);
  }
  if (std::optional<double> f = solution_figure(*r, id)) return *v = *f, 0;
  return extra_model_dbl(m, id, r, v);
}

int result_elem_prepare(Model *m, int id) {
  if (solve_running(m)) return in_progress(m);
  const Results *r = results(m);
  switch (id) {
    case A_X: case A_Slack:
      return have_solution(m, r) ? 0 : not_available(m, id);
    case A_QCSlack:
      if (!have_solution(m, r)) return not_available(m, id);
      return r->qcslack.size() == m->s.qcons().size() ? 0 : not_available(m, id);
    case A_Xn: {
      if (!have_solution(m, r)) return not_available(m, id);
      size_t k = static_cast<size_t>(m->param_int(pid().SolutionNumber));
      if (k != 0 && k >= r->pool.size())
        return not_available(m, id, "SolutionNumber is beyond the stored solutions");
      return 0;
    }
    case A_RC: case A_Pi: case A_QCPi:
      if (!have_solution(m, r)) return not_available(m, id);
      if (!r->have_duals)
        return not_available(m, id, r->no_duals.empty() ? "no dual values for this solve" : r->no_duals.c_str());
      if (id == A_QCPi && r->qcpi.size() != m->s.qcons().size())
        return not_available(m, id, "no dual values for this solve");
      return 0;
    case A_ScenNX: {
      const Results::Scenario *sc = nullptr;
      if (int rc = scenario_result(m, id, r, &sc)) return rc;
      return sc->x.empty() ? not_available(m, id, "no solution for this scenario") : 0;
    }
  }
  return extra_elem_prepare(m, id, r);
}

int result_elem_positions(Model *m, int id, int len, const int *ind) {
  if (attr_def(id).source != kResult) return 0;
  const Results *r = results(m);
  if (!r) return 0;
  const std::vector<double> *v = result_elem_values(m, id);
  if (!v) return 0;
  for (int k = 0; k < len; ++k)
    if (ind[k] >= static_cast<int>(v->size()))
      return m->fail(QLX_ERROR_DATA_NOT_AVAILABLE,
                     "Unable to retrieve attribute '" + aname(id) + "' at position " +
                         std::to_string(ind[k]) + ": the element was added after the last solve");
  return 0;
}

const std::vector<double> *result_elem_values(Model *m, int id) {
  const Results *r = results(m);
  if (!r) return nullptr;
  switch (id) {
    case A_X: return &r->x;
    case A_Xn: {
      size_t k = static_cast<size_t>(m->param_int(pid().SolutionNumber));
      if (k == 0) return &r->x;
      return k < r->pool.size() ? &r->pool[k] : nullptr;
    }
    case A_RC: return &r->rc;
    case A_Pi: return &r->pi;
    case A_QCPi: return &r->qcpi;
    case A_Slack: return &r->slack;
    case A_QCSlack: return &r->qcslack;
    case A_ScenNX: {
      size_t k = static_cast<size_t>(m->param_int(pid().ScenarioNumber));
      return k < r->scen.size() ? &r->scen[k].x : nullptr;
    }
  }
  return extra_elem_values(m, id, r);
}

double result_elem_dbl(Model *m, int id, int pos) {
  const std::vector<double> *v = result_elem_values(m, id);
  return v ? (*v)[pos] : 0.0;
}

bool result_model_available(Model *m, int id) {
  std::string saved = m->err;
  int iv;
  double dv;
  int rc = attr_def(id).dtype == kIntAttr ? result_model_int(m, id, &iv) : result_model_dbl(m, id, &dv);
  m->err = saved;
  return rc == 0;
}

}  // namespace qlx
