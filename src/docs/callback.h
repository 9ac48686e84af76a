// Doc string of CallbackClass (QLX.Callback), the callback codes.
#pragma once

namespace rz::docs {

// Gives the whole protocol between optimizer and callback in one text: `where` names the phase,
// and the prefix of a `what` code must fit it, so MIPSOL_OBJ is queried when `where` is MIPSOL
// (4). The numbers are typed into the text and not taken from a table, so a changed code must be
// changed here as well. Of the three closing parentheses at the end, two belong to the example and
// the last closes the literal.
inline constexpr char kCallbackClass[] = R"DOC(Quelix callback codes.

A callback function passed to Model.optimize() or Model.computeIIS() is
called as callback(model, where). `where` tells where the optimizer is:
  POLLING (0)   periodic polling; no queries are allowed
  PRESOLVE (1)  presolve
  SIMPLEX (2)   simplex method
  MIP (3)       branch-and-bound search
  MIPSOL (4)    a new incumbent solution was found
  MIPNODE (5)   at a node, with node information available
  MESSAGE (6)   the optimizer wrote a message
  BARRIER (7)   barrier method
  MULTIOBJ (8)  multi-objective optimization
  IIS (9)       IIS computation

Inside the callback, model.cbGet(what) queries an item; the prefix of a
`what` code names the `where` it is valid for: PRE_ (presolve counts),
SPX_ (simplex progress), BARRIER_ (barrier progress), MIP_ (search
progress and phase), MIPSOL_ (the new solution and search progress),
MIPNODE_ (node status, relaxation and search progress), MSG_STRING (the
message text), RUNTIME and WORK (elapsed time and work), MULTIOBJ_
(objectives solved, solutions), IIS_ (bounds on the IIS size).

Callback-time methods of the model: cbGet, cbGetSolution,
cbGetNodeRel, cbSetSolution, cbUseSolution, cbCut, cbLazy, cbProceed,
cbStopOneMultiObj.

Example:
  def cb(model, where):
      if where == QLX.Callback.MIPSOL:
          print(model.cbGet(QLX.Callback.MIPSOL_OBJ)))DOC";

}  // namespace rz::docs
