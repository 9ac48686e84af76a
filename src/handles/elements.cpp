// The constraint handle classes Constr, SOS, QConstr and GenConstr, made
// from one table. A row gives what sets a class apart: the name of the
// constructor's index parameter, how the handle prints, its doc strings and
// any members of its own. Every class gets its members in this order:
//
//   __init__, __dir__, __cindex__, __repr__, <own members after __repr__>,
//   _typename, _typeenum, __getattr__, __setattr__, getAttr, setAttr,
//   prefetchAttr, <own members at the end>
//
// Var, whose member list differs more, takes the shared members from
// handle_common.h one by one (var.cpp).
#include <array>
#include <span>

#include "docs/handles.h"
#include "handles/handle_common.h"
#include "services/units.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {
namespace {

// The printed form "<quelix.Class ...>" of a handle: the element's name, or
// its position when the class prints positions; while the library does not
// hold the element, the word for its state instead.
struct ReprStyle {
  PyObject *(*name_attr)();  // the name's attribute; nullptr: the position is printed
  const char *count_attr;    // a library count that a position given before the next
                             // update does not reach yet; nullptr: no such check
  const char *awaiting;      // not yet added (-1)
  const char *removed;       // removed (-2)
  const char *marked;        // after the name or position of an element marked for removal
};

PyObject *print_handle(PyObject *self, HandleKind kind, const ReprStyle &style) {
  const HandleInfo &info = handle_info(kind);
  PyObject *key = info.index_key();
  const char *cls = info.class_name;
  long long i;
  if (!raw_index(self, key, &i)) {
    // Not a host integer: decode it as the host would and print that.
    Ref pos = decode_index(self, key);
    return PyUnicode_FromFormat("<quelix.%s %S>", cls, pos.get());
  }
  if (i == -1 || (style.count_attr && i >= 0 && i >= handle_count(self, style.count_attr)))
    return PyUnicode_FromFormat("<quelix.%s %s>", cls, style.awaiting);
  if (i == -2) return PyUnicode_FromFormat("<quelix.%s %s>", cls, style.removed);
  if (!style.name_attr) {
    if (i <= -3) return PyUnicode_FromFormat("<quelix.%s %lld (%s)>", cls, -i - 3, style.marked);
    return PyUnicode_FromFormat("<quelix.%s %lld>", cls, i);
  }
  // The library holds the element (also while it is marked for removal).
  Ref name = getattr(self, style.name_attr());
  if (i <= -3) return PyUnicode_FromFormat("<quelix.%s %S (%s)>", cls, name.get(), style.marked);
  return PyUnicode_FromFormat("<quelix.%s %S>", cls, name.get());
}

PyObject *key_constrname() { return RZ_STR("ConstrName"); }
PyObject *key_qcname() { return RZ_STR("QCName"); }

constexpr ReprStyle kPrintsPosition = {nullptr, nullptr, "*Awaiting Model Update*", "*Removed*",
                                       "Removed"};

// --- members of Constr's own --------------------------------------------------------

PyObject *constr___numrows__(PyObject *const *a) {
  return PyLong_FromLongLong(handle_count(a[0], "NumConstrs"));
}

constexpr Member kConstrAfterRepr[] = {
    {"__numrows__", Kind::Method, "(self)", constr___numrows__},
};
constexpr Member kConstrAtEnd[] = {
    {"index", Kind::Property, "(self)", handle_index, docs::kConstr_index},
    {"sameAs", Kind::Method, "(self, other)", handle_sameAs_of<HandleKind::Constr>,
     docs::kConstr_sameAs},
};

// --- the table ----------------------------------------------------------------------

struct ElementClass {
  HandleKind kind;
  const char *init_sig;  // names the index parameter: "(self, cmodel, rowno)"
  ReprStyle repr;
  const char *doc;
  const char *getAttr_doc;
  const char *setAttr_doc;
  std::span<const Member> after_repr = {};
  std::span<const Member> at_end = {};
};

constexpr ElementClass kElementClasses[] = {
    {HandleKind::Constr, "(self, cmodel, rowno)",
     {key_constrname, "NumConstrs", "*Awaiting Model Update*", "*Removed*", "Removed"},
     docs::kConstr, docs::kConstr_getAttr, docs::kConstr_setAttr, kConstrAfterRepr, kConstrAtEnd},
    {HandleKind::SOS, "(self, cmodel, sosno)", kPrintsPosition, docs::kSOS, docs::kSOS_getAttr,
     docs::kSOS_setAttr},
    {HandleKind::QConstr, "(self, cmodel, qconstrno)",
     {key_qcname, nullptr, "Not Yet Added", "Deleted", "Deleted"}, docs::kQConstr,
     docs::kQConstr_getAttr, docs::kQConstr_setAttr},
    {HandleKind::GenConstr, "(self, cmodel, genconstrno)", kPrintsPosition, docs::kGenConstr,
     docs::kGenConstr_getAttr, docs::kGenConstr_setAttr},
};

constexpr const ElementClass &element_class(HandleKind kind) {
  for (const ElementClass &c : kElementClasses)
    if (c.kind == kind) return c;
  // Reached only for a kind without a row, which fails the build.
  return kElementClasses[sizeof kElementClasses / sizeof kElementClasses[0]];
}

template <HandleKind K>
PyObject *element_repr(PyObject *const *a) {
  static constexpr const ReprStyle &style = element_class(K).repr;
  return print_handle(a[0], K, style);
}

template <HandleKind K>
constexpr auto element_members() {
  constexpr const ElementClass &c = element_class(K);
  constexpr std::array<Member, 4> head = {{
      {"__init__", Kind::Method, c.init_sig, handle_init_of<K>},
      {"__dir__", Kind::Method, "(self)", handle_dir_of<K>},
      {"__cindex__", Kind::Method, "(self)", handle_cindex_of<K>},
      {"__repr__", Kind::Method, "(self)", element_repr<K>},
  }};
  constexpr auto attributes = handle_attribute_members<K>(c.getAttr_doc, c.setAttr_doc);
  std::array<Member, head.size() + c.after_repr.size() + attributes.size() + c.at_end.size()>
      out{};
  size_t n = 0;
  for (const Member &m : head) out[n++] = m;
  for (const Member &m : c.after_repr) out[n++] = m;
  for (const Member &m : attributes) out[n++] = m;
  for (const Member &m : c.at_end) out[n++] = m;
  return out;
}

template <HandleKind K>
constexpr auto kElementMembers = element_members<K>();

template <HandleKind K>
constexpr ClassDecl kElementDecl =
    with_slot_fields(class_decl(handle_info(K).class_name, "object", element_class(K).doc,
                                kElementMembers<K>),
                     handle_fields(K));

template <HandleKind K>
void define_element_class() {
  register_handle_class(K, define_class(kElementDecl<K>));
}

}  // namespace

void unit_constr() { define_element_class<HandleKind::Constr>(); }
void unit_sos() { define_element_class<HandleKind::SOS>(); }
void unit_qconstr() { define_element_class<HandleKind::QConstr>(); }
void unit_genconstr() { define_element_class<HandleKind::GenConstr>(); }

}  // namespace rz
