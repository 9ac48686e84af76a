// C shell: attribute information, listing and the scalar, element and list
// reads and writes. Names are resolved without regard to case; the level
// (model or element), data type, settable flag and every position are
// checked before anything is read or written.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "attrs/access.h"
#include "attrs/attrvals.h"
#include "capi/common.h"
#include "core/forced_unwind.h"
#include "solve/solve.h"
#include "store/validate.h"

using namespace qlx;

namespace {

// The element functions: one position or a list, run in the guard (reads)
// or as a change of the model (writes).
template <class T>
int elem_read(QLXmodel *model, const char *attrname, int len, const int *ind, T *values) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return guard(m, [&] { return read_attr_list(m, attrname, len, ind, values); });
}

// T comes from the type of `values`, so the one template serves char, int, double and string
// attributes. Writes go through change() and not guard() alone: they are refused while a run of
// the model is in progress, and builds with store checks test the store afterwards.
template <class T>
int elem_write(QLXmodel *model, const char *attrname, int len, const int *ind, const T *values) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return change(m, [&] { return write_attr_list(m, attrname, len, ind, values); });
}

// A negative result means the name was not accepted for this type and level; *rc then holds the
// code the caller must return. `want_model` is true for the scalar functions, which work on the
// model and not on its elements.
int resolve(Model *m, const char *name, int dtype, bool want_model, int *rc) {
  return resolve_attr(m, name, dtype, want_model, rc);
}

// Needs an id that has already been resolved, because attr_def() is asked for the name. The result
// is the error code itself, so callers can return it directly.
int not_settable(Model *m, int id) {
  return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                 std::string("Attribute '") + attr_def(id).name + "' cannot be set");
}

}  // namespace

extern "C" {

// Works from the attribute table alone, so the outputs are zeroed first and each may be null if
// the caller does not want it.
QLX_API int QLXgetattrinfo(QLXmodel *model, const char *attrname, int *datatypeP,
                           int *objtypeP, int *settableP) {
  zero_out(datatypeP), zero_out(objtypeP), zero_out(settableP);
  // The catalogue does not depend on the model: an invalid model is answered too.
  Model *m = model_state(model) == HandleState::Live ? model->impl : nullptr;
  int id;
  try {
    // A null name is given the same -1 as an unknown one; the branch below tells the two apart by
    // testing `attrname` again.
    id = attrname ? attr_index(attrname) : -1;
  } catch (...) {
    // A catch (...) also catches the forced unwinding that glibc uses for thread cancellation.
    // That must be passed on and not turned into a return code.
    qlx::rethrow_forced_unwind();
    return QLX_ERROR_OUT_OF_MEMORY;
  }
  // Building the text can itself run out of memory. The inner handler then returns the same code
  // without a text, so the caller still learns whether the name was null or unknown.
  if (id < 0) try {
    std::string t = attrname ? std::string("Unknown attribute '") + attrname + "'"
                             : std::string("Null argument 'attrname'");
    // Without a live model there is no object to hold the text, so it goes to orphan_text().
    if (m) m->err = t;
    else orphan_text() = t;
    return attrname ? QLX_ERROR_UNKNOWN_ATTRIBUTE : QLX_ERROR_NULL_ARGUMENT;
  } catch (...) {
    qlx::rethrow_forced_unwind();
    return attrname ? QLX_ERROR_UNKNOWN_ATTRIBUTE : QLX_ERROR_NULL_ARGUMENT;
  }
  const AttrDef &d = attr_def(id);
  if (datatypeP) *datatypeP = d.dtype;
  if (objtypeP) *objtypeP = d.objtype;
  if (settableP) *settableP = d.settable;
  return 0;
}

// There is no error code here: a model that is not live simply has 0 attributes.
QLX_API int QLXgetnumattributes(QLXmodel *model) {
  return model_state(model) == HandleState::Live ? num_attrs() : 0;
}

// On success the caller gets a pointer to the name in the attribute table, not a copy, so it must
// be neither changed nor freed. On failure it points to an empty string.
QLX_API int QLXgetattrname(QLXmodel *model, int i, char **attrnameP) {
  if (attrnameP) *attrnameP = const_cast<char *>(empty_text());
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return guard(m, [&] {
    if (!attrnameP) return null_array(m, "attrnameP");
    // Valid positions run from 0 to num_attrs() - 1, so a position equal to the count is already
    // refused.
    if (i < 0 || i >= num_attrs())
      return m->fail(QLX_ERROR_INDEX_OUT_OF_RANGE, "Attribute index " + std::to_string(i) +
                                                       " out of range (0 to " +
                                                       std::to_string(num_attrs() - 1) + ")");
    *attrnameP = const_cast<char *>(attr_def(i).name);
    return 0;
  });
}

// The answer 0 covers a model that is not live, a null or unknown name, an exception and a real
// "not available". No error text is stored, so the caller cannot tell these apart.
QLX_API int QLXisattravailable(QLXmodel *model, const char *attrname) {
  if (model_state(model) != HandleState::Live || !attrname) return 0;
  try {
    int id = attr_index(attrname);
    if (id < 0) return 0;
    return attr_available(model->impl, id);
  } catch (...) {
    qlx::rethrow_forced_unwind();
    return 0;
  }
}

// Fetches nothing: it only checks that the name is known. Level and data type are not tested, so
// model and element attributes are both accepted.
QLX_API int QLXprefetchattr(QLXmodel *model, const char *attrname) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return guard(m, [&] {
    if (!attrname) return m->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'attrname'");
    if (attr_index(attrname) < 0)
      return m->fail(QLX_ERROR_UNKNOWN_ATTRIBUTE, std::string("Unknown attribute '") + attrname + "'");
    return 0;
  });
}

// The output is zeroed before the handle is looked at, so it reads 0 even when the model is not
// live. The type of `valueP` tells read_model_attr() which data type is wanted.
QLX_API int QLXgetintattr(QLXmodel *model, const char *attrname, int *valueP) {
  zero_out(valueP);
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return guard(m, [&] { return read_model_attr(m, attrname, valueP); });
}

QLX_API int QLXgetdblattr(QLXmodel *model, const char *attrname, double *valueP) {
  zero_out(valueP);
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return guard(m, [&] { return read_model_attr(m, attrname, valueP); });
}

QLX_API int QLXgetstrattr(QLXmodel *model, const char *attrname, char **valueP) {
  if (valueP) *valueP = const_cast<char *>(empty_text());
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return guard(m, [&] {
    int rc = 0;
    // The name is resolved before `valueP` is tested, so a call with both wrong reports the name.
    int id = resolve(m, attrname, kStrAttr, true, &rc);
    if (id < 0) return rc;
    if (!valueP) return null_array(m, "valueP");
    const char *v = "";
    // The value is read into the local `v`, so a failure here leaves *valueP at the empty string
    // set on entry. The pointer is handed on without a copy.
    if ((rc = model_get_str(m, id, &v))) return rc;
    *valueP = const_cast<char *>(v);
    return 0;
  });
}

QLX_API int QLXsetintattr(QLXmodel *model, const char *attrname, int newvalue) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  // The three scalar setters check in the same order: first name, type and level, then the
  // settable flag, and only then the value.
  return change(m, [&] {
    int rc = 0;
    int id = resolve(m, attrname, kIntAttr, true, &rc);
    if (id < 0) return rc;
    if (!attr_def(id).settable) return not_settable(m, id);
    return model_set_int(m, id, newvalue);
  });
}

QLX_API int QLXsetdblattr(QLXmodel *model, const char *attrname, double newvalue) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return change(m, [&] {
    int rc = 0;
    int id = resolve(m, attrname, kDblAttr, true, &rc);
    if (id < 0) return rc;
    if (!attr_def(id).settable) return not_settable(m, id);
    return model_set_dbl(m, id, newvalue);
  });
}

QLX_API int QLXsetstrattr(QLXmodel *model, const char *attrname, const char *newvalue) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return change(m, [&] {
    int rc = 0;
    int id = resolve(m, attrname, kStrAttr, true, &rc);
    if (id < 0) return rc;
    if (!attr_def(id).settable) return not_settable(m, id);
    // Tested after the settable flag, so a null value for a fixed attribute is reported as "cannot
    // be set".
    if (!newvalue) return null_array(m, "newvalue");
    return model_set_str(m, id, newvalue);
  });
}

QLX_API int QLXgetcharattrelement(QLXmodel *model, const char *attrname, int element,
                                  char *valueP) {
  zero_out(valueP);
  char v = 0;
  // The address of `element` serves as a list of length 1: element 5 is read as the list {5}.
  // Reading into `v` means *valueP changes only on success, and a null `valueP` still gets the
  // code of the read.
  int rc = elem_read(model, attrname, 1, &element, &v);
  if (rc == 0 && valueP) *valueP = v;
  return rc;
}

QLX_API int QLXgetintattrelement(QLXmodel *model, const char *attrname, int element,
                                 int *valueP) {
  zero_out(valueP);
  int v = 0;
  int rc = elem_read(model, attrname, 1, &element, &v);
  if (rc == 0 && valueP) *valueP = v;
  return rc;
}

QLX_API int QLXgetdblattrelement(QLXmodel *model, const char *attrname, int element,
                                 double *valueP) {
  zero_out(valueP);
  double v = 0;
  int rc = elem_read(model, attrname, 1, &element, &v);
  if (rc == 0 && valueP) *valueP = v;
  return rc;
}

QLX_API int QLXgetstrattrelement(QLXmodel *model, const char *attrname, int element,
                                 char **valueP) {
  if (valueP) *valueP = const_cast<char *>(empty_text());
  // T is deduced as `const char *`, so the list read by elem_read() has one string pointer as its
  // single entry. The pointer reaches the caller without a copy.
  const char *v = "";
  int rc = elem_read(model, attrname, 1, &element, &v);
  if (rc == 0 && valueP) *valueP = const_cast<char *>(v);
  return rc;
}

QLX_API int QLXsetcharattrelement(QLXmodel *model, const char *attrname, int element,
                                  char newvalue) {
  // Both parameters are local copies whose addresses form lists of length 1, so a single write
  // passes the same checks as QLXsetcharattrlist.
  return elem_write(model, attrname, 1, &element, &newvalue);
}

QLX_API int QLXsetintattrelement(QLXmodel *model, const char *attrname, int element,
                                 int newvalue) {
  return elem_write(model, attrname, 1, &element, &newvalue);
}

QLX_API int QLXsetdblattrelement(QLXmodel *model, const char *attrname, int element,
                                 double newvalue) {
  return elem_write(model, attrname, 1, &element, &newvalue);
}

QLX_API int QLXsetstrattrelement(QLXmodel *model, const char *attrname, int element,
                                 const char *newvalue) {
  // Here T is `const char *`: the address of `newvalue` is a list holding one string pointer.
  return elem_write(model, attrname, 1, &element, &newvalue);
}

QLX_API int QLXgetcharattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                               char *values) {
  // Unlike the element reads, the list reads pass the caller's array straight to read_attr_list().
  // Nothing is zeroed here first, so the contents should not be relied on after an error.
  return elem_read(model, attrname, len, ind, values);
}

QLX_API int QLXgetintattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              int *values) {
  return elem_read(model, attrname, len, ind, values);
}

QLX_API int QLXgetdblattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              double *values) {
  return elem_read(model, attrname, len, ind, values);
}

QLX_API int QLXgetstrattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              char **values) {
  // The C signature has `char **`, while the string read works on `const char *` entries. The cast
  // only makes T the same type as in QLXgetstrattrelement; the entries are pointers that the
  // caller must not write through.
  return elem_read(model, attrname, len, ind, const_cast<const char **>(values));
}

QLX_API int QLXsetcharattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                               const char *values) {
  return elem_write(model, attrname, len, ind, values);
}

QLX_API int QLXsetintattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              const int *values) {
  return elem_write(model, attrname, len, ind, values);
}

QLX_API int QLXsetdblattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              const double *values) {
  return elem_write(model, attrname, len, ind, values);
}

QLX_API int QLXsetstrattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              char **values) {
  // The cast only adds const, so that T is deduced as `const char *`, as in QLXsetstrattrelement.
  return elem_write(model, attrname, len, ind, const_cast<const char *const *>(values));
}

}  // extern "C"
