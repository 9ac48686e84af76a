// Temporary: weak empty units so the module links while units are written.
#include "units.h"
namespace rz {
// Gives each unit function declared in units.h an empty weak body, so that the calls to them link.
// An ordinary definition, such as unit_sos in sos.cpp, is strong and wins over the weak one
// without a duplicate-symbol error. A step left with its weak body binds no names and raises
// nothing, so its absence shows only when something looks up one of those names.
__attribute__((weak)) void unit_extern() {}
__attribute__((weak)) void unit_env() {}
__attribute__((weak)) void unit_var() {}
__attribute__((weak)) void unit_constr() {}
__attribute__((weak)) void unit_sos() {}
__attribute__((weak)) void unit_qconstr() {}
__attribute__((weak)) void unit_genconstr() {}
__attribute__((weak)) void unit_tempconstr() {}
__attribute__((weak)) void unit_linexpr() {}
__attribute__((weak)) void unit_quadexpr() {}
__attribute__((weak)) void unit_mvar() {}
__attribute__((weak)) void unit_mlinexpr() {}
__attribute__((weak)) void unit_mquadexpr() {}
__attribute__((weak)) void unit_mconstr() {}
__attribute__((weak)) void unit_mqconstr() {}
__attribute__((weak)) void unit_util() {}
__attribute__((weak)) void unit_column() {}
__attribute__((weak)) void unit_model() {}
__attribute__((weak)) void unit_batch() {}
__attribute__((weak)) void unit_genexpr() {}
__attribute__((weak)) void unit_multidict() {}
__attribute__((weak)) void unit_attrconst() {}
__attribute__((weak)) void unit_attrutil() {}
__attribute__((weak)) void unit_param() {}
__attribute__((weak)) void unit_paramconst() {}
__attribute__((weak)) void unit_exception() {}
__attribute__((weak)) void unit_callback() {}
__attribute__((weak)) void unit_errorconst() {}
__attribute__((weak)) void unit_statusconst() {}
__attribute__((weak)) void unit_tupledict() {}
__attribute__((weak)) void unit_tuplelist() {}
__attribute__((weak)) void unit_qlx() {}
// The linker pairs weak and strong by mangled name, so namespace, name and parameter list must
// equal those in units.h. Objects in a static archive need care: a weak definition already linked
// satisfies the symbol, and the archive member is not pulled in for it.
__attribute__((weak)) void unit_quelix() {}
}
