// Doc strings of the constant namespaces: the class QLX, and the opening
// texts of the doc strings of QLX.Attr, QLX.Param, QLX.Error and
// QLX.Status, each of which goes on with a list made from its table.
#pragma once

namespace rz::docs {

// Supplies the fixed prose for the constant classes. This first text stands alone, while an Intro
// text is only a beginning: unit_statusconst() hands its Intro to a ConstNamespace together with
// the table of codes. Single codes and their meanings therefore belong in the tables, and the way
// an Intro ends decides how the list joins on.
inline constexpr char kQLX[] = R"DOC(Quelix constants.

Direct constants: optimization status (OPTIMAL, INFEASIBLE, ...), batch
status (BATCH_*), library version (VERSION_*), basis status (BASIC,
NONBASIC_LOWER, ...), constraint senses (LESS_EQUAL, GREATER_EQUAL,
EQUAL), variable types (CONTINUOUS, BINARY, INTEGER, SEMICONT, SEMIINT),
objective senses (MINIMIZE, MAXIMIZE), SOS types (SOS_TYPE1, SOS_TYPE2),
general constraint types (GENCONSTR_*), limits (INFINITY, UNDEFINED,
MAXINT, MAX_*), error codes (ERROR_*), cut levels (CUTS_*), algorithms
(METHOD_*), feasibility relaxation types (FEASRELAX_*) and MIP solution
phases (PHASE_MIP_*).

Namespaces: QLX.Attr (attribute names), QLX.Param (parameter names),
QLX.Callback (callback codes), QLX.Error (error codes) and QLX.Status
(status codes); each is also reachable in lower case (QLX.attr).
Use help() on a namespace for its list.

Example:
  if model.Status == QLX.OPTIMAL:
      x = model.addVar(ub=QLX.INFINITY, vtype=QLX.INTEGER))DOC";

// The value of each constant is its own name, so getAttr(QLX.Attr.X) and getAttr("X") ask for the
// same thing.
inline constexpr char kAttrConstClassIntro[] = R"DOC(Quelix attributes.

Attributes hold the data and results of a model and of its elements.
Read them with getAttr() or as members (model.ObjVal, var.X) and set
the settable ones with setAttr() or by assignment (var.UB = 10).
QLX.Attr holds each name as text: QLX.Attr.X is "X".
)DOC";

// A wildcard is useful for setting only when it matches a single parameter; see the notes of
// kEnv_setParam.
inline constexpr char kParamConstClassIntro[] = R"DOC(Quelix parameters.

Parameters control the optimizer; each has a default value. Set them
with setParam() (module, Env or Model) or through model.Params.
A parameter can be named by its constant (QLX.Param.TimeLimit) or by
its name as text ("TimeLimit"); names are matched without regard to
letter case and may contain the wildcards "*" and "?".
Use paramHelp("name") for details on one parameter.
)DOC";

// Ends in an empty line, which keeps the indented example apart from the list that follows.
inline constexpr char kErrorConstClassIntro[] = R"DOC(Quelix error codes.

The errno of a QuelixError raised for a failed optimizer call is one
of these codes:
  try:
      model.getAttr("X")
  except QuelixError as e:
      if e.errno == QLX.Error.DATA_NOT_AVAILABLE:
          print("no solution yet")

)DOC";

// QLX.Status.OPTIMAL is 2 in kStatusCodes, so the example's test does not accept SUBOPTIMAL, 13.
inline constexpr char kStatusConstClassIntro[] = R"DOC(Quelix optimization status codes.

A model's Status attribute is one of these codes:
  model.optimize()
  if model.Status == QLX.Status.OPTIMAL:
      print(model.ObjVal)

)DOC";

}  // namespace rz::docs
