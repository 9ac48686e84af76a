// The template solver's answer read into the run's results: the status as
// ours, the point (X, slacks and violations through store_primal), the
// reduced costs as RC (there are no rows: Pi is empty), the objective and
// its bound, and a ray as the certificate of an unbounded model.
#include <utility>

#include "solve/proofs/certificate.h"
#include "solve/template/run.h"

namespace qlx::tmpl {

void read_results(TemplateRun &tr, Results &res) {
  Run &r = tr.r;
  Store &s = r.m->s;
  BoundsAnswer &a = tr.answer;
  res.mip = false;
  switch (a.status) {
    case BoundsStatus::Infeasible:
      s.set_result(QLX_INFEASIBLE, 0);
      return;
    case BoundsStatus::Unbounded: {
      s.set_result(QLX_UNBOUNDED, 0);
      Certificate cert;
      cert.ray = std::move(a.ray);
      keep_certificate(r, res, QLX_UNBOUNDED, std::move(cert));
      return;
    }
    case BoundsStatus::Optimal:
      break;
  }
  res.objval = a.obj;
  res.objnval.assign(1, a.obj);
  res.have_bound = true;
  res.objbound = a.obj;
  res.have_duals = true;
  res.pi.clear();
  res.rc = std::move(a.rc);
  res.pool.push_back(a.x);
  res.pool_obj.push_back(a.obj);
  store_primal(r, std::move(a.x), res);
  s.set_result(QLX_OPTIMAL, 1);
}

}  // namespace qlx::tmpl
