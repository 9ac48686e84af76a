// The layout of the Redis batch manager, shared by the client side
// (redis.cpp) and the workers (worker.cpp); BATCH.md describes it.
#pragma once

#include <string>
#include <vector>

#include "batch/redis_link.h"

namespace qlx::redis_store {

constexpr const char *kPrefix = "rzb:";
constexpr const char *kConsumerGroup = "workers";
// A request whose worker has not renewed its claim for this long is taken
// over by another worker (a worker option; this is its default). Workers
// renew their claim several times within it.
constexpr int kClaimMs = 5000;
// How many workers may die (or stop answering) on one request before it
// fails instead of going to the next one (a worker option; the default).
constexpr int kMaxOwners = 3;
// How long a finished request and its result are kept (a worker option;
// the default), and how long after that its identifier is remembered as
// gone (queries answer 10005), as after a discard.
constexpr int kRetentionSeconds = 24 * 3600;
constexpr int kGoneSeconds = 7 * 24 * 3600;
// A request taken by a worker this soon after its queue deadline still
// starts: the time a free worker needs to pick a request up is not counted
// as time in the queue (CSQueueTimeout 0 means "only if a worker is free").
constexpr int kPickUpMs = 100;

inline std::string req_key(const std::string &id) { return std::string(kPrefix) + "req:" + id; }
inline std::string gone_key(const std::string &id) { return std::string(kPrefix) + "gone:" + id; }
inline std::string levels_key(const std::string &group) { return std::string(kPrefix) + "levels:" + group; }
inline std::string queue_key(const std::string &group, const std::string &prio) {
  return std::string(kPrefix) + "q:" + group + ":" + prio;
}
// The retention time (seconds) that the workers last announced.
inline std::string retention_key() { return std::string(kPrefix) + "retention"; }
// A live worker (expires unless the worker renews it): what it is doing.
inline std::string worker_key(const std::string &name) { return std::string(kPrefix) + "worker:" + name; }
// The live workers of a group that have an engine (a sorted set: each
// worker's name, scored by the server time in ms until which it counts).
inline std::string engine_key(const std::string &group, const std::string &engine) {
  return std::string(kPrefix) + "can:" + group + ":" + engine;
}
// A priority level of a group's levels: the priority, and after a ':' the
// engine its requests need (a worker without that engine handed them back).
inline std::string level_name(const std::string &prio, const std::string &needs) {
  return needs.empty() ? prio : prio + ":" + needs;
}

// [A-Za-z0-9_.-]{1,64}: the group names that may become part of a key.
bool valid_group(const std::string &g);
// The group of workers: CSGroup, else WorkerPool, else "default".
inline std::string group_name(const std::string &group, const std::string &pool) {
  return !group.empty() ? group : !pool.empty() ? pool : "default";
}

// Server-side scripts (Lua, run by EVAL): each reads and changes one
// request atomically. Their KEYS and ARGV are documented in redis.cpp.
extern const std::string kSubmitScript;
extern const std::string kStateScript;
extern const std::string kAbortScript;
extern const std::string kRetryScript;
extern const std::string kDiscardScript;
extern const std::string kStartScript;
extern const std::string kRenewScript;
extern const std::string kFinishScript;
extern const std::string kPresenceScript;
extern const std::string kHandBackScript;
extern const std::string kForgetLevelScript;

// The rights each side needs: the commands it runs, itself or in its
// scripts, on keys under rzb: (BATCH.md lists them).
enum class Side { Client, Worker };
// The script that lists the uses of `side` that the ACL user may not run
// (their indexes, from 1); ARGV: the sample keys (rights_keys).
const std::string &rights_script(Side side);
std::vector<std::string> rights_keys(const std::string &group, const std::string &worker);
// The names of the uses that a reply of rights_script lists, each once;
// EVAL alone when the server refused the script itself.
std::vector<std::string> missing_rights(Side side, const RedisValue &reply);
// "The batch manager <address> does not let <whose> ACL user '<user>' run
// X, Y; a <side> needs ... on the keys rzb:*", or with `refusal` in place of
// the names when `missing` is empty.
std::string rights_text(Side side, const std::string &address, const std::string &user,
                        const std::vector<std::string> &missing, const std::string &refusal);
// A refusal for want of rights (the ACL user may not run a command, or may
// not run it on a key), from a command or from inside a script.
bool rights_reply(const std::string &reply);

// "Cannot read batch request '<id>': its key rzb:req:<id> holds another
// type than the hash a request is (...)": a client's error 10012 for such a
// key, and the worker's log line when it meets one.
std::string wrong_type_text(const std::string &id);

// Text from the server as it may be shown on a terminal or written to a
// log: control characters, DEL, bytes above 127 and the backslash become
// escapes (\n, \t, \xHH, \\), so that whoever can write keys cannot write
// to an operator's screen.
std::string printable(const std::string &s);

// A refusal of the server for want of memory (an "OOM" error reply) as the
// caller's error text, naming the setting.
std::string out_of_memory_text(const std::string &address);
bool out_of_memory_reply(const std::string &reply);

}  // namespace qlx::redis_store
