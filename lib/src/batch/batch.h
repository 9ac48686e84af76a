// The local batch service (batch.cpp): batch handles, the store of
// requests, and what the C shell (capi/batch_api.cpp) calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/core.h"

namespace qlx {

enum : int {
  kBatchCreated = 1,
  kBatchSubmitted = 2,
  kBatchAborted = 3,
  kBatchFailed = 4,
  kBatchCompleted = 5,
};

// The local handle of one request: its identifier, its directory in the
// store, the attributes as last read, and its own environment (error texts).
struct Batch {
  QLXbatch *handle = nullptr;
  QLXenv *envh = nullptr;
  std::string id, dir;
  int status = 0, errcode = 0;
  std::string errmsg;
  std::string text;  // the last text handed out
  Env *env() const { return envh->impl; }
};

// [0-9a-f-]{1,64}: the only identifiers that may become part of a path.
bool valid_batch_id(const char *id);

QLXbatch *adopt_batch(std::unique_ptr<Batch> b);
Batch *live_batch(QLXbatch *h);  // nullptr (with the null-handle text) when not live
void bury_batch(QLXbatch *h);

int submit_batch(Model *m, std::string &id);
int open_batch(Env *e, const char *id, QLXbatch **out);
int batch_refresh(Batch *b);
int batch_abort(Batch *b);
int batch_retry(Batch *b);
int batch_discard(Batch *b);
int batch_json(Batch *b, std::string &text);
int batch_attr_flags(Batch *b, const char *name, int *flags);
int batch_int_attr(Batch *b, const char *name, int *v);
int batch_str_attr(Batch *b, const char *name, const char **v);
const char *batch_attr_name(int i);

}  // namespace qlx

struct QLXbatch {
  uint32_t magic;
  qlx::Batch *impl;
};
