// Reading and writing attribute values of a model and its elements. The C
// shell resolves the name and checks the level, data type and positions;
// these functions do the rest. Writes are split into a check (value domain,
// no change) and an apply step, so that list writes can check every value
// before changing anything.
#pragma once

#include "store/store.h"

namespace qlx {

// Model level. Each returns 0 or stores a text on the model and returns the code.
int model_get_int(Model *m, int id, int *v);
int model_get_dbl(Model *m, int id, double *v);
int model_get_str(Model *m, int id, const char **v);
int model_set_int(Model *m, int id, int v);
int model_set_dbl(Model *m, int id, double v);
int model_set_str(Model *m, int id, const char *v);

// Element level: the attribute's kind and type and the positions are
// checked by the caller. elem_prepare checks what does not depend on the
// position (data available now; objective or scenario selected exists).
int elem_prepare(Model *m, int id, bool write);
char elem_get_char(Model *m, int id, int pos);
int elem_get_int(Model *m, int id, int pos);
double elem_get_dbl(Model *m, int id, int pos);
const char *elem_get_str(Model *m, int id, int pos);
int elem_check_char(Model *m, int id, char v);
int elem_check_int(Model *m, int id, int v);
int elem_check_dbl(Model *m, int id, double &v);  // may normalise v (infinities)
int elem_check_str(Model *m, int id, const char *v);
void elem_set_char(Model *m, int id, int pos, char v);
void elem_set_int(Model *m, int id, int pos, int v);
void elem_set_dbl(Model *m, int id, int pos, double v);
void elem_set_str(Model *m, int id, int pos, const char *v);

// 1 when reading the attribute would succeed now.
int attr_available(Model *m, int id);

int kind_of_objtype(int objtype);  // element kind (KV...) of an object type 1..5

}  // namespace qlx
