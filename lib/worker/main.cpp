// razidezu-worker: a worker of the Redis batch manager.
//
//   razidezu-worker --manager redis://host[:port][/db] [--threads N] [--group NAME]
//                   [--claim-time SECONDS] [--max-owners N] [--retention SECONDS]
//   razidezu-worker --status --manager redis://host[:port][/db]
//
// Solves the batch requests that clients queue in that Redis server (with
// CSManager set to the same address), one at a time, until it receives
// SIGTERM or SIGINT; a request it is solving then is taken over by another
// worker. With --status it prints the manager's groups, queues, running
// requests and live workers instead, and exits. The Redis ACL user and password are read from the environment
// variables RAZIDEZU_CS_ACCESS_ID and RAZIDEZU_CS_SECRET, never from the
// command line, which other users of the machine can see. Log lines go to
// standard error. Uses the library's public C interface only.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "divozovuz100.h"

namespace {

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

int failed(QLXenv *env, int rc) {
  std::fprintf(stderr, "razidezu-worker: %s (error %d)\n", QLXgeterrormsg(env), rc);
  return 1;
}

// A number from `lo` to `hi`, all of `v`.
bool number(const std::string &v, double lo, double hi, double &out) {
  char *end = nullptr;
  out = std::strtod(v.c_str(), &end);
  return !v.empty() && !*end && out >= lo && out <= hi;
}

}  // namespace

int main(int argc, char **argv) {
  std::string manager, group;
  int threads = 0, max_owners = 0;
  double claim = 0, retention = 0;
  bool status = false;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "-h" || a == "--help") return usage(nullptr), 0;
    if (a == "--status") {
      status = true;
      continue;
    }
    if (k + 1 >= argc) return usage(("missing value of " + a).c_str());
    std::string v = argv[++k];
    if (a == "--manager") {
      manager = v;
    } else if (a == "--group") {
      group = v;
    } else if (a == "--threads") {
      char *end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (!*v.c_str() || *end || n < 0 || n > 1024) return usage("--threads takes a number from 0 to 1024");
      threads = static_cast<int>(n);
    } else if (a == "--claim-time") {
      if (!number(v, 0.2, 86400, claim)) return usage("--claim-time takes seconds from 0.2 to 86400");
    } else if (a == "--max-owners") {
      double n = 0;
      if (!number(v, 1, 1000, n) || n != static_cast<int>(n)) return usage("--max-owners takes a number from 1 to 1000");
      max_owners = static_cast<int>(n);
    } else if (a == "--retention") {
      if (!number(v, 1, 1e9, retention)) return usage("--retention takes seconds from 1 to 1000000000");
    } else {
      return usage(("unknown option " + a).c_str());
    }
  }
  if (manager.rfind("redis://", 0) != 0) return usage("--manager must be a redis:// address");

  QLXenv *env = nullptr;
  if (QLXemptyenvadvinternal(&env, 0, QLX_VERSION_MAJOR, QLX_VERSION_MINOR, QLX_VERSION_TECHNICAL, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    std::fprintf(stderr, "razidezu-worker: cannot create an environment\n");
    return 1;
  }
  QLXsetlogcallbackfuncenv(env, print_line, nullptr);
  int rc = QLXsetstrparam(env, "CSManager", manager.c_str());
  if (!rc && !group.empty()) rc = QLXsetstrparam(env, "CSGroup", group.c_str());
  if (!rc) rc = QLXsetintparam(env, "Threads", threads);
  const char *user = std::getenv("RAZIDEZU_CS_ACCESS_ID");
  const char *secret = std::getenv("RAZIDEZU_CS_SECRET");
  if (!rc && user) rc = QLXsetstrparam(env, "CSAPIAccessID", user);
  if (!rc && secret) rc = QLXsetstrparam(env, "CSAPISecret", secret);
  if (!rc) rc = QLXstartenv(env);
  if (rc) return failed(env, rc);
  if (status) {
    char *report = nullptr;
    rc = QLXgetbatchmanagerstatus(env, &report);
    if (rc) return failed(env, rc);
    std::fputs(report, stdout);
    QLXfree(report);
    QLXfreeenv(env);
    return 0;
  }

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // A server that goes away must not end the worker through a write to its
  // closed socket: the failed call reports it, and the worker reconnects.
  std::signal(SIGPIPE, SIG_IGN);
  rc = QLXrunbatchworkeropts(env, &g_stop, claim, max_owners, retention);
  if (rc) return failed(env, rc);
  QLXfreeenv(env);
  return 0;
}
