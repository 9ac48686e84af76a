// Connections to a Redis batch manager (see redis_link.h).
#include "batch/redis_link.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "batch/hiredis_api.h"
#include "divozovuz100.h"

namespace qlx {
namespace {

RedisValue copy_reply(const HiredisApi &api, void *r) {
  RedisValue v;
  v.type = api.reply_type(r);
  switch (v.type) {
    case kRedisInteger: v.integer = api.reply_integer(r); break;
    case kRedisArray: {
      size_t n = api.reply_elements(r);
      v.elements.reserve(n);
      for (size_t k = 0; k < n; ++k) v.elements.push_back(copy_reply(api, api.reply_element(r, k)));
      break;
    }
    case kRedisNil: break;
    default: v.str = api.reply_str(r); break;
  }
  return v;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

bool whole(const std::string &s, int lo, int hi, int &out) {
  if (s.empty() || s.size() > 5) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// WRONGPASS and NOAUTH, and an AUTH sent to a server that has no password.
bool login_refusal(const std::string &reply) {
  auto starts = [&](const char *w) { return reply.compare(0, std::strlen(w), w) == 0; };
  return starts("WRONGPASS") || starts("NOAUTH") || (starts("ERR") && reply.find("AUTH") != std::string::npos);
}

}  // namespace

bool RedisValue::nil() const { return type == kRedisNil; }
bool RedisValue::error() const { return type == kRedisError; }

int parse_redis_address(const std::string &manager, RedisAddress &a, std::string &err) {
  a = RedisAddress{};
  const std::string scheme = "redis://";
  std::string rest = manager.substr(0, scheme.size()) == scheme ? manager.substr(scheme.size()) : "";
  std::string shown = manager.size() > 200 ? manager.substr(0, 200) + "..." : manager;
  if (rest.find('@') != std::string::npos) {
    err = "Malformed batch manager address: CSManager must not hold credentials: give them in CSAPIAccessID and "
          "CSAPISecret";
    return QLX_ERROR_NETWORK;
  }
  a.text = shown;
  size_t slash = rest.find('/');
  std::string hostport = rest.substr(0, slash);
  if (slash != std::string::npos) {
    std::string db = rest.substr(slash + 1);
    if (!db.empty() && !whole(db, 0, 15, a.db)) {
      err = "Malformed batch manager address '" + shown + "': the database is a number from 0 to 15";
      return QLX_ERROR_NETWORK;
    }
  }
  size_t colon = hostport.rfind(':');
  a.host = hostport.substr(0, colon);
  if (colon != std::string::npos && !whole(hostport.substr(colon + 1), 1, 65535, a.port)) {
    err = "Malformed batch manager address '" + shown + "': the port is a number from 1 to 65535";
    return QLX_ERROR_NETWORK;
  }
  bool good = !a.host.empty() && a.host.size() <= 253;
  for (char c : a.host) good = good && host_char(c);
  if (!good) {
    err = "Malformed batch manager address '" + shown + "': expected redis://host[:port][/db]" +
          (hostport.find('[') != std::string::npos ? " (an IPv6 address is not supported: name the host)" : "");
    return QLX_ERROR_NETWORK;
  }
  return 0;
}

RedisConn::~RedisConn() {
  if (ctx_) api_->redisFree(ctx_);
}

int RedisConn::open(const RedisAddress &a, const RedisLogin &login, std::unique_ptr<RedisConn> &out,
                    std::string &err, bool *refused, int timeout_ms) {
  if (refused) *refused = false;
  std::string why;
  const HiredisApi *api = hiredis_api(why);
  if (!api) {
    err = "The Redis batch manager needs hiredis, the Redis C client library, as " + hiredis_files_text() + " (" +
          why + "): install your system's hiredis package (apt-get install libhiredis1.1.0 on Debian 13 and "
          "Ubuntu 24.04, libhiredis0.14 on Debian 12)";
    return QLX_ERROR_NOT_SUPPORTED;
  }
  auto c = std::make_unique<RedisConn>();
  c->api_ = api;
  c->addr_ = a.text;
  int connect_ms = std::min(timeout_ms, 2000);
  timeval connect_timeout{connect_ms / 1000, connect_ms % 1000 * 1000};
  c->ctx_ = api->redisConnectWithTimeout(a.host.c_str(), a.port, connect_timeout);
  if (!c->ctx_) {
    err = "Cannot connect to the batch manager " + a.text + ": out of memory";
    return QLX_ERROR_NETWORK;
  }
  if (api->context_err(c->ctx_)) {
    err = "Cannot connect to the batch manager " + a.text + ": " + api->context_errstr(c->ctx_);
    return QLX_ERROR_NETWORK;
  }
  c->set_timeout(timeout_ms);
  RedisValue v;
  // Without credentials a PING finds out whether the server needs a login:
  // its refusal is then reported here, not on every later command.
  std::vector<std::string> auth = {"PING"};
  if (!login.secret.empty() || !login.user.empty()) {
    auth = {"AUTH"};
    if (!login.user.empty()) auth.push_back(login.user);
    auth.push_back(login.secret);
  }
  if (!c->cmd(auth, v, err)) return QLX_ERROR_NETWORK;
  if (v.error()) {
    // Redis's own text names neither the user nor the password. Only a
    // refusal of the credentials is one; a server at its client limit,
    // loading its data or busy with a script answers the login with an
    // error too, and is only not ready yet.
    if (!login_refusal(v.str)) {
      err = "The batch manager " + a.text + " is not ready (" + v.str + ")";
      return QLX_ERROR_NETWORK;
    }
    err = "The batch manager " + a.text + " refused the login (" + v.str +
          "): check CSAPIAccessID and CSAPISecret";
    if (refused) *refused = true;
    return QLX_ERROR_NETWORK;
  }
  if (a.db != 0) {
    if (!c->cmd({"SELECT", std::to_string(a.db)}, v, err)) return QLX_ERROR_NETWORK;
    if (v.error()) {
      err = "The batch manager " + a.text + " refused database " + std::to_string(a.db) + ": " + v.str;
      return QLX_ERROR_NETWORK;
    }
  }
  out = std::move(c);
  return 0;
}

void RedisConn::set_timeout(int timeout_ms) {
  timeout_ms = std::max(timeout_ms, 1);
  api_->redisSetTimeout(ctx_, timeval{timeout_ms / 1000, timeout_ms % 1000 * 1000});
}

namespace {

// The pool belongs to the process that filled it. fork() copies it into
// the child, where a connection of the parent would carry the parent's
// conversation with the server (their replies would cross): the child
// empties its copy at once (closing a copied socket leaves the parent's
// open), and the lock, which another thread of the parent may have held
// at the fork, is held across it so that the child gets it free.
std::mutex g_pool_mutex;
using Pool = std::multimap<std::string, std::unique_ptr<RedisConn>>;
Pool &pool_unlocked() {
  static auto *p = new Pool();
  return *p;
}
// The users (by address, database and name: the password is not kept) found
// to have a client's rights, under the same lock.
std::set<std::string> &rights_unlocked() {
  static auto *s = new std::set<std::string>();
  return *s;
}
// The sockets of the commands under way (RedisConn::cmd), under the same
// lock, and whether they were cut (RedisConn::cut_all): from then on no
// command starts.
std::multiset<int> &calls_unlocked() {
  static auto *s = new std::multiset<int>();
  return *s;
}
bool g_cut = false;
void before_fork() { g_pool_mutex.lock(); }
void after_fork_parent() { g_pool_mutex.unlock(); }
void after_fork_child() {
  // The child's copies of the sockets of the parent's commands are not its
  // own: cutting them would cut the parent's links.
  pool_unlocked().clear();
  calls_unlocked().clear();
  g_pool_mutex.unlock();
}
// The pool, under the lock (the fork handlers are registered on first use).
Pool &pool() {
  static bool registered = [] {
    return pthread_atfork(before_fork, after_fork_parent, after_fork_child) == 0;
  }();
  (void)registered;
  return pool_unlocked();
}
std::string user_key(const RedisAddress &a, const RedisLogin &l) {
  return a.host + '\n' + std::to_string(a.port) + '\n' + std::to_string(a.db) + '\n' +
         std::to_string(l.user.size()) + ':' + l.user;
}
std::string pool_key(const RedisAddress &a, const RedisLogin &l) { return user_key(a, l) + l.secret; }

// A command's socket, entered for the command's time among the calls under
// way; `entered` is false once the calls were cut.
class CallUnderWay {
 public:
  explicit CallUnderWay(int fd) : fd_(fd) {
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    pool();  // the fork handlers, registered on first use
    entered_ = !g_cut;
    if (entered_) it_ = calls_unlocked().insert(fd_);
  }
  ~CallUnderWay() {
    if (!entered_) return;
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    calls_unlocked().erase(it_);
  }
  CallUnderWay(const CallUnderWay &) = delete;
  CallUnderWay &operator=(const CallUnderWay &) = delete;
  bool entered() const { return entered_; }

 private:
  int fd_;
  bool entered_ = false;
  std::multiset<int>::iterator it_;
};

}  // namespace

void RedisConn::cut_all(int grace_ms) {
  // The commands under way are given the grace to end (a server that works
  // answers in milliseconds), looked at every few milliseconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(g_pool_mutex);
      pool();
      if (calls_unlocked().empty() || std::chrono::steady_clock::now() >= end) {
        g_cut = true;
        // shutdown(), not close(): the command's thread still owns the
        // socket (its context closes it), and its wait for a reply ends at
        // once.
        for (int fd : calls_unlocked()) ::shutdown(fd, SHUT_RDWR);
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool RedisConn::cmd(const std::vector<std::string> &args, RedisValue &out, std::string &err) {
  if (broken_) {
    err = "Lost the connection to the batch manager " + addr_;
    return false;
  }
  std::vector<const char *> argv;
  std::vector<size_t> lens;
  for (const std::string &s : args) {
    argv.push_back(s.data());
    lens.push_back(s.size());
  }
  CallUnderWay call(api_->context_fd(ctx_));
  if (!call.entered()) {
    broken_ = true;
    err = "Gave up the call to the batch manager " + addr_ + ": the process is exiting";
    return false;
  }
  void *r = api_->redisCommandArgv(ctx_, static_cast<int>(args.size()), argv.data(), lens.data());
  if (!r) {
    broken_ = true;
    const char *why = api_->context_errstr(ctx_);
    err = "Lost the connection to the batch manager " + addr_ + (why && *why ? std::string(": ") + why : "");
    return false;
  }
  out = copy_reply(*api_, r);
  api_->freeReplyObject(r);
  return true;
}

bool RedisConn::ok(const std::vector<std::string> &args, RedisValue &out, std::string &err) {
  if (!cmd(args, out, err)) return false;
  if (out.error()) {
    err = "The batch manager " + addr_ + " refused " + args[0] + ": " + out.str;
    return false;
  }
  return true;
}

int RedisPool::take(const RedisAddress &a, const RedisLogin &login, std::unique_ptr<RedisConn> &out,
                    std::string &err, bool *refused, int timeout_ms) {
  if (refused) *refused = false;
  {
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    auto it = pool().find(pool_key(a, login));
    if (it != pool().end()) {
      out = std::move(it->second);
      pool().erase(it);
    }
  }
  if (out) {
    out->set_timeout(timeout_ms);
    return 0;
  }
  return RedisConn::open(a, login, out, err, refused, timeout_ms);
}

void RedisPool::give(const RedisAddress &a, const RedisLogin &login, std::unique_ptr<RedisConn> c) {
  if (!c || c->broken()) return;
  std::lock_guard<std::mutex> lock(g_pool_mutex);
  if (pool().size() < 16) pool().emplace(pool_key(a, login), std::move(c));
}

bool RedisPool::rights_found(const RedisAddress &a, const RedisLogin &login) {
  std::lock_guard<std::mutex> lock(g_pool_mutex);
  pool();  // the fork handlers, registered on first use
  return rights_unlocked().count(user_key(a, login)) != 0;
}

void RedisPool::note_rights(const RedisAddress &a, const RedisLogin &login) {
  std::lock_guard<std::mutex> lock(g_pool_mutex);
  pool();
  rights_unlocked().insert(user_key(a, login));
}

}  // namespace qlx
