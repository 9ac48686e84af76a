// Book-keeping of the import-time body: which unit and statement runs, so a
// failure can point at it, and the builtins kept at set-up.
#pragma once
#include <Python.h>

namespace rz {

// Counts the statements of the unit that runs (for the traceback entry).
void next_statement();

}  // namespace rz
