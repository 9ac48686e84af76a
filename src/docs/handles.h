// The doc strings of the element handle classes Var, Constr, SOS, QConstr
// and GenConstr, and of Column: one constant per text, k<Class> for the class and
// k<Class>_<member> for a member.
#pragma once

namespace rz::docs {

// Documents the objects through which a script refers to parts of a model. A handle names one
// element, and its attributes can be reached in two equal ways, as members or through getAttr and
// setAttr. The handle classes share the wording of those two methods, each with its own noun and
// sample attribute, so a change of the rule has to be repeated in each class. Column is different:
// it is a free-standing list of coefficient and constraint pairs that describes a variable before
// it is added.
inline constexpr char kVar[] = R"DOC(Quelix variable.

A handle for one decision variable of a model, made by Model.addVar or
Model.addVars and returned by Model.getVars. Its attributes (bounds,
objective coefficient, type, name, solution value and others) are read
and written as members or through getAttr and setAttr:

  v = m.addVar(ub=1, name="x")
  v.Obj = 2.0
  print(v.X)

Variables combine with numbers and with each other through the
arithmetic operators into LinExpr and QuadExpr objects, and compare
into constraints (TempConstr) for Model.addConstr.)DOC";

// The text form serves when the attribute name is held in a variable. X is a solution value, and
// kErrorConstClassIntro shows the error to expect when there is none yet.
inline constexpr char kVar_getAttr[] = R"DOC(
    ROUTINE:
      getAttr(attrname)

    PURPOSE:
      Get the value of an attribute of this variable.
      Reading the member of the same name is the same:
      v.X reads "X".

    ARGUMENTS:
      attrname (str): Name of the attribute.

    RETURN VALUE:
      The value of the attribute.

    EXAMPLE:
      print(v.getAttr("X"))
    )DOC";

// The example has the same effect as v.UB = 2.0. Only settable attributes qualify, as
// kAttrConstClassIntro says.
inline constexpr char kVar_setAttr[] = R"DOC(
    ROUTINE:
      setAttr(attrname, newval)

    PURPOSE:
      Set the value of an attribute of this variable.  Assigning to
      the member of the same name is the same.

    ARGUMENTS:
      attrname (str): Name of the attribute.
      newval: The new value.

    RETURN VALUE:
      None.

    EXAMPLE:
      v.setAttr("UB", 2.0)
    )DOC";

// Test for a value below 0 before using the result as a subscript: both negative codes are valid
// Python list subscripts, so getVars()[-1] would quietly give the last variable.
inline constexpr char kVar_index[] = R"DOC(
    PROPERTY:
      index

    PURPOSE:
      The position of this variable among the variables of its model.

    RETURN VALUE:
      -2: removed from the model.
      -1: not in the model (not yet added, or its model was disposed).
      0 or more: the index of the variable in the model.

    EXAMPLE:
      print(v.index)
    )DOC";

// Exists beside the == operator because comparing variables builds a TempConstr, as kVar says, and
// so does not answer whether two handles are the same.
inline constexpr char kVar_sameAs[] = R"DOC(
    ROUTINE:
      sameAs(other)

    PURPOSE:
      Whether this handle and other name the same variable of the same
      model.

    ARGUMENTS:
      other: The object to compare with.

    RETURN VALUE:
      True when other names the same variable, else False.

    EXAMPLE:
      print(v.sameAs(model.getVars()[0]))
    )DOC";

// In the closing line the first parenthesis ends the print call and the second ends the literal;
// the example needs both.
inline constexpr char kConstr[] = R"DOC(Quelix linear constraint.

A handle for one linear constraint of a model, made by
Model.addConstr, Model.addLConstr or Model.addConstrs and returned by
Model.getConstrs. Its attributes (right-hand side, sense, name, dual
value, slack and others) are read and written as members or through
getAttr and setAttr:

  c = m.addConstr(x + y <= 1, name="c0")
  c.RHS = 2.0
  print(c.Pi))DOC";

// The sample attribute RHS belongs to linear constraints; the quadratic class uses QCRHS for its
// own.
inline constexpr char kConstr_getAttr[] = R"DOC(
    ROUTINE:
      getAttr(attrname)

    PURPOSE:
      Get the value of an attribute of this linear constraint.
      Reading the member of the same name is the same:
      c.RHS reads "RHS".

    ARGUMENTS:
      attrname (str): Name of the attribute.

    RETURN VALUE:
      The value of the attribute.

    EXAMPLE:
      print(c.getAttr("RHS"))
    )DOC";

// Applied to the constraint x + y <= 1 from kConstr, the example turns it into x + y <= 5.
inline constexpr char kConstr_setAttr[] = R"DOC(
    ROUTINE:
      setAttr(attrname, newval)

    PURPOSE:
      Set the value of an attribute of this linear constraint.  Assigning to
      the member of the same name is the same.

    ARGUMENTS:
      attrname (str): Name of the attribute.
      newval: The new value.

    RETURN VALUE:
      None.

    EXAMPLE:
      c.setAttr("RHS", 5.0)
    )DOC";

// Uses the same negative codes as kVar_index, but counts linear constraints only, so the number is
// no position in the lists of SOS, quadratic or general constraints.
inline constexpr char kConstr_index[] = R"DOC(
    PROPERTY:
      index

    PURPOSE:
      The position of this linear constraint among the linear constraints of its model.

    RETURN VALUE:
      -2: removed from the model.
      -1: not in the model (not yet added, or its model was disposed).
      0 or more: the index of the linear constraint in the model.

    EXAMPLE:
      print(c.index)
    )DOC";

// Both parts of the condition count: the constraints at index 0 of two different models are not
// the same, even if their data agree.
inline constexpr char kConstr_sameAs[] = R"DOC(
    ROUTINE:
      sameAs(other)

    PURPOSE:
      Whether this handle and other name the same linear constraint of the same
      model.

    ARGUMENTS:
      other: The object to compare with.

    RETURN VALUE:
      True when other names the same linear constraint, else False.

    EXAMPLE:
      print(c.sameAs(model.getConstrs()[0]))
    )DOC";

// The handle does not offer the set's content itself: variables and weights come from
// Model.getSOS, and only attributes are read on the handle.
inline constexpr char kSOS[] = R"DOC(Quelix SOS constraint.

A handle for one special ordered set constraint of a model, made by
Model.addSOS and returned by Model.getSOSs. Its members and weights
are read with Model.getSOS; its attributes are read and written as
members or through getAttr and setAttr.)DOC";

inline constexpr char kSOS_getAttr[] = R"DOC(
    ROUTINE:
      getAttr(attrname)

    PURPOSE:
      Get the value of an attribute of this SOS constraint.
      Reading the member of the same name is the same:
      s.IISSOS reads "IISSOS".

    ARGUMENTS:
      attrname (str): Name of the attribute.

    RETURN VALUE:
      The value of the attribute.

    EXAMPLE:
      print(s.getAttr("IISSOS"))
    )DOC";

// The sample here is IISSOSForce and not the IISSOS of kSOS_getAttr; when changing it, pick an
// attribute that can be set.
inline constexpr char kSOS_setAttr[] = R"DOC(
    ROUTINE:
      setAttr(attrname, newval)

    PURPOSE:
      Set the value of an attribute of this SOS constraint.  Assigning to
      the member of the same name is the same.

    ARGUMENTS:
      attrname (str): Name of the attribute.
      newval: The new value.

    RETURN VALUE:
      None.

    EXAMPLE:
      s.setAttr("IISSOSForce", 1)
    )DOC";

// Model.addConstr chooses the class by the expression it is given, so the same call that returns a
// Constr for a linear expression returns a QConstr for a quadratic one.
inline constexpr char kQConstr[] = R"DOC(Quelix quadratic constraint.

A handle for one quadratic constraint of a model, made by
Model.addQConstr (or Model.addConstr given a quadratic expression) and
returned by Model.getQConstrs. Its terms are read with
Model.getQCRow; its attributes are read and written as members or
through getAttr and setAttr.)DOC";

// Terms are not attributes and cannot be read this way; kQConstr points to Model.getQCRow for
// them.
inline constexpr char kQConstr_getAttr[] = R"DOC(
    ROUTINE:
      getAttr(attrname)

    PURPOSE:
      Get the value of an attribute of this quadratic constraint.
      Reading the member of the same name is the same:
      qc.QCRHS reads "QCRHS".

    ARGUMENTS:
      attrname (str): Name of the attribute.

    RETURN VALUE:
      The value of the attribute.

    EXAMPLE:
      print(qc.getAttr("QCRHS"))
    )DOC";

// The example is the same as qc.QCRHS = 2.0 and leaves the terms of the constraint alone.
inline constexpr char kQConstr_setAttr[] = R"DOC(
    ROUTINE:
      setAttr(attrname, newval)

    PURPOSE:
      Set the value of an attribute of this quadratic constraint.  Assigning to
      the member of the same name is the same.

    ARGUMENTS:
      attrname (str): Name of the attribute.
      newval: The new value.

    RETURN VALUE:
      None.

    EXAMPLE:
      qc.setAttr("QCRHS", 2.0)
    )DOC";

// One class covers many kinds of constraint, so the reader must know the kind to choose the
// Model.getGenConstr... method that fits.
inline constexpr char kGenConstr[] = R"DOC(Quelix general constraint.

A handle for one general constraint of a model (max, min, abs, and,
or, norm, indicator, piecewise-linear or function constraint), made by
the Model.addGenConstr... methods or by Model.addConstr given a general
expression, and returned by Model.getGenConstrs. Its data is read with
the matching Model.getGenConstr... method; its attributes are read and
written as members or through getAttr and setAttr.)DOC";

inline constexpr char kGenConstr_getAttr[] = R"DOC(
    ROUTINE:
      getAttr(attrname)

    PURPOSE:
      Get the value of an attribute of this general constraint.
      Reading the member of the same name is the same:
      gc.GenConstrName reads "GenConstrName".

    ARGUMENTS:
      attrname (str): Name of the attribute.

    RETURN VALUE:
      The value of the attribute.

    EXAMPLE:
      print(gc.getAttr("GenConstrName"))
    )DOC";

// The getAttr and setAttr samples of this class use the same attribute, so after this example
// gc.GenConstrName would be expected to read "g0" once the change is in the model.
inline constexpr char kGenConstr_setAttr[] = R"DOC(
    ROUTINE:
      setAttr(attrname, newval)

    PURPOSE:
      Set the value of an attribute of this general constraint.  Assigning to
      the member of the same name is the same.

    ARGUMENTS:
      attrname (str): Name of the attribute.
      newval: The new value.

    RETURN VALUE:
      None.

    EXAMPLE:
      gc.setAttr("GenConstrName", "g0")
    )DOC";

// In the example the new variable v enters c0 with coefficient 1.0 and c1 with 2.0, and the
// objective with 3.0. The objective coefficient is not part of the column, which is why addVar
// takes it separately.
inline constexpr char kColumn[] = R"DOC(Quelix column.

A column is a set of pairs of a coefficient and a linear constraint: the
constraints that a variable takes part in, with its coefficient in
each. Model.addVar accepts a Column to add a new variable into existing
constraints, and Model.getCol returns one.

  Column(coeffs, constrs)

makes a column from a coefficient and a constraint, or from two lists of
equal length; Column() makes an empty one.

Methods: addTerms(), clear(), copy(), getCoeff(), getConstr(), remove(),
size().

Example:
  col = Column([1.0, 2.0], [c0, c1])
  v = m.addVar(obj=3.0, column=col))DOC";

// A number goes with one Constr and a list with a list of equal length, paired by position: the
// second example gives constr1 the coefficient 1.0 and constr2 the coefficient 2.0.
inline constexpr char kColumn_addTerms[] = R"DOC(
    ROUTINE:
      addTerms(coeffs, constrs)

    PURPOSE:
      Add one or more terms to a column.

    ARGUMENTS:
      coeffs: Coefficient(s) of the new term(s): a number, or a list of
        numbers.
      constrs: Constraint(s) of the new term(s): a Constr, or a list of
        Constr objects of the same length as coeffs.

    RETURN VALUE:
      None.

    EXAMPLE:
      column.addTerms(3.0, constr)
      column.addTerms([1.0, 2.0], [constr1, constr2])
    )DOC";

// Counts terms and not distinct constraints; the two differ when a constraint has been added
// twice.
inline constexpr char kColumn_size[] = R"DOC(
    ROUTINE:
      size()

    PURPOSE:
      Return the number of terms in a column.

    ARGUMENTS:
      None.

    RETURN VALUE:
      Number of terms in the column (int).

    EXAMPLE:
      print(column.size())
    )DOC";

// Takes the same position as getConstr(), so both calls with one i give a complete pair.
inline constexpr char kColumn_getCoeff[] = R"DOC(
    ROUTINE:
      getCoeff(i)

    PURPOSE:
      Return the coefficient of one term of a column.

    ARGUMENTS:
      i (int): Position of the term.

    RETURN VALUE:
      The coefficient (float).

    EXAMPLE:
      print(column.getCoeff(0))
    )DOC";

// Returns the handle itself, so its attributes can be read directly, as in
// column.getConstr(0).RHS.
inline constexpr char kColumn_getConstr[] = R"DOC(
    ROUTINE:
      getConstr(i)

    PURPOSE:
      Return the constraint of one term of a column.

    ARGUMENTS:
      i (int): Position of the term.

    RETURN VALUE:
      The Constr object of the term.

    EXAMPLE:
      print(column.getConstr(0))
    )DOC";

// A position removes one term, a Constr every term that names it. With terms (1.0, c0), (2.0, c1),
// (3.0, c0), remove(0) leaves two terms and remove(c0) leaves one.
inline constexpr char kColumn_remove[] = R"DOC(
    ROUTINE:
      remove(which)

    PURPOSE:
      Remove terms from a column: the term at a position, or every term
      of a constraint.

    ARGUMENTS:
      which: A position (int), or a Constr whose terms are removed.

    RETURN VALUE:
      None.

    EXAMPLE:
      column.remove(0)
      column.remove(constr)
    )DOC";

// Leaves the column as Column() would make it, so it can be filled again with addTerms().
inline constexpr char kColumn_clear[] = R"DOC(
    ROUTINE:
      clear()

    PURPOSE:
      Remove every term from a column.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      column.clear()
    )DOC";

// Lets one column serve as a pattern: addTerms() or remove() on the copy leaves the terms of the
// first column as they were.
inline constexpr char kColumn_copy[] = R"DOC(
    ROUTINE:
      copy()

    PURPOSE:
      Copy a column.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A new Column object with the same terms.

    EXAMPLE:
      copy = column.copy()
    )DOC";

}  // namespace rz::docs
