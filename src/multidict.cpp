// Unit multidict: the module-level function `multidict`, which splits one
// dictionary of value lists into its key list and one tupledict per value
// position. Behaviour belongs to the indexed collections subsystem.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// The doc string's layout: headings
// indented by two blanks, their texts by four, the example's continuation
// lines by thirteen, two closing blanks.
constexpr const char kMultidictDoc[] = R"DOC(
  ROUTINE:
    multidict(data)

  PURPOSE:
    Split a single dictionary into multiple dictionaries.

  ARGUMENTS:
    data: A dictionary that maps each key to a list of 'n' values.

  RETURN VALUE:
    A list of the shared keys, followed by individual tupledicts.

  EXAMPLE:
    (keys, dict1, dict2) = multidict( {
             'key1': [1, 2],
             'key2': [1, 3],
             'key3': [1, 4] } )
  )DOC";

constexpr FunctionDecl kMultidict{"multidict", "(data)", nullptr, kMultidictDoc};

}  // namespace

void unit_multidict() { define_function(kMultidict); }

}  // namespace rz
