// The batch service inside the process, used when CSManager is empty.
//
// QLXoptimizebatch hands over a private copy of the model and returns at
// once; background worker threads of the library solve queued requests, the
// highest CSPriority first and, among equals, in the order of submission.
// Each request takes max(Threads, 1) of the machine's cores (a copy whose
// Threads is 0 is solved with 1), and a request starts only while the
// requests running leave it enough cores (or when none runs), so that the
// service never asks for more threads than the machine has (a request's
// Threads is capped at the machine's cores). A request that can start when
// it is queued goes to a worker at once; one still queued CSQueueTimeout
// seconds later fails (QLX_ERROR_JOB_REJECTED), so 0 means "start now or
// not at all".
//
// The workers never call back into the caller: the copies are quiet and
// carry no log registration, so no line reaches a log callback (and through
// it the Python interpreter) from a worker thread.
//
// Requests stay in memory until discarded, and nothing is kept of a
// discarded one: its identifier (the service's tag and the request's number)
// tells that this service made it. Abort and discard stop a queued request at once and a
// running one through its solve's stop flag, waiting (bounded) until the
// solve has seen it; a request stopped between being taken and its solve's
// start is never solved. At process exit the workers are stopped and joined before the
// library's static data goes away. A child made by fork() starts with a
// service of its own.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "batch/batch.h"
#include "core/forced_unwind.h"
#include "derived/derived.h"
#include "solve/run/terminate.h"
#include "solve/solve.h"
#include "store/elements_add.h"
#include "store/store.h"

namespace qlx {
namespace {

using Clock = std::chrono::steady_clock;

struct Request {
  std::string id;
  Model *snap = nullptr;  // owned; dropped once the request has completed
  int status = kBatchSubmitted, errcode = 0;
  std::string errmsg, json;
  int priority = 0, cost = 1;
  uint64_t seq = 0;
  double queue_timeout = -1;
  Clock::time_point queued;
  bool running = false;  // taken by a worker (or handed to one), until its solve has returned
  bool stop = false;  // aborted or discarded while running: the result is dropped
  ~Request() {
    if (snap) drop_model(snap);
  }
};
using RequestPtr = std::shared_ptr<Request>;

struct QueueOrder {
  bool operator()(const RequestPtr &a, const RequestPtr &b) const {
    if (a->priority != b->priority) return a->priority > b->priority;
    return a->seq < b->seq;
  }
};

class Service {
 public:
  static Service &get() { return *instance(); }

  // Never destroyed: the at-exit hook stops the workers, and a static
  // destructor must not run while one of them might still hold a request.
  // A child process made by fork() has none of the parent's threads (and
  // perhaps a lock that one of them held): it starts a service of its own,
  // and the parent's requests are unknown to it.
  static Service *&instance() {
    static Service *s = [] {
      pthread_atfork(nullptr, nullptr, [] { instance() = new Service(); });
      return new Service();
    }();
    return s;
  }

  std::string submit(Model *snap, int priority, double queue_timeout) {
    auto r = std::make_shared<Request>();
    r->snap = snap;
    r->priority = priority;
    r->queue_timeout = queue_timeout;
    if (snap->env()->params.ival(pid().Threads) > cores_) set_param(snap, pid().Threads, cores_);
    r->cost = std::clamp(snap->env()->params.ival(pid().Threads), 1, cores_);
    std::lock_guard<std::mutex> lock(mu_);
    char number[20];
    std::snprintf(number, sizeof number, "%016llx", static_cast<unsigned long long>(issued_++));
    r->id = batch_id_of(tag_ + number);
    reqs_[r->id] = r;
    start_workers();
    enqueue(r);
    return r->id;
  }

  int state(const std::string &id, RequestState &st, std::string &err) {
    std::lock_guard<std::mutex> lock(mu_);
    RequestPtr r;
    if (int rc = find(id, r, err)) return rc;
    expire(r);
    st.status = r->status;
    st.errcode = r->errcode;
    st.errmsg = r->errmsg;
    return 0;
  }

  int abort(const std::string &id, std::string &err) {
    std::unique_lock<std::mutex> lock(mu_);
    RequestPtr r;
    if (int rc = find(id, r, err)) return rc;
    expire(r);
    if (r->status != kBatchSubmitted && r->status != kBatchCreated) {
      err = "Batch request is not in progress";
      return QLX_ERROR_INVALID_ARGUMENT;
    }
    r->status = kBatchAborted;
    r->errcode = 0;
    r->errmsg.clear();
    queue_.erase(r);
    if (r->running) {
      r->stop = true;
      stop_run(lock, r);
    }
    return 0;
  }

  int retry(const std::string &id, std::string &err) {
    std::unique_lock<std::mutex> lock(mu_);
    RequestPtr r;
    if (int rc = find(id, r, err)) return rc;
    if (r->status != kBatchAborted && r->status != kBatchFailed) {
      err = "Only an aborted or failed batch request can be retried";
      return QLX_ERROR_INVALID_ARGUMENT;
    }
    if (r->running) stop_run(lock, r);  // an abort whose solve has not ended yet
    if (r->running) {
      err = "The aborted solve of batch request '" + id + "' has not stopped yet";
      return QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
    }
    r->status = kBatchSubmitted;
    r->errcode = 0;
    r->errmsg.clear();
    r->stop = false;
    enqueue(r);
    work_cv_.notify_all();
    return 0;
  }

  int discard(const std::string &id, std::string &err) {
    std::unique_lock<std::mutex> lock(mu_);
    RequestPtr r;
    if (int rc = find(id, r, err)) return rc;
    queue_.erase(r);
    reqs_.erase(id);
    if (r->running) {
      r->stop = true;
      stop_run(lock, r);  // a worker holds the request until its solve returns
    }
    return 0;
  }

  int json(const std::string &id, std::string &text, std::string &err) {
    std::lock_guard<std::mutex> lock(mu_);
    RequestPtr r;
    if (int rc = find(id, r, err)) return rc;
    if (r->status != kBatchCompleted) {
      err = "Batch request is not completed";
      return QLX_ERROR_DATA_NOT_AVAILABLE;
    }
    text = r->json;
    return 0;
  }

 private:
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
  std::unordered_map<std::string, RequestPtr> reqs_;
  // Identifiers are this service's tag (12 random digits) and the number of
  // the request (16 digits), with the check: an identifier of this service
  // that is not in reqs_ was discarded, so nothing is kept for it.
  const std::string tag_ = new_batch_id().substr(0, 8) + new_batch_id().substr(9, 4);
  uint64_t issued_ = 0;
  std::set<RequestPtr, QueueOrder> queue_;
  std::set<RequestPtr> running_;
  std::deque<RequestPtr> ready_;  // handed to a worker when queued: cores counted, solve not begun
  std::vector<std::thread> workers_;
  int cores_ = std::max(1u, std::thread::hardware_concurrency());
  int used_ = 0;  // cores taken by running requests
  uint64_t seq_ = 0;
  bool stopping_ = false;
  std::atomic<bool> shut_{false};
  int solves_ = 0;  // counted for the re-registration of the exit hook

  int find(const std::string &id, RequestPtr &r, std::string &err) {
    auto it = reqs_.find(id);
    if (it != reqs_.end()) {
      r = it->second;
      return 0;
    }
    if (ours(id)) {
      err = "Batch request '" + id + "' has been discarded";
      return QLX_ERROR_DATA_NOT_AVAILABLE;
    }
    err = "No batch request with ID '" + id + "'";
    return QLX_ERROR_INVALID_ARGUMENT;
  }

  // Whether this service made `id` (so that a request it does not hold was
  // discarded).
  bool ours(const std::string &id) const {
    if (!issued_batch_id(id) || id.compare(0, 8, tag_, 0, 8) != 0 || id.compare(9, 4, tag_, 8, 4) != 0) return false;
    std::string number = id.substr(14, 4) + id.substr(19, 4) + id.substr(24, 8);
    return std::strtoull(number.c_str(), nullptr, 16) < issued_;
  }

  // Queues a request; one that may start now (first in order, and the
  // cores are there) goes to a worker at once, so that its queue time ends
  // here. Every request holds at least one core, and there is a worker per
  // core, so a request handed over always finds a worker free.
  void enqueue(const RequestPtr &r) {
    r->seq = ++seq_;
    r->queued = Clock::now();
    queue_.insert(r);
    if (*queue_.begin() == r && (used_ == 0 || used_ + r->cost <= cores_)) {
      queue_.erase(r);
      begin(r);
      ready_.push_back(r);
    }
    work_cv_.notify_all();
  }

  // A request taken for a solve: it holds its cores from now on.
  void begin(const RequestPtr &r) {
    r->running = true;
    running_.insert(r);
    used_ += r->cost;
  }

  // A queued request past its CSQueueTimeout fails (under the lock).
  void expire(const RequestPtr &r) {
    if (r->status != kBatchSubmitted || r->running || r->queue_timeout < 0) return;
    double waited = std::chrono::duration<double>(Clock::now() - r->queued).count();
    if (waited <= r->queue_timeout) return;
    queue_.erase(r);
    r->status = kBatchFailed;
    r->errcode = QLX_ERROR_JOB_REJECTED;
    r->errmsg = "Batch request was not started within its queue timeout (CSQueueTimeout)";
  }

  // Sets the stop flag of a running request until its solve has returned,
  // for at most a few seconds: the flag is cleared when a solve starts, so a
  // request caught between being taken and starting needs it again.
  void stop_run(std::unique_lock<std::mutex> &lock, const RequestPtr &r) {
    auto until = Clock::now() + std::chrono::seconds(5);
    while (r->running && Clock::now() < until) {
      terminate_running(r->snap->handle);
      done_cv_.wait_for(lock, std::chrono::milliseconds(10));
    }
  }

  void start_workers() {
    if (!workers_.empty()) return;
    warm_up();
    std::atexit(at_exit);
    for (int k = 0; k < cores_; ++k) workers_.emplace_back([this] { work(); });
  }

  // Exit handlers and the destructors of static objects run in the reverse
  // order of their registration, and the workers must be stopped before
  // anything a solve uses is destroyed. So, before the exit hook is
  // registered, the solver libraries are loaded and a tiny MIP and a tiny
  // quadratically constrained model are solved, which sets up what solves
  // set up on first use; the hook is registered again after each of the
  // first solves of the workers as well, in case one of them set up more.
  static void warm_up() {
    // A quiet single-threaded environment of its own, made and started as
    // QLXemptyenv and QLXstartenv make one.
    QLXenv *envh = nullptr;
    try {
      envh = adopt_env(std::make_unique<Env>());
    } catch (...) {
      qlx::rethrow_forced_unwind();
      return;
    }
    Env &env = *envh->impl;
    env.params.num[pid().OutputFlag] = 0;
    env.params.num[pid().Threads] = 1;
    env.started = true;
    for (int quadratic = 0; quadratic < 2; ++quadratic) {
      try {
        Owned m{make_model(env, envh)};
        m.p->s.set_model_name("warmup");
        const double obj[] = {-1.0, -1.0}, lb[] = {0.0, 0.0}, ub[] = {3.0, 3.0};
        const char vtype[] = {quadratic ? 'C' : 'I', 'C'};
        char x[] = "x", y[] = "y";
        char *names[] = {x, y};
        if (add_vars(m.p, 2, 0, nullptr, nullptr, nullptr, obj, lb, ub, vtype, names)) continue;
        int ind[] = {0, 1};
        double val[] = {1.0, 1.0};
        int rc = quadratic ? add_qconstr_checked(m.p, 0, nullptr, nullptr, 2, ind, ind, val, '<', 1.0, "q")
                           : add_constr_checked(m.p, 2, ind, val, '<', 2.5, "c");
        if (!rc) optimize(m.p);
      } catch (...) {
        qlx::rethrow_forced_unwind();
        // A warm-up that fails leaves the set-up to the first solve.
      }
    }
    bury_env(envh);
  }

  static void at_exit() { Service::get().shutdown(); }

  void shutdown() {
    if (shut_) return;
    shut_ = true;
    std::vector<std::thread> ws;
    {
      std::unique_lock<std::mutex> lock(mu_);
      stopping_ = true;
      // Requests handed over whose solve has not begun never begin now.
      for (const RequestPtr &r : ready_) {
        r->running = false;
        running_.erase(r);
        used_ -= r->cost;
      }
      ready_.clear();
      // Until every solve has returned (a solve that was just starting
      // clears its flag), for at most ten seconds.
      auto until = Clock::now() + std::chrono::seconds(10);
      while (used_ > 0 && Clock::now() < until) {
        for (const RequestPtr &r : running_) terminate_running(r->snap->handle);
        done_cv_.wait_for(lock, std::chrono::milliseconds(10));
      }
      ws.swap(workers_);
    }
    work_cv_.notify_all();
    for (std::thread &t : ws) t.join();
  }

  // The next request that may start now (begun), or null; fails expired ones.
  RequestPtr take() {
    if (!ready_.empty()) {
      RequestPtr r = ready_.front();
      ready_.pop_front();
      return r;
    }
    for (auto it = queue_.begin(); it != queue_.end();) {
      RequestPtr r = *it++;
      expire(r);
      if (r->status != kBatchSubmitted) continue;
      if (used_ > 0 && used_ + r->cost > cores_) return nullptr;  // strict order
      queue_.erase(r);
      begin(r);
      return r;
    }
    return nullptr;
  }

  void work() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stopping_) {
      RequestPtr r = take();
      if (!r) {
        work_cv_.wait_for(lock, std::chrono::milliseconds(250));
        continue;
      }
      // Aborted or discarded before its solve began: never solved.
      bool skip = r->stop || r->status != kBatchSubmitted;
      lock.unlock();
      int rc = 0, status = 0;
      std::string msg, json;
      if (!skip) run_request(rc, msg, [&] {
        rc = optimize(r->snap);
        msg = r->snap->err;
        status = r->snap->s.status();
        if (rc == 0 && status != QLX_INTERRUPTED) json = batch_solution_json(r->snap);
      });
      lock.lock();
      if (solves_ < 64 && !stopping_) {
        ++solves_;
        std::atexit(at_exit);
      }
      used_ -= r->cost;
      r->running = false;
      running_.erase(r);
      if (!skip && !r->stop && r->status == kBatchSubmitted) {
        if (rc) {
          r->status = kBatchFailed;
          r->errcode = rc;
          r->errmsg = msg;
        } else if (status == QLX_INTERRUPTED) {
          r->status = kBatchAborted;
        } else {
          r->status = kBatchCompleted;
          r->json = std::move(json);
        }
      }
      // A completed request cannot run again: its copy of the model goes.
      Model *spent = r->status == kBatchCompleted ? r->snap : nullptr;
      if (spent) r->snap = nullptr;
      done_cv_.notify_all();
      work_cv_.notify_all();
      if (spent) {
        lock.unlock();
        drop_model(spent);
        lock.lock();
      }
    }
  }
};

}  // namespace

std::string embedded_submit(Model *snap, int priority, double queue_timeout) {
  return Service::get().submit(snap, priority, queue_timeout);
}
int embedded_state(const std::string &id, RequestState &st, std::string &err) {
  return Service::get().state(id, st, err);
}
int embedded_abort(const std::string &id, std::string &err) { return Service::get().abort(id, err); }
int embedded_retry(const std::string &id, std::string &err) { return Service::get().retry(id, err); }
int embedded_discard(const std::string &id, std::string &err) {
  return Service::get().discard(id, err);
}
int embedded_json(const std::string &id, std::string &json, std::string &err) {
  return Service::get().json(id, json, err);
}

}  // namespace qlx
