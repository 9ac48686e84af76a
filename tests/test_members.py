"""How declared members and module functions bind and check their arguments."""
import inspect
import pickle
import warnings

import pytest

import razidezu as rz


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: rz.Env(1, 2, 3, 4, 5, 6), "Env.__init__() takes 6 positional arguments but 7 were given"),
        (lambda: rz.Env(bogus=1), "Env.__init__() got an unexpected keyword argument 'bogus'"),
        (lambda: rz.Env("", logfilename=""), "Env.__init__() got multiple values for argument 'logfilename'"),
        (lambda: rz.TempConstr(1), "TempConstr.__init__() missing 2 required positional arguments: 'sense' and 'rhs'"),
        (lambda: rz.__dict__["__stringtobytes"](string_in="x"), "__stringtobytes() got an unexpected keyword argument 'string_in'"),
        (lambda: rz.__dict__["__stringtobytes"](), "__stringtobytes() missing 1 required positional argument: 'string_in'"),
    ],
)
def test_wrong_calls_raise_type_error(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_every_member_is_built(monkeypatch):
    """No member is left a placeholder (which raises NotImplementedError):
    each member function of the module's classes, called with stand-ins for
    its required arguments, fails on them, if at all, in another way."""
    # quelix._cleanup takes no argument and really runs: it marks the
    # process as exiting and disposes of the default environment. The
    # process's state is put back afterwards, so later tests in this worker
    # see a live process and their own default environment.
    for name in ("_exiting", "_defaultenv", "_quelix__interactive"):
        monkeypatch.setattr(rz.quelix, name, vars(rz.quelix)[name])
    monkeypatch.setattr(rz.quelix, "_defaultenv", None)
    ftype = type(rz.Env.__dict__["__init__"])
    unbuilt, seen = [], 0
    for cls in [c for c in vars(rz).values() if isinstance(c, type)]:
        for name, member in list(vars(cls).items()):
            f = getattr(member, "__func__", getattr(member, "fget", member))
            if type(f) is not ftype or name == "__del__":
                continue
            params = inspect.signature(f).parameters.values()
            required = [p for p in params if p.default is p.empty and p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
            seen += 1
            try:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    f(*[object()] * len(required))
            except NotImplementedError as err:
                unbuilt.append(str(err))
            except Exception:
                pass
    assert seen > 500 and unbuilt == []


def test_member_functions_behave_like_the_hosts_functions():
    f = rz.Env.__dict__["__init__"]
    assert rz.Env.__init__ is f  # read through the class: the function itself
    assert f.__get__(None, rz.Env) is f
    bound = f.__get__(object(), rz.Env)
    assert inspect.ismethod(bound) and bound.__func__ is f
    assert f.__globals__ is vars(rz)
    assert repr(f).startswith("<function Env.__init__ at 0x")
    f.note = 1  # functions carry a dictionary of their own
    assert f.__dict__ == {"note": 1}
    del f.note


def test_defaults_are_read_at_call_time():
    f = rz.MVar.__dict__["reshape"]
    assert f.__kwdefaults__ == {"order": "C"}
    assert str(inspect.signature(f)) == "(self, *shape, order='C')"
    saved = f.__defaults__
    try:
        f.__defaults__ = None
        with pytest.raises(TypeError):
            f.__defaults__ = [1]
    finally:
        f.__defaults__ = saved


def test_module_functions_are_builtins_that_pickle_by_name():
    f = rz.__dict__["__kyv_unpickle_LinExpr"]
    assert type(f) is type(len)
    assert f.__module__ == "razidezu" and f.__self__ is rz
    assert pickle.loads(pickle.dumps(f)) is f
