// The two native entry points through which the library calls back into the
// module: the solve callback and the log line callback. Each takes the
// interpreter lock itself, so the library may call it on any thread.
#pragma once

#include "runtime/ref.h"

namespace rz {

int callbackstub(void *model, void *cbdata, int where, void *usrdata);
int logcallbackstub(const char *text, void *usrdata);

// The KeyboardInterrupt or SystemExit that a callback of the library model
// raised during its run (which it stopped), taken out of keeping; null when
// there is none. Called with the interpreter lock held, after the run.
Ref take_callback_exit(void *model);
// Marks the failure about to leave a callback call as the failure of
// posting the solution that the user's function left pending (which the
// wrapper has dropped), not of the function: the entry point reports it
// and lets the run go on. For this thread's callback call under way.
void note_post_failure();
// Raises `exc` again with its traceback (throws PyErrSet).
[[noreturn]] void raise_again(Ref exc);

}  // namespace rz
