// The printed reports of a model: the readable display of the model or of
// one constraint, the attribute table, the solution quality and statistics
// reports, the splitting of long log lines and the running constraint names
// that the quality report uses.
//
// Every line goes through the model's `message`, one call per line, into the
// log of the model's own environment. Numbers are formatted by the host's
// %-formatting so that they read exactly as the host prints them.
#include <string>
#include <vector>

#include "model/model_impl.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {
namespace {

// display() lists a variable's bounds unless they are the defaults: a lower
// bound of 0 and an upper bound at or beyond these (the integers' one lies
// lower); a variable with both bounds beyond kShownUpper prints as free.
constexpr double kShownUpper = 1e30;
// An integer variable with an upper bound of 5e9 is therefore left out of the bounds list, while a
// continuous one with the same bound is listed, since 5e9 is still below 1e30.
constexpr double kShownIntegerUpper = 1e9;

// --- small helpers ---------------------------------------------------------------

// Comparisons with a C number, beside the shared one of two objects.
using rz::compare;
// Callers write the number as 0L or 1L because a plain 0 would be ambiguous: it converts equally
// well to a null object pointer, a long and a double.
bool compare(PyObject *a, long b, int op) {
  Ref v = integer(b);
  return compare(a, v.get(), op);
}
bool compare(PyObject *a, double b, int op) {
  Ref v = Ref::check(PyFloat_FromDouble(b));
  return compare(a, v.get(), op);
}

// fmt % (args...), by the host's %-formatting.
Ref format(const char *fmt, std::initializer_list<PyObject *> args) {
  // The arguments always travel in a tuple, even a single one, so a value that is itself a tuple
  // or a list fills one placeholder and is not spread over several.
  Ref f = text(fmt);
  Ref tuple = Ref::check(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
  Py_ssize_t i = 0;
  // PyTuple_SET_ITEM takes over a reference, so each borrowed argument gets a new one first; the
  // caller keeps its own.
  for (PyObject *o : args) PyTuple_SET_ITEM(tuple.get(), i++, Py_NewRef(o));
  return Ref::check(PyUnicode_Format(f.get(), tuple.get()));
}

// One log line through the model's message.
void write(PyObject *self, PyObject *line) { call_attr(self, "message", {line}); }
void write(PyObject *self, const char *line) {
  Ref t = text(line);
  write(self, t.get());
}

#define QLX_CONST(name) qlx_const(RZ_STR(name))

// label.ljust(width) for the report's ASCII labels.
std::string ljust(const char *label, size_t width) {
  // Pads with blanks only on the right and never cuts: a label longer than width comes back whole.
  // Width counts bytes, which equals characters for ASCII labels only.
  std::string s(label);
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

Ref item(PyObject *seq, PyObject *index) { return Ref::check(PyObject_GetItem(seq, index)); }
Ref item(PyObject *seq, Py_ssize_t i) {
  Ref idx = Ref::check(PyLong_FromSsize_t(i));
  return item(seq, idx.get());
}

// Runs `fn`, which gives a text or throws; an ordinary exception (any
// subclass of Exception) gives an empty Ref and is discarded. Interrupts and
// exits pass.
template <class Fn>
Ref or_nothing(Fn &&fn) {
  try {
    return fn();
  } catch (const PyErrSet &) {
    // Anything outside Exception is thrown on with the host's error still set, so the outer
    // handler finds it. Otherwise the error must be cleared here, or the next host call would run
    // with a stale exception pending.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
    PyErr_Clear();
    return Ref();
  }
}

// An attribute read that answers an empty Ref for an ordinary exception,
// which is left set for the caller.
Ref read_or_pending(PyObject *self, const char *name) {
  // On an empty result the caller must clear or replace the pending exception before it makes
  // further host calls.
  PyObject *r = PyObject_GetAttrString(self, name);
  if (r) return Ref(r);
  if (!PyErr_ExceptionMatches(PyExc_Exception)) throw_pyerr();
  return Ref();
}

// Raises QuelixError(0, "No solution information available") in place of
// the pending exception, which becomes its context.
[[noreturn]] void raise_no_solution_in_context() {
  replace_error([] { return quelix_error(0, "No solution information available"); });
}

// The name of the element at `index_attr` of the list that `getter` gives,
// read as `name_attr`; empty when any of it cannot be had.
Ref element_name(PyObject *self, const char *index_attr, const char *getter, const char *name_attr) {
  // All three reads share one guard, so a missing index attribute, an index outside the list or an
  // unreadable name ends the same way: the report line is printed without a name.
  return or_nothing([&] {
    Ref index = getattr(self, index_attr);
    Ref list = call_attr(self, getter, {});
    Ref element = item(list.get(), index.get());
    return getattr(element.get(), name_attr);
  });
}

// line + " (%s)" % name, unless forming the suffix fails.
Ref with_name(PyObject *line, PyObject *name) {
  // An empty name means the lookup failed earlier, and the line is returned unchanged. This lets
  // callers pass the result of element_name or or_nothing without testing it.
  if (!name) return Ref::borrow(line);
  Ref suffix = or_nothing([&] { return format(" (%s)", {name}); });
  if (!suffix) return Ref::borrow(line);
  return concat(line, suffix.get());
}

}  // namespace

// --- long-message splitting ----------------------------------------------------------

PyObject *Model__splitlongmessage(PyObject *const *a) {
  // Writes s in pieces of at most length characters, cut before the last separator in each window.
  // With "aaa bbb ccc", blank as separator and length 5, the cuts fall at 3 and 7, giving "aaa",
  // "bbb" and "ccc". The separator opens the next piece, where strip removes it if it is a blank;
  // a sign such as "+" stays and leads the next line.
  PyObject *self = a[0], *s = a[1], *sep = a[2];
  model_check_live(self);
  if (!PyUnicode_Check(s)) raise(PyExc_TypeError, "longstring must be str");
  if (!PyUnicode_Check(sep)) raise(PyExc_TypeError, "sep must be str");
  Ref length_obj = Ref::check(PyNumber_Index(a[3]));
  Py_ssize_t length = PyLong_AsSsize_t(length_obj.get());
  if (length == -1 && PyErr_Occurred()) throw_pyerr();
  const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  const Py_ssize_t nsep = PyUnicode_GET_LENGTH(sep);
  Py_ssize_t start = 0;
  Py_ssize_t end = length;
  // With a window of no width (length 0 or less) every piece is one
  // character, and the text ends the loop.
  while (end < n && start < n) {
    // Checked only once the text really needs cutting, so a short text passes with an empty sep.
    // The wording is that of the host's max() on an empty sequence.
    if (nsep == 0) raise(PyExc_ValueError, "max() arg is an empty sequence");
    // The last separator character strictly inside the window (start, end).
    Py_ssize_t p = -1;
    // The search starts at start + 1 because the character at start is usually the separator of
    // the previous cut; finding it again would give an empty piece. A window with no inner
    // character is not searched.
    if (start + 1 < end) {
      for (Py_ssize_t k = 0; k < nsep; ++k) {
        Py_UCS4 ch = PyUnicode_READ_CHAR(sep, k);
        // Direction -1 searches backwards, so the call gives the last occurrence of this one
        // separator; the loop keeps the largest over all of them. A result of -1 means not found,
        // -2 an error.
        Py_ssize_t q = PyUnicode_FindChar(s, ch, start + 1, end, -1);
        if (q == -2) throw_pyerr();
        if (q > p) p = q;
      }
    }
    // A window without a separator is cut at its end, so every character is
    // written and each piece moves on by at least one.
    if (p <= start) p = end > start ? end : start + 1;
    Ref piece = Ref::check(PyUnicode_Substring(s, start, p));
    Ref stripped = Ref::check(PyObject_CallMethod(piece.get(), "strip", nullptr));
    write(self, stripped.get());
    start = p;
    // Comparing length with n - p avoids overflow: p + length is formed only when it cannot exceed
    // n, so a huge length simply sets the end to n.
    end = length > n - p ? n : p + length;
  }
  // The last piece, or the whole text if it fits in length. An empty text writes no line at all.
  if (start < n) {
    Ref piece = Ref::check(PyUnicode_Substring(s, start, n));
    Ref stripped = Ref::check(PyObject_CallMethod(piece.get(), "strip", nullptr));
    write(self, stripped.get());
  }
  return none();
}

// --- display -----------------------------------------------------------------------------

namespace {

// The sense symbol of a constraint sense.
const char *sense_symbol(PyObject *sense) {
  // Only equality and less-or-equal are tested; any other value prints as ">=".
  Ref eq = QLX_CONST("EQUAL");
  if (compare(sense, eq.get(), Py_EQ)) return "=";
  Ref le = QLX_CONST("LESS_EQUAL");
  if (compare(sense, le.get(), Py_EQ)) return "<=";
  return ">=";
}

// Goes through the model's _splitlongmessage attribute and passes no length. Without sep, the
// separator is left out too, so that method's own defaults decide both.
void split(PyObject *self, PyObject *line, const char *sep = nullptr) {
  if (sep) {
    Ref s = text(sep);
    call_attr(self, "_splitlongmessage", {line, s.get()});
  } else {
    call_attr(self, "_splitlongmessage", {line});
  }
}

// One constraint: "  NAME: LHS SENSE RHS", cut at blanks.
void display_constraint(PyObject *self, PyObject *c, const char *sense_attr, const char *name_attr,
                        const char *row_getter, const char *rhs_attr) {
  // The attribute and getter names are parameters because linear and quadratic constraints expose
  // the same four facts under different names. The row is shown by its own str(), the right-hand
  // side with %g, so 1000000 prints as 1e+06.
  Ref sense = getattr(c, sense_attr);
  Ref sym = text(sense_symbol(sense.get()));
  Ref name_raw = getattr(c, name_attr);
  Ref name = Ref::check(PyObject_Str(name_raw.get()));
  Ref row = call_attr(self, row_getter, {c});
  Ref row_text = Ref::check(PyObject_Str(row.get()));
  Ref rhs = getattr(c, rhs_attr);
  Ref line = format("  %s: %s %s %g", {name.get(), row_text.get(), sym.get(), rhs.get()});
  split(self, line.get());
}

// Prints nothing, not even the heading, for an empty list. The list itself is formatted with %s,
// so names x and y appear as ['x', 'y'].
void display_names(PyObject *self, const char *heading, PyObject *names) {
  if (PyList_GET_SIZE(names) == 0) return;
  write(self, heading);
  Ref line = format("  %s", {names});
  split(self, line.get());
}

}  // namespace

// With a constraint as the argument, prints that constraint alone. With None, prints the whole
// model in order: sense, objective, constraints, bounds, binaries, general integers. The
// whole-model path calls display again for each constraint, which then takes the first path.
PyObject *Model_display(PyObject *const *a) {
  PyObject *self = a[0], *obj = a[1];
  if (obj != Py_None) {
    if (is_instance_of(obj, "Constr")) {
      display_constraint(self, obj, "sense", "constrName", "getRow", "rhs");
    } else if (is_instance_of(obj, "QConstr")) {
      display_constraint(self, obj, "qcsense", "qcName", "getQCRow", "qcrhs");
    }
    // Any other object that is not None is accepted and prints nothing.
    return none();
  }
  model_check_live(self);
  Ref sense = getattr(self, "modelsense");
  Ref maximize = QLX_CONST("MAXIMIZE");
  // Only the MAXIMIZE value prints "Maximize"; every other sense prints "Minimize".
  write(self, compare(sense.get(), maximize.get(), Py_EQ) ? "Maximize" : "Minimize");
  Ref objective = call_attr(self, "getObjective", {});
  Ref objtext = Ref::check(PyObject_Str(objective.get()));
  Ref objline = format("  %s", {objtext.get()});
  // Cutting at signs instead of blanks keeps a coefficient and its variable on one line where a
  // sign lies in the window, and each continued line then begins with its sign.
  split(self, objline.get(), "+-");
  write(self, "Subject To");
  for (const char *getter : {"getConstrs", "getQConstrs"}) {
    Ref list = call_attr(self, getter, {});
    Ref it = Ref::check(PyObject_GetIter(list.get()));
    while (Ref c{PyIter_Next(it.get())}) call_attr(self, "display", {c.get()});
    // PyIter_Next gives null both at the end and on an error, so only this check tells a finished
    // list from a failed one.
    if (PyErr_Occurred()) throw_pyerr();
  }

  // One pass over the variables fills all three lists, because the bounds are printed before the
  // type sections. The name lists hold strings, bds holds the variables themselves, whose bounds
  // are read again when printed.
  Ref binaries = Ref::check(PyList_New(0));
  Ref generals = Ref::check(PyList_New(0));
  Ref bds = Ref::check(PyList_New(0));
  Ref binary = QLX_CONST("BINARY");
  Ref integer_type = QLX_CONST("INTEGER");
  Ref vars = call_attr(self, "getVars", {});
  Ref it = Ref::check(PyObject_GetIter(vars.get()));
  while (Ref v{PyIter_Next(it.get())}) {
    Ref vtype = getattr(v.get(), "vType");
    // Set on both paths that reach its use; the binary branch continues before it is needed.
    double ub_limit;
    if (compare(vtype.get(), binary.get(), Py_EQ)) {
      Ref name = getattr(v.get(), "varName");
      Ref s = Ref::check(PyObject_Str(name.get()));
      check(PyList_Append(binaries.get(), s.get()));
      Ref lb = getattr(v.get(), "lb");
      // A binary is listed under bounds only if they differ from 0 and 1, for example when it is
      // fixed to 1. The upper bound is read only if the lower one has not already decided.
      bool show = compare(lb.get(), 0L, Py_NE);
      if (!show) {
        Ref ub = getattr(v.get(), "ub");
        show = compare(ub.get(), 1L, Py_NE);
      }
      if (show) check(PyList_Append(bds.get(), v.get()));
      continue;
    }
    if (compare(vtype.get(), integer_type.get(), Py_EQ)) {
      Ref name = getattr(v.get(), "varName");
      Ref s = Ref::check(PyObject_Str(name.get()));
      check(PyList_Append(generals.get(), s.get()));
      ub_limit = kShownIntegerUpper;
    } else {
      // Applies to every type other than binary and integer, and such a variable enters neither of
      // the name lists.
      ub_limit = kShownUpper;
    }
    Ref lb = getattr(v.get(), "lb");
    bool show = compare(lb.get(), 0L, Py_NE);
    if (!show) {
      Ref ub = getattr(v.get(), "ub");
      // The upper bound counts as a default when it reaches the limit, so the test is strict:
      // exactly 1e30 on a continuous variable is not listed.
      show = compare(ub.get(), ub_limit, Py_LT);
    }
    if (show) check(PyList_Append(bds.get(), v.get()));
  }
  if (PyErr_Occurred()) throw_pyerr();

  if (PyList_GET_SIZE(bds.get()) > 0) {
    write(self, "Bounds");
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(bds.get()); ++i) {
      Ref v = Ref::borrow(PyList_GET_ITEM(bds.get(), i));
      Ref lb = getattr(v.get(), "lb");
      Ref ub = getattr(v.get(), "ub");
      Ref name = getattr(v.get(), "varName");
      Ref line;
      // Equality comes first, so a fixed variable prints as one value. "Free" needs both bounds
      // beyond the limit; with one infinite side the range form is used, such as "  -1e+30 <= x <=
      // 5".
      if (compare(lb.get(), ub.get(), Py_EQ)) {
        line = format("  %s = %g", {name.get(), lb.get()});
      } else if (compare(lb.get(), -kShownUpper, Py_LE) &&
                 compare(ub.get(), kShownUpper, Py_GE)) {
        line = format("  %s free", {name.get()});
      } else {
        line = format("  %g <= %s <= %g", {lb.get(), name.get(), ub.get()});
      }
      write(self, line.get());
    }
  }
  display_names(self, "Binaries", binaries.get());
  display_names(self, "General Integers", generals.get());
  return none();
}

// --- attribute table -------------------------------------------------------------------

namespace {

// The rows of printAttr for the elements of one kind.
struct ElementKind {
  HandleKind kind;
  const char *label;
  const char *getter;
  const char *name_attr;  // nullptr: rows named "SOS" + position
};

// Pairs each kind with the getter for its elements and the attribute that names their rows. An
// attribute of a kind that is not listed here would be handled as a model attribute.
const ElementKind kElementKinds[] = {
    {HandleKind::Var, "Variable", "getVars", "VarName"},
    {HandleKind::Constr, "Constraint", "getConstrs", "ConstrName"},
    {HandleKind::SOS, "SOS", "getSOSs", nullptr},
    {HandleKind::QConstr, "QConstraint", "getQConstrs", "QCName"},
    {HandleKind::GenConstr, "GenConstr", "getGenConstrs", "GenConstrName"},
};

// The element kind whose library object type is `objtype`; nullptr for the
// model's own attributes.
const ElementKind *element_kind(long objtype) {
  for (const ElementKind &ek : kElementKinds)
    if (object_type(ek.kind) == objtype) return &ek;
  return nullptr;
}

// A cell is 12 characters and a blank, 13 in all, unless the value is wider. The width of the
// dashed rule depends on this.
Ref cell(PyObject *value, bool numeric) { return format(numeric ? "%12g " : "%12s ", {value}); }

}  // namespace

// Prints attributes as a table. All names must belong to one kind: for a model attribute there is
// a single row of values and the filter is not used; for elements there is one row for each whose
// name matches the filter and that has something to show.
PyObject *Model_printAttr(PyObject *const *a) {
  PyObject *self = a[0], *attrname = a[1], *filter = a[2];
  model_check_live(self);
  Ref names;
  // Strings are tested first because a str is iterable too and would otherwise be read as a list
  // of one-letter names.
  if (PyUnicode_Check(attrname)) {
    names = Ref::check(PyList_New(1));
    PyList_SET_ITEM(names.get(), 0, Py_NewRef(attrname));
  } else if (is_instance_of(attrname, "Iterable")) {
    names = Ref::borrow(attrname);
  } else {
    raise_quelix(0, "Invalid argument");
  }
  // Being iterable is not enough: the names are also measured and indexed, so a generator fails
  // here with the host's TypeError.
  const Py_ssize_t count = PyObject_Length(names.get());
  if (count < 0) throw_pyerr();

  // Kinds and data types first: nothing is written for a bad name.
  std::vector<Ref> attrs;
  std::vector<bool> numeric;
  long kind = 0;
  Ref getattrinfo = global("__getattrinfo");
  for (Py_ssize_t i = 0; i < count; ++i) {
    Ref name = item(names.get(), i);
    PyObject *args[] = {self, name.get()};
    Ref info = Ref::check(PyObject_Vectorcall(getattrinfo.get(), args, 2, nullptr));
    // The braces give the index its exact type; a plain 0 would also match the overload that takes
    // an object pointer and be ambiguous.
    Ref dtype = item(info.get(), Py_ssize_t{0});
    Ref otype = item(info.get(), Py_ssize_t{1});
    long dt = PyLong_AsLong(dtype.get());
    long ot = PyLong_AsLong(otype.get());
    if (PyErr_Occurred()) throw_pyerr();
    // The first name fixes the kind for the whole table, because the rows of one table can stand
    // for one kind of element only.
    if (i == 0) {
      kind = ot;
    } else if (ot != kind) {
      raise_quelix(0, "Attribute types are not compatible");
    }
    attrs.push_back(name);
    // Only integer and double attributes use the %g cell and the zero test below; all others print
    // as text.
    numeric.push_back(dt == QLX_ATTRTYPE_INT || dt == QLX_ATTRTYPE_DOUBLE);
  }
  const ElementKind *ek = element_kind(kind);
  const bool elements = ek != nullptr;

  write(self, "");
  Ref heading = text("");
  if (elements) heading = format("%12s ", {text(ek->label).get()});
  for (const Ref &name : attrs) heading = concat(heading.get(), format("%12s ", {name.get()}).get());
  write(self, heading.get());
  // Thirteen characters per column less the trailing blank, plus one column for row names: two
  // variable attributes give 13 * 2 - 1 + 13 = 38. An empty list of model attributes gives -1,
  // which the next line turns into an empty rule.
  Py_ssize_t dashes = 13 * count - 1 + (elements ? 13 : 0);
  write(self, text(std::string(dashes > 0 ? static_cast<size_t>(dashes) : 0, '-')).get());

  if (!elements) {
    Ref line = text("");
    for (size_t k = 0; k < attrs.size(); ++k) {
      Ref value = call_attr(self, "getAttr", {attrs[k].get()});
      line = concat(line.get(), cell(value.get(), numeric[k]).get());
    }
    write(self, line.get());
    return none();
  }

  // The same objs is passed to every getAttr call below, so position i means the same element in
  // the row names and in each column.
  Ref objs = call_attr(self, ek->getter, {});
  Ref rownames;
  if (ek->name_attr) {
    Ref n = text(ek->name_attr);
    rownames = call_attr(self, "getAttr", {n.get(), objs.get()});
  } else {
    rownames = Ref::check(PyList_New(0));
    Ref it = Ref::check(PyObject_GetIter(objs.get()));
    while (Ref s{PyIter_Next(it.get())}) {
      Ref pos = handle_position(s.get());
      Ref name = format("SOS%d", {pos.get()});
      check(PyList_Append(rownames.get(), name.get()));
    }
    if (PyErr_Occurred()) throw_pyerr();
  }
  std::vector<Ref> values;
  // Each column is fetched whole in one getAttr call, also for rows that the filter later drops.
  for (const Ref &name : attrs) values.push_back(call_attr(self, "getAttr", {name.get(), objs.get()}));

  Ref fnmatch_module = global(RZ_STR("fnmatch"));
  const Py_ssize_t nobjs = PyObject_Length(objs.get());
  if (nobjs < 0) throw_pyerr();
  for (Py_ssize_t i = 0; i < nobjs; ++i) {
    Ref rowname = item(rownames.get(), i);
    // The filter is a shell-style pattern matched against the row name, so x* keeps the names that
    // begin with x.
    Ref match = call_attr(fnmatch_module.get(), "fnmatch", {rowname.get(), filter});
    if (!truthy(match.get())) continue;
    std::vector<Ref> row;
    // A row is shown if it has a text value or a number above 1e-6 in size. With values 0 and 1e-7
    // it is skipped; with 0 and -0.5 it is printed, since the absolute value is compared.
    bool show = false;
    for (size_t k = 0; k < attrs.size(); ++k) {
      row.push_back(item(values[k].get(), i));
      if (!numeric[k]) {
        show = true;
      } else {
        Ref magnitude = Ref::check(PyNumber_Absolute(row.back().get()));
        if (compare(magnitude.get(), 1e-6, Py_GT)) show = true;
      }
    }
    if (!show) continue;
    Ref line = format("%12s ", {rowname.get()});
    for (size_t k = 0; k < attrs.size(); ++k)
      line = concat(line.get(), cell(row[k].get(), numeric[k]).get());
    write(self, line.get());
  }
  return none();
}

// The name of a constraint given by one index over the linear, quadratic,
// SOS and general constraints, in that order; unnamed ones are called by
// their kind and position within the kind.
PyObject *Model__getConstrName(PyObject *const *a) {
  // Takes the size of each kind off the index in turn until the rest falls within a kind. With 3
  // linear, 2 quadratic and 1 SOS constraint, index 4 becomes 1 and gives QC1 if unnamed, index 5
  // gives SOS0, and index 6 is the first general constraint.
  PyObject *self = a[0];
  Ref index = Ref::borrow(a[1]);
  Ref empty = text("");
  Ref numconstrs = getattr(self, "NumConstrs");
  if (compare(index.get(), numconstrs.get(), Py_LT)) {
    Ref list = call_attr(self, "getConstrs", {});
    Ref name = getattr(item(list.get(), index.get()).get(), "ConstrName");
    if (compare(name.get(), empty.get(), Py_EQ)) return format("R%d", {index.get()}).release();
    return name.release();
  }
  Ref j = Ref::check(PyNumber_Subtract(index.get(), numconstrs.get()));
  Ref numq = getattr(self, "NumQConstrs");
  if (compare(j.get(), numq.get(), Py_LT)) {
    Ref list = call_attr(self, "getQConstrs", {});
    Ref name = getattr(item(list.get(), j.get()).get(), "QCName");
    if (compare(name.get(), empty.get(), Py_EQ)) return format("QC%d", {j.get()}).release();
    return name.release();
  }
  j = Ref::check(PyNumber_Subtract(j.get(), numq.get()));
  Ref numsos = getattr(self, "NumSOS");
  // No name is looked up for an SOS constraint, so its label is built without fetching the list.
  if (compare(j.get(), numsos.get(), Py_LT)) return format("SOS%d", {j.get()}).release();
  j = Ref::check(PyNumber_Subtract(j.get(), numsos.get()));
  // There is no count test for the last kind; an index past the end is left to the item lookup to
  // refuse. The quality report calls this method within or_nothing, which then drops the name.
  Ref list = call_attr(self, "getGenConstrs", {});
  Ref name = getattr(item(list.get(), j.get()).get(), "GenConstrName");
  if (compare(name.get(), empty.get(), Py_EQ)) return format("GC%d", {j.get()}).release();
  return name.release();
}

// --- solution quality ------------------------------------------------------------------

PyObject *Model_printQuality(PyObject *const *a) {
  PyObject *self = a[0];
  model_check_live(self);
  write(self, "");
  Ref name = getattr(self, "ModelName");
  if (compare(name.get(), text("").get(), Py_EQ)) name = text("Unnamed");
  Ref header = concat(concat(text("Solution quality statistics for model ").get(), name.get()).get(),
                      text(" :").get());
  write(self, header.get());
  Ref ismip = getattr(self, "IsMIP");

  // A model with integer parts has one value per violation and no dual line, so it is finished in
  // this branch; the continuous form below prints unscaled and scaled values side by side.
  if (compare(ismip.get(), 1L, Py_EQ)) {
    Ref solcount = getattr(self, "SolCount");
    // Tested before the violations are read. The blank line and the header have already been
    // written by then.
    if (compare(solcount.get(), 0L, Py_EQ)) raise_quelix(0, "No solution information available");
    Ref boundvio = getattr(self, "BoundVio");
    Ref constrvio = getattr(self, "ConstrVio");
    Ref intvio = getattr(self, "IntVio");
    write(self, "  Maximum violation:");
    struct Row {
      const char *label;
      // Borrowed from the three Refs above, which must outlive the rows.
      PyObject *value;
      int which;  // 0 variable at BoundVioIndex, 1 running constraint index, 2 IntVioIndex
    };
    const Row rows[] = {{"Bound", boundvio.get(), 0},
                        {"Constraint", constrvio.get(), 1},
                        {"Integrality", intvio.get(), 2}};
    for (const Row &r : rows) {
      Ref line = format("    %s : %.8e", {text(ljust(r.label, 11)).get(), r.value});
      // A violation of zero has no element worth naming, so the index attributes are read only for
      // a positive one.
      if (compare(r.value, 0L, Py_GT)) {
        Ref element;
        if (r.which == 0) {
          element = element_name(self, "BoundVioIndex", "getVars", "varName");
        } else if (r.which == 2) {
          element = element_name(self, "IntVioIndex", "getVars", "varName");
        } else {
          // The index runs over all constraint kinds together, so the name comes from
          // _getConstrName and not from a single list as for variables.
          element = or_nothing([&] {
            Ref index = getattr(self, "ConstrVioIndex");
            return call_attr(self, "_getConstrName", {index.get()});
          });
        }
        line = with_name(line.get(), element.get());
      }
      write(self, line.get());
    }
    return none();
  }

  // Continuous form: without readable violations there is no solution to
  // report.
  Ref vio[4];
  const char *vio_names[] = {"BoundVio", "BoundSVio", "ConstrVio", "ConstrSVio"};
  for (int k = 0; k < 4; ++k) {
    vio[k] = read_or_pending(self, vio_names[k]);
    // Must follow the failed read directly, because the exception still pending from it becomes
    // the context of the new error.
    if (!vio[k]) raise_no_solution_in_context();
  }
  Ref dualvio = read_or_pending(self, "DualVio");
  Ref dualsvio;
  // The second read is skipped if the first failed, so no host call is made while that exception
  // is pending. The dual line needs both values, and the clear below discards whichever failure
  // occurred.
  if (dualvio) dualsvio = read_or_pending(self, "DualSVio");
  bool has_dual = dualvio && dualsvio;
  if (!has_dual) PyErr_Clear();
  Ref complvio = read_or_pending(self, "ComplVio");
  if (!complvio) {
    PyErr_Clear();
    // A missing value counts as 0, which stays under the threshold below, so the complementarity
    // line is simply left out.
    complvio = Ref::check(PyLong_FromLong(0));
  }
  // The -1 marks missing dual values. The test against -1 further down still lets a violation of 0
  // through and guards the use of dualvio and dualsvio, which may be empty.
  Ref dual = has_dual ? dualvio : Ref::check(PyLong_FromLong(-1));

  write(self, "  Maximum violation (unscaled/scaled):");
  // Width 15 is the length of "Complementarity", the longest label in this form, so the colons
  // line up.
  Ref bound_line = format("    %s : %.8e / %.8e",
                          {text(ljust("Bound", 15)).get(), vio[0].get(), vio[1].get()});
  if (compare(vio[0].get(), 0L, Py_GT))
    bound_line = with_name(bound_line.get(),
                           element_name(self, "BoundVioIndex", "getVars", "varName").get());
  write(self, bound_line.get());

  Ref constr_line = format("    %s : %.8e / %.8e",
                           {text(ljust("Constraint", 15)).get(), vio[2].get(), vio[3].get()});
  if (compare(vio[2].get(), 0L, Py_GT)) {
    Ref element = or_nothing([&] {
      Ref index = getattr(self, "ConstrVioIndex");
      return call_attr(self, "_getConstrName", {index.get()});
    });
    constr_line = with_name(constr_line.get(), element.get());
  }
  write(self, constr_line.get());

  if (compare(dual.get(), -1L, Py_GT)) {
    Ref line = format("    %s : %.8e / %.8e",
                      {text(ljust("Dual", 15)).get(), dualvio.get(), dualsvio.get()});
    if (compare(dualvio.get(), 0L, Py_GT))
      line = with_name(line.get(),
                       element_name(self, "DualVioIndex", "getConstrs", "constrName").get());
    write(self, line.get());
  }

  if (compare(complvio.get(), 1e-12, Py_GT)) {
    Ref line = format("    %s : %.8e", {text("Complementarity").get(), complvio.get()});
    Ref element = element_name(self, "ComplVioIndex", "getVars", "varName");
    if (element) {
      // This line has no scaled value, so a blank and 16 more stand in for it: " / 1.00000000e-05"
      // is 17 characters wide, and the name in brackets lines up with those above.
      Ref suffix = or_nothing(
          [&] { return format(" %s (%s)", {text(ljust(" ", 16)).get(), element.get()}); });
      if (suffix) line = concat(line.get(), suffix.get());
    }
    write(self, line.get());
  }
  return none();
}

// --- statistics -------------------------------------------------------------------------

PyObject *Model_printStats(PyObject *const *a) {
  PyObject *self = a[0];
  // The order must match the enum below entry for entry, since v is filled by position and read by
  // enum name. A new attribute has to be added at the same place in both.
  static const char *const kNames[] = {
      "NumConstrs", "NumVars",     "NumNZs",      "NumBinVars", "NumIntVars",
      "NumSOS",     "NumQConstrs", "NumGenConstrs", "NumQCNZs", "NumPWLObjVars",
      "ModelName",  "MinCoeff",    "MaxCoeff",    "MinObjCoeff", "MaxObjCoeff",
      "MinRHS",     "MaxRHS",      "MinBound",    "MaxBound"};
  enum {
    kConstrs, kVars, kNZs, kBin, kInt, kSOS, kQConstrs, kGen, kQCNZs, kPWL, kName,
    kMinCoeff, kMaxCoeff, kMinObj, kMaxObj, kMinRHS, kMaxRHS, kMinBound, kMaxBound, kCount
  };
  // Everything is read before anything is written.
  Ref v[kCount];
  for (int k = 0; k < kCount; ++k) v[k] = getattr(self, kNames[k]);
  Ref name = v[kName];
  if (compare(name.get(), text("").get(), Py_EQ)) name = text("Unnamed");

  write(self, "");
  Ref header = concat(concat(text("Statistics for model ").get(), name.get()).get(), text(":").get());
  write(self, header.get());
  write(self, format("  Linear constraint matrix    : %d Constrs, %d Vars, %d NZs",
                     {v[kConstrs].get(), v[kVars].get(), v[kNZs].get()})
                  .get());
  // The sum only decides whether the variable types are printed; a purely continuous model skips
  // them.
  Ref ints = Ref::check(PyNumber_Add(v[kBin].get(), v[kInt].get()));
  if (compare(ints.get(), 0L, Py_GT)) {
    // Binaries are taken as already counted among the integers, so they are not subtracted again:
    // 10 variables with 4 integer, 3 of them binary, give "6 Continuous," and then "4 Integer (3
    // Binary)" as a separate message.
    Ref continuous = Ref::check(PyNumber_Subtract(v[kVars].get(), v[kInt].get()));
    write(self, format("  Variable types              : %d Continuous,", {continuous.get()}).get());
    if (compare(v[kBin].get(), 0L, Py_GT))
      write(self, format("%d Integer (%d Binary)", {v[kInt].get(), v[kBin].get()}).get());
    else
      write(self, format("%d Integer", {v[kInt].get()}).get());
  }
  // This line and the next three appear only for features the model has, while the coefficient
  // ranges after them are always printed.
  if (compare(v[kPWL].get(), 0L, Py_GT))
    write(self, format("  PWL Objective variables     : %d", {v[kPWL].get()}).get());
  if (compare(v[kSOS].get(), 0L, Py_GT))
    write(self, format("  SOS constraints             : %d", {v[kSOS].get()}).get());
  if (compare(v[kQConstrs].get(), 0L, Py_GT))
    write(self, format("  Quadratic constraints       : %d Constrs, %d NZs",
                       {v[kQConstrs].get(), v[kQCNZs].get()})
                    .get());
  if (compare(v[kGen].get(), 0L, Py_GT))
    write(self, format("  General constraints         : %d Constrs", {v[kGen].get()}).get());
  write(self, format("  Matrix coefficient range    : [ %g, %g ]",
                     {v[kMinCoeff].get(), v[kMaxCoeff].get()})
                  .get());
  write(self, format("  Objective coefficient range : [ %g, %g ]",
                     {v[kMinObj].get(), v[kMaxObj].get()})
                  .get());
  write(self, format("  Variable bound range        : [ %g, %g ]",
                     {v[kMinBound].get(), v[kMaxBound].get()})
                  .get());
  write(self, format("  RHS coefficient range       : [ %g, %g ]",
                     {v[kMinRHS].get(), v[kMaxRHS].get()})
                  .get());
  return none();
}

}  // namespace rz
