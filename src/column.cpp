// Unit `column`: the class statement of Column, the
// coefficients of a variable in linear constraints. The members'
// behaviour belongs to subsystem 4.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// Describes the Python class Column as constant tables and registers it. Each row gives a member's
// name, its kind and its signature text, and most rows add a doc string; the class declaration
// then ties the rows to the class name, base and class doc string. Control enters at unit_column,
// which passes the finished declaration to define_class. Fields are filled by position, so a row
// with a doc string needs the nullptr before it to keep the text out of the function slot.
constexpr Member kColumnMembers[] = {
    {"__init__", Kind::Method, "(self, coeffs=None, constrs=None)"},
    {"__repr__", Kind::Method, "(self)"},
    {"_normalize", Kind::Method, "(self)"},
    {"addTerms", Kind::Method, "(self, coeffs, constrs)", nullptr,
     "Add terms to this column. coeffs and constrs are either a single\n"
     "coefficient and a single constraint, or two lists of equal length.\n\n"
     "Example:\n"
     "  col.addTerms([1.0, 2.0], [c0, c1])"},
    {"size", Kind::Method, "(self)", nullptr,
     "Return the number of terms of this column."},
    {"getCoeff", Kind::Method, "(self, i)", nullptr,
     "Return the coefficient of the term at position i."},
    {"getConstr", Kind::Method, "(self, i)", nullptr,
     "Return the constraint of the term at position i."},
    {"remove", Kind::Method, "(self, which)", nullptr,
     "Remove terms from this column: the term at a position when which\n"
     "is an integer, or every term of a constraint when which is a\n"
     "Constr.\n\n"
     "Example:\n"
     "  col.remove(0)"},
    {"clear", Kind::Method, "(self)", nullptr,
     "Remove every term of this column."},
    {"copy", Kind::Method, "(self)", nullptr,
     "Return a copy of this column."},
};

// The "Methods:" line is typed by hand and not derived from the table: it names the seven public
// methods and leaves out __init__, __repr__ and _normalize. A method added to or dropped from the
// table needs the same change here.
constexpr ClassDecl kColumn = class_decl(
    "Column", "object",
    "Quelix column.\n\n"
    "A column is a set of pairs of a coefficient and a linear constraint: the\n"
    "constraints that a variable takes part in, with its coefficient in\n"
    "each. Model.addVar accepts a Column to add a new variable into existing\n"
    "constraints, and Model.getCol returns one.\n\n"
    "  Column(coeffs, constrs)\n\n"
    "makes a column from a coefficient and a constraint, or from two lists of\n"
    "equal length; Column() makes an empty one.\n\n"
    "Methods: addTerms, clear, copy, getCoeff, getConstr, remove, size.\n\n"
    "Example:\n"
    "  col = Column([1.0, 2.0], [c0, c1])\n"
    "  v = m.addVar(obj=3.0, column=col)",
    kColumnMembers);

}  // namespace

void unit_column() { define_class(kColumn); }

}  // namespace rz
