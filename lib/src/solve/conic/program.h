// The conic engine's problem and its solve, apart from any model or run:
//
//   minimise  1/2 x'Px + c'x + c0
//   such that A x = b,  h - G x in K,
//
// K a product of nonnegative orthants (one entry per row) and second-order
// cones {(t, u) : ||u|| <= t}. solve_cone_program (conic/program_solve.cpp) passes it to
// the interior-point solver (qoco_api.h), after splitting large cones into
// trees of small ones, and proves what the solver cannot: infeasibility (a
// Farkas certificate from a phase-1 program) and unboundedness (a recession
// direction). No status is returned that was not shown: an optimum is one
// the solver reached with its own residuals within tolerance, an
// infeasibility or unboundedness one whose certificate was checked here.
//
// build_cone_program turns a continuous convex model into such a program and
// model_answer maps the program's answer back onto the model's elements
// (values, duals with the signs of the LP path, slacks).
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "solve/linalg/cone_row.h"
#include "store/store.h"

namespace qlx {

struct QocoApi;
struct ModelFacts;
struct FinishLimits;
struct FitLp;
struct IterationHook;

struct ConeProgram {
  int n = 0;
  std::vector<double> c;
  double c0 = 0.0;
  // The upper triangle of P (pi[k] <= pj[k]; repeats are summed).
  std::vector<int> pi, pj;
  std::vector<double> pv;
  std::vector<ConeRow> a;  // equalities A x = b
  std::vector<double> b;
  std::vector<ConeRow> g;  // orthant rows: h - g x >= 0
  std::vector<double> h;
  struct Cone {
    std::vector<ConeRow> g;  // first the head t, then the tail u
    std::vector<double> h;
  };
  std::vector<Cone> cones;
  // Columns the program holds at 0 and sets after its solve from the
  // others: sum qv x_qi x_qj + lin'x + c0 (the epigraph column t of a
  // convex row g(x) <= beta t that t's cost alone presses on, whose cost
  // the program bears as c_t g(x) / beta in its objective instead).
  struct Derived {
    int col = -1;
    std::vector<int> qi, qj;
    std::vector<double> qv;
    ConeRow lin;
    double c0 = 0.0;
  };
  std::vector<Derived> derived;

  int add_var(double cost = 0.0) {
    c.push_back(cost);
    return n++;
  }
};

enum class ConicStatus { Optimal, Infeasible, Unbounded, InfOrUnbd, IterLimit, TimeLimit, WorkLimit, Interrupted, Numeric };

struct ConicSettings {
  int max_iters = 200;
  double tol = 1e-10;    // the solver's absolute and relative tolerances
  double accept = 1e-7;  // residuals (relative) at which a point it left short of tol is an optimum
  double feastol = 1e-6;  // rows met within this (FeasibilityTol); the certificates' margin
  // Passes of the solver's equilibration of rows and columns (0: its
  // default, none): a second try for an optimum that broke rows with
  // coefficients far larger than the rest.
  int ruiz_iters = 0;
  // Each row divided by its largest coefficient (a cone's rows by one
  // factor) before the solver sees it: a second try for a model of rows
  // scaled by powers of ten, on which the solver stalls at a reduced
  // accuracy.
  bool scale_rows = false;
  // Passes of our own equilibration of columns and rows (conic/program_call.cpp,
  // equilibrate_program; 0: none).
  int equilibrate = 0;
  // The solver's static regularisation of its equality rows' block of the
  // optimality system (0: its default): a first try far below the default,
  // for systems whose large multipliers the default leaves inexact
  // (conic/run/conic_run.h, kFirstEqualityReg).
  double eq_reg = 0.0;
  // An eq_reg below the solver's default is raised to the default within a
  // call once a solve shows the factor too inexact for refinement
  // (conic/kkt.h, raise_eq_reg).
  bool raise_eq_reg = false;
  // Each orthant row (the program's linear inequalities and bounds)
  // multiplied by this before the solver sees it (1: as they are): a second
  // try for a QP whose optimal multipliers are many orders of magnitude
  // larger than its rows' distances from their sides (conic/run/balance.cpp,
  // balance_of), where the solver's steps keep both in one measure.
  double orthant_scale = 1.0;
  // A first look: a solve that ends at max_iters short of an optimum
  // returns IterLimit with its iterate and duals as they are, neither tried
  // again nor a certificate sought (conic/run/conic_run.h, kFirstLook).
  bool look = false;
  // The program is known to have an optimum (a solve of it, its rows
  // scaled, reached one that met the model's rows): a solve that ends
  // without one seeks no certificate of infeasibility or unboundedness,
  // which cannot exist, and ends as the solver left it.
  bool bounded = false;
  // The run's end (TimeLimit) and its stop flag: a solver call in progress
  // ends after its current iteration once either says stop.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<int> *stop = nullptr;
  // Threads of the solver's large KKT factorisations (conic/kkt.h; the run's
  // `Threads`, kkt_ldl.h's factor_threads).
  int threads = 1;
  // Barrier iterations that WorkLimit leaves to all the solver's calls
  // together; each call is capped by it and its iterations taken off.
  int *iter_budget = nullptr;
  // Barrier iterations that BarIterLimit leaves to all the solver's calls
  // together (the run's limit less what the engines before spent), held
  // as iter_budget is: a call it ends, and a solve begun with none left,
  // end IterLimit with ConicAnswer::bar_out set.
  int *bar_budget = nullptr;
  // The KKT system's solves stay in double, without the fallback to a
  // factor in extended precision (conic/kkt.h, keep_kkt_in_double): for
  // the polishing's second way, itself the fallback of a factorisation
  // that found the step's system unsettled.
  bool kkt_in_double = false;
  // Where given, told of the solver's large factorisations (a line for the
  // log: one about to start, one a stop ended).
  std::function<void(const std::string &)> note;
  // Where given, told of each iteration of the solver's calls, which it may
  // end (conic/callbacks.h).
  IterationHook *iterations = nullptr;
  // Where given, the run's verdict on whether the model's objective is
  // proven definite (Run::objective_definite, -1 until asked): the ray
  // bound reads and keeps it where the program's P is that objective alone
  // (no epigraph row's terms added).
  int *objective_definite = nullptr;
};

// What a solve found, in the program's own terms (the split cones' new
// variables and rows left out).
struct ConicAnswer {
  ConicStatus status = ConicStatus::Numeric;
  std::string why;     // for Numeric: what went wrong
  // For TimeLimit before any iteration: the first factorisation's estimated
  // seconds, more than the seconds that were left.
  double too_slow = 0.0, left = 0.0;
  bool have_x = false;  // x is a point (an optimum, or the last iterate)
  std::vector<double> x;
  double obj = 0.0;     // 1/2 x'Px + c'x + c0
  // Duals at an optimum, the solver's convention: P x + c + A'y + G'z = 0
  // with z in K (z per orthant row, zc per cone entry).
  std::vector<double> y, z;
  std::vector<std::vector<double>> zc;
  // Infeasible: a Farkas certificate (y, z, zc) with A'y + G'z = 0, z in K,
  // b'y + h'z < 0. Unbounded or InfOrUnbd: a direction `ray` with A ray = 0,
  // -G ray in K, P ray = 0, c'ray < 0.
  std::vector<double> ray;
  int iters = 0;  // the solver's iterations, all calls together
  // The first call saw the program equilibrated (ConicSettings::equilibrate
  // changed its units).
  bool equilibrated = false;
  // The first call's iteration at which the solver ended at its own stall
  // (its steps lost, reduced accuracy or numerical trouble) short of its
  // tolerance and before its iteration limit; 0 where it did not. The
  // solver's path does not depend on its tolerance until it meets it, so a
  // solve of the same program and settings at the same or a finer
  // tolerance takes the same steps and stalls at the same iterate.
  int stalled_at = 0;
  // The solve ended without an optimum, sought the certificates (phase 1
  // where its point did not meet the rows, then the recession program) to
  // their end and found none: a later solve of the same program, however
  // scaled, would find none either (the searches see the program
  // unscaled), and may be `bounded`.
  bool no_certificate = false;
  // IterLimit: the iterations BarIterLimit left ran out
  // (ConicSettings::bar_budget); otherwise the solver's own cap ended it.
  bool bar_out = false;
};

ConicAnswer solve_cone_program(const QocoApi *api, const ConeProgram &cp, const ConicSettings &set);

// ---- the model as a cone program -------------------------------------------------

// Where each of the model's elements went in the program.
struct ConeMap {
  double sense = 1.0;  // 1 minimising, -1 maximising (the program minimises)
  // Linear rows: the orthant rows of the upper side (<=) and of the lower
  // side (>=), or an equality row; -1 where there is none.
  std::vector<int> row_up, row_lo, row_eq;
  // Bounds: orthant rows of upper and lower bounds, or an equality row
  // (none for a bound of 0 on a rotated cone's columns, which the cone
  // implies).
  std::vector<int> ub_row, lb_row, fix_row;
  // Quadratic rows: the cone (or, for one without a quadratic part left, the
  // orthant row) that holds it, its orientation (1 for <=, -1 for >=) and
  // the factor k with s0^2 - |s_tail|^2 = -k g(x), g the row oriented to <=.
  struct Quad {
    int cone = -1, row = -1, eq = -1;
    double sign = 1.0, k = 1.0;
    // An epigraph row borne by the objective (ConeProgram::Derived): its
    // multiplier (of g(x) <= 0, minimising), c_t / beta; -1 for the others.
    double lambda = -1.0;
  };
  std::vector<Quad> quad;
  // Bounds or linear sides of kHugeSide or more were left out
  // (build_cone_program's `relax_huge`).
  bool relaxed = false;
};

// A finite bound or side this large beside the rest of a program puts the
// solver's slacks and multipliers many orders of magnitude apart: min x + w
// such that x w >= 2, x in [0, 100], w in [0, U] (optimum 2 sqrt 2) ended
// without a proven optimum for U from 7.5e18 to 3e19 (15 of 900 seeds).
// Where such a bound or side cannot bind, the program without it has the
// model's optimum; conic/run/hand_over.cpp solves that program first and the
// whole one where its answer proves nothing for the model.
constexpr double kHugeSide = 1e15;
inline bool huge_side(double v) { return std::fabs(v) >= kHugeSide && is_finite(v); }

// The cone program of a continuous model whose quadratic rows are convex
// (PSD within psdtol, or second-order cones in standard or rotated form) and
// whose objective is convex. Returns false with `why` naming the row that
// is not.
// `facts`, when given, are the model's facts, whose cone forms of the
// quadratic rows are taken as found.
// `tighten`, when given, moves quadratic row k inward by tighten[k] (the
// row oriented to <=, g(x) <= -tighten[k]): a second solve's way to meet
// rows that the first met only within the solver's precision.
// `relax_huge` leaves out the bounds and the sides of linear rows (not
// equalities or fixed columns) of kHugeSide or more (map.relaxed says
// whether there were any): the program is then a relaxation of the model,
// whose optimum is the model's where its point lies within what was left
// out, and whose proof of infeasibility holds for the model; its
// unboundedness does not.
bool build_cone_program(const Store &s, double psdtol, ConeProgram &cp, ConeMap &map, std::string &why,
                        const std::vector<double> *tighten = nullptr, const ModelFacts *facts = nullptr,
                        bool relax_huge = false);

// The model's duals from an optimum of its program, with the LP path's
// signs: grad f - A'pi - sum qcpi grad q(x) = rc. Returns what they leave
// of the optimality conditions: the largest of a reduced cost on a column
// with no bound on its side (relative to the column's terms), a multiplier
// of the wrong sign, and a multiplier's product with its side's distance
// (relative to the objective).
// With `api`, the answer is polished (polish_answer, polish.h): Newton
// steps on the optimality conditions with the active rows and bounds as
// equalities give ans.x and the multipliers anew. `apex`, when given, is set where a quadratic row
// is at a cone's apex, whose multiplier is no scalar: nothing is polished
// and the returned residual does not judge the answer. `scale_rows`: the
// polishing steps' rows scaled as ConicSettings::scale_rows says. With
// `finish`, a QP's answer whose polished duals leave more than
// `finish->above` is finished on its face (qp_finish.h), and the finished
// answer taken where its duals leave no more than the polished answer's or
// `finish->above`.
double model_duals(const QocoApi *api, const Store &s, const ConeProgram &cp, const ConeMap &map,
                   ConicAnswer &ans, std::vector<double> &pi, std::vector<double> &rc,
                   std::vector<double> &qcpi, bool *apex = nullptr, bool scale_rows = false,
                   const FinishLimits *finish = nullptr);

// The multiplier fit's linear program (qcp_finish.h) solved by the
// solver: its sign conditions as the orthant's rows, at most kFitLpIters
// iterations to the tolerance it asks for (FitLp::tol), watched by
// `finish`'s deadline
// and stop where given. Fills y (one value per column); false where the
// solver does not end at an optimum.
bool solve_fit_lp(const QocoApi *api, const FitLp &lp, const FinishLimits *finish, std::vector<double> &y);

}  // namespace qlx
