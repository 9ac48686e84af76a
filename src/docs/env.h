// Doc strings of the environment classes: Env and its members, and
// ParamClass (the Params member of a model).
#pragma once

namespace rz::docs {

// Describes where parameter values live and how they change: through the constructor's params,
// through setParam(), or from a file, with an empty environment giving room for settings before
// start(). Disposal closes the cycle, by call or by a with statement. These texts start right
// behind the opening delimiter, with headings at the left margin and no closing line break, unlike
// the indented member texts of Batch.
inline constexpr char kEnv[] = R"DOC(Quelix environment.

An environment holds parameter settings and the log, and every model is
created in one. Env() makes and starts a new environment;
Env(logfilename) also writes its log to that file; Env(empty=True)
makes an environment whose parameters can be set before start() is
called; params takes a dictionary of parameter values applied before
the environment starts.

Parameter methods: readParams(), resetParams(), setParam(),
writeParams().

An Env can be used in a with statement, which disposes it at the end of
the block.

Example:
  with Env(params={"OutputFlag": 0}) as env:
      m = Model(env=env))DOC";

// Lookup has two steps: the name is compared without case, and only a name that fails there is
// tried as a pattern. A misspelt name thus ends as a pattern that matches nothing, which leaves a
// line in the log and the setting unchanged.
inline constexpr char kEnv_setParam[] = R"DOC(ROUTINE:
  setParam(paramname, newval)

PURPOSE:
  Set the value of a parameter of this environment.

ARGUMENTS:
  paramname: The parameter's name, matched without regard to case; a
    name that matches no parameter is taken as a wildcard pattern over
    all parameter names.
  newval: The new value. The string "default" restores the
    parameter's default value.

RETURN VALUE:
  None.

EXAMPLE:
  env.setParam("TimeLimit", 60)
  env.setParam("TimeLimit", "default")

NOTES:
  A pattern that matches several parameters, or none, only writes a
  line into the log and changes nothing.)DOC";

// The note matters because the effect reaches beyond the environment object here: models already
// held by the main script lose their settings too.
inline constexpr char kEnv_resetParams[] = R"DOC(ROUTINE:
  resetParams()

PURPOSE:
  Reset every parameter of this environment to its default value.

ARGUMENTS:
  None.

RETURN VALUE:
  None.

EXAMPLE:
  env.resetParams()

NOTES:
  On the default environment the models held by the main script are
  reset too.)DOC";

// The file is laid over the current values; to end up with just its settings, call resetParams()
// first.
inline constexpr char kEnv_readParams[] = R"DOC(ROUTINE:
  readParams(filename)

PURPOSE:
  Read parameter settings from a file and apply them to this environment.

ARGUMENTS:
  filename: The name of the parameter file. It holds one parameter name
    and value per line; a line that begins with '#' is ignored.

RETURN VALUE:
  None.

EXAMPLE:
  env.readParams("settings.prm")

NOTES:
  Parameters that the file does not mention keep their current values.)DOC";

// Since defaults are left out, reading the file back does not undo other changes in the target
// environment, and secret parameters have to be set again by hand.
inline constexpr char kEnv_writeParams[] = R"DOC(ROUTINE:
  writeParams(filename)

PURPOSE:
  Write the parameters of this environment to a parameter file.

ARGUMENTS:
  filename: The name of the parameter file.

RETURN VALUE:
  None.

EXAMPLE:
  env.writeParams("settings.prm")

NOTES:
  The file receives the parameters whose values are not their defaults.
  Secret parameters (passwords, keys, tokens) are never written.)DOC";

// The order in the notes is models first, environment last, because each model is created in an
// environment.
inline constexpr char kEnv_dispose[] = R"DOC(ROUTINE:
  dispose()

PURPOSE:
  Free the library environment that this object owns.

ARGUMENTS:
  None.

RETURN VALUE:
  None.

EXAMPLE:
  env.dispose()

NOTES:
  All models created in this environment should be disposed of first.
  The object must not be used after this call.)DOC";

// Repeats the text of kEnv_dispose except for its notes, so a change to the purpose there must be
// made here too.
inline constexpr char kEnv_close[] = R"DOC(ROUTINE:
  close()

PURPOSE:
  Free the library environment that this object owns.

ARGUMENTS:
  None.

RETURN VALUE:
  None.

EXAMPLE:
  env.close()

NOTES:
  Synonymous to dispose().)DOC";

// The categories name only samples; the full list comes from help(QLX.param), the lower-case way
// to reach QLX.Param.
inline constexpr char kParamClass[] = R"DOC(Quelix parameters of a model.

Every parameter has a default value. Read or change a parameter of a
model through its Params member:
  model.Params.TimeLimit = 60
  print(model.Params.MIPGap)
Printing model.Params lists the parameters changed from their defaults.

Categories:
  Termination    limits and targets that end a solve (TimeLimit, ...)
  Tolerances     feasibility, optimality and convergence tolerances
  Simplex        controls of the simplex method
  Barrier        controls of the barrier method and crossover
  MIP search     branching, heuristics and node processing
  Tuning         controls of the parameter tuning tool
  Solution pool  how many and which solutions are kept
  MIP cuts       cut generation by kind, and cut passes
  Distributed    worker pools, remote servers, cloud and batches
  Other          presolve, logging, general controls

help(QLX.param) lists every parameter by category; paramHelp("name")
describes one.)DOC";

}  // namespace rz::docs
