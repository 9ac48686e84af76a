// The doc strings of the element handle classes Var, Constr, SOS, QConstr
// and GenConstr: one constant per text, k<Class> for the class and
// k<Class>_<member> for a member.
#pragma once

namespace rz::docs {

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

inline constexpr char kConstr[] = R"DOC(Quelix linear constraint.

A handle for one linear constraint of a model, made by
Model.addConstr, Model.addLConstr or Model.addConstrs and returned by
Model.getConstrs. Its attributes (right-hand side, sense, name, dual
value, slack and others) are read and written as members or through
getAttr and setAttr:

  c = m.addConstr(x + y <= 1, name="c0")
  c.RHS = 2.0
  print(c.Pi))DOC";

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

inline constexpr char kQConstr[] = R"DOC(Quelix quadratic constraint.

A handle for one quadratic constraint of a model, made by
Model.addQConstr (or Model.addConstr given a quadratic expression) and
returned by Model.getQConstrs. Its terms are read with
Model.getQCRow; its attributes are read and written as members or
through getAttr and setAttr.)DOC";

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

}  // namespace rz::docs
