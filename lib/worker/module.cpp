// razidezu_worker: the worker of the Redis batch manager, as a small
// extension module that the console script razidezu-worker runs:
//
//   razidezu-worker --manager redis://host[:port][/db] [--threads N] [--group NAME]
//                   [--claim-time SECONDS] [--max-owners N] [--retention SECONDS]
//   razidezu-worker --status --manager redis://host[:port][/db]
//
// Solves the batch requests that clients queue in that Redis server (with
// CSManager set to the same address), one at a time, until it receives
// SIGTERM or SIGINT; a request it is solving then is taken over by another
// worker. With --status it prints the manager's groups, queues, running
// requests and live workers instead, and exits. Exit codes: 0 when told to
// stop (or after --status and --help), 1 when the library reports a
// failure (a refused login, a refused server, ...), 2 for a wrong command
// line (one that this parser or the library refuses, such as a group name
// that is not 1 to 64 letters, digits, '_', '.' or '-', or a --manager
// address that is not redis://host[:port][/db], whatever is wrong with it).
//
// The loop runs inside a Python interpreter, not as a program of its own,
// because the conic engine's library refers to the interpreter's symbols
// and loads only in such a process: a worker then solves with every engine
// a client has. The interpreter lock is released for the whole run, and
// SIGTERM and SIGINT get handlers of ours while the loop runs (the
// interpreter's own only act once the lock is back, which would be never).
//
// The Redis ACL user and password are read from the environment variables
// RAZIDEZU_CS_ACCESS_ID and RAZIDEZU_CS_SECRET, never from the command
// line, which other users of the machine can see. Log lines go to standard
// error. Uses the library's public C interface only.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "divozovuz100.h"

namespace {

// Set by the handlers; the library's loop reads it.
volatile int g_stop = 0;

void on_signal(int) { g_stop = 1; }

int print_line(const char *msg, void *) {
  std::fputs(msg, stderr);
  std::fflush(stderr);
  return 0;
}

int usage(const char *why) {
  if (why) std::fprintf(stderr, "razidezu-worker: %s\n", why);
  std::fputs(
      "usage: razidezu-worker --manager redis://host[:port][/db] [--threads N] [--group NAME]\n"
      "                       [--claim-time SECONDS] [--max-owners N] [--retention SECONDS]\n"
      "       razidezu-worker --status --manager redis://host[:port][/db]\n"
      "  --manager     the Redis server that holds the batch requests (CSManager of the clients)\n"
      "  --threads     most threads per solve (default: the machine's cores)\n"
      "  --group       the group of workers to join (CSGroup of the clients; default: default)\n"
      "  --claim-time  a request whose worker has not renewed its claim this long is taken\n"
      "                over by another worker (default 5)\n"
      "  --max-owners  a request fails once this many of its workers stopped answering (default 3)\n"
      "  --retention   seconds a finished request and its result are kept (default 86400)\n"
      "  --status      print the groups, queues, running requests and live workers, and exit\n"
      "The Redis ACL user and password are read from the environment variables\n"
      "RAZIDEZU_CS_ACCESS_ID and RAZIDEZU_CS_SECRET.\n",
      stderr);
  return 2;
}

// The library's text for a --manager address it cannot read: a wrong
// command line (exit code 2), as a scheme other than redis:// is.
constexpr const char kMalformed[] = "Malformed batch manager address";

// The wall-clock time, UTC, to the millisecond, as the worker's log lines
// begin: 2026-01-31T12:00:00.000Z.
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

// The failure that ends the worker: its last line, stamped like the log
// lines before it.
int failed(QLXenv *env, int rc) {
  const std::string text = QLXgeterrormsg(env);
  QLXfreeenv(env);
  if (text.rfind(kMalformed, 0) == 0) return usage(text.c_str());
  std::fprintf(stderr, "%s razidezu-worker: %s (error %d)\n", time_stamp().c_str(), text.c_str(), rc);
  return 1;
}

// A number from `lo` to `hi`, all of `v`.
bool number(const std::string &v, double lo, double hi, double &out) {
  char *end = nullptr;
  out = std::strtod(v.c_str(), &end);
  return !v.empty() && !*end && out >= lo && out <= hi;
}

struct Options {
  std::string manager, group;
  int threads = 0, max_owners = 0;
  double claim = 0, retention = 0;
  bool status = false;
};

// The command line into `o`; an exit code (usage or help) when the run
// ends here, else -1.
int parse(const std::vector<std::string> &args, Options &o) {
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string &a = args[k];
    if (a == "-h" || a == "--help") return usage(nullptr), 0;
    if (a == "--status") {
      o.status = true;
      continue;
    }
    if (a != "--manager" && a != "--group" && a != "--threads" && a != "--claim-time" && a != "--max-owners" &&
        a != "--retention")
      return usage(("unknown option " + a).c_str());
    if (k + 1 >= args.size()) return usage(("missing value of " + a).c_str());
    const std::string &v = args[++k];
    if (a == "--manager") {
      o.manager = v;
    } else if (a == "--group") {
      o.group = v;
    } else if (a == "--threads") {
      char *end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 0 || n > 1024) return usage("--threads takes a number from 0 to 1024");
      o.threads = static_cast<int>(n);
    } else if (a == "--claim-time") {
      if (!number(v, 0.2, 86400, o.claim)) return usage("--claim-time takes seconds from 0.2 to 86400");
    } else if (a == "--max-owners") {
      double n = 0;
      if (!number(v, 1, 1000, n) || n != static_cast<int>(n)) return usage("--max-owners takes a number from 1 to 1000");
      o.max_owners = static_cast<int>(n);
    } else {  // --retention
      if (!number(v, 1, 1e9, o.retention)) return usage("--retention takes seconds from 1 to 1000000000");
    }
  }
  if (o.manager.empty()) return usage("--manager is missing: a worker serves a Redis server, redis://host[:port][/db]");
  if (o.manager.rfind("redis://", 0) != 0)
    return usage((std::string(kMalformed) + " '" + o.manager +
                  "': a worker serves a Redis server, redis://host[:port][/db]")
                     .c_str());
  return -1;
}

// Our handlers of SIGTERM and SIGINT for the life of the object; the
// previous ones (the interpreter's) come back at its end.
class StopSignals {
 public:
  StopSignals() {
    g_stop = 0;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, &old_term_);
    sigaction(SIGINT, &sa, &old_int_);
  }
  ~StopSignals() {
    sigaction(SIGTERM, &old_term_, nullptr);
    sigaction(SIGINT, &old_int_, nullptr);
  }
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

 private:
  struct sigaction old_term_ {}, old_int_ {};
};

// The exit code of a call that failed: a stop signal that came first (say
// while a server that does not answer held the first connection) makes it
// a stop, not a failure.
int ended(QLXenv *env, int rc) {
  if (!g_stop) return failed(env, rc);
  QLXfreeenv(env);
  return 0;
}

// The whole run, without the interpreter lock: the exit code.
int run(const std::vector<std::string> &args) {
  Options o;
  if (int code = parse(args, o); code >= 0) return code;
  // Our handlers from the start: a signal while the worker still connects
  // ends it when the connection attempt returns, with the same exit code as
  // in the loop, instead of leaving a KeyboardInterrupt to the interpreter.
  StopSignals stop;
  QLXenv *env = nullptr;
  if (QLXemptyenvadvinternal(&env, 0, QLX_VERSION_MAJOR, QLX_VERSION_MINOR, QLX_VERSION_TECHNICAL, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    std::fprintf(stderr, "razidezu-worker: cannot create an environment\n");
    QLXfreeenv(env);
    return 1;
  }
  QLXsetlogcallbackfuncenv(env, print_line, nullptr);
  int rc = QLXsetstrparam(env, "CSManager", o.manager.c_str());
  if (!rc && !o.group.empty()) rc = QLXsetstrparam(env, "CSGroup", o.group.c_str());
  if (!rc) rc = QLXsetintparam(env, "Threads", o.threads);
  const char *user = std::getenv("RAZIDEZU_CS_ACCESS_ID");
  const char *secret = std::getenv("RAZIDEZU_CS_SECRET");
  if (!rc && user) rc = QLXsetstrparam(env, "CSAPIAccessID", user);
  if (!rc && secret) rc = QLXsetstrparam(env, "CSAPISecret", secret);
  if (!rc) rc = QLXstartenv(env);
  if (rc) return ended(env, rc);
  if (o.status) {
    char *report = nullptr;
    rc = QLXgetbatchmanagerstatus(env, &report);
    if (rc) return failed(env, rc);
    std::fputs(report, stdout);
    std::fflush(stdout);
    QLXfree(report);
    QLXfreeenv(env);
    return 0;
  }
  rc = QLXrunbatchworkeropts(env, &g_stop, o.claim, o.max_owners, o.retention);
  // The library checks the values it is given (the group name) before it
  // connects, and refuses one with QLX_ERROR_INVALID_ARGUMENT: a wrong
  // command line.
  if (rc == QLX_ERROR_INVALID_ARGUMENT) {
    std::string why = QLXgeterrormsg(env);
    QLXfreeenv(env);
    return usage(why.c_str());
  }
  if (rc) return ended(env, rc);
  QLXfreeenv(env);
  return 0;
}

// The arguments after the program's name: `argv` when given, else
// sys.argv[1:]. False with an exception set when they are not all str.
bool arguments(PyObject *argv, std::vector<std::string> &out) {
  bool from_sys = argv == nullptr || argv == Py_None;
  if (from_sys) {
    argv = PySys_GetObject("argv");  // borrowed
    if (!argv) {
      PyErr_SetString(PyExc_RuntimeError, "sys.argv is missing");
      return false;
    }
  }
  PyObject *seq = PySequence_Fast(argv, "argv must be a sequence of str");
  if (!seq) return false;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  for (Py_ssize_t k = from_sys ? 1 : 0; k < n; ++k) {
    PyObject *item = PySequence_Fast_GET_ITEM(seq, k);
    Py_ssize_t len = 0;
    const char *s = PyUnicode_Check(item) ? PyUnicode_AsUTF8AndSize(item, &len) : nullptr;
    if (!s) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "argv must be a sequence of str");
      Py_DECREF(seq);
      return false;
    }
    out.emplace_back(s, static_cast<size_t>(len));
  }
  Py_DECREF(seq);
  return true;
}

PyObject *worker_main(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"argv", nullptr};
  PyObject *argv = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:main", const_cast<char **>(keywords), &argv)) return nullptr;
  std::vector<std::string> words;
  if (!arguments(argv, words)) return nullptr;
  int code = 1;
  Py_BEGIN_ALLOW_THREADS
  try {
    code = run(words);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s razidezu-worker: %s\n", time_stamp().c_str(), e.what());
    code = 1;
  } catch (...) {
    // A forced unwind (the thread ended by the interpreter's exit) is no C++
    // exception: std::current_exception() is empty for it, and it goes on.
    if (!std::current_exception()) throw;
    code = 1;
  }
  Py_END_ALLOW_THREADS
  return PyLong_FromLong(code);
}

PyMethodDef methods[] = {
    {"main", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(worker_main)), METH_VARARGS | METH_KEYWORDS,
     "main(argv=None)\n--\n\n"
     "Runs the batch worker with the command-line arguments argv (default:\n"
     "sys.argv[1:]) and returns its exit code: 0 when stopped by SIGTERM or\n"
     "SIGINT (or after --status or --help), 1 on a failure, 2 for a wrong\n"
     "command line. Run razidezu-worker --help for the options."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "razidezu_worker",
                          "The worker of the Redis batch manager (the razidezu-worker command).", -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_razidezu_worker() { return PyModule_Create(&module_def); }
