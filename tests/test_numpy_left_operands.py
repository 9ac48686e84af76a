"""NumPy objects on the left of variables and expressions.

NumPy scalars and arrays on the left of an operator (`np.float64(2) * x`,
`arr <= e`), in-place forms with the NumPy object on the left, and NumPy's
own functions (`np.add(arr, x)`) called with the module's objects must give
exactly what NumPy's object loop gives: each element meets the variable or
expression as the Python number of the array element (its `.item()`).

tests/data/numpy_left_operands.json records these results (type, printed
form, the types of the numbers kept, warnings, exception type and text) for
a table of operands and operators. They are those of the module before its
classes took part in NumPy's ufunc protocol, with these exceptions, where
NumPy hands the protocol the same arguments for two forms that gave
different results before, and the operator form is kept:

* a 0-d array on the left of a comparison now gives what its NumPy scalar
  gives (a TempConstr with the Python number as its right side) where it
  raised "Constraint has no bool value" (NumPy passes a scalar on the left
  of a comparison to the ufunc as a 0-d array);
* `np.add(d, x)`, `np.subtract(d, x)`, `np.multiply(d, x)` with a date or
  time scalar d raise the TypeError of `d + x` (the date's operator
  refusing the operand) instead of NumPy's UFuncTypeError, a TypeError too;
* `a /= x` for a long double `a` that nothing divides names the operator
  "/" in its TypeError, not "/=".

Regenerate it only on purpose:

    python tests/test_numpy_left_operands.py --write
"""
import json
import operator
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest

import razidezu as rz

DATA = Path(__file__).parent / "data" / "numpy_left_operands.json"

SCALARS = {
    "float64": lambda: np.float64(2.5),
    "int64": lambda: np.int64(3),
    "float32": lambda: np.float32(1.5),
    "float16": lambda: np.float16(0.5),
    "uint8": lambda: np.uint8(4),
    "bool_": lambda: np.bool_(True),
    "complex128": lambda: np.complex128(1 + 2j),
    "longdouble": lambda: np.longdouble(2),
    "float64_nan": lambda: np.float64("nan"),
    "float64_zero": lambda: np.float64(0.0),
    "datetime64": lambda: np.datetime64("2020-01-01"),
    "timedelta64": lambda: np.timedelta64(3, "s"),
}
ARRAYS = {
    "0d_float": lambda: np.array(2.0),
    "0d_int": lambda: np.array(3),
    "0d_object": lambda: np.array(2.0, dtype=object),
    "1d_float": lambda: np.array([1.0, -2.0]),
    "1d_int": lambda: np.array([1, 2]),
    "2d_float": lambda: np.array([[1.0, 2.0], [3.0, 4.0]]),
    "1d_object": lambda: np.array([1.0, 2], dtype=object),
}
LEFT = {**SCALARS, **ARRAYS}


def _model():
    m = rz.Model(env=rz.Env(params={"OutputFlag": 0}))
    x = m.addVar(name="x")
    y = m.addVar(name="y")
    mv = m.addMVar((2,), name="z")
    m.update()
    return m, {
        "Var": lambda: x,
        "LinExpr": lambda: 2 * x + y + 1,
        "QuadExpr": lambda: x * y + 3 * x + 1,
        "MVar": lambda: mv,
        "MLinExpr": lambda: 2 * mv + 1,
        "MQuadExpr": lambda: mv * mv,
    }


OPS = {
    "+": operator.add, "-": operator.sub, "*": operator.mul, "/": operator.truediv,
    "@": operator.matmul, "<=": operator.le, ">=": operator.ge, "==": operator.eq,
    "!=": operator.ne, "+=": operator.iadd, "-=": operator.isub, "*=": operator.imul, "/=": operator.itruediv,
    "np.add": np.add, "np.subtract": np.subtract, "np.multiply": np.multiply,
    "np.less_equal": np.less_equal, "np.equal": np.equal,
    # the module's object on the left of NumPy's own functions
    "np.add(r, l)": lambda a, b: np.add(b, a),
    "np.multiply(r, l)": lambda a, b: np.multiply(b, a),
    "np.greater_equal(r, l)": lambda a, b: np.greater_equal(b, a),
    "np.add.outer": np.add.outer,
    "np.negative(r)": lambda a, b: np.negative(b),
}
RIGHT = ["Var", "LinExpr", "QuadExpr", "MVar", "MLinExpr", "MQuadExpr"]


def _cases():
    out = []
    for lname in LEFT:
        for rname in RIGHT:
            # the matrix operands (which NumPy already leaves to their own
            # operators) are checked against the arrays and a few scalars
            if rname.startswith("M") and lname not in ARRAYS and lname not in ("float64", "int64"):
                continue
            for oname in OPS:
                out.append((lname, rname, oname))
    return out


CASES = _cases()


def describe(v):
    """A structural description of a result: types of the numbers kept
    included, so that np.float64(1.0) and 1.0 differ."""
    if isinstance(v, np.ndarray):
        items = [describe(e) for e in v.ravel()] if v.dtype == object else repr(v.tolist())
        return ["ndarray", v.dtype.str, list(v.shape), items]
    if isinstance(v, rz.TempConstr):
        return ["TempConstr", describe(v._lhs), v._sense, describe(v._rhs)]
    if isinstance(v, rz.LinExpr):
        c = v.getConstant()
        return ["LinExpr", str(v), type(c).__name__,
                [type(v.getCoeff(i)).__name__ for i in range(v.size())]]
    if isinstance(v, rz.QuadExpr):
        return ["QuadExpr", str(v), describe(v.getLinExpr())]
    if isinstance(v, rz.Var):
        return ["Var", v.VarName]
    if isinstance(v, (rz.MVar, rz.MLinExpr, rz.MQuadExpr)):
        return [type(v).__name__, list(v.shape), str(v)]
    t = type(v)
    return [f"{t.__module__}.{t.__qualname__}", repr(v)]


def run_case(lname, rname, oname, right):
    left = LEFT[lname]()
    before = describe(left.copy()) if isinstance(left, np.ndarray) else None
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = describe(OPS[oname](left, right[rname]()))
        except Exception as exc:  # the error itself is the recorded result
            result = ["raises", type(exc).__name__, str(exc)]
    out = {"result": result, "warnings": sorted({f"{w.category.__name__}: {w.message}" for w in caught})}
    if before is not None and describe(left) != before:
        out["left after"] = describe(left)
    return out


def _key(case):
    return " | ".join(case)


@pytest.fixture(scope="module")
def right_operands():
    m, right = _model()
    yield right
    m.dispose()


@pytest.fixture(scope="module")
def recorded():
    return json.loads(DATA.read_text())


def test_table_covers_every_case(recorded):
    assert sorted(recorded["cases"]) == sorted(_key(c) for c in CASES)


@pytest.mark.parametrize("case", CASES, ids=[_key(c) for c in CASES])
def test_result_as_recorded(case, right_operands, recorded):
    assert run_case(*case, right_operands) == recorded["cases"][_key(case)]


@pytest.mark.parametrize("lname", list(SCALARS))
@pytest.mark.parametrize("rname", ["Var", "LinExpr", "QuadExpr"])
@pytest.mark.parametrize("oname", ["+", "-", "*", "/", "<=", ">=", "=="])
def test_scalar_meets_the_operand_as_its_python_number(lname, rname, oname, right_operands):
    """What NumPy's object loop does, written out: the operator applied to
    the scalar's `.item()` (for long double, which NumPy leaves to the
    operand's reflected operator at once, to the scalar itself)."""
    scalar = LEFT[lname]()
    plain = scalar if lname == "longdouble" else scalar.item()

    def outcome(left):
        try:
            return describe(OPS[oname](left, right_operands[rname]()))
        except Exception as exc:
            return ["raises", type(exc).__name__, str(exc)]

    assert outcome(scalar) == outcome(plain)


@pytest.mark.parametrize("value", [2.5, 3, True])
@pytest.mark.parametrize("rname", ["Var", "LinExpr", "QuadExpr"])
@pytest.mark.parametrize("oname", ["<=", ">=", "=="])
def test_0d_array_compares_as_its_scalar(value, rname, oname, right_operands):
    arr = np.array(value)
    got = describe(OPS[oname](arr, right_operands[rname]()))
    assert got == describe(OPS[oname](arr[()], right_operands[rname]()))
    assert got[0] == "TempConstr" and type(got[3]) is list and got[3][0] == f"builtins.{type(value).__name__}"


if __name__ == "__main__" and sys.argv[1:] == ["--write"]:
    m, right = _model()
    table = {_key(c): run_case(*c, right) for c in CASES}
    DATA.write_text(json.dumps({"numpy": np.__version__, "cases": table}, indent=1, sort_keys=True) + "\n")
    print(f"wrote {len(table)} cases to {DATA}")
