"""Crash hunting: every member of every class and every module-level function
of razidezu is called with a table of odd arguments, on the class itself, on
a bare instance and on real instances. Each outcome must be a return value or
an ordinary exception: never a crash, an abort or a hang, and never a
SystemError (the sign of a C++ exception or an unset error escaping).

The calls run in worker subprocesses (this file run as a script with a group
name), one per class, so that a crash shows up as a failing return code with
the last call that was started; a worker that stalls is stopped by
faulthandler and reported with its traceback.
"""

import concurrent.futures
import faulthandler
import gc
import inspect
import os
import subprocess
import sys
import tempfile
from model_helpers import scaled_seconds

HERE = os.path.abspath(__file__)

# Members left out because they act outside the process or wait on
# something outside it.
SKIP_MEMBERS = {
    ("MODULE", "system"),
    ("Model", "optimizeBatch"),
}
SKIP_CLASSES = {"Batch"}  # needs a configured batch store

# Seconds one member's whole sweep may take before the worker is stopped (a
# hang), on a quiet machine: scaled by scaled_seconds when the sweep starts.
MEMBER_TIMEOUT = 20


# ---------------------------------------------------------------------------
# Worker side
# ---------------------------------------------------------------------------

def _nested(depth):
    v = []
    for _ in range(depth):
        v = [v]
    return v


# Made once: building and freeing it for every call would dominate the run.
NESTED = _nested(100000)


class Unconvertible:
    """Fails every conversion the module may try."""

    def __float__(self):
        raise RuntimeError("no float")

    def __index__(self):
        raise RuntimeError("no index")

    def __str__(self):
        raise RuntimeError("no str")

    def __eq__(self, other):
        raise RuntimeError("no eq")

    def __hash__(self):
        raise RuntimeError("no hash")


class LyingSequence:
    """Claims five items, yields two, fails on the third by index."""

    def __len__(self):
        return 5

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        return 1.0

    def __iter__(self):
        return iter([1.0, 2.0])


class World:
    """Fresh real objects for one member's sweep."""

    def __init__(self, rz):
        self.rz = rz
        self.envs = []
        self.models = []
        self.env = self._env()
        self.model, self.vars, self.constrs = self._model(self.env)
        self.other, self.other_vars, self.other_constrs = self._model(self.env)
        self.dead, self.dead_vars, self.dead_constrs = self._model(self.env)
        self.dead.dispose()
        self.dead_env = self._env()
        self.dead_env.dispose()
        # A model whose environment was disposed under it, one with changes
        # waiting for an update (pending and removed elements), and handles
        # whose model was collected without an explicit dispose.
        orphan_env = self._env()
        self.orphan, _, _ = self._model(orphan_env)
        orphan_env.dispose()
        self.pending, self.pending_vars, self.pending_constrs = self._model(self.env)
        self.pending.Params.UpdateMode = 0
        self.pending.remove(self.pending_vars[2])
        self.pending.remove(self.pending_constrs[1])
        self.pending_vars.append(self.pending.addVar(name="new"))
        self.pending_constrs.append(
            self.pending.addConstr(self.pending_vars[0] + self.pending_vars[1] >= 1))
        gone, self.gone_vars, self.gone_constrs = self._model(self.env)
        self.models.remove(gone)
        del gone
        gc.collect()

    def _env(self):
        e = self.rz.Env(params={"OutputFlag": 0})
        self.envs.append(e)
        return e

    def _model(self, env):
        rz = self.rz
        m = rz.Model("robust", env=env)
        self.models.append(m)
        x = m.addVar(lb=0, ub=4, obj=1, name="x")
        y = m.addVar(lb=-1, ub=2, vtype="I", name="y")
        z = m.addVar(name="z")
        c0 = m.addConstr(x + 2 * y <= 3, name="c0")
        c1 = m.addConstr(x - z >= -1, name="c1")
        m.addRange(x + y, 0, 5, name="r")
        m.update()
        return m, [x, y, z], [c0, c1]

    def linexpr(self):
        x, y, _ = self.vars
        return 2 * x + 3 * y + 1

    def tempconstr(self):
        x, y, _ = self.vars
        return x + y <= 2

    def instances(self, cls_name):
        """(label, object) pairs of real instances of the class."""
        rz = self.rz
        out = []
        if cls_name == "Env":
            out += [("env", self.env), ("disposed env", self.dead_env)]
        elif cls_name == "Model":
            out += [("model", self.model), ("disposed model", self.dead),
                    ("model of disposed env", self.orphan), ("pending model", self.pending)]
        elif cls_name in ("Var", "Constr"):
            k = 0 if cls_name == "Var" else 1
            sets = [(self.vars, self.dead_vars, self.pending_vars, self.gone_vars),
                    (self.constrs, self.dead_constrs, self.pending_constrs, self.gone_constrs)][k]
            live, dead, pending, gone = sets
            out += [("live", live[0]), ("disposed", dead[0]), ("marked for removal", pending[2 - k]),
                    ("awaiting update", pending[-1]), ("of collected model", gone[0])]
        elif cls_name == "LinExpr":
            out += [("linexpr", self.linexpr()), ("empty linexpr", rz.LinExpr()),
                    ("linexpr of disposed model", 2 * self.dead_vars[0] + self.dead_vars[1])]
        elif cls_name == "TempConstr":
            out += [("tempconstr", self.tempconstr())]
        elif cls_name == "tuplelist":
            out += [("tuplelist", rz.tuplelist([(1, "a"), (2, "b"), (1, "b")])),
                    ("scalar tuplelist", rz.tuplelist([1, 2, 3]))]
        elif cls_name == "tupledict":
            x, y, z = self.vars
            out += [("tupledict", rz.tupledict({(1, "a"): x, (2, "b"): y, (1, "b"): z})),
                    ("scalar tupledict", rz.tupledict({1: 2.0, 2: 3.0}))]
        elif cls_name == "Column":
            out += [("column", rz.Column([1.0, 2.0], self.constrs))]
        elif cls_name == "ParamClass":
            out += [("params", self.model.Params), ("disposed params", self.dead.Params)]
        elif cls_name == "CallbackClass":
            out += [("callback", rz.QLX.Callback)]
        elif cls_name == "QuelixError":
            out += [("error", rz.QuelixError(10001, "text"))]
        elif cls_name == "QLX":
            out += [("QLX", rz.QLX)]
        elif cls_name in ("AttrConstClass", "ParamConstClass", "StatusConstClass",
                          "ErrorConstClass"):
            ns = {"AttrConstClass": "Attr", "ParamConstClass": "Param",
                  "StatusConstClass": "Status", "ErrorConstClass": "Error"}[cls_name]
            out += [(ns, getattr(rz.QLX, ns))]
        return out

    def plain(self, pname):
        """A sensible value for a parameter, guessed from its name."""
        p = pname.lower()
        x, y, _ = self.vars
        if p in ("var", "xvar", "yvar", "resvar", "binvar", "argvar", "v", "x", "y"):
            return x
        if p in ("vars", "argvars", "newvars", "varlist"):
            return [x, y]
        if p in ("constr", "c"):
            return self.constrs[0]
        if p in ("constrs", "constrlist"):
            return list(self.constrs)
        if p in ("attrname", "attr"):
            return "LB"
        if p in ("paramname", "param"):
            return "OutputFlag"
        if p in ("filename", "logfilename"):
            return "robust.lp"
        if p in ("lhs", "expr", "obj", "arg1", "other", "qe"):
            return self.linexpr()
        if p == "sense":
            return "<"
        if p in ("coeffs", "newcoeffs", "vals"):
            return [1.0, 2.0]
        if p in ("name", "modelname", "prefix", "msg", "message"):
            return "n"
        if p in ("env", "cenv"):
            return self.env
        if p in ("model", "mod"):
            return self.model
        if p in ("i", "j", "k", "index", "which", "where", "num", "objnum"):
            return 0
        if p == "vtype":
            return "C"
        if p == "relaxobjtype":
            # Not a valid type: every successful relaxation triples the
            # model, so the calls that put an odd value elsewhere are
            # refused before they grow it; odd types still reach the solve.
            return 3
        if p in ("callback", "function"):
            return lambda *args: None
        return 1

    def close(self):
        for m in self.models:
            try:
                m.dispose()
            except Exception:
                pass
        for e in self.envs:
            try:
                e.dispose()
            except Exception:
                pass


def odd_arguments(world):
    """(label, factory) pairs: each factory makes a fresh odd argument."""
    return [
        ("None", lambda: None),
        ("0", lambda: 0),
        ("-1", lambda: -1),
        ("2**70", lambda: 2 ** 70),
        ("nan", lambda: float("nan")),
        ("inf", lambda: float("inf")),
        ("''", lambda: ""),
        ("'x'*10000", lambda: "x" * 10000),
        ("'\\x00'", lambda: "\x00"),
        ("b'\\xff'", lambda: b"\xff"),
        ("[]", lambda: []),
        ("[None]", lambda: [None]),
        ("{}", lambda: {}),
        ("object()", lambda: object()),
        ("generator", lambda: (i for i in range(3))),
        ("other model's var", lambda: world.other_vars[0]),
        ("other model's constr", lambda: world.other_constrs[0]),
        ("disposed model's var", lambda: world.dead_vars[0]),
        ("disposed model's constr", lambda: world.dead_constrs[0]),
        ("disposed model", lambda: world.dead),
        ("nested list", lambda: NESTED),
        ("lone surrogate", lambda: "\ud800"),
        ("True", lambda: True),
        ("-2**63", lambda: -2 ** 63),
        ("2**63", lambda: 2 ** 63),
        ("1e308", lambda: 1e308),
        ("(1, 2)", lambda: (1, 2)),
        ("linexpr", world.linexpr),
        ("tempconstr", world.tempconstr),
        ("var list of other model", lambda: list(world.other_vars)),
        ("unconvertible", Unconvertible),
        ("lying sequence", LyingSequence),
        ("dict of vars", lambda: {(i,): v for i, v in enumerate(world.vars)}),
    ]


NO_DEFAULT = object()


def _params(fn):
    """The positional parameters of a callable as (name, default) pairs
    (default is NO_DEFAULT for a required one) and its keyword-only names;
    None when it shows no signature."""
    try:
        sig = inspect.signature(fn)
    except (TypeError, ValueError):
        return None
    pos, kwonly = [], []
    for p in sig.parameters.values():
        if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD):
            pos.append((p.name, NO_DEFAULT if p.default is p.empty else p.default))
        elif p.kind == p.KEYWORD_ONLY:
            kwonly.append(p.name)
    return pos, kwonly


class Worker:
    def __init__(self, progress_fd):
        self.progress_fd = progress_fd
        self.calls = 0
        self.system_errors = []
        self.inconsistent = []

    def note(self, text):
        os.write(self.progress_fd, (text.replace("\n", "\\n")[:300] + "\n").encode())

    def call(self, desc, fn, args, kwargs=None):
        self.calls += 1
        self.note(desc)
        try:
            r = fn(*args, **(kwargs or {}))
            # Printing the result exercises repr of what came back.
            try:
                repr(r)
            except Exception:
                pass
            # A generator-returning member runs its body when drained.
            if inspect.isgenerator(r):
                for _ in zip(range(1000), r):
                    pass
        except SystemError as e:
            self.system_errors.append(f"{desc}: {e}")
        except (Exception, RecursionError):
            pass

    def sweep(self, label, fn, world, bound):
        """Calls `fn` with the odd arguments. `bound`: self is already bound
        (a bare or real instance), so the first parameter is skipped."""
        odd = odd_arguments(world)
        params = _params(fn)
        self.call(f"{label}()", fn, ())
        if params is None:
            for name, make in odd:
                self.call(f"{label}({name})", fn, (make(),))
                self.call(f"{label}({name}, {name})", fn, (make(), make()))
            return
        pos, kwonly = params
        if bound and pos and pos[0][0] in ("self", "cls"):
            pos = pos[1:]
        # Required parameters get a sensible value, optional ones their
        # default; one slot at a time gets the odd value.
        plain = [world.plain(n) if d is NO_DEFAULT else d for n, d in pos]
        nreq = sum(1 for _, d in pos if d is NO_DEFAULT)
        for name, make in odd:
            self.call(f"{label}({name})", fn, (make(),))
            if len(pos) > 1:
                self.call(f"{label}({name} x{len(pos)})", fn, tuple(make() for _ in pos))
            for i in range(len(pos)):
                args = plain[:max(i + 1, nreq)]
                args[i] = make()
                self.call(f"{label}(plain, {pos[i][0]}={name})", fn, tuple(args))
            for k in kwonly:
                self.call(f"{label}(plain, {k}={name})", fn, tuple(plain[:nreq]), {k: make()})


def model_inconsistency(rz, m):
    """After the odd calls, a model that is still alive must agree with the
    library: after an update, its variables and constraints are numbered
    0, 1, 2 ... and there are as many as the library counts."""
    try:
        m.update()
        xs, cs = m.getVars(), m.getConstrs()
        counts = (m.NumVars, m.NumConstrs)
    except rz.QuelixError:
        return None  # disposed (or refused by the library): nothing to compare
    if (len(xs), len(cs)) != counts:
        return f"{len(xs)} vars and {len(cs)} constrs listed, library has {counts}"
    for kind, handles in (("var", xs), ("constr", cs)):
        bad = [(i, h.index) for i, h in enumerate(handles) if h.index != i]
        if bad:
            return f"{kind} positions out of step: {bad[:5]}"
    return None


def _members(cls):
    for mname, raw in list(vars(cls).items()):
        if isinstance(raw, (property, staticmethod, classmethod)) or callable(raw):
            yield mname, raw


def run_group(group):
    import razidezu as rz

    # What exists before the sweep (the modules, NESTED's hundred thousand
    # lists) lives to the end: the collections after every member leave it
    # out, which would otherwise spend most of the run walking it, and one
    # full collection at the end walks it again. Everything the calls make
    # is collected after each member.
    gc.collect()
    gc.freeze()
    progress_fd = os.open("progress.txt", os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    w = Worker(progress_fd)
    unraisable = []
    sys.unraisablehook = lambda u: unraisable.append(u.exc_type)

    if group == "MODULE":
        targets = []
        for name, obj in sorted(vars(rz).items()):
            if (callable(obj) and not isinstance(obj, type)
                    and getattr(obj, "__module__", None) == "razidezu"
                    and ("MODULE", name) not in SKIP_MEMBERS):
                targets.append((name, obj))
        for name, obj in targets:
            faulthandler.dump_traceback_later(scaled_seconds(MEMBER_TIMEOUT), exit=True)
            world = World(rz)
            w.sweep(name, obj, world, bound=False)
            world.close()
            gc.collect()
    else:
        cls = getattr(rz, group)
        for mname, raw in _members(cls):
            if (group, mname) in SKIP_MEMBERS:
                continue
            faulthandler.dump_traceback_later(scaled_seconds(MEMBER_TIMEOUT), exit=True)
            world = World(rz)
            label = f"{group}.{mname}"
            # On the class: self is whatever the first argument is.
            if isinstance(raw, property):
                for name, make in odd_arguments(world):
                    w.call(f"{label}.fget({name})", raw.fget, (make(),))
            else:
                try:
                    on_class = getattr(cls, mname)
                except Exception:
                    on_class = None
                if on_class is not None:
                    bound = isinstance(raw, (staticmethod, classmethod)) or inspect.ismethod(on_class)
                    w.sweep(label, on_class, world, bound=bound)
            # On a bare instance and on real instances.
            receivers = []
            try:
                receivers.append(("bare", cls.__new__(cls)))
            except Exception:
                pass
            receivers += world.instances(group)
            for rlabel, inst in receivers:
                ilabel = f"<{rlabel}>.{mname}"
                if isinstance(raw, property):
                    w.call(ilabel, raw.fget, (inst,))
                    continue
                try:
                    meth = getattr(inst, mname)
                except Exception:
                    continue
                if callable(meth):
                    w.sweep(ilabel, meth, world, bound=True)
            if group == "Model":
                for m in (world.model, world.pending):
                    problem = model_inconsistency(rz, m)
                    if problem:
                        w.inconsistent.append(f"after Model.{mname}: {problem}")
            world.close()
            gc.collect()
    faulthandler.cancel_dump_traceback_later()
    gc.unfreeze()
    gc.collect()
    os.close(progress_fd)
    for e in w.system_errors:
        print("SYSTEMERROR " + e, file=sys.stderr)
    for e in w.inconsistent:
        print("INCONSISTENT " + e, file=sys.stderr)
    print(f"CALLS {w.calls}", file=sys.stderr)
    sys.stderr.flush()
    # The ordinary exit follows: the at-exit hook and the finalisation of
    # whatever state the calls left behind must not crash either.


def _worker_main():
    group = sys.argv[1]
    # The library's log and printed reports go nowhere.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    faulthandler.enable()
    run_group(group)


if __name__ == "__main__":
    # A worker: it stops here, before the test side imports pytest, which
    # would cost every worker a tenth of a second.
    _worker_main()
    sys.exit()

import pytest  # noqa: E402


# ---------------------------------------------------------------------------
# Test side
# ---------------------------------------------------------------------------

def _groups():
    import razidezu as rz

    groups = ["MODULE"]
    for name, obj in sorted(vars(rz).items()):
        if isinstance(obj, type) and getattr(obj, "__module__", None) == "razidezu" \
                and name not in SKIP_CLASSES:
            groups.append(name)
    return groups


GROUPS = _groups()


def _run_worker(group, extra_env=None, extra_args=("-X", "dev")):
    env = dict(os.environ)
    # The host's debug allocator catches writes past a block and use of freed
    # objects that the ordinary one lets pass.
    env.setdefault("PYTHONMALLOC", "debug")
    env.update(extra_env or {})
    with tempfile.TemporaryDirectory(prefix="rz-robust-") as tmp:
        try:
            proc = subprocess.run([sys.executable, *extra_args, HERE, group], cwd=tmp, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=scaled_seconds(MEMBER_TIMEOUT * 20))
            rc, err = proc.returncode, proc.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired as e:
            rc, err = "timeout", (e.stderr or b"").decode(errors="replace")
        last = ""
        try:
            with open(os.path.join(tmp, "progress.txt")) as f:
                lines = f.read().splitlines()
                last = lines[-1] if lines else ""
        except OSError:
            pass
    return rc, err, last


class _OnDemand(dict):
    """Each group's outcome, its worker run when first asked for."""

    def __missing__(self, group):
        self[group] = _run_worker(group)
        return self[group]


@pytest.fixture(scope="module")
def outcomes():
    # Spread over several test processes (pytest-xdist), each process runs
    # the workers of its own tests only, one at a time: the processes
    # already share the cores, and each would otherwise run every group.
    if os.environ.get("PYTEST_XDIST_WORKER"):
        return _OnDemand()
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        futures = {g: pool.submit(_run_worker, g) for g in GROUPS}
        return {g: f.result() for g, f in futures.items()}


@pytest.mark.parametrize("group", GROUPS)
def test_odd_arguments_never_crash(outcomes, group):
    rc, err, last = outcomes[group]
    assert rc == 0, f"worker for {group} ended with {rc}; last call: {last}\n{err[-3000:]}"
    # SystemError: a C++ exception or an unset error crossed into Python.
    # INCONSISTENT: a live model whose handles no longer match the library.
    faults = [l for l in err.splitlines() if l.startswith(("SYSTEMERROR", "INCONSISTENT"))]
    assert not faults, "\n".join(faults[:20])


# ---------------------------------------------------------------------------
# Faults the sweep found, pinned down
# ---------------------------------------------------------------------------

@pytest.mark.parametrize("cls_name, member, args", [
    ("tuplelist", "__init__", (None,)),
    ("tuplelist", "select", ({},)),
    ("tuplelist", "__repr__", (0,)),
    ("tupledict", "prod", (None, {})),
    ("tupledict", "keys", ([],)),
    ("tupledict", "select", ("x",)),
])
def test_collection_members_refuse_a_foreign_self(cls_name, member, args):
    import razidezu as rz

    with pytest.raises(TypeError, match=cls_name):
        getattr(getattr(rz, cls_name), member)(*args)


@pytest.mark.parametrize("how", ["nan upper bound", "nan bounds", "during a run"])
def test_refused_range_keeps_model_and_library_in_step(model, how):
    import razidezu as rz

    x = model.addVar(ub=3, vtype="I", obj=-1)
    model.update()
    nan = float("nan")
    if how == "during a run":
        refused = []

        def cb(m, where):
            try:
                m.addRange(x + 1, 0.0, 2.0)
            except rz.QuelixError as e:
                refused.append(e.errno)
        model.optimize(cb)
        assert refused and set(refused) == {rz.QLX.ERROR_OPTIMIZATION_IN_PROGRESS}
    else:
        with pytest.raises(rz.QuelixError):
            model.addRange(x + 1, *((1.0, nan) if how == "nan upper bound" else (nan, nan)))
    model.update()
    xs = model.getVars()
    assert len(xs) == model.NumVars
    assert [v.index for v in xs] == list(range(len(xs)))


def _small_mip(rz, env, extra=None):
    m = rz.Model(env=env)
    xs = [m.addVar(ub=10, vtype="I", obj=-1) for _ in range(20)]
    for i in range(19):
        m.addConstr(xs[i] + 2 * xs[i + 1] <= 7 + i)
    if extra:
        m.addConstr(xs[0] >= extra)
    m.update()
    return m


_NESTED_SOLVE = """
import sys
import razidezu as rz

what = sys.argv[1]
env = rz.Env(params={"OutputFlag": 0})
%s
m = _small_mip(rz, env)
calls = []

def cb(model, where):
    calls.append(where)
    if len(calls) > 5:
        return
    if what == "copy":
        model.copy().optimize()
    elif what == "other":
        _small_mip(rz, env).optimize()
    elif what == "iis":
        _small_mip(rz, env, extra=20).computeIIS()
    elif what == "presolve":
        _small_mip(rz, env).presolve()
    elif what == "relax":
        _small_mip(rz, env).relax().optimize()

m.optimize(cb)
assert calls, "callback never ran"
print(m.Status, m.ObjVal)
"""


@pytest.mark.parametrize("what", ["copy", "other", "iis", "presolve", "relax"])
def test_solve_started_from_a_callback_leaves_the_outer_solve_intact(what, tmp_path):
    src = _NESTED_SOLVE % inspect.getsource(_small_mip)
    proc = subprocess.run([sys.executable, "-c", src, what], cwd=tmp_path, capture_output=True,
                          timeout=scaled_seconds(120))
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-2000:]
    assert proc.stdout.split() == [b"2", b"-106.0"]

