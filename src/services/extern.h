// Conversions shared by the units that call the optimizer library: the text
// conversions that extern.cpp also binds as module functions (every text
// crosses the library interface as UTF-8) and the host-to-C integer
// conversion used for positions, attribute values and parameter values.
#pragma once
#include <Python.h>

#include "runtime/ref.h"

namespace rz {

// __stringtobytes: bytes (or a subclass) are returned as the same object;
// anything else gives its encode("UTF-8").
Ref string_to_bytes(PyObject *string_in);
// __bytestostring: bytes are decoded as strict UTF-8; anything else is
// returned as the same object.
Ref bytes_to_string(PyObject *bytes_in);
// The NUL-terminated buffer of a bytes object, for passing to the library.
// A NUL inside the bytes would silently cut the text the library sees (a
// different name or file), so it raises ValueError instead.
const char *c_text(PyObject *bytes);
// string_to_bytes and c_text in one step; `holder` keeps the buffer alive.
const char *c_text_of(PyObject *text, Ref &holder);

// The host's conversion of an object to a C int: an int as it is, anything
// else through its integer conversion (__int__ or __index__, so a float is
// truncated toward zero). No conversion gives TypeError, a value outside
// the 32-bit range OverflowError.
int to_c_int(PyObject *value);
// The same for a value already known to be an int (no conversion called).
int int_to_c_int(PyObject *value);

}  // namespace rz
