/* The public header on its own in a strict C99 unit: no C++ constructs, no
 * extensions, no warnings. Compiled by the ctest "header_c99". */
#include "divozovuz100.h"

int main(void) {
  QLXenv *env = NULL;
  QLXmodel *model = NULL;
  return env == NULL && model == NULL && QLX_MAX_STRLEN > 0 ? 0 : 1;
}
