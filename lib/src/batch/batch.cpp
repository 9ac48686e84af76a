// Batch handles, attributes and the local file store. Where a request
// lives follows the parameter CSManager of the submitting (or opening)
// environment: empty, the service inside this process (embedded.cpp);
// "file:<dir>", a local store; "redis://host:port[/db]", a Redis server
// served by razidezu-worker processes (redis.cpp). BATCH.md describes all
// three.
//
// The file store keeps a request as a directory <store>/<id>/ holding its
// status ("status": status, error code, error text, one per line) and, once
// completed, its JSON solution ("solution.json"); any process that names the
// same store can open it by its identifier. Such a request is solved
// synchronously inside QLXoptimizebatch on a private copy of the model,
// which this process keeps for QLXretrybatch until the request is discarded:
// it is the form for requests that must outlive the process without a
// server.
//
// Identifiers are 36 characters of hexadecimal digits and dashes, made from
// random bits; an identifier from outside must match [0-9a-f-]{1,64} before
// it becomes part of a path or a key. Parameter values (credentials
// included) are never written to the store or to the log.
#include "batch/batch.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <unordered_map>

#include "core/forced_unwind.h"
#include "core/services.h"
#include "derived/derived.h"
#include "files/formats.h"
#include "solve/run/terminate.h"
#include "solve/solve.h"

namespace fs = std::filesystem;

namespace qlx {

namespace {

std::mutex g_batch_mutex;
// Private copies of submitted models, by identifier (for retries).
std::unordered_map<std::string, Model *> &snapshots() {
  static auto *s = new std::unordered_map<std::string, Model *>();
  return *s;
}

constexpr uint32_t kBatchLive = 0x5142544cu;  // "QBTL"
constexpr uint32_t kBatchDead = 0x51425444u;

// A 16-bit check of an identifier's first 28 digits (FNV-1a, folded).
unsigned id_check(const char *digits) {
  uint32_t h = 2166136261u;
  for (const char *p = "razidezu batch request"; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  for (int k = 0; k < 28; ++k) h = (h ^ static_cast<unsigned char>(digits[k])) * 16777619u;
  return (h >> 16) ^ (h & 0xffffu);
}

std::string random_id() {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
  std::uniform_int_distribution<int> hex(0, 15);
  std::string digits;
  for (int k = 0; k < 28; ++k) digits += "0123456789abcdef"[hex(gen)];
  return batch_id_of(digits);
}

void write_file(const fs::path &p, const std::string &text) {
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + p.string());
    f << text;
    if (!f) throw std::runtime_error("cannot write " + p.string());
  }
  fs::rename(tmp, p);
}

bool read_file(const fs::path &p, std::string &text) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  text = ss.str();
  return true;
}

std::string one_line(std::string s) {
  for (char &c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

void write_status(const fs::path &dir, int status, int code, const std::string &msg) {
  write_file(dir / "status", std::to_string(status) + "\n" + std::to_string(code) + "\n" +
                                 one_line(msg) + "\n");
}

bool read_status(const fs::path &dir, int &status, int &code, std::string &msg) {
  std::string t;
  if (!read_file(dir / "status", t)) return false;
  std::istringstream in(t);
  std::string a, b;
  if (!std::getline(in, a) || !std::getline(in, b)) return false;
  std::getline(in, msg);
  try {
    status = std::stoi(a);
    code = std::stoi(b);
  } catch (...) {
    qlx::rethrow_forced_unwind();
    return false;
  }
  return true;
}

bool tagged(const Store &s) {
  for (size_t j = 0; j < s.nv(); ++j)
    if (*s.vextra().get_s(A_VTag, static_cast<int>(j))) return true;
  for (size_t i = 0; i < s.nc(); ++i)
    if (*s.cextra().get_s(A_CTag, static_cast<int>(i))) return true;
  for (const QConstr &q : s.qcons())
    if (!q.tag.empty()) return true;
  return false;
}

// Solves the request's copy and records the outcome in its directory.
void run_request(Model *owner, Model *snap, const fs::path &dir) {
  SolveState &sub = solve_state(snap);
  int rc;
  {
    RunningEntry entry(owner ? owner->handle : snap->handle, &sub.terminate);
    rc = optimize(snap);
  }
  if (rc) {
    write_status(dir, kBatchFailed, rc, snap->err);
    return;
  }
  if (snap->s.status() == QLX_INTERRUPTED) {
    write_status(dir, kBatchAborted, 0, "");
    return;
  }
  write_file(dir / "solution.json", batch_solution_json(snap));
  write_status(dir, kBatchCompleted, 0, "");
}

const char *const kAttrNames[] = {"BatchErrorCode", "BatchErrorMessage", "BatchID", "BatchStatus"};

int attr_index(const char *name) {
  for (int k = 0; k < 4; ++k)
    if (strcasecmp(kAttrNames[k], name) == 0) return k;
  return -1;
}

}  // namespace

bool valid_batch_id(const char *id) {
  size_t n = 0;
  for (const char *p = id; *p; ++p, ++n)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f') || *p == '-') || n >= 64) return false;
  return n > 0;
}

std::string new_batch_id() { return random_id(); }

std::string batch_id_of(const std::string &digits) {
  char check[8];
  std::snprintf(check, sizeof check, "%04x", id_check(digits.c_str()));
  std::string all = digits.substr(0, 28) + check;
  return all.substr(0, 8) + '-' + all.substr(8, 4) + '-' + all.substr(12, 4) + '-' + all.substr(16, 4) + '-' +
         all.substr(20);
}

bool issued_batch_id(const std::string &id) {
  if (id.size() != 36) return false;
  std::string digits;
  for (size_t k = 0; k < id.size(); ++k) {
    bool dash = k == 8 || k == 13 || k == 18 || k == 23;
    char c = id[k];
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    if (!dash) digits += c;
  }
  char check[8];
  std::snprintf(check, sizeof check, "%04x", id_check(digits.c_str()));
  return digits.compare(28, 4, check) == 0;
}
// The direct solve's JSON solution (files/json.cpp) of the tagged elements:
// one writer, so that a request's solution differs from the one
// getJSONSolution() gives after a direct solve only in times and work. A
// text that cannot be written is empty.
std::string batch_solution_json(Model *snap) {
  std::string out, err;
  if (files::json_solution(snap, out, err, true) != 0) out.clear();
  return out;
}

void quiet_passes(Model *snap) {
  const int threads = snap->env()->params.ival(pid().Threads);
  for (QLXenv *h : snap->multiobj) {
    if (!h || !h->impl) continue;
    ParamValues &p = h->impl->params;
    p.num[pid().OutputFlag] = 0;
    if (int t = p.ival(pid().Threads); t <= 0 || t > threads) p.num[pid().Threads] = threads;
    h->impl->log = LogTarget{};
  }
}

Model *batch_copy(Model *m) {
  Model *snap = private_copy(m);
  set_param(snap, pid().OutputFlag, 0);
  if (snap->env()->params.ival(pid().Threads) == 0) set_param(snap, pid().Threads, 1);
  snap->log = LogTarget{};
  snap->env()->log = LogTarget{};
  quiet_passes(snap);
  return snap;
}

Batch::~Batch() = default;

namespace {

// Where the requests of an environment live; QLX_ERROR_NETWORK for a
// CSManager that names none of the three.
int batch_kind(Env *e, BatchKind &kind, std::string &dir, std::string &err) {
  const std::string &mgr = e->params.sval(pid().CSManager);
  if (mgr.empty()) {
    kind = BatchKind::Embedded;
    return 0;
  }
  if (local_batch_store(mgr, &dir)) {
    kind = BatchKind::File;
    return 0;
  }
  if (redis_batch_manager(mgr)) {
    kind = BatchKind::Redis;
    return 0;
  }
  err = "Unknown batch manager: CSManager must be empty (the batch service of this process), "
        "name a local batch store (file:<directory>) or a Redis server (redis://host:port)";
  return QLX_ERROR_NETWORK;
}

}  // namespace

// ---- handles --------------------------------------------------------------------------

// A batch handle lives in a handle slot, as environments and models do: a
// freed one keeps only its slot.
static_assert(sizeof(QLXbatch) <= kHandleTombstoneBytes, "a batch handle fits a handle slot");

QLXbatch *adopt_batch(std::unique_ptr<Batch> b) {
  auto *h = new (new_handle_slot()) QLXbatch{kBatchLive, b.get()};
  b->handle = h;
  b.release();
  return h;
}

Batch *live_batch(QLXbatch *h) {
  if (!h) {
    set_orphan_text("Null batch argument");
    return nullptr;
  }
  if (!is_handle_slot(h) || (h->magic != kBatchLive && h->magic != kBatchDead)) {
    set_orphan_text("Invalid batch handle");
    return nullptr;
  }
  if (h->magic != kBatchLive) {
    set_orphan_text("Batch has already been freed");
    return nullptr;
  }
  return h->impl;
}

void bury_batch(QLXbatch *h) {
  Batch *b = h->impl;
  h->magic = kBatchDead;
  h->impl = nullptr;
  if (b->envh) bury_env(b->envh);
  delete b;
}

// ---- requests -------------------------------------------------------------------------

namespace {

int file_submit(Model *m, const std::string &dir, std::string &id) {
  fs::path req;
  try {
    fs::create_directories(dir);
    do {
      id = random_id();
      req = fs::path(dir) / id;
    } while (fs::exists(req));
    fs::create_directory(req);
    write_status(req, kBatchSubmitted, 0, "");
  } catch (const std::exception &) {
    return m->fail(QLX_ERROR_FILE_WRITE, "Unable to write to the batch store '" + dir + "'");
  }
  Model *snap = batch_copy(m);
  {
    std::lock_guard<std::mutex> lock(g_batch_mutex);
    snapshots()[id] = snap;
  }
  // An interrupt armed by QLXsetsignal applies to the request's solve.
  SolveState &st = solve_state(m);
  solve_state(snap).signal_armed = st.signal_armed;
  st.signal_armed = false;
  try {
    run_request(m, snap, req);
  } catch (const std::bad_alloc &) {
    throw;
  } catch (const std::exception &) {
    return m->fail(QLX_ERROR_FILE_WRITE, "Unable to write to the batch store '" + dir + "'");
  }
  return 0;
}

int discarded(Batch *b) {
  return b->env()->fail(QLX_ERROR_DATA_NOT_AVAILABLE,
                        "Batch request '" + b->id + "' has been discarded");
}

bool is_discarded(Batch *b) { return fs::exists(fs::path(b->dir) / "discarded"); }

int file_refresh(Batch *b) {
  if (!fs::is_directory(b->dir))
    return b->env()->fail(QLX_ERROR_INVALID_ARGUMENT, "No batch request with ID '" + b->id + "'");
  if (is_discarded(b)) return discarded(b);
  if (!read_status(b->dir, b->status, b->errcode, b->errmsg))
    return b->env()->fail(QLX_ERROR_FILE_READ, "Unable to read batch request '" + b->id + "'");
  return 0;
}

int file_abort(Batch *b) {
  if (int rc = file_refresh(b)) return rc;
  if (b->status != kBatchCreated && b->status != kBatchSubmitted)
    return b->env()->fail(QLX_ERROR_INVALID_ARGUMENT, "Batch request is not in progress");
  {
    std::lock_guard<std::mutex> lock(g_batch_mutex);
    auto it = snapshots().find(b->id);
    if (it != snapshots().end()) terminate_running(it->second->handle);
  }
  write_status(b->dir, kBatchAborted, 0, "");
  return file_refresh(b);
}

int file_retry(Batch *b) {
  if (int rc = file_refresh(b)) return rc;
  if (b->status != kBatchAborted && b->status != kBatchFailed)
    return b->env()->fail(QLX_ERROR_INVALID_ARGUMENT,
                          "Only an aborted or failed batch request can be retried");
  Model *snap = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_batch_mutex);
    auto it = snapshots().find(b->id);
    if (it != snapshots().end()) snap = it->second;
  }
  if (!snap)
    return b->env()->fail(QLX_ERROR_DATA_NOT_AVAILABLE,
                          "The model of batch request '" + b->id +
                              "' is kept only by the process that submitted it");
  write_status(b->dir, kBatchSubmitted, 0, "");
  run_request(nullptr, snap, b->dir);
  return file_refresh(b);
}

int file_discard(Batch *b) {
  if (is_discarded(b)) return discarded(b);
  Model *snap = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_batch_mutex);
    auto it = snapshots().find(b->id);
    if (it != snapshots().end()) {
      snap = it->second;
      snapshots().erase(it);
    }
  }
  if (snap) drop_model(snap);
  fs::path dir(b->dir);
  std::error_code ec;
  fs::remove(dir / "solution.json", ec);
  fs::remove(dir / "status", ec);
  write_file(dir / "discarded", "");
  return 0;
}

int file_json(Batch *b, std::string &text) {
  if (is_discarded(b)) return discarded(b);
  int status = 0, code = 0;
  std::string msg;
  if (!read_status(b->dir, status, code, msg))
    return b->env()->fail(QLX_ERROR_FILE_READ, "Unable to read batch request '" + b->id + "'");
  if (status != kBatchCompleted)
    return b->env()->fail(QLX_ERROR_DATA_NOT_AVAILABLE, "Batch request is not completed");
  if (!read_file(fs::path(b->dir) / "solution.json", text))
    return b->env()->fail(QLX_ERROR_FILE_READ, "Unable to read the solution of batch request '" +
                                                   b->id + "'");
  return 0;
}

// ---- the service inside the process --------------------------------------------------

int embedded_status(Batch *b) {
  RequestState st;
  std::string err;
  if (int rc = embedded_state(b->id, st, err)) return b->env()->fail(rc, err);
  b->status = st.status;
  b->errcode = st.errcode;
  b->errmsg = st.errmsg;
  return 0;
}

}  // namespace

// ---- requests, by where they live -------------------------------------------------

int submit_batch(Model *m, std::string &id) {
  BatchKind kind;
  std::string dir, err;
  if (int rc = batch_kind(m->env(), kind, dir, err)) return m->fail(rc, err);
  if (int rc = m->update()) return rc;
  if (!tagged(m->s))
    return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                   "Batch optimization requires at least one tag (VTag, CTag or QCTag)");
  switch (kind) {
    case BatchKind::File: return file_submit(m, dir, id);
    case BatchKind::Redis: return redis_submit(m, id);
    case BatchKind::Embedded: break;
  }
  // The request runs later on a worker thread: an interrupt armed by
  // QLXsetsignal has no solve of this call to apply to.
  solve_state(m).signal_armed = false;
  const ParamValues &p = m->env()->params;
  id = embedded_submit(batch_copy(m), p.ival(pid().CSPriority), p.dval(pid().CSQueueTimeout));
  return 0;
}

int open_batch(Env *e, const char *id, QLXbatch **out) {
  BatchKind kind;
  std::string dir, err;
  if (int rc = batch_kind(e, kind, dir, err)) return e->fail(rc, err);
  if (!valid_batch_id(id))
    return e->fail(QLX_ERROR_INVALID_ARGUMENT,
                   "No batch request with that ID (an ID has 1 to 64 hexadecimal digits and dashes)");
  auto b = std::make_unique<Batch>();
  b->kind = kind;
  b->id = id;
  if (kind == BatchKind::File) b->dir = (fs::path(dir) / id).string();
  if (kind == BatchKind::Redis) {
    if (int rc = redis_link(e, e->params.sval(pid().CSManager), *b)) return rc;
  }
  auto be = std::make_unique<Env>();
  be->kind = EnvKind::Batch;
  be->started = true;
  be->copy_settings(*e);
  b->envh = adopt_env(std::move(be));
  *out = adopt_batch(std::move(b));
  return 0;
}

int batch_refresh(Batch *b) {
  switch (b->kind) {
    case BatchKind::File: return file_refresh(b);
    case BatchKind::Redis: return redis_refresh(b);
    case BatchKind::Embedded: break;
  }
  return embedded_status(b);
}

int batch_abort(Batch *b) {
  switch (b->kind) {
    case BatchKind::File: return file_abort(b);
    case BatchKind::Redis: return redis_abort(b);
    case BatchKind::Embedded: break;
  }
  std::string err;
  if (int rc = embedded_abort(b->id, err)) return b->env()->fail(rc, err);
  return embedded_status(b);
}

int batch_retry(Batch *b) {
  switch (b->kind) {
    case BatchKind::File: return file_retry(b);
    case BatchKind::Redis: return redis_retry(b);
    case BatchKind::Embedded: break;
  }
  std::string err;
  if (int rc = embedded_retry(b->id, err)) return b->env()->fail(rc, err);
  return embedded_status(b);
}

int batch_discard(Batch *b) {
  switch (b->kind) {
    case BatchKind::File: return file_discard(b);
    case BatchKind::Redis: return redis_discard(b);
    case BatchKind::Embedded: break;
  }
  std::string err;
  if (int rc = embedded_discard(b->id, err)) return b->env()->fail(rc, err);
  return 0;
}

int batch_json(Batch *b, std::string &text) {
  switch (b->kind) {
    case BatchKind::File: return file_json(b, text);
    case BatchKind::Redis: return redis_json(b, text);
    case BatchKind::Embedded: break;
  }
  std::string err;
  if (int rc = embedded_json(b->id, text, err)) return b->env()->fail(rc, err);
  return 0;
}

int batch_attr_flags(Batch *b, const char *name, int *flags) {
  int k = attr_index(name);
  if (k < 0) return b->env()->fail(QLX_ERROR_UNKNOWN_ATTRIBUTE, std::string("Unknown batch attribute '") + name + "'");
  *flags = (k == 1 || k == 2 ? QLX_ATTRTYPE_STRING : QLX_ATTRTYPE_INT) | 16;
  return 0;
}

int batch_int_attr(Batch *b, const char *name, int *v) {
  int k = attr_index(name);
  if (k == 0) *v = b->errcode;
  else if (k == 3) *v = b->status;
  else if (k < 0) return b->env()->fail(QLX_ERROR_UNKNOWN_ATTRIBUTE, std::string("Unknown batch attribute '") + name + "'");
  else return b->env()->fail(QLX_ERROR_INVALID_ARGUMENT, std::string("Batch attribute '") + name + "' is a text");
  return 0;
}

int batch_str_attr(Batch *b, const char *name, const char **v) {
  int k = attr_index(name);
  if (k == 1) b->text = b->errmsg;
  else if (k == 2) b->text = b->id;
  else if (k < 0) return b->env()->fail(QLX_ERROR_UNKNOWN_ATTRIBUTE, std::string("Unknown batch attribute '") + name + "'");
  else return b->env()->fail(QLX_ERROR_INVALID_ARGUMENT, std::string("Batch attribute '") + name + "' is an integer");
  *v = b->text.c_str();
  return 0;
}

const char *batch_attr_name(int i) { return (i >= 0 && i < 4) ? kAttrNames[i] : nullptr; }

}  // namespace qlx
