// The dense LAPACK routines of the OpenBLAS that numpy's wheel ships
// (numpy.libs/libscipy_openblas64_*.so), reached through a table filled the
// first time a factorisation needs them (solve/libs/blas_api.cpp opens the
// library, through the loader's one routine, loader/library.h). It is not
// linked here and its headers are not used: the declarations below are our
// own, of its Fortran interface as that build exports it (64-bit integers,
// the names with the prefix scipy_ and the suffix 64_, each character
// argument's length passed last), and of its per-thread thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qlx {

// The dense Cholesky factorisation of large definite blocks (factor.cpp)
// and the spectral form of a dense quadratic objective for SCIP
// (scip/spectral.cpp) call them. Column-major.
#define QLX_BLAS_FUNCTIONS(X)                                                                                        \
  /* The Cholesky factorisation A = U'U (or L L'), info > 0 at a pivot not positive. */                            \
  X(scipy_dpotrf_64_, void, (const char *, const std::int64_t *, double *, const std::int64_t *, std::int64_t *,    \
                             std::size_t))                                                                          \
  /* The eigenvalues (ascending) and, with jobz "V", the eigenvectors of a symmetric matrix, by divide and      \
     conquer; a work query with lwork = liwork = -1. */                                                              \
  X(scipy_dsyevd_64_, void, (const char *, const char *, const std::int64_t *, double *, const std::int64_t *,       \
                             double *, double *, const std::int64_t *, std::int64_t *, const std::int64_t *,          \
                             std::int64_t *, std::size_t, std::size_t))                                             \
  /* The threads the calling thread's BLAS calls use; returns the count before. */                                 \
  X(openblas_set_num_threads_local, int, (int))

struct BlasApi {
  std::string path;
#define QLX_BLAS_MEMBER(name, ret, args) ret(*name) args = nullptr;
  QLX_BLAS_FUNCTIONS(QLX_BLAS_MEMBER)
#undef QLX_BLAS_MEMBER
};

// The table, or nullptr with `why` saying why it cannot be had (numpy not
// installed, RAZIDEZU_BLAS_LIBRARY set empty, a release without the
// per-thread count, or a test hiding the "numpy" package).
const BlasApi *blas_api(std::string &why);

}  // namespace qlx
