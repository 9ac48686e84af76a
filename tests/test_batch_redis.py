"""Redis as the batch manager (CSManager = redis://host:port): requests live
in a real redis-server started here on a free loopback port, with an ACL
user and password, and razidezu-worker processes solve them.

Without redis-server or hiredis these tests skip on a developer machine and
fail when the environment variable CI is "true"."""
import ctypes.util
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import sysconfig
import tempfile
import threading
import time

import pytest

import razidezu as rz
import redis_proxy
from razidezu import QLX, QuelixError
from model_helpers import scaled_seconds
from batch_models import (Ticker, check_discarded, exit_with_threads, knapsack, knapsack_blocks, market_split,
                          objval, wait_for)
import batch_parts

pytestmark = pytest.mark.usefixtures("keep_modelmap")

USER = "rzbatch"
# The installed worker command (a console script that runs the worker's loop
# inside this Python); RAZIDEZU_TEST_WORKER names another one.
WORKER = os.environ.get("RAZIDEZU_TEST_WORKER") or os.path.join(sysconfig.get_path("scripts"),
                                                                "razidezu-worker")


def _missing():
    if not shutil.which("redis-server"):
        return "redis-server is not installed"
    if not ctypes.util.find_library("hiredis"):
        return "hiredis (libhiredis) is not installed"
    return None


def _need_redis():
    why = _missing()
    if why:
        if os.environ.get("CI") == "true":
            pytest.fail("CI must run the Redis batch tests: " + why)
        pytest.skip(why)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Resp:
    """A minimal Redis client for looking at the server's keys in tests."""

    def __init__(self, port, user=None, password=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buf = b""
        if password:
            assert self.call("AUTH", user, password) == "OK"

    def close(self):
        self.sock.close()

    def call(self, *args):
        self.send(*args)
        return self.read()

    def send(self, *args):
        """Sends a command; its reply is read later with read()."""
        out = b"*%d\r\n" % len(args)
        for a in args:
            a = a if isinstance(a, bytes) else str(a).encode()
            out += b"$%d\r\n%s\r\n" % (len(a), a)
        self.sock.sendall(out)

    def read(self):
        return self._read()

    def _line(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def _read(self):
        line = self._line()
        kind, rest = line[:1], line[1:]
        if kind == b"+":
            return rest.decode()
        if kind == b"-":
            raise RuntimeError(rest.decode())
        if kind == b":":
            return int(rest)
        if kind == b"$":
            n = int(rest)
            if n < 0:
                return None
            while len(self.buf) < n + 2:
                self.buf += self.sock.recv(65536)
            data, self.buf = self.buf[:n], self.buf[n + 2:]
            return data.decode()
        if kind == b"*":
            n = int(rest)
            return None if n < 0 else [self._read() for _ in range(n)]
        raise RuntimeError("bad reply %r" % line)


class Server:
    """A redis-server on a free loopback port, no persistence, one ACL user
    (the default user switched off)."""

    def __init__(self, address=None, port=None, password=None, extra=""):
        self.proc = self.dir = None
        if address:  # one that the caller runs (RAZIDEZU_TEST_REDIS: "host:port user password")
            hostport, user, self.password = address.split()
            assert user == USER
            self.port = int(hostport.rsplit(":", 1)[1])
            self._wait()
        else:
            self.password = password or secrets.token_hex(16)
            self.dir = tempfile.mkdtemp(prefix="rz-redis-")
            # A free port can be taken by another process (another test run
            # beside this one) before the server binds it: then the server
            # exits, and another free port is tried.
            for _ in range(5):
                self.port = port or free_port()
                self._start(extra)
                if self._wait() or port:
                    break
            assert self.proc.poll() is None, "redis-server did not start"
        self.manager = "redis://127.0.0.1:%d" % self.port

    def _start(self, extra):
        conf = os.path.join(self.dir, "redis.conf")  # the password stays off the command line
        with open(os.open(conf, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write("port %d\nbind 127.0.0.1\nsave \"\"\nappendonly no\ndir %s\n"
                    "user default off\nuser %s on >%s ~rzb:* +@all\n%s"
                    % (self.port, self.dir, USER, self.password, extra))
        # Not with the sanitizer runtime that a sanitizer run preloads
        # into everything: the server is not ours to check.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.proc = subprocess.Popen(["redis-server", conf], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _wait(self):
        """True once the server answers; False when the one started here
        exited first."""
        end = time.monotonic() + scaled_seconds(10)
        while True:
            try:
                Resp(self.port, USER, self.password).close()
                return True
            except (OSError, RuntimeError, ConnectionError):
                assert time.monotonic() < end, "redis-server did not answer"
                if self.proc is not None and self.proc.poll() is not None:
                    return False
                time.sleep(0.05)

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    def client(self):
        return Resp(self.port, USER, self.password)


@pytest.fixture(scope="module")
def server():
    _need_redis()
    s = Server(os.environ.get("RAZIDEZU_TEST_REDIS"))
    yield s
    s.stop()


class Workers:
    """razidezu-worker processes of one test, all stopped at its end."""

    def __init__(self, server, group, tmp_path):
        self.server, self.group, self.tmp = server, group, tmp_path
        self.procs = []

    def start(self, n=1, threads=1, secret=None, group=None, args=(), manager=None, login=True, env=None):
        env = dict(dict(os.environ, RAZIDEZU_CS_ACCESS_ID=USER,
                        RAZIDEZU_CS_SECRET=self.server.password if secret is None else secret), **(env or {}))
        if not login:
            del env["RAZIDEZU_CS_ACCESS_ID"], env["RAZIDEZU_CS_SECRET"]
        for _ in range(n):
            log = open(self.tmp / ("worker%d.log" % len(self.procs)), "w+")
            cap = () if threads is None else ("--threads", str(threads))
            p = subprocess.Popen([WORKER, "--manager", manager or self.server.manager, *cap,
                                  "--group", group or self.group, *args],
                                 env=env, stdout=log, stderr=subprocess.STDOUT)
            p.log = log
            self.procs.append(p)
        return self.procs[-n:]

    def log(self, p):
        with open(p.log.name) as f:
            return f.read()

    def logs(self):
        """(name, log) of each worker process started, for a failed test's report."""
        return [("worker %d (pid %d)" % (k, p.pid), self.log(p)) for k, p in enumerate(self.procs)]

    def stop_all(self):
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            p.log.close()


@pytest.fixture
def group(request):
    """A group of its own for each test, so that no worker of one test
    serves another test's requests."""
    return "t" + secrets.token_hex(4)


@pytest.fixture
def workers(server, group, tmp_path):
    w = Workers(server, group, tmp_path)
    yield w
    w.stop_all()


def server_env(server, group):
    """A quiet environment whose requests go to `server`, group `group`."""
    return rz.Env(params={"OutputFlag": 0, "CSManager": server.manager, "CSAPIAccessID": USER,
                          "CSAPISecret": server.password, "CSGroup": group})


@pytest.fixture
def renv(server, group):
    with server_env(server, group) as e:
        yield e


def logged(text, ending):
    """The request identifiers of the log lines "<time> Batch request <id>...<ending>"."""
    return [m.group(1) for m in re.finditer(r"^\S+ Batch request ([0-9a-f-]+)(.*)$", text, re.M)
            if ending in m.group(2)]


def finished(env, batch_id, timeout=60.0):
    with rz.Batch(batch_id, env=env) as b:
        wait_for(b, {QLX.BATCH_COMPLETED, QLX.BATCH_FAILED, QLX.BATCH_ABORTED}, timeout)
        return b.BatchStatus, (objval(b) if b.BatchStatus == QLX.BATCH_COMPLETED else b.BatchErrorMessage)


def started_by(server, batch_id, timeout=120.0):
    """The consumer name of the worker that runs the request, once one does."""
    c = server.client()
    try:
        end = time.monotonic() + scaled_seconds(timeout)
        while True:
            started, worker = c.call("HMGET", "rzb:req:" + batch_id, "started", "worker")
            if started == "1":
                return worker
            assert time.monotonic() < end, "request not started"
            time.sleep(0.01)
    finally:
        c.close()


def test_requests_are_solved_by_workers_and_read_from_anywhere(renv, workers, server):
    workers.start(2)
    wanted = {}
    for seed in range(4):
        m, best = knapsack(renv, seed)
        m.Params.MIPGap = 0
        wanted[m.optimizeBatch()] = best
        m.dispose()
    for batch_id, best in wanted.items():
        assert finished(renv, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))

    # Another process reads status and solution by identifier.
    batch_id = next(iter(wanted))
    script = (
        "import json, razidezu as rz\n"
        "env = rz.Env(params={'OutputFlag': 0, 'CSManager': %r, 'CSAPIAccessID': %r,"
        " 'CSAPISecret': __import__('os').environ['SECRET']})\n"
        "b = rz.Batch(%r, env=env)\n"
        "print(b.BatchStatus, json.loads(b.getJSONSolution())['SolutionInfo']['ObjVal'])\n"
        % (server.manager, USER, batch_id))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=scaled_seconds(60),
                         env=dict(os.environ, SECRET=server.password))
    assert out.returncode == 0, out.stderr
    status, obj = out.stdout.split()
    assert int(status) == QLX.BATCH_COMPLETED and float(obj) == pytest.approx(wanted[batch_id])

    # The solution names tagged variables only; the request text carried the tags.
    with rz.Batch(batch_id, env=renv) as b:
        sol = json.loads(b.getJSONSolution())
        assert sol["Vars"] and all(v["VTag"].startswith("x") for v in sol["Vars"])
        b.discard()
        check_discarded(batch_id, renv, (b.update, b.getJSONSolution, b.discard, b.retry, b.abort))
    with pytest.raises(QuelixError) as err:
        rz.Batch("0123abcd", env=renv)
    assert err.value.errno == QLX.ERROR_INVALID_ARGUMENT


def test_a_killed_workers_request_is_solved_by_another(renv, workers, server):
    slow_id, slow_best = killed_while_solving(renv, workers, server, ())
    survivor = workers.procs[-1]
    smalls = {}
    for seed in range(4):
        m, best = knapsack(renv, 10 + seed)
        smalls[m.optimizeBatch()] = best
        m.dispose()
    assert finished(renv, slow_id, timeout=120) == (QLX.BATCH_COMPLETED, pytest.approx(slow_best))
    for batch_id, best in smalls.items():
        assert finished(renv, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    assert "taken over from a worker that stopped answering" in workers.log(survivor)
    c = server.client()
    try:
        assert (":%d:" % survivor.pid) in c.call("HGET", "rzb:req:" + slow_id, "worker")
    finally:
        c.close()


def test_abort_reaches_the_running_worker(renv, workers, server):
    (w,) = workers.start(1)
    with market_split(renv) as slow:
        slow_id = slow.optimizeBatch()
    started_by(server, slow_id)
    with rz.Batch(slow_id, env=renv) as b:
        b.abort()
        assert b.BatchStatus == QLX.BATCH_ABORTED
        # The worker stops that solve and takes the next request: the one
        # worker completes it only so, the aborted solve lasting for ever.
        m, best = knapsack(renv, 3)
        small_id = m.optimizeBatch()
        m.dispose()
        assert finished(renv, small_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
        assert "stopped (aborted" in workers.log(w)
        b.update()
        assert b.BatchStatus == QLX.BATCH_ABORTED

        # Retried: queued again and taken by the worker; aborted again.
        b.retry()
        assert b.BatchStatus == QLX.BATCH_SUBMITTED
        time.sleep(0.5)
        b.abort()
        b.discard()


def _engine_named(log, client):
    """The engine a log names for a solve: the client's "Solving with"
    line (none for the default engine), the worker's "(engine ...)"."""
    found = re.findall(r"^Solving with (\w+)" if client else r" completed in \S+ s \(engine (\w+)\)$", log, re.M)
    assert len(found) <= 1, found
    return found[0] if found else ("HiGHS" if client else None)


@pytest.mark.parametrize("hidden", [False, True], ids=["conic engine", "conic engine hidden"])
def test_a_worker_solves_on_the_engine_a_client_would(server, workers, group, tmp_path, run_on, hidden):
    """A second-order cone: a client solves it on the conic engine, which
    loads inside a Python process only; a worker names the same engine for
    the same request (Ipopt when the conic engine is hidden from both: the
    client's process by the test, the worker's by its environment)."""
    extra = {"RAZIDEZU_QOCO_LIBRARY": ""} if hidden else {}
    if hidden:
        run_on.hide("qoco")
    logfile = tmp_path / "client.log"
    with rz.Env(params={"OutputFlag": 1, "LogToConsole": 0, "LogFile": str(logfile), "CSManager": server.manager,
                        "CSAPIAccessID": USER, "CSAPISecret": server.password, "CSGroup": group}) as e:
        m = rz.Model(env=e)
        x, y = m.addVar(lb=-2, name="x"), m.addVar(lb=-2, name="y")
        m.addQConstr(x * x + y * y <= 1)
        m.setObjective(-x - y)
        m.update()
        x.VTag, y.VTag = "x", "y"
        batch_id = m.optimizeBatch()
        m.optimize()
        assert m.Status == QLX.OPTIMAL and m.ObjVal == pytest.approx(-2 ** 0.5, abs=1e-6)
        m.dispose()
        (w,) = workers.start(1, env=extra)
        assert finished(e, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(-2 ** 0.5, abs=1e-6))
    client = _engine_named(logfile.read_text(), client=True)
    assert client == ("Ipopt" if hidden else "QOCO")
    text = settled_log(workers, [w], lambda t: batch_id in logged(t, " completed in "))
    assert _engine_named(text, client=False) == client


def test_priority_group_and_queue_timeout(renv, workers, server, group):
    ids = []
    for prio in (0, 5, -5):
        m, _ = knapsack(renv, 20 + prio)
        m.Params.CSPriority = prio
        ids.append(m.optimizeBatch())
        m.dispose()
    m, _ = knapsack(renv, 30)
    m.Params.CSGroup = "nobody-serves-this"
    m.Params.CSQueueTimeout = 0.3
    lonely = m.optimizeBatch()
    m.dispose()
    (w,) = workers.start(1)
    for batch_id in ids:
        assert finished(renv, batch_id)[0] == QLX.BATCH_COMPLETED
    order = logged(workers.log(w), " started")
    assert order == [ids[1], ids[0], ids[2]]
    # WorkerPool names the group when CSGroup is empty.
    m, best = knapsack(renv, 31)
    m.Params.CSGroup = ""
    m.Params.WorkerPool = group
    assert finished(renv, m.optimizeBatch()) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    m.dispose()
    time.sleep(0.4)
    with rz.Batch(lonely, env=renv) as b:
        assert b.BatchStatus == QLX.BATCH_FAILED
        assert b.BatchErrorCode == QLX.ERROR_JOB_REJECTED and "CSQueueTimeout" in b.BatchErrorMessage


def test_many_requests_many_workers(renv, workers):
    workers.start(4)
    wanted = {}
    for seed in range(200):
        m, best = knapsack(renv, 1000 + seed, n=8)
        wanted[m.optimizeBatch()] = best
        m.dispose()
    assert len(wanted) == 200
    for batch_id, best in wanted.items():
        assert finished(renv, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    workers.stop_all()
    logs = "".join(workers.log(p) for p in workers.procs)
    solved = logged(logs, " completed in ")
    assert sorted(solved) == sorted(wanted)  # each exactly once


def test_wrong_secret_is_refused_without_showing_it(server, workers, group, tmp_path):
    wrong = "not-the-" + secrets.token_hex(8)
    logfile = tmp_path / "client.log"
    with rz.Env(params={"CSManager": server.manager, "CSAPIAccessID": USER, "CSAPISecret": wrong,
                        "LogFile": str(logfile), "LogToConsole": 0}) as e:
        m, _ = knapsack(e, 1)
        with pytest.raises(QuelixError) as err:
            m.optimizeBatch()
        assert err.value.errno == QLX.ERROR_NETWORK
        assert server.manager in err.value.message and wrong not in err.value.message
        with pytest.raises(QuelixError) as err:
            rz.Batch("0123abcd", env=e)
        assert err.value.errno == QLX.ERROR_NETWORK and wrong not in err.value.message
        m.dispose()
    (w,) = workers.start(1, secret=wrong)
    assert w.wait(scaled_seconds(60)) == 1
    text = workers.log(w)
    assert "refused the login" in text and server.manager in text and wrong not in text
    assert wrong not in logfile.read_text()
    c = server.client()
    try:
        for key in c.call("KEYS", "rzb:*"):
            if c.call("TYPE", key) == "hash":
                assert wrong not in json.dumps(c.call("HGETALL", key))
    finally:
        c.close()


def test_secrets_and_strings_never_travel(renv, server, tmp_path):
    """The request text holds int and double parameters only: no secret,
    no LogFile path of the submitting machine."""
    m, _ = knapsack(renv, 2)
    m.Params.LogFile = str(tmp_path / "mine.log")
    m.Params.TimeLimit = 123.5
    m.getVars()[1].Start = 1
    # A pass's own environment travels as its differences from the model's
    # parameters, strings aside.
    m.NumObj = 2
    m.getMultiobjEnv(1).setParam("IterationLimit", 7)
    m.getMultiobjEnv(1).setParam("LogFile", str(tmp_path / "pass.log"))
    batch_id = m.optimizeBatch()
    m.dispose()
    c = server.client()
    try:
        text = c.call("HGET", "rzb:req:" + batch_id, "model")
    finally:
        c.close()
    assert text.startswith("RZREQUEST 2\n") and "P TimeLimit 123.5\n" in text
    assert server.password not in text and "mine.log" not in text and "LogFile" not in text
    assert "pass.log" not in text
    assert "T V 0 x0\n" in text
    # The attribute values that LP text does not carry: the MIP start.
    assert "A NumStart - - 1\nA Start 0 1 1\n" in text
    assert "\nE 1\nE 1 IterationLimit 7\nA " in text and "E 0" not in text


@pytest.mark.parametrize("manager, words", [
    ("redis://user:pw@127.0.0.1:6379", "must not hold credentials"),
    ("redis://127.0.0.1:99999", "port"),
    ("redis://127.0.0.1:6379/77", "database"),
    ("redis://bad host", "expected redis://"),
    ("redis://127.0.0.1:1", "Cannot connect"),
])
def test_malformed_and_unreachable_managers(manager, words):
    _need_redis()
    with rz.Env(params={"OutputFlag": 0, "CSManager": manager, "ServerTimeout": 1}) as e:
        m, _ = knapsack(e, 1)
        with pytest.raises(QuelixError) as err:
            m.optimizeBatch()
        assert err.value.errno == QLX.ERROR_NETWORK and words in err.value.message
        assert "pw@" not in err.value.message
        m.dispose()


def test_a_stopped_server_gives_clear_errors(tmp_path):
    """Each call keeps trying for ServerTimeout seconds, then fails naming
    the server; a submission says that nothing was stored."""
    _need_redis()
    s = Server()
    try:
        with rz.Env(params={"OutputFlag": 0, "CSManager": s.manager, "CSAPIAccessID": USER,
                            "CSAPISecret": s.password, "ServerTimeout": 1}) as e:
            m, _ = knapsack(e, 4)
            queued = m.optimizeBatch()  # no worker: stays queued
            b = rz.Batch(queued, env=e)
            assert b.BatchStatus == QLX.BATCH_SUBMITTED
            s.stop()
            for call in (b.update, b.getJSONSolution, b.abort, m.optimizeBatch):
                with pytest.raises(QuelixError) as err:
                    call()
                assert err.value.errno == QLX.ERROR_NETWORK and s.manager in err.value.message
                assert "gave up after 1 s (ServerTimeout)" in err.value.message
            assert err.value.message.endswith("the request was not stored")
            assert b.BatchStatus == QLX.BATCH_SUBMITTED  # as last read, never COMPLETED
            b.dispose()
            m.dispose()
    finally:
        s.stop()


EXIT_WHILE_DOWN = r'''
import json, os, sys, threading
import razidezu as rz
params = json.loads(sys.argv[1])
params["CSAPISecret"] = os.environ["SECRET"]
env = rz.Env(params=params)
waiting = threading.Event()

def open_request():
    waiting.set()
    rz.Batch(sys.argv[2], env=env)  # waits for a server that does not answer

threading.Thread(target=open_request, daemon=True).start()
waiting.wait()
print("main returns", flush=True)
'''


@pytest.mark.parametrize("down", ["stopped", "cut off", "frozen"])
def test_an_exit_does_not_wait_for_a_server_that_is_down(tmp_path, group, down):
    """A daemon thread waits on a server that is down (stopped, cut off by a
    proxy that closes every link, or frozen by SIGSTOP: its port takes the
    link and the command, and no reply ever comes) when the interpreter
    exits: the wait gives up once the exit begins, instead of after
    ServerTimeout (here far longer than the exit waits for such threads),
    and the process ends with code 0. A request on the server stays there
    for a worker."""
    _need_redis()
    s = Server()
    proxy = w = None
    try:
        with server_env(s, group) as e:
            m, best = knapsack(e, 5)
            batch_id = m.optimizeBatch()  # no worker yet: it stays queued
            m.dispose()
        manager = s.manager
        if down == "stopped":
            s.stop()
        elif down == "frozen":
            s.proc.send_signal(signal.SIGSTOP)
            wait_stopped(s.proc)
        else:
            proxy = Proxy(s.port)
            proxy.cut()
            manager = proxy.manager
        params = {"OutputFlag": 0, "CSManager": manager, "CSAPIAccessID": USER, "CSAPISecret": "",
                  "CSGroup": group, "ServerTimeout": 3600}
        # The exit waits up to two minutes for a thread inside a call, and
        # the call would wait an hour: from the main thread's return the
        # process ends within a few seconds (a bound scaled by the machine's
        # load, still far below those two minutes on a machine loaded 60
        # over 8 cores), and the timeout only guards against a hang.
        proc = subprocess.Popen([sys.executable, "-c", EXIT_WHILE_DOWN, json.dumps(params), batch_id],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=dict(os.environ, SECRET=s.password))
        try:
            first = proc.stdout.readline()
            returned = time.monotonic()
            rest, err = proc.communicate(timeout=scaled_seconds(300))
            exited = time.monotonic() - returned
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        assert (proc.returncode, first + rest) == (0, "main returns\n"), err[-2000:]
        assert exited < scaled_seconds(20), exited
        if down == "frozen":
            s.proc.send_signal(signal.SIGCONT)
        if down != "stopped":
            w = Workers(s, group, tmp_path)
            w.start(1)
            with server_env(s, group) as e:
                assert finished(e, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    finally:
        if w:
            w.stop_all()
        if proxy:
            proxy.close()
        if down == "frozen" and s.proc.poll() is None:
            s.proc.send_signal(signal.SIGCONT)
        s.stop()


def test_without_hiredis_redis_is_refused_and_the_rest_works():
    script = (
        "import razidezu as rz\n"
        "e = rz.Env(params={'OutputFlag': 0, 'CSManager': 'redis://127.0.0.1:6379'})\n"
        "m = rz.Model(env=e); x = m.addVar(); m.update(); x.VTag = 'x'\n"
        "try:\n"
        "    m.optimizeBatch()\n"
        "except rz.QuelixError as err:\n"
        "    print(err.errno, err.message)\n"
        "m.Params.CSManager = ''\n"
        "print(len(m.optimizeBatch()))\n")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=scaled_seconds(60),
                         env=dict(os.environ, RAZIDEZU_HIREDIS_LIBRARY=""))
    assert out.returncode == 0, out.stderr
    first, second = out.stdout.splitlines()
    assert first.startswith("10024 ") and "hiredis" in first and "apt-get install" in first
    # It names every file that would do, not the last one tried.
    assert all(f in first for f in ("libhiredis.so.1.1.0", "libhiredis.so.0.14", "libhiredis.so.0.13"))
    assert second == "36"


def test_workers_survive_malformed_requests(renv, workers, server, group):
    """What a worker reads from the server is data: a request text that is
    not ours fails that request, an entry that names no valid request is
    dropped, and the worker goes on serving."""
    c = server.client()
    bad_ids = []
    try:
        stream = "rzb:q:%s:0" % group
        c.call("ZADD", "rzb:levels:" + group, 0, 0)
        try:
            c.call("XGROUP", "CREATE", stream, "workers", "0", "MKSTREAM")
        except RuntimeError:
            pass  # the group exists
        texts = ["garbage", "RZREQUEST 1\nM 5\nshort", "RZREQUEST 1\nP Threads 1e300\nT V 99 tag\nM 0\n",
                 "RZREQUEST 1\nT V 0 %zz\nM 0\n", "RZREQUEST 1\nM 20\n\\ not an LP file {}\n",
                 # attribute values: a start without its number, a result, a
                 # position the model does not have
                 "RZREQUEST 2\nA Start - 0 1\nM 0\n", "RZREQUEST 2\nA X - 0 1\nM 0\n",
                 "RZREQUEST 2\nA NumStart - - 1\nA Start 0 5 1\nM 0\n", "RZREQUEST 2\nA NumStart - - 1e300\nM 0\n",
                 # a pass beyond the most objectives, a pass's parameter
                 # before its environment
                 "RZREQUEST 2\nE 100000\nM 0\n", "RZREQUEST 2\nE 0 MIPGap 0.5\nM 0\n"]
        for k, text in enumerate(texts):
            batch_id = "0000000%d-bad0-0000-0000-000000000000" % k
            bad_ids.append(batch_id)
            c.call("HSET", "rzb:req:" + batch_id, "model", text, "status", 2, "errcode", 0, "errmsg", "",
                   "group", group, "prio", 0, "timeout", -1, "deadline", 0, "attempt", 1, "abort", 0,
                   "started", 0, "worker", "", "solution", "")
            c.call("XADD", stream, "*", "id", batch_id, "attempt", 1)
        c.call("XADD", stream, "*", "id", "../../etc/passwd", "attempt", 1)
        c.call("XADD", stream, "*", "nothing", "here")
        # Fields that no script writes: the worker fails these requests
        # naming the field, instead of leaving them queued for ever.
        unreadable = {}
        for k, (field, value) in enumerate((("deadline", "soon"), ("attempt", "first"), ("status", "9"))):
            batch_id = "0000000%d-bad1-0000-0000-000000000000" % k
            unreadable[batch_id] = "its field '%s' holds '%s'" % (field, value)
            c.call("HSET", "rzb:req:" + batch_id, "model", texts[0], "status", 2, "errcode", 0, "errmsg", "",
                   "group", group, "prio", 0, "timeout", -1, "deadline", 0, "attempt", 1, "abort", 0,
                   "started", 0, "worker", "", "solution", "", field, value)
            c.call("XADD", stream, "*", "id", batch_id, "attempt", 1)
        # A request key of another type than a hash: the worker drops its
        # entry and says so as a client's 10012 does, not in the server's
        # raw words.
        wrong_type = "00000000-bad2-0000-0000-000000000000"
        c.call("SET", "rzb:req:" + wrong_type, "not a hash")
        wrong_entry = c.call("XADD", stream, "*", "id", wrong_type, "attempt", 1)
    finally:
        c.close()
    (w,) = workers.start(1)
    m, best = knapsack(renv, 8)
    good = m.optimizeBatch()  # queued after them all, for the one worker
    m.dispose()
    assert finished(renv, good) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    text = workers.log(w)
    for batch_id, words in unreadable.items():
        assert ("Batch request %s failed: Cannot read batch request '%s': %s" % (batch_id, batch_id, words)) in text
    with pytest.raises(QuelixError) as err:
        rz.Batch(wrong_type, env=renv)
    assert err.value.errno == QLX.ERROR_FILE_READ
    assert "Batch request %s dropped: %s" % (wrong_type, err.value.message) in text, text
    assert "WRONGTYPE" not in text, text
    c = server.client()
    try:
        assert c.call("XRANGE", stream, wrong_entry, wrong_entry) == []  # dropped, not left to take over
        c.call("DEL", "rzb:req:" + wrong_type)
    finally:
        c.close()
    for batch_id in bad_ids + list(unreadable):
        with rz.Batch(batch_id, env=renv) as b:
            assert wait_for(b, {QLX.BATCH_FAILED, QLX.BATCH_COMPLETED}) == QLX.BATCH_FAILED
            assert b.BatchErrorMessage.startswith("Cannot read " if batch_id in unreadable
                                                  else "Cannot read the batch request: ")


def test_workers_outlive_a_server_restart(tmp_path, group):
    """A worker whose server goes away keeps trying and serves the new one."""
    _need_redis()
    s = Server()
    w = Workers(s, group, tmp_path)
    try:
        (proc,) = w.start(1)
        with server_env(s, group) as e:
            m, best = knapsack(e, 6)
            assert finished(e, m.optimizeBatch()) == (QLX.BATCH_COMPLETED, pytest.approx(best))
            s.stop()
            time.sleep(0.5)
            assert proc.poll() is None
            s = Server(port=s.port, password=s.password)
            assert finished(e, m.optimizeBatch()) == (QLX.BATCH_COMPLETED, pytest.approx(best))
            m.dispose()
        text = w.log(proc)
        assert "Lost the connection" in text and "connected again" in text, text
    finally:
        w.stop_all()
        s.stop()


# --- Delivery under faults ----------------------------------------------------
# Each case below broke the service once: a paused or cut-off worker, a fork,
# a full server, a lost reply, many pending entries, missing credentials,
# an oversized Threads. Workers run with a short claim time (--claim-time)
# so that takeovers come quickly.

CLAIM = ("--claim-time", "1")


class Proxy:
    """A TCP proxy between clients and the server (redis_proxy.py, a process
    of its own): it cuts every link until restored, or drops the reply to
    the next request that contains a given text. It stops when closed, or
    by itself after `life` seconds scaled by the load (a bound that a slow
    test must not outlast: its workers would lose the server)."""

    def __init__(self, port, life=600.0):
        script = os.path.join(os.path.dirname(__file__), "redis_proxy.py")
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.proc = subprocess.Popen([sys.executable, script, str(port), str(scaled_seconds(life))],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        self.port = int(self.proc.stdout.readline())
        self.manager = "redis://127.0.0.1:%d" % self.port

    def _ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def cut(self):
        assert self._ask("cut") == "ok"

    def restore(self):
        assert self._ask("restore") == "ok"

    def drop_reply_to(self, text):
        assert self._ask("drop " + text.hex()) == "ok"

    def lose_request_with(self, text):
        assert self._ask("lose " + text.hex()) == "ok"

    @property
    def dropped(self):
        return int(self._ask("dropped"))

    @property
    def lost(self):
        return int(self._ask("lost"))

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


@pytest.fixture
def proxy(server):
    p = Proxy(server.port)
    yield p
    p.close()


def settled_log(workers, procs, ok, timeout=120.0):
    """The logs of the worker processes `procs` once ok(text) holds, or as
    they are after `timeout` s. A worker logs a result right after storing
    it, so a test that has seen the request completed may have to wait for
    the line (long on a loaded machine)."""
    end = time.monotonic() + scaled_seconds(timeout)
    while True:
        text = "".join(workers.log(p) for p in procs)
        if ok(text) or time.monotonic() > end:
            return text
        time.sleep(0.05)


def solved_once(workers, batch_id):
    """Exactly one worker stored a result of the request."""
    text = settled_log(workers, workers.procs, lambda t: batch_id in logged(t, " completed in "))
    return logged(text, " completed in ").count(batch_id) == 1


def wait_log(workers, proc, text, timeout=120.0):
    end = time.monotonic() + scaled_seconds(timeout)
    while text not in workers.log(proc):
        assert time.monotonic() < end, "no %r in the worker's log" % text
        time.sleep(0.05)


def runner_of(server, batch_id, procs):
    worker = started_by(server, batch_id)
    return next(p for p in procs if (":%d:" % p.pid) in worker)


def slow_request(renv):
    """Sends knapsack_blocks (a second or so of solving): the request's
    identifier and optimum."""
    slow, best = knapsack_blocks(renv)
    try:
        return slow.optimizeBatch(), best
    finally:
        slow.dispose()


def caught_solving(server, batch_id, proc):
    """Whether the server still holds the request as running on the worker
    process `proc`: asked once a fault keeps `proc` from the server (it is
    paused, cut off or killed), False when the solve of a second or so and
    its result came first, which a loaded machine allows. The fault then
    tested nothing, and the test tries again with a new request."""
    c = server.client()
    try:
        status, worker = c.call("HMGET", "rzb:req:" + batch_id, "status", "worker")
        return status == "2" and (":%d:" % proc.pid) in (worker or "")
    finally:
        c.close()


def killed_while_solving(renv, workers, server, args):
    """A slow request whose worker (started with `args`) is killed while
    solving it, and a second worker with the same `args`: the request's
    identifier and optimum."""
    end = time.monotonic() + scaled_seconds(300)
    while True:
        (victim,) = workers.start(1, args=args)
        slow_id, best = slow_request(renv)
        assert runner_of(server, slow_id, [victim]) is victim
        victim.send_signal(signal.SIGKILL)
        victim.wait(scaled_seconds(10))
        if caught_solving(server, slow_id, victim):
            break
        assert time.monotonic() < end, "every worker finished its request before it was killed"
    workers.start(1, args=args)
    return slow_id, best


def wait_stopped(proc, timeout=60.0):
    """Waits until the process `proc`, sent SIGSTOP, has stopped: its main
    thread, the one that runs every command of a worker, sends nothing
    more."""
    end = time.monotonic() + scaled_seconds(timeout)
    while True:
        with open("/proc/%d/stat" % proc.pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] in ("T", "t"):
                return
        assert time.monotonic() < end, "worker %d did not stop" % proc.pid
        time.sleep(0.01)


def owned_by(server, batch_id, proc, timeout=120.0):
    """Waits until the worker process `proc` owns the request."""
    c = server.client()
    try:
        end = time.monotonic() + scaled_seconds(timeout)
        while (":%d:" % proc.pid) not in (c.call("HGET", "rzb:req:" + batch_id, "worker") or ""):
            assert time.monotonic() < end, "request not taken by worker %d" % proc.pid
            time.sleep(0.01)
    finally:
        c.close()


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_a_signal_stops_a_solving_worker_and_hands_its_request_back(renv, workers, server, sig):
    """The worker's loop runs with the interpreter lock released: SIGTERM and
    SIGINT still end it in the middle of a solve of minutes, with exit code
    0, and its request is queued again at once, without a strike: the next
    worker starts it afresh (no takeover, whatever the claim time)."""
    (first,) = workers.start(1)
    with market_split(renv) as m:
        slow_id = m.optimizeBatch()
    assert runner_of(server, slow_id, [first]) is first
    first.send_signal(sig)
    assert first.wait(scaled_seconds(30)) == 0
    text = workers.log(first)
    assert "Traceback" not in text and "KeyboardInterrupt" not in text
    assert re.search(r"Batch worker \S+ stopped$", text, re.M)
    assert slow_id in logged(text, " handed back (the worker stops)")
    c = server.client()
    try:
        assert c.call("HMGET", "rzb:req:" + slow_id, "status", "worker", "owners") == ["2", "", "0"]
        (second,) = workers.start(1)
        owned_by(server, slow_id, second)
        assert c.call("HGET", "rzb:req:" + slow_id, "owners") == "1"
    finally:
        c.close()
    assert "taken over" not in workers.log(second)
    with rz.Batch(slow_id, env=renv) as b:
        assert b.BatchStatus == QLX.BATCH_SUBMITTED
        b.abort()
        b.discard()


def test_rolling_restarts_hand_a_long_solve_on_until_it_completes(renv, workers, server):
    """Three workers stopped one after the other while solving the same
    request (more than --max-owners allows for workers that stop
    answering): the fourth completes it, once, with the optimum. A worker
    that completes its solve before its signal (a loaded machine allows
    that) leaves nothing to hand on: a new request starts the rounds
    again."""
    end = time.monotonic() + scaled_seconds(600)
    handed = 0
    while handed < 3:
        if handed == 0:
            slow_id, best = slow_request(renv)
        (w,) = workers.start(1)
        owned_by(server, slow_id, w)
        w.send_signal(signal.SIGTERM)
        assert w.wait(scaled_seconds(60)) == 0
        handed = handed + 1 if slow_id in logged(workers.log(w), " handed back") else 0
        assert handed or slow_id in logged(workers.log(w), " completed in ")
        assert time.monotonic() < end, "every worker completed its request before its signal"
    (last,) = workers.start(1)
    assert finished(renv, slow_id, timeout=120) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    assert solved_once(workers, slow_id) and slow_id in logged(workers.log(last), " completed in ")


def test_a_shorter_claim_time_never_takes_live_work(renv, workers, server):
    """A takeover waits the owner's own claim time (stored with its claim):
    a worker with --claim-time 0.3, idle and so looking for such entries
    every 75 ms, beside one with a claim time no machine's load outlasts
    between two renewals (120 s), leaves the other's solve alone. Both
    are up before the request is sent, so that the short one looks all
    through the solve, however long it takes here; a request that the
    short one takes itself is solved and another sent."""
    (owner,) = workers.start(1, args=("--claim-time", "120"))
    wait_log(workers, owner, "claim time 120000 ms")
    (eager,) = workers.start(1, args=("--claim-time", "0.3"))
    wait_log(workers, eager, "claim time 300 ms")
    end = time.monotonic() + scaled_seconds(300)
    while True:
        slow_id, best = slow_request(renv)
        if runner_of(server, slow_id, [owner, eager]) is owner:
            break
        assert finished(renv, slow_id, timeout=120)[0] == QLX.BATCH_COMPLETED
        assert time.monotonic() < end, "every request went to the worker with the short claim time"
    assert finished(renv, slow_id, timeout=120) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    assert solved_once(workers, slow_id) and slow_id in logged(workers.log(owner), " completed in ")
    assert "taken over" not in workers.log(eager)


def test_a_second_entry_of_a_live_request_stays_with_its_owner(renv, workers, server, group):
    """A second queue entry of the same request and attempt (written by
    hand) reaches another worker while the owner solves and renews: that
    worker drops it, and the owner completes the request once, with its
    optimum; nobody takes it over."""
    procs = workers.start(2)
    c = server.client()
    try:
        end = time.monotonic() + scaled_seconds(300)
        while True:
            slow_id, best = slow_request(renv)
            owner = runner_of(server, slow_id, procs)
            other = next(p for p in procs if p is not owner)
            stream = "rzb:q:%s:0" % group
            entry = c.call("XADD", stream, "*", "id", slow_id, "attempt", 1)
            while c.call("XRANGE", stream, entry, entry):  # until a worker dropped it
                assert time.monotonic() < end, "the second entry is never dropped"
                time.sleep(0.01)
            status, worker = c.call("HMGET", "rzb:req:" + slow_id, "status", "worker")
            if status == "2" and (":%d:" % owner.pid) in worker:
                break  # dropped while its owner ran the request
            # The solve ended before the entry came: it was dropped as an
            # entry of a finished request, which tests nothing. Again.
            assert finished(renv, slow_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
            assert time.monotonic() < end, "every request was solved before its second entry came"
    finally:
        c.close()
    wait_log(workers, other, "Batch request %s: a second queue entry of it dropped" % slow_id)
    assert finished(renv, slow_id, timeout=120) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    assert solved_once(workers, slow_id) and slow_id in logged(workers.log(owner), " completed in ")
    assert not any("taken over" in workers.log(p) or "stopped (" in workers.log(p) for p in procs)


def test_a_signal_while_connecting_stops_the_worker_cleanly(workers):
    """SIGINT while the worker waits for a server that accepts the link but
    never answers: the worker ends with exit code 0 once the attempt
    returns, without a Python traceback."""
    import socket
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        manager = "redis://127.0.0.1:%d" % silent.getsockname()[1]
        (proc,) = workers.start(1, manager=manager)
        # The worker's handlers are in place before it connects: wait for
        # its connection rather than for a fixed time, which a loaded
        # machine's interpreter start-up can outlast.
        silent.settimeout(60)
        link, _ = silent.accept()
        with link:
            proc.send_signal(signal.SIGINT)
            assert proc.wait(scaled_seconds(60)) == 0
    text = workers.log(proc)
    assert "Traceback" not in text and "KeyboardInterrupt" not in text


@pytest.mark.parametrize("fault", ["pause", "link cut"])
def test_a_late_owner_loses_the_request_never_the_request(renv, workers, server, proxy, fault):
    """A worker paused (SIGSTOP) or cut off from the server past its claim
    time comes back: the request was taken over, is solved once by the new
    owner with the right optimum, and the late owner drops its work."""
    first = workers.start(1, args=CLAIM, manager=proxy.manager if fault == "link cut" else None)[0]
    end = time.monotonic() + scaled_seconds(300)
    while True:
        slow_id, best = slow_request(renv)
        assert runner_of(server, slow_id, [first]) is first
        if fault == "pause":
            first.send_signal(signal.SIGSTOP)
            wait_stopped(first)
        else:
            proxy.cut()
        if caught_solving(server, slow_id, first):
            break
        first.send_signal(signal.SIGCONT)
        proxy.restore()
        assert time.monotonic() < end, "every request was solved before the fault"
    try:
        second = workers.start(1, args=CLAIM)[0]
        assert finished(renv, slow_id, timeout=60) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    finally:
        first.send_signal(signal.SIGCONT)
        proxy.restore()
    # The late owner stopped or dropped its result; or, where the link was
    # cut between the server's claim and its reply, it never learnt that
    # it held the request and has nothing to drop once connected again.
    end = time.monotonic() + scaled_seconds(120)
    while True:
        text = workers.log(first)
        if "taken over" in text or (slow_id not in text and "connected again" in text):
            break
        assert time.monotonic() < end, "the late owner neither dropped the request nor came back: %r" % text
        time.sleep(0.05)
    assert solved_once(workers, slow_id)
    assert "taken over from a worker that stopped answering" in workers.log(second)
    # Both serve on: the next requests complete.
    for seed in range(3):
        m, best = knapsack(renv, 40 + seed)
        assert finished(renv, m.optimizeBatch()) == (QLX.BATCH_COMPLETED, pytest.approx(best))
        m.dispose()
    assert first.poll() is None and second.poll() is None


def test_takeover_finds_a_dead_workers_entry_behind_many_busy_ones(renv, workers, server, group):
    """12 older entries held by live owners do not hide the entry of a
    killed worker: it is taken over. Their owners' claims are for a day (the
    claim time stored with each claim, as a worker with --claim-time 86400
    stores it), so the takeover scan lists them as idle and must pass them
    by, however long the test runs or however slow the machine: the request
    completes at all only if a takeover finds the dead entry behind them."""
    busy = []
    for seed in range(12):
        m = market_split(renv, seed=seed)
        busy.append(m.optimizeBatch())
        m.dispose()
    stream = "rzb:q:%s:0" % group
    c = server.client()
    try:
        held = {}
        for k, batch_id in enumerate(busy):
            entry = c.call("XREADGROUP", "GROUP", "workers", "busy%d" % k, "COUNT", 1, "STREAMS", stream, ">")
            held[entry[0][1][0][0]] = "busy%d" % k
            c.call("HSET", "rzb:req:" + batch_id, "started", 1, "worker", "busy%d" % k, "owners", 1,
                   "claim", 86400 * 1000)
        slow_id, best = killed_while_solving(renv, workers, server, CLAIM)
        assert finished(renv, slow_id, timeout=300) == (QLX.BATCH_COMPLETED, pytest.approx(best))
        assert solved_once(workers, slow_id)
        # The live owners kept theirs.
        pending = c.call("XPENDING", stream, "workers", "-", "+", 100)
        assert {p[0]: p[1] for p in pending} == held
    finally:
        for batch_id in busy:
            with rz.Batch(batch_id, env=renv) as b:
                b.discard()
        c.close()


def test_a_request_that_outlives_its_workers_fails_with_the_reason(renv, workers, server):
    slow_id, _ = killed_while_solving(renv, workers, server, CLAIM + ("--max-owners", "1"))
    with rz.Batch(slow_id, env=renv) as b:
        assert wait_for(b, {QLX.BATCH_FAILED, QLX.BATCH_COMPLETED}, 30) == QLX.BATCH_FAILED
        assert b.BatchErrorCode == QLX.ERROR_CSWORKER and "stopped answering" in b.BatchErrorMessage


def _count_requests(server, group):
    c = server.client()
    try:
        return sum(1 for k in c.call("KEYS", "rzb:req:*") if c.call("HGET", k, "group") == group)
    finally:
        c.close()


def test_a_lost_reply_does_not_repeat_a_submission(server, workers, group, proxy):
    """The link breaks after the server ran the submission: the call, made
    again on a new link, finds the request the first one stored; abort,
    retry and discard after a lost reply succeed as well, retry queueing
    the request once."""
    with rz.Env(params={"OutputFlag": 0, "CSManager": proxy.manager, "CSAPIAccessID": USER,
                        "CSAPISecret": server.password, "CSGroup": group}) as e:
        m, best = knapsack(e, 50)
        proxy.drop_reply_to(b"'token'")  # the submission script
        batch_id = m.optimizeBatch()
        assert proxy.dropped == 1 and _count_requests(server, group) == 1
        with rz.Batch(batch_id, env=e) as b:
            proxy.drop_reply_to(b"'abort', 1")
            b.abort()
            assert proxy.dropped == 2 and b.BatchStatus == QLX.BATCH_ABORTED
            proxy.drop_reply_to(b"'rtoken', ARGV[2]")
            b.retry()
            assert proxy.dropped == 3 and b.BatchStatus == QLX.BATCH_SUBMITTED
            workers.start(1)
            wait_for(b, {QLX.BATCH_COMPLETED})
            assert objval(b) == pytest.approx(best)
            proxy.drop_reply_to(b"'DEL', KEYS[1]")
            b.discard()
            assert proxy.dropped == 4
            check_discarded(batch_id, e, (b.update,))
        m.dispose()
    assert _count_requests(server, group) == 0
    text = settled_log(workers, workers.procs[:1], lambda t: logged(t, " completed in "))
    assert len(logged(text, " completed in ")) == 1


@pytest.mark.parametrize("call, script, errno", [
    ("retry", b"'rtoken', ARGV[2]", QLX.ERROR_INVALID_ARGUMENT),  # still queued
    ("abort", b"'abort', 1", QLX.ERROR_INVALID_ARGUMENT),  # aborted before
    ("discard", b"'DEL', KEYS[1]", QLX.ERROR_DATA_NOT_AVAILABLE),  # discarded before
], ids=["retry", "abort", "discard"])
def test_a_call_lost_on_its_way_reports_what_the_server_did(server, group, proxy, call, script, errno):
    """The link breaks before the call reaches the server, and the call is
    made again on a new link: that second run is the only one, so a call
    the server refuses fails as it would have without the break, and
    changes nothing."""
    with rz.Env(params={"OutputFlag": 0, "CSManager": proxy.manager, "CSAPIAccessID": USER,
                        "CSAPISecret": server.password, "CSGroup": group}) as e:
        m, _ = knapsack(e, 52)
        batch_id = m.optimizeBatch()  # no worker serves this group: it stays queued
        m.dispose()
        with rz.Batch(batch_id, env=e) as b:
            if call != "retry":
                getattr(b, call)()  # done once, on an intact link
            proxy.lose_request_with(script)
            with pytest.raises(QuelixError) as err:
                getattr(b, call)()
            assert proxy.lost == 1 and err.value.errno == errno
        c = server.client()
        try:
            if call == "retry":
                assert c.call("HMGET", "rzb:req:" + batch_id, "status", "attempt") == ["2", "1"]
                assert c.call("XLEN", "rzb:q:%s:0" % group) == 1  # not queued twice
            c.call("DEL", "rzb:req:" + batch_id, "rzb:q:%s:0" % group, "rzb:levels:" + group)
        finally:
            c.close()


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # fork() of a process with threads
@pytest.mark.parametrize("parent_first", [True, False])
def test_parent_and_child_read_their_own_requests(renv, workers, parent_first):
    """After fork() the child opens its own connection: 200 reads on each
    side, at once, each return that side's request."""
    workers.start(2)
    ids = {}
    for side, seed in (("parent", 60), ("child", 61)):
        m, best = knapsack(renv, seed)
        ids[side] = (m.optimizeBatch(), best)
        m.dispose()
    for batch_id, _ in ids.values():
        finished(renv, batch_id)

    def reads(side):
        batch_id, best = ids[side]
        with rz.Batch(batch_id, env=renv) as b:
            for _ in range(200):
                b.update()
                if b.BatchID != batch_id or objval(b) != pytest.approx(best):
                    return False
        return True

    if parent_first:
        reads("parent")  # the pool holds the parent's connection at the fork
    pid = os.fork()
    if pid == 0:
        ok = False
        try:
            if not parent_first:
                m, _ = knapsack(renv, 62)
                m.optimizeBatch()  # the child's own submission
            ok = reads("child")
        finally:
            os._exit(0 if ok else 1)
    ok = reads("parent")
    _, status = os.waitpid(pid, 0)
    assert ok and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0


def test_a_full_server_refuses_submissions_and_accepted_requests_finish(tmp_path, group):
    """With maxmemory reached a submission fails with 10023 naming the
    limit; every request accepted before starts and completes. A worker
    refuses a server whose policy would evict keys."""
    _need_redis()
    s = Server(extra="maxmemory-policy noeviction\n")
    w = Workers(s, group, tmp_path)
    try:
        c = s.client()
        used = int(re.search(r"used_memory:(\d+)", c.call("INFO", "memory")).group(1))
        c.call("CONFIG", "SET", "maxmemory", used + 1500000)
        with server_env(s, group) as e:
            m, best = knapsack(e, 70, n=10)
            m.addVars(3000, name=["pad%06d" % k for k in range(3000)])  # a long request text
            m.update()
            accepted = []
            for _ in range(400):
                try:
                    accepted.append(m.optimizeBatch())
                except QuelixError as err:
                    assert err.errno == QLX.ERROR_JOB_REJECTED and "maxmemory" in err.message
                    break
            else:
                pytest.fail("the server never filled")
            assert accepted
            w.start(2)
            for batch_id in accepted:
                assert finished(e, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
            m.dispose()
        logs = settled_log(w, w.procs, lambda t: len(logged(t, " completed in ")) >= len(accepted))
        assert sorted(logged(logs, " completed in ")) == sorted(accepted)  # each once
        c.call("CONFIG", "SET", "maxmemory-policy", "allkeys-lru")
        (bad,) = w.start(1)
        assert bad.wait(scaled_seconds(60)) == 1
        assert "maxmemory-policy allkeys-lru" in w.log(bad) and "noeviction" in w.log(bad)
        c.close()
    finally:
        w.stop_all()
        s.stop()


def test_finished_requests_expire_after_the_retention_time(tmp_path, group):
    """On a server of its own: the retention time that the workers announce
    applies to every finished request there."""
    _need_redis()
    s = Server()
    w = Workers(s, group, tmp_path)
    try:
        w.start(1, args=("--retention", "1"))
        with server_env(s, group) as e:
            m, best = knapsack(e, 80)
            batch_id = m.optimizeBatch()
            m.dispose()
            assert finished(e, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
            c = s.client()
            assert 0 < c.call("TTL", "rzb:req:" + batch_id) <= 1
            c.close()
            time.sleep(1.5)
            check_discarded(batch_id, e, ())
    finally:
        w.stop_all()
        s.stop()


def test_queue_timeout_zero_starts_on_a_free_worker_or_fails(renv, workers):
    """As on the service of the process: CSQueueTimeout 0 starts a request
    that a free worker takes, and fails one that no worker takes."""
    m, _ = knapsack(renv, 89)
    m.Params.CSQueueTimeout = 0
    unserved = m.optimizeBatch()
    m.dispose()
    time.sleep(0.3)
    with rz.Batch(unserved, env=renv) as b:
        assert b.BatchStatus == QLX.BATCH_FAILED and b.BatchErrorCode == QLX.ERROR_JOB_REJECTED
    (w,) = workers.start(1)
    wait_log(workers, w, "serving group")
    for seed in range(3):
        m, best = knapsack(renv, 90 + seed)
        m.Params.CSQueueTimeout = 0
        assert finished(renv, m.optimizeBatch()) == (QLX.BATCH_COMPLETED, pytest.approx(best))
        m.dispose()


def test_a_worker_without_credentials_exits_with_a_clear_message(workers, server):
    if server.proc is None and not server.password:
        pytest.skip("the server needs no login")
    (w,) = workers.start(1, login=False)
    assert w.wait(scaled_seconds(60)) == 1
    text = workers.log(w)
    assert "refused the login" in text and "CSAPIAccessID" in text and server.manager in text
    # The last line, which ends the worker, is stamped like its log lines.
    assert re.match(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z razidezu-worker: .*refused the login",
                    text.strip().splitlines()[-1]), text


@pytest.mark.parametrize("cap", [2, None])
def test_a_workers_threads_cap_what_a_request_asks(renv, workers, server, cap):
    """A request asking for 1024 threads gets the worker's --threads, or
    without that option, the machine's cores."""
    (w,) = workers.start(1, threads=cap)
    with market_split(renv, threads=1024) as m:
        batch_id = m.optimizeBatch()
    started_by(server, batch_id)
    most = 0
    end = time.monotonic() + 2
    while time.monotonic() < end:
        with open("/proc/%d/status" % w.pid) as f:
            most = max(most, int(re.search(r"Threads:\s+(\d+)", f.read()).group(1)))
        time.sleep(0.05)
    # The solve's own, the worker's two and the libraries' few.
    assert most <= (cap or os.cpu_count()) + 8
    with rz.Batch(batch_id, env=renv) as b:
        b.abort()
        b.discard()


def test_status_lists_groups_queues_running_requests_and_workers(renv, workers, server, group):
    (w,) = workers.start(1)
    with market_split(renv) as m:
        running = m.optimizeBatch()
        queued = m.optimizeBatch()
    runner = started_by(server, running)
    out = subprocess.run([WORKER, "--status", "--manager", server.manager], capture_output=True, text=True,
                         timeout=scaled_seconds(60), env=dict(os.environ, RAZIDEZU_CS_ACCESS_ID=USER,
                                              RAZIDEZU_CS_SECRET=server.password))
    assert out.returncode == 0, out.stderr
    text = out.stdout
    assert ("Group %s\n  priority 0: 1 queued, 1 taken\n" % group) in text
    assert ("%s  running on %s" % (running, runner)) in text
    assert re.search(r"^  %s  group %s  solving %s" % (re.escape(runner), group, running), text, re.M)
    assert re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z Batch worker ", workers.log(w))
    for batch_id in (running, queued):
        with rz.Batch(batch_id, env=renv) as b:
            b.abort()
            b.discard()


# --- A slow, frozen or restarted server ------------------------------------------
# A client call keeps trying for ServerTimeout seconds: a few here, against
# servers of the tests' own frozen for two (DEBUG SLEEP) or refusing writes
# for a while (CLIENT PAUSE ... WRITE).

FREEZABLE = "enable-debug-command yes\n"


def hold(server, how, seconds):
    """Freezes `server` ("freeze") or makes it hold every write ("pause
    writes") for `seconds`, once that has begun. Returns the link that
    asked: read() on it returns once the server is back."""
    probe, link = server.client(), server.client()
    try:
        if how == "freeze":
            link.send("DEBUG", "SLEEP", seconds)
            probe.sock.settimeout(0.3)
            while True:  # until the server stops answering
                try:
                    probe.call("PING")
                except socket.timeout:
                    return link
                time.sleep(0.01)
        assert link.call("CLIENT", "PAUSE", int(seconds * 1000), "WRITE") == "OK"
        link.send("SET", "rzb:probe", 1)  # answered once writes run again
        return link
    finally:
        probe.close()


def _held_scripts(server):
    """The number of scripts the server holds (CLIENT PAUSE ... WRITE)."""
    c = server.client()
    try:
        return sum(1 for line in c.call("CLIENT", "LIST").splitlines()
                   if " flags=b " in line and " cmd=eval " in line)
    finally:
        c.close()


def _record(failures, call):
    try:
        call()
    except Exception as err:  # reported by the test's thread
        failures.append(err)


def test_calls_wait_out_a_slow_server_and_let_other_threads_run(tmp_path, group):
    """A submission to a frozen server, or to one that holds its writes,
    is made again by the library on new links with the identifier and
    token it chose first, and returns the one request stored. Abort,
    discard and update wait the same way, and a call of another thread on
    the same batch waits for them. Meanwhile other threads of the script
    run. Each request is solved once, the discarded one never."""
    _need_redis()
    s = Server(extra=FREEZABLE)
    w = Workers(s, group, tmp_path)
    ticker = Ticker()
    try:
        with rz.Env(params={"OutputFlag": 0, "CSManager": s.manager, "CSAPIAccessID": USER,
                            "CSAPISecret": s.password, "CSGroup": group, "ServerTimeout": 5}) as e:

            def slowed(call, how="freeze"):
                link = hold(s, how, 2)
                # The call waits 1.5 s and more, while the other thread
                # counts; it would not if the call held the interpreter lock.
                result = ticker.counts_during(call)
                assert link.read() == "OK"
                link.close()
                return result

            m, best = knapsack(e, 100)
            kept = [slowed(m.optimizeBatch), slowed(m.optimizeBatch, "pause writes")]
            other = m.optimizeBatch()
            m.dispose()
            assert _count_requests(s, group) == 3
            with rz.Batch(other, env=e) as b:
                slowed(b.abort)
                assert b.BatchStatus == QLX.BATCH_ABORTED
                slowed(b.discard)
            check_discarded(other, e, ())
            with rz.Batch(kept[0], env=e) as b:
                slowed(b.update)
                assert b.BatchStatus == QLX.BATCH_SUBMITTED
                # Another thread's update held by the server: reading an
                # attribute waits until that call is over, and so does
                # dispose.
                link = hold(s, "pause writes", 2)
                failed = []
                updated = threading.Thread(target=lambda: _record(failed, b.update))
                updated.start()
                while not _held_scripts(s):
                    time.sleep(0.01)
                assert b.BatchStatus == QLX.BATCH_SUBMITTED
                assert not _held_scripts(s)
                b.dispose()
                updated.join(scaled_seconds(30))
                assert not updated.is_alive() and not failed
                assert link.read() == "OK"
                link.close()
            (proc,) = w.start(1)
            for batch_id in kept:
                assert finished(e, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
        assert _count_requests(s, group) == 2
        text = settled_log(w, [proc], lambda t: len(logged(t, " completed in ")) >= 2)
        assert sorted(logged(text, " completed in ")) == sorted(kept)  # once each, the discarded never
    finally:
        ticker.close()
        w.stop_all()
        s.stop()


def test_opening_a_request_lets_other_threads_run(server, group):
    """Batch(id) waits for the server without the interpreter lock: a proxy
    run by threads of this process holds the request that reads the
    request's state until its thread has counted 20 times, so the call
    returns only because another thread ran while it waited. (Holding the
    lock, the call waits out its ServerTimeout and fails.)"""
    _need_redis()
    relay = redis_proxy.Proxy(server.port, scaled_seconds(600))
    threading.Thread(target=relay.serve, daemon=True).start()
    try:
        with rz.Env(params={"OutputFlag": 0, "CSManager": "redis://127.0.0.1:%d" % relay.port,
                            "CSAPIAccessID": USER, "CSAPISecret": server.password, "CSGroup": group,
                            "ServerTimeout": 30}) as e:
            m, _ = knapsack(e, 160)
            batch_id = m.optimizeBatch()  # no worker serves the group: it stays queued
            m.dispose()
            assert relay.command("hold 20") == "ok"
            with rz.Batch(batch_id, env=e) as b:
                assert relay.held == [20]
                assert b.BatchStatus == QLX.BATCH_SUBMITTED
                b.discard()
    finally:
        relay.end = 0


@pytest.mark.parametrize("how", ["freeze", "pause writes"])
def test_a_submission_the_server_runs_too_late_stores_nothing(group, how):
    """The server gets to a submission only after its ServerTimeout (1 s)
    has passed: the call fails with 10022, and what reached the server
    stores nothing when it runs at last (the submission carries the
    server time after which it may not). Frozen from the start, the server
    never got the submission; holding writes, it got it and the error
    names the identifier it would have had."""
    _need_redis()
    s = Server(extra=FREEZABLE)
    try:
        with rz.Env(params={"OutputFlag": 0, "CSManager": s.manager, "CSAPIAccessID": USER,
                            "CSAPISecret": s.password, "CSGroup": group, "ServerTimeout": 1}) as e:
            m, _ = knapsack(e, 101)
            link = hold(s, how, 3)
            with pytest.raises(QuelixError) as err:
                m.optimizeBatch()
            assert link.read() == "OK"  # the server is back: what it held has run
            link.close()
            m.dispose()
            message = err.value.message
            assert err.value.errno == QLX.ERROR_NETWORK and "gave up after 1 s (ServerTimeout)" in message
            if how == "freeze":
                assert message.endswith("the request was not stored")
            else:
                batch_id = re.search(r"its ID is '([0-9a-f-]{36})'$", message).group(1)
                with pytest.raises(QuelixError) as err:
                    rz.Batch(batch_id, env=e)
                assert err.value.errno == QLX.ERROR_INVALID_ARGUMENT
        c = s.client()
        try:
            assert _count_requests(s, group) == 0
            assert c.call("KEYS", "rzb:q:*") == []
        finally:
            c.close()
    finally:
        s.stop()


def test_a_request_lost_in_a_restart_is_told_from_an_id_never_issued(group):
    """A server without persistence restarts and its requests are gone:
    their identifiers answer 10003 saying that the request may have been
    lost in a server restart, and an identifier mistyped by one digit
    answers as one that was never issued."""
    _need_redis()
    s = Server()
    try:
        with rz.Env(params={"OutputFlag": 0, "CSManager": s.manager, "CSAPIAccessID": USER,
                            "CSAPISecret": s.password, "CSGroup": group}) as e:
            m, _ = knapsack(e, 102)
            lost = m.optimizeBatch()
            m.dispose()
            b = rz.Batch(lost, env=e)
            s.stop()
            s = Server(port=s.port, password=s.password)
            mistyped = ("1" if lost[0] == "0" else "0") + lost[1:]
            opened = lambda batch_id: rz.Batch(batch_id, env=e)
            for call, batch_id, words in ((b.update, lost, "may have been lost in a server restart"),
                                          (lambda: opened(lost), lost, "may have been lost in a server restart"),
                                          (lambda: opened(mistyped), mistyped, "No batch request with ID")):
                with pytest.raises(QuelixError) as err:
                    call()
                assert err.value.errno == QLX.ERROR_INVALID_ARGUMENT
                assert words in err.value.message and batch_id in err.value.message
            assert b.BatchStatus == QLX.BATCH_SUBMITTED  # as last read
            b.dispose()
    finally:
        s.stop()


# --- Operators' faults ---------------------------------------------------------
# A level deleted or overwritten, an ACL user without the rights a worker
# needs, a server at its client limit or not yet started, a pool where one
# worker lacks SCIP, many priority levels once used, and keys that carry
# terminal escapes.

@pytest.mark.parametrize("fault", ["deleted", "wrong type"])
def test_a_refused_level_is_skipped_and_the_others_served(renv, workers, server, group, fault):
    """A higher level that the server refuses (its stream deleted after a
    worker read it, or its key of another type) stops neither the levels
    below nor the group: the requests there complete, each once, and each
    refusal is logged once, not every round. A deleted stream that is still
    listed gets its consumer group back."""
    level_key = "rzb:q:%s:7" % group
    (w,) = workers.start(1)
    c = server.client()
    try:
        m7, best7 = knapsack(renv, 100)
        m7.Params.CSPriority = 7
        assert finished(renv, m7.optimizeBatch()) == (QLX.BATCH_COMPLETED, pytest.approx(best7))
        if fault == "deleted":
            c.call("DEL", level_key)
        else:
            c.call("DEL", level_key)
            c.call("SET", level_key, "not a stream")
        c.call("ZADD", "rzb:levels:" + group, 7, 7)
        wanted = {}
        for seed in range(3):
            m, best = knapsack(renv, 101 + seed)
            wanted[m.optimizeBatch()] = best
            m.dispose()
        for batch_id, best in wanted.items():
            assert finished(renv, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
        text = settled_log(workers, [w], lambda t: len(logged(t, " completed in ")) == len(wanted) + 1)
        assert sorted(logged(text, " completed in ")[1:]) == sorted(wanted)
        for cause in ("XREADGROUP", "XPENDING"):  # one line each at most
            assert len(re.findall(cause + r" of \S+ refused", text)) <= 1, text
        if fault == "deleted":
            assert c.call("TYPE", level_key) == "stream"  # mended
            assert c.call("XINFO", "GROUPS", level_key)[0][1] == "workers"
        else:
            c.call("DEL", level_key)
        assert finished(renv, m7.optimizeBatch()) == (QLX.BATCH_COMPLETED, pytest.approx(best7))  # level 7 again
        m7.dispose()
    finally:
        c.call("DEL", level_key)
        c.close()


@pytest.mark.parametrize("field, value, call", [
    ("status", "abc", "open"),
    ("status", "9", "open"),
    ("deadline", "soon", "open"),
    ("errcode", "", "open"),
    ("timeout", "never", "retry"),
    ("prio", "high", "retry"),
    ("group", "bad name!", "retry"),
])
def test_a_corrupted_field_fails_its_request_naming_it(renv, server, group, field, value, call):
    """Whoever may write rzb: keys may write nonsense into a request: the
    request fails (10012) with a text that names it and the field, and the
    call that meets it says so, never showing a status outside 2 to 5 or
    an error of a script, and never queueing it half."""
    m, _ = knapsack(renv, 170)
    batch_id = m.optimizeBatch()  # no worker serves the group: it stays queued
    m.dispose()
    key = "rzb:req:" + batch_id
    words = "Cannot read batch request '%s': its field '%s' holds '%s'" % (batch_id, field, value)
    c = server.client()
    try:
        b = rz.Batch(batch_id, env=renv)
        if call == "retry":
            b.abort()
        c.call("HSET", key, field, value)
        if call == "open":
            b.dispose()
            b = rz.Batch(batch_id, env=renv)
        else:
            with pytest.raises(QuelixError) as err:
                b.retry()
            assert err.value.errno == QLX.ERROR_FILE_READ and words in err.value.message
            assert c.call("HGET", key, "attempt") == "1"  # not queued again
        assert b.BatchStatus == QLX.BATCH_FAILED and b.BatchErrorCode == QLX.ERROR_FILE_READ
        assert words in b.BatchErrorMessage
        b.discard()
        b.dispose()
    finally:
        c.call("DEL", "rzb:q:%s:0" % group, "rzb:levels:" + group)
        c.close()


@pytest.mark.parametrize("key", ["levels", "stream"])
def test_a_level_key_of_another_type_is_mended_by_a_submission(renv, workers, server, group, key):
    """A string where the group's levels (a sorted set) or a level's stream
    belong, which made every submission fail: the worker that meets it says
    so in our words, not the server's raw WRONGTYPE text, the submission
    replaces it, and the worker serves the request."""
    name = "rzb:levels:" + group if key == "levels" else "rzb:q:%s:0" % group
    c = server.client()
    try:
        c.call("SET", name, "not ours")
        (w,) = workers.start(1)
        wait_log(workers, w, "holds another type than the sorted set of the group's priority levels"
                 if key == "levels" else "holds another type than the stream of a priority level")
        m, best = knapsack(renv, 175)
        batch_id = m.optimizeBatch()
        m.dispose()
        assert c.call("TYPE", name) == ("zset" if key == "levels" else "stream")
    finally:
        c.close()
    assert finished(renv, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    assert "WRONGTYPE" not in workers.log(w)


def _acl_user(server, rules):
    """A new ACL user with the test user's password and `rules`."""
    name = "rz" + secrets.token_hex(4)
    c = server.client()
    try:
        c.call("ACL", "SETUSER", name, "on", ">" + server.password, "~rzb:*", *rules)
    finally:
        c.close()
    return name


@pytest.mark.parametrize("rules, missing", [
    (["+@read"], "EVAL"),
    (["+@all", "-xpending"], "XPENDING"),
], ids=["read only", "no XPENDING"])
def test_a_worker_without_the_rights_it_needs_exits_naming_them(workers, server, rules, missing):
    if server.proc is None and not server.password:
        pytest.skip("the server needs no login")
    user = _acl_user(server, rules)
    try:
        (w,) = workers.start(1, env={"RAZIDEZU_CS_ACCESS_ID": user})
        assert w.wait(scaled_seconds(60)) == 1
        text = workers.log(w)
        assert len(text.splitlines()) <= 3, text  # one message, no flood
        assert ("ACL user '%s' run %s" % (user, missing)) in text and server.password not in text
    finally:
        c = server.client()
        c.call("ACL", "DELUSER", user)
        c.close()


def test_rights_revoked_while_serving_end_the_worker_naming_them(renv, workers, server, group):
    if server.proc is None and not server.password:
        pytest.skip("the server needs no login")
    user = _acl_user(server, ["+@all"])
    c = server.client()
    try:
        (w,) = workers.start(1, env={"RAZIDEZU_CS_ACCESS_ID": user})
        m, best = knapsack(renv, 110)
        assert finished(renv, m.optimizeBatch()) == (QLX.BATCH_COMPLETED, pytest.approx(best))
        c.call("ACL", "SETUSER", user, "-xreadgroup")
        queued = m.optimizeBatch()
        assert w.wait(scaled_seconds(60)) == 1
        text = workers.log(w)
        assert ("ACL user '%s' run XREADGROUP" % user) in text
        assert len(re.findall("XREADGROUP", text)) <= 3, text
        with rz.Batch(queued, env=renv) as b:
            # Left for a worker that may read it, unless a read that the
            # server had taken before the change delivered it.
            assert b.BatchStatus in (QLX.BATCH_SUBMITTED, QLX.BATCH_COMPLETED)
            if b.BatchStatus == QLX.BATCH_COMPLETED:
                assert objval(b) == pytest.approx(best)
            b.discard()
        m.dispose()
    finally:
        c.call("ACL", "DELUSER", user)
        c.close()


@pytest.mark.parametrize("rules, revoked, missing", [
    (["+@all", "-hmget"], None, "HMGET"),
    (["+@read"], None, "EVAL"),
    (["+@all"], "-hmget", "HMGET"),
], ids=["no HMGET", "read only", "HMGET revoked"])
def test_a_client_without_a_right_is_told_which(server, group, rules, revoked, missing):
    """A client's ACL user without a right it needs: its first call fails
    naming the command, before a submission stores a request that the user
    could not open; a right revoked later is named when a call meets the
    refusal."""
    if server.proc is None and not server.password:
        pytest.skip("the server needs no login")
    user = _acl_user(server, rules)
    c = server.client()
    batch_id = None
    try:
        with rz.Env(params={"OutputFlag": 0, "CSManager": server.manager, "CSAPIAccessID": user,
                            "CSAPISecret": server.password, "CSGroup": group}) as e:
            m, _ = knapsack(e, 195)
            if revoked:
                batch_id = m.optimizeBatch()
                c.call("ACL", "SETUSER", user, revoked)
                call = lambda: rz.Batch(batch_id, env=e)
            else:
                call = m.optimizeBatch
            with pytest.raises(QuelixError) as err:
                call()
            m.dispose()
        assert err.value.errno == QLX.ERROR_NETWORK
        assert ("ACL user '%s' run %s; a client needs EVAL, " % (user, missing)) in err.value.message
        assert server.password not in err.value.message
        assert _count_requests(server, group) == (1 if revoked else 0)
    finally:
        if batch_id:
            c.call("DEL", "rzb:req:" + batch_id, "rzb:q:%s:0" % group, "rzb:levels:" + group)
        c.call("ACL", "DELUSER", user)
        c.close()


def _documented_rights(side):
    """The commands that BATCH.md lists as what `side` ("client" or
    "worker") needs."""
    path = os.path.join(os.path.dirname(__file__), "..", "lib", "src", "batch", "BATCH.md")
    with open(path) as f:
        text = f.read()
    item = re.search(r"^- a %s: (.*?)[;.]" % side, text, re.M | re.S).group(1)
    return re.findall(r"`([A-Z ]+)`", item)


def test_the_documented_rights_are_what_each_side_needs(renv, workers, server, group):
    """BATCH.md's lists of rights are the ones each side checks and names,
    and ACL users with exactly those serve and use requests: a client
    submits, opens, aborts, retries, reads the solution and discards; a
    worker solves."""
    if server.proc is None and not server.password:
        pytest.skip("the server needs no login")
    client, worker = _documented_rights("client"), _documented_rights("worker")
    assert "EVAL" in client and "XGROUP CREATE" in worker
    users = [_acl_user(server, ["+" + name.lower().replace(" ", "|") for name in needs])
             for needs in (client, worker, [])]
    try:
        with rz.Env(params={"OutputFlag": 0, "CSManager": server.manager, "CSAPIAccessID": users[2],
                            "CSAPISecret": server.password, "CSGroup": group}) as e:
            m, best = knapsack(e, 196)
            with pytest.raises(QuelixError) as err:
                m.optimizeBatch()
            m.dispose()
        assert ("; a client needs %s on the keys rzb:*" % ", ".join(client)) in err.value.message
        (nobody,) = workers.start(1, env={"RAZIDEZU_CS_ACCESS_ID": users[2]})
        assert nobody.wait(scaled_seconds(60)) == 1
        assert ("; a worker needs %s on the keys rzb:*" % ", ".join(worker)) in workers.log(nobody)

        workers.start(1, env={"RAZIDEZU_CS_ACCESS_ID": users[1]})
        with rz.Env(params={"OutputFlag": 0, "CSManager": server.manager, "CSAPIAccessID": users[0],
                            "CSAPISecret": server.password, "CSGroup": group}) as e:
            m, best = knapsack(e, 197)
            with market_split(e) as slow, rz.Batch(slow.optimizeBatch(), env=e) as b:
                b.abort()
                b.retry()
                b.abort()
                b.discard()
            batch_id = m.optimizeBatch()
            m.dispose()
            assert finished(e, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
            with rz.Batch(batch_id, env=e) as b:
                b.discard()
    finally:
        c = server.client()
        for user in users:
            c.call("ACL", "DELUSER", user)
        c.close()


@pytest.mark.parametrize("args, words", [
    (["--group", "bad name!"], "CSGroup must be 1 to 64 letters"),
    (["--group", "g" * 65], "CSGroup must be 1 to 64 letters"),
    (["--threads", "many"], "--threads takes a number"),
    # any --manager address a worker cannot read, whatever is wrong with it
    (["--manager", "redis://[::1]:6379"], "Malformed batch manager address 'redis://[::1]:6379'"),
    (["--manager", "redis://127.0.0.1:99999"], "Malformed batch manager address 'redis://127.0.0.1:99999'"),
    (["--manager", "redis://u:pw@127.0.0.1:1"], "Malformed batch manager address: CSManager must not hold"),
    (["--manager", "file:/tmp"], "Malformed batch manager address 'file:/tmp'"),
    (["--manager", "http://127.0.0.1:1"], "Malformed batch manager address 'http://127.0.0.1:1'"),
])
def test_a_wrong_command_line_exits_2(args, words):
    """Values that the command's parser or the library refuses, before any
    connection is tried (none would answer at this address)."""
    out = subprocess.run([WORKER, "--manager", "redis://127.0.0.1:1", *args], capture_output=True, text=True,
                         timeout=scaled_seconds(60))
    assert out.returncode == 2
    assert out.stderr.startswith("razidezu-worker: " + words) and "\nusage: " in out.stderr


@pytest.mark.parametrize("fault", ["maxclients", "busy"])
def test_a_server_that_takes_no_commands_is_waited_out(tmp_path, group, fault):
    """The worker's link is cut while the server takes no more clients, or
    the server is busy with a script when the worker starts: the worker logs
    why, waits (it never blames the credentials) and serves once the server
    works again."""
    _need_redis()
    s = Server()
    w = Workers(s, group, tmp_path)
    c = s.client()
    busy = s.client()
    try:
        if fault == "busy":
            c.call("CONFIG", "SET", "busy-reply-threshold", 10)
            busy.send("EVAL", "while true do end", 0)  # until killed
            (proc,) = w.start(1)
            wait_log(w, proc, "not ready (BUSY")
            c.call("SCRIPT", "KILL")
            with pytest.raises(RuntimeError, match="killed"):
                busy._read()
        else:
            (proc,) = w.start(1)
        with server_env(s, group) as e:
            m, best = knapsack(e, 120)
            assert finished(e, m.optimizeBatch()) == (QLX.BATCH_COMPLETED, pytest.approx(best))
            if fault == "maxclients":
                # At once: the limit down to this one link, every other link cut.
                c.call("MULTI")
                c.call("CONFIG", "SET", "maxclients", 1)
                c.call("CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes")
                c.call("EXEC")
                wait_log(w, proc, "max number of clients reached")
                c.call("CONFIG", "SET", "maxclients", 1000)
            assert proc.poll() is None
            assert finished(e, m.optimizeBatch(), timeout=60) == (QLX.BATCH_COMPLETED, pytest.approx(best))
            m.dispose()
        text = w.log(proc)
        assert "refused the login" not in text and "connected again" in text
    finally:
        busy.close()
        c.close()
        w.stop_all()
        s.stop()


def test_a_worker_started_before_its_server_waits_for_it(tmp_path, group):
    _need_redis()
    password = secrets.token_hex(16)
    w = Workers(Server.__new__(Server), group, tmp_path)
    w.server.password = password
    port = free_port()
    s = None
    try:
        (proc,) = w.start(1, manager="redis://127.0.0.1:%d" % port)
        wait_log(w, proc, "Cannot connect")
        s = Server(port=port, password=password)
        with server_env(s, group) as e:
            m, best = knapsack(e, 121)
            assert finished(e, m.optimizeBatch(), timeout=60) == (QLX.BATCH_COMPLETED, pytest.approx(best))
            m.dispose()
        assert "serving group" in w.log(proc)
    finally:
        w.stop_all()
        if s:
            s.stop()


def miqcp(env, seed):
    """Integers x, y in [0, 6] with x^2 + y^2 <= r: a model only SCIP
    takes; its optimum by enumeration."""
    r = 10 + seed
    m = rz.Model(env=env)
    x = m.addVar(vtype=QLX.INTEGER, ub=6, name="x")
    y = m.addVar(vtype=QLX.INTEGER, ub=6, name="y")
    m.addQConstr(x * x + y * y <= r)
    m.setObjective(x + 2 * y, QLX.MAXIMIZE)
    m.update()
    x.VTag, y.VTag = "x", "y"
    best = max(a + 2 * b for a in range(7) for b in range(7) if a * a + b * b <= r)
    return m, best


NO_SCIP = {"RAZIDEZU_SCIP_LIBRARY": ""}


def test_a_worker_without_scip_leaves_such_requests_to_one_that_has_it(renv, workers, server):
    """In a pool where one worker cannot load SCIP, every MIQCP request
    completes on the other, each once; the worker without SCIP says so
    once and solves the rest."""
    (lacking,) = workers.start(1, env=NO_SCIP)
    (full,) = workers.start(1)
    wait_log(workers, lacking, "serving group")
    wait_log(workers, full, "serving group")
    wanted = {}
    for seed in range(8):
        m, best = miqcp(renv, seed) if seed % 2 == 0 else knapsack(renv, 130 + seed)
        wanted[m.optimizeBatch()] = best
        m.dispose()
    for batch_id, best in wanted.items():
        assert finished(renv, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    text = settled_log(workers, workers.procs, lambda t: len(logged(t, " completed in ")) == len(wanted))
    assert sorted(logged(text, " completed in ")) == sorted(wanted)
    assert all(re.search(r"engine SCIP", line) is None for line in workers.log(lacking).splitlines())
    assert workers.log(lacking).count("cannot load SCIP") == 1
    assert "SCIP" in workers.log(full).split("serving group")[1].splitlines()[0]  # announced


@pytest.mark.parametrize("queue_timeout", [-1, 0.5])
def test_a_request_no_worker_can_solve_fails_naming_the_engine(renv, workers, queue_timeout):
    (lacking,) = workers.start(1, env=NO_SCIP)
    wait_log(workers, lacking, "serving group")
    m, _ = miqcp(renv, 0)
    m.Params.CSQueueTimeout = queue_timeout
    batch_id = m.optimizeBatch()
    m.dispose()
    with rz.Batch(batch_id, env=renv) as b:
        assert wait_for(b, {QLX.BATCH_FAILED, QLX.BATCH_COMPLETED}) == QLX.BATCH_FAILED
        assert b.BatchErrorCode == QLX.ERROR_NOT_SUPPORTED
        assert "SCIP" in b.BatchErrorMessage and "no live worker" in b.BatchErrorMessage
    # The worker goes on serving what it can.
    m, best = knapsack(renv, 140)
    assert finished(renv, m.optimizeBatch()) == (QLX.BATCH_COMPLETED, pytest.approx(best))
    m.dispose()


def _commandstats(c):
    return {m.group(1): int(m.group(2)) for m in re.finditer(r"cmdstat_([\w|]+):calls=(\d+)",
                                                             c.call("INFO", "commandstats"))}


def test_an_idle_worker_stops_reading_levels_that_emptied(tmp_path, group):
    """After 200 priority levels were used and emptied, an idle worker reads
    no level by itself: per round it lists the levels (none), waits once at
    the server for a new entry and announces itself now and then, as on a
    server where one level was ever used."""
    _need_redis()
    s = Server()
    w = Workers(s, group, tmp_path)
    c = s.client()
    try:
        w.start(1)
        with server_env(s, group) as e:
            wanted = {}
            for prio in range(200):
                m, best = knapsack(e, 150 + prio, n=4)
                m.Params.CSPriority = prio - 100
                wanted[m.optimizeBatch()] = best
                m.dispose()
            for batch_id, best in wanted.items():
                assert finished(e, batch_id) == (QLX.BATCH_COMPLETED, pytest.approx(best))
        assert c.call("ZCARD", "rzb:levels:" + group) == 0
        before = _commandstats(c)
        end = time.monotonic() + 60
        while _commandstats(c).get("zrevrange", 0) < before.get("zrevrange", 0) + 20:
            assert time.monotonic() < end
            time.sleep(0.1)
        after = _commandstats(c)
        grown = {k: v - before.get(k, 0) for k, v in after.items() if v != before.get(k, 0)}
        # Counted with the commands that scripts run: per round one wait for
        # new entries (one command, whatever the levels) and at most one
        # announcement (a script); no level read one by one. The counts are
        # read at any point of a round: the window may hold the wait of a
        # round whose listing came before it (one more).
        assert grown.get("xreadgroup", 0) <= grown["zrevrange"] + 1, grown
        assert not {k for k in grown if k.startswith("x") and k != "xreadgroup"}, grown
        assert grown.get("eval", 0) <= grown["zrevrange"] + 1, grown
    finally:
        c.close()
        w.stop_all()
        s.stop()


def test_status_escapes_what_it_prints_from_the_server(renv, workers, server, group):
    """Whoever can write rzb: keys cannot write to an operator's terminal:
    control characters and bytes above 127 from the server are printed as
    escapes."""
    evil = "\x1b]0;owned\x07\x1b[2J"
    c = server.client()
    try:
        c.call("ZADD", "rzb:levels:" + group, 3, "3" + evil)
        c.call("SET", "rzb:worker:w" + evil, group + "\t" + evil + "\t\x9b31m\t")
        c.call("ZADD", "rzb:levels:g" + evil, 1, 1)
        out = subprocess.run([WORKER, "--status", "--manager", server.manager], capture_output=True, timeout=scaled_seconds(60),
                             env=dict(os.environ, RAZIDEZU_CS_ACCESS_ID=USER, RAZIDEZU_CS_SECRET=server.password))
        assert out.returncode == 0, out.stderr
        text = out.stdout
        assert all(b < 0x20 and b == 0x0a or 0x20 <= b < 0x7f for b in text), text
        assert b"priority 3\\x1b]0;owned\\x07\\x1b[2J: 0 queued" in text
        assert b"Group g\\x1b]0;owned" in text and b"\\xc2\\x9b31m" in text
    finally:
        c.call("DEL", "rzb:levels:" + group, "rzb:levels:g" + evil, "rzb:worker:w" + evil)
        c.close()


def test_a_request_carries_the_whole_model(renv, workers):
    """Every part of the model travels in the request text: starts (every
    StartNumber), hints, priorities, partitions, scenarios, several
    objectives and their settings, SOS, general constraints, quadratic rows,
    lazy flags, PStart/DStart, names the LP text cannot carry, the passes'
    own parameters. The worker's JSON solution is the direct solve's, times
    and work aside; under SolutionLimit 1 the start decides the answer, and
    the passes' parameters decide it in their parts."""
    workers.start(2)
    with rz.Env(params={"OutputFlag": 0}) as here:
        wanted = {part: batch_parts.comparable(batch_parts.direct(here, part)) for part in batch_parts.PARTS}
        for part in batch_parts.START_DECIDES:
            assert batch_parts.comparable(batch_parts.direct(here, part, starts=False))[0] != wanted[part][0]
        for part in batch_parts.PASSES_DECIDE:
            assert batch_parts.comparable(batch_parts.direct(here, part, passes=False))[0] != wanted[part][0]
    ids = {}
    for part in batch_parts.PARTS:
        with batch_parts.build(renv, part) as m:
            ids[part] = m.optimizeBatch()
    for part, batch_id in ids.items():
        with rz.Batch(batch_id, env=renv) as b:
            wait_for(b, {QLX.BATCH_COMPLETED, QLX.BATCH_FAILED})
            assert b.BatchStatus == QLX.BATCH_COMPLETED, (part, b.BatchErrorMessage)
            assert batch_parts.comparable(b.getJSONSolution()) == wanted[part], part


def test_a_requests_json_is_the_direct_one(renv, workers):
    """At JSONSolDetail 0 and 1 a worker's JSON solution is the direct
    solve's getJSONSolution() of the tagged elements, entry for entry (names
    with blanks and quotes, default names, tags, values, reduced costs,
    slacks, duals), times and work aside."""
    workers.start(2)
    cases = [(name, detail) for name in batch_parts.JSON_MODELS for detail in (0, 1)]
    with rz.Env(params={"OutputFlag": 0}) as here:
        wanted = {case: batch_parts.json_direct(here, *case) for case in cases}
    ids = {}
    for case in cases:
        with batch_parts.json_build(renv, *case) as m:
            ids[case] = m.optimizeBatch()
    for case, batch_id in ids.items():
        with rz.Batch(batch_id, env=renv) as b:
            assert wait_for(b, {QLX.BATCH_COMPLETED, QLX.BATCH_FAILED}) == QLX.BATCH_COMPLETED, b.BatchErrorMessage
            got = batch_parts.json_view(b.getJSONSolution())
        assert got == wanted[case], case
        assert all("VarName" in v for v in got["Vars"]), case
        assert ("QConstrs" in got) == (case == ("qcp", 1)), case


@pytest.mark.parametrize("call", ["optimize", "optimizeBatch", "update"])
def test_exit_with_threads_inside_calls(server, group, workers, call):
    """Daemon threads inside optimize(), optimizeBatch() or Batch.update()
    with an environment of the Redis service when the interpreter exits:
    exit code 0, run after run."""
    workers.start(1)
    exit_with_threads(call, {"OutputFlag": 0, "CSManager": server.manager, "CSAPIAccessID": USER,
                             "CSAPISecret": "from the environment", "CSGroup": group},
                      env={"SECRET": server.password})


def test_a_request_key_that_cannot_be_read(renv, server):
    """A request whose `status` field was deleted fails with 10012 naming the
    field, as BATCH.md has it for any field that is missing; a request key
    of another type than a hash answers 10012 saying so, not the server's
    raw WRONGTYPE text."""
    m, _ = knapsack(renv, 3)
    batch_id = m.optimizeBatch()  # no worker serves the group: it stays queued
    m.dispose()
    c = server.client()
    try:
        c.call("HDEL", "rzb:req:" + batch_id, "status")
        with rz.Batch(batch_id, env=renv) as b:  # whoever meets it first fails it
            assert (b.BatchStatus, b.BatchErrorCode) == (QLX.BATCH_FAILED, QLX.ERROR_FILE_READ)
            assert "its field 'status' is missing" in b.BatchErrorMessage, b.BatchErrorMessage
        foreign = "01234567-89ab-cdef-0123-456789abcdef"
        c.call("SET", "rzb:req:" + foreign, "not a hash")
        with pytest.raises(QuelixError) as err:
            rz.Batch(foreign, env=renv)
        assert err.value.errno == QLX.ERROR_FILE_READ
        assert "WRONGTYPE" not in err.value.message and "holds another type" in err.value.message
        c.call("DEL", "rzb:req:" + foreign)
    finally:
        c.close()
