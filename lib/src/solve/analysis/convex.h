// Convexity of quadratics (convex.cpp): whether a Hessian or a quadratic is
// positive semi-definite within PSDTol, block by block, and the clean-up of
// an accepted Hessian's diagonal for the solver.
#pragma once

#include <span>
#include <vector>

namespace qlx {

// Whether the lower-triangular Hessian (column-wise) is positive
// semi-definite, negative eigenvalues down to -psdtol times its Frobenius norm
// accepted; `decided` false when a block is too large to check.
bool hessian_psd(int n, const std::vector<int> &start, const std::vector<int> &index,
                 const std::vector<double> &value, double psdtol, bool *decided);

// Whether sign * x'Qx, Q given by terms v x_i x_j (repeats
// summed), is convex: hessian_psd over the variables that appear.
bool quadratic_psd(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv,
                   double sign, double psdtol, bool *decided);

// Sets to zero the diagonal entries of an accepted Hessian
// whose sign is wrong for `sense` (negative when minimising, positive when
// maximising) and whose size is within the tolerance (psdtol, at most 1e-6,
// times the largest entry): the verdict took them as rounding errors, while
// the solver refuses any such entry.
void clear_wrong_signed_diagonal(int n, const std::vector<int> &start, const std::vector<int> &index,
                                 std::vector<double> &value, int sense, double psdtol);

}  // namespace qlx
