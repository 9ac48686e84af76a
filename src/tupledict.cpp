// Unit `tupledict`: the class tupledict, a dictionary keyed by tuples whose
// keys form a tuplelist, with wildcard selection (select, sum, prod) over the
// fields of the keys. Everything not declared here is the dictionary's own.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// iteritems, iterkeys, itervalues and __iter__ are generator methods.
constexpr Member kTupledictMembers[] = {
    {"__init__", Kind::Method, "(self, *args, **kwargs)"},
    {"clean", Kind::Method, "(self)"},
    {"setord", Kind::Method, "(self, ord)"},
    {"keys", Kind::Method, "(self)"},
    {"iteritems", Kind::Method, "(self, *vals)"},
    {"iterkeys", Kind::Method, "(self)"},
    {"itervalues", Kind::Method, "(self)"},
    {"values", Kind::Method, "(self)"},
    {"items", Kind::Method, "(self)"},
    {"__iter__", Kind::Method, "(self)"},
    {"subset", Kind::Method, "(self, *vals)"},
    {"select", Kind::Method, "(self, *vals)"},
    {"sum", Kind::Method, "(self, *vals)"},
    {"prod", Kind::Method, "(self, d, *vals)"},
    {"__delitem__", Kind::Method, "(self, *args, **kwargs)"},
    {"__setitem__", Kind::Method, "(self, *args, **kwargs)"},
    {"clear", Kind::Method, "(self, *args, **kwargs)"},
    {"pop", Kind::Method, "(self, *args)"},
    {"popitem", Kind::Method, "(self, *args)"},
    {"update", Kind::Method, "(self, *args)"},
};

constexpr ClassDecl kTupledict = class_decl(
    "tupledict", "dict",
    "Quelix tuple dictionary.\n\n"
    "A dictionary whose keys are tuples (or scalars); its keys form a\n"
    "tuplelist. select(), sum() and prod() take one pattern value per key\n"
    "field, where '*' matches anything:\n"
    "  d = tupledict({(1, 2): x, (1, 3): y, (2, 3): z})\n"
    "  d.select(1, '*')   # [x, y]\n"
    "  d.sum('*', 3)      # y + z",
    kTupledictMembers);

}  // namespace

void unit_tupledict() { define_class(kTupledict); }

}  // namespace rz
