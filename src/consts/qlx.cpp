// The attribute listing `__attrlist` and the constants class QLX.
//
// QLX holds the five constant namespaces, each bound under a lower-case and a
// capitalised name (the same object), then the direct constants of the
// optimizer's interface. The namespace classes are looked up by name while
// the class body runs; CallbackClass is called with None and None.
#include "docs/consts.h"

#include "divozovuz100.h"
#include "runtime/capsules.h"
#include "runtime/deferred.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {
namespace {

// __attrlist(cmodel, type): the names of the library's attributes whose
// object type equals `type` (the host's equality), in the library's order.
// `cmodel` is a library handle of a model.
PyObject *qlx___attrlist(PyObject *const *a) {
  QLXmodel *model = model_in(a[0]);
  // The Ref owns the list while it is being filled, so leaving early through an exception drops
  // it.
  Ref result = Ref::check(PyList_New(0));
  int n = QLXgetnumattributes(model);
  for (int i = 0; i < n; ++i) {
    char *name = nullptr;
    // A nonzero return is a library error. An attribute whose name cannot be read is skipped, so
    // one bad entry does not end the listing.
    if (QLXgetattrname(model, i, &name) || !name) continue;
    int objtype = 0;
    // Only the object type is wanted, so the other outputs are passed as null. A failure here also
    // skips just this attribute.
    if (QLXgetattrinfo(model, name, nullptr, &objtype, nullptr)) continue;
    // Boxed as a Python int because a[1] may be any object: type 1 matches 1, 1.0 and True alike.
    Ref objtype_obj = Ref::check(PyLong_FromLong(objtype));
    // The comparison returns 1, 0 or, when it raises, -1. Without check the -1 would count as true
    // and the name would be listed with a Python error still set.
    if (!check(PyObject_RichCompareBool(objtype_obj.get(), a[1], Py_EQ))) continue;
    Ref name_str = library_text(name);
    // PyList_Append takes its own reference, so name_str can drop its one at the end of each pass.
    check(PyList_Append(result.get(), name_str.get()));
  }
  // Passes the list's reference on to the caller; the Ref no longer owns it.
  return result.release();
}

constexpr FunctionDecl kAttrList{"__attrlist", "(cmodel, type)", qlx___attrlist};

// Calls the module's class `class_name` with the arguments given.
template <typename... Args>
PyObject *make_instance(const char *class_name, Args... args) {
  // The makers report failure the C API way, by a null return with a Python error set, so no C++
  // exception other than a forced unwind may leave this function.
  try {
    // The class is looked up by name at call time, so it must already be defined in the module
    // when the maker runs.
    Ref cls = global(class_name);
    // The closing nullptr ends the variable argument list. With no args the class is called
    // without arguments, as for AttrConstClass.
    return PyObject_CallFunctionObjArgs(cls.get(), args..., nullptr);
  } catch (...) {
    // Must come first in the handler: catch (...) also stops a forced unwind, such as the one
    // glibc uses to end a thread, and that has to carry on instead of becoming a Python error.
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

// The object bound just before under the lower-case name.
PyObject *same_as(PyObject *ns, const char *name) {
  // Returns a borrowed reference, and null without an exception when the key is absent; hence the
  // explicit NameError below and the Py_INCREF before returning.
  PyObject *v = PyDict_GetItemString(ns, name);
  if (!v) {
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    return nullptr;
  }
  // The caller gets a reference of its own, just as it does from make_instance, so both sorts of
  // maker can be treated alike.
  Py_INCREF(v);
  return v;
}

PyObject *make_attr(PyObject *) { return make_instance("AttrConstClass"); }
PyObject *same_attr(PyObject *ns) { return same_as(ns, "attr"); }
PyObject *make_param(PyObject *) { return make_instance("ParamConstClass"); }
PyObject *same_param(PyObject *ns) { return same_as(ns, "param"); }
// Unlike the other four namespace classes, this one is given two arguments, both None.
PyObject *make_callback(PyObject *) {
  return make_instance("CallbackClass", Py_None, Py_None);
}
PyObject *same_callback(PyObject *ns) { return same_as(ns, "callback"); }
PyObject *make_error(PyObject *) { return make_instance("ErrorConstClass"); }
PyObject *same_error(PyObject *ns) { return same_as(ns, "error"); }
PyObject *make_status(PyObject *) { return make_instance("StatusConstClass"); }
PyObject *same_status(PyObject *ns) { return same_as(ns, "status"); }

// Fills Member by position: the maker is the seventh field, and the four nullptrs skip the fields
// between the kind and it.
#define RZ_MADE(name, maker) {name, Kind::Made, nullptr, nullptr, nullptr, nullptr, maker}
// The literal is source text for the value, so a string constant carries its own quotes: "'<'"
// gives the string <, while "1" gives the integer 1.
#define RZ_CONST(name, literal) {name, Kind::Value, literal}

// The table below spells the version as the literals 10, 0 and 0. This check ties them to the
// library header, so building against another version fails until the literals and this condition
// are changed together.
static_assert(QLX_VERSION_MAJOR == 10 && QLX_VERSION_MINOR == 0 && QLX_VERSION_TECHNICAL == 0,
              "QLX.VERSION_* must name the library version the module is built for");

// Order matters for the namespaces: same_attr reads "attr" from the names bound so far, so the row
// for "attr" must stand before "Attr", and likewise for the other four pairs. Values may repeat
// across groups, as 1 does for LOADED, BATCH_CREATED and MINIMIZE, but names must differ. The
// ERROR_ prefix keeps them apart: NUMERIC is the status 12, ERROR_NUMERIC the error code 10014.
constexpr Member kQlxMembers[] = {
    // the namespaces, lower-case name first
    RZ_MADE("attr", make_attr), RZ_MADE("Attr", same_attr),
    RZ_MADE("param", make_param), RZ_MADE("Param", same_param),
    RZ_MADE("callback", make_callback), RZ_MADE("Callback", same_callback),
    RZ_MADE("error", make_error), RZ_MADE("Error", same_error),
    RZ_MADE("status", make_status), RZ_MADE("Status", same_status),
    // optimization status
    RZ_CONST("LOADED", "1"), RZ_CONST("OPTIMAL", "2"), RZ_CONST("INFEASIBLE", "3"),
    RZ_CONST("INF_OR_UNBD", "4"), RZ_CONST("UNBOUNDED", "5"), RZ_CONST("CUTOFF", "6"),
    RZ_CONST("ITERATION_LIMIT", "7"), RZ_CONST("NODE_LIMIT", "8"),
    RZ_CONST("TIME_LIMIT", "9"), RZ_CONST("SOLUTION_LIMIT", "10"),
    RZ_CONST("INTERRUPTED", "11"), RZ_CONST("NUMERIC", "12"), RZ_CONST("SUBOPTIMAL", "13"),
    RZ_CONST("INPROGRESS", "14"), RZ_CONST("USER_OBJ_LIMIT", "15"),
    RZ_CONST("WORK_LIMIT", "16"), RZ_CONST("MEM_LIMIT", "17"),
    // batch status
    RZ_CONST("BATCH_CREATED", "1"), RZ_CONST("BATCH_SUBMITTED", "2"),
    RZ_CONST("BATCH_ABORTED", "3"), RZ_CONST("BATCH_FAILED", "4"),
    RZ_CONST("BATCH_COMPLETED", "5"),
    // library version
    RZ_CONST("VERSION_MAJOR", "10"), RZ_CONST("VERSION_MINOR", "0"),
    RZ_CONST("VERSION_TECHNICAL", "0"),
    // basis status
    RZ_CONST("BASIC", "0"), RZ_CONST("NONBASIC_LOWER", "-1"),
    RZ_CONST("NONBASIC_UPPER", "-2"), RZ_CONST("SUPERBASIC", "-3"),
    // constraint sense
    RZ_CONST("LESS_EQUAL", "'<'"), RZ_CONST("GREATER_EQUAL", "'>'"), RZ_CONST("EQUAL", "'='"),
    // variable type
    RZ_CONST("CONTINUOUS", "'C'"), RZ_CONST("BINARY", "'B'"), RZ_CONST("INTEGER", "'I'"),
    RZ_CONST("SEMICONT", "'S'"), RZ_CONST("SEMIINT", "'N'"),
    // objective sense
    RZ_CONST("MINIMIZE", "1"), RZ_CONST("MAXIMIZE", "-1"),
    // SOS type
    RZ_CONST("SOS_TYPE1", "1"), RZ_CONST("SOS_TYPE2", "2"),
    // general-constraint type
    RZ_CONST("GENCONSTR_MAX", "0"), RZ_CONST("GENCONSTR_MIN", "1"),
    RZ_CONST("GENCONSTR_ABS", "2"), RZ_CONST("GENCONSTR_AND", "3"),
    RZ_CONST("GENCONSTR_OR", "4"), RZ_CONST("GENCONSTR_NORM", "5"),
    RZ_CONST("GENCONSTR_INDICATOR", "6"), RZ_CONST("GENCONSTR_PWL", "7"),
    RZ_CONST("GENCONSTR_POLY", "8"), RZ_CONST("GENCONSTR_EXP", "9"),
    RZ_CONST("GENCONSTR_EXPA", "10"), RZ_CONST("GENCONSTR_LOG", "11"),
    RZ_CONST("GENCONSTR_LOGA", "12"), RZ_CONST("GENCONSTR_POW", "13"),
    RZ_CONST("GENCONSTR_SIN", "14"), RZ_CONST("GENCONSTR_COS", "15"),
    RZ_CONST("GENCONSTR_TAN", "16"), RZ_CONST("GENCONSTR_LOGISTIC", "17"),
    // limits
    RZ_CONST("INFINITY", "1e100"), RZ_CONST("UNDEFINED", "1e101"),
    RZ_CONST("MAXINT", "2000000000"), RZ_CONST("MAX_NAMELEN", "255"),
    RZ_CONST("MAX_STRLEN", "512"), RZ_CONST("MAX_TAGLEN", "10240"),
    RZ_CONST("MAX_CONCURRENT", "64"), RZ_CONST("DEFAULT_CS_PORT", "61000"),
    // error codes
    RZ_CONST("ERROR_OUT_OF_MEMORY", "10001"), RZ_CONST("ERROR_NULL_ARGUMENT", "10002"),
    RZ_CONST("ERROR_INVALID_ARGUMENT", "10003"), RZ_CONST("ERROR_UNKNOWN_ATTRIBUTE", "10004"),
    RZ_CONST("ERROR_DATA_NOT_AVAILABLE", "10005"),
    RZ_CONST("ERROR_INDEX_OUT_OF_RANGE", "10006"),
    RZ_CONST("ERROR_UNKNOWN_PARAMETER", "10007"),
    RZ_CONST("ERROR_VALUE_OUT_OF_RANGE", "10008"), RZ_CONST("ERROR_CALLBACK", "10011"),
    RZ_CONST("ERROR_FILE_READ", "10012"), RZ_CONST("ERROR_FILE_WRITE", "10013"),
    RZ_CONST("ERROR_NUMERIC", "10014"), RZ_CONST("ERROR_IIS_NOT_INFEASIBLE", "10015"),
    RZ_CONST("ERROR_NOT_FOR_MIP", "10016"),
    RZ_CONST("ERROR_OPTIMIZATION_IN_PROGRESS", "10017"),
    RZ_CONST("ERROR_DUPLICATES", "10018"), RZ_CONST("ERROR_NODEFILE", "10019"),
    RZ_CONST("ERROR_Q_NOT_PSD", "10020"), RZ_CONST("ERROR_QCP_EQUALITY_CONSTRAINT", "10021"),
    RZ_CONST("ERROR_NETWORK", "10022"), RZ_CONST("ERROR_JOB_REJECTED", "10023"),
    RZ_CONST("ERROR_NOT_SUPPORTED", "10024"), RZ_CONST("ERROR_EXCEED_2B_NONZEROS", "10025"),
    RZ_CONST("ERROR_INVALID_PIECEWISE_OBJ", "10026"),
    RZ_CONST("ERROR_UPDATEMODE_CHANGE", "10027"), RZ_CONST("ERROR_CLOUD", "10028"),
    RZ_CONST("ERROR_MODEL_MODIFICATION", "10029"), RZ_CONST("ERROR_CSWORKER", "10030"),
    RZ_CONST("ERROR_TUNE_MODEL_TYPES", "10031"), RZ_CONST("ERROR_SECURITY", "10032"),
    RZ_CONST("ERROR_NOT_IN_MODEL", "20001"), RZ_CONST("ERROR_FAILED_TO_CREATE_MODEL", "20002"),
    RZ_CONST("ERROR_INTERNAL", "20003"),
    // cut levels
    RZ_CONST("CUTS_AUTO", "-1"), RZ_CONST("CUTS_OFF", "0"), RZ_CONST("CUTS_CONSERVATIVE", "1"),
    RZ_CONST("CUTS_AGGRESSIVE", "2"), RZ_CONST("CUTS_VERYAGGRESSIVE", "3"),
    // values of the parameter Method
    RZ_CONST("METHOD_NONE", "-1"), RZ_CONST("METHOD_AUTO", "-1"),
    RZ_CONST("METHOD_PRIMAL", "0"), RZ_CONST("METHOD_DUAL", "1"),
    RZ_CONST("METHOD_BARRIER", "2"), RZ_CONST("METHOD_CONCURRENT", "3"),
    RZ_CONST("METHOD_DETERMINISTIC_CONCURRENT", "4"),
    RZ_CONST("METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX", "5"),
    // feasibility relaxation
    RZ_CONST("FEASRELAX_LINEAR", "0"), RZ_CONST("FEASRELAX_QUADRATIC", "1"),
    RZ_CONST("FEASRELAX_CARDINALITY", "2"),
    // MIP solution phases
    RZ_CONST("PHASE_MIP_NOREL", "0"), RZ_CONST("PHASE_MIP_SEARCH", "1"),
    RZ_CONST("PHASE_MIP_IMPROVE", "2"),
};

#undef RZ_MADE
#undef RZ_CONST

constexpr ClassDecl kQlx = class_decl("QLX", "object", docs::kQLX, kQlxMembers);

}  // namespace

// Defining QLX runs the makers, so AttrConstClass, ParamConstClass, CallbackClass, ErrorConstClass
// and StatusConstClass must be defined before this unit runs. __attrlist has no such dependency on
// them.
void unit_qlx() {
  define_function(kAttrList);
  define_class(kQlx);
}

}  // namespace rz
