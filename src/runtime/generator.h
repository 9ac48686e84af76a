// The module's generator type: the lazy iterators that members return (for
// example tupledict.iteritems). It speaks the generator protocol (send,
// throw, close) and is registered as a collections.abc.Generator.
#pragma once
#include <Python.h>

#include "runtime/ref.h"

namespace rz {

// Produces the next item of a generator from its state: a new reference, or
// nullptr when exhausted (no error set) or on error (error set). May throw.
using GenNext = PyObject *(*)(PyObject *state);

extern PyTypeObject GeneratorType;
int ready_generator_type();

// A new generator over `state` (borrowed; the generator keeps a reference).
Ref make_generator(PyObject *state, GenNext next, const char *qualname);

}  // namespace rz
