// The facts of a model that the plan of a solve is made from, found once
// per solve: its quadratic rows' convexity and cone forms (each decided
// once), integer and semi columns, the objective's convexity, several
// objectives, and the formulation of its SOS, general constraints and PWL
// terms (general_form.h). The driver finds them (facts.cpp); the plan and
// the engines read them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "solve/analysis/general_form.h"
#include "solve/linalg/cone_row.h"

namespace qlx {

// A quadratic inequality in second-order cone form: oriented to <= (sign
// 1 for a <= row, -1 for >=), sign * (x'Qx) <= sign * rhs reads
// P(x) <= coef * x_i * x_j with coef > 0, x_i, x_j >= 0 in no other term,
// P positive semi-definite and no linear terms; i == j is the standard
// cone (P(x) <= coef t^2), i != j the rotated one.
struct ConeForm {
  double sign;
  int i, j;
  double coef;
};

// What the engine choice, the reformulation and the engines need to know
// about a model (the engines' cost models, in their own folders, price it), found once per solve (find_facts) on the user's model,
// with what the formulation of its general elements keeps native and adds.
struct ModelFacts {
  bool qcons = false;         // quadratic constraints
  bool qcons_convex = false;  // ... each one proven convex (PSD or a cone); decided only
                              //     where an interior-point engine could take the model
  std::vector<char> qcon_is_cone;  // per quadratic row, when decided: a cone (form below)
  std::vector<ConeForm> qcon_cone;
  // per quadratic row, where the conic engine can take the model: the
  // factor that proved it convex (definite_factor, conic/program.h; of the cone's P
  // for a cone), which its cone program takes, where one did
  // (qcon_factored). Kept for this solve only.
  std::vector<char> qcon_factored;
  std::vector<std::vector<ConeRow>> qcon_factor;
  bool integer = false;       // integer, binary or semi columns (also the formulation's)
  bool semi = false;          // semi-continuous or semi-integer columns
  bool semi_inf = false;      // ... some without a finite big-M
  bool quad_obj = false;      // a quadratic objective
  bool nonconvex_obj = false; // ... that is not convex (NonConvex 2)
  bool native = false;        // SOS or indicators kept native (no finite big-M)
  bool multi = false;         // several objectives
  bool dense_q = false;       // the objective's Hessian is dense (engine.cpp); found only for a
                              //     continuous QP of one objective
  bool obj_roundoff = false;  // the objective is convex within round-off (PSDTol at most 1e-6)
  // The formulation of SOS, general constraints and PWL terms, where the
  // model has them; the copies are built from it (reform.h).
  std::optional<GeneralForm> general;
};

// The facts of the committed model m, its convexity decided once: with
// NonConvex other than 2, refuses a quadratic equality constraint
// (QLX_ERROR_QCP_EQUALITY_CONSTRAINT) and a non-convex objective or
// quadratic inequality (QLX_ERROR_Q_NOT_PSD), naming it; the rows' strict
// verdicts (a row too large to decide is not proven convex) and cone forms
// are found where an interior-point engine could take the model. With
// `keep_factors` true (asked only of a model an interior-point engine could
// take: an engine that builds on them can run), the factors that prove rows
// convex are kept in the facts. Last, the formulation of the model's SOS,
// general constraints and PWL terms (find_general_form), whose kept native
// constraints and added integer columns complete the facts; its refusals
// are returned as find_general_form's.
int find_facts(Model *m, ModelFacts &f, const std::function<bool()> &keep_factors);

// Whether quadratic constraint q is a cone (decided, not assumed).
bool cone_form(const Store &s, const QConstr &q, double psdtol, ConeForm *form);

}  // namespace qlx
