// The text of a request as it is stored in Redis (request_text.cpp): the
// model, its non-default int and double parameters, its tags and every
// other attribute value a solve reads (BATCH.md "What a request carries").
#pragma once

#include <string>

#include "core/core.h"

namespace qlx {

// The committed model `m` as request text; 0 or a writer's error code.
int encode_request(Model *m, std::string &out, std::string &err);
// A new private model in `env` (owned by the caller, freed with drop_model;
// it takes no handle slot) from a request text; 0, or an error code with
// `err` set and *out null.
int decode_request(const std::string &text, Env &env, Model *&out, std::string &err);

}  // namespace qlx
