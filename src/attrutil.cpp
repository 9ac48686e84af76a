// Unit attrutil: the seven module-private attribute functions on which all
// attribute access of models, element handles and matrix handles rests. They
// are bound under their exact names (two leading underscores, never
// class-private) and carry no doc strings. Behaviour belongs to the error
// reporting and attribute access subsystem.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// In definition order.
constexpr FunctionDecl kAttrFunctions[] = {
    {"__geterrormsg", "(obj)"},
    {"__getattrinfo", "(obj, attrname)"},
    {"__getattr", "(obj, attrname)"},
    {"__gettypedattrlist", "(obj, attrname, attrtype, inputlist)"},
    {"__setattr", "(obj, attrname, newval)"},
    {"__settypedattrlist", "(obj, attrname, attrtype, indlist, newval)"},
    {"__prefetchattr", "(obj, attrname)"},
};

}  // namespace

void unit_attrutil() {
  for (const FunctionDecl &f : kAttrFunctions) define_function(f);
}

}  // namespace rz
