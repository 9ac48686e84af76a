// One connection to a Redis batch manager, over hiredis (hiredis_api.h):
// the address parsed from CSManager, the login, and commands whose replies
// are copied into plain values. A pool keeps idle connections per address
// and login, so that a process that submits many requests logs in once; a
// child made by fork() never takes a connection of its parent's pool (it
// opens its own), so the two never read each other's replies.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qlx {

struct HiredisApi;

// A reply, copied out of hiredis's structure.
struct RedisValue {
  int type = 0;  // kRedis* of hiredis_api.h
  long long integer = 0;
  std::string str;
  std::vector<RedisValue> elements;
  bool nil() const;
  bool error() const;
};

// "redis://host[:port][/db]": host name or IPv4 address, port 1..65535
// (6379 when left out), database 0..15 (0).
struct RedisAddress {
  std::string text;  // as given, for messages (it holds no credentials)
  std::string host;
  int port = 6379;
  int db = 0;
};
// 0, or QLX_ERROR_NETWORK with `err` set for a malformed address (one with
// credentials in it included: they belong in CSAPIAccessID and CSAPISecret).
int parse_redis_address(const std::string &manager, RedisAddress &a, std::string &err);

struct RedisLogin {
  std::string user, secret;  // ACL user (empty: "default") and password (empty: none)
};

class RedisConn {
 public:
  ~RedisConn();
  // Connects, logs in and selects the database. 0, or QLX_ERROR_NOT_SUPPORTED
  // (no hiredis) / QLX_ERROR_NETWORK (unreachable, login refused) with `err`
  // naming the address, never the secret. `refused` (if given) tells a
  // refused login (wrong credentials, or none where the server needs them)
  // from a server that cannot be reached or is not ready (at its client
  // limit, loading, busy). `timeout_ms` bounds the wait for each reply
  // (and for the connection itself).
  static int open(const RedisAddress &a, const RedisLogin &login, std::unique_ptr<RedisConn> &out,
                  std::string &err, bool *refused = nullptr, int timeout_ms = kDefaultTimeoutMs);
  static constexpr int kDefaultTimeoutMs = 10000;
  // How long each later reply may take.
  void set_timeout(int timeout_ms);
  // Runs one command. False when the connection failed (it is then
  // unusable; `err` says why); a Redis error reply is a reply (error()).
  bool cmd(const std::vector<std::string> &args, RedisValue &out, std::string &err);
  // cmd() with an error reply turned into false as well.
  bool ok(const std::vector<std::string> &args, RedisValue &out, std::string &err);
  bool broken() const { return broken_; }
  const std::string &address() const { return addr_; }
  // Waits up to `grace_ms` for the commands under way in this process to
  // end, then cuts the links of those still waiting for a reply (their
  // threads wait no more: the command fails as on a lost link) and fails
  // every later command at once: for the exit of the process, which must
  // not wait on a server that takes a command and never answers (a frozen
  // one), nor fail the commands of a server that answers. What the server
  // holds stays there.
  static void cut_all(int grace_ms);

 private:
  const HiredisApi *api_ = nullptr;
  void *ctx_ = nullptr;
  bool broken_ = false;
  std::string addr_;
};

// Pooled connections by address and login (in memory only), and the
// logins whose rights were checked.
class RedisPool {
 public:
  // A pooled connection or a new one, its replies awaited `timeout_ms` each.
  static int take(const RedisAddress &a, const RedisLogin &login, std::unique_ptr<RedisConn> &out,
                  std::string &err, bool *refused = nullptr, int timeout_ms = RedisConn::kDefaultTimeoutMs);
  // Returns a connection for reuse (a broken one is closed).
  static void give(const RedisAddress &a, const RedisLogin &login, std::unique_ptr<RedisConn> c);
  // Whether a call of this process found that the login may run all that a
  // client runs; note_rights records that it did (a child made by fork()
  // keeps what its parent found).
  static bool rights_found(const RedisAddress &a, const RedisLogin &login);
  static void note_rights(const RedisAddress &a, const RedisLogin &login);
};

}  // namespace qlx
