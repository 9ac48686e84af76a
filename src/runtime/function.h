// The module's function type and the parsing of declared signatures.
//
// Every function defined in a class body is a `function` object of this
// module: it binds as a method through an instance (a descriptor, like the
// host's own functions), carries __name__, __qualname__, __module__, __doc__,
// __defaults__ and __kwdefaults__, and shows its declared signature to
// inspect and help(). Calls bind their arguments from the declared signature
// in one pass (vectorcall, no tuple or dict built on the common paths) and
// hand the bound slots to the C++ implementation.
#pragma once
#include <Python.h>

#include <string>
#include <vector>

#include "runtime/decl.h"
#include "runtime/ref.h"

namespace rz {

struct SigParam {
  enum Kind { Positional, VarArgs, KwOnly, VarKw };
  std::string name;
  Kind kind;
  Ref default_value;  // null when the parameter has no default
};

struct ParsedSig {
  std::vector<SigParam> params;
  bool posonly = false;  // exactly one parameter, without a default
};

// Parses "(self, a, b=1, *args, c=None, **kw)". Throws PyErrSet (ValueError)
// on malformed text, which only a wrong table can produce.
ParsedSig parse_signature(const char *text);
// Parses a Python literal: None, True, False, numbers, strings, [], (), {}
// and lists/tuples of literals. Returns a new reference.
Ref parse_literal(const char *text);
// The signature as text, "(self, a, b=1)" or "(x, /)" for one parameter.
std::string signature_text(const ParsedSig &sig);

extern PyTypeObject FunctionType;
int ready_function_type();

// Makes a function object for a class member. `qualname` is "Class.member".
Ref make_function(const char *name, const char *qualname, const char *sig, Impl impl,
                  const char *doc);

// Makes a built-in function (of the host's builtin function type) that binds
// its arguments from `decl.sig` and calls `decl.impl`.
Ref make_builtin(const FunctionDecl &decl);

// Runs an implementation with every C++ exception turned into a Python one.
PyObject *call_guarded(Impl impl, PyObject *const *args);
// Converts the C++ exception being handled into a Python exception (or
// leaves the one already set); for use inside catch (...) at the boundary.
void set_error_from_exception();

}  // namespace rz
