// Doc strings of the expressions: the methods of LinExpr, the classes
// TempConstr and GenExpr, and the module-level makers of general
// expressions.
#pragma once

namespace rz::docs {

// Documents two layers of expressions and what is built from them. A linear expression is a list
// of terms plus a constant; a quadratic one is a list of quadratic terms plus a linear expression
// of its own. Positions and sizes refer to the list of the class in question, so the same method
// name counts different things in the two groups. The last texts cover the intermediate objects
// that a model turns into constraints.
inline constexpr char kLinExpr_add[] = R"DOC(
    ROUTINE:
      add(arg1, mult=1.0)

    PURPOSE:
      Add a linear multiple of one expression into another.

    ARGUMENTS:
      arg1 (LinExpr): The expression to add
      mult (float):   The linear multiplier

    EXAMPLE:
      expr1.add(expr2, 2.0)
    )DOC";

// Adds to the constant already there and does not replace it: 1.0 followed by addConstant(3.5)
// gives 4.5.
inline constexpr char kLinExpr_addConstant[] = R"DOC(
    ROUTINE:
      addConstant(constant)

    PURPOSE:
      Add a constant into a linear expression.

    ARGUMENTS:
      constant (float): The value to add

    EXAMPLE:
      expr.addConstant(3.5)
    )DOC";

// Lists are paired by position, so the second example adds 1.0 * x + 2.0 * y.
inline constexpr char kLinExpr_addTerms[] = R"DOC(
    ROUTINE:
      addTerms(newcoeffs, newvars)

    PURPOSE:
      Add a list of terms into a linear expression.

    ARGUMENTS:
      newcoeffs (list of float): The coefficients for the new terms
      newvars (list of Var):     The variables for the new terms

    EXAMPLE:
      expr.addTerms(1.0, x)
      expr.addTerms([1.0, 2.0], [x, y])
    )DOC";

// The constant is not a term and is read with getConstant(); for 2x + 3.5 the size is 1.
inline constexpr char kLinExpr_size[] = R"DOC(
    ROUTINE:
      size()

    PURPOSE:
      Return the number of terms in a linear expression.

    ARGUMENTS:
      None.

    RETURN VALUE:
      Number of terms in expression.

    EXAMPLE:
      print(expr.size())
    )DOC";

inline constexpr char kLinExpr_getConstant[] = R"DOC(
    ROUTINE:
      getConstant()

    PURPOSE:
      Return the constant terms from a linear expression.

    ARGUMENTS:
      None.

    RETURN VALUE:
      Constant for expression.

    EXAMPLE:
      print(expr.getConstant())
    )DOC";

// The same i passed to getCoeff() and getVar() describes one term, so a walk over the expression
// runs i from 0 to size() - 1 and calls both.
inline constexpr char kLinExpr_getCoeff[] = R"DOC(
    ROUTINE:
      getCoeff(i)

    PURPOSE:
      Return the coefficient for the term at index 'i'.

    ARGUMENTS:
      i (int): Index of term whose coefficient is requested

    RETURN VALUE:
      The requested coefficient.

    EXAMPLE:
      print(expr.getCoeff(i))
    )DOC";

// A variable can stand in several terms, as kLinExpr_remove implies, so its total coefficient is a
// sum over the matching positions.
inline constexpr char kLinExpr_getVar[] = R"DOC(
    ROUTINE:
      getVar(i)

    PURPOSE:
      Return the variable for the term at index 'i'.

    ARGUMENTS:
      i (int): Index of term whose variable is requested

    RETURN VALUE:
      The requested variable (a Var object).

    EXAMPLE:
      print(expr.getVar(i))
    )DOC";

// The type of the argument picks the meaning. On x + 2y + 3x, remove(0) leaves 2y + 3x, while
// remove(x) leaves 2y.
inline constexpr char kLinExpr_remove[] = R"DOC(
    ROUTINE:
      remove(which)

    PURPOSE:
      Remove a term from the expression.

    ARGUMENTS:
      which: Term to remove.  Can be an int, in which case the term at
             index 'which' is removed, or a Var, in which case all terms that
             involve the Var 'which' are removed.

    EXAMPLE:
      print(expr.remove(i))
    )DOC";

// Zero covers the constant as well as the terms.
inline constexpr char kLinExpr_clear[] = R"DOC(
    ROUTINE:
      clear()

    PURPOSE:
      Set a linear expression to zero.

    EXAMPLE:
      print(expr.clear())
    )DOC";

// Needed because add() and its relatives change the expression in place; in Python a plain
// assignment would only give the same object a second name.
inline constexpr char kLinExpr_copy[] = R"DOC(
    ROUTINE:
      copy()

    PURPOSE:
      Copy a linear expression.

    EXAMPLE:
      expr2 = expr1.copy()
    )DOC";

// Terms are weighted by the solution values and the constant is added: 2x + 3.5 with x = 4 gives
// 11.5.
inline constexpr char kLinExpr_getValue[] = R"DOC(
    ROUTINE:
      getValue()

    PURPOSE:
      Compute the value of the expression, using the current solution.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The computed expression value.

    EXAMPLE:
      print(model.getObjective().getValue())
    )DOC";

// The multiplier applies to the whole argument: adding x + 1 with mult 2.0 contributes 2x + 2.
inline constexpr char kQuadExpr_add[] = R"DOC(
    ROUTINE:
      add(expr, mult=1.0)

    PURPOSE:
      Add a multiple of an expression into a quadratic expression.

    ARGUMENTS:
      expr: A number, a Var, a LinExpr or a QuadExpr
      mult (float): The multiplier of expr

    EXAMPLE:
      quadexpr.add(x * y, 2.0)
    )DOC";

inline constexpr char kQuadExpr_addConstant[] = R"DOC(
    ROUTINE:
      addConstant(constant)

    PURPOSE:
      Add a constant into a quadratic expression.

    ARGUMENTS:
      constant (float): The value to add

    EXAMPLE:
      quadexpr.addConstant(3.5)
    )DOC";

// The presence of vars2 decides the kind of term. The examples add 2x, then 2xy, then x * x + 2 *
// y * z, as the lists are matched position by position.
inline constexpr char kQuadExpr_addTerms[] = R"DOC(
    ROUTINE:
      addTerms(coeffs, vars, vars2=None)

    PURPOSE:
      Add terms into a quadratic expression: quadratic terms when vars2 is
      given, linear terms otherwise.

    ARGUMENTS:
      coeffs (float or list of float): The coefficients of the new terms
      vars (Var or list of Var):       The (first) variables of the new terms
      vars2 (Var or list of Var):      The second variables of the new
                                       quadratic terms

    EXAMPLE:
      quadexpr.addTerms(2.0, x)
      quadexpr.addTerms(2.0, x, y)
      quadexpr.addTerms([1.0, 2.0], [x, y], [x, z])
    )DOC";

// An integer counts quadratic terms only; linear terms are reached by position through
// getLinExpr().
inline constexpr char kQuadExpr_remove[] = R"DOC(
    ROUTINE:
      remove(which)

    PURPOSE:
      Remove a quadratic term, or every term that involves a variable.

    ARGUMENTS:
      which (int or Var): The position of a quadratic term, or a variable

    EXAMPLE:
      quadexpr.remove(0)
      quadexpr.remove(x)
    )DOC";

inline constexpr char kQuadExpr_clear[] = R"DOC(
    ROUTINE:
      clear()

    PURPOSE:
      Set a quadratic expression to 0.

    EXAMPLE:
      quadexpr.clear()
    )DOC";

inline constexpr char kQuadExpr_copy[] = R"DOC(
    ROUTINE:
      copy()

    PURPOSE:
      Copy a quadratic expression.

    EXAMPLE:
      copy = quadexpr.copy()
    )DOC";

// For x * y + 3x + 1 the answer is 1, since 3x and the constant belong to the linear part.
inline constexpr char kQuadExpr_size[] = R"DOC(
    ROUTINE:
      size()

    PURPOSE:
      Return the number of quadratic terms in a quadratic expression.

    RETURN VALUE:
      The number of quadratic terms.

    EXAMPLE:
      print(quadexpr.size())
    )DOC";

// The result is shared and not a copy, so lin.addConstant(1.0) also raises the quadratic
// expression by 1. Use its copy() for an independent one.
inline constexpr char kQuadExpr_getLinExpr[] = R"DOC(
    ROUTINE:
      getLinExpr()

    PURPOSE:
      Return the linear part of a quadratic expression: the expression's
      own LinExpr object, which changes with it.

    RETURN VALUE:
      The linear part, a LinExpr.

    EXAMPLE:
      lin = quadexpr.getLinExpr()
    )DOC";

inline constexpr char kQuadExpr_getCoeff[] = R"DOC(
    ROUTINE:
      getCoeff(i)

    PURPOSE:
      Return the coefficient of one quadratic term.

    ARGUMENTS:
      i (int): The position of the term

    RETURN VALUE:
      The coefficient of the term.

    EXAMPLE:
      print(quadexpr.getCoeff(0))
    )DOC";

// Goes with getCoeff(i) and getVar2(i) for the same i; for a square such as x * x both variables
// are the same.
inline constexpr char kQuadExpr_getVar1[] = R"DOC(
    ROUTINE:
      getVar1(i)

    PURPOSE:
      Return the first variable of one quadratic term.

    ARGUMENTS:
      i (int): The position of the term

    RETURN VALUE:
      The first variable of the term.

    EXAMPLE:
      print(quadexpr.getVar1(0).VarName)
    )DOC";

inline constexpr char kQuadExpr_getVar2[] = R"DOC(
    ROUTINE:
      getVar2(i)

    PURPOSE:
      Return the second variable of one quadratic term.

    ARGUMENTS:
      i (int): The position of the term

    RETURN VALUE:
      The second variable of the term.

    EXAMPLE:
      print(quadexpr.getVar2(0).VarName)
    )DOC";

// The linear part counts as well: 2xy + 3x + 1 with x = 2 and y = 5 gives 20 + 6 + 1 = 27.
inline constexpr char kQuadExpr_getValue[] = R"DOC(
    ROUTINE:
      getValue()

    PURPOSE:
      Compute the value of a quadratic expression, using the current
      solution.

    RETURN VALUE:
      The computed expression value.

    EXAMPLE:
      print(quadexpr.getValue())
    )DOC";

// A comparison such as x + y <= 1 yields one of these, and Model.addConstr takes it to make the
// lasting constraint.
inline constexpr char kTempConstr[] = R"DOC(
  Quelix temporary constraint object.  Objects of this class are created
  as intermediate results when building constraints using overloaded
  operators.
  )DOC";

// Passed to Model.addConstr, such an expression leads to a GenConstr handle, as kGenConstr says.
inline constexpr char kGenExpr[] = R"DOC(
  Quelix general expression object, used to build general constraints.
  )DOC";

// This and the five texts after it are single lines without the ROUTINE layout, and carry no line
// break at either end.
inline constexpr char kModule_abs_[] = R"DOC(Return expression for absolute value)DOC";

inline constexpr char kModule_and_[] = R"DOC(Return expression for logical AND)DOC";

inline constexpr char kModule_or_[] = R"DOC(Return expression for logical OR)DOC";

inline constexpr char kModule_max_[] = R"DOC(Return expression for maximum)DOC";

inline constexpr char kModule_min_[] = R"DOC(Return expression for minimum)DOC";

inline constexpr char kModule_norm[] = R"DOC(Return expression for norm)DOC";

}  // namespace rz::docs
