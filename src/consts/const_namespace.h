// The constant namespaces of QLX (Attr, Param, Error, Status): classes whose
// body is one constant per name, made from a table that also gives the
// class doc string its list of the constants.
#pragma once
#include <Python.h>

#include <deque>
#include <span>
#include <string>
#include <vector>

#include "runtime/decl.h"
#include "runtime/errors.h"

namespace rz {

// A group of names whose values are the names themselves.
struct NameGroup {
  const char *heading;  // the group's line in the doc string
  const char *names;    // the constants of the group, separated by blanks
};

// A code with its value and what it means.
struct Code {
  const char *name;
  const char *value;  // the literal of the class attribute
  const char *meaning;
};

// __setattr__ of a namespace that refuses every assignment through an
// instance: QuelixError(0, Message).
template <const char *Message>
PyObject *refuse_assignment(PyObject *const *) {
  raise_quelix(0, Message);
}

// The class declaration of one namespace, with the texts it refers to. It
// must live as long as the class it declares (a static of the unit), and is
// never copied: the members point into its own storage.
class ConstNamespace {
 public:
  // Names whose values are the names themselves, so that QLX.Attr.X can be
  // given wherever a name is taken as text. The doc string is `intro`, then
  // per group its heading and the names, in lines of at most 76 columns.
  ConstNamespace(const char *class_name, Impl setattr, const char *intro,
                 std::span<const NameGroup> groups);
  // Codes with literal values. The doc string is `intro`, then a line
  // "  NAME (value): meaning" per code.
  ConstNamespace(const char *class_name, Impl setattr, const char *intro,
                 std::span<const Code> codes);
  ConstNamespace(const ConstNamespace &) = delete;
  ConstNamespace &operator=(const ConstNamespace &) = delete;

  const ClassDecl &decl() const { return decl_; }

 private:
  // The write guard first, when the namespace has one (nullptr: instances
  // accept assignment, and an instance attribute then hides the class value).
  ConstNamespace(const char *class_name, Impl setattr, const char *intro);
  void finish();

  std::deque<std::string> names_;  // stable addresses for the members' names
  std::string doc_;
  std::vector<Member> members_;
  ClassDecl decl_{};
};

}  // namespace rz
