// Row blocks kept for models until the library's next use of them.
#include "runtime/deferred.h"

#include <deque>
#include <unordered_map>
#include <utility>

#include "runtime/capsules.h"
#include "runtime/forced_unwind.h"

namespace rz {
namespace {

using Queue = std::deque<std::unique_ptr<KeptRows>>;

// Blocks by library model; empty for nearly every model, so the count of
// models in it is tested before any look-up.
std::unordered_map<QLXmodel *, Queue> &kept() {
  static auto *table = new std::unordered_map<QLXmodel *, Queue>();
  return *table;
}

}  // namespace

void keep_rows(QLXmodel *model, std::unique_ptr<KeptRows> block) { kept()[model].push_back(std::move(block)); }

Py_ssize_t kept_row_count(QLXmodel *model) {
  if (kept().empty()) return 0;
  auto it = kept().find(model);
  if (it == kept().end()) return 0;
  Py_ssize_t n = 0;
  for (const auto &b : it->second) n += b->rows();
  return n;
}

void hand_over_rows(QLXmodel *model) {
  if (kept().empty() || !model) return;
  auto it = kept().find(model);
  if (it == kept().end()) return;
  // Taken out of the table first, so that a use of the model while a
  // block is handed over (there is none today) cannot hand it over twice;
  // what is not handed over goes back in front of anything kept meanwhile.
  Queue q = std::move(it->second);
  kept().erase(it);
  while (!q.empty()) {
    try {
      q.front()->hand_over(model);
    } catch (...) {
      rz::rethrow_forced_unwind();
      Queue &now = kept()[model];
      for (auto &b : now) q.push_back(std::move(b));
      now = std::move(q);
      throw;
    }
    q.pop_front();
  }
}

void drop_rows(QLXmodel *model) {
  if (kept().empty()) return;
  auto it = kept().find(model);
  if (it == kept().end()) return;
  Queue q = std::move(it->second);
  kept().erase(it);
  // Destroyed after the erase: a block's destructor releases host objects.
}

QLXmodel *model_in(PyObject *capsule) {
  auto *m = unwrap<QLXmodel>(capsule);
  hand_over_rows(m);
  return m;
}

}  // namespace rz
