// The one NumPy C-API table of the module, filled on first use.
#define RZ_NP_DEFINE
#include "matrix/np.h"

#include "runtime/errors.h"
#include "runtime/ref.h"

namespace rz {

namespace {
bool numpy_loaded = false;

// import_array is a macro that returns from the calling function on
// failure; wrapped so that the failure becomes a return code.
int load_numpy_api() {
  import_array1(-1);
  return 0;
}
}  // namespace

void ensure_numpy() {
  if (numpy_loaded) return;
  check(load_numpy_api());
  numpy_loaded = true;
}

}  // namespace rz
