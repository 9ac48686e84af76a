// A worker of the Redis batch manager (QLXrunbatchworker; the program
// razidezu-worker runs it), and the manager's status report. See BATCH.md.
//
// One request at a time: the worker takes the next entry of its group's
// queues (the highest priority level first) through the consumer group, so
// each entry is delivered to one worker, and the start script makes it the
// request's owner. While it solves, it renews its claim several times per
// claim time through a script that succeeds only for the current owner;
// an abort, a discard, a retry or a lost claim stops the solve. A request
// whose owner has not renewed its claim for its claim time and a grace, by
// the server's clock (the worker died, was paused or lost the server), is
// taken over by another worker, which claims it in the same script that
// checks it; any other entry of a request whose owner renews is dropped
// (start script, redis.cpp); a late owner finds
// that it no longer owns the request and drops its result, never the
// request. A request whose owners stopped answering as many times as the
// worker allows fails with that reason instead of going round for ever.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "batch/batch.h"
#include "batch/hiredis_api.h"
#include "batch/redis_link.h"
#include "batch/redis_store.h"
#include "batch/request_text.h"
#include "core/forced_unwind.h"
#include "solve/engine.h"
#include "solve/run/terminate.h"
#include "solve/solve.h"
#include "store/store.h"

namespace qlx {

using namespace redis_store;

namespace {

using Clock = std::chrono::steady_clock;

std::string consumer_name() {
  char host[256] = "host";
  gethostname(host, sizeof host - 1);
  host[sizeof host - 1] = '\0';
  std::random_device rd;
  char tail[16];
  std::snprintf(tail, sizeof tail, "%08x", rd());
  return std::string(host) + ":" + std::to_string(getpid()) + ":" + tail;
}

// The wall-clock time, UTC, to the millisecond: 2026-01-31T12:00:00.000Z.
std::string time_stamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, ms);
  return out;
}

const std::string *field(const RedisValue &fields, const char *name) {
  for (size_t k = 0; k + 1 < fields.elements.size(); k += 2)
    if (fields.elements[k].str == name) return &fields.elements[k + 1].str;
  return nullptr;
}

// The value of `name` in an INFO reply ("name:value" lines); "" if absent.
std::string info_field(const std::string &info, const std::string &name) {
  size_t at = info.find(name + ":");
  while (at != std::string::npos && at > 0 && info[at - 1] != '\n') at = info.find(name + ":", at + 1);
  if (at == std::string::npos) return "";
  size_t from = at + name.size() + 1, to = info.find_first_of("\r\n", from);
  return info.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Connection, address and login of the environment's CSManager.
int connect_env(Env *e, RedisAddress &addr, RedisLogin &login, std::unique_ptr<RedisConn> &conn,
                std::string &err, bool *refused = nullptr) {
  if (int rc = parse_redis_address(e->params.sval(pid().CSManager), addr, err)) return rc;
  login.user = e->params.sval(pid().CSAPIAccessID);
  login.secret = e->params.sval(pid().CSAPISecret);
  return RedisConn::open(addr, login, conn, err, refused);
}

// Server replies that say "not now": a server at its client limit, loading
// its data, busy with a script, or a replica without its primary. The
// worker waits these out like an unreachable server.
bool not_ready_reply(const std::string &reply) {
  for (const char *w : {"LOADING", "BUSY", "MASTERDOWN", "TRYAGAIN", "MISCONF", "ERR max number of clients"})
    if (reply.compare(0, std::strlen(w), w) == 0) return true;
  return false;
}

// Refusals that come again and again (a level the server refuses every
// round) are logged once per cause and minute, with how often they came.
class Complaints {
 public:
  // The line to log for this refusal, or "" when its cause was logged less
  // than a minute ago.
  std::string line(const std::string &cause, const std::string &text) {
    auto now = Clock::now();
    if (seen_.size() > 1000) {
      for (auto it = seen_.begin(); it != seen_.end();)
        it = now - it->second.said > std::chrono::minutes(2) ? seen_.erase(it) : std::next(it);
    }
    Seen &s = seen_[cause];
    ++s.count;
    if (s.said != Clock::time_point{} && now - s.said < std::chrono::minutes(1)) return "";
    std::string out = text;
    if (s.count > 1) out += " (" + std::to_string(s.count) + " times since the last such line)";
    s.said = now;
    s.count = 0;
    return out;
  }

 private:
  struct Seen {
    Clock::time_point said{};
    long long count = 0;
  };
  std::map<std::string, Seen> seen_;
};

class Worker {
 public:
  Worker(Env *e, const volatile int *stop, const BatchWorkerOptions &o) : env_(e), stop_(stop), opt_(o) {
    if (opt_.claim_ms <= 0) opt_.claim_ms = kClaimMs;
    if (opt_.max_owners <= 0) opt_.max_owners = kMaxOwners;
    if (opt_.retention_s <= 0) opt_.retention_s = kRetentionSeconds;
    beat_ms_ = std::max(20, std::min(500, opt_.claim_ms / 10));
  }

  int run() {
    std::string err;
    group_ = group_name(env_->params.sval(pid().CSGroup), env_->params.sval(pid().WorkerPool));
    if (!valid_group(group_))
      return env_->fail(QLX_ERROR_INVALID_ARGUMENT, "CSGroup must be 1 to 64 letters, digits, '_', '.' or '-'");
    threads_ = env_->params.ival(pid().Threads);
    if (threads_ <= 0) threads_ = std::max(1u, std::thread::hardware_concurrency());
    name_ = consumer_name();
    if (int rc = parse_redis_address(env_->params.sval(pid().CSManager), addr_, err)) return env_->fail(rc, err);
    login_.user = env_->params.sval(pid().CSAPIAccessID);
    login_.secret = env_->params.sval(pid().CSAPISecret);
    find_engines();
    // The first connection is waited for like any later one: a server that
    // is down, loading or full of clients when the worker starts is waited
    // out; only refused credentials, a server this worker cannot serve and
    // missing rights end it.
    bool checked = false;
    while (!stopped() && !fatal_ && !checked) {
      if (!connected()) {
        pause_ms(50);
        continue;
      }
      int rc = check_server(err);
      if (rc > 0) return env_->fail(rc, err);
      checked = rc == 0 && check_rights();
    }
    if (fatal_) return env_->fail(fatal_code_, fatal_text_);
    if (stopped()) return 0;
    log("Batch worker " + name_ + " serving group '" + group_ + "' of " + addr_.text + " (" +
        std::to_string(threads_) + " threads, claim time " + std::to_string(opt_.claim_ms) + " ms, engines " +
        engines_ + ")");
    if (!scip_) log("Batch worker " + name_ + ": " + scip_why_ + "; requests that need SCIP go to workers that have it");
    auto last_scan = Clock::time_point{};
    const auto scan_every = std::chrono::milliseconds(std::min(1000, opt_.claim_ms / 4));
    while (!stopped() && !fatal_) {
      if (!connected()) {
        pause_ms(50);
        continue;
      }
      announce("idle");
      std::vector<std::string> levels, readable;
      if (!read_levels(levels)) continue;
      // Entries of workers that stopped answering first, several times per
      // claim time, however many entries are pending.
      if (!levels.empty() && Clock::now() - last_scan > scan_every) {
        last_scan = Clock::now();
        if (take_over(levels)) continue;
      }
      if (take_new(levels, readable)) continue;
      if (!wait_for_entries(readable)) pause_ms(50);
    }
    if (fatal_) return env_->fail(fatal_code_, fatal_text_);
    RedisValue v;
    if (conn_ && !conn_->broken()) {
      conn_->cmd({"DEL", worker_key(name_)}, v, err);
      conn_->cmd({"ZREM", engine_key(group_, "SCIP"), name_}, v, err);
    }
    log("Batch worker " + name_ + " stopped");
    return 0;
  }

 private:
  Env *env_;
  const volatile int *stop_;
  BatchWorkerOptions opt_;
  int beat_ms_ = 500;
  RedisAddress addr_;
  RedisLogin login_;
  std::unique_ptr<RedisConn> conn_;
  std::string group_, name_;
  int threads_ = 0;
  bool scip_ = false;  // SCIP loads here (it also holds Ipopt)
  std::string scip_why_, engines_;
  std::set<std::string> known_levels_;  // levels whose consumer group this worker made sure of
  std::deque<std::string> recent_;      // levels that emptied lately, waited on when idle
  std::map<std::string, Clock::time_point> next_forget_;
  Complaints complaints_;
  bool away_ = false;  // the server is unreachable or not ready
  std::string away_cause_;
  bool fatal_ = false;  // refused credentials or missing rights: the worker ends
  int fatal_code_ = QLX_ERROR_NETWORK;
  std::string fatal_text_;
  Clock::time_point retry_at_{}, next_announce_{};
  std::chrono::milliseconds backoff_{100};

  bool stopped() const { return *stop_ != 0; }
  void log(const std::string &line) { env_->log_line((time_stamp() + " " + line + "\n").c_str()); }
  void pause_ms(int ms) {
    for (int k = 0; k < (ms + 49) / 50 && !stopped(); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, ms)));
  }
  void complain(const std::string &cause, const std::string &text) {
    std::string line = complaints_.line(cause, text);
    if (!line.empty()) log(line);
  }
  void end(int code, const std::string &text) {
    fatal_ = true;
    fatal_code_ = code;
    fatal_text_ = text;
  }

  // The engines that load here, which the worker announces; without SCIP
  // it hands requests that need it to workers that have it.
  void find_engines() {
    for (const EngineDef &d : engine_table()) {
      std::string why;
      bool here = d.available(why);
      if (d.id == Engine::Scip) {
        scip_ = here;
        scip_why_ = "cannot load SCIP (" + why + ")";
      }
      if (here) engines_ += (engines_.empty() ? "" : " ") + std::string(d.name);
    }
  }

  // The server must keep every key until we delete it: a policy that evicts
  // keys when memory is full would lose requests. Redis 7 or later runs the
  // flagged scripts. A server that does not let us read its settings is
  // taken as it is (with a line in the log); -1 when it is not ready (the
  // connection is dropped, to be opened again).
  int check_server(std::string &err) {
    RedisValue v;
    std::string why;
    if (!conn_->cmd({"INFO", "server"}, v, why) || (v.error() && not_ready_reply(v.str))) {
      lost(v.error() ? "The batch manager " + addr_.text + " is not ready (" + v.str + ")" : why);
      back_off();
      return -1;
    }
    if (v.error()) {
      log("Batch worker " + name_ + ": cannot read the server's settings (" + printable(v.str) +
          "); it must run Redis 7 or later with maxmemory-policy noeviction");
      return 0;
    }
    std::string version = info_field(v.str, "redis_version");
    if (!version.empty() && std::atoi(version.c_str()) < 7) {
      err = "The batch manager " + addr_.text + " runs Redis " + version + ": the batch service needs Redis 7 or later";
      return QLX_ERROR_NETWORK;
    }
    if (!conn_->cmd({"INFO", "memory"}, v, why) || v.error()) return 0;
    std::string policy = info_field(v.str, "maxmemory_policy");
    if (!policy.empty() && policy != "noeviction") {
      err = "The batch manager " + addr_.text + " has maxmemory-policy " + policy +
            ", which drops keys when its memory is full and would lose requests: set maxmemory-policy noeviction";
      return QLX_ERROR_NETWORK;
    }
    return 0;
  }

  // Whether the ACL user may run every command a worker runs on its keys;
  // ends the worker, naming what is missing, when it may not. False also
  // when the server did not answer (the caller tries again).
  bool check_rights(const std::string &refusal = "") {
    RedisValue v;
    std::string err;
    std::vector<std::string> args = {"EVAL", rights_script(Side::Worker), "0"};
    for (std::string &k : rights_keys(group_, name_)) args.push_back(std::move(k));
    if (!conn_->cmd(args, v, err)) {
      lost(err);
      return false;
    }
    if (v.error() && not_ready_reply(v.str)) {
      lost("The batch manager " + addr_.text + " is not ready (" + v.str + ")");
      back_off();
      return false;
    }
    std::vector<std::string> missing = missing_rights(Side::Worker, v);
    if (missing.empty() && refusal.empty()) return true;
    end(QLX_ERROR_NETWORK, rights_text(Side::Worker, addr_.text, login_.user, missing, refusal));
    return false;
  }

  // The connection failed or the server is not ready: it is opened again
  // after a pause that grows to 2 s. The outage is logged when it starts
  // (and when its cause changes) and when it ends.
  void lost(const std::string &cause) {
    conn_.reset();
    std::string kind = cause.substr(0, cause.find(" ("));
    if (!away_ || kind != away_cause_)
      log("Batch worker " + name_ + ": " + printable(cause) + "; waiting for it (trying again at most every 2 s)");
    away_ = true;
    away_cause_ = kind;
  }

  // The next connection is tried after a pause that doubles up to 2 s
  // (a command that succeeds starts it at 0.1 s again).
  void back_off() {
    retry_at_ = Clock::now() + backoff_;
    backoff_ = std::min(backoff_ * 2, std::chrono::milliseconds(2000));
  }

  // A working connection, opened again when the last one failed. Refused
  // credentials end the worker.
  bool connected() {
    if (conn_ && !conn_->broken()) return true;
    if (Clock::now() < retry_at_) return false;
    std::string err;
    conn_.reset();
    bool refused = false;
    if (int rc = RedisConn::open(addr_, login_, conn_, err, &refused)) {
      conn_.reset();
      if (refused || rc != QLX_ERROR_NETWORK) {
        end(rc, err);
        return false;
      }
      lost(err);
      back_off();
      return false;
    }
    if (away_) log("Batch worker " + name_ + ": connected again to " + addr_.text);
    away_ = false;
    known_levels_.clear();
    return true;
  }

  // Runs one command. A refusal is false: for want of rights it ends the
  // worker, a server not ready is waited out, and any other refusal is
  // logged (once per cause and minute) for the caller to go on without it.
  bool cmd(const std::vector<std::string> &args, RedisValue &v) {
    std::string err;
    if (!connected()) return false;
    if (!conn_->cmd(args, v, err)) {
      lost(err);
      return false;
    }
    if (!v.error() || !not_ready_reply(v.str)) backoff_ = std::chrono::milliseconds(100);
    if (!v.error()) return true;
    if (rights_reply(v.str)) {
      check_rights(v.str);
      return false;
    }
    if (not_ready_reply(v.str)) {
      lost("The batch manager " + addr_.text + " is not ready (" + v.str + ")");
      back_off();
      return false;
    }
    // What was refused: the command and its key (a script's first key, a
    // read's first stream).
    std::string what = args[0];
    auto streams = std::find(args.begin(), args.end(), "STREAMS");
    if (args[0] == "EVAL" && args.size() > 3) {
      what = "a script on " + args[3];
    } else if (streams != args.end() && streams + 1 != args.end()) {
      what += " of " + streams[1];
    } else if (args.size() > 1) {
      what += " of " + args[1];
    }
    std::string word = v.str.substr(0, v.str.find(' '));
    // A request key of another type than a hash, met by a script on it: as
    // a client's 10012 words it, not the server's raw text.
    const std::string req_prefix = req_key("");
    if (word == "WRONGTYPE" && args[0] == "EVAL" && args.size() > 3 && args[3].rfind(req_prefix, 0) == 0) {
      complain(what + "\n" + word, "Batch worker " + name_ + ": " + printable(what) + " refused: " +
                                        printable(wrong_type_text(args[3].substr(req_prefix.size()))));
      return false;
    }
    // A key of the group's levels or of a level's stream that holds another
    // type: said in our words, not the server's raw text.
    if (word == "WRONGTYPE") {
      const std::string levels = levels_key(group_), queues = queue_key(group_, "");
      const std::string held = args[0] == "ZREVRANGE" && args.size() > 1 ? args[1]
                               : streams != args.end() && streams + 1 != args.end() ? streams[1]
                               : args.size() > 1 ? args[1] : "";
      std::string text;
      if (held == levels)
        text = "the key " + levels + " holds another type than the sorted set of the group's priority levels; "
               "the group is not served until a submission to it replaces the key";
      else if (held.rfind(queues, 0) == 0)
        text = "a level's key (" + held + (streams != args.end() && args.end() - streams > 3 ? " or another one read" : "") +
               ") holds another type than the stream of a priority level; the level is skipped until a "
               "submission to it replaces the key";
      if (!text.empty()) {
        complain(what + "\n" + word, "Batch worker " + name_ + ": " + printable(what) + " refused: " + printable(text));
        return false;
      }
    }
    complain(what + "\n" + word, "Batch worker " + name_ + ": " + printable(what) + " refused: " + printable(v.str));
    return false;
  }

  // Tells the status report that this worker lives, what it does and
  // which engines it has (at most once per heartbeat unless `now`).
  void announce(const std::string &doing, bool now = false) {
    if (!now && Clock::now() < next_announce_) return;
    next_announce_ = Clock::now() + std::chrono::milliseconds(beat_ms_);
    RedisValue v;
    cmd({"EVAL", kPresenceScript, "3", worker_key(name_), retention_key(), engine_key(group_, "SCIP"),
         group_ + "\t" + doing + "\t" + time_stamp() + "\t" + engines_, std::to_string(2 * opt_.claim_ms),
         std::to_string(opt_.retention_s), scip_ ? "1" : "0", name_},
        v);
  }

  // The levels with work, highest first: those whose requests need an
  // engine this worker lacks are left to others.
  bool read_levels(std::vector<std::string> &levels) {
    RedisValue v;
    if (!cmd({"ZREVRANGE", levels_key(group_), "0", "-1"}, v)) {
      pause_ms(500);
      return false;
    }
    for (const RedisValue &e : v.elements) {
      size_t colon = e.str.find(':');
      if (colon != std::string::npos && !(scip_ && e.str.substr(colon + 1) == "SCIP")) continue;
      levels.push_back(e.str);
      ensure_group(e.str);
    }
    return true;
  }

  void ensure_group(const std::string &level) {
    if (!known_levels_.insert(level).second) return;
    RedisValue r;  // BUSYGROUP when it exists: the usual answer
    std::string err;
    if (conn_) conn_->cmd({"XGROUP", "CREATE", queue_key(group_, level), kConsumerGroup, "0", "MKSTREAM"}, r, err);
  }

  // A level whose stream was deleted gets it back, with its group; a level
  // with nothing in its stream leaves the levels (checked at most once a
  // second per level).
  void mend(const std::string &level) {
    RedisValue r;
    std::string err;
    if (conn_) conn_->cmd({"XGROUP", "CREATE", queue_key(group_, level), kConsumerGroup, "0", "MKSTREAM"}, r, err);
    next_forget_.erase(level);
    forget(level);
  }
  void forget(const std::string &level) {
    auto now = Clock::now();
    auto it = next_forget_.find(level);
    if (it != next_forget_.end() && now < it->second) return;
    RedisValue v;
    if (cmd({"EVAL", kForgetLevelScript, "2", queue_key(group_, level), levels_key(group_), level}, v) &&
        v.integer == 1) {
      next_forget_.erase(level);
      known_levels_.erase(level);
      recent_.erase(std::remove(recent_.begin(), recent_.end(), level), recent_.end());
      recent_.push_front(level);
      if (recent_.size() > 8) recent_.pop_back();
    } else {
      next_forget_[level] = now + std::chrono::seconds(1);
    }
  }

  // Takes over one entry whose owner has not renewed its claim for the
  // claim time, looking through every pending entry of every level (a level
  // the server refuses is skipped).
  bool take_over(const std::vector<std::string> &levels) {
    const std::string idle = std::to_string(opt_.claim_ms);
    for (const std::string &level : levels) {
      std::string stream = queue_key(group_, level), from = "-";
      for (int page = 0; page < 1000 && !stopped() && !fatal_; ++page) {
        RedisValue v;
        if (!cmd({"XPENDING", stream, kConsumerGroup, "IDLE", idle, from, "+", "100"}, v)) {
          if (v.error() && v.str.compare(0, 7, "NOGROUP") == 0) mend(level);
          break;
        }
        for (const RedisValue &p : v.elements) {
          if (p.elements.empty()) continue;
          const std::string &entry = p.elements[0].str;
          from = "(" + entry;
          RedisValue r;
          if (!cmd({"XRANGE", stream, entry, entry}, r)) continue;
          if (r.elements.empty() || r.elements[0].elements.size() != 2) {
            cmd({"XACK", stream, kConsumerGroup, entry}, r);  // deleted, yet pending
            continue;
          }
          if (serve(level, entry, r.elements[0].elements[1], true)) return true;
        }
        if (v.elements.size() < 100) break;
      }
    }
    return false;
  }

  // Takes one new entry, from the highest level that has one; `readable`
  // gets the levels that had none (a level found empty leaves the levels).
  bool take_new(const std::vector<std::string> &levels, std::vector<std::string> &readable) {
    for (const std::string &level : levels) {
      if (stopped() || fatal_) return false;
      RedisValue v;
      if (!cmd({"XREADGROUP", "GROUP", kConsumerGroup, name_, "COUNT", "1", "STREAMS", queue_key(group_, level), ">"},
               v)) {
        if (v.error() && v.str.compare(0, 7, "NOGROUP") == 0) mend(level);
        continue;
      }
      if (serve_read(v, {level})) return true;
      readable.push_back(level);
      forget(level);
    }
    return false;
  }

  // Waits at the server (up to 0.2 s, in one command) for a new entry on
  // the levels read this round, the levels that emptied lately and level 0,
  // so that an idle worker takes a new request at once, and serves what
  // comes. False when the server refused (the caller pauses).
  bool wait_for_entries(std::vector<std::string> on) {
    for (const std::string &l : recent_)
      if (std::find(on.begin(), on.end(), l) == on.end()) on.push_back(l);
    if (std::find(on.begin(), on.end(), "0") == on.end()) on.push_back("0");
    std::vector<std::string> args = {"XREADGROUP", "GROUP", kConsumerGroup, name_, "COUNT", "1", "BLOCK", "200",
                                     "STREAMS"};
    for (const std::string &l : on) {
      ensure_group(l);
      args.push_back(queue_key(group_, l));
    }
    args.insert(args.end(), on.size(), ">");
    RedisValue v;
    if (!cmd(args, v)) {
      if (v.error() && v.str.compare(0, 7, "NOGROUP") == 0) {
        known_levels_.clear();  // a stream deleted meanwhile: its group is made again
        recent_.clear();
      }
      return false;
    }
    serve_read(v, on);
    return true;
  }

  // Serves the entries of an XREADGROUP reply ({{stream, {{id, fields}}},
  // ...} or nil) of the streams of `levels`, each once it has been
  // delivered to this worker; false when there was none.
  bool serve_read(const RedisValue &v, const std::vector<std::string> &levels) {
    bool any = false;
    for (const RedisValue &s : v.elements) {
      if (s.elements.size() < 2) continue;
      auto level = std::find_if(levels.begin(), levels.end(),
                                [&](const std::string &l) { return queue_key(group_, l) == s.elements[0].str; });
      if (level == levels.end()) continue;
      for (const RedisValue &entry : s.elements[1].elements)
        if (entry.elements.size() == 2) {
          serve(*level, entry.elements[0].str, entry.elements[1], false);
          any = true;
        }
    }
    return any;
  }

  // Hands the request back untouched (no strike against it), queued anew
  // at `to`; `needs` says what it needs that this worker lacks ("" when
  // the worker stops). The script's answer: 1 handed back, 2 failed (no
  // live worker has what it needs), 0 not this worker's; -1 unsent.
  long long hand_back(const std::vector<std::string> &keys, const std::string &level, const std::string &to,
                      const std::string &entry, const std::string &attempt, const std::string &started,
                      const std::string &needs, const std::string &id) {
    RedisValue v;
    if (!cmd({"EVAL", kHandBackScript, "7", keys[0], keys[1], queue_key(group_, to), levels_key(group_),
              engine_key(group_, "SCIP"), keys[2], keys[3], attempt, name_, entry, level, to, started, needs, id},
             v))
      return -1;
    return v.integer;
  }

  // Serves one entry; false when it was left alone (its owner is alive).
  bool serve(const std::string &level, const std::string &entry, const RedisValue &fields, bool takeover) {
    const std::string stream = queue_key(group_, level);
    const std::string *idp = field(fields, "id"), *attemptp = field(fields, "attempt");
    RedisValue v;
    if (!idp || !attemptp || !valid_batch_id(idp->c_str())) {
      cmd({"XACK", stream, kConsumerGroup, entry}, v);  // not an entry of ours
      cmd({"XDEL", stream, entry}, v);
      return true;
    }
    const std::string id = *idp, attempt = *attemptp, key = req_key(id);
    const std::vector<std::string> keys = {key, stream, gone_key(id), retention_key(), levels_key(group_)};
    if (!cmd({"EVAL", kStartScript, "5", keys[0], keys[1], keys[2], keys[3], keys[4], attempt, name_, entry,
              takeover ? "1" : "0", std::to_string(opt_.claim_ms), std::to_string(opt_.max_owners), level},
             v))
      return true;  // the entry stays pending: taken over once its claim time has passed
    const std::string answer = v.elements.empty() ? "" : v.elements[0].str;
    if (answer == "busy") return false;
    if (answer != "run") {
      log_not_run(id, answer, v);
      return true;
    }
    const std::string text = v.elements.size() > 1 ? v.elements[1].str : "";
    const std::string started = v.elements.size() > 2 ? v.elements[2].str : "1";
    log("Batch request " + id + (takeover ? " (taken over from a worker that stopped answering)" : "") +
        " started");
    announce("solving " + id, true);
    auto t0 = Clock::now();
    Model *m = nullptr;
    std::string err;
    int rc = 0, status = 0;
    std::string msg, json;
    const char *engine = nullptr;  // the engine whose answer the request gets
    bool ours = true, leaving = false;
    run_request(rc, msg, [&] {
      // The request is read on the solving thread, while this one renews
      // the claim from the start: reading a large model takes no claim time.
      bool unread = false;
      auto read = [&]() -> Model * {
        Model *made = nullptr;
        if (int r = decode_request(text, *env_, made, err)) {
          rc = r;
          unread = true;
          return nullptr;
        }
        // The worker's own thread count caps what a request asks for.
        ParamValues &p = made->env()->params;
        p.num[pid().OutputFlag] = 0;
        int t = p.ival(pid().Threads);
        if (t <= 0 || t > threads_) p.num[pid().Threads] = threads_;
        quiet_passes(made);
        return made;
      };
      solve(read, m, stream, entry, key, attempt, rc, ours, leaving, id);
      if (unread) {
        msg = "Cannot read the batch request: " + err;
      } else if (m) {
        msg = m->err;
        status = m->s.status();
        if (rc == 0 && status != QLX_INTERRUPTED) json = batch_solution_json(m);
        if (std::shared_ptr<SolveState> st = find_solve_state(m)) engine = st->res.engine;
      }
    });
    if (m) bury_model(m->handle);
    if (leaving) {
      // Stopped by the user of the worker: the request goes back to its
      // queue at once, for another worker to take now.
      const long long back = hand_back(keys, level, level, entry, attempt, "1", "", id);
      if (back == 1) log("Batch request " + id + " handed back (the worker stops)");
      if (back == -1)
        log("Batch request " + id + " not handed back (the worker stops, the server out of reach); another "
            "worker takes the request over once its claim time has passed");
      return true;
    }
    if (ours && rc == QLX_ERROR_NOT_SUPPORTED && !scip_) {
      // Refused for want of SCIP here: a worker that has it takes it.
      std::string needs = "Batch request needs an engine that no live worker of group '" + group_ + "' has: " + msg;
      std::string prio = level.substr(0, level.find(':'));
      long long r = hand_back(keys, level, level_name(prio, "SCIP"), entry, attempt, started, needs, id);
      if (r == 1) return true;
      if (r == 2) log("Batch request " + id + " failed: it needs SCIP, which no live worker of the group has");
      if (r != 0) return true;
    }
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!ours) {
      log("Batch request " + id + " stopped (aborted, discarded, retried or taken over)");
      cmd({"EVAL", kFinishScript, "5", keys[0], keys[1], keys[2], keys[3], keys[4], attempt, name_, entry, "", "0",
           "", "", level},
          v);
      return true;
    }
    store_outcome(keys, level, entry, attempt, id, Outcome{rc, status, msg, json, engine, secs});
    return true;
  }

  // What a solve of a request came to, for the server.
  struct Outcome {
    int rc, status;
    std::string msg, json;
    const char *engine;  // the engine whose answer the request gets, or null
    double secs;
  };

  // Logs why the start script did not hand a request to this worker
  // (`answer`, with its text in `v`): a duplicate entry dropped, a request
  // failed or dropped; nothing for one another worker runs.
  void log_not_run(const std::string &id, const std::string &answer, const RedisValue &v) {
    if (answer == "duplicate")
      log("Batch request " + id + ": a second queue entry of it dropped (its owner renews its claim)");
    if (answer == "expired") log("Batch request " + id + " failed: not started within its queue timeout");
    if (answer == "failed") log("Batch request " + id + " failed: its earlier workers stopped answering");
    if (answer == "unreadable" && v.elements.size() > 1)
      log("Batch request " + id + " failed: " + printable(v.elements[1].str));
    // Worded as a client's 10012 for the same key; the entry is dropped.
    if (answer == "wrongtype") log("Batch request " + id + " dropped: " + wrong_type_text(id));
  }

  // Stores the outcome of a request this worker still owns and logs it.
  void store_outcome(const std::vector<std::string> &keys, const std::string &level, const std::string &entry,
                     const std::string &attempt, const std::string &id, const Outcome &o) {
    const int rc = o.rc;
    const std::string &msg = o.msg;
    RedisValue v;
    std::string st = rc ? "4" : o.status == QLX_INTERRUPTED ? "3" : "5";
    // Store the outcome, waiting for the server if it is away for a while
    // (should another worker take the request over meanwhile, the outcome
    // is dropped: the script stores it only for the request's owner). A
    // stop signal that came after the solve ended (too late to stop it and
    // hand the request back) ends only the waiting: the outcome in hand is
    // tried once, else the request would wait for a takeover, as if its
    // worker had stopped answering.
    bool sent = false;
    for (;;) {
      sent = cmd({"EVAL", kFinishScript, "5", keys[0], keys[1], keys[2], keys[3], keys[4], attempt, name_, entry, st,
                  std::to_string(rc), rc ? msg : "", o.json, level},
                 v);
      // Stored, or refused (logged): waiting would not change that; a server
      // not ready yet is waited for like one out of reach.
      if (sent || (v.error() && !not_ready_reply(v.str))) break;
      if (stopped() || fatal_) {
        log("Batch request " + id + ": result not stored (the worker stops, the server out of reach); another "
            "worker takes the request over once its claim time has passed");
        break;
      }
      pause_ms(200);
    }
    // A stop signal that came while the outcome was being stored does not
    // hide it: the log says what the server now holds.
    if (!sent) return;
    if (v.integer != 1) {
      log("Batch request " + id + ": result dropped (the request was taken over, aborted, discarded or retried meanwhile)");
      return;
    }
    log("Batch request " + id + (rc ? " failed" : st == "3" ? " aborted" : " completed") + " in " +
        std::to_string(o.secs) + " s" + (o.engine ? std::string(" (engine ") + o.engine + ")" : std::string()));
  }

  // Reads the request (`read`, which sets `m`, null when it cannot be read
  // and sets `rc`) and solves it on a thread of its own, while this one
  // renews the claim and watches the request from the start. `ours` turns
  // false when the request is no longer this worker's (aborted, discarded,
  // retried, claimed by another); `leaving` when the worker is told to
  // stop. A stop that comes before the solve starts skips it.
  template <class Read>
  void solve(Read &read, Model *&m, const std::string &stream, const std::string &entry, const std::string &key,
             const std::string &attempt, int &rc, bool &ours, bool &leaving, const std::string &id) {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> skip{false};
    Model *running = nullptr;  // `m` once read, for the stop requests (under mu)
    std::exception_ptr failure;
    std::thread t([&] {
      int r = 0;
      try {
        Model *made = read();
        {
          std::lock_guard<std::mutex> lock(mu);
          m = running = made;
        }
        if (!made) {
          r = rc;
        } else if (!skip) {
          r = optimize(made);
        }
      } catch (...) {
        qlx::rethrow_forced_unwind();
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mu);
      rc = r;
      done = true;
      cv.notify_all();
    });
    bool stop_solve = false;
    auto next_beat = Clock::now() + std::chrono::milliseconds(beat_ms_);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu);
        if (cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) break;
      }
      if ((stopped() || fatal_) && !leaving) leaving = stop_solve = true;
      if (!stop_solve && Clock::now() >= next_beat) {
        next_beat = Clock::now() + std::chrono::milliseconds(beat_ms_);
        RedisValue v;
        // Only the request's owner renews; a failed call (the server away)
        // leaves the question to the next beat.
        if (cmd({"EVAL", kRenewScript, "2", key, stream, attempt, name_, entry}, v) && v.integer == 0) {
          ours = false;
          stop_solve = true;
        }
        announce("solving " + id);
      }
      // Until the solve sees it: the flag is cleared when a solve starts.
      if (stop_solve) {
        skip = true;
        std::lock_guard<std::mutex> lock(mu);
        if (running) terminate_running(running->handle);
      }
    }
    t.join();
    if (failure) std::rethrow_exception(failure);
  }
};

// The status report: groups and their queues, requests running and their
// workers, live workers. Whatever it shows of the server's keys and values
// is escaped (printable).
class Report {
 public:
  explicit Report(RedisConn &c) : c_(c) {}

  int build(const std::string &address, std::string &out, std::string &err) {
    out = "Batch manager " + address + "\n";
    std::vector<std::string> levels_keys, worker_keys;
    if (!scan(std::string(kPrefix) + "levels:*", levels_keys, err) ||
        !scan(std::string(kPrefix) + "worker:*", worker_keys, err))
      return QLX_ERROR_NETWORK;
    std::set<std::string> groups;
    for (const std::string &k : levels_keys) groups.insert(k.substr(std::string(kPrefix).size() + 7));
    if (groups.empty()) out += "No groups\n";
    for (const std::string &g : groups)
      if (int rc = group(g, out, err)) return rc;
    std::map<std::string, std::string> workers;
    for (const std::string &k : worker_keys) {
      RedisValue v;
      if (!c_.ok({"GET", k}, v, err)) return QLX_ERROR_NETWORK;
      if (!v.nil()) workers[k.substr(std::string(kPrefix).size() + 7)] = v.str;
    }
    out += "Live workers: " + std::to_string(workers.size()) + "\n";
    for (const auto &[name, what] : workers) {
      // group \t doing \t time of the last sign of life \t engines
      std::vector<std::string> f;
      for (size_t from = 0;;) {
        size_t tab = what.find('\t', from);
        f.push_back(what.substr(from, tab == std::string::npos ? tab : tab - from));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      f.resize(std::max<size_t>(f.size(), 4));
      out += "  " + printable(name) + "  group " + printable(f[0]) + "  " + printable(f[1]) + "  (seen " +
             printable(f[2]) + (f[3].empty() ? "" : ", engines " + printable(f[3])) + ")\n";
    }
    return 0;
  }

 private:
  RedisConn &c_;

  bool scan(const std::string &pattern, std::vector<std::string> &keys, std::string &err) {
    std::string cursor = "0";
    for (int k = 0; k < 100000; ++k) {
      RedisValue v;
      if (!c_.ok({"SCAN", cursor, "MATCH", pattern, "COUNT", "1000"}, v, err)) return false;
      if (v.elements.size() != 2) return false;
      for (const RedisValue &e : v.elements[1].elements) keys.push_back(e.str);
      cursor = v.elements[0].str;
      if (cursor == "0") break;
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return true;
  }

  int group(const std::string &g, std::string &out, std::string &err) {
    RedisValue levels;
    out += "Group " + printable(g) + "\n";
    // A key the server refuses to read as a level (of another type) is
    // reported and passed over.
    if (!c_.cmd({"ZREVRANGE", levels_key(g), "0", "-1"}, levels, err)) return QLX_ERROR_NETWORK;
    if (levels.error()) out += "  levels unreadable: " + printable(levels.str) + "\n";
    for (const RedisValue &l : levels.elements) {
      std::string stream = queue_key(g, l.str);
      RedisValue len, pend;
      if (!c_.cmd({"XLEN", stream}, len, err)) return QLX_ERROR_NETWORK;
      if (len.error()) {
        out += "  priority " + printable(l.str) + ": unreadable: " + printable(len.str) + "\n";
        continue;
      }
      std::string e;
      if (!c_.ok({"XPENDING", stream, kConsumerGroup, "-", "+", "1000"}, pend, e)) pend = RedisValue{};
      long long queued = len.integer - static_cast<long long>(pend.elements.size());
      size_t colon = l.str.find(':');
      std::string level = colon == std::string::npos
                              ? l.str
                              : l.str.substr(0, colon) + " (needs " + l.str.substr(colon + 1) + ")";
      out += "  priority " + printable(level) + ": " + std::to_string(std::max(0LL, queued)) + " queued, " +
             std::to_string(pend.elements.size()) + " taken\n";
      for (const RedisValue &p : pend.elements) {
        if (p.elements.size() < 3) continue;
        RedisValue r, h;
        if (!c_.ok({"XRANGE", stream, p.elements[0].str, p.elements[0].str}, r, err)) return QLX_ERROR_NETWORK;
        if (r.elements.empty() || r.elements[0].elements.size() != 2) continue;
        const std::string *id = field(r.elements[0].elements[1], "id");
        if (!id || !valid_batch_id(id->c_str())) continue;
        if (!c_.ok({"HMGET", req_key(*id), "status", "started", "worker"}, h, err)) return QLX_ERROR_NETWORK;
        if (h.elements.size() != 3 || h.elements[0].str != "2") continue;
        bool running = h.elements[1].str == "1";
        out += "    " + *id +
               (running ? "  running on " + printable(h.elements[2].str) : "  taken by " + printable(p.elements[1].str)) +
               "  (claim renewed " + std::to_string(p.elements[2].integer) + " ms ago)\n";
      }
    }
    return 0;
  }
};

}  // namespace

int run_batch_worker(Env *e, const volatile int *stop, const BatchWorkerOptions &options) {
  Worker w(e, stop, options);
  return w.run();
}

int batch_manager_status(Env *e, std::string &out) {
  RedisAddress addr;
  RedisLogin login;
  std::unique_ptr<RedisConn> conn;
  std::string err;
  if (int rc = connect_env(e, addr, login, conn, err)) return e->fail(rc, err);
  if (int rc = Report(*conn).build(addr.text, out, err)) return e->fail(rc, err);
  return 0;
}

}  // namespace qlx
