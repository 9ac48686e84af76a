// The functions of hiredis, the Redis project's C client, that the Redis
// batch manager calls, declared here from hiredis's public documentation and
// loaded at run time (hiredis_api.cpp), so that the library and the module
// load and work without it: only CSManager = redis://... needs it. The
// functions are listed once (QLX_HIREDIS_FUNCTIONS) for the loader's one
// routine.
//
// Two generations of hiredis are in use and their structures differ: 0.x
// (Debian's libhiredis0.14) and 1.x (libhiredis1.1.0 and later, which added
// RESP3 fields to the reply and a function table to the context). Only the
// leading fields that we read are declared, once per generation.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <string>

namespace qlx {

// Reply types (the same numbers in both generations).
enum : int {
  kRedisString = 1,
  kRedisArray = 2,
  kRedisInteger = 3,
  kRedisNil = 4,
  kRedisStatus = 5,
  kRedisError = 6,
};

#define QLX_HIREDIS_FUNCTIONS(X)                                                                 \
  X(redisConnectWithTimeout, void *, (const char *ip, int port, const struct timeval tv))        \
  X(redisSetTimeout, int, (void *c, const struct timeval tv))                                    \
  X(redisCommandArgv, void *, (void *c, int argc, const char **argv, const size_t *argvlen))     \
  X(freeReplyObject, void, (void *reply))                                                        \
  X(redisFree, void, (void *c))

struct HiredisApi {
#define QLX_HIREDIS_MEMBER(name, ret, args) ret(*name) args = nullptr;
  QLX_HIREDIS_FUNCTIONS(QLX_HIREDIS_MEMBER)
#undef QLX_HIREDIS_MEMBER
  int generation = 0;  // 0 or 1: which layout the structures have
  std::string path;

  // The context's error flag and text, and its socket.
  int context_err(void *c) const;
  const char *context_errstr(void *c) const;
  int context_fd(void *c) const;
  // The fields of a reply.
  int reply_type(void *r) const;
  long long reply_integer(void *r) const;
  std::string reply_str(void *r) const;
  size_t reply_elements(void *r) const;
  void *reply_element(void *r, size_t k) const;
};

// hiredis, looked up once per process (loader/library.h) and kept for its
// life; nullptr with `why` set when it cannot be loaded.
const HiredisApi *hiredis_api(std::string &why);
// The files looked for, as a text: "libhiredis.so.1.1.0, ... or libhiredis.so.0.13".
std::string hiredis_files_text();

}  // namespace qlx
