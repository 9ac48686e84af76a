// The two native entry points through which the library calls back into the
// module: the solve callback and the log line callback. Each takes the
// interpreter lock itself, so the library may call it on any thread.
#pragma once

namespace rz {

int callbackstub(void *model, void *cbdata, int where, void *usrdata);
int logcallbackstub(const char *text, void *usrdata);

}  // namespace rz
