// The floor of the build-speed benchmark: the same models as
// bench/build_speed.py, built with the same library calls that razidezu
// makes (one QLXaddvars per block of variables, one QLXaddconstr per row,
// QLXupdatemodel to hand the model over), straight from C++ on the public
// header. Nothing here is faster than the library itself, so the module's
// time divided by this one is its overhead factor.
//
// bench/build_speed.py compiles it on first use:
//   g++ -O2 -std=c++17 -I lib/include bench/floor/build_floor.cpp \
//       -L <libdir> -ldivozovuz100 -Wl,-rpath,<libdir> -o bench/floor/build_floor
// where <libdir> is the razidezu_lib folder beside the installed module.
//
// Usage: build_floor control N | facility I J     [optimize]
//        build_floor matrix FILE
// Prints one line: seconds peak_rss_kb
//
// The matrix case (bench/matrix.py) reads a CSR matrix A and a right-hand
// side b from FILE (int32 rows, int32 nnz, then indptr, indices, data and b
// as raw arrays), adds one variable per column, and times only the rows of
// A x <= b added with one QLXaddconstr each: what Model.addMConstr asks of
// the library for the same data.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "divozovuz100.h"

namespace {

void check(int rc, QLXmodel *m, const char *what) {
  if (rc == 0) return;
  std::fprintf(stderr, "%s failed: %d %s\n", what, rc, m ? QLXgetmerrormsg(m) : "");
  std::exit(1);
}

struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  void clear() {
    ind.clear();
    val.clear();
  }
  void add(int j, double v) {
    ind.push_back(j);
    val.push_back(v);
  }
};

void add_row(QLXmodel *m, Row &r, char sense, double rhs) {
  int n = static_cast<int>(r.ind.size());
  QLXclean2(&n, r.ind.data(), r.val.data());
  check(QLXaddconstr(m, n, r.ind.data(), r.val.data(), sense, rhs, ""), m, "QLXaddconstr");
}

// y[i,j] (i, j in 0..n) and u[i] (i in 1..n), the rows of the control model.
void build_control(QLXmodel *m, int n) {
  const int side = n + 1;
  const int ny = side * side;
  std::vector<double> lb(ny, 0.0), ub(ny, 1.0), obj(ny, 0.0);
  std::vector<char> vt(ny, 'C');
  for (int j = 0; j <= n; ++j) obj[n * side + j] = 1.0;
  check(QLXaddvars(m, ny, 0, nullptr, nullptr, nullptr, obj.data(), lb.data(), ub.data(), vt.data(),
                   nullptr),
        m, "QLXaddvars");
  std::vector<double> ulb(n, -1.0), uub(n, 1.0), uobj(n, 0.1);
  std::vector<char> uvt(n, 'C');
  check(QLXaddvars(m, n, 0, nullptr, nullptr, nullptr, uobj.data(), ulb.data(), uub.data(),
                   uvt.data(), nullptr),
        m, "QLXaddvars");
  auto y = [&](int i, int j) { return i * side + j; };
  auto u = [&](int i) { return ny + i - 1; };
  const double dt = 1.0 / n, h = 1.0 / n, a = dt / (2 * h * h);
  Row r;
  for (int i = 0; i < n; ++i)
    for (int j = 1; j < n; ++j) {
      r.clear();
      r.add(y(i + 1, j), 1.0);
      r.add(y(i, j), -1.0);
      r.add(y(i, j - 1), -a);
      r.add(y(i, j), 2 * a);
      r.add(y(i, j + 1), -a);
      r.add(y(i + 1, j - 1), -a);
      r.add(y(i + 1, j), 2 * a);
      r.add(y(i + 1, j + 1), -a);
      add_row(m, r, '=', 0.0);
    }
  for (int i = 1; i <= n; ++i) {
    r.clear();
    r.add(y(i, 2), 1.0);
    r.add(y(i, 1), -4.0);
    r.add(y(i, 0), 3.0);
    add_row(m, r, '=', 0.0);
  }
  for (int i = 1; i <= n; ++i) {
    r.clear();
    r.add(y(i, n - 2), 1.0);
    r.add(y(i, n - 1), -4.0);
    r.add(y(i, n), 3.0);
    r.add(u(i), -2 * h);
    r.add(y(i, n), 2 * h);
    add_row(m, r, '=', 0.0);
  }
  for (int j = 0; j <= n; ++j) {
    r.clear();
    r.add(y(0, j), 1.0);
    add_row(m, r, '=', 0.0);
  }
}

// Data of the facility model, the same formulas as the Python side.
double demand(int i) { return 1.0 + (i * 7919 % 10); }
double capacity(int j, int ni, int nj) { return 3.0 * 5.5 * ni / nj + (j % 5); }
double fixed_cost(int j) { return 100.0 + (j * 31 % 50); }
double assign_cost(int i, int j) { return 1.0 + ((i * 17 + j * 29) % 100) / 10.0; }

void build_facility(QLXmodel *m, int ni, int nj) {
  std::vector<double> ylb(nj, 0.0), yub(nj, 1.0), yobj(nj);
  std::vector<char> yvt(nj, 'B');
  for (int j = 0; j < nj; ++j) yobj[j] = fixed_cost(j);
  check(QLXaddvars(m, nj, 0, nullptr, nullptr, nullptr, yobj.data(), ylb.data(), yub.data(),
                   yvt.data(), nullptr),
        m, "QLXaddvars");
  const int nx = ni * nj;
  std::vector<double> xlb(nx, 0.0), xub(nx, 1.0), xobj(nx);
  std::vector<char> xvt(nx, 'C');
  for (int i = 0; i < ni; ++i)
    for (int j = 0; j < nj; ++j) xobj[i * nj + j] = assign_cost(i, j);
  check(QLXaddvars(m, nx, 0, nullptr, nullptr, nullptr, xobj.data(), xlb.data(), xub.data(),
                   xvt.data(), nullptr),
        m, "QLXaddvars");
  auto y = [&](int j) { return j; };
  auto x = [&](int i, int j) { return nj + i * nj + j; };
  Row r;
  for (int i = 0; i < ni; ++i)
    for (int j = 0; j < nj; ++j) {
      r.clear();
      r.add(x(i, j), 1.0);
      r.add(y(j), -1.0);
      add_row(m, r, '<', 0.0);
    }
  for (int i = 0; i < ni; ++i) {
    r.clear();
    for (int j = 0; j < nj; ++j) r.add(x(i, j), 1.0);
    add_row(m, r, '=', 1.0);
  }
  for (int j = 0; j < nj; ++j) {
    r.clear();
    for (int i = 0; i < ni; ++i) r.add(x(i, j), demand(i));
    r.add(y(j), -capacity(j, ni, nj));
    add_row(m, r, '<', 0.0);
  }
}

// The one output line: seconds and peak resident memory.
void report(double secs) {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%.6f %ld\n", secs, ru.ru_maxrss);
}

// The matrix case: returns the seconds of the row additions.
double build_matrix(QLXmodel *m, const char *path) {
  std::FILE *f = std::fopen(path, "rb");
  if (!f) {
    std::perror(path);
    std::exit(1);
  }
  int32_t head[2];
  auto read = [&](void *p, size_t size, size_t n) {
    if (std::fread(p, size, n, f) != n) {
      std::fprintf(stderr, "%s: short file\n", path);
      std::exit(1);
    }
  };
  read(head, sizeof(int32_t), 2);
  const int rows = head[0], nnz = head[1];
  std::vector<int> beg(rows + 1), ind(nnz);
  std::vector<double> val(nnz), rhs(rows);
  read(beg.data(), sizeof(int), rows + 1);
  read(ind.data(), sizeof(int), nnz);
  read(val.data(), sizeof(double), nnz);
  read(rhs.data(), sizeof(double), rows);
  std::fclose(f);
  check(QLXaddvars(m, rows, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        m, "QLXaddvars");
  check(QLXupdatemodel(m), m, "QLXupdatemodel");
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rows; ++r)
    check(QLXaddconstr(m, beg[r + 1] - beg[r], ind.data() + beg[r], val.data() + beg[r], '<', rhs[r], ""),
          m, "QLXaddconstr");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: build_floor control N | facility I J [optimize] | matrix FILE\n");
    return 2;
  }
  bool facility = std::strcmp(argv[1], "facility") == 0;
  bool optimize = std::strcmp(argv[argc - 1], "optimize") == 0;
  QLXenv *env = nullptr;
  if (QLXemptyenvadvinternal(&env, 0, QLX_VERSION_MAJOR, 0, 0, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr) != 0 ||
      QLXsetintparam(env, "OutputFlag", 0) != 0 || QLXstartenv(env) != 0) {
    std::fprintf(stderr, "environment: %s\n", env ? QLXgeterrormsg(env) : "out of memory");
    return 1;
  }
  if (std::strcmp(argv[1], "matrix") == 0) {
    QLXmodel *m = nullptr;
    check(QLXnewmodel(env, &m, "bench", 0, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr,
          "QLXnewmodel");
    report(build_matrix(m, argv[2]));
    QLXfreemodel(m);
    QLXfreeenv(env);
    return 0;
  }
  auto t0 = std::chrono::steady_clock::now();
  QLXmodel *m = nullptr;
  check(QLXnewmodel(env, &m, "bench", 0, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr,
        "QLXnewmodel");
  if (facility)
    build_facility(m, std::atoi(argv[2]), std::atoi(argv[3]));
  else
    build_control(m, std::atoi(argv[2]));
  if (optimize) {
    check(QLXsetdblparam(QLXgetenv(m), "TimeLimit", 0.0), m, "TimeLimit");
    check(QLXoptimize(m), m, "QLXoptimize");
  } else {
    check(QLXupdatemodel(m), m, "QLXupdatemodel");
  }
  report(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  QLXfreemodel(m);
  QLXfreeenv(env);
  return 0;
}
