// Redis as the batch manager: the client side (submit, open, refresh, abort,
// retry, discard, JSON solution) and the server-side scripts that the
// workers (worker.cpp) share. BATCH.md describes the keys and the life of a
// request. Every change of a request's status is one script, so that a
// client and a worker never both win: an abort after a worker finished
// finds COMPLETED, a result stored after an abort is dropped.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>

#include "batch/batch.h"
#include "batch/redis_link.h"
#include "batch/redis_store.h"
#include "batch/request_text.h"
#include "solve/solve.h"
#include "store/store.h"

namespace qlx {

namespace redis_store {

bool valid_group(const std::string &g) {
  if (g.empty() || g.size() > 64) return false;
  // ASCII whatever the process's locale, as the scripts' check of a
  // request's group reads it.
  for (char c : g)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
          c == '-'))
      return false;
  return true;
}

bool out_of_memory_reply(const std::string &reply) { return reply.compare(0, 3, "OOM") == 0; }

std::string out_of_memory_text(const std::string &address) {
  return "The batch manager " + address +
         " is full (the server's memory limit, maxmemory, is reached): the request was not accepted";
}

namespace {

// Pieces of the scripts. A script that may run while the server is full
// (maxmemory reached, with the required policy noeviction) is flagged
// allow-oom: an accepted request must always be able to start, finish,
// be aborted or discarded. Submissions and retries are plain write
// scripts, which a full server refuses before they run.
const std::string kMayRunFull = "#!lua flags=allow-oom\n";
const std::string kWrites = "#!lua\n";
// The server's clock in milliseconds, the one clock all parties share.
const std::string kNow = "local t = redis.call('TIME'); local now = t[1] * 1000 + math.floor(t[2] / 1000)\n";
// A finished request is kept for the retention time the workers announce
// (else the default), and its identifier is remembered as gone after that.
const std::string kKeep =
    "local function keep(req, gone, cfg)\n"
    "  local secs = tonumber(redis.call('GET', cfg)) or " + std::to_string(kRetentionSeconds) + "\n"
    "  redis.call('EXPIRE', req, secs)\n"
    "  redis.call('SET', gone, '1', 'EX', secs + " + std::to_string(kGoneSeconds) + ")\n"
    "end\n";
// A stream entry that no longer stands for a request waiting or running.
// A level whose stream it empties leaves the group's levels, so that
// workers stop reading it (a submission or retry lists it again). A
// stream key that an operator replaced by another type does not keep the
// request's outcome from being stored.
const std::string kDrop =
    "local function drop(stream, entry, levels, level)\n"
    "  pcall(redis.call, 'XACK', stream, 'workers', entry)\n"
    "  pcall(redis.call, 'XDEL', stream, entry)\n"
    "  local ok, n = pcall(redis.call, 'XLEN', stream)\n"
    "  if ok and n == 0 then redis.call('ZREM', levels, level) end\n"
    "end\n";
// The text of a request that failed for want of an engine (`needs`, set
// when a worker without it handed the request back), else the queue
// timeout's.
const std::string kWhyNotStarted =
    "local function not_started(needs)\n"
    "  if needs and needs ~= '' then return 10024, needs end\n"
    "  return 10023, 'Batch request was not started within its queue timeout (CSQueueTimeout)'\n"
    "end\n";
// A request field that holds what no script writes there (anyone who may
// write rzb: keys may write anything): the request fails with a text that
// names it and the field, code QLX_ERROR_FILE_READ, instead of showing a
// status outside 2 to 5 or stopping a script halfway. unreadable() returns
// that text, and whether this call failed the request (a request failed so
// before keeps its expiry); nil when the fields read well. After kKeep.
const std::string kUnreadable =
    "local function unreadable(req, gone, cfg)\n"
    "  local names = {'status', 'errcode', 'attempt', 'deadline', 'timeout', 'prio', 'group'}\n"
    "  local f = redis.call('HMGET', req, 'errmsg', unpack(names))\n"
    "  for i, name in ipairs(names) do\n"
    "    local v, want = f[i + 1], 'a whole number'\n"
    "    local ok = v and #v <= 18 and string.find(v, '^%-?%d+$') ~= nil\n"
    "    if name == 'status' then\n"
    "      want, ok = 'a status from 2 to 5', v == '2' or v == '3' or v == '4' or v == '5'\n"
    "    elseif name == 'group' then\n"
    "      want, ok = 'a group name', v and #v <= 64 and string.find(v, '^[%w_.-]+$') ~= nil\n"
    "    end\n"
    "    if not ok then\n"
    "      local held = 'is missing'\n"
    "      if v then held = \"holds '\" .. string.sub(v, 1, 40) .. (#v > 40 and \"...'\" or \"'\") end\n"
    "      local text = \"Cannot read batch request '\" .. string.sub(req, " + std::to_string(req_key("").size() + 1) + ") ..\n"
    "        \"': its field '\" .. name .. \"' \" .. held .. ', where ' .. want .. ' belongs'\n"
    "      if f[1] == text then return text, false end\n"
    "      redis.call('HSET', req, 'status', 4, 'errcode', " + std::to_string(QLX_ERROR_FILE_READ) + ", 'errmsg', text)\n"
    "      keep(req, gone, cfg)\n"
    "      return text, true\n"
    "    end\n"
    "  end\n"
    "end\n";
// Queues attempt `attempt` of request `id`: its level in the group's levels
// (scored by priority), an entry in the level's stream and the stream's
// consumer group (made here, while the server takes writes: a worker could
// not make it on a full server). A levels key or stream that holds another
// type (a foreign write: every submission would fail on it) is replaced, so
// that the group is served again.
const std::string kQueue =
    "local function replaced(key, ok, e)\n"
    "  if ok then return false end\n"
    "  local text = type(e) == 'table' and e.err or tostring(e)\n"
    "  if string.sub(text, 1, 9) ~= 'WRONGTYPE' then error(e, 0) end\n"
    "  redis.call('DEL', key)\n"
    "  return true\n"
    "end\n"
    "local function queue(levels, score, level, stream, id, attempt)\n"
    "  if replaced(levels, pcall(redis.call, 'ZADD', levels, score, level)) then\n"
    "    redis.call('ZADD', levels, score, level)\n"
    "  end\n"
    "  if replaced(stream, pcall(redis.call, 'XADD', stream, '*', 'id', id, 'attempt', attempt)) then\n"
    "    redis.call('XADD', stream, '*', 'id', id, 'attempt', attempt)\n"
    "  end\n"
    "  pcall(redis.call, 'XGROUP', 'CREATE', stream, 'workers', '0')\n"  // BUSYGROUP when it exists
    "end\n";
// The scripts' answer for a request that unreadable() found so.
constexpr long long kUnreadableAnswer = -3;

}  // namespace

// KEYS: request, queue stream, priority levels. ARGV: id, request text,
// group, priority, queue timeout in ms (-1 none), submission token, the
// server time (ms) after which the call stores nothing. 1, or 0 when the
// identifier is taken by another submission, or -1 when the call came too
// late. The token makes a repeated call (its first reply lost on a broken
// or timed-out link) find the request that the first call stored instead
// of storing a second one; the time limit makes a call that the client
// gave up on (the server was too slow) store nothing when it runs at last.
// The entry is queued before the request is stored: a script stopped
// halfway leaves at most an entry that names no request (dropped by the
// worker that meets it), never a request that no entry stands for.
const std::string kSubmitScript =
    kWrites + kNow + kQueue +
    "if redis.call('EXISTS', KEYS[1]) == 1 then\n"
    "  if redis.call('HGET', KEYS[1], 'token') == ARGV[6] then return 1 end\n"
    "  return 0\n"
    "end\n"
    "if now > tonumber(ARGV[7]) then return -1 end\n"
    "local deadline = 0\n"
    "if tonumber(ARGV[5]) >= 0 then deadline = now + tonumber(ARGV[5]) end\n"
    "queue(KEYS[3], ARGV[4], ARGV[4], KEYS[2], ARGV[1], 1)\n"
    "redis.call('HSET', KEYS[1], 'model', ARGV[2], 'status', 2, 'errcode', 0, 'errmsg', '',\n"
    "  'group', ARGV[3], 'prio', ARGV[4], 'timeout', ARGV[5], 'deadline', deadline,\n"
    "  'attempt', 1, 'abort', 0, 'started', 0, 'worker', '', 'owners', 0, 'fin', '',\n"
    "  'solution', '', 'token', ARGV[6])\n"
    "return 1\n";

// KEYS: request, gone marker, retention. {status, errcode, errmsg}, nil
// when there is no request. A request still queued past its deadline
// fails here, and so does one that cannot be read.
const std::string kStateScript =
    kMayRunFull + kKeep + kUnreadable + kWhyNotStarted +
    "local h = redis.call('HMGET', KEYS[1], 'status', 'errcode', 'errmsg', 'started', 'deadline', 'needs')\n"
    "if redis.call('EXISTS', KEYS[1]) == 0 then return nil end\n"
    "local bad = unreadable(KEYS[1], KEYS[2], KEYS[3])\n"
    "if bad then return {'4', '" + std::to_string(QLX_ERROR_FILE_READ) + "', bad} end\n"
    "if h[1] == '2' and h[4] == '0' and tonumber(h[5]) > 0 then\n" + kNow +
    "  if now > tonumber(h[5]) + " + std::to_string(kPickUpMs) + " then\n"
    "    h[2], h[3] = not_started(h[6])\n"
    "    redis.call('HSET', KEYS[1], 'status', 4, 'errcode', h[2], 'errmsg', h[3])\n"
    "    keep(KEYS[1], KEYS[2], KEYS[3])\n"
    "    h[1] = '4'\n"
    "    h[2] = tostring(h[2])\n"
    "  end\n"
    "end\n"
    "return {h[1], h[2], h[3]}\n";

// The abort, retry and discard scripts take a token that the client chose
// for the call: a call run again on a new link (with the same token) finds
// the token its first run stored and answers as that run did; a call whose
// first run never reached the server finds none and is decided afresh.

// KEYS: request, gone marker, retention. ARGV: token. 1 aborted, 0 not in
// progress, -1 no request, -3 unreadable (failed here).
const std::string kAbortScript =
    kMayRunFull + kKeep + kUnreadable +
    "local h = redis.call('HMGET', KEYS[1], 'status', 'atoken')\n"
    "if redis.call('EXISTS', KEYS[1]) == 0 then return -1 end\n"
    "if h[2] == ARGV[1] then return 1 end\n"
    "if unreadable(KEYS[1], KEYS[2], KEYS[3]) then return -3 end\n"
    "if h[1] ~= '1' and h[1] ~= '2' then return 0 end\n"
    "redis.call('HSET', KEYS[1], 'status', 3, 'abort', 1, 'errcode', 0, 'errmsg', '', 'atoken', ARGV[1])\n"
    "keep(KEYS[1], KEYS[2], KEYS[3])\n"
    "return 1\n";

// KEYS: request, queue stream, priority levels, gone marker, retention.
// ARGV: id, token. 1 queued again, 0 neither aborted nor failed, -1 no
// request, -3 unreadable (failed here).
const std::string kRetryScript =
    kWrites + kNow + kKeep + kUnreadable + kQueue +
    "local h = redis.call('HMGET', KEYS[1], 'status', 'timeout', 'prio', 'rtoken', 'attempt')\n"
    "if redis.call('EXISTS', KEYS[1]) == 0 then return -1 end\n"
    "if h[4] == ARGV[2] then return 1 end\n"
    "if unreadable(KEYS[1], KEYS[4], KEYS[5]) then return -3 end\n"
    "if h[1] ~= '3' and h[1] ~= '4' then return 0 end\n"
    "local deadline = 0\n"
    "if tonumber(h[2]) >= 0 then deadline = now + tonumber(h[2]) end\n"
    "local a = tonumber(h[5]) + 1\n"
    "queue(KEYS[3], h[3], h[3], KEYS[2], ARGV[1], a)\n"
    "redis.call('HSET', KEYS[1], 'status', 2, 'errcode', 0, 'errmsg', '', 'abort', 0, 'attempt', a,\n"
    "  'started', 0, 'worker', '', 'owners', 0, 'fin', '', 'deadline', deadline, 'solution', '',\n"
    "  'rtoken', ARGV[2])\n"
    "redis.call('PERSIST', KEYS[1])\n"
    "return 1\n";

// KEYS: request, gone marker. ARGV: seconds to remember, token (kept as
// the gone marker's value). 1 discarded, -2 discarded before (or
// expired), -1 no request.
const std::string kDiscardScript =
    kMayRunFull +
    "if redis.call('EXISTS', KEYS[1]) == 1 then\n"
    "  redis.call('DEL', KEYS[1])\n"
    "  redis.call('SET', KEYS[2], ARGV[2], 'EX', ARGV[1])\n"
    "  return 1\n"
    "end\n"
    "local g = redis.call('GET', KEYS[2])\n"
    "if g == ARGV[2] then return 1 end\n"
    "if g then return -2 end\n"
    "return -1\n";

// KEYS: request, queue stream, gone marker, retention, priority levels.
// ARGV: attempt, worker name, stream entry, takeover (1: an entry idle for
// the worker's claim time), the worker's claim time in ms, most owners, the
// entry's level. {'run', request text, started before (0 or 1)} when the
// worker may solve it now; {'busy'} when the entry is the live owner's own;
// {'duplicate'} (the entry dropped) when it is another entry of a request
// that a live owner runs (a second entry of the same attempt); {'skip'}
// (the entry dropped) when it is gone, finished, aborted or superseded by a
// retry; {'expired'} when it failed for its queue timeout; {'failed'} when
// as many workers as allowed took it and stopped answering; {'unreadable',
// text} when it failed here for a field that cannot be read; {'wrongtype'}
// (the entry dropped) when the request key holds another type than a hash.
//
// Ownership goes by renewal, not by entry: the owner's last renewal
// (`renewed`, server ms, set here and by the renew script) decides whether
// it is alive, against its own claim time (stored with its claim) and a
// grace of half that, at least a second, so that a renewal that a loaded
// machine delays never costs a live owner its work, and workers with
// different claim times never take each other's live work. Only an owner
// silent for that long loses the request, to whichever of its entries a
// worker meets first; the checks and the claim are one script, so an owner
// that renews in between keeps it. A request whose owner records no
// renewals (a worker of an earlier version) is taken over as before, when
// its own entry has been idle for the owner's claim time.
const std::string kStartScript =
    kMayRunFull + kNow + kKeep + kUnreadable + kDrop + kWhyNotStarted +
    "local read, h = pcall(redis.call, 'HMGET', KEYS[1], 'status', 'attempt', 'deadline', 'started', 'owners',\n"
    "  'claim', 'needs', 'worker', 'entry', 'level', 'renewed')\n"
    "if not read then\n"
    "  local text = type(h) == 'table' and h.err or tostring(h)\n"
    "  if string.sub(text, 1, 9) ~= 'WRONGTYPE' then error(h, 0) end\n"
    "  drop(KEYS[2], ARGV[3], KEYS[5], ARGV[7])\n"
    "  return {'wrongtype'}\n"
    "end\n"
    "if h[1] or h[2] or h[3] or h[4] then\n"  // a request (its status may be missing)
    "  local bad, now_failed = unreadable(KEYS[1], KEYS[3], KEYS[4])\n"
    "  if bad then\n"
    "    drop(KEYS[2], ARGV[3], KEYS[5], ARGV[7])\n"
    "    if now_failed then return {'unreadable', bad} end\n"
    "    return {'skip'}\n"
    "  end\n"
    "end\n"
    "if not h[1] or h[1] ~= '2' or h[2] ~= ARGV[1] then drop(KEYS[2], ARGV[3], KEYS[5], ARGV[7]) return {'skip'} end\n"
    "local claim = tonumber(h[6]) or tonumber(ARGV[5])\n"
    "local owner = h[4] == '1' and h[8] and h[8] ~= ''\n"
    "local mine = owner and h[9] == ARGV[3] and h[10] == ARGV[7]\n"
    "local renewed = tonumber(h[11])\n"
    "local idle = claim\n"
    "if owner and renewed then\n"
    "  if now - renewed <= claim + math.max(1000, math.floor(claim / 2)) then\n"
    "    if mine then return {'busy'} end\n"
    "    drop(KEYS[2], ARGV[3], KEYS[5], ARGV[7])\n"
    "    return {'duplicate'}\n"
    "  end\n"
    "  idle = 0\n"  // the owner is silent: its renewals decided, not this entry's idle time
    "elseif owner and not mine and (h[9] or ARGV[4] ~= '1') then\n"  // not the owner's: a new delivery, or beside a recorded entry
    "  drop(KEYS[2], ARGV[3], KEYS[5], ARGV[7])\n"
    "  return {'duplicate'}\n"
    "end\n"
    "if ARGV[4] == '1' then\n"
    "  local c = redis.call('XCLAIM', KEYS[2], 'workers', ARGV[2], idle, ARGV[3], 'JUSTID')\n"
    "  if #c == 0 then return {'busy'} end\n"
    "end\n"
    "if h[4] ~= '1' and tonumber(h[3]) > 0 then\n"
    "  local taken = now\n"  // the wait ends when a worker took the entry off the queue
    "  local p = redis.call('XPENDING', KEYS[2], 'workers', ARGV[3], ARGV[3], 1)\n"
    "  if p[1] then taken = now - tonumber(p[1][3]) end\n"
    "  if taken > tonumber(h[3]) + " + std::to_string(kPickUpMs) + " then\n"
    "    local code, text = not_started(h[7])\n"
    "    redis.call('HSET', KEYS[1], 'status', 4, 'errcode', code, 'errmsg', text)\n"
    "    keep(KEYS[1], KEYS[3], KEYS[4])\n"
    "    drop(KEYS[2], ARGV[3], KEYS[5], ARGV[7])\n"
    "    return {'expired'}\n"
    "  end\n"
    "end\n"
    "local owners = tonumber(h[5]) or 0\n"
    "if owners >= tonumber(ARGV[6]) then\n"
    "  redis.call('HSET', KEYS[1], 'status', 4, 'errcode', 10030, 'errmsg',\n"
    "    'Batch request failed: the ' .. owners .. ' workers that took it stopped answering'\n"
    "    .. ' (killed, paused or cut off from the server) before it was solved')\n"
    "  keep(KEYS[1], KEYS[3], KEYS[4])\n"
    "  drop(KEYS[2], ARGV[3], KEYS[5], ARGV[7])\n"
    "  return {'failed'}\n"
    "end\n"
    "redis.call('HSET', KEYS[1], 'started', 1, 'worker', ARGV[2], 'owners', owners + 1, 'claim', ARGV[5],\n"
    "  'entry', ARGV[3], 'level', ARGV[7], 'renewed', now)\n"
    "return {'run', redis.call('HGET', KEYS[1], 'model'), h[4] == '1' and '1' or '0'}\n";

// KEYS: request, queue stream. ARGV: attempt, worker name, stream entry.
// 1 when the request is still this worker's (SUBMITTED, this attempt, this
// worker, not aborted): the renewal's server time is stored (`renewed`,
// which keeps other workers from taking it over) and its entry's idle time
// reset (so that the workers' scans for silent owners pass it by); 0 when
// it is not (the worker stops).
const std::string kRenewScript =
    kMayRunFull + kNow +
    "local h = redis.call('HMGET', KEYS[1], 'status', 'attempt', 'worker', 'abort')\n"
    "if not h[1] or h[1] ~= '2' or h[2] ~= ARGV[1] or h[3] ~= ARGV[2] or h[4] == '1' then return 0 end\n"
    "redis.call('HSET', KEYS[1], 'renewed', now)\n"
    "redis.call('XCLAIM', KEYS[2], 'workers', ARGV[2], 0, ARGV[3], 'JUSTID')\n"
    "return 1\n";

// KEYS: request, queue stream, gone marker, retention, priority levels.
// ARGV: attempt, worker name, stream entry, status ('' to give the request
// up), error code, error text, JSON solution, the entry's level. 1 stored
// (also when an earlier call whose reply was lost stored it); 0 when the
// request is no longer this worker's to finish (aborted, discarded,
// retried, or taken over: a late result is dropped). The entry goes with
// the outcome, or when it no longer stands for a live request or is not the
// owner's; the entry of a request taken over stays with its new owner.
const std::string kFinishScript =
    kMayRunFull + kKeep + kDrop +
    "local h = redis.call('HMGET', KEYS[1], 'status', 'attempt', 'worker', 'fin', 'entry', 'level')\n"
    "if h[1] and h[2] == ARGV[1] and h[4] == ARGV[2] then drop(KEYS[2], ARGV[3], KEYS[5], ARGV[8]) return 1 end\n"
    "local live = h[1] == '2' and h[2] == ARGV[1]\n"
    "if live and h[3] == ARGV[2] and ARGV[4] ~= '' then\n"
    "  redis.call('HSET', KEYS[1], 'status', ARGV[4], 'errcode', ARGV[5], 'errmsg', ARGV[6],\n"
    "    'solution', ARGV[7], 'fin', ARGV[2])\n"
    "  keep(KEYS[1], KEYS[3], KEYS[4])\n"
    "  drop(KEYS[2], ARGV[3], KEYS[5], ARGV[8])\n"
    "  return 1\n"
    "end\n"
    "if not live or (h[5] and (h[5] ~= ARGV[3] or h[6] ~= ARGV[8])) then drop(KEYS[2], ARGV[3], KEYS[5], ARGV[8]) end\n"
    "return 0\n";

// KEYS: request, queue stream, the stream to queue it in, priority levels,
// the group's workers that have SCIP, gone marker, retention. ARGV:
// attempt, worker name, stream entry, its level, the level to queue it in
// (its stream is the third key), started before (0 or 1), what the request
// needs ('' when the worker only stops), request id. Hands a request that
// this worker owns back untouched, for another worker to take now: its
// owner count goes back (no strike) and the entry is queued anew. A
// request that needs an engine which no live worker of the group has, and
// has no queue timeout to wait for one, fails with that text instead
// (10024). 1 handed back, 2 failed, 0 not this worker's.
const std::string kHandBackScript =
    kMayRunFull + kNow + kKeep + kDrop + kQueue +
    "local h = redis.call('HMGET', KEYS[1], 'status', 'attempt', 'worker', 'abort', 'owners', 'deadline', 'prio')\n"
    "if h[1] ~= '2' or h[2] ~= ARGV[1] or h[3] ~= ARGV[2] or h[4] == '1' then return 0 end\n"
    "if ARGV[7] ~= '' then\n"
    "  redis.call('ZREMRANGEBYSCORE', KEYS[5], '-inf', now)\n"
    "  if redis.call('ZCARD', KEYS[5]) == 0 and (tonumber(h[6]) == 0 or ARGV[6] == '1') then\n"
    "    redis.call('HSET', KEYS[1], 'status', 4, 'errcode', 10024, 'errmsg', ARGV[7])\n"
    "    keep(KEYS[1], KEYS[6], KEYS[7])\n"
    "    drop(KEYS[2], ARGV[3], KEYS[4], ARGV[4])\n"
    "    return 2\n"
    "  end\n"
    "end\n"
    "local owners = math.max(0, (tonumber(h[5]) or 1) - 1)\n"
    "queue(KEYS[4], tonumber(h[7]) or 0, ARGV[5], KEYS[3], ARGV[8], ARGV[1])\n"
    "redis.call('HSET', KEYS[1], 'worker', '', 'started', ARGV[6], 'owners', owners, 'needs', ARGV[7])\n"
    "drop(KEYS[2], ARGV[3], KEYS[4], ARGV[4])\n"
    "return 1\n";

// KEYS: a level's stream, priority levels. ARGV: the level. Takes a level
// whose stream is empty (or gone) out of the group's levels: 1, else 0.
const std::string kForgetLevelScript =
    kMayRunFull +
    "if redis.call('XLEN', KEYS[1]) ~= 0 then return 0 end\n"
    "redis.call('ZREM', KEYS[2], ARGV[1])\n"
    "return 1\n";

// KEYS: the worker's presence key, retention, the group's workers that
// have SCIP. ARGV: what the worker does, the key's life in ms, the
// worker's retention time in seconds, 1 when it has SCIP, its name.
const std::string kPresenceScript =
    kMayRunFull + kNow +
    "redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2])\n"
    "redis.call('SET', KEYS[2], ARGV[3])\n"
    "if ARGV[4] == '1' then\n"
    "  redis.call('ZADD', KEYS[3], now + tonumber(ARGV[2]), ARGV[5])\n"
    "  redis.call('ZREMRANGEBYSCORE', KEYS[3], '-inf', now)\n"
    "end\n"
    "return 1\n";

namespace {

// A command that one side runs on keys under rzb:: the name an operator
// grants, and the command with arguments on sample keys (the locals that
// rights_script binds), a Lua table for redis.acl_check_cmd. EVAL is not
// listed: a user without it cannot run the check either.
struct RightUse {
  const char *name;
  const char *lua;
};

// What a client runs: its calls' commands and those of the submit, state,
// abort, retry and discard scripts.
constexpr RightUse kClientUses[] = {
    {"TIME", "{'TIME'}"},
    {"EXISTS", "{'EXISTS', req}"},
    {"EXISTS", "{'EXISTS', gone}"},
    {"HGET", "{'HGET', req, 'f'}"},
    {"HMGET", "{'HMGET', req, 'f'}"},
    {"HSET", "{'HSET', req, 'f', 'v'}"},
    {"PERSIST", "{'PERSIST', req}"},
    {"EXPIRE", "{'EXPIRE', req, '1'}"},
    {"SET", "{'SET', gone, 'v'}"},
    {"GET", "{'GET', ret}"},
    {"GET", "{'GET', gone}"},
    {"DEL", "{'DEL', req}"},
    {"DEL", "{'DEL', levels}"},
    {"DEL", "{'DEL', q}"},
    {"ZADD", "{'ZADD', levels, '0', '0'}"},
    {"XADD", "{'XADD', q, '*', 'f', 'v'}"},
    {"XGROUP CREATE", "{'XGROUP', 'CREATE', q, 'workers', '0'}"},
};

// What a worker runs: its own commands and those of its scripts.
constexpr RightUse kWorkerUses[] = {
    {"TIME", "{'TIME'}"},
    {"HGET", "{'HGET', req, 'f'}"},
    {"HMGET", "{'HMGET', req, 'f'}"},
    {"HSET", "{'HSET', req, 'f', 'v'}"},
    {"EXPIRE", "{'EXPIRE', req, '1'}"},
    {"SET", "{'SET', gone, 'v'}"},
    {"GET", "{'GET', ret}"},
    {"SET", "{'SET', me, 'v'}"},
    {"DEL", "{'DEL', me}"},
    {"DEL", "{'DEL', levels}"},
    {"DEL", "{'DEL', q}"},
    {"ZREVRANGE", "{'ZREVRANGE', levels, '0', '-1'}"},
    {"ZADD", "{'ZADD', levels, '0', '0'}"},
    {"ZADD", "{'ZADD', can, '0', '0'}"},
    {"ZREM", "{'ZREM', levels, '0'}"},
    {"ZREM", "{'ZREM', can, '0'}"},
    {"ZCARD", "{'ZCARD', can}"},
    {"ZREMRANGEBYSCORE", "{'ZREMRANGEBYSCORE', can, '0', '0'}"},
    {"XREADGROUP", "{'XREADGROUP', 'GROUP', 'workers', 'w', 'COUNT', '1', 'STREAMS', q, '>'}"},
    {"XPENDING", "{'XPENDING', q, 'workers'}"},
    {"XCLAIM", "{'XCLAIM', q, 'workers', 'w', '0', '0-1'}"},
    {"XRANGE", "{'XRANGE', q, '-', '+'}"},
    {"XACK", "{'XACK', q, 'workers', '0-1'}"},
    {"XDEL", "{'XDEL', q, '0-1'}"},
    {"XADD", "{'XADD', q, '*', 'f', 'v'}"},
    {"XLEN", "{'XLEN', q}"},
    {"XGROUP CREATE", "{'XGROUP', 'CREATE', q, 'workers', '0', 'MKSTREAM'}"},
};

const std::vector<RightUse> &uses(Side side) {
  static const std::vector<RightUse> client(std::begin(kClientUses), std::end(kClientUses)),
      worker(std::begin(kWorkerUses), std::end(kWorkerUses));
  return side == Side::Client ? client : worker;
}

// The names of `side`'s commands, each once, EVAL first.
std::vector<std::string> needed(Side side) {
  std::vector<std::string> names = {"EVAL"};
  for (const RightUse &u : uses(side))
    if (std::find(names.begin(), names.end(), u.name) == names.end()) names.push_back(u.name);
  return names;
}

std::string joined(const std::vector<std::string> &names) {
  std::string out;
  for (size_t k = 0; k < names.size(); ++k) out += (k ? ", " : "") + names[k];
  return out;
}

}  // namespace

const std::string &rights_script(Side side) {
  static const auto make = [](Side s) {
    std::string lua =
        "#!lua flags=no-writes,allow-oom\n"
        "local req, gone, ret, levels, q, me, can = ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6], ARGV[7]\n"
        "local uses = {\n";
    for (const RightUse &u : uses(s)) lua += std::string("  ") + u.lua + ",\n";
    return lua +
           "}\n"
           "local missing = {}\n"
           "for i, u in ipairs(uses) do\n"
           "  if not redis.acl_check_cmd(unpack(u)) then table.insert(missing, i) end\n"
           "end\n"
           "return missing\n";
  };
  static const std::string client = make(Side::Client), worker = make(Side::Worker);
  return side == Side::Client ? client : worker;
}

std::vector<std::string> rights_keys(const std::string &group, const std::string &worker) {
  const std::string id = "00000000-0000-0000-0000-000000000000";
  return {req_key(id),        gone_key(id),      retention_key(), levels_key(group), queue_key(group, "0"),
          worker_key(worker), engine_key(group, "SCIP")};
}

std::vector<std::string> missing_rights(Side side, const RedisValue &reply) {
  std::vector<std::string> missing;
  if (reply.error()) {
    if (rights_reply(reply.str)) missing.push_back("EVAL");
    return missing;
  }
  const std::vector<RightUse> &all = uses(side);
  for (const RedisValue &e : reply.elements) {
    if (e.integer < 1 || e.integer > static_cast<long long>(all.size())) continue;
    std::string name = all[e.integer - 1].name;
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(name);
  }
  return missing;
}

std::string rights_text(Side side, const std::string &address, const std::string &user,
                        const std::vector<std::string> &missing, const std::string &refusal) {
  const char *who = side == Side::Client ? "client" : "worker";
  std::string text = "The batch manager " + address + " does not let this " + who + "'s ACL user '" +
                     printable(user.empty() ? "default" : user) + "' run ";
  text += missing.empty() ? "what it needs (" + printable(refusal) + ")" : joined(missing);
  return text + "; a " + who + " needs " + joined(needed(side)) + " on the keys rzb:*";
}

bool rights_reply(const std::string &reply) {
  return reply.compare(0, 6, "NOPERM") == 0 || reply.find("can't run this command") != std::string::npos ||
         reply.find("no permissions to") != std::string::npos;
}

std::string wrong_type_text(const std::string &id) {
  return "Cannot read batch request '" + id + "': its key " + req_key(id) +
         " holds another type than the hash a request is (written by something other than this library)";
}

std::string printable(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace redis_store

using namespace redis_store;

// What a handle keeps to reach its manager (in memory only; the password's
// bytes are wiped when the handle goes), how long a call may keep trying to
// reach it (ServerTimeout), and the group (CSGroup, else WorkerPool) whose
// keys the check of the user's rights names.
struct RedisLink {
  RedisAddress addr;
  RedisLogin login;
  int patience_s = 60;
  std::string group;
  ~RedisLink() {
    volatile char *p = login.secret.data();
    for (size_t k = 0; k < login.secret.size(); ++k) p[k] = 0;
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// A reply that says the server did not run the command and will later (a
// long script running, the data set loading): the call waits and tries
// again.
constexpr int kServerBusy = -1;
// A refusal for want of rights: the call ends, naming what the ACL user
// may not run.
constexpr int kNoRights = -2;
// Taken off the submission's time limit on the server, against a server
// clock that runs a little slower than ours or is set back.
constexpr long long kSubmitMarginMs = 500;

int link_from(Env *e, const std::string &manager, RedisLink &link, std::string &err) {
  if (int rc = parse_redis_address(manager, link.addr, err)) return rc;
  link.login.user = e->params.sval(pid().CSAPIAccessID);
  link.login.secret = e->params.sval(pid().CSAPISecret);
  link.patience_s = e->params.ival(pid().ServerTimeout);
  link.group = group_name(e->params.sval(pid().CSGroup), e->params.sval(pid().WorkerPool));
  return 0;
}

Clock::time_point patience_end(const RedisLink &link) {
  return Clock::now() + std::chrono::seconds(link.patience_s);
}

long long ms_until(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
}

// One command whose error reply fails the body: a full server's refusal
// becomes QLX_ERROR_JOB_REJECTED naming its memory limit, a refusal for
// want of rights kNoRights with the server's text in `err`.
bool run(RedisConn &c, const std::vector<std::string> &args, RedisValue &v, std::string &err, int &rc) {
  if (c.ok(args, v, err)) return true;
  if (v.error() && out_of_memory_reply(v.str)) {
    rc = QLX_ERROR_JOB_REJECTED;
    err = out_of_memory_text(c.address());
  } else if (v.error() && (v.str.compare(0, 5, "BUSY ") == 0 || v.str.compare(0, 8, "LOADING ") == 0)) {
    rc = kServerBusy;
  } else if (v.error() && rights_reply(v.str)) {
    rc = kNoRights;
    err = v.str;
  }
  return false;
}

// The question which of a client's commands the link's ACL user may not run.
std::vector<std::string> rights_call(const RedisLink &link) {
  std::vector<std::string> args = {"EVAL", rights_script(Side::Client), "0"};
  for (std::string &k : rights_keys(link.group, "")) args.push_back(std::move(k));
  return args;
}

// The text of a refusal for want of rights (`refusal`, the server's):
// what the link's ACL user may not run of all that a client runs, asked on
// the same connection.
std::string no_rights_text(const RedisLink &link, RedisConn &c, const std::string &refusal) {
  RedisValue v;
  std::string err;
  std::vector<std::string> missing;
  if (c.cmd(rights_call(link), v, err)) missing = missing_rights(Side::Client, v);
  return rights_text(Side::Client, c.address(), link.login.user, missing, refusal);
}

// Whether the link's ACL user may run all that a client runs, asked once
// per process and login, on the first call: a user without a right is told
// which at once, so that a submission never stores a request that its user
// could not open. False with `rc` set when it may not (or the server
// refused the question), else as run().
bool rights_found(const RedisLink &link, RedisConn &c, std::string &err, int &rc) {
  if (RedisPool::rights_found(link.addr, link.login)) return true;
  RedisValue v;
  if (!run(c, rights_call(link), v, err, rc)) return false;
  std::vector<std::string> missing = missing_rights(Side::Client, v);
  if (!missing.empty()) {
    rc = QLX_ERROR_NETWORK;
    err = rights_text(Side::Client, c.address(), link.login.user, missing, "");
    return false;
  }
  RedisPool::note_rights(link.addr, link.login);
  return true;
}

// Set once for the rest of the process (redis_stop_waits): calls give up
// after the try under way instead of waiting out their ServerTimeout.
std::atomic<bool> g_waits_stopped{false};
// How long redis_stop_waits lets the commands under way wait for their
// replies before it cuts their links.
constexpr int kStopGraceMs = 1000;

// Sleeps `ms`, in steps that look at g_waits_stopped; false when it is set.
bool pause_unless_stopped(long long ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (!g_waits_stopped.load(std::memory_order_acquire)) {
    const long long left = ms_until(end);
    if (left <= 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 20LL)));
  }
  return false;
}

// Runs `body` on a connection until it succeeds, fails for good, or the
// call's patience (`until`, from ServerTimeout) is spent. A link that
// breaks or stays silent (a server restarting, frozen or busy, a cut
// link) is replaced by a new one and the body runs again, after a pause
// that grows to a second: every body is written so that running it twice
// does what running it once would (the first run's reply may be the thing
// that was lost, or the first run may never have reached the server; the
// submission and the status scripts carry a token for that). Each attempt
// waits for a reply at most a quarter of the patience (from 1 to 10 s),
// so that a silent link is given up while there is time for another. A
// refused login, a missing hiredis and a refusal by the server end the
// call at once; a refusal for want of rights names the commands that the
// user may not run (the user's rights are checked first, once per process
// and login). Once redis_stop_waits() was called (the process is exiting),
// a failed try is the last: the call ends after the try under way (a
// server that is down refuses at once; a try waits at most 2 s for the
// connection, and its wait for a reply is cut off a second after the stop:
// RedisConn::cut_all).
// `body` returns false on a failure, with `err` set, and may set `rc`.
template <class F>
int with_conn(const RedisLink &link, Clock::time_point until, std::string &err, F &&body) {
  const long long slice = std::clamp<long long>(link.patience_s * 250LL, 1000, 10000);
  long long pause = 50;
  for (int attempt = 0;; ++attempt) {
    int wait = static_cast<int>(std::clamp<long long>(ms_until(until), 1, slice));
    std::unique_ptr<RedisConn> c;
    bool refused = false;
    int rc = attempt == 0 ? RedisPool::take(link.addr, link.login, c, err, &refused, wait)
                          : RedisConn::open(link.addr, link.login, c, err, &refused, wait);
    if (rc == 0) {
      bool ok = rights_found(link, *c, err, rc) && body(*c, rc);
      if (rc == kNoRights) {
        err = no_rights_text(link, *c, err);
        rc = QLX_ERROR_NETWORK;
      }
      bool broken = c->broken();
      RedisPool::give(link.addr, link.login, std::move(c));
      if (ok) return rc;
      if (!broken && rc != kServerBusy) return rc ? rc : QLX_ERROR_NETWORK;
    } else if (refused || rc != QLX_ERROR_NETWORK) {
      return rc;
    }
    if (ms_until(until) <= pause) {
      err += "; gave up after " + std::to_string(link.patience_s) + " s (ServerTimeout)";
      return QLX_ERROR_NETWORK;
    }
    if (!pause_unless_stopped(pause)) {
      err += "; gave up waiting: the process is exiting";
      return QLX_ERROR_NETWORK;
    }
    pause = std::min(pause * 2, 1000LL);
  }
}

template <class F>
int with_conn(const RedisLink &link, std::string &err, F &&body) {
  return with_conn(link, patience_end(link), err, std::forward<F>(body));
}

int no_request(Env *e, const std::string &id) {
  return e->fail(QLX_ERROR_INVALID_ARGUMENT, "No batch request with ID '" + id + "'");
}
int gone(Env *e, const std::string &id) {
  return e->fail(QLX_ERROR_DATA_NOT_AVAILABLE,
                 "Batch request '" + id + "' has been discarded (or its retention time has passed)");
}
// Neither the request nor its gone marker is there: an identifier that a
// submission made (issued_batch_id) was stored once, so the server lost it.
int unknown(Env *e, const RedisLink &link, const std::string &id) {
  if (!issued_batch_id(id)) return no_request(e, id);
  return e->fail(QLX_ERROR_INVALID_ARGUMENT,
                 "Batch request '" + id + "' is not on the batch manager " + link.addr.text +
                     ": it may have been lost in a server restart (only a server with appendonly yes and "
                     "appendfsync always keeps every accepted request)");
}

// A failed call on request `id`: the server's refusal to read a request
// key that holds another type than a hash (a foreign write) becomes a text
// that says so, 10012, as an unreadable field does; other failures pass.
int call_failed(Env *e, const std::string &id, int rc, const std::string &err) {
  if (err.find("WRONGTYPE") != std::string::npos) return e->fail(QLX_ERROR_FILE_READ, wrong_type_text(id));
  return e->fail(rc, err);
}

// The request's status, error code and text into `b`; 10005 for a
// discarded (or expired) request, 10003 for an unknown one.
int read_state(Env *e, const RedisLink &link, const std::string &id, Batch &b) {
  std::string err;
  RedisValue v, g;
  int rc = with_conn(link, err, [&](RedisConn &c, int &rc) {
    if (!run(c, {"EVAL", kStateScript, "3", req_key(id), gone_key(id), retention_key()}, v, err, rc)) return false;
    if (v.nil()) return run(c, {"EXISTS", gone_key(id)}, g, err, rc);
    return true;
  });
  if (rc) return call_failed(e, id, rc, err);
  if (v.nil()) return g.integer ? gone(e, id) : unknown(e, link, id);
  if (v.elements.size() != 3) return e->fail(QLX_ERROR_NETWORK, "Unexpected reply from the batch manager");
  b.status = std::atoi(v.elements[0].str.c_str());
  b.errcode = std::atoi(v.elements[1].str.c_str());
  b.errmsg = v.elements[2].str;
  return 0;
}

}  // namespace

int redis_submit(Model *m, std::string &id) {
  RedisLink link;
  std::string err;
  const ParamValues &p = m->env()->params;
  if (int rc = link_from(m->env(), p.sval(pid().CSManager), link, err)) return m->fail(rc, err);
  std::string group = group_name(p.sval(pid().CSGroup), p.sval(pid().WorkerPool));
  if (!valid_group(group))
    return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                   "CSGroup (or WorkerPool) must be 1 to 64 letters, digits, '_', '.' or '-'");
  // The model is the call's until it returns (the interpreter may run
  // other threads meanwhile): changes and its freeing are refused.
  RunClaim claim(m, solve_state(m));
  if (int rc = claim.status()) return rc;
  std::string text;
  if (int rc = encode_request(m, text, err)) return m->fail(rc, "Cannot write the model for the batch manager: " + err);
  std::string prio = std::to_string(p.ival(pid().CSPriority));
  double timeout = p.dval(pid().CSQueueTimeout);
  std::string timeout_ms = timeout < 0 ? "-1" : timeout > 1e12 ? "1000000000000000" : std::to_string(static_cast<long long>(timeout * 1000));
  // The identifier and a token are chosen before the call, and so is the
  // server time after which the submission stores nothing (from the
  // server's clock, read first): a call repeated on a new link finds the
  // request that an earlier run stored, and a run that the server gets to
  // only after this call has given up stores nothing. So the caller gets
  // the one identifier, or an error after which no request appears.
  const std::string token = new_batch_id();
  id = new_batch_id();
  const Clock::time_point until = patience_end(link);
  std::string last_ms;  // the server time limit, once known
  bool unanswered = false;  // a submission went out whose outcome is unknown
  bool too_late = false;
  RedisValue v;
  int rc = with_conn(link, until, err, [&](RedisConn &c, int &rc) {
    if (last_ms.empty()) {
      RedisValue t;
      if (!run(c, {"TIME"}, t, err, rc)) return false;
      if (t.elements.size() != 2) {
        err = "Unexpected reply from the batch manager " + link.addr.text + " to TIME";
        return false;
      }
      // Measured from the reply: the server's clock has run at least as
      // long as ours by the time this call gives up, so a run that
      // arrives after that finds the limit passed.
      long long server_ms = std::atoll(t.elements[0].str.c_str()) * 1000 + std::atoll(t.elements[1].str.c_str()) / 1000;
      last_ms = std::to_string(server_ms + ms_until(until) - kSubmitMarginMs);
    }
    for (int tries = 0; tries < 4; ++tries) {
      unanswered = true;
      bool ok = run(c, {"EVAL", kSubmitScript, "3", req_key(id), queue_key(group, prio), levels_key(group), id, text,
                        group, prio, timeout_ms, token, last_ms},
                    v, err, rc);
      if (!c.broken()) unanswered = false;
      if (!ok) return false;
      if (v.integer == 1) return true;
      if (v.integer < 0) {
        too_late = true;
        return false;
      }
      id = new_batch_id();  // taken by another submission
    }
    err = "Cannot find a free batch request ID";
    return false;
  });
  if (too_late)
    return m->fail(QLX_ERROR_NETWORK, "The batch manager " + link.addr.text + " answered only after " +
                                          std::to_string(link.patience_s) +
                                          " s (ServerTimeout): the request was not stored");
  if (rc) {
    if (rc == QLX_ERROR_NETWORK)
      err += unanswered ? "; if the server stored the request before then, its ID is '" + id + "'"
                        : ": the request was not stored";
    id.clear();
    return m->fail(rc, err);
  }
  return 0;
}

int redis_link(Env *e, const std::string &manager, Batch &b) {
  auto link = std::make_shared<RedisLink>();
  std::string err;
  if (int rc = link_from(e, manager, *link, err)) return e->fail(rc, err);
  b.redis = std::move(link);
  return 0;
}

int redis_refresh(Batch *b) { return read_state(b->env(), *b->redis, b->id, *b); }

void redis_stop_waits() {
  g_waits_stopped.store(true, std::memory_order_release);
  RedisConn::cut_all(kStopGraceMs);
}

namespace {

// A request that a script found unreadable, and failed naming the field:
// the handle reads its state, and the call fails with that text.
int unreadable(Batch *b) {
  if (int rc = redis_refresh(b)) return rc;
  return b->env()->fail(QLX_ERROR_FILE_READ, b->errmsg);
}

// Runs one status script; its answer in `answer`. -1 and -2 mean "no
// request": 10005 or 10003 as the gone marker says; kUnreadableAnswer a
// request that cannot be read.
int run_script(Batch *b, const std::vector<std::string> &args, long long &answer) {
  std::string err;
  RedisValue v, g;
  int rc = with_conn(*b->redis, err, [&](RedisConn &c, int &rc) {
    if (!run(c, args, v, err, rc)) return false;
    if (v.integer < 0 && v.integer != kUnreadableAnswer) return run(c, {"EXISTS", gone_key(b->id)}, g, err, rc);
    return true;
  });
  if (rc) return call_failed(b->env(), b->id, rc, err);
  answer = v.integer;
  if (answer == kUnreadableAnswer) return unreadable(b);
  if (answer < 0) return g.integer ? gone(b->env(), b->id) : unknown(b->env(), *b->redis, b->id);
  return 0;
}

}  // namespace

int redis_abort(Batch *b) {
  long long a = 0;
  if (int rc = run_script(b, {"EVAL", kAbortScript, "3", req_key(b->id), gone_key(b->id), retention_key(),
                              new_batch_id()},
                          a))
    return rc;
  if (int rc = redis_refresh(b)) return rc;
  if (a == 0) return b->env()->fail(QLX_ERROR_INVALID_ARGUMENT, "Batch request is not in progress");
  return 0;
}

int redis_retry(Batch *b) {
  // The request's group and priority name its queue.
  std::string err;
  RedisValue v;
  int rc = with_conn(*b->redis, err, [&](RedisConn &c, int &rc) {
    return run(c, {"HMGET", req_key(b->id), "group", "prio"}, v, err, rc);
  });
  if (rc) return call_failed(b->env(), b->id, rc, err);
  if (v.elements.size() != 2 || v.elements[0].nil()) {
    Batch probe;
    int r = read_state(b->env(), *b->redis, b->id, probe);
    if (r) return r;
    // A request without its status (failed by the state script, naming it).
    if (probe.errcode == QLX_ERROR_FILE_READ) return b->env()->fail(QLX_ERROR_FILE_READ, probe.errmsg);
    return no_request(b->env(), b->id);
  }
  // A group that may not be part of a key is read by the state script,
  // which fails the request naming the field; a priority that is no number
  // is found by the retry script before it uses the key.
  std::string group = v.elements[0].str, prio = v.elements[1].str;
  if (!valid_group(group)) return unreadable(b);
  long long a = 0;
  if (int rc2 = run_script(b, {"EVAL", kRetryScript, "5", req_key(b->id), queue_key(group, prio), levels_key(group),
                               gone_key(b->id), retention_key(), b->id, new_batch_id()},
                           a))
    return rc2;
  if (int rc2 = redis_refresh(b)) return rc2;
  if (a == 0)
    return b->env()->fail(QLX_ERROR_INVALID_ARGUMENT, "Only an aborted or failed batch request can be retried");
  return 0;
}

int redis_discard(Batch *b) {
  long long a = 0;
  return run_script(b, {"EVAL", kDiscardScript, "2", req_key(b->id), gone_key(b->id), std::to_string(kGoneSeconds),
                        new_batch_id()},
                    a);
}

int redis_json(Batch *b, std::string &text) {
  std::string err;
  RedisValue v;
  int rc = with_conn(*b->redis, err, [&](RedisConn &c, int &rc) {
    return run(c, {"HMGET", req_key(b->id), "status", "solution"}, v, err, rc);
  });
  if (rc) return call_failed(b->env(), b->id, rc, err);
  if (v.elements.size() != 2 || v.elements[0].nil()) {
    Batch probe;
    int r = read_state(b->env(), *b->redis, b->id, probe);
    if (r) return r;
    // A request without its status (failed by the state script, naming it).
    if (probe.errcode == QLX_ERROR_FILE_READ) return b->env()->fail(QLX_ERROR_FILE_READ, probe.errmsg);
    return no_request(b->env(), b->id);
  }
  if (v.elements[0].str != "5")
    return b->env()->fail(QLX_ERROR_DATA_NOT_AVAILABLE, "Batch request is not completed");
  text = v.elements[1].str;
  return 0;
}

}  // namespace qlx
