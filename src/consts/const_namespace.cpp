// The constant namespaces of QLX; see const_namespace.h.
#include "consts/const_namespace.h"

namespace rz {

// Turns a table of constants into a class declaration and its doc string in one pass. Both public
// constructors delegate here first, so the intro and the optional __setattr__ member precede the
// constants, and both end with finish().
ConstNamespace::ConstNamespace(const char *class_name, Impl setattr, const char *intro)
    : doc_(intro) {
  decl_.name = class_name;
  decl_.bases = "object";
  if (setattr) members_.push_back({"__setattr__", Kind::Method, "(self, name, value)", setattr});
}

ConstNamespace::ConstNamespace(const char *class_name, Impl setattr, const char *intro,
                               std::span<const NameGroup> groups)
    : ConstNamespace(class_name, setattr, intro) {
  for (const NameGroup &group : groups) {
    doc_ += "\n";
    doc_ += group.heading;
    doc_ += ":\n";
    std::string line = " ";
    for (const char *p = group.names; *p;) {
      const char *end = p;
      while (*end && *end != ' ') ++end;
      names_.emplace_back(p, end);
      members_.push_back({names_.back().c_str(), Kind::NameValue, nullptr});
      // The 1 counts the separating blank. With 70 characters collected, a 5-letter name makes 76
      // and stays; a 6-letter name makes 77 and starts a new line.
      if (line.size() + names_.back().size() + 1 > 76) {
        doc_ += line + "\n";
        line.assign(1, ' ');
      }
      line += " " + names_.back();
      p = *end ? end + 1 : end;
    }
    doc_ += line + "\n";
  }
  finish();
}

ConstNamespace::ConstNamespace(const char *class_name, Impl setattr, const char *intro,
                               std::span<const Code> codes)
    : ConstNamespace(class_name, setattr, intro) {
  for (const Code &c : codes) {
    members_.push_back({c.name, Kind::Value, c.value});
    doc_ += std::string("  ") + c.name + " (" + c.value + "): " + c.meaning + "\n";
  }
  finish();
}

void ConstNamespace::finish() {
  // Pointers are taken only after the last append, since growth can move the storage of doc_ and
  // members_.
  decl_.doc = doc_.c_str();
  decl_.members = members_.data();
  decl_.count = members_.size();
}

}  // namespace rz
