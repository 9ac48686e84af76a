// The doc strings of the matrix classes MVar, MLinExpr, MQuadExpr, MConstr
// and MQConstr: one constant per text, k<Class> for the class and
// k<Class>_<member> for a member.
#pragma once

namespace rz::docs {

// Holds the help text of the matrix classes for Python users, as constant character arrays fixed
// at compile time; nothing here runs. A method's text can be the Doc argument of with_signature in
// method_doc.h, which puts the name and the parameter list in front of it. Because the constants
// are inline, each has one address in the whole program, so a template that takes it by reference
// is the same in every source file. Raw strings keep their layout: a sectioned text starts with a
// line break and ends with a line break and four blanks. Two MQuadExpr constants are references to
// MLinExpr texts, so editing those changes both classes.
inline constexpr char kMVar_copy[] = R"DOC(
    ROUTINE:
      copy()

    PURPOSE:
      Create a copy of this matrix variable: a new MVar over a copy of its
      array, naming the same variables of the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new MVar of the same shape.

    EXAMPLE:
      y = x.copy()

    NOTES:
      Reshaping or indexing the copy leaves this object unchanged.
    )DOC";

// The nesting follows the shape: an MVar of shape (2, 3) gives two lists of three Var objects. The
// 0-dimensional case has no list around it, so a caller that loops over the result must treat it
// apart.
inline constexpr char kMVar_tolist[] = R"DOC(
    ROUTINE:
      tolist()

    PURPOSE:
      Return the variables of this matrix variable as Var objects.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of Var objects (nested lists for more than one dimension;
      a single Var for a 0-dimensional MVar).

    EXAMPLE:
      vars = x.tolist()
    )DOC";

// The inverse of tolist for one or more dimensions: two inner lists of three variables give shape
// (2, 3). Inner lists of unequal length have no such shape, hence the condition on the lengths.
inline constexpr char kMVar_fromlist[] = R"DOC(
    ROUTINE:
      fromlist(varlist)

    PURPOSE:
      Create a matrix variable from Var objects.

    ARGUMENTS:
      varlist: A list of Var objects, or nested lists of them of equal
        lengths.

    RETURN VALUE:
      A new MVar of the shape of the (nested) list.

    EXAMPLE:
      x = MVar.fromlist([v0, v1, v2])
    )DOC";

// Shape () means no axes but still one element. It differs from fromlist([v]), whose shape is
// (1,), so the two results index and broadcast differently.
inline constexpr char kMVar_fromvar[] = R"DOC(
    ROUTINE:
      fromvar(var)

    PURPOSE:
      Create a 0-dimensional matrix variable from a single variable.

    ARGUMENTS:
      var (Var): The variable.

    RETURN VALUE:
      A new MVar of shape ().

    EXAMPLE:
      x = MVar.fromvar(v)
    )DOC";

// Shape (2, 3, 4) becomes (4, 3, 2). An MVar with one dimension keeps its shape, as reversing a
// single axis changes nothing; it does not become a column.
inline constexpr char kMVar_transpose[] = R"DOC(
    ROUTINE:
      transpose()

    PURPOSE:
      Transpose this matrix variable: reverse the order of its axes.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new MVar over the same variables with the axes reversed.

    EXAMPLE:
      xt = x.transpose()
    )DOC";

// A single line without sections, since the text describes a value that is read and not a routine
// that is called. It leans on the text of transpose(), so the two must keep saying the same.
inline constexpr char kMVar_T[] = R"DOC(The transpose of this matrix variable; the same as transpose().)DOC";

// The order decides which variable lands where. Six variables v0 to v5 reshaped to (2, 3) give the
// rows v0 v1 v2 and v3 v4 v5 with "C", but v0 v2 v4 and v1 v3 v5 with "F". The new shape must hold
// as many elements as the old one.
inline constexpr char kMVar_reshape[] = R"DOC(
    ROUTINE:
      reshape(*shape, order='C')

    PURPOSE:
      Give the variables of this matrix variable a new shape.

    ARGUMENTS:
      shape: The new shape, as a tuple or as separate integers.
      order (optional): "C" (row-major) or "F" (column-major), as for
        numpy.reshape.

    RETURN VALUE:
      A new MVar over the same variables in the new shape.

    EXAMPLE:
      y = x.reshape(2, 3)
    )DOC";

// What counts is the size, not the number of dimensions: shapes (), (1,) and (1, 1) each hold one
// variable. In the example x has two dimensions, so x[0, 0] is already 0-dimensional and item()
// unwraps it.
inline constexpr char kMVar_item[] = R"DOC(
    ROUTINE:
      item()

    PURPOSE:
      Return the single variable of a matrix variable of size 1.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The Var object.

    EXAMPLE:
      v = x[0, 0].item()

    NOTES:
      A matrix variable of another size raises a ValueError.
    )DOC";

// For x of shape (3, 4), axis=1 adds along each row and gives shape (3,), while axis=0 gives shape
// (4,). Without an axis the result is 0-dimensional. The type changes to MLinExpr because a sum of
// variables is no longer a variable.
inline constexpr char kMVar_sum[] = R"DOC(
    ROUTINE:
      sum(axis=None)

    PURPOSE:
      Sum the variables of this matrix variable.

    ARGUMENTS:
      axis (int, optional): The axis along which to sum; all axes when
        None.

    RETURN VALUE:
      An MLinExpr representing the sum.

    EXAMPLE:
      row_sums = x.sum(axis=1)
      total = x.sum()
    )DOC";

// For shape (3, 4) the main diagonal takes the elements (0, 0), (1, 1) and (2, 2). An offset of 1
// takes (0, 1), (1, 2) and (2, 3); an offset of -1 takes just (1, 0) and (2, 1).
inline constexpr char kMVar_diagonal[] = R"DOC(
    ROUTINE:
      diagonal(offset=0, axis1=0, axis2=1)

    PURPOSE:
      Take a diagonal of this matrix variable.

    ARGUMENTS:
      offset (int, optional): The diagonal's offset from the main diagonal.
      axis1, axis2 (int, optional): The two axes whose diagonal is taken.
      The meaning is that of numpy.diagonal.

    RETURN VALUE:
      A new MVar over the variables of the diagonal.

    EXAMPLE:
      d = x.diagonal()
    )DOC";

// The result has the shape of the MVar, so a value is found at the same index as its variable: for
// v = x.getAttr("X"), v[1, 2] belongs to x[1, 2].
inline constexpr char kMVar_getAttr[] = R"DOC(
    ROUTINE:
      getAttr(attrname)

    PURPOSE:
      Query the value of an attribute for every variable.

    ARGUMENTS:
      attrname (str): The name of the attribute.

    RETURN VALUE:
      A NumPy array of the values, of the shape of this matrix variable.

    EXAMPLE:
      print(x.getAttr("X"))
    )DOC";

// A plain list is described for one dimension alone. For an MVar of shape (2, 3) the values go in
// as an array of shape (2, 3), or as one scalar that reaches the six variables.
inline constexpr char kMVar_setAttr[] = R"DOC(
    ROUTINE:
      setAttr(attrname, value)

    PURPOSE:
      Set the value of an attribute for every variable.

    ARGUMENTS:
      attrname (str): The name of the attribute.
      value: A scalar or a string (written to every variable), an array of
        the same shape, or a list of one value per variable of a
        one-dimensional matrix variable.

    RETURN VALUE:
      None.

    EXAMPLE:
      x.setAttr("UB", 10.0)
    )DOC";

inline constexpr char kMVar_shape[] = R"DOC(The shape of this matrix variable, a tuple of integers.)DOC";

inline constexpr char kMVar_ndim[] = R"DOC(The number of dimensions of this matrix variable.)DOC";

// The product of the entries of the shape: 12 for (3, 4), and 1 for the empty shape (), where the
// number of dimensions is 0.
inline constexpr char kMVar_size[] = R"DOC(The number of elements of this matrix variable.)DOC";

// The class text starts with a summary line and has no sections. In its example x[:, 0] is the
// first column of a (3, 4) array and has 3 entries, so A needs 3 columns, and b one entry per row
// of A.
inline constexpr char kMVar[] = R"DOC(Quelix matrix variable.

An MVar is an n-dimensional array of Var objects of one model, made by
Model.addMVar or MVar.fromlist. It follows the conventions of NumPy's
ndarray for shapes, dimensions, indexing and broadcasting, and combines
with numbers, arrays, sparse matrices and other matrix objects into
MLinExpr and MQuadExpr objects.

Example:
  x = m.addMVar((3, 4), ub=1.0)
  m.addConstr(A @ x[:, 0] <= b))DOC";

// The trailing comma in (3,) makes it a one-entry tuple; the integer 3 names the same shape. Such
// an expression is a neutral start for adding up terms in a loop.
inline constexpr char kMLinExpr_zeros[] = R"DOC(
    ROUTINE:
      zeros(shape)

    PURPOSE:
      Create an all-zero matrix linear expression.

    ARGUMENTS:
      shape (int or tuple of ints): The shape of the expression.

    RETURN VALUE:
      An MLinExpr of the given shape, filled with zeros.

    EXAMPLE:
      expr = MLinExpr.zeros((3,))
    )DOC";

inline constexpr char kMLinExpr_ndim[] = R"DOC(The number of dimensions of this matrix linear expression.)DOC";

inline constexpr char kMLinExpr_shape[] = R"DOC(The shape of this matrix linear expression, a tuple of integers.)DOC";

inline constexpr char kMLinExpr_size[] = R"DOC(The number of elements of this matrix linear expression.)DOC";

// The result is a copy, so changing the LinExpr leaves the matrix expression as it was. MVar's
// item() differs: it hands out the Var itself.
inline constexpr char kMLinExpr_item[] = R"DOC(
    ROUTINE:
      item()

    PURPOSE:
      Return a copy of the sole element of an expression of size 1, as a
      LinExpr.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A LinExpr.

    EXAMPLE:
      le = (2 * x[0]).item()

    NOTES:
      An expression of another size raises a ValueError.
    )DOC";

// kMQuadExpr_clear refers to this array, so the wording must stay true of quadratic expressions
// too. That is why it says "this expression" and names no class.
inline constexpr char kMLinExpr_clear[] = R"DOC(
    ROUTINE:
      clear()

    PURPOSE:
      Reset every element of this expression to zero, keeping its shape.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      expr.clear()
    )DOC";

// The constant is the part without variables: for 2 * x + 3.0 with x of shape (4,), the result is
// four times 3.0.
inline constexpr char kMLinExpr_getConstant[] = R"DOC(
    ROUTINE:
      getConstant()

    PURPOSE:
      Retrieve the constant terms of the elements of this expression.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A NumPy array of the constants, of the shape of this expression.

    EXAMPLE:
      print(expr.getConstant())
    )DOC";

// The example rests on += changing an object in place. With a plain expr2 = expr both names would
// stand for one object, and the addition would show in expr as well.
inline constexpr char kMLinExpr_copy[] = R"DOC(
    ROUTINE:
      copy()

    PURPOSE:
      Create a copy of this expression.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new MLinExpr of the same shape and value.

    EXAMPLE:
      expr2 = expr.copy()
      expr2 += 1.0  # expr is unchanged
    )DOC";

// An expression of shape (2, 3) gives shape (3,) for axis=0 and shape (2,) for axis=1.
inline constexpr char kMLinExpr_sum[] = R"DOC(
    ROUTINE:
      sum(axis=None)

    PURPOSE:
      Sum the elements of this matrix linear expression.

    ARGUMENTS:
      axis (int, optional): The axis along which to sum; all axes when
        None.

    RETURN VALUE:
      An MLinExpr representing the sum.

    EXAMPLE:
      expr.sum(axis=0)
      expr.sum()  # 0-D
    )DOC";

// kMQuadExpr_getValue refers to this array, so an edit here also changes the help of MQuadExpr.
// The example calls optimize() first because the values come from the current solution.
inline constexpr char kMLinExpr_getValue[] = R"DOC(
    ROUTINE:
      getValue()

    PURPOSE:
      Compute the value of every element, using the current solution.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A NumPy array of the values, of the shape of this expression.

    EXAMPLE:
      model.optimize()
      print(expr.getValue())
    )DOC";

// In the example the shapes must fit together: with A of 5 rows and 3 columns, x has 3 entries and
// A @ x has 5, so 2 * y must broadcast with shape (5,). The comparison then yields one constraint
// per element.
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

// With x of n entries and Q of n by n, x @ Q @ x is 0-dimensional, and so is c @ x. Their sum is
// therefore one expression, which suits an objective.
inline constexpr char kMQuadExpr[] = R"DOC(Quelix matrix quadratic expression.

An MQuadExpr is an n-dimensional array of quadratic expressions, the
result of multiplying and taking matrix products of MVar and MLinExpr
objects with each other; MQuadExpr.zeros makes an all-zero one. It
follows the conventions of NumPy's ndarray for shapes, dimensions,
indexing and broadcasting, and serves as objective (Model.setObjective)
or, compared with a bound, as matrix quadratic constraints.

Example:
  m.setObjective(x @ Q @ x + c @ x))DOC";

// Shape (2, 3) gives two lists of three Constr objects. The single objects suit the calls
// documented for one constraint, such as Model.getRow or Model.chgCoeff.
inline constexpr char kMConstr_tolist[] = R"DOC(
    ROUTINE:
      tolist()

    PURPOSE:
      Return the constraints of this matrix constraint as Constr objects.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of Constr objects (nested lists for more than one
      dimension).

    EXAMPLE:
      constrs = c.tolist()
    )DOC";

// The example uses the attribute name of linear constraints, "Slack". The quadratic twin
// kMQConstr_getAttr shows "QCSlack", so the two texts cannot be merged.
inline constexpr char kMConstr_getAttr[] = R"DOC(
    ROUTINE:
      getAttr(attrname)

    PURPOSE:
      Query the value of an attribute for every constraint.

    ARGUMENTS:
      attrname (str): The name of the attribute.

    RETURN VALUE:
      A NumPy array of the values, of the shape of this matrix constraint.

    EXAMPLE:
      print(c.getAttr("Slack"))
    )DOC";

// For three constraints in one dimension, 1.0 sets three equal right-hand sides, while [1.0, 2.0,
// 3.0] sets them one by one. With more dimensions an array of the same shape takes the place of
// the list.
inline constexpr char kMConstr_setAttr[] = R"DOC(
    ROUTINE:
      setAttr(attrname, value)

    PURPOSE:
      Set the value of an attribute for every constraint.

    ARGUMENTS:
      attrname (str): The name of the attribute.
      value: A scalar or a string (written to every constraint), an array
        of the same shape, or a list of one value per constraint of a
        one-dimensional matrix constraint.

    RETURN VALUE:
      None.

    EXAMPLE:
      c.setAttr("RHS", 1.0)
    )DOC";

inline constexpr char kMConstr_shape[] = R"DOC(The shape of this matrix constraint, a tuple of integers.)DOC";

inline constexpr char kMConstr_size[] = R"DOC(The number of constraints of this matrix constraint.)DOC";

inline constexpr char kMConstr_ndim[] = R"DOC(The number of dimensions of this matrix constraint.)DOC";

// Says that objects come from Model.addConstr, so a reader does not look for a constructor. Keep
// it in step with kModel_addConstr, which lists MConstr among its results.
inline constexpr char kMConstr[] = R"DOC(Quelix matrix constraint.

An MConstr is an n-dimensional array of Constr objects of one model.
Model.addConstr returns one when given a comparison of MLinExpr
objects (or of an MVar with an array); it is not created directly.
It follows the conventions of NumPy's ndarray for shapes, dimensions
and indexing; the attributes of all its constraints are read and
written at once through getAttr and setAttr.)DOC";

inline constexpr char kMQConstr_tolist[] = R"DOC(
    ROUTINE:
      tolist()

    PURPOSE:
      Return the constraints of this matrix quadratic constraint as QConstr objects.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of QConstr objects (nested lists for more than one
      dimension).

    EXAMPLE:
      constrs = c.tolist()
    )DOC";

// Differs from the linear text in the attribute name: quadratic constraints use the prefix QC, as
// in "QCSlack", "QCRHS" and "QCPi".
inline constexpr char kMQConstr_getAttr[] = R"DOC(
    ROUTINE:
      getAttr(attrname)

    PURPOSE:
      Query the value of an attribute for every constraint.

    ARGUMENTS:
      attrname (str): The name of the attribute.

    RETURN VALUE:
      A NumPy array of the values, of the shape of this matrix quadratic constraint.

    EXAMPLE:
      print(c.getAttr("QCSlack"))
    )DOC";

inline constexpr char kMQConstr_setAttr[] = R"DOC(
    ROUTINE:
      setAttr(attrname, value)

    PURPOSE:
      Set the value of an attribute for every constraint.

    ARGUMENTS:
      attrname (str): The name of the attribute.
      value: A scalar or a string (written to every constraint), an array
        of the same shape, or a list of one value per constraint of a
        one-dimensional matrix quadratic constraint.

    RETURN VALUE:
      None.

    EXAMPLE:
      c.setAttr("QCRHS", 1.0)
    )DOC";

inline constexpr char kMQConstr_shape[] = R"DOC(The shape of this matrix quadratic constraint, a tuple of integers.)DOC";

inline constexpr char kMQConstr_size[] = R"DOC(The number of constraints of this matrix quadratic constraint.)DOC";

inline constexpr char kMQConstr_ndim[] = R"DOC(The number of dimensions of this matrix quadratic constraint.)DOC";

// The twin of kMConstr for comparisons of MQuadExpr objects. A change to the shared sentences on
// shapes and attributes belongs in both texts.
inline constexpr char kMQConstr[] = R"DOC(Quelix matrix quadratic constraint.

An MQConstr is an n-dimensional array of QConstr objects of one model.
Model.addConstr returns one when given a comparison of MQuadExpr
objects; it is not created directly.
It follows the conventions of NumPy's ndarray for shapes, dimensions
and indexing; the attributes of all its constraints are read and
written at once through getAttr and setAttr.)DOC";

// The same text as for MLinExpr.
inline constexpr const auto &kMQuadExpr_getValue = kMLinExpr_getValue;

// The same text as for MLinExpr.
inline constexpr const auto &kMQuadExpr_clear = kMLinExpr_clear;

// The ValueError rule stands under PURPOSE here, while the MLinExpr text has it under NOTES. With
// one-dimensional x and y, x[0] * y[0] has size 1 and so meets the rule.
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

// Kept apart from the MLinExpr text, as the return value names the class. The two aliased texts
// can be shared because they name none.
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

// The slices make both factors (2, 2), so the element-wise product is (2, 2) and either axis
// leaves shape (2,).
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

// The call returns None: it is a hint ahead of a read, and the values themselves still come from
// getAttr with the same attribute name.
inline constexpr char kMVar_prefetchAttr[] = R"DOC(
    ROUTINE:
      prefetchAttr(attrname)

    PURPOSE:
      Ask the library to prefetch an attribute of every variable.

    ARGUMENTS:
      attrname (str): The name of the attribute.

    RETURN VALUE:
      None.

    EXAMPLE:
      x.prefetchAttr("X")
    )DOC";

// Here c has one dimension, so c[0] is 0-dimensional and of size 1. On a longer c, calling item()
// without an index raises the ValueError.
inline constexpr char kMConstr_item[] = R"DOC(
    ROUTINE:
      item()

    PURPOSE:
      Return the single constraint of a matrix constraint of size 1.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The Constr object.

    EXAMPLE:
      c0 = c[0].item()

    NOTES:
      A matrix constraint of another size raises a ValueError.
    )DOC";

inline constexpr char kMConstr_prefetchAttr[] = R"DOC(
    ROUTINE:
      prefetchAttr(attrname)

    PURPOSE:
      Ask the library to prefetch an attribute of every constraint.

    ARGUMENTS:
      attrname (str): The name of the attribute.

    RETURN VALUE:
      None.

    EXAMPLE:
      c.prefetchAttr("Pi")
    )DOC";

inline constexpr char kMQConstr_item[] = R"DOC(
    ROUTINE:
      item()

    PURPOSE:
      Return the single constraint of a matrix quadratic constraint of size 1.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The QConstr object.

    EXAMPLE:
      c0 = c[0].item()

    NOTES:
      A matrix quadratic constraint of another size raises a ValueError.
    )DOC";

// The example needs the quadratic name "QCPi"; the linear text uses "Pi".
inline constexpr char kMQConstr_prefetchAttr[] = R"DOC(
    ROUTINE:
      prefetchAttr(attrname)

    PURPOSE:
      Ask the library to prefetch an attribute of every constraint.

    ARGUMENTS:
      attrname (str): The name of the attribute.

    RETURN VALUE:
      None.

    EXAMPLE:
      c.prefetchAttr("QCPi")
    )DOC";

}  // namespace rz::docs
