// What the parameter facade (param.cpp) shares with the class Env.
#pragma once
#include <Python.h>

#include "runtime/ref.h"

namespace rz {

// The change list shared by the printed form of Env and ParamClass: the
// parameters among `names` whose current value differs from the default,
// as "No parameter changes" or "Parameter changes: A=v, B=(user-defined)".
Ref env_change_list(PyObject *env, PyObject *names);

}  // namespace rz
