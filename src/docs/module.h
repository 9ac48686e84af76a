// Doc strings of the module level: the exception class QuelixError, the
// module-level commands, and the overview that help() prints without an
// argument.
#pragma once

namespace rz::docs {

// Unlike the command texts below, this is a single sentence without section headings. It is
// declared inline constexpr, as are the others, so including the header in several source files
// still gives one array of static storage, and a pointer to it stays valid for the whole run.
inline constexpr char kQuelixError[] = R"DOC(The exception class of the razidezu module.)DOC";

// The DOC delimiter is needed here: the text contains "help(command)" in quotes, and its
// parenthesis followed by a quote would end a raw string without a delimiter. The text begins with
// a line break and ends with one followed by two blanks, because everything between the delimiters
// is kept. The command list is plain text, not assembled from the constants below, so a renamed
// command has to be changed in both places.
inline constexpr char kModule_help_shell[] = R"DOC(
  Quelix shell.  Available top-level commands are:
    read(): Read a model from a file (e.g., m = read("junk.mps")
            typically followed by m.optimize())
    models(): Provide a list of the currently loaded models.
    setParam(): Change a parameter setting (e.g., setParam("NodeLimit", 10)).
    readParams(): Read parameter settings from a file.
    resetParams(): Reset parameters to their default values.
    paramHelp(): Get help on a parameter (e.g., paramHelp("NodeLimit")).
    writeParams(): Write current parameter settings to a file.
    system(): Perform a shell command (e.g., system("ls")).

  Additional help on each of these commands may be obtained by typing
  "help(command)" (e.g., help(setParam)).

  Additional commands are also available for the basic objects that are
  created and manipulated within the Quelix optimizer.  More help on these
  commands can be obtained by typing:
    help(Model)     : the Quelix model object
    help(Var)       : the Quelix variable object
    help(Constr)    : the Quelix constraint object
    help(Batch)     : the Quelix batch object
    help(QLX.attr)  : Quelix attributes
    help(QLX.param) : Quelix parameters
  )DOC";

// Command texts share one layout: headings at the left margin, bodies indented by two blanks, with
// RETURN VALUE before EXAMPLE and NOTES after it where they occur. Line breaks and blanks inside
// the raw string are part of the text, so reindenting the source changes what is printed.
inline constexpr char kModule_paramHelp[] = R"DOC(ROUTINE:
  paramHelp(paramname)

PURPOSE:
  Print help on a parameter: its type, purpose and values. Without a
  name, print an overview of the parameters by category.

ARGUMENTS:
  paramname: The parameter's name.

EXAMPLE:
  paramHelp("NodeLimit")
  paramHelp("*Cuts")

NOTES:
  The name may contain the wildcards '*' and '?'. When several
  parameters match, their names are listed.)DOC";

// The first closing parenthesis on the last line belongs to the example and the second ends the
// raw string. Removing one as a seeming duplicate would cut the example to an unclosed call.
inline constexpr char kModule_system[] = R"DOC(ROUTINE:
  system(command)

PURPOSE:
  Run a command in the system shell.

ARGUMENTS:
  command: The command, as a string.

EXAMPLE:
  system("ls"))DOC";

// Wildcards mean something different here than in paramHelp: several matching files lead to the
// first one being read, while several matching parameters are all listed.
inline constexpr char kModule_read[] = R"DOC(ROUTINE:
  read(filename, env=None)

PURPOSE:
  Read a model from a file.

ARGUMENTS:
  filename: The file's name; its suffix tells the format. The name may
    contain the wildcards '*' and '?'; when several files match, the
    first match is read.
  env: The environment to create the model in (default: the default
    environment).

RETURN VALUE:
  The new Model.

EXAMPLE:
  m = read("afiro.mps")
  m.optimize())DOC";

// The limit to names bound in the main script matters to users, since setParam describes the
// models it reaches in the same way. A command without parameters keeps its ARGUMENTS heading and
// says "None."
inline constexpr char kModule_models[] = R"DOC(ROUTINE:
  models()

PURPOSE:
  Print the models that are currently loaded (bound to names in the
  main script).

ARGUMENTS:
  None.

EXAMPLE:
  models())DOC";

inline constexpr char kModule_disposeDefaultEnv[] = R"DOC(ROUTINE:
  disposeDefaultEnv()

PURPOSE:
  Release the default environment. A later call that needs it creates
  a new one.

ARGUMENTS:
  None.

EXAMPLE:
  disposeDefaultEnv())DOC";

// The three accepted kinds of input are listed separately because they are summed differently: a
// tupledict by its values, not its keys, and a matrix operand along the first axis only.
inline constexpr char kModule_quicksum[] = R"DOC(ROUTINE:
  quicksum(list)

PURPOSE:
  Sum terms into an expression, faster than the builtin sum.

ARGUMENTS:
  list: The terms: variables, numbers or expressions (any iterable), a
    tupledict (its values are summed), or a matrix variable or
    expression (summed along the first axis).

RETURN VALUE:
  An expression.

EXAMPLE:
  expr = quicksum([x, 2 * y, 3]))DOC";

// The order of the tuple is part of what callers rely on, as they pick elements by position:
// counted from 0, the current value is element 2 and the default is element 5.
inline constexpr char kModule_getParamInfo[] = R"DOC(ROUTINE:
  getParamInfo(paramname)

PURPOSE:
  Information on a parameter of the default environment.

ARGUMENTS:
  paramname: The parameter's name.

RETURN VALUE:
  The tuple (name, type, current value, minimum, maximum, default).

EXAMPLE:
  print(getParamInfo("TimeLimit")))DOC";

inline constexpr char kModule_fixTuneParam[] = R"DOC(ROUTINE:
  fixTuneParam(paramname)

PURPOSE:

ARGUMENTS:
  paramname: The name of a parameter of the default environment.

EXAMPLE:

NOTES:
)DOC";

// The scope given here is wider than in resetParams and readParams, whose texts speak of the
// default environment alone. The string "default" is a request to restore, not a value to store,
// which is why the second example undoes the first.
inline constexpr char kModule_setParam[] = R"DOC(ROUTINE:
  setParam(paramname, newvalue)

PURPOSE:
  Set a parameter of the default environment (and of the models that
  the main script holds).

ARGUMENTS:
  paramname: The parameter's name, without regard to case; it may
    contain the wildcards '*' and '?'.
  newvalue: The new value. The string "default" restores the
    parameter's default value.

EXAMPLE:
  setParam("NodeLimit", 100)
  setParam("NodeLimit", "default"))DOC";

inline constexpr char kModule_resetParams[] = R"DOC(ROUTINE:
  resetParams()

PURPOSE:
  Reset every parameter of the default environment to its default.

ARGUMENTS:
  None.

EXAMPLE:
  resetParams())DOC";

inline constexpr char kModule_readParams[] = R"DOC(ROUTINE:
  readParams(filename)

PURPOSE:
  Read parameter settings from a file into the default environment.

ARGUMENTS:
  filename: The name of the parameter file.

EXAMPLE:
  readParams("settings.prm"))DOC";

// Only settings that differ from their defaults are described as written, so after
// setParam("NodeLimit", 100) on otherwise default settings the file would hold that one. The rows
// for passwords, secrets and tokens in param_help.h add an exception: those values are never
// written.
inline constexpr char kModule_writeParams[] = R"DOC(ROUTINE:
  writeParams(filename)

PURPOSE:
  Write the parameters of the default environment that differ from
  their defaults to a file.

ARGUMENTS:
  filename: The name of the parameter file.

EXAMPLE:
  writeParams("settings.prm"))DOC";

}  // namespace rz::docs
