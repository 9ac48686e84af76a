// The native entry points published in __kyv_capi__. Their dispatch to
// user callbacks and to the host's output and logging is built with the
// solving and environment code; until then they accept every call.
#include "entry_points.h"

#include <Python.h>

namespace rz {

int callbackstub(void *, void *, int, void *) { return 0; }

int logcallbackstub(char *, void *) { return 0; }

}  // namespace rz
