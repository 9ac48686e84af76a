// Small helpers shared by the library tests: a started environment with no
// log output and a model made in it.
#pragma once
#include "divozovuz100.h"

static inline QLXenv *make_env(bool start = true) {
  QLXenv *env = nullptr;
  QLXemptyenvadvinternal(&env, 0, QLX_VERSION_MAJOR, QLX_VERSION_MINOR, QLX_VERSION_TECHNICAL,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (start) QLXstartenv(env);
  return env;
}

static inline QLXmodel *make_model(QLXenv *env, const char *name = "m") {
  QLXmodel *m = nullptr;
  QLXnewmodel(env, &m, name, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  return m;
}

static inline int int_attr(QLXmodel *m, const char *name) {
  int v = -12345;
  QLXgetintattr(m, name, &v);
  return v;
}

static inline double dbl_elem(QLXmodel *m, const char *name, int pos) {
  double v = -12345;
  QLXgetdblattrelement(m, name, pos, &v);
  return v;
}
