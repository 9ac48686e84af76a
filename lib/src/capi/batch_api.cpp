// C shell: the batch service.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "batch/batch.h"
#include "capi/common.h"
#include "core/services.h"

using namespace qlx;

namespace {

// Runs `body` on a live batch; texts of failures go to the batch's environment.
template <class F>
int on_batch(QLXbatch *batch, F &&body) {
  // A batch that is not live has no environment to take from it, so the code goes out before the
  // guard is entered.
  Batch *b = live_batch(batch);
  if (!b) return QLX_ERROR_NULL_ARGUMENT;
  return guard(b->env(), [&] { return body(b); });
}

// A copy of `text` that the caller releases with QLXfree.
char *caller_text(const std::string &text) {
  // One byte more than the text for the closing zero, so an empty text still gets a block of its
  // own.
  char *out = static_cast<char *>(std::malloc(text.size() + 1));
  // Must run inside a guard, which turns this exception into QLX_ERROR_OUT_OF_MEMORY.
  if (!out) throw std::bad_alloc();
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

extern "C" {

// `batchID` must have room for QLX_MAX_STRLEN bytes, because the last of them is written on
// success whatever the length of the id.
QLX_API int QLXoptimizebatch(QLXmodel *model, char *batchID) {
  if (batchID) batchID[0] = '\0';
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (!batchID) return m->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'batchID'");
  // The submission runs in guard() and not in change(), so the test for a run in progress has to
  // be made here.
  if (int rc = busy(m)) return rc;
  std::string id;
  int rc = guard(m, [&] { return submit_batch(m, id); });
  if (rc) return rc;
  // An id of 20 characters copies 21 bytes, closing zero included. A longer id than the buffer
  // holds is cut, and the next line ends it with a zero.
  std::memcpy(batchID, id.c_str(), std::min<size_t>(id.size() + 1, QLX_MAX_STRLEN));
  batchID[QLX_MAX_STRLEN - 1] = '\0';
  return 0;
}

QLX_API int QLXopenbatch(QLXenv *env, const char *batchID, QLXbatch **batchP) {
  if (batchP) *batchP = nullptr;
  Env *e = live_env(env);
  if (!e) return QLX_ERROR_NULL_ARGUMENT;
  if (!batchID) return e->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'batchID'");
  if (!batchP) return e->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'batchP'");
  // The handle is opened into a local, so *batchP stays null unless the opening succeeds.
  QLXbatch *out = nullptr;
  int rc = guard(e, [&] { return open_batch(e, batchID, &out); });
  if (!rc) *batchP = out;
  return rc;
}

QLX_API int QLXgetbatch(QLXenv *env, const char *batchID, QLXbatch **batchP) {
  int rc = QLXopenbatch(env, batchID, batchP);
  if (rc) return rc;
  // Opening succeeds only with a non-null `batchP`, so it can be dereferenced from here on.
  Batch *b = live_batch(*batchP);
  rc = guard(b->env(), [&] { return batch_refresh(b); });
  if (rc) {
    // The text of the failure belongs to env, as for a failed opening.
    fail_noexcept(live_env(env), rc, b->env()->err.c_str());
    // Comes after the text has been copied, while `b` could still be used to reach its
    // environment. The caller gets null and has nothing to free.
    bury_batch(*batchP);
    *batchP = nullptr;
  }
  return rc;
}

QLX_API QLXenv *QLXgetbatchenv(QLXbatch *batch) {
  Batch *b = live_batch(batch);
  return b ? b->envh : nullptr;
}

QLX_API int QLXgetbatchattrflags(QLXbatch *batch, const char *attrname, int *flagsP) {
  zero_out(flagsP);
  return on_batch(batch, [&](Batch *b) {
    if (!attrname || !flagsP) return b->env()->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument");
    return batch_attr_flags(b, attrname, flagsP);
  });
}

QLX_API int QLXgetbatchintattr(QLXbatch *batch, const char *attrname, int *valueP) {
  zero_out(valueP);
  return on_batch(batch, [&](Batch *b) {
    if (!attrname || !valueP) return b->env()->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument");
    return batch_int_attr(b, attrname, valueP);
  });
}

QLX_API int QLXgetbatchstrattr(QLXbatch *batch, const char *attrname, char **valueP) {
  if (valueP) *valueP = const_cast<char *>(empty_text());
  return on_batch(batch, [&](Batch *b) {
    if (!attrname || !valueP) return b->env()->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument");
    // *valueP is assigned whatever the result is, so `v` starts as the empty string: a failure
    // that leaves it alone still gives the caller readable text.
    const char *v = empty_text();
    int rc = batch_str_attr(b, attrname, &v);
    *valueP = const_cast<char *>(v);
    return rc;
  });
}

QLX_API int QLXgetnumbatchattributes(QLXenv *env) {
  if (env_state(env) != HandleState::Live) return 0;
  // The same count is written in the error text of QLXgetbatchattrname. Both must change together
  // with the names that batch_attr_name() knows.
  return 4;
}

QLX_API int QLXgetbatchattrname(QLXenv *env, int i, char **attrnameP) {
  if (attrnameP) *attrnameP = const_cast<char *>(empty_text());
  Env *e = live_env(env);
  if (!e) return QLX_ERROR_NULL_ARGUMENT;
  return guard(e, [&] {
    if (!attrnameP) return e->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'attrnameP'");
    // The range is checked by batch_attr_name(), which answers null for a position without a name.
    const char *n = batch_attr_name(i);
    if (!n)
      return e->fail(QLX_ERROR_INDEX_OUT_OF_RANGE,
                     "Batch attribute index " + std::to_string(i) + " out of range (there are 4)");
    *attrnameP = const_cast<char *>(n);
    return 0;
  });
}

QLX_API int QLXfreebatch(QLXbatch *batch) {
  Batch *b = live_batch(batch);
  if (!b) return QLX_ERROR_NULL_ARGUMENT;
  // Reached only for a live batch, so a handle that live_batch() refuses is not buried again.
  bury_batch(batch);
  return 0;
}

QLX_API int QLXabortbatch(QLXbatch *batch) {
  return on_batch(batch, [&](Batch *b) { return batch_abort(b); });
}

QLX_API int QLXretrybatch(QLXbatch *batch) {
  return on_batch(batch, [&](Batch *b) { return batch_retry(b); });
}

QLX_API int QLXdiscardbatch(QLXbatch *batch) {
  return on_batch(batch, [&](Batch *b) { return batch_discard(b); });
}

QLX_API int QLXupdatebatch(QLXbatch *batch) {
  // The same refresh as in QLXgetbatch, but a failure here does not bury the handle.
  return on_batch(batch, [&](Batch *b) { return batch_refresh(b); });
}

QLX_API void QLXstopbatchwaits(void) { redis_stop_waits(); }

QLX_API int QLXgetbatchjsonsolution(QLXbatch *batch, char **jsonsolP) {
  if (jsonsolP) *jsonsolP = nullptr;
  return on_batch(batch, [&](Batch *b) {
    if (!jsonsolP) return b->env()->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'jsonsolP'");
    std::string text;
    // A failure returns before the copy is made, so *jsonsolP stays null.
    if (int rc = batch_json(b, text)) return rc;
    *jsonsolP = caller_text(text);
    return 0;
  });
}

QLX_API int QLXwritebatchjsonsolution(QLXbatch *batch, const char *filename) {
  return on_batch(batch, [&](Batch *b) {
    if (!filename) return b->env()->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'filename'");
    std::string text;
    // The text is fetched before the file is opened, since opening with "wb" empties an existing
    // file: a failed fetch leaves the old contents in place.
    if (int rc = batch_json(b, text)) return rc;
    std::FILE *f = std::fopen(filename, "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered data may be written only at closing, so a full disk can show up here. The file is
    // closed even after a short write.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok)
      return b->env()->fail(QLX_ERROR_FILE_WRITE,
                            std::string("Unable to write file '") + filename + "'");
    return 0;
  });
}

QLX_API int QLXrunbatchworkeropts(QLXenv *env, const volatile int *stop, double claimtime, int maxowners,
                                  double retention) {
  Env *e = live_env(env);
  if (!e) return QLX_ERROR_NULL_ARGUMENT;
  if (!stop) return e->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'stop'");
  if (!e->started) return e->fail(QLX_ERROR_INVALID_ARGUMENT, "Environment has not been started");
  // A claim time of zero or less, or NaN, counts as not given and skips the range check. The upper
  // limit gives 86400000 ms, which fits an int.
  if (claimtime > 0 && !(claimtime >= 0.2 && claimtime <= 86400))
    return e->fail(QLX_ERROR_INVALID_ARGUMENT, "The claim time must be from 0.2 to 86400 seconds");
  BatchWorkerOptions o;
  o.claim_ms = claimtime > 0 ? static_cast<int>(claimtime * 1000) : 0;
  o.max_owners = maxowners > 0 ? maxowners : 0;
  // The cap of 1e9 keeps the conversion within the range of int, even for an infinite value.
  o.retention_s = retention > 0 ? static_cast<int>(std::min(retention, 1e9)) : 0;
  // A retention of 0.4 is cut to 0, which would read as not given, so it is raised to one second.
  if (retention > 0 && o.retention_s == 0) o.retention_s = 1;
  // `stop` is handed on as a pointer, so it must stay valid until the worker returns.
  return guard(e, [&] { return run_batch_worker(e, stop, o); });
}

QLX_API int QLXrunbatchworker(QLXenv *env, const volatile int *stop) {
  return QLXrunbatchworkeropts(env, stop, 0, 0, 0);
}

QLX_API int QLXgetbatchmanagerstatus(QLXenv *env, char **reportP) {
  Env *e = live_env(env);
  if (!e) return QLX_ERROR_NULL_ARGUMENT;
  if (!reportP) return e->fail(QLX_ERROR_NULL_ARGUMENT, "Null argument 'reportP'");
  *reportP = nullptr;
  return guard(e, [&] {
    // The parameter is checked first, so a setting that names no Redis server gets its own text
    // and no status is requested.
    if (!redis_batch_manager(e->params.sval(pid().CSManager)))
      return e->fail(QLX_ERROR_NETWORK, "CSManager must name a Redis server (redis://host[:port][/db])");
    std::string text;
    if (int rc = batch_manager_status(e, text)) return rc;
    *reportP = caller_text(text);
    return 0;
  });
}

}  // extern "C"
