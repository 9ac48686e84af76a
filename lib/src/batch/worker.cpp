// A worker of the Redis batch manager (QLXrunbatchworker; the program
// razidezu-worker runs it). See BATCH.md.
//
// One request at a time: the worker takes the next entry of its group's
// queues (the highest priority level first) through the consumer group, so
// each entry is delivered to one worker, and it acknowledges the entry only
// after the request's outcome is stored. While it solves, it renews its
// claim on the entry every kHeartbeatMs and looks at the request: an
// abort, a discard or a retry stops the solve. An entry whose worker has
// not renewed its claim for kStaleMs (the worker died, or lost the server)
// is claimed by another worker and solved again; the outcome script stores
// a result only for the worker that holds the request, so a late result of
// the first worker is dropped.
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <chrono>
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

const std::string *field(const RedisValue &fields, const char *name) {
  for (size_t k = 0; k + 1 < fields.elements.size(); k += 2)
    if (fields.elements[k].str == name) return &fields.elements[k + 1].str;
  return nullptr;
}

class Worker {
 public:
  Worker(Env *e, const volatile int *stop) : env_(e), stop_(stop) {}

  int run() {
    std::string err;
    if (int rc = parse_redis_address(env_->params.sval(pid().CSManager), addr_, err)) return env_->fail(rc, err);
    login_.user = env_->params.sval(pid().CSAPIAccessID);
    login_.secret = env_->params.sval(pid().CSAPISecret);
    group_ = group_name(env_->params.sval(pid().CSGroup), env_->params.sval(pid().WorkerPool));
    if (!valid_group(group_))
      return env_->fail(QLX_ERROR_INVALID_ARGUMENT, "CSGroup must be 1 to 64 letters, digits, '_', '.' or '-'");
    threads_ = env_->params.ival(pid().Threads);
    name_ = consumer_name();
    if (int rc = RedisConn::open(addr_, login_, conn_, err)) return env_->fail(rc, err);
    log("Batch worker " + name_ + " serving group '" + group_ + "' of " + addr_.text);
    auto last_claim = Clock::time_point{};
    while (!stopped()) {
      if (!connected()) {
        pause_ms(200);
        continue;
      }
      std::vector<std::string> levels;
      if (!read_levels(levels)) continue;
      if (levels.empty()) {
        pause_ms(100);
        continue;
      }
      // Entries of dead workers first, about once a second.
      if (Clock::now() - last_claim > std::chrono::seconds(1)) {
        last_claim = Clock::now();
        if (take(levels, true)) continue;
      }
      if (take(levels, false)) continue;
      if (levels.size() == 1) {
        block_on(levels[0]);
      } else {
        pause_ms(50);
      }
    }
    log("Batch worker " + name_ + " stopped");
    return 0;
  }

 private:
  Env *env_;
  const volatile int *stop_;
  RedisAddress addr_;
  RedisLogin login_;
  std::unique_ptr<RedisConn> conn_;
  std::string group_, name_;
  int threads_ = 0;
  std::set<std::string> known_levels_;
  bool away_ = false;  // the server is unreachable
  Clock::time_point next_connect_{};

  bool stopped() const { return *stop_ != 0; }
  void log(const std::string &line) { env_->log_line((line + "\n").c_str()); }
  void pause_ms(int ms) {
    for (int k = 0; k < ms / 50 && !stopped(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // A working connection, opened again when the last one failed.
  // A working connection, opened again when the last one failed (at most
  // once a second). An outage is logged when it starts and when it ends.
  bool connected() {
    if (conn_ && !conn_->broken()) return true;
    if (Clock::now() < next_connect_) return false;
    next_connect_ = Clock::now() + std::chrono::seconds(1);
    std::string err;
    conn_.reset();
    if (RedisConn::open(addr_, login_, conn_, err)) {
      conn_.reset();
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

  // Takes one entry, new or (stale) of a dead worker, and serves it.
  bool take(const std::vector<std::string> &levels, bool stale) {
    for (const std::string &level : levels) {
      std::string stream = queue_key(group_, level);
      RedisValue v;
      if (stale) {
        if (!cmd({"XAUTOCLAIM", stream, kConsumerGroup, name_, std::to_string(kStaleMs), "0-0", "COUNT", "1"}, v))
          return false;
        // {next start, entries, deleted ids}; a deleted entry may come as nil.
        if (v.elements.size() < 2) continue;
        for (const RedisValue &entry : v.elements[1].elements)
          if (entry.elements.size() == 2 && entry.elements[1].type == kRedisArray) {
            serve(stream, entry.elements[0].str, entry.elements[1], true);
            return true;
          }
      } else {
        if (!cmd({"XREADGROUP", "GROUP", kConsumerGroup, name_, "COUNT", "1", "STREAMS", stream, ">"}, v))
          return false;
        if (serve_read(stream, v)) return true;
      }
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

  void done_with(const std::string &stream, const std::string &entry) {
    RedisValue v;
    cmd({"XACK", stream, kConsumerGroup, entry}, v);
    cmd({"XDEL", stream, entry}, v);
  }

  void serve(const std::string &stream, const std::string &entry, const RedisValue &fields, bool reclaimed) {
    const std::string *idp = field(fields, "id"), *attemptp = field(fields, "attempt");
    if (!idp || !attemptp || !valid_batch_id(idp->c_str())) {
      done_with(stream, entry);  // not an entry of ours
      return;
    }
    const std::string id = *idp, attempt = *attemptp, key = req_key(id);
    RedisValue v;
    if (!cmd({"EVAL", kStartScript, "1", key, attempt, name_}, v)) return;  // the entry stays pending
    if (v.elements.empty() || v.elements[0].str != "run") {
      done_with(stream, entry);
      return;
    }
    const std::string text = v.elements.size() > 1 ? v.elements[1].str : "";
    log("Batch request " + id + (reclaimed ? " (taken over from a worker that stopped answering)" : "") +
        " started");
    auto t0 = Clock::now();
    Model *m = nullptr;
    std::string err;
    int rc = 0, status = 0;
    std::string msg, json;
    bool ours = true, leaving = false;
    run_request(rc, msg, [&] {
      rc = decode_request(text, *env_, m, err);
      if (rc) {
        msg = "Cannot read the batch request: " + err;
      } else {
        ParamValues &p = m->env()->params;
        p.num[pid().OutputFlag] = 0;
        int t = p.ival(pid().Threads);
        if (threads_ > 0 && (t == 0 || t > threads_)) p.num[pid().Threads] = threads_;
        solve(m, stream, entry, key, attempt, rc, ours, leaving);
        msg = m->err;
        status = m->s.status();
        if (rc == 0 && status != QLX_INTERRUPTED) json = batch_solution_json(m);
      }
    });
    if (m) bury_model(m->handle);
    if (leaving) return;  // stopped by the user of the worker: another worker takes it over
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!ours) {
      log("Batch request " + id + " stopped (aborted, discarded, retried or taken over)");
      done_with(stream, entry);
      return;
    }
    std::string st = rc ? "4" : status == QLX_INTERRUPTED ? "3" : "5";
    // Store the outcome, waiting for the server if it is away for a while.
    while (!stopped()) {
      if (cmd({"EVAL", kFinishScript, "1", key, attempt, name_, st, std::to_string(rc), rc ? msg : "", json}, v))
        break;
      pause_ms(1000);
    }
    if (stopped()) return;
    done_with(stream, entry);
    log("Batch request " + id + (rc ? " failed" : st == "3" ? " aborted" : " completed") + " in " +
        std::to_string(secs) + " s");
  }

  // Solves on a thread of its own while this one renews the claim and
  // watches the request. `ours` turns false when the request is no longer
  // this worker's (aborted, discarded, retried, claimed by another);
  // `leaving` when the worker is told to stop.
  void solve(Model *m, const std::string &stream, const std::string &entry, const std::string &key,
             const std::string &attempt, int &rc, bool &ours, bool &leaving) {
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
    auto next_beat = Clock::now() + std::chrono::milliseconds(kHeartbeatMs);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu);
        if (cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) break;
      }
      if (stopped() && !leaving) leaving = stop_solve = true;
      if (!stop_solve && Clock::now() >= next_beat) {
        next_beat = Clock::now() + std::chrono::milliseconds(kHeartbeatMs);
        RedisValue v;
        // Renewing the claim resets the entry's idle time; an empty answer
        // means that another worker has claimed it.
        if (cmd({"XCLAIM", stream, kConsumerGroup, name_, "0", entry, "JUSTID"}, v) && v.elements.empty())
          ours = false;
        if (ours && cmd({"HMGET", key, "status", "attempt", "abort", "worker"}, v) && v.elements.size() == 4) {
          if (v.elements[0].nil() || v.elements[0].str != "2" || v.elements[1].str != attempt ||
              v.elements[2].str == "1" || v.elements[3].str != name_)
            ours = false;
        }
        if (!ours) stop_solve = true;
      }
      // Until the solve sees it: the flag is cleared when a solve starts.
      if (stop_solve) terminate_running(m->handle);
    }
    t.join();
    if (failure) std::rethrow_exception(failure);
  }
};

}  // namespace

int run_batch_worker(Env *e, const volatile int *stop) {
  Worker w(e, stop);
  return w.run();
}

}  // namespace qlx
