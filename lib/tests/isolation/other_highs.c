/* Stands in for another HiGHS build that a process has already placed in its
 * global symbol scope (as some modelling packages do by loading theirs with
 * RTLD_GLOBAL): it defines two of HiGHS's internal C++ symbols, which abort
 * if anything calls them. */
#include <stdio.h>
#include <stdlib.h>

void other_highs_constructor(void *self) __asm__("_ZN5HighsC1Ev");
void other_highs_log(void) __asm__("_Z12highsLogUserRK15HighsLogOptions12HighsLogTypePKcz");

void other_highs_constructor(void *self) {
  (void)self;
  fputs("the library called into another HiGHS build (Highs::Highs)\n", stderr);
  abort();
}

void other_highs_log(void) {
  fputs("the library called into another HiGHS build (highsLogUser)\n", stderr);
  abort();
}
