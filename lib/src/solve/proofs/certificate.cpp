#include "solve/proofs/certificate.h"

#include <memory>

#include "core/services.h"
#include "solve/run/run.h"

namespace qlx {
namespace {

class CertificateExtras final : public EngineExtras {
 public:
  explicit CertificateExtras(Certificate c) : c_(std::move(c)) {}

  bool farkas(std::vector<double> &out, double &proof) const override {
    if (c_.y.empty() && c_.cuts.empty()) return false;
    out = c_.y;
    proof = 0.0;  // computed and checked by the caller on the model
    return true;
  }
  bool farkas_cuts(std::vector<Cut> &out) const override {
    if (c_.cuts.empty()) return false;
    out = c_.cuts;
    return true;
  }
  bool unbounded_ray(std::vector<double> &out) const override {
    if (c_.ray.empty()) return false;
    out = c_.ray;
    return true;
  }

 private:
  Certificate c_;
};

}  // namespace

void keep_certificate(const Run &r, Results &res, int status, Certificate c) {
  const Store &s = r.m->s;
  if (r.m->env()->params.ival(pid().InfUnbdInfo) != 1) return;
  if (r.user_nv != r.sm.nv || r.user_nc != r.sm.nc || s.nv() != static_cast<size_t>(r.sm.nv)) return;
  if (status == QLX_INFEASIBLE) {
    if (c.y.size() != s.nc() || (!c.cuts.empty() && c.cuts.size() != s.qcons().size())) return;
    c.ray.clear();
  } else if (status == QLX_UNBOUNDED) {
    if (c.ray.size() != s.nv()) return;
    c.y.clear(), c.cuts.clear();
  } else {
    return;
  }
  res.extras = std::make_shared<CertificateExtras>(std::move(c));
  res.extras_version = s.version();
}

}  // namespace qlx
