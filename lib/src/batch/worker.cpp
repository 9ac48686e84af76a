// A worker of the Redis batch manager (QLXrunbatchworker; the program
// razidezu-worker runs it), and the manager's status report. See BATCH.md.
//
// One request at a time: the worker takes the next entry of its group's
// queues (the highest priority level first) through the consumer group, so
// each entry is delivered to one worker, and the start script makes it the
// request's owner. While it solves, it renews its claim several times per
// claim time through a script that succeeds only for the current owner;
// an abort, a discard, a retry or a lost claim stops the solve. An entry
// whose owner has not renewed its claim for the claim time (the worker
// died, was paused or lost the server) is taken over by another worker,
// which claims it in the same script that checks it; a late owner finds
// that it no longer owns the request and drops its result, never the
// request. A request whose owners stopped answering as many times as the
// worker allows fails with that reason instead of going round for ever.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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
#include "solve/solve.h"
#include "solve/terminate.h"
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
    if (int rc = connect_env(env_, addr_, login_, conn_, err)) return env_->fail(rc, err);
    if (int rc = check_server(err)) return env_->fail(rc, err);
    log("Batch worker " + name_ + " serving group '" + group_ + "' of " + addr_.text + " (" +
        std::to_string(threads_) + " threads, claim time " + std::to_string(opt_.claim_ms) + " ms)");
    auto last_scan = Clock::time_point{};
    const auto scan_every = std::chrono::milliseconds(std::min(1000, opt_.claim_ms / 4));
    while (!stopped() && !fatal_) {
      if (!connected()) {
        pause_ms(200);
        continue;
      }
      announce("idle");
      std::vector<std::string> levels;
      if (!read_levels(levels)) continue;
      if (levels.empty()) {
        pause_ms(100);
        continue;
      }
      // Entries of workers that stopped answering first, several times per
      // claim time, however many entries are pending.
      if (Clock::now() - last_scan > scan_every) {
        last_scan = Clock::now();
        if (take_over(levels)) continue;
      }
      if (take_new(levels)) continue;
      if (levels.size() == 1) {
        block_on(levels[0]);
      } else {
        pause_ms(50);
      }
    }
    if (fatal_) return env_->fail(QLX_ERROR_NETWORK, fatal_text_);
    RedisValue v;
    if (conn_ && !conn_->broken()) conn_->cmd({"DEL", worker_key(name_)}, v, err);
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
  std::set<std::string> known_levels_;
  bool away_ = false;  // the server is unreachable
  bool fatal_ = false;  // the server refused the login: the worker ends
  std::string fatal_text_;
  Clock::time_point next_connect_{}, next_announce_{};

  bool stopped() const { return *stop_ != 0; }
  void log(const std::string &line) { env_->log_line((time_stamp() + " " + line + "\n").c_str()); }
  void pause_ms(int ms) {
    for (int k = 0; k < (ms + 49) / 50 && !stopped(); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, ms)));
  }

  // The server must keep every key until we delete it: a policy that evicts
  // keys when memory is full would lose requests. Redis 7 or later runs the
  // flagged scripts. A server that does not let us read its settings is
  // taken as it is (with a line in the log).
  int check_server(std::string &err) {
    RedisValue v;
    std::string why;
    if (!conn_->cmd({"INFO", "server"}, v, why) || v.error()) {
      log("Batch worker " + name_ + ": cannot read the server's settings (" + (v.error() ? v.str : why) +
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

  // A working connection, opened again when the last one failed (at most
  // once a second). An outage is logged when it starts and when it ends; a
  // refused login ends the worker.
  bool connected() {
    if (conn_ && !conn_->broken()) return true;
    if (Clock::now() < next_connect_) return false;
    next_connect_ = Clock::now() + std::chrono::seconds(1);
    std::string err;
    conn_.reset();
    bool refused = false;
    if (RedisConn::open(addr_, login_, conn_, err, &refused)) {
      conn_.reset();
      if (refused) {
        fatal_ = true;
        fatal_text_ = err;
        return false;
      }
      if (!away_) log("Batch worker " + name_ + ": " + err + "; trying again every second");
      away_ = true;
      return false;
    }
    if (away_) log("Batch worker " + name_ + ": connected again to " + addr_.text);
    away_ = false;
    known_levels_.clear();
    return true;
  }

  bool cmd(const std::vector<std::string> &args, RedisValue &v) {
    std::string err;
    if (!connected()) return false;
    if (!conn_->cmd(args, v, err)) {
      if (!away_) log("Batch worker " + name_ + ": " + err);
      away_ = true;
      return false;
    }
    if (v.error()) {
      log("Batch worker " + name_ + ": " + args[0] + " refused: " + v.str);
      return false;
    }
    return true;
  }

  // Tells the status report that this worker lives and what it does (at
  // most once per heartbeat unless `now`).
  void announce(const std::string &doing, bool now = false) {
    if (!now && Clock::now() < next_announce_) return;
    next_announce_ = Clock::now() + std::chrono::milliseconds(beat_ms_);
    RedisValue v;
    cmd({"EVAL", kPresenceScript, "2", worker_key(name_), retention_key(),
         group_ + "\t" + doing + "\t" + time_stamp(), std::to_string(2 * opt_.claim_ms),
         std::to_string(opt_.retention_s)},
        v);
  }

  bool read_levels(std::vector<std::string> &levels) {
    RedisValue v;
    if (!cmd({"ZREVRANGE", levels_key(group_), "0", "-1"}, v)) {
      pause_ms(500);
      return false;
    }
    for (const RedisValue &e : v.elements) {
      levels.push_back(e.str);
      if (known_levels_.insert(e.str).second) {
        RedisValue r;  // BUSYGROUP when it exists: the usual answer
        std::string err;
        conn_->cmd({"XGROUP", "CREATE", queue_key(group_, e.str), kConsumerGroup, "0", "MKSTREAM"}, r, err);
      }
    }
    return true;
  }

  // Takes over one entry whose owner has not renewed its claim for the
  // claim time, looking through every pending entry of every level.
  bool take_over(const std::vector<std::string> &levels) {
    const std::string idle = std::to_string(opt_.claim_ms);
    for (const std::string &level : levels) {
      std::string stream = queue_key(group_, level), from = "-";
      for (int page = 0; page < 1000 && !stopped(); ++page) {
        RedisValue v;
        if (!cmd({"XPENDING", stream, kConsumerGroup, "IDLE", idle, from, "+", "100"}, v)) return false;
        for (const RedisValue &p : v.elements) {
          if (p.elements.empty()) continue;
          const std::string &entry = p.elements[0].str;
          from = "(" + entry;
          RedisValue r;
          if (!cmd({"XRANGE", stream, entry, entry}, r)) return false;
          if (r.elements.empty() || r.elements[0].elements.size() != 2) {
            cmd({"XACK", stream, kConsumerGroup, entry}, r);  // deleted, yet pending
            continue;
          }
          if (serve(stream, entry, r.elements[0].elements[1], true)) return true;
        }
        if (v.elements.size() < 100) break;
      }
    }
    return false;
  }

  bool take_new(const std::vector<std::string> &levels) {
    for (const std::string &level : levels) {
      std::string stream = queue_key(group_, level);
      RedisValue v;
      if (!cmd({"XREADGROUP", "GROUP", kConsumerGroup, name_, "COUNT", "1", "STREAMS", stream, ">"}, v))
        return false;
      if (serve_read(stream, v)) return true;
    }
    return false;
  }

  void block_on(const std::string &level) {
    std::string stream = queue_key(group_, level);
    RedisValue v;
    if (cmd({"XREADGROUP", "GROUP", kConsumerGroup, name_, "COUNT", "1", "BLOCK", "200", "STREAMS", stream, ">"}, v))
      serve_read(stream, v);
  }

  // An XREADGROUP reply: {{stream, {{id, fields}}}} or nil.
  bool serve_read(const std::string &stream, const RedisValue &v) {
    if (v.nil() || v.elements.empty() || v.elements[0].elements.size() < 2) return false;
    for (const RedisValue &entry : v.elements[0].elements[1].elements)
      if (entry.elements.size() == 2) {
        serve(stream, entry.elements[0].str, entry.elements[1], false);
        return true;
      }
    return false;
  }

  // Serves one entry; false when it was left alone (its owner is alive).
  bool serve(const std::string &stream, const std::string &entry, const RedisValue &fields, bool takeover) {
    const std::string *idp = field(fields, "id"), *attemptp = field(fields, "attempt");
    RedisValue v;
    if (!idp || !attemptp || !valid_batch_id(idp->c_str())) {
      cmd({"XACK", stream, kConsumerGroup, entry}, v);  // not an entry of ours
      cmd({"XDEL", stream, entry}, v);
      return true;
    }
    const std::string id = *idp, attempt = *attemptp, key = req_key(id);
    const std::vector<std::string> keys = {key, stream, gone_key(id), retention_key()};
    if (!cmd({"EVAL", kStartScript, "4", keys[0], keys[1], keys[2], keys[3], attempt, name_, entry,
              takeover ? "1" : "0", std::to_string(opt_.claim_ms), std::to_string(opt_.max_owners)},
             v))
      return true;  // the entry stays pending: taken over once its claim time has passed
    const std::string answer = v.elements.empty() ? "" : v.elements[0].str;
    if (answer == "busy") return false;
    if (answer == "expired") log("Batch request " + id + " failed: not started within its queue timeout");
    if (answer == "failed") log("Batch request " + id + " failed: its earlier workers stopped answering");
    if (answer != "run") return true;
    const std::string text = v.elements.size() > 1 ? v.elements[1].str : "";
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
      rc = decode_request(text, *env_, m, err);
      if (rc) {
        msg = "Cannot read the batch request: " + err;
      } else {
        // The worker's own thread count caps what a request asks for.
        ParamValues &p = m->env()->params;
        p.num[pid().OutputFlag] = 0;
        int t = p.ival(pid().Threads);
        if (t <= 0 || t > threads_) p.num[pid().Threads] = threads_;
        solve(m, stream, entry, key, attempt, rc, ours, leaving, id);
        msg = m->err;
        status = m->s.status();
        if (rc == 0 && status != QLX_INTERRUPTED) json = batch_solution_json(m);
        if (std::shared_ptr<SolveState> st = find_solve_state(m)) engine = st->res.engine;
      }
    });
    if (m) bury_model(m->handle);
    if (leaving) return true;  // stopped by the user of the worker: another worker takes it over
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!ours) {
      log("Batch request " + id + " stopped (aborted, discarded, retried or taken over)");
      cmd({"EVAL", kFinishScript, "4", keys[0], keys[1], keys[2], keys[3], attempt, name_, entry, "", "0", "", ""}, v);
      return true;
    }
    std::string st = rc ? "4" : status == QLX_INTERRUPTED ? "3" : "5";
    // Store the outcome, waiting for the server if it is away for a while
    // (should another worker take the request over meanwhile, the outcome
    // is dropped: the script stores it only for the request's owner).
    bool sent = false;
    while (!sent && !stopped() && !fatal_) {
      sent = cmd({"EVAL", kFinishScript, "4", keys[0], keys[1], keys[2], keys[3], attempt, name_, entry, st,
                  std::to_string(rc), rc ? msg : "", json},
                 v);
      if (!sent) pause_ms(1000);
    }
    // A stop signal that came while the outcome was being stored does not
    // hide it: the log says what the server now holds.
    if (!sent) return true;
    if (v.integer != 1) {
      log("Batch request " + id + ": result dropped (the request was taken over, aborted, discarded or retried meanwhile)");
      return true;
    }
    log("Batch request " + id + (rc ? " failed" : st == "3" ? " aborted" : " completed") + " in " +
        std::to_string(secs) + " s" + (engine ? std::string(" (engine ") + engine + ")" : std::string()));
    return true;
  }

  // Solves on a thread of its own while this one renews the claim and
  // watches the request. `ours` turns false when the request is no longer
  // this worker's (aborted, discarded, retried, claimed by another);
  // `leaving` when the worker is told to stop.
  void solve(Model *m, const std::string &stream, const std::string &entry, const std::string &key,
             const std::string &attempt, int &rc, bool &ours, bool &leaving, const std::string &id) {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr failure;
    std::thread t([&] {
      int r = 0;
      try {
        r = optimize(m);
      } catch (...) {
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
      if (stop_solve) terminate_running(m->handle);
    }
    t.join();
    if (failure) std::rethrow_exception(failure);
  }
};

// The status report: groups and their queues, requests running and their
// workers, live workers.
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
      // group \t doing \t time of the last sign of life
      size_t a = what.find('\t'), b = what.find('\t', a == std::string::npos ? a : a + 1);
      std::string g = what.substr(0, a);
      std::string doing = a == std::string::npos ? "" : what.substr(a + 1, b == std::string::npos ? b : b - a - 1);
      std::string seen = b == std::string::npos ? "" : what.substr(b + 1);
      out += "  " + name + "  group " + g + "  " + doing + "  (seen " + seen + ")\n";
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
    if (!c_.ok({"ZREVRANGE", levels_key(g), "0", "-1"}, levels, err)) return QLX_ERROR_NETWORK;
    out += "Group " + g + "\n";
    for (const RedisValue &l : levels.elements) {
      std::string stream = queue_key(g, l.str);
      RedisValue len, pend;
      if (!c_.ok({"XLEN", stream}, len, err)) return QLX_ERROR_NETWORK;
      std::string e;
      if (!c_.ok({"XPENDING", stream, kConsumerGroup, "-", "+", "1000"}, pend, e)) pend = RedisValue{};
      long long queued = len.integer - static_cast<long long>(pend.elements.size());
      out += "  priority " + l.str + ": " + std::to_string(std::max(0LL, queued)) + " queued, " +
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
        out += "    " + *id + (running ? "  running on " + h.elements[2].str : "  taken by " + p.elements[1].str) +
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
