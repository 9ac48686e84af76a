// The two fixed-layout expression types, LinExpr and QuadExpr. They are made
// once per process at set-up, before the source units run.
#pragma once
#include <Python.h>

namespace rz {

extern PyObject *LinExprType;
extern PyObject *QuadExprType;

// Creates (once) and returns the types with their pickling hooks installed:
// each type's own reduce and set-state operations become __reduce__ and
// __setstate__. Returns -1 with an error set on failure.
int ready_linexpr_type();
int ready_quadexpr_type();

// The module-level reconstructors that pickles refer to.
struct FunctionDecl;
extern const FunctionDecl kUnpickleLinExpr;
extern const FunctionDecl kUnpickleQuadExpr;

// Moves a type's declared reduce/set-state operations to __reduce__ and
// __setstate__, removing the declared names.
int install_pickling_hooks(PyObject *type, const char *reduce_name, const char *setstate_name);

}  // namespace rz
