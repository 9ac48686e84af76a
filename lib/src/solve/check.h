// The answer check (check.cpp): an OPTIMAL answer measured on the model the
// run solved before it is reported as such.
#pragma once

#include <string>

#include "solve/solve.h"

namespace qlx {

struct Run;

// Fills res.check for an answer with `status`: for OPTIMAL the primal
// residuals, for a continuous run the dual ones from res.pi, res.qcpi and
// res.rc (filled whether reported or not), for a branch-and-bound run the
// gap; for UNBOUNDED and INF_OR_UNBD of a continuous QP whether the
// engine's ray (and solution) back the claim (AnswerCheck::claim). Other
// statuses are left unchecked. res holds the run's full-size vectors.
void check_answer(const Run &r, Results &res, int status);

// The residuals in one line for the log.
std::string check_summary(const AnswerCheck &c);

}  // namespace qlx
