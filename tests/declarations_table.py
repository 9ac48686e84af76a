"""Declared interface of the razidezu module, as data.

Each class body is a block of rows ``stored name | kind | signature | doc``:

* stored name: the key in the class ``__dict__`` (class-private names mangled);
* kind: method, property, staticmethod, classmethod, value or class;
* signature: ``str(inspect.signature(f))`` of the underlying function (the
  getter for a property); for a value row, a Python literal of the value, or
  ``instance:ClassName`` for an object that must be an instance of that class;
* doc: ``y`` (has a doc string), ``n`` (``__doc__`` is None) or ``-`` (either).

The rows are in definition order: the order of the class ``__dict__``.
"""

from collections import namedtuple

Member = namedtuple("Member", "name kind sig doc")
ClassDecl = namedtuple("ClassDecl", "path bases doc hashing members")

# hashing rules:
#   identity  - inherits object's __eq__ and __hash__
#   own       - defines __eq__ and its own __hash__
#   unset     - defines __eq__ without __hash__, so type() stores __hash__ = None
#   inherited - unhashable through a base (dict, list, GenExpr)
_DOC = {"y": True, "n": False, "-": None}


def _rows(text):
    out = []
    for line in text.strip().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, kind, sig, doc = (p.strip() for p in line.split("|"))
        out.append(Member(name, kind, sig, _DOC[doc]))
    return out


def _values(names, doc="-"):
    return [Member(n, "value", repr(n), _DOC[doc]) for n in names]


def _ints(text):
    out = []
    for line in text.strip().splitlines():
        name, value = line.split()
        out.append(Member(name, "value", value, None))
    return out


# --------------------------------------------------------------------------
# Environment, element handles, temporary constraint

ENV = _rows("""
__init__ | method | (self, logfilename='', empty=False, params=None, cenv=None, isDefault=False) | n
__del__ | method | (self, /) | n
__repr__ | method | (self, /) | n
__enter__ | method | (self, /) | n
__exit__ | method | (self, exc_type, exc_value, traceback) | n
_paramlist | method | (self, paramname) | n
_message | method | (self, msg) | n
_getParamInfo | method | (self, paramname) | n
_getCommStats | method | (self, /) | n
_Env__setone | method | (self, paraminfo, newval) | n
setParam | method | (self, paramname, newval) | y
fixTuneParam | method | (self, paramname) | n
resetParams | method | (self, /) | y
readParams | method | (self, filename) | y
writeParams | method | (self, filename) | y
start | method | (self, /) | n
dispose | method | (self, /) | y
close | method | (self, /) | y
""")

VAR = _rows("""
__init__ | method | (self, cmodel, colno) | n
__dir__ | method | (self, /) | n
__hash__ | method | (self, /) | n
__cindex__ | method | (self, /) | n
_safename | method | (self, /) | n
__repr__ | method | (self, /) | n
__numcols__ | method | (self, /) | n
_typename | property | (self, /) | n
_typeenum | property | (self, /) | n
__getattr__ | method | (self, name) | n
__setattr__ | method | (self, name, value) | n
getAttr | method | (self, attrname) | y
setAttr | method | (self, attrname, newval) | y
prefetchAttr | method | (self, attrname) | n
index | property | (self, /) | y
sameAs | method | (self, other) | y
__le__ | method | (self, rhs) | n
__ge__ | method | (self, rhs) | n
__eq__ | method | (self, rhs) | n
__ne__ | method | (self, rhs) | n
__add__ | method | (self, expr) | n
__radd__ | method | (self, expr) | n
__iadd__ | method | (self, expr) | n
__sub__ | method | (self, expr) | n
__rsub__ | method | (self, expr) | n
__isub__ | method | (self, expr) | n
__mul__ | method | (self, expr) | n
__rmul__ | method | (self, expr) | n
__imul__ | method | (self, expr) | n
__div__ | method | (self, constant) | n
__truediv__ | method | (self, constant) | n
__neg__ | method | (self, /) | n
__pow__ | method | (self, exponent) | n
__array_ufunc__ | method | (self, ufunc, method, *inputs, **kwargs) | n
""")


def _handle(argname, with_rows):
    rows = _rows(f"""
__init__ | method | (self, cmodel, {argname}) | n
__dir__ | method | (self, /) | n
__cindex__ | method | (self, /) | n
__repr__ | method | (self, /) | n
__numrows__ | method | (self, /) | n
_typename | property | (self, /) | n
_typeenum | property | (self, /) | n
__getattr__ | method | (self, name) | n
__setattr__ | method | (self, name, value) | n
getAttr | method | (self, attrname) | y
setAttr | method | (self, attrname, newval) | y
prefetchAttr | method | (self, attrname) | n
index | property | (self, /) | y
sameAs | method | (self, other) | y
""")
    if with_rows:
        return rows
    return [m for m in rows if m.name not in ("__numrows__", "index", "sameAs")]


CONSTR = _handle("rowno", True)
SOS = _handle("sosno", False)
QCONSTR = _handle("qconstrno", False)
GENCONSTR = _handle("genconstrno", False)

TEMPCONSTR = _rows("""
__init__ | method | (self, lhs, sense, rhs) | n
__repr__ | method | (self, /) | n
__rshift__ | method | (self, other) | n
__le__ | method | (self, rhs) | n
__ge__ | method | (self, rhs) | n
__bool__ | method | (self, /) | n
__nonzero__ | method | (self, /) | n
""")

# --------------------------------------------------------------------------
# Matrix classes

MVAR = _rows("""
__array_priority__ | value | 100 | -
__init__ | method | (self, arr) | n
__dir__ | method | (self, /) | n
__repr__ | method | (self, /) | n
copy | method | (self, /) | y
tolist | method | (self, /) | y
fromlist | staticmethod | (varlist, /) | y
fromvar | staticmethod | (var, /) | y
transpose | method | (self, /) | y
T | property | (self, /) | y
reshape | method | (self, *shape, order='C') | y
__getitem__ | method | (self, obj) | n
item | method | (self, /) | y
_typename | property | (self, /) | n
_typeenum | property | (self, /) | n
__getattr__ | method | (self, name) | n
__setattr__ | method | (self, name, value) | n
__mul__ | method | (self, other) | n
__pow__ | method | (self, other) | n
__matmul__ | method | (self, other) | n
__add__ | method | (self, other) | n
__radd__ | method | (self, other) | n
__sub__ | method | (self, other) | n
__rsub__ | method | (self, other) | n
__rmul__ | method | (self, other) | n
__rmatmul__ | method | (self, other) | n
__neg__ | method | (self, /) | n
__pos__ | method | (self, /) | n
__truediv__ | method | (self, other) | n
_squeeze | method | (self, axis=None) | n
_toexpr | method | (self, /) | n
_scalar_mult | method | (self, s) | n
_idxarr | method | (self, /) | n
sum | method | (self, axis=None) | y
diagonal | method | (self, offset=0, axis1=0, axis2=1) | y
_indexed_data | method | (self, a, dtype) | n
getAttr | method | (self, attrname) | y
setAttr | method | (self, attrname, value) | y
prefetchAttr | method | (self, attrname) | y
shape | property | (self, /) | y
ndim | property | (self, /) | y
size | property | (self, /) | y
__le__ | method | (self, rhs) | n
__ge__ | method | (self, rhs) | n
__eq__ | method | (self, rhs) | n
__ne__ | method | (self, rhs) | n
""")

MLINEXPR = _rows("""
__array_priority__ | value | 100 | -
_keep_compact | value | 1 | -
__init__ | method | (self, wraponly=None, matmulparts=None, b=None) | n
_is_compact | property | (self, /) | n
_allows_compact | staticmethod | (shape, /) | n
zeros | classmethod | (cls, shape) | y
_zeros_full | classmethod | (cls, shape) | n
_concat_matmulparts | method | (self, /) | n
_extract_Axb | method | (self, /) | n
_convert_to_full | method | (self, /) | n
_to_full | method | (self, /) | n
_from_compact_affine_expr | classmethod | (cls, x_left=None, A=None, x_right=None, b=None) | n
_add_matmul_part | method | (self, A, x) | n
_from_matmul_right | classmethod | (cls, A, x) | n
_from_matmul_left | classmethod | (cls, x, A) | n
_from_matmul_right_ndarray | classmethod | (cls, A, x) | n
_from_matmul_right_spmatrix | classmethod | (cls, A, x) | n
_from_matmul_left_ndarray | classmethod | (cls, x, A) | n
_from_matmul_left_spmatrix | classmethod | (cls, x, A) | n
_from_mvar | classmethod | (cls, fromobj, force_full=False) | n
_from_mvar_compact | classmethod | (cls, x) | n
_from_mvar_full | classmethod | (cls, fromobj) | n
_from_var | classmethod | (cls, fromobj) | n
_from_linexpr | classmethod | (cls, fromobj) | n
_from_linexprs | classmethod | (cls, les) | n
__repr__ | method | (self, /) | n
ndim | property | (self, /) | y
shape | property | (self, /) | y
size | property | (self, /) | y
_leading_adim | property | (self, /) | n
item | method | (self, /) | y
__getitem__ | method | (self, obj) | n
__setitem__ | method | (self, obj, value) | n
_setitem_linexpr | method | (self, obj, value) | n
_setitem_mlinexpr | method | (self, obj, value) | n
_setitem_iaddable | method | (self, obj, value) | n
__add__ | method | (self, other) | n
_add_compact_mlinexpr | method | (self, other) | n
_add_compact_mlinexpr_compact | method | (self, other) | n
_add_full_mlinexpr | method | (self, other) | n
_add_full_ndarray | method | (self, other) | n
__radd__ | method | (self, other) | n
__iadd__ | method | (self, other) | n
_iadd_compact_mlinexpr_compact | method | (self, other) | n
_iadd_compact_var | method | (self, other) | n
_iadd_compact_linexpr | method | (self, other) | n
_iadd_compact_mlinexpr | method | (self, other) | n
_iadd_full_scalar | method | (self, other) | n
_iadd_full_ndarray | method | (self, other) | n
_iadd_full_mlinexpr | method | (self, other) | n
__sub__ | method | (self, other) | n
__rsub__ | method | (self, other) | n
__isub__ | method | (self, other) | n
__itruediv__ | method | (self, other) | n
__truediv__ | method | (self, other) | n
__imul__ | method | (self, other) | n
_imul_compact_scalar | method | (self, value) | n
_imul_compact_ndarray | method | (self, arr) | n
_imul_compact_spmatrix | method | (self, spmat) | n
_imul_full_spmatrix | method | (self, spmat) | n
_imul_scalar | method | (self, other) | n
_imul_ndarray | method | (self, other) | n
__mul__ | method | (self, other) | n
_mul_compact_ndarray | method | (self, other) | n
_mul_ndarray_numpy | method | (self, other) | n
_mul_full_mlinexpr_mvar | method | (self, other) | n
__rmul__ | method | (self, other) | n
_split_lin_quad | staticmethod | (mixarr, /) | n
__matmul__ | method | (self, other) | n
_matmul_compact_spmatrix_or_ndarray | method | (self, spmat) | n
_matmul_full_spmatrix_or_ndarray | method | (self, other) | n
_matmul_compact_mvar | method | (self, y) | n
_matmul_full_mvar | method | (self, y) | n
_matmul_compact_mlinexpr | method | (self, ndle) | n
_matmul_compact_mlinexpr_compact | method | (self, ndle) | n
_matmul_full_mlinexpr | method | (self, ndle) | n
__rmatmul__ | method | (self, other) | n
_rmatmul_compact_spmatrix_or_ndarray | method | (self, spmat) | n
_rmatmul_full_spmatrix_or_ndarray | method | (self, other) | n
_rmatmul_full_mvar | method | (self, y) | n
_rmatmul_compact_mvar | method | (self, y) | n
__pos__ | method | (self, /) | n
__neg__ | method | (self, /) | n
__le__ | method | (self, rhs) | n
__ge__ | method | (self, rhs) | n
__eq__ | method | (self, rhs) | n
__ne__ | method | (self, rhs) | n
clear | method | (self, /) | y
_clear_compact | method | (self, /) | n
_clear_full | method | (self, /) | n
getConstant | method | (self, /) | y
copy | method | (self, /) | y
_copy_compact | method | (self, /) | n
_copy_full | method | (self, /) | n
_flatten | method | (self, /) | n
_normalize | method | (self, /) | n
sum | method | (self, axis=None) | y
getValue | method | (self, /) | y
""")

MQUADEXPR = _rows("""
__array_priority__ | value | 100 | -
_keep_compact | value | 1 | -
__init__ | method | (self, qearr=None, quadparts=None, ndle=None) | n
__repr__ | method | (self, /) | n
shape | property | (self, /) | y
ndim | property | (self, /) | y
size | property | (self, /) | y
_is_compact | property | (self, /) | n
_allows_compact | staticmethod | (shape, /) | n
item | method | (self, /) | y
_add_quadpart | method | (self, x, Q, y) | n
_concat_quadparts | method | (self, /) | n
_extract_xQy | method | (self, /) | n
_extract_quadexpr | method | (self, /) | n
_to_full | method | (self, /) | n
_convert_to_full | method | (self, /) | n
zeros | classmethod | (cls, shape) | y
_zeros_full | classmethod | (cls, shape) | n
_from_mvar_times_mvar | classmethod | (cls, mvar_left, mvar_right, force_full=False) | n
_from_quad_expr | classmethod | (cls, qe) | n
_from_quadfun | classmethod | (cls, x, Q, y, c=None, z=None, d=None) | n
_from_quadfun_compact | classmethod | (cls, x, Q, y, ndle) | n
_from_quadfun_full | classmethod | (cls, x, Q, y, ndle) | n
_from_mlinexpr | classmethod | (cls, ndle, force_full=False) | n
__getitem__ | method | (self, obj) | n
__setitem__ | method | (self, obj, value) | n
_setitem_linear | method | (self, obj, value) | n
_setitem_mquadexpr | method | (self, obj, value) | n
copy | method | (self, /) | y
_copy_compact | method | (self, /) | n
_copy_quadparts | method | (self, /) | n
_copy_full | method | (self, /) | n
_normalize | method | (self, /) | n
_flatten | method | (self, /) | n
sum | method | (self, axis=None) | y
__iadd__ | method | (self, other) | n
_iadd_compact_mquadexpr | method | (self, other) | n
_iadd_full_mquadexpr | method | (self, other) | n
__add__ | method | (self, other) | n
_add_full_mlinexpr | method | (self, other) | n
_add_compact_mquadexpr | method | (self, other) | n
_add_full_mquadexpr | method | (self, other) | n
_add_compact_mlinexpr | method | (self, other) | n
__radd__ | method | (self, other) | n
__sub__ | method | (self, other) | n
__rsub__ | method | (self, other) | n
__isub__ | method | (self, other) | n
__itruediv__ | method | (self, other) | n
__truediv__ | method | (self, other) | n
__imul__ | method | (self, other) | n
_imul_compact_scalar | method | (self, other) | n
_imul_compact_ndarray | method | (self, other) | n
_imul_full_scalar | method | (self, other) | n
_imul_full_ndarray | method | (self, other) | n
__mul__ | method | (self, other) | n
__rmul__ | method | (self, other) | n
_mul_compact_ndarray | method | (self, other) | n
_mul_full_ndarray | method | (self, other) | n
__matmul__ | method | (self, other) | n
_matmul_compact_ndarray_or_spmatrix | method | (self, other) | n
_matmul_full_ndarray_or_spmatrix | method | (self, other) | n
__rmatmul__ | method | (self, other) | n
_rmatmul_compact_ndarray_or_spmatrix | method | (self, other) | n
_rmatmul_full_ndarray_or_spmatrix | method | (self, other) | n
getValue | method | (self, /) | y
_getConstant | method | (self, /) | n
clear | method | (self, /) | y
_clear_quad_array | staticmethod | (qearr, /) | n
__le__ | method | (self, rhs) | n
__ge__ | method | (self, rhs) | n
__eq__ | method | (self, rhs) | n
__ne__ | method | (self, rhs) | n
__pos__ | method | (self, /) | n
__neg__ | method | (self, /) | n
""")


def _mconstr(arrname, listname, countname):
    return _rows(f"""
__init__ | method | (self, {arrname}) | n
__dir__ | method | (self, /) | n
__repr__ | method | (self, /) | n
__getitem__ | method | (self, obj) | n
__getattr__ | method | (self, name) | n
__setattr__ | method | (self, name, value) | n
item | method | (self, /) | y
_idxarr | method | (self, /) | n
{countname} | method | (self, /) | n
tolist | method | (self, /) | y
_fromlist | classmethod | (cls, {listname}) | n
getAttr | method | (self, attrname) | y
setAttr | method | (self, attrname, value) | y
prefetchAttr | method | (self, attrname) | y
shape | property | (self, /) | y
size | property | (self, /) | y
ndim | property | (self, /) | y
_typename | property | (self, /) | n
_typeenum | property | (self, /) | n
""")


MCONSTR = _mconstr("constrarr", "constrlist", "_numrows")
MQCONSTR = _mconstr("qconstrarr", "qconstrlist", "_numqconstrs")

COLUMN = _rows("""
__init__ | method | (self, coeffs=None, constrs=None) | n
__repr__ | method | (self, /) | n
_normalize | method | (self, /) | n
addTerms | method | (self, coeffs, constrs) | y
size | method | (self, /) | y
getCoeff | method | (self, i) | y
getConstr | method | (self, i) | y
remove | method | (self, which) | y
clear | method | (self, /) | y
copy | method | (self, /) | y
""")

# --------------------------------------------------------------------------
# Model

MODEL = _rows("""
__init__ | method | (self, name='', env=None, cmodel=None) | n
__dir__ | method | (self, /) | n
__del__ | method | (self, /) | n
dispose | method | (self, /) | y
_typename | property | (self, /) | n
_typeenum | property | (self, /) | n
close | method | (self, /) | y
__enter__ | method | (self, /) | n
__exit__ | method | (self, exc_type, exc_value, traceback) | n
__repr__ | method | (self, /) | n
_Model__indexname | staticmethod | (name, index) | n
_Model__genexpr_key | staticmethod | (x, /) | n
_Model__listify | class | Model._Model__listify | n
_splitlongmessage | method | (self, longstring, sep=' ', length=90) | n
display | method | (self, obj=None) | y
__getattr__ | method | (self, name) | n
__setattr__ | method | (self, name, value) | n
_Model__setup | method | (self, empty=False) | n
_Model__getVar | method | (self, j) | n
_Model__getConstr | method | (self, i) | n
_Model__getSOS | method | (self, s) | n
_Model__getQConstr | method | (self, i) | n
_Model__getGenConstr | method | (self, i) | n
_owns | method | (self, object) | n
_Model__isAttrAvailable | method | (self, attrname) | n
getVars | method | (self, /) | y
getConstrs | method | (self, /) | y
getJSONSolution | method | (self, /) | y
getSOSs | method | (self, /) | y
getQConstrs | method | (self, /) | y
getGenConstrs | method | (self, /) | y
getVarByName | method | (self, name) | y
getConstrByName | method | (self, name) | y
getConcurrentEnv | method | (self, num) | y
discardConcurrentEnvs | method | (self, /) | y
getMultiobjEnv | method | (self, num) | y
discardMultiobjEnvs | method | (self, /) | y
optimize | method | (self, callback=None) | y
optimizeBatch | method | (self, /) | y
computeIIS | method | (self, callback=None) | y
tune | method | (self, /) | y
getTuneResult | method | (self, i) | y
remove | method | (self, items) | y
_removeone | method | (self, item) | n
reset | method | (self, clearall=0) | y
update | method | (self, /) | y
copy | method | (self, /) | y
write | method | (self, filename) | y
getParamInfo | method | (self, paramname) | y
setObjective | method | (self, expr, sense=None) | y
setObjectiveN | method | (self, expr, index, priority=0, weight=1.0, abstol=1e-06, reltol=0.0, name='') | y
_setMObjectiveN | method | (self, mexpr, index, priority, weight, abstol, reltol, name) | n
getObjective | method | (self, index=None) | y
setPWLObj | method | (self, var, x, y) | y
getPWLObj | method | (self, var) | y
setParam | method | (self, paramname, newval) | y
fixTuneParam | method | (self, paramname) | y
resetParams | method | (self, /) | y
read | method | (self, filename) | y
getAttr | method | (self, attrname, objs=None) | y
setAttr | method | (self, attrname, arg1, arg2=None) | y
prefetchAttr | method | (self, attrname) | y
message | method | (self, msg) | y
relax | method | (self, /) | y
fixed | method | (self, /) | y
presolve | method | (self, /) | y
dualize | method | (self, /) | y
feasibility | method | (self, /) | y
linearize | method | (self, /) | y
singleScenarioModel | method | (self, /) | y
_Model__feasrelax | method | (self, relaxobjtype, minrelax, vlen, clen, vars, lbpen, ubpen, constrs, rhspen) | n
feasRelaxS | method | (self, relaxobjtype, minrelax, vrelax, crelax) | y
feasRelax | method | (self, relaxobjtype, minrelax, vars, lbpen, ubpen, constrs, rhspen) | y
printAttr | method | (self, attrname, filter='*') | y
_getConstrName | method | (self, index) | n
printQuality | method | (self, /) | y
printStats | method | (self, /) | y
addVar | method | (self, lb=0.0, ub=1e+100, obj=0.0, vtype='C', name='', column=None) | y
addVars | method | (self, *indexes, **kwargs) | y
addMVar | method | (self, shape, lb=None, ub=None, obj=None, vtype=None, name=None) | y
addLConstr | method | (self, lhs, sense=None, rhs=None, name='') | y
_Model__addConstr | method | (self, expr, sense, lower, upper, name) | n
_addNDConstr | method | (self, ndle, sense, name) | n
_addNDQConstr | method | (self, ndqe, sense, name) | n
addConstr | method | (self, lhs, sense=None, rhs=None, name='') | y
addQConstr | method | (self, lhs, sense=None, rhs=None, name='') | y
addRange | method | (self, expr, lower, upper, name='') | y
addConstrs | method | (self, constrs, name='') | y
_createX | method | (self, x) | n
_nd_indexed_names | staticmethod | (prefix, shape) | n
addMConstr | method | (self, A, x, sense, b, name='') | y
addMQConstr | method | (self, Q, c, sense, rhs, xQ_L=None, xQ_R=None, xc=None, name='') | y
getA | method | (self, /) | y
getQ | method | (self, /) | y
_v811_setMObjective | method | (self, Q, c) | n
setMObjective | method | (self, Q, c, constant, xQ_L=None, xQ_R=None, xc=None, sense=None) | y
addSOS | method | (self, type, vars, wts=None) | y
addGenConstrMax | method | (self, resvar, vars, constant=None, name='') | y
addGenConstrMin | method | (self, resvar, vars, constant=None, name='') | y
addGenConstrAbs | method | (self, resvar, argvar, name='') | y
addGenConstrAnd | method | (self, resvar, vars, name='') | y
addGenConstrOr | method | (self, resvar, vars, name='') | y
addGenConstrNorm | method | (self, resvar, vars, which, name='') | y
addGenConstrIndicator | method | (self, binvar, binval, lhs, sense=None, rhs=None, name='') | y
addGenConstrPWL | method | (self, xvar, yvar, xpts, ypts, name='') | y
addGenConstrPoly | method | (self, xvar, yvar, p, name='', options='') | y
addGenConstrExp | method | (self, xvar, yvar, name='', options='') | y
addGenConstrLogistic | method | (self, xvar, yvar, name='', options='') | y
addGenConstrExpA | method | (self, xvar, yvar, a, name='', options='') | y
addGenConstrLog | method | (self, xvar, yvar, name='', options='') | y
addGenConstrLogA | method | (self, xvar, yvar, a, name='', options='') | y
addGenConstrPow | method | (self, xvar, yvar, a, name='', options='') | y
addGenConstrSin | method | (self, xvar, yvar, name='', options='') | y
addGenConstrCos | method | (self, xvar, yvar, name='', options='') | y
addGenConstrTan | method | (self, xvar, yvar, name='', options='') | y
getCoeff | method | (self, constr, var) | y
chgCoeff | method | (self, constr, var, newvalue) | y
getCol | method | (self, var) | y
getRow | method | (self, constr) | y
getSOS | method | (self, sos) | y
getQCRow | method | (self, qc) | y
getGenConstrMax | method | (self, genconstr) | y
getGenConstrMin | method | (self, genconstr) | y
getGenConstrAbs | method | (self, genconstr) | y
getGenConstrAnd | method | (self, genconstr) | y
getGenConstrOr | method | (self, genconstr) | y
getGenConstrNorm | method | (self, genconstr) | y
getGenConstrIndicator | method | (self, genconstr) | y
getGenConstrPWL | method | (self, genconstr) | y
getGenConstrPoly | method | (self, genconstr) | y
getGenConstrExp | method | (self, genconstr) | y
getGenConstrExpA | method | (self, genconstr) | y
getGenConstrLog | method | (self, genconstr) | y
getGenConstrLogA | method | (self, genconstr) | y
getGenConstrPow | method | (self, genconstr) | y
getGenConstrLogistic | method | (self, genconstr) | y
getGenConstrSin | method | (self, genconstr) | y
getGenConstrCos | method | (self, genconstr) | y
getGenConstrTan | method | (self, genconstr) | y
terminate | method | (self, /) | y
cbProceed | method | (self, /) | y
cbStopOneMultiObj | method | (self, objnum) | y
cbGet | method | (self, what) | y
_map_coldata_to_vars | staticmethod | (coldata, v, dtype=None) | n
cbGetNodeRel | method | (self, vars) | y
cbGetSolution | method | (self, vars) | y
cbSetSolution | method | (self, vars, solution) | y
cbUseSolution | method | (self, /) | y
cbCut | method | (self, lhs, sense=None, rhs=None) | y
cbLazy | method | (self, lhs, sense=None, rhs=None) | y
_Model__cbCutOrLazy | method | (self, lhs, sense, isCut) | n
_Model__getupdatemode | method | (self, /) | n
""")

LISTIFY = _rows("""
__init__ | method | (self, *indexes, **kwargs) | n
flatten | method | (self, x) | n
listify | method | (self, arg, default) | n
""")

BATCH = _rows("""
__init__ | method | (self, batchID, env=None) | n
__getattr__ | method | (self, name) | n
__setattr__ | method | (self, name, value) | n
__del__ | method | (self, /) | n
dispose | method | (self, /) | y
close | method | (self, /) | y
__enter__ | method | (self, /) | n
__exit__ | method | (self, exc_type, exc_value, traceback) | n
__eq__ | method | (self, other) | n
__repr__ | method | (self, /) | n
__dir__ | method | (self, /) | n
abort | method | (self, /) | y
retry | method | (self, /) | y
discard | method | (self, /) | y
update | method | (self, /) | y
getJSONSolution | method | (self, /) | y
writeJSONSolution | method | (self, filename) | y
""")

# --------------------------------------------------------------------------
# General expressions

GENEXPR = _rows("""
__ne__ | method | (self, other) | -
__eq__ | method | (self, other) | -
""")


def _genexpr_sub(init_sig):
    return _rows(f"""
__init__ | method | {init_sig} | -
__repr__ | method | (self, /) | -
_addAsConstr | method | (self, model, resvar, name) | -
""")


# --------------------------------------------------------------------------
# Constant namespaces

ATTR_NAMES = """
NumConstrs NumVars NumSOS NumQConstrs NumGenConstrs NumNZs DNumNZs NumQNZs
NumQCNZs NumIntVars NumBinVars NumPWLObjVars ModelName ModelSense ObjCon IsMIP
IsQP IsQCP IsMultiObj IISMinimal Kappa KappaExact MaxCoeff MinCoeff MaxBound
MinBound MaxObjCoeff MinObjCoeff MaxRHS MinRHS MaxQCRHS MinQCRHS MaxQCCoeff
MinQCCoeff MaxQCLCoeff MinQCLCoeff MaxQObjCoeff MinQObjCoeff ObjVal ObjBound
ObjBoundC PoolObjBound PoolObjVal MIPGap Runtime Work Status SolCount IterCount
NodeCount BarIterCount FarkasProof NumStart TuneResultCount Fingerprint
ConcurrentWinMethod
LB UB Obj VType VarName X RC Xn BarX Start VarHintVal VarHintPri BranchPriority
Partition VBasis PWLObjCvx PoolIgnore IISLB IISUB IISLBForce IISUBForce SAObjLow
SAObjUp SALBLow SALBUp SAUBLow SAUBUp UnbdRay PStart PreFixVal VarPreStat VTag
Sense RHS ConstrName Pi Slack CBasis IISConstr IISConstrForce SARHSLow SARHSUp
FarkasDual DStart Lazy CTag
IISSOS IISSOSForce
QCSense QCRHS QCName IISQConstr IISQConstrForce QCPi QCSlack QCTag
GenConstrType GenConstrName IISGenConstr IISGenConstrForce
FuncPieceError FuncPieceLength FuncPieceRatio FuncPieces
MaxVio BoundVio BoundSVio BoundVioIndex BoundSVioIndex BoundVioSum BoundSVioSum
ConstrVio ConstrSVio ConstrVioIndex ConstrSVioIndex ConstrVioSum ConstrSVioSum
ConstrResidual ConstrSResidual ConstrResidualIndex ConstrSResidualIndex
ConstrResidualSum ConstrSResidualSum DualVio DualSVio DualVioIndex DualSVioIndex
DualVioSum DualSVioSum DualResidual DualSResidual DualResidualIndex
DualSResidualIndex DualResidualSum DualSResidualSum ComplVio ComplVioIndex
ComplVioSum IntVio IntVioIndex IntVioSum
ObjN ObjNCon ObjNPriority ObjNWeight ObjNRelTol ObjNAbsTol ObjNVal ObjNName NumObj
ScenNLB ScenNUB ScenNObj ScenNRHS ScenNName ScenNX ScenNObjBound ScenNObjVal
NumScenarios
BatchErrorCode BatchErrorMessage BatchID BatchStatus
""".split()

PARAM_NAMES = """
BarIterLimit Cutoff IterationLimit MemLimit NodeLimit SoftMemLimit SolutionLimit
TimeLimit WorkLimit BestObjStop BestBdStop
BarConvTol BarQCPConvTol FeasibilityTol IntFeasTol MarkowitzTol MIPGap MIPGapAbs
OptimalityTol PSDTol
InfUnbdInfo LPWarmStart NetworkAlg NormAdjust ObjScale PerturbValue Quad
ScaleFlag Sifting SiftMethod SimplexPricing
BarCorrectors BarHomogeneous BarOrder Crossover CrossoverBasis QCPDual
BranchDir DegenMoves ConcurrentJobs ConcurrentMIP Disconnected DistributedMIPJobs
Heuristics ImproveStartGap ImproveStartNodes ImproveStartTime MinRelNodes
MIPFocus MIQCPMethod NLPHeur NodefileDir NodefileStart NodeMethod NonConvex
NoRelHeurTime NoRelHeurWork OBBT PartitionPlace PumpPasses RINS SolFiles
SolutionNumber SubMIPNodes Symmetry VarBranch ZeroObjNodes
TuneCriterion TuneJobs TuneMetric TuneOutput TuneResults TuneTimeLimit TuneTrials
TuneCleanup TuneTargetMIPGap TuneTargetTime
PoolSearchMode PoolSolutions PoolGap PoolGapAbs
BQPCuts Cuts CliqueCuts CoverCuts FlowCoverCuts FlowPathCuts GUBCoverCuts
ImpliedCuts InfProofCuts MIPSepCuts MIRCuts ModKCuts NetworkCuts ProjImpliedCuts
PSDCuts LiftProjectCuts RelaxLiftCuts RLTCuts StrongCGCuts SubMIPCuts
ZeroHalfCuts CutAggPasses CutPasses GomoryPasses
WorkerPassword WorkerPool ComputeServer ServerPassword ServerTimeout CSRouter
CSGroup CSPriority CSQueueTimeout CSTLSInsecure CSAppName CSClientLog
CSIdleTimeout CloudAccessID CloudSecretKey CloudPool CloudHost JobID
CSAPIAccessID CSAPISecret CSAuthToken CSBatchMode CSManager UserName
AggFill Aggregate DisplayInterval DualReductions FeasRelaxBigM FuncPieceError
FuncPieceLength FuncPieceRatio FuncPieces FuncMaxVal IISMethod IntegralityFocus
JSONSolDetail LazyConstraints LogFile LogToConsole Method NumericFocus
MultiObjMethod MultiObjPre IgnoreNames ObjNumber OutputFlag PreCrush PreDepRow
PreDual PrePasses PreQLinearize Presolve PreSOS1BigM PreSOS1Encoding PreSOS2BigM
PreSOS2Encoding PreSparsify PreMIQCPForm Record ResultFile ScenarioNumber Seed
StartNodeLimit StartNumber Threads UpdateMode
""".split()

_GUARD = _rows("""
__setattr__ | method | (self, name, value) | -
""")

ATTRCONST = _GUARD + _values(ATTR_NAMES)
PARAMCONST = _GUARD + _values(PARAM_NAMES)

PARAMCLASS = _rows("""
__init__ | method | (self, env) | -
__repr__ | method | (self, /) | -
__dir__ | method | (self, /) | -
__getattr__ | method | (self, name) | -
__setattr__ | method | (self, name, value) | -
_getChangeList | method | (self, /) | -
""")

QUELIXERROR = _rows("""
_get_message | method | (self, /) | n
_set_message | method | (self, message) | -
message | property | (self, /) | n
__init__ | method | (self, errno, argument) | -
__str__ | method | (self, /) | -
""")

# A property whose accessors are members of their own: (class, property) ->
# (getter name, setter name).  Every other property is a getter only,
# named like the property.
PROPERTY_ACCESSORS = {("QuelixError", "message"): ("_get_message", "_set_message")}

CALLBACK_CODES = _ints("""
POLLING 0
PRESOLVE 1
SIMPLEX 2
MIP 3
MIPSOL 4
MIPNODE 5
MESSAGE 6
BARRIER 7
MULTIOBJ 8
IIS 9
PRE_COLDEL 1000
PRE_ROWDEL 1001
PRE_SENCHG 1002
PRE_BNDCHG 1003
PRE_COECHG 1004
SPX_ITRCNT 2000
SPX_OBJVAL 2001
SPX_PRIMINF 2002
SPX_DUALINF 2003
SPX_ISPERT 2004
BARRIER_ITRCNT 7001
BARRIER_PRIMOBJ 7002
BARRIER_DUALOBJ 7003
BARRIER_PRIMINF 7004
BARRIER_DUALINF 7005
BARRIER_COMPL 7006
MIP_OBJBST 3000
MIP_OBJBND 3001
MIP_NODCNT 3002
MIP_SOLCNT 3003
MIP_CUTCNT 3004
MIP_NODLFT 3005
MIP_ITRCNT 3006
MIP_OPENSCENARIOS 3007
MIP_PHASE 3008
MIPSOL_SOL 4001
MIPSOL_OBJ 4002
MIPSOL_OBJBST 4003
MIPSOL_OBJBND 4004
MIPSOL_NODCNT 4005
MIPSOL_SOLCNT 4006
MIPSOL_OPENSCENARIOS 4007
MIPSOL_PHASE 4008
MIPNODE_STATUS 5001
MIPNODE_REL 5002
MIPNODE_OBJBST 5003
MIPNODE_OBJBND 5004
MIPNODE_NODCNT 5005
MIPNODE_SOLCNT 5006
MIPNODE_BRVAR 5007
MIPNODE_OPENSCENARIOS 5008
MIPNODE_PHASE 5009
MSG_STRING 6001
RUNTIME 6002
WORK 6003
MULTIOBJ_OBJCNT 8001
MULTIOBJ_SOLCNT 8002
MULTIOBJ_SOL 8003
IIS_CONSTRMIN 9001
IIS_CONSTRMAX 9002
IIS_CONSTRGUESS 9003
IIS_BOUNDMIN 9004
IIS_BOUNDMAX 9005
IIS_BOUNDGUESS 9006
""")

CALLBACKCLASS = CALLBACK_CODES + _rows("""
__init__ | method | (self, model, function) | -
_solnow | method | (self, /) | -
callback | method | (self, model, cbdata, where) | -
""")

ERROR_CODES = _ints("""
OUT_OF_MEMORY 10001
NULL_ARGUMENT 10002
INVALID_ARGUMENT 10003
UNKNOWN_ATTRIBUTE 10004
DATA_NOT_AVAILABLE 10005
INDEX_OUT_OF_RANGE 10006
UNKNOWN_PARAMETER 10007
VALUE_OUT_OF_RANGE 10008
CALLBACK 10011
FILE_READ 10012
FILE_WRITE 10013
NUMERIC 10014
IIS_NOT_INFEASIBLE 10015
NOT_FOR_MIP 10016
OPTIMIZATION_IN_PROGRESS 10017
DUPLICATES 10018
NODEFILE 10019
Q_NOT_PSD 10020
QCP_EQUALITY_CONSTRAINT 10021
NETWORK 10022
JOB_REJECTED 10023
NOT_SUPPORTED 10024
EXCEED_2B_NONZEROS 10025
INVALID_PIECEWISE_OBJ 10026
UPDATEMODE_CHANGE 10027
CLOUD 10028
MODEL_MODIFICATION 10029
CSWORKER 10030
TUNE_MODEL_TYPES 10031
NOT_IN_MODEL 20001
FAILED_TO_CREATE_MODEL 20002
INTERNAL 20003
""")

STATUS_CODES = _ints("""
LOADED 1
OPTIMAL 2
INFEASIBLE 3
INF_OR_UNBD 4
UNBOUNDED 5
CUTOFF 6
ITERATION_LIMIT 7
NODE_LIMIT 8
TIME_LIMIT 9
SOLUTION_LIMIT 10
INTERRUPTED 11
NUMERIC 12
SUBOPTIMAL 13
INPROGRESS 14
USER_OBJ_LIMIT 15
WORK_LIMIT 16
MEM_LIMIT 17
""")

STATUSCONST = _GUARD + STATUS_CODES

# --------------------------------------------------------------------------
# Indexed collections

TUPLEDICT = _rows("""
__init__ | method | (self, *args, **kwargs) | n
clean | method | (self, /) | n
setord | method | (self, ord) | n
keys | method | (self, /) | n
iteritems | method | (self, *vals) | n
iterkeys | method | (self, /) | n
itervalues | method | (self, /) | n
values | method | (self, /) | n
items | method | (self, /) | n
__iter__ | method | (self, /) | n
subset | method | (self, *vals) | n
select | method | (self, *vals) | n
sum | method | (self, *vals) | n
prod | method | (self, d, *vals) | n
__delitem__ | method | (self, *args, **kwargs) | n
__setitem__ | method | (self, *args, **kwargs) | n
clear | method | (self, *args, **kwargs) | n
pop | method | (self, *args) | n
popitem | method | (self, *args) | n
update | method | (self, *args) | n
""")

TUPLELIST = _rows("""
_tuplelist__repl | staticmethod | (x, k, v) | n
__init__ | method | (self, data=[], wild='*') | n
prev | method | (self, v) | n
prevc | method | (self, v) | n
next | method | (self, v) | n
nextc | method | (self, v) | n
_tuplelist__scalardelcheck | method | (self, /) | n
_tuplelist__scalaraddcheck | method | (self, x) | n
__repr__ | method | (self, /) | n
clean | method | (self, /) | y
select | method | (self, *vals) | y
__contains__ | method | (self, val) | y
_tuplelist__makeindex | method | (self, getkey) | n
append | method | (self, x) | n
extend | method | (self, L) | n
insert | method | (self, i, x) | n
pop | method | (self, i=-1) | n
remove | method | (self, x) | n
__delitem__ | method | (self, i) | n
__delslice__ | method | (self, i, j) | n
__add__ | method | (self, other) | n
__iadd__ | method | (self, other) | n
__getslice__ | method | (self, b, c) | n
""")

# --------------------------------------------------------------------------
# QLX and quelix

QLX_NAMESPACES = [
    ("attr", "Attr", "AttrConstClass"),
    ("param", "Param", "ParamConstClass"),
    ("callback", "Callback", "CallbackClass"),
    ("error", "Error", "ErrorConstClass"),
    ("status", "Status", "StatusConstClass"),
]

QLX_CONSTANTS = _ints("""
LOADED 1
OPTIMAL 2
INFEASIBLE 3
INF_OR_UNBD 4
UNBOUNDED 5
CUTOFF 6
ITERATION_LIMIT 7
NODE_LIMIT 8
TIME_LIMIT 9
SOLUTION_LIMIT 10
INTERRUPTED 11
NUMERIC 12
SUBOPTIMAL 13
INPROGRESS 14
USER_OBJ_LIMIT 15
WORK_LIMIT 16
MEM_LIMIT 17
BATCH_CREATED 1
BATCH_SUBMITTED 2
BATCH_ABORTED 3
BATCH_FAILED 4
BATCH_COMPLETED 5
VERSION_MAJOR 10
VERSION_MINOR 0
VERSION_TECHNICAL 0
BASIC 0
NONBASIC_LOWER -1
NONBASIC_UPPER -2
SUPERBASIC -3
LESS_EQUAL '<'
GREATER_EQUAL '>'
EQUAL '='
CONTINUOUS 'C'
BINARY 'B'
INTEGER 'I'
SEMICONT 'S'
SEMIINT 'N'
MINIMIZE 1
MAXIMIZE -1
SOS_TYPE1 1
SOS_TYPE2 2
GENCONSTR_MAX 0
GENCONSTR_MIN 1
GENCONSTR_ABS 2
GENCONSTR_AND 3
GENCONSTR_OR 4
GENCONSTR_NORM 5
GENCONSTR_INDICATOR 6
GENCONSTR_PWL 7
GENCONSTR_POLY 8
GENCONSTR_EXP 9
GENCONSTR_EXPA 10
GENCONSTR_LOG 11
GENCONSTR_LOGA 12
GENCONSTR_POW 13
GENCONSTR_SIN 14
GENCONSTR_COS 15
GENCONSTR_TAN 16
GENCONSTR_LOGISTIC 17
INFINITY 1e+100
UNDEFINED 1e+101
MAXINT 2000000000
MAX_NAMELEN 255
MAX_STRLEN 512
MAX_TAGLEN 10240
MAX_CONCURRENT 64
DEFAULT_CS_PORT 61000
ERROR_OUT_OF_MEMORY 10001
ERROR_NULL_ARGUMENT 10002
ERROR_INVALID_ARGUMENT 10003
ERROR_UNKNOWN_ATTRIBUTE 10004
ERROR_DATA_NOT_AVAILABLE 10005
ERROR_INDEX_OUT_OF_RANGE 10006
ERROR_UNKNOWN_PARAMETER 10007
ERROR_VALUE_OUT_OF_RANGE 10008
ERROR_CALLBACK 10011
ERROR_FILE_READ 10012
ERROR_FILE_WRITE 10013
ERROR_NUMERIC 10014
ERROR_IIS_NOT_INFEASIBLE 10015
ERROR_NOT_FOR_MIP 10016
ERROR_OPTIMIZATION_IN_PROGRESS 10017
ERROR_DUPLICATES 10018
ERROR_NODEFILE 10019
ERROR_Q_NOT_PSD 10020
ERROR_QCP_EQUALITY_CONSTRAINT 10021
ERROR_NETWORK 10022
ERROR_JOB_REJECTED 10023
ERROR_NOT_SUPPORTED 10024
ERROR_EXCEED_2B_NONZEROS 10025
ERROR_INVALID_PIECEWISE_OBJ 10026
ERROR_UPDATEMODE_CHANGE 10027
ERROR_CLOUD 10028
ERROR_MODEL_MODIFICATION 10029
ERROR_CSWORKER 10030
ERROR_TUNE_MODEL_TYPES 10031
ERROR_SECURITY 10032
ERROR_NOT_IN_MODEL 20001
ERROR_FAILED_TO_CREATE_MODEL 20002
ERROR_INTERNAL 20003
CUTS_AUTO -1
CUTS_OFF 0
CUTS_CONSERVATIVE 1
CUTS_AGGRESSIVE 2
CUTS_VERYAGGRESSIVE 3
METHOD_NONE -1
METHOD_AUTO -1
METHOD_PRIMAL 0
METHOD_DUAL 1
METHOD_BARRIER 2
METHOD_CONCURRENT 3
METHOD_DETERMINISTIC_CONCURRENT 4
METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX 5
FEASRELAX_LINEAR 0
FEASRELAX_QUADRATIC 1
FEASRELAX_CARDINALITY 2
PHASE_MIP_NOREL 0
PHASE_MIP_SEARCH 1
PHASE_MIP_IMPROVE 2
""")

QLXCLASS = [
    Member(n, "value", "instance:" + c, None)
    for low, cap, c in QLX_NAMESPACES for n in (low, cap)
] + QLX_CONSTANTS

QUELIX = _rows("""
_quelix__interactive | value | False | -
_defaultenv | value | None | -
_exiting | value | False | -
interactive | classmethod | (self, /) | n
_getdefaultenv | classmethod | (self, create=True) | n
_getmodels | classmethod | (self, /) | n
_cleanup | method | () | n
version | classmethod | (self, /) | n
platform | classmethod | (self, /) | n
_iscontainer | classmethod | (self, /) | n
read | classmethod | (self, modelname, env=None) | n
models | classmethod | (self, /) | n
disposeDefaultEnv | classmethod | (self, /) | n
""")

# --------------------------------------------------------------------------
# Every class: dotted path from the module, base names, class doc, hashing,
# members.

CLASSES = [
    ClassDecl("Env", ("object",), True, "identity", ENV),
    ClassDecl("Var", ("object",), True, "own", VAR),
    ClassDecl("Constr", ("object",), True, "identity", CONSTR),
    ClassDecl("SOS", ("object",), True, "identity", SOS),
    ClassDecl("QConstr", ("object",), True, "identity", QCONSTR),
    ClassDecl("GenConstr", ("object",), True, "identity", GENCONSTR),
    ClassDecl("TempConstr", ("object",), True, "identity", TEMPCONSTR),
    ClassDecl("MVar", ("object",), True, "unset", MVAR),
    ClassDecl("MLinExpr", ("object",), True, "unset", MLINEXPR),
    ClassDecl("MQuadExpr", ("object",), True, "unset", MQUADEXPR),
    ClassDecl("MConstr", ("object",), True, "identity", MCONSTR),
    ClassDecl("MQConstr", ("object",), True, "identity", MQCONSTR),
    ClassDecl("Column", ("object",), True, "identity", COLUMN),
    ClassDecl("Model", ("object",), True, "identity", MODEL),
    ClassDecl("Model._Model__listify", ("object",), False, "identity", LISTIFY),
    ClassDecl("Batch", ("object",), True, "unset", BATCH),
    ClassDecl("GenExpr", ("object",), True, "unset", GENEXPR),
    ClassDecl("GenExprAbs", ("GenExpr",), False, "inherited",
              _genexpr_sub("(self, argvar)")),
    ClassDecl("GenExprAnd", ("GenExpr",), False, "inherited",
              _genexpr_sub("(self, argvars)")),
    ClassDecl("GenExprOr", ("GenExpr",), False, "inherited",
              _genexpr_sub("(self, argvars)")),
    ClassDecl("GenExprMax", ("GenExpr",), False, "inherited",
              _genexpr_sub("(self, argvars, constant)")),
    ClassDecl("GenExprMin", ("GenExpr",), False, "inherited",
              _genexpr_sub("(self, argvars, constant)")),
    ClassDecl("GenExprNorm", ("GenExpr",), False, "inherited",
              _genexpr_sub("(self, argvars, which)")),
    ClassDecl("AttrConstClass", ("object",), True, "identity", ATTRCONST),
    ClassDecl("ParamClass", ("object",), True, "identity", PARAMCLASS),
    ClassDecl("ParamConstClass", ("object",), True, "identity", PARAMCONST),
    ClassDecl("QuelixError", ("Exception",), True, "identity", QUELIXERROR),
    ClassDecl("CallbackClass", ("object",), True, "identity", CALLBACKCLASS),
    ClassDecl("ErrorConstClass", ("object",), True, "identity", ERROR_CODES),
    ClassDecl("StatusConstClass", ("object",), True, "identity", STATUSCONST),
    ClassDecl("tupledict", ("dict",), True, "inherited", TUPLEDICT),
    ClassDecl("tuplelist", ("list",), True, "inherited", TUPLELIST),
    ClassDecl("QLX", ("object",), True, "identity", QLXCLASS),
    ClassDecl("quelix", ("object",), False, "identity", QUELIX),
]

# --------------------------------------------------------------------------
# Module-level functions: name, signature (None: not checked here), doc.

MODULE_FUNCTIONS = _rows("""
__stringtobytes | builtin | (string_in, /) | n
__bytestostring | builtin | (bytes_in, /) | n
__isscalar | builtin | (value, /) | n
__simpleexpr | builtin | (arg, /) | n
_axis_to_axeslist | builtin | (axis, ndim) | n
_matmul_shape | builtin | (shape_left, shape_right, do_raise=False) | n
_broadcast_shapes | builtin | (*args) | n
_extract_varlike_cindex | builtin | (source, model=None) | n
_extract_constrlike_cindex | builtin | (source, model=None) | n
_all_refs_match | builtin | (left, right) | n
_special_gcargs_concat | builtin | (*args) | n
abs_ | builtin | (argvar, /) | y
and_ | builtin | (*args) | y
or_ | builtin | (*args) | y
max_ | builtin | (*args, constant=None) | y
min_ | builtin | (*args, constant=None) | y
norm | builtin | (argvars, which) | y
multidict | builtin | (data, /) | y
__geterrormsg | builtin | (obj, /) | n
__getattrinfo | builtin | (obj, attrname) | n
__getattr | builtin | (obj, attrname) | n
__gettypedattrlist | builtin | (obj, attrname, attrtype, inputlist) | n
__setattr | builtin | (obj, attrname, newval) | n
__settypedattrlist | builtin | (obj, attrname, attrtype, indlist, newval) | n
__prefetchattr | builtin | (obj, attrname) | n
__isstr | builtin | (x, /) | -
__attrlist | builtin | (cmodel, type) | n
help | builtin | (argument=None) | n
paramHelp | builtin | (paramname=None) | y
system | builtin | (command, /) | y
read | builtin | (filename, env=None) | y
models | builtin | () | y
disposeDefaultEnv | builtin | () | y
quicksum | builtin | (list, /) | y
getParamInfo | builtin | (paramname, /) | y
fixTuneParam | builtin | (paramname, /) | y
setParam | builtin | (paramname, newvalue) | y
resetParams | builtin | () | y
readParams | builtin | (filename, /) | y
writeParams | builtin | (filename, /) | y
__kyv_unpickle_LinExpr | builtin | None | -
__kyv_unpickle_QuadExpr | builtin | None | -
""")

# --------------------------------------------------------------------------
# Module namespace after import, in binding order (a name bound twice keeps
# the place of its first binding).

STD_MODULES = ["os", "math", "types", "gc", "itertools", "re", "dis", "numbers",
               "sys", "operator", "fnmatch", "glob", "inspect", "logging",
               "atexit"]

NAMESPACE_ORDER = """
__builtins__ __kyv_capi__ LinExpr QuadExpr
os __stringtobytes __bytestostring
Env Var Constr SOS QConstr GenConstr TempConstr
math
MVar MLinExpr MQuadExpr MConstr MQConstr
__isscalar __simpleexpr _axis_to_axeslist _matmul_shape _broadcast_shapes
_extract_varlike_cindex _extract_constrlike_cindex _all_refs_match
Column
types gc itertools re dis numbers QLXStringIO Model
sys Batch
_special_gcargs_concat GenExpr GenExprAbs abs_ GenExprAnd and_ all_
GenExprOr or_ any_ GenExprMax max_ GenExprMin min_ GenExprNorm norm
multidict
AttrConstClass
__geterrormsg __getattrinfo __getattr __gettypedattrlist __setattr
__settypedattrlist __prefetchattr
ParamClass ParamConstClass
QuelixError
__modelmap CallbackClass
ErrorConstClass StatusConstClass
tupledict
operator izip __isstr tuplelist
__attrlist QLX
fnmatch glob inspect logging atexit Iterable quelix
help paramHelp system read models disposeDefaultEnv quicksum getParamInfo
fixTuneParam setParam resetParams readParams writeParams
__kyv_unpickle_LinExpr __kyv_unpickle_QuadExpr __test__
""".split()

PUBLIC_NAMES = [n for n in NAMESPACE_ORDER if not n.startswith("_")]
