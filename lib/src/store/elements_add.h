// Adding variables, linear and quadratic constraints and SOS, setting further
// objectives and piecewise-linear objective terms, and deleting elements,
// with every check (elements_add.cpp). Each returns 0, or stores a text on
// the model and returns the code; a refused call leaves the model unchanged.
// The C shell and the file readers both change models through these
// functions.
#pragma once

#include "store/store.h"

namespace qlx {

// Adds `numvars` variables (QLXaddvars after the handle checks; also
// QLXnewmodel's first variables).
int add_vars(Model *m, int numvars, int numnz, const int *vbeg, const int *vind,
             const double *vval, const double *obj, const double *lb, const double *ub,
             const char *vtype, char **varnames);
// Adds one linear constraint (QLXaddconstr after the handle checks).
int add_constr_checked(Model *m, int numnz, const int *cind, const double *cval, char sense,
                       double rhs, const char *constrname);
// Adds `numconstrs` linear constraints (QLXaddconstrs after the handle
// checks): every row checked before the first is added.
int add_constrs_checked(Model *m, int numconstrs, int numnz, const int *cbeg, const int *cind,
                        const double *cval, const char *sense, const double *rhs,
                        const char *const *constrnames);
// Every check of add_constrs_checked without adding the block, for a
// block whose first row will take the position NumConstrs + ahead (rows
// promised by the caller come first); reads the period's UpdateMode as the
// add would.
int check_constrs_checked(Model *m, int ahead, int numconstrs, int numnz, const int *cbeg, const int *cind,
                          const double *cval, const char *sense, const double *rhs,
                          const char *const *constrnames);
// Adds one quadratic constraint (QLXaddqconstr after the handle checks).
int add_qconstr_checked(Model *m, int numlnz, const int *lind, const double *lval, int numqnz,
                        const int *qrow, const int *qcol, const double *qval, char sense,
                        double rhs, const char *QCname);
// Adds `numqconstrs` quadratic constraints (QLXaddqconstrs after the handle
// checks): every constraint checked before the first is added.
int add_qconstrs_checked(Model *m, int numqconstrs, int numlnz, const int *lbeg, const int *lind,
                         const double *lval, int numqnz, const int *qbeg, const int *qrow, const int *qcol,
                         const double *qval, const char *sense, const double *rhs,
                         const char *const *QCnames);
int add_sos_checked(Model *m, int numsos, int nummembers, const int *types, const int *beg,
                    const int *ind, const double *weight);
int set_objective_n_checked(Model *m, int index, int priority, double weight, double abstol,
                            double reltol, const char *name, double constant, int lnz,
                            const int *lind, const double *lval);
int set_pwl_obj_checked(Model *m, int var, int npoints, const double *x, const double *y);
// Marks `numdel` elements of `kind` (KV, KC, ...) for deletion at the next
// update, after checking every position.
int delete_elements_checked(Model *m, int kind, int numdel, const int *ind);

}  // namespace qlx
