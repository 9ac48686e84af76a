// The store's linear constraints column by column, the form HiGHS takes and
// the column queries read: for each variable its entries in increasing row
// order. Made from the row pool in two passes (count, then place), on
// demand; the model keeps one copy until the store changes.
#pragma once

#include <cstdint>
#include <vector>

namespace qlx {

class Store;

struct Columns {
  std::vector<int64_t> beg;  // nv + 1 offsets
  std::vector<int> row;
  std::vector<double> val;
};

// The store's rows column-wise into beg (nv + 1 offsets), row and val. The
// 32-bit form is the one handed to HiGHS; the caller makes sure the number
// of entries fits.
void column_wise(const Store &s, std::vector<int64_t> &beg, std::vector<int> &row,
                 std::vector<double> &val);
void column_wise(const Store &s, std::vector<int> &beg, std::vector<int> &row,
                 std::vector<double> &val);

// The column-wise copy of one store, valid while the store's version is the
// one it was made at. Callers serialise access (Model::cache_mutex).
class ColumnCache {
 public:
  const Columns &get(const Store &s);
  // The copy's arrays, handed over; the cache is empty afterwards.
  Columns take(const Store &s);

 private:
  uint64_t version_ = 0;  // 0: none
  Columns c_;
};

}  // namespace qlx
