// Unit `tuplelist`: the imports of `operator` and `itertools`, the name
// `izip`, the string test `__isstr` and the class tuplelist, a list of
// equal-length tuples (or of scalars) with wildcard selection. Everything not
// declared here is the list's own.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// Describes __isstr and the class tuplelist as constant tables and binds them, with izip and two
// imported modules, when unit_tuplelist runs. The tables do nothing by themselves; define_function
// and define_class read them at that point. The order of the steps matters because bind_izip finds
// itertools through the module namespace, where the import puts it.
constexpr FunctionDecl kIsStr{"__isstr", "(x)"};

// A list method that is not named here is inherited unchanged from list, while a name such as
// append, pop or __contains__ takes the place of list's own. Defaults are part of the signature
// text, as in "(self, i=-1)", which matches list.pop in taking the last member. The nullptr in
// some rows only fills the function's place so that the doc string can follow it.
constexpr Member kTuplelistMembers[] = {
    {"__repl", Kind::StaticMethod, "(x, k, v)"},
    {"__init__", Kind::Method, "(self, data=[], wild=\"*\")"},
    {"prev", Kind::Method, "(self, v)"},
    {"prevc", Kind::Method, "(self, v)"},
    {"next", Kind::Method, "(self, v)"},
    {"nextc", Kind::Method, "(self, v)"},
    {"__scalardelcheck", Kind::Method, "(self)"},
    {"__scalaraddcheck", Kind::Method, "(self, x)"},
    {"__repr__", Kind::Method, "(self)"},
    {"clean", Kind::Method, "(self)", nullptr,
     "Drop the selection indexes that select() has built, to free memory.\n"
     "They are built again on the next select()."},
    {"select", Kind::Method, "(self, *vals)", nullptr,
     "Return the members that match the pattern, as a new tuplelist.\n\n"
     "Give one value per tuple field; '*' (the wildcard) matches anything,\n"
     "a list matches any of its values.\n\n"
     "Example:\n"
     "  tl = tuplelist([(1, 2), (1, 3), (2, 3)])\n"
     "  tl.select(1, '*')   # <tuplelist (2 tuples, 2 values each):\n"
     "                      #  ( 1 , 2 )\n"
     "                      #  ( 1 , 3 )\n"
     "                      # >"},
    {"__contains__", Kind::Method, "(self, val)", nullptr,
     "Whether the tuplelist holds the value; fast, through an index."},
    {"__makeindex", Kind::Method, "(self, getkey)"},
    {"append", Kind::Method, "(self, x)"},
    {"extend", Kind::Method, "(self, L)"},
    {"insert", Kind::Method, "(self, i, x)"},
    {"pop", Kind::Method, "(self, i=-1)"},
    {"remove", Kind::Method, "(self, x)"},
    {"__delitem__", Kind::Method, "(self, i)"},
    {"__delslice__", Kind::Method, "(self, i, j)"},
    {"__add__", Kind::Method, "(self, other)"},
    {"__iadd__", Kind::Method, "(self, other)"},
    {"__getslice__", Kind::Method, "(self, b, c)"},
};

// The base is given by its name, "list", so this constant holds no Python object and can exist
// before the import starts.
constexpr ClassDecl kTuplelist = class_decl(
    "tuplelist", "list",
    "Quelix tuple list.\n\n"
    "A list of tuples of equal length (or of scalars) that can select the\n"
    "members matching given values in given fields; '*' matches anything:\n"
    "  tl = tuplelist([(1, 2), (1, 3), (2, 3), (2, 4)])\n"
    "  tl.select(1, '*')   # (1, 2) and (1, 3)\n"
    "  tl.select('*', 3)   # (1, 3) and (2, 3)\n\n"
    "Store tuples of scalar values (numbers, strings) only: the selection\n"
    "indexes compare the fields by value.",
    kTuplelistMembers);

// izip: itertools.izip where it exists, else the builtin zip kept at set-up.
// Whatever the attempt raises is discarded.
void bind_izip() {
  // Stays empty if the attempt fails, which is how the code after the try block knows to fall
  // back.
  Ref chosen;
  try {
    Ref itertools = global("itertools");
    // Python 3's itertools has no izip, so there this raises AttributeError and izip ends up as
    // the builtin zip.
    chosen = Ref::check(PyObject_GetAttrString(itertools.get(), "izip"));
  } catch (...) {
    // Catching the C++ exception does not reset Python's error indicator; left set, it could make
    // later calls appear to have failed.
    PyErr_Clear();
  }
  if (!chosen) {
    // The pointer is not owned here, hence the borrow below. A null means the builtin was not
    // kept, and it is reported in the words Python uses for an unknown name.
    PyObject *zip = kept_builtin("zip");
    if (!zip) raise(PyExc_NameError, "name 'zip' is not defined");
    chosen = Ref::borrow(zip);
  }
  bind("izip", chosen.get());
}

}  // namespace

void unit_tuplelist() {
  import_module("operator");
  import_module("itertools");
  // Must follow the import of itertools: a failed look-up of that name is not reported, it just
  // selects zip.
  bind_izip();
  define_function(kIsStr);
  define_class(kTuplelist);
}

}  // namespace rz
