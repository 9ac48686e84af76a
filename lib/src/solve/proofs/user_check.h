// The answer judged on the model as the user wrote it (user_check.cpp):
// whatever engine answered and however the model was reformulated for it,
// the reported X (cut to the user's columns) must hold every element the
// user added. The answer check on the solver's copy (check.h) sees only the
// copy's rows and bounds, which express SOS, general constraints, semi
// columns and PWL objective terms through auxiliary columns, and not at
// all the constraints an engine holds natively; this check reads the
// user's own store.
//
// Each element's breach is a multiple of what its tolerance allows, so that
// above 1 breaks it:
// - bounds by FeasibilityTol times max(1, |bound|); a semi-continuous or
//   semi-integer column at 0 (within FeasibilityTol) or within its bounds;
//   integer, binary and semi-integer columns whole within IntFeasTol;
// - linear and quadratic rows (where a copy was solved) as the answer
//   check scales them: FeasibilityTol times the largest of 1, the side and
//   the row's largest term at X with columns capped at the model's point
//   size;
// - SOS: the members beyond the one (SOS1) or the neighbouring pair in
//   weight order (SOS2) the set allows, each zero within FeasibilityTol;
// - Max, Min, Abs, Norm 1, 2 and inf: the result within FeasibilityTol of
//   its value, relative to max(1, the value, the operands' sizes) and
//   times the number of rows that chain through it (one per operand);
//   Norm 0: the result between the count of operands beyond 10 times the
//   wider tolerance (0.5 for whole-valued ones) and the count beyond the
//   feasibility (integrality) tolerance, the formulation's own zone;
// - And, Or: result and operands 0 or 1 within IntFeasTol, the result the
//   operation's value;
// - Indicator: its binary within IntFeasTol of 0 or 1, and where it takes
//   the triggering value its row held as a linear row is;
// - PWL: (x, y) on the curve (either value at a jump, the end pieces
//   extended along their lines), x and y each within FeasibilityTol of
//   their sizes;
// - Poly and the function constraints: y within the approximation's own
//   error of f(x) (ReformInfo::gen_error, with a quarter more for the
//   error measured at sample points only) beyond what a PWL is allowed;
// - the reported objective values (ObjVal; ObjNVal of each objective)
//   within max(FeasibilityTol, OptimalityTol) times the size of the
//   objective's terms of the objective at X, PWL objective terms on their
//   curves.
// Broken general constraints (a role variable deleted) are skipped.
#pragma once

namespace qlx {

struct AnswerCheck;
struct Results;
struct Run;

// Judges res.x (the run's full size) on the model the user wrote (r.m's
// store, its first r.user_nv columns) into c.user_breach and
// c.user_element (the worst element and its amount); leaves them at 0 and
// empty where every element holds exactly.
void check_user_model(const Run &r, const Results &res, AnswerCheck &c);

}  // namespace qlx
