// The doc strings of the matrix classes MVar, MLinExpr, MQuadExpr, MConstr
// and MQConstr: one constant per text, k<Class> for the class and
// k<Class>_<member> for a member.
#pragma once

namespace rz::docs {

inline constexpr char kMVar_copy[] = R"DOC(Return a new MVar over a copy of the array of variables.

The copy names the same variables of the model; reshaping or
indexing it leaves this object unchanged.)DOC";

inline constexpr char kMVar_tolist[] = R"DOC(Return the variables as a list of Var objects (nested lists for
more than one dimension; a single Var for a 0-dimensional MVar).)DOC";

inline constexpr char kMVar_fromlist[] = R"DOC(Make an MVar from a list of Var objects, or from nested lists of
them of equal lengths.

Example:
  x = MVar.fromlist([v0, v1, v2]))DOC";

inline constexpr char kMVar_fromvar[] = R"DOC(Make a 0-dimensional MVar from a single Var.

Example:
  x = MVar.fromvar(v))DOC";

inline constexpr char kMVar_transpose[] = R"DOC(Return an MVar over the same variables with the axes reversed.)DOC";

inline constexpr char kMVar_T[] = R"DOC(The transpose of this matrix variable; the same as transpose().)DOC";

inline constexpr char kMVar_reshape[] = R"DOC(Return an MVar over the same variables in a new shape.

The shape is given as a tuple or as separate integers; order is
"C" (row-major) or "F" (column-major), as for numpy.reshape.

Example:
  y = x.reshape(2, 3))DOC";

inline constexpr char kMVar_item[] = R"DOC(Return the single Var of a matrix variable of size 1.)DOC";

inline constexpr char kMVar_sum[] = R"DOC(Sum the variables over the given axis, or over all axes when axis
is None, and return the result as an MLinExpr.

Example:
  row_sums = x.sum(axis=1))DOC";

inline constexpr char kMVar_diagonal[] = R"DOC(Return an MVar over the diagonal given by offset, axis1 and axis2,
with the same meaning as for numpy.diagonal.)DOC";

inline constexpr char kMVar_getAttr[] = R"DOC(Read an attribute of every variable and return the values as a
NumPy array of the same shape.

Example:
  print(x.getAttr("X")))DOC";

inline constexpr char kMVar_setAttr[] = R"DOC(Set an attribute of every variable. value is a scalar or a string
(written to every variable), an array of the same shape, or a list
of one value per variable of a one-dimensional matrix variable.

Example:
  x.setAttr("UB", 10.0))DOC";

inline constexpr char kMVar_shape[] = R"DOC(The shape of this matrix variable, a tuple of integers.)DOC";

inline constexpr char kMVar_ndim[] = R"DOC(The number of dimensions of this matrix variable.)DOC";

inline constexpr char kMVar_size[] = R"DOC(The number of elements of this matrix variable.)DOC";

inline constexpr char kMVar[] = R"DOC(Quelix matrix variable.

An MVar is an n-dimensional array of Var objects of one model, made by
Model.addMVar or MVar.fromlist. It follows the conventions of NumPy's
ndarray for shapes, dimensions, indexing and broadcasting, and combines
with numbers, arrays, sparse matrices and other matrix objects into
MLinExpr and MQuadExpr objects.

Example:
  x = m.addMVar((3, 4), ub=1.0)
  m.addConstr(A @ x[:, 0] <= b))DOC";

inline constexpr char kMLinExpr_zeros[] = R"DOC(Return an all-zero MLinExpr of the given shape.

Example:
  expr = MLinExpr.zeros((3,)))DOC";

inline constexpr char kMLinExpr_ndim[] = R"DOC(The number of dimensions of this matrix linear expression.)DOC";

inline constexpr char kMLinExpr_shape[] = R"DOC(The shape of this matrix linear expression, a tuple of integers.)DOC";

inline constexpr char kMLinExpr_size[] = R"DOC(The number of elements of this matrix linear expression.)DOC";

inline constexpr char kMLinExpr_item[] = R"DOC(Return a copy of the single LinExpr of an expression of size 1.)DOC";

inline constexpr char kMLinExpr_clear[] = R"DOC(Reset every element of this expression to zero, keeping its shape.)DOC";

inline constexpr char kMLinExpr_getConstant[] = R"DOC(Return the constant terms of the elements as a NumPy array of the
same shape.)DOC";

inline constexpr char kMLinExpr_copy[] = R"DOC(Return an independent copy of this expression.)DOC";

inline constexpr char kMLinExpr_sum[] = R"DOC(Sum the elements over the given axis, or over all axes when axis
is None, and return the result as an MLinExpr.)DOC";

inline constexpr char kMLinExpr_getValue[] = R"DOC(Return the value of every element in the current solution as a
NumPy array of the same shape.)DOC";

inline constexpr char kMLinExpr[] = R"DOC(Quelix matrix linear expression.

An MLinExpr is an n-dimensional array of linear expressions, the result
of adding, multiplying and taking matrix products of MVar objects with
numbers, arrays and sparse matrices; MLinExpr.zeros makes an all-zero
one. It follows the conventions of NumPy's ndarray for shapes,
dimensions, indexing and broadcasting, and compares into matrix
constraints for Model.addConstr.

Example:
  expr = A @ x + 2 * y
  m.addConstr(expr <= b))DOC";

inline constexpr char kMQuadExpr_shape[] = R"DOC(The shape of the expression, as a tuple of ints)DOC";

inline constexpr char kMQuadExpr_ndim[] = R"DOC(The number of dimensions of this expression)DOC";

inline constexpr char kMQuadExpr_size[] = R"DOC(The number of elements in this expression)DOC";

inline constexpr char kMQuadExpr[] = R"DOC(Quelix matrix quadratic expression.

An MQuadExpr is an n-dimensional array of quadratic expressions, the
result of multiplying and taking matrix products of MVar and MLinExpr
objects with each other; MQuadExpr.zeros makes an all-zero one. It
follows the conventions of NumPy's ndarray for shapes, dimensions,
indexing and broadcasting, and serves as objective (Model.setObjective)
or, compared with a bound, as matrix quadratic constraints.

Example:
  m.setObjective(x @ Q @ x + c @ x))DOC";

inline constexpr char kMConstr_tolist[] = R"DOC(Return the constraints as a list of Constr objects (nested lists
for more than one dimension).)DOC";

inline constexpr char kMConstr_getAttr[] = R"DOC(Read an attribute of every constraint and return the values as a
NumPy array of the same shape.)DOC";

inline constexpr char kMConstr_setAttr[] = R"DOC(Set an attribute of every constraint. value is a scalar or a string
(written to every constraint), an array of the same shape, or a list
of one value per constraint of a one-dimensional matrix constraint.)DOC";

inline constexpr char kMConstr_shape[] = R"DOC(The shape of this matrix constraint, a tuple of integers.)DOC";

inline constexpr char kMConstr_size[] = R"DOC(The number of constraints of this matrix constraint.)DOC";

inline constexpr char kMConstr_ndim[] = R"DOC(The number of dimensions of this matrix constraint.)DOC";

inline constexpr char kMConstr[] = R"DOC(Quelix matrix constraint.

An MConstr is an n-dimensional array of Constr objects of one model.
Model.addConstr returns one when given a comparison of MLinExpr
objects (or of an MVar with an array); it is not created directly.
It follows the conventions of NumPy's ndarray for shapes, dimensions
and indexing; the attributes of all its constraints are read and
written at once through getAttr and setAttr.)DOC";

inline constexpr char kMQConstr_tolist[] = R"DOC(Return the constraints as a list of QConstr objects (nested lists
for more than one dimension).)DOC";

inline constexpr char kMQConstr_getAttr[] = R"DOC(Read an attribute of every constraint and return the values as a
NumPy array of the same shape.)DOC";

inline constexpr char kMQConstr_setAttr[] = R"DOC(Set an attribute of every constraint. value is a scalar or a string
(written to every constraint), an array of the same shape, or a list
of one value per constraint of a one-dimensional matrix quadratic constraint.)DOC";

inline constexpr char kMQConstr_shape[] = R"DOC(The shape of this matrix quadratic constraint, a tuple of integers.)DOC";

inline constexpr char kMQConstr_size[] = R"DOC(The number of constraints of this matrix quadratic constraint.)DOC";

inline constexpr char kMQConstr_ndim[] = R"DOC(The number of dimensions of this matrix quadratic constraint.)DOC";

inline constexpr char kMQConstr[] = R"DOC(Quelix matrix quadratic constraint.

An MQConstr is an n-dimensional array of QConstr objects of one model.
Model.addConstr returns one when given a comparison of MQuadExpr
objects; it is not created directly.
It follows the conventions of NumPy's ndarray for shapes, dimensions
and indexing; the attributes of all its constraints are read and
written at once through getAttr and setAttr.)DOC";

inline constexpr char kMQuadExpr_getValue[] = R"DOC(Return the value of every element in the current solution as a
NumPy array of the same shape.)DOC";

inline constexpr char kMQuadExpr_clear[] = R"DOC(Reset every element of this expression to zero, keeping its shape.)DOC";

inline constexpr char kMQuadExpr_item[] = R"DOC(
    ROUTINE:
      item()

    PURPOSE:
      Return a copy of the sole element of an expression of size 1, as a
      QuadExpr. An expression of any other size raises a ValueError.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A QuadExpr.

    EXAMPLE:
      qe = (x[0] * y[0]).item()
    )DOC";

inline constexpr char kMQuadExpr_zeros[] = R"DOC(
    ROUTINE:
      zeros(shape)

    PURPOSE:
      Create an all-zero matrix quadratic expression.

    ARGUMENTS:
      shape (int or tuple of ints): The shape of the expression.

    RETURN VALUE:
      An MQuadExpr of the given shape, filled with zeros.

    EXAMPLE:
      expr = MQuadExpr.zeros((2, 3))
    )DOC";

inline constexpr char kMQuadExpr_copy[] = R"DOC(
    ROUTINE:
      copy()

    PURPOSE:
      Create a copy of this expression.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new MQuadExpr of the same shape and value.

    EXAMPLE:
      expr2 = expr.copy()
      expr2 += 1.0  # expr is unchanged
    )DOC";

inline constexpr char kMQuadExpr_sum[] = R"DOC(
    ROUTINE:
      sum(axis=None)

    PURPOSE:
      Sum the elements of this matrix quadratic expression.

    ARGUMENTS:
      axis (int, optional): The axis along which to sum; all axes when
        None.

    RETURN VALUE:
      An MQuadExpr representing the sum.

    EXAMPLE:
      expr = x[:2, :2] * y[:2, :2]
      expr.sum(axis=0)  # shape (2,)
      expr.sum(axis=1)  # shape (2,)
      expr.sum()        # 0-D
    )DOC";

}  // namespace rz::docs
