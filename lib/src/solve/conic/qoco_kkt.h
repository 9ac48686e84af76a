// The conic engine's own linear-system backend for the solver (its table,
// QocoLinSys in qoco_api.h): the KKT system factored by the supernodal LDL'
// of shared/kkt_ldl.h in a minimum-degree order, where its symbolic
// analysis finds it faster (SupernodalLdl::faster_than_columns: a factor
// large enough for dense kernels to pay, whose fronts do not pass on more
// than that saves); the solver's own column-by-column factorisation stays
// otherwise.
#pragma once

#include "solve/libs/qoco_api.h"

namespace qlx {

// Replaces the solver's linear-system backend (after a successful
// qoco_setup, before qoco_solve) by the supernodal one where that is the
// faster factorisation of its KKT system: the solver's own data is released
// through its own table's cleanup, and qoco_cleanup then frees ours.
// Otherwise, or where the analysis or the storage fails, nothing changes.
// Returns whether it was replaced.
bool install_supernodal_kkt(const QocoApi *api, QocoSolver *solver);

}  // namespace qlx
