/*
 * Keeps a per-thread count of runs in progress and a list of instances whose destruction must wait
 * for that count to reach zero.
 */
#include "solve/highs_instance.h"

#include <new>
#include <vector>

#include "core/numbers.h"

namespace qlx {
namespace {

thread_local int t_runs = 0;
thread_local std::vector<void *> t_kept;

}  // namespace

void *create_highs() {
  void *h = Highs_create();
  if (!h) throw std::bad_alloc();
  Highs_setBoolOptionValue(h, "output_flag", false);
  Highs_setBoolOptionValue(h, "log_to_console", false);
  Highs_setDoubleOptionValue(h, "infinite_bound", kInf);
  Highs_setDoubleOptionValue(h, "infinite_cost", kInf);
  return h;
}

HighsInt run_highs(void *highs) {
  // The destructor fires after Highs_run has returned: with two nested runs the count drops from 2
  // to 1 and nothing is freed, then from 1 to 0 and the list is emptied.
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
