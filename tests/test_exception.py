"""QuelixError: its class body, the choice of its message and its behaviour
as an exception."""

import sys

import pytest

import razidezu as rz
from razidezu import QuelixError


def bare(clsname, **fields):
    """An instance of a module class made without its constructor (and with a
    finaliser that does nothing), holding only the given fields."""
    base = getattr(rz, clsname)
    sub = type("Bare" + clsname, (base,), {"__del__": lambda self: None})
    obj = object.__new__(sub)
    obj.__dict__.update(fields)
    return obj


class TextSub(str):
    pass


def test_class_body():
    assert issubclass(QuelixError, Exception) and QuelixError.__module__ == "razidezu"
    ns = vars(QuelixError)
    assert [k for k in ns if k not in ("__module__", "__doc__", "__weakref__")] == \
        ["_get_message", "_set_message", "message", "__init__", "__str__"]
    prop = ns["message"]
    assert type(prop) is property
    assert (prop.fget, prop.fset, prop.fdel, prop.__doc__) == \
        (ns["_get_message"], ns["_set_message"], None, None)


@pytest.mark.parametrize("errno,text", [(0, "Some text"), (-1, ""), (10003, "Ünïcode ✓"),
                                        (None, "x"), ("code", "y"), (2.5, "z")])
def test_text_argument(errno, text):
    e = QuelixError(errno, text)
    assert e.errno is errno
    assert e.message is text and str(e) == text
    assert vars(e) == {"errno": errno, "_message": text}
    with pytest.raises(QuelixError) as ei:
        raise e
    assert ei.value is e


def test_text_subclass_kept_as_is_and_keywords_accepted():
    t = TextSub("sub")
    e = QuelixError(argument=t, errno=7)
    assert e.message is t and e.errno == 7


@pytest.mark.parametrize("args,kwargs", [((0,), {}), ((0, "a", "b"), {}),
                                         ((0,), {"message": "x"}), ((), {})])
def test_wrong_arguments(args, kwargs):
    with pytest.raises(TypeError):
        QuelixError(*args, **kwargs)


def test_message_property():
    e = QuelixError(0, "old")
    e.message = "new"
    assert (e.message, str(e), e._message) == ("new", "new", "new")
    e.message = 42                      # stored unchecked
    assert e.message == 42
    with pytest.raises(TypeError):
        str(e)                          # __str__ must give a str
    with pytest.raises(AttributeError):
        del e.message
    assert e._get_message() == 42 and e._set_message("again") is None and str(e) == "again"


def test_getter_without_a_stored_text():
    e = QuelixError.__new__(QuelixError)
    with pytest.raises(AttributeError):
        e.message


def test_text_path_looks_up_no_other_class(module_ns):
    for name in ("Env", "Batch", "Model", "Var", "CallbackClass"):
        del module_ns[name]
    assert str(QuelixError(0, "still fine")) == "still fine"


@pytest.mark.parametrize("clsname,text", [("Env", "Failed to create environment"),
                                          ("Batch", "Failed to create batch request")])
def test_environment_without_library_handle(clsname, text):
    e = QuelixError(10003, bare(clsname, _cenv=None))
    assert (e.errno, e.message) == (10003, text)


def test_model_and_handles_give_the_model_text():
    texts = {c: QuelixError(1, bare(c, _cmodel=None)).message
             for c in ("Model", "Var", "Constr", "SOS", "QConstr", "MVar", "MConstr", "MQConstr")}
    assert all(type(t) is str for t in texts.values())
    assert len(set(texts.values())) == 1


def test_environment_library_text():
    # a started environment's handle is not at hand here; a bad handle is
    # reported and the library is asked with a null pointer, as for None
    reported = []
    old = sys.unraisablehook
    sys.unraisablehook = lambda u: reported.append((u.exc_type, u.object))
    try:
        e = QuelixError(5, bare("Env", _cenv=12345))
    finally:
        sys.unraisablehook = old
    assert type(e.message) is str
    assert reported and reported[0][1] == "razidezu.__ptr"


def test_missing_handle_field_raises():
    e = QuelixError.__new__(QuelixError)
    with pytest.raises(AttributeError):
        e.__init__(0, bare("Env"))
    assert e.errno == 0 and "_message" not in vars(e)   # errno is stored first


def test_other_arguments():
    assert QuelixError(3, 42).message == "42"
    assert QuelixError(3, None).message == "None"
    cb = rz.CallbackClass(None, None)
    e = QuelixError(10011, cb)
    assert e.errno == 10011 and e.message == "Failed to set the callback solution"


def test_other_objects_carrying_a_model_give_the_library_text():
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        with pytest.raises(Exception):
            m.getAttr("X")  # no solution: the library keeps a text for the model
        err = QuelixError(10005, rz.GenConstr(m._cmodel, -1))
        assert str(err) and "GenConstr" not in str(err)
        assert str(QuelixError(1, 42)) == "42"
