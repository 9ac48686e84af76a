#include "solve/highs_instance.h"

#include <vector>

namespace qlx {
namespace {

thread_local int t_runs = 0;
thread_local std::vector<void *> t_kept;

}  // namespace

HighsInt run_highs(void *highs) {
  struct Depth {
    Depth() { ++t_runs; }
    ~Depth() {
      if (--t_runs > 0) return;
      std::vector<void *> kept;
      kept.swap(t_kept);
      for (void *h : kept) Highs_destroy(h);
    }
  } depth;
  return Highs_run(highs);
}

void destroy_highs(void *highs) {
  if (!highs) return;
  if (t_runs > 0) {
    t_kept.push_back(highs);
    return;
  }
  Highs_destroy(highs);
}

}  // namespace qlx
