// Unit model: the imports of types, gc, itertools, re, dis and numbers, the
// guarded import of the in-memory text buffer class `QLXStringIO`, and the
// class statement of `Model`, the owner of one library model.
//
// The class is one table, in the order in which the class body defines its
// members: the first half runs from `__init__` to
// `singleScenarioModel` and holds the nested class `__listify`; the second
// half runs from `__feasrelax` to `__getupdatemode`. The builder stores
// class-private names (two leading underscores, not two trailing) mangled as
// `_Model__name`, while each function keeps its source name in `__name__` and
// `__qualname__`.
//
// The core members (lifetime, registries, update, attribute access, queries,
// copies, removal) are implemented in model_core.cpp and declared in
// model_impl.h; a member without an implementation raises
// NotImplementedError.
#include "model/model_impl.h"
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

// --- doc strings --------------------------------------------------------------
//
// The class doc string opens with its first line; the member doc strings use
// the module's layout: a leading line break, each section heading indented by
// four blanks, its text by six, a blank line between sections.

namespace doc {

constexpr const char kModel[] = R"DOC(Quelix model object.  Commonly used methods on this object are:
    getConstrs(): Get a list of all linear constraints in the model
    getJSONSolution(): Get the current solution as a JSON string
    getParamInfo(paramname): Get information on a parameter
    getVars(): Get a list of all variables in the model
    optimize(): Optimize the model
    printAttr(attrname, filter): Print the values of an attribute
    printQuality(): Print statistics on the quality of the solution
    printStats(): Print statistics on the model
    read(filename): Read data for the model from a file
    reset(): Discard any solution information
    resetParams(): Reset all parameters to their default values
    setParam(paramname, newval): Set a parameter to a new value
    write(filename): Write model data to a file

  Models have a number of attributes that can be queried or modified
  (e.g., model.numConstrs, model.numVars, model.status, model.objVal).
  Type "help(QLX.attr)" for a list of all available attributes.

  Additional methods: addConstr(), addConstrs(), addLConstr(), addQConstr(),
  addRange(), addSOS(), addVar(), addVars(), addGenConstrMax(),
  addGenConstrMin(), addGenConstrAbs(), addGenConstrAnd(), addGenConstrOr(),
  addGenConstrNorm(), addGenConstrIndicator(), addGenConstrPWL(),
  addGenConstrPoly(), addGenConstrExp(), addGenConstrExpA(),
  addGenConstrLog(), addGenConstrLogA(), addGenConstrPow(),
  addGenConstrLogistic(), addGenConstrSin(), addGenConstrCos(),
  addGenConstrTan(), chgCoeff(), computeIIS(), copy(), fixed(), getCoeff(),
  getCol(), getRow(), message(), presolve(), relax(), terminate(), update()

  Type "help(Model.optimize)" for more information on a method.
  )DOC";

// First half.

constexpr const char kDispose[] = R"DOC(
    ROUTINE:
      dispose()

    PURPOSE:
      Free all resources associated with this Model object.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.dispose()

    NOTES:
      After this method is called, this Model object must no longer be used.
    )DOC";

constexpr const char kClose[] = R"DOC(
    ROUTINE:
      close()

    PURPOSE:
      Synonymous to Model.dispose().
    )DOC";

constexpr const char kGetVars[] = R"DOC(
    ROUTINE:
      getVars()

    PURPOSE:
      Retrieve a list of all variables in the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of Var objects, in the order of their positions in the model.
      Variables added since the last update are not included.

    EXAMPLE:
      vars = model.getVars()
    )DOC";

constexpr const char kGetConstrs[] = R"DOC(
    ROUTINE:
      getConstrs()

    PURPOSE:
      Retrieve a list of all linear constraints in the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of Constr objects, in the order of their positions in the
      model.  Constraints added since the last update are not included.

    EXAMPLE:
      constrs = model.getConstrs()
    )DOC";

constexpr const char kGetJSONSolution[] = R"DOC(
    ROUTINE:
      getJSONSolution()

    PURPOSE:
      Retrieve the current solution of the model as a JSON string.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The solution, as a JSON string.

    EXAMPLE:
      model.optimize()
      print(model.getJSONSolution())
    )DOC";

constexpr const char kGetSOSs[] = R"DOC(
    ROUTINE:
      getSOSs()

    PURPOSE:
      Retrieve a list of all SOS constraints in the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of SOS objects.

    EXAMPLE:
      soss = model.getSOSs()
    )DOC";

constexpr const char kGetQConstrs[] = R"DOC(
    ROUTINE:
      getQConstrs()

    PURPOSE:
      Retrieve a list of all quadratic constraints in the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of QConstr objects.

    EXAMPLE:
      qconstrs = model.getQConstrs()
    )DOC";

constexpr const char kGetGenConstrs[] = R"DOC(
    ROUTINE:
      getGenConstrs()

    PURPOSE:
      Retrieve a list of all general constraints in the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of GenConstr objects.

    EXAMPLE:
      genconstrs = model.getGenConstrs()
    )DOC";

constexpr const char kGetVarByName[] = R"DOC(
    ROUTINE:
      getVarByName(name)

    PURPOSE:
      Retrieve a variable from its name.

    ARGUMENTS:
      name (str): Name of the desired variable.

    RETURN VALUE:
      The Var object with that name, or None when there is none.

    EXAMPLE:
      x = model.getVarByName("x")
    )DOC";

constexpr const char kGetConstrByName[] = R"DOC(
    ROUTINE:
      getConstrByName(name)

    PURPOSE:
      Retrieve a linear constraint from its name.

    ARGUMENTS:
      name (str): Name of the desired constraint.

    RETURN VALUE:
      The Constr object with that name, or None when there is none.

    EXAMPLE:
      c = model.getConstrByName("c0")
    )DOC";

constexpr const char kGetConcurrentEnv[] = R"DOC(
    ROUTINE:
      getConcurrentEnv(num)

    PURPOSE:
      Create or retrieve a concurrent environment of the model, whose
      parameters control one of the solves of a concurrent optimization.

    ARGUMENTS:
      num (int): Number of the concurrent environment.

    RETURN VALUE:
      The concurrent environment, as an Env object.

    EXAMPLE:
      env0 = model.getConcurrentEnv(0)
      env0.setParam("Method", 0)
    )DOC";

constexpr const char kDiscardConcurrentEnvs[] = R"DOC(
    ROUTINE:
      discardConcurrentEnvs()

    PURPOSE:
      Discard all concurrent environments of the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.discardConcurrentEnvs()
    )DOC";

constexpr const char kGetMultiobjEnv[] = R"DOC(
    ROUTINE:
      getMultiobjEnv(num)

    PURPOSE:
      Create or retrieve a multi-objective environment of the model, whose
      parameters control the optimization pass of one objective.

    ARGUMENTS:
      num (int): Number of the multi-objective environment.

    RETURN VALUE:
      The multi-objective environment, as an Env object.

    EXAMPLE:
      env0 = model.getMultiobjEnv(0)
      env0.setParam("TimeLimit", 10)
    )DOC";

constexpr const char kDiscardMultiobjEnvs[] = R"DOC(
    ROUTINE:
      discardMultiobjEnvs()

    PURPOSE:
      Discard all multi-objective environments of the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.discardMultiobjEnvs()
    )DOC";

constexpr const char kOptimize[] = R"DOC(
    ROUTINE:
      optimize(callback=None)

    PURPOSE:
      Optimize the model.

    ARGUMENTS:
      callback (optional): A callback function, which takes two arguments,
        model and where, and is called at various points during the solve.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.optimize()
      if model.status == QLX.OPTIMAL:
        print(model.objVal)
    )DOC";

constexpr const char kOptimizeBatch[] = R"DOC(
    ROUTINE:
      optimizeBatch()

    PURPOSE:
      Submit the model as a new batch optimization request.  The model must
      have at least one tag defined.  All pending model changes are
      processed before the request is submitted.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The batch ID of the new request (str), from which a Batch object can
      be made.

    EXAMPLE:
      batchID = model.optimizeBatch()
      batch = Batch(batchID, env)
    )DOC";

constexpr const char kComputeIIS[] = R"DOC(
    ROUTINE:
      computeIIS(callback=None)

    PURPOSE:
      Compute an Irreducible Infeasible Subsystem (IIS).

    ARGUMENTS:
      callback (optional): A callback function, which takes two arguments,
        model and where, and is called at various points during the
        computation.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.computeIIS()
      model.write("model.ilp")
    )DOC";

constexpr const char kTune[] = R"DOC(
    ROUTINE:
      tune()

    PURPOSE:
      Tune parameter settings

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.tune()
    )DOC";

constexpr const char kGetTuneResult[] = R"DOC(
    ROUTINE:
      getTuneResult(i)

    PURPOSE:
      Retrieve tuned parameter settings.

    ARGUMENTS:
      i (int): Tuning result number.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.getTuneResult(0)
    )DOC";

constexpr const char kRemove[] = R"DOC(
    ROUTINE:
      remove(items)

    PURPOSE:
      Remove variables, linear constraints, SOS constraints, quadratic
      constraints or general constraints from the model.  The removal takes
      effect at the next update.

    ARGUMENTS:
      items: The item or items to remove: a single element, a list, tuple
        or dict of elements (also nested), or a matrix handle.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.remove(model.getVars()[0])
      model.remove(model.getConstrs()[1:3])
    )DOC";

constexpr const char kReset[] = R"DOC(
    ROUTINE:
      reset(clearall=0)

    PURPOSE:
      Discard any solution information.

    ARGUMENTS:
      clearall (int, optional): Whether to also clear additional
        information, such as MIP starts, variable hints, branching
        priorities, lazy flags and partition information.  Default 0.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.reset()
      model.reset(1)
    )DOC";

constexpr const char kUpdate[] = R"DOC(
    ROUTINE:
      update()

    PURPOSE:
      Apply any pending changes to the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.update()

    NOTES:
      Model modifications are handled in a lazy fashion.  A bound change, for
      example, isn't reflected in the model until the user either calls
      model.optimize() or model.update().
    )DOC";

constexpr const char kCopy[] = R"DOC(
    ROUTINE:
      copy()

    PURPOSE:
      Create an exact copy of the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The copy, as a new Model object.

    EXAMPLE:
      copy = model.copy()
    )DOC";

constexpr const char kWrite[] = R"DOC(
    ROUTINE:
      write(filename)

    PURPOSE:
      Write model data to a file.  The kind of data written (the model,
      a solution, a MIP start, a basis, parameter settings and so on)
      follows from the file name suffix.

    ARGUMENTS:
      filename (str): Name of the file to write.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.write("out.mps")
      model.write("out.sol")
    )DOC";

constexpr const char kGetParamInfo[] = R"DOC(
    ROUTINE:
      getParamInfo(paramname)

    PURPOSE:
      Retrieve information about a parameter of the model.

    ARGUMENTS:
      paramname (str): Name of the parameter.

    RETURN VALUE:
      A tuple of six entries: the parameter name, its type, its current
      value, its minimum value, its maximum value and its default value.
      None when the name matches no parameter or more than one.

    EXAMPLE:
      print(model.getParamInfo("TimeLimit"))
    )DOC";

constexpr const char kSetObjective[] = R"DOC(
    ROUTINE:
      setObjective(expr, sense=None)

    PURPOSE:
      Set the objective of the model, replacing the whole objective.

    ARGUMENTS:
      expr: The new objective: a number, a Var, a LinExpr or a QuadExpr.
      sense (optional): QLX.MINIMIZE or QLX.MAXIMIZE.  None keeps the
        current optimization sense.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setObjective(x + 2 * y, QLX.MAXIMIZE)
    )DOC";

constexpr const char kSetObjectiveN[] = R"DOC(
    ROUTINE:
      setObjectiveN(expr, index, priority=0, weight=1.0, abstol=1e-6,
                    reltol=0.0, name="")

    PURPOSE:
      Set one objective of a multi-objective model.

    ARGUMENTS:
      expr: The objective: a number, a Var or a LinExpr.
      index (int): Index of the objective, 0 for the first.
      priority (int, optional): Priority of the objective.
      weight (float, optional): Weight of the objective.
      abstol (float, optional): Absolute tolerance of the objective.
      reltol (float, optional): Relative tolerance of the objective.
      name (str, optional): Name of the objective.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setObjectiveN(x + y, 0, priority=2)
      model.setObjectiveN(x - y, 1, priority=1, weight=0.5)
    )DOC";

constexpr const char kGetObjective[] = R"DOC(
    ROUTINE:
      getObjective(index=None)

    PURPOSE:
      Retrieve the objective of the model, or one objective of a
      multi-objective model.

    ARGUMENTS:
      index (int, optional): Index of the objective of a multi-objective
        model.  None for the model objective.

    RETURN VALUE:
      The objective, as a LinExpr or a QuadExpr.

    EXAMPLE:
      obj = model.getObjective()
      print(obj.getValue())
    )DOC";

constexpr const char kSetPWLObj[] = R"DOC(
    ROUTINE:
      setPWLObj(var, x, y)

    PURPOSE:
      Set a piecewise-linear objective function for one variable.

    ARGUMENTS:
      var (Var): The variable whose objective is set.
      x (list of float): The x values of the breakpoints, non-decreasing.
      y (list of float): The y values of the breakpoints.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setPWLObj(var, [1, 3, 5], [1, 2, 4])
    )DOC";

constexpr const char kGetPWLObj[] = R"DOC(
    ROUTINE:
      getPWLObj(var)

    PURPOSE:
      Retrieve the piecewise-linear objective function of one variable.

    ARGUMENTS:
      var (Var): The variable.

    RETURN VALUE:
      The breakpoints, as a list of (x, y) tuples.

    EXAMPLE:
      points = model.getPWLObj(var)
    )DOC";

constexpr const char kSetParam[] = R"DOC(
    ROUTINE:
      setParam(paramname, newval)

    PURPOSE:
      Set the value of a parameter of the model.

    ARGUMENTS:
      paramname (str): Name of the parameter, or a pattern with the
        wildcards "*" and "?" that matches exactly one parameter name.
      newval: The new value, or "default" to restore the default value.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setParam("TimeLimit", 100)
      model.setParam("Time*", "default")
    )DOC";

constexpr const char kResetParams[] = R"DOC(
    ROUTINE:
      resetParams()

    PURPOSE:
      Reset all parameters of the model to their default values.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.resetParams()
    )DOC";

constexpr const char kRead[] = R"DOC(
    ROUTINE:
      read(filename)

    PURPOSE:
      Read data for the model from a file: a MIP start, a basis, a solution,
      a branching priority file, a parameter file and so on, as the file
      name suffix says.

    ARGUMENTS:
      filename (str): Name of the file to read.  It may hold the wildcards
        "*" and "?"; the first file that matches is read.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.read("start.mst")
      model.read("settings.prm")
    )DOC";

constexpr const char kGetAttr[] = R"DOC(
    ROUTINE:
      getAttr(attrname, objs=None)

    PURPOSE:
      Retrieve the value of an attribute of the model, or of an attribute
      of the given model elements.

    ARGUMENTS:
      attrname (str): Name of the attribute.
      objs (optional): The elements whose attribute values are retrieved: a
        list or dict of Var, Constr, SOS, QConstr or GenConstr objects.
        None for an attribute of the model itself.

    RETURN VALUE:
      The attribute value, or a list or dict of values, one per element.

    EXAMPLE:
      print(model.getAttr("ObjVal"))
      print(model.getAttr("X", model.getVars()))
    )DOC";

constexpr const char kSetAttr[] = R"DOC(
    ROUTINE:
      setAttr(attrname, arg1, arg2=None)

    PURPOSE:
      Change the value of an attribute of the model, or of an attribute of
      the given model elements.

    ARGUMENTS:
      attrname (str): Name of the attribute.
      arg1: The new value of a model attribute; or the elements to change,
        as a list or dict of Var, Constr, SOS, QConstr or GenConstr
        objects.
      arg2 (optional): When arg1 gives elements, the new values: one value
        for all of them, or a list or dict of values matching arg1.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setAttr("ModelSense", QLX.MAXIMIZE)
      model.setAttr("LB", model.getVars(), [0.0] * model.numVars)
    )DOC";

constexpr const char kMessage[] = R"DOC(
    ROUTINE:
      message(msg)

    PURPOSE:
      Write a message into the log of the model.

    ARGUMENTS:
      msg (str): The message.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.message("Starting the second phase")
    )DOC";

constexpr const char kRelax[] = R"DOC(
    ROUTINE:
      relax()

    PURPOSE:
      Create the relaxation of a MIP model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The relaxed version of the model, as a new Model object.

    EXAMPLE:
      r = model.relax()
      r.optimize()

    NOTES:
      All integrality restrictions, SOS conditions and semi-continuous and
      semi-integer requirements on variables are relaxed, and general
      constraints are removed.  For a continuous model the result is the
      same as a copy.
    )DOC";

constexpr const char kFixed[] = R"DOC(
    ROUTINE:
      fixed()

    PURPOSE:
      Create the fixed version of a MIP model, in which the integer
      variables are fixed at their values in the current solution.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The fixed version of the model, as a new Model object.

    EXAMPLE:
      f = model.fixed()
      f.optimize()
    )DOC";

constexpr const char kPresolve[] = R"DOC(
    ROUTINE:
      presolve()

    PURPOSE:
      Create the presolved version of the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The presolved version of the model, as a new Model object.

    EXAMPLE:
      p = model.presolve()
      p.printStats()
    )DOC";

constexpr const char kDualize[] = R"DOC(
    ROUTINE:
      dualize()

    PURPOSE:
      Create the dual of the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The dual version of the model, as a new Model object.

    EXAMPLE:
      d = model.dualize()
      d.optimize()
    )DOC";

constexpr const char kFeasibility[] = R"DOC(
    ROUTINE:
      feasibility()

    PURPOSE:
      Create a copy of the model with its objective function cancelled.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The feasibility version of the model, as a new Model object.

    EXAMPLE:
      f = model.feasibility()
      f.optimize()
    )DOC";

constexpr const char kLinearize[] = R"DOC(
    ROUTINE:
      linearize()

    PURPOSE:
      Create the linearized version of an MIQP model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The linearized version of the model, as a new Model object.

    EXAMPLE:
      l = model.linearize()
      l.optimize()
    )DOC";

constexpr const char kSingleScenarioModel[] = R"DOC(
    ROUTINE:
      singleScenarioModel()

    PURPOSE:
      Create the single scenario of a multi-scenario model that the
      parameter ScenarioNumber selects.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The scenario, as a new Model object.

    EXAMPLE:
      model.params.ScenarioNumber = 2
      s = model.singleScenarioModel()
    )DOC";

// Second half.

constexpr const char kFeasRelaxS[] = R"DOC(
    ROUTINE:
      feasRelaxS(relaxobjtype, minrelax, vrelax, crelax)

    PURPOSE:
      Perform a feasibility relaxation on the model.  Penalty variables and
      a penalty objective are added to the model, which is changed in place.
      This simple form gives every relaxed bound and constraint a penalty
      of 1.

    ARGUMENTS:
      relaxobjtype (int): The relaxation objective: linear (0,
        QLX.FEASRELAX_LINEAR), quadratic (1, QLX.FEASRELAX_QUADRATIC) or
        cardinality (2, QLX.FEASRELAX_CARDINALITY).
      minrelax (bool): Whether to solve the relaxed model for the minimal
        relaxation.
      vrelax (bool): Whether variable bounds may be relaxed.
      crelax (bool): Whether linear constraints may be relaxed.

    RETURN VALUE:
      The objective value of the relaxed model when minrelax is True, and
      0 otherwise.

    EXAMPLE:
      model.feasRelaxS(0, False, False, True)
      model.optimize()
    )DOC";

constexpr const char kFeasRelax[] = R"DOC(
    ROUTINE:
      feasRelax(relaxobjtype, minrelax, vars, lbpen, ubpen, constrs, rhspen)

    PURPOSE:
      Perform a feasibility relaxation on the model.  Penalty variables and
      a penalty objective are added to the model, which is changed in place.
      Each bound and constraint that may be relaxed has its own penalty.

    ARGUMENTS:
      relaxobjtype (int): The relaxation objective: linear (0,
        QLX.FEASRELAX_LINEAR), quadratic (1, QLX.FEASRELAX_QUADRATIC) or
        cardinality (2, QLX.FEASRELAX_CARDINALITY).
      minrelax (bool): Whether to solve the relaxed model for the minimal
        relaxation.
      vars (list of Var): Variables whose bounds may be relaxed, or None.
      lbpen (list of float): Penalties for relaxing the lower bounds of
        vars, or None.
      ubpen (list of float): Penalties for relaxing the upper bounds of
        vars, or None.
      constrs (list of Constr): Linear constraints that may be relaxed, or
        None.
      rhspen (list of float): Penalties for relaxing constrs, or None.

    RETURN VALUE:
      The objective value of the relaxed model when minrelax is True, and
      0 otherwise.

    EXAMPLE:
      vars = model.getVars()
      ubpen = [1.0] * model.numVars
      model.feasRelax(1, False, vars, None, ubpen, None, None)
      model.optimize()
    )DOC";

constexpr const char kPrintAttr[] = R"DOC(
    ROUTINE:
      printAttr(attrname, filter="*")

    PURPOSE:
      Print the values of one or more attributes: a model attribute, or an
      attribute of the model's elements, one row per element whose name
      matches the filter and whose value is worth showing.

    ARGUMENTS:
      attrname (str or list of str): Name of the attribute or attributes.
      filter (str, optional): A wildcard pattern over element names.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.printAttr("X")
      model.printAttr(["LB", "UB"], "x*")
    )DOC";

constexpr const char kPrintQuality[] = R"DOC(
    ROUTINE:
      printQuality()

    PURPOSE:
      Print statistics on the quality of the current solution: the largest
      violations of bounds, constraints and, for a MIP model, integrality.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.optimize()
      model.printQuality()
    )DOC";

constexpr const char kPrintStats[] = R"DOC(
    ROUTINE:
      printStats()

    PURPOSE:
      Print statistics on the model: its size and the ranges of its
      coefficients.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.printStats()
    )DOC";

constexpr const char kAddVar[] = R"DOC(
    ROUTINE:
      addVar(lb=0.0, ub=QLX.INFINITY, obj=0.0, vtype=QLX.CONTINUOUS, name="",
             column=None)

    PURPOSE:
      Add a variable to the model.

    ARGUMENTS:
      lb (float, optional): Lower bound.
      ub (float, optional): Upper bound.
      obj (float, optional): Objective coefficient.
      vtype (str, optional): Variable type: QLX.CONTINUOUS, QLX.BINARY,
        QLX.INTEGER, QLX.SEMICONT or QLX.SEMIINT.
      name (str, optional): Variable name.
      column (Column, optional): Coefficients of the new variable in
        existing linear constraints.

    RETURN VALUE:
      The new Var object.

    EXAMPLE:
      x = model.addVar(ub=1.0, name="x")
      y = model.addVar(vtype=QLX.BINARY, obj=2.0)
    )DOC";

constexpr const char kAddVars[] = R"DOC(
    ROUTINE:
      addVars(*indexes, lb=0.0, ub=QLX.INFINITY, obj=0.0, vtype=QLX.CONTINUOUS,
              name="")

    PURPOSE:
      Add a block of variables to the model, one for each index.

    ARGUMENTS:
      *indexes: Integers (a range of that size), lists of scalars or of
        tuples, or tuplelists.  Several arguments give their cross product.
      lb, ub, obj (optional): A value for all variables, or a list or dict
        with one value per index.
      vtype (optional): A type for all variables, or a list or dict with one
        type per index.
      name (optional): A base name, from which each variable's name is made
        by appending its index in brackets, or a list or dict of names.

    RETURN VALUE:
      A tupledict of the new Var objects, keyed by the indexes.

    EXAMPLE:
      x = model.addVars(3, 4, vtype=QLX.BINARY, name="x")
      y = model.addVars(["a", "b"], ub=10.0)
    )DOC";

constexpr const char kAddMVar[] = R"DOC(
    ROUTINE:
      addMVar(shape, lb=None, ub=None, obj=None, vtype=None, name=None)

    PURPOSE:
      Add a matrix variable to the model: an n-dimensional array of new
      variables.

    ARGUMENTS:
      shape (int or tuple of int): Shape of the array.
      lb (optional): Lower bounds, a number or an array-like value that
        broadcasts to shape.  The default is 0.
      ub (optional): Upper bounds, likewise.  The default is infinite.
      obj (optional): Objective coefficients, likewise.  The default is 0.
      vtype (optional): Variable types, likewise.  The default is
        continuous.
      name (optional): A base name from which indexed names are made, or
        an array of names of the given shape.  The default is no name.

    RETURN VALUE:
      The new MVar object.

    EXAMPLE:
      x = model.addMVar((3, 4), lb=-1.0, name="x")
    )DOC";

constexpr const char kAddLConstr[] = R"DOC(
    ROUTINE:
      addLConstr(lhs, sense=None, rhs=None, name="")

    PURPOSE:
      Add a linear constraint to the model.

    ARGUMENTS:
      lhs: Left-hand side: a number, a Var, a LinExpr, or a TempConstr
        made by a comparison (then sense and rhs are left out).
      sense (optional): QLX.LESS_EQUAL, QLX.EQUAL or QLX.GREATER_EQUAL.
      rhs (optional): Right-hand side: a number, a Var or a LinExpr.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new Constr object.

    EXAMPLE:
      c = model.addLConstr(x + y, QLX.LESS_EQUAL, 1.0, "c0")
      d = model.addLConstr(x - y >= 0)
    )DOC";

constexpr const char kAddConstr[] = R"DOC(
    ROUTINE:
      addConstr(lhs, sense=None, rhs=None, name="")

    PURPOSE:
      Add a constraint to the model: linear, range, quadratic, general,
      indicator or matrix, depending on the arguments.

    ARGUMENTS:
      lhs: A TempConstr made by a comparison, or the left-hand side.
      sense (optional): QLX.LESS_EQUAL, QLX.EQUAL or QLX.GREATER_EQUAL,
        when lhs is a left-hand side.
      rhs (optional): Right-hand side, when lhs is a left-hand side.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new constraint object: a Constr, QConstr, GenConstr, MConstr or
      MQConstr.

    EXAMPLE:
      model.addConstr(x + y <= 1, name="c0")
      model.addConstr(x * x + y * y <= 4)
      model.addConstr(z == max_(x, y))
      model.addConstr((b == 1) >> (x + y <= 2))
    )DOC";

constexpr const char kAddQConstr[] = R"DOC(
    ROUTINE:
      addQConstr(lhs, sense=None, rhs=None, name="")

    PURPOSE:
      Add a quadratic constraint to the model.

    ARGUMENTS:
      lhs: A TempConstr made by a comparison, or the left-hand side.
      sense (optional): QLX.LESS_EQUAL, QLX.EQUAL or QLX.GREATER_EQUAL,
        when lhs is a left-hand side.
      rhs (optional): Right-hand side, when lhs is a left-hand side.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new QConstr object.

    EXAMPLE:
      model.addQConstr(x * x + y * y <= 4.0, "qc0")
    )DOC";

constexpr const char kAddRange[] = R"DOC(
    ROUTINE:
      addRange(expr, lower, upper, name="")

    PURPOSE:
      Add a range constraint, lower <= expr <= upper, to the model.  A range
      constraint adds a range variable to the model at the next update.

    ARGUMENTS:
      expr: A linear expression.
      lower (float): Lower bound of the expression.
      upper (float): Upper bound of the expression.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new Constr object.

    EXAMPLE:
      model.addRange(x + y, 1.0, 2.0, "r0")
    )DOC";

constexpr const char kAddConstrs[] = R"DOC(
    ROUTINE:
      addConstrs(constrs, name="")

    PURPOSE:
      Add a family of constraints, written as one generator expression, to
      the model.

    ARGUMENTS:
      constrs: A generator expression, each of whose values is a
        constraint that addConstr accepts.
      name (str, optional): Base name; each constraint's name is made by
        appending its index in brackets.

    RETURN VALUE:
      A tupledict of the new constraints, keyed by the values of the
      generator's loop variables.

    EXAMPLE:
      c = model.addConstrs((x[i] + y[j] <= 1 for i in I for j in J),
                           name="c")
    )DOC";

constexpr const char kAddMConstr[] = R"DOC(
    ROUTINE:
      addMConstr(A, x, sense, b, name="")

    PURPOSE:
      Add the linear constraints A x (sense) b to the model, one per row
      of A.

    ARGUMENTS:
      A: The constraint matrix, a NumPy array or a SciPy sparse matrix.
      x: The variables, an MVar or a list of Var; None for all variables of
        the model.
      sense: One sense character for all rows, or an array of them.
      b: The right-hand sides, an array with one entry per row.
      name (optional): A base name, or a list of names.

    RETURN VALUE:
      The new constraints, as an MConstr object.

    EXAMPLE:
      A = np.full((5, 10), 1.0)
      b = np.full(5, 1.0)
      model.addMConstr(A, x, "<", b)
    )DOC";

constexpr const char kAddMQConstr[] = R"DOC(
    ROUTINE:
      addMQConstr(Q, c, sense, rhs, xQ_L=None, xQ_R=None, xc=None, name="")

    PURPOSE:
      Add the quadratic constraint xQ_L' Q xQ_R + c' xc (sense) rhs to the
      model.

    ARGUMENTS:
      Q: The quadratic matrix, a NumPy array or a SciPy sparse matrix, or
        None for no quadratic terms.
      c: The linear coefficients, an array, or None for no linear terms.
      sense: The sense character.
      rhs (float): The right-hand side.
      xQ_L, xQ_R, xc (optional): The variables that multiply the rows of Q,
        its columns and c; None for all variables of the model.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new QConstr object.

    EXAMPLE:
      Q = np.full((2, 2), 1.0)
      model.addMQConstr(Q, None, "<", 1.0, x, x)
    )DOC";

constexpr const char kGetA[] = R"DOC(
    ROUTINE:
      getA()

    PURPOSE:
      Retrieve the linear constraint matrix of the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The matrix, as a SciPy CSR sparse matrix with one row per linear
      constraint and one column per variable.

    EXAMPLE:
      A = model.getA()
    )DOC";

constexpr const char kSetMObjective[] = R"DOC(
    ROUTINE:
      setMObjective(Q, c, constant, xQ_L=None, xQ_R=None, xc=None, sense=None)

    PURPOSE:
      Set the objective of the model in matrix form:
      xQ_L' Q xQ_R + c' xc + constant.

    ARGUMENTS:
      Q: The quadratic matrix, or None for no quadratic terms.
      c: The linear coefficients, or None for no linear terms.
      constant (float): The constant term.
      xQ_L, xQ_R, xc (optional): The variables that multiply the rows of Q,
        its columns and c; None for all variables of the model.
      sense (optional): QLX.MINIMIZE or QLX.MAXIMIZE; None keeps the
        current optimization sense.

    RETURN VALUE:
      None.

    EXAMPLE:
      c = np.full(10, 1.0)
      model.setMObjective(None, c, 0.0, None, None, x, QLX.MAXIMIZE)
    )DOC";

constexpr const char kAddSOS[] = R"DOC(
    ROUTINE:
      addSOS(type, vars, wts=None)

    PURPOSE:
      Add an SOS constraint to the model.

    ARGUMENTS:
      type (int): QLX.SOS_TYPE1 or QLX.SOS_TYPE2.
      vars (list of Var): The members of the SOS.
      wts (list of float, optional): Their weights; None gives the weights
        1, 2, 3 and so on.

    RETURN VALUE:
      The new SOS object.

    EXAMPLE:
      model.addSOS(QLX.SOS_TYPE1, [x, y, z], [1, 2, 4])
    )DOC";

constexpr const char kAddGenConstrMax[] = R"DOC(
    ROUTINE:
      addGenConstrMax(resvar, vars, constant=None, name="")

    PURPOSE:
      Add a general constraint of type MAX to the model:
      resvar = max(vars, constant).

    ARGUMENTS:
      resvar (Var): The resultant variable.
      vars (list of Var): The operand variables; numbers in the list are
        taken into the constant.
      constant (float, optional): A constant operand; None for none.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrMax(z, [x, y], 3.0)
      model.addConstr(z == max_(x, y, constant=3.0))
    )DOC";

constexpr const char kAddGenConstrMin[] = R"DOC(
    ROUTINE:
      addGenConstrMin(resvar, vars, constant=None, name="")

    PURPOSE:
      Add a general constraint of type MIN to the model:
      resvar = min(vars, constant).

    ARGUMENTS:
      resvar (Var): The resultant variable.
      vars (list of Var): The operand variables; numbers in the list are
        taken into the constant.
      constant (float, optional): A constant operand; None for none.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrMin(z, [x, y], 3.0)
      model.addConstr(z == min_(x, y, constant=3.0))
    )DOC";

constexpr const char kAddGenConstrAbs[] = R"DOC(
    ROUTINE:
      addGenConstrAbs(resvar, argvar, name="")

    PURPOSE:
      Add a general constraint of type ABS to the model:
      resvar = |argvar|.

    ARGUMENTS:
      resvar (Var): The resultant variable.
      argvar (Var): The argument variable.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrAbs(z, x)
      model.addConstr(z == abs_(x))
    )DOC";

constexpr const char kAddGenConstrAnd[] = R"DOC(
    ROUTINE:
      addGenConstrAnd(resvar, vars, name="")

    PURPOSE:
      Add a general constraint of type AND to the model:
      resvar = and(vars), for binary variables.

    ARGUMENTS:
      resvar (Var): The resultant binary variable.
      vars (list of Var): The operand binary variables.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrAnd(z, [x, y])
      model.addConstr(z == and_(x, y))
    )DOC";

constexpr const char kAddGenConstrOr[] = R"DOC(
    ROUTINE:
      addGenConstrOr(resvar, vars, name="")

    PURPOSE:
      Add a general constraint of type OR to the model:
      resvar = or(vars), for binary variables.

    ARGUMENTS:
      resvar (Var): The resultant binary variable.
      vars (list of Var): The operand binary variables.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrOr(z, [x, y])
      model.addConstr(z == or_(x, y))
    )DOC";

constexpr const char kAddGenConstrNorm[] = R"DOC(
    ROUTINE:
      addGenConstrNorm(resvar, vars, which, name="")

    PURPOSE:
      Add a general constraint of type NORM to the model:
      resvar = norm(vars, which).

    ARGUMENTS:
      resvar (Var): The resultant variable.
      vars (list of Var, or a 1-dimensional MVar): The operand variables.
      which (float): Which norm: 0, 1, 2 or QLX.INFINITY.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrNorm(z, [x, y], 2.0)
      model.addConstr(z == norm([x, y], 2.0))
    )DOC";

constexpr const char kAddGenConstrIndicator[] = R"DOC(
    ROUTINE:
      addGenConstrIndicator(binvar, binval, lhs, sense=None, rhs=None, name="")

    PURPOSE:
      Add a general constraint of type INDICATOR to the model: whenever the
      binary variable binvar takes the value binval, the linear constraint
      must hold.

    ARGUMENTS:
      binvar (Var): The antecedent binary variable.
      binval (int): Its activating value, 0 or 1.
      lhs: A TempConstr made by a comparison, or the left-hand side of the
        linear constraint.
      sense (optional): Sense of the linear constraint, when lhs is a
        left-hand side.
      rhs (optional): Right-hand side, when lhs is a left-hand side.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrIndicator(b, 1, x + y <= 4)
      model.addGenConstrIndicator(b, 0, x + y, QLX.GREATER_EQUAL, 2.0)
    )DOC";

constexpr const char kAddGenConstrPWL[] = R"DOC(
    ROUTINE:
      addGenConstrPWL(xvar, yvar, xpts, ypts, name="")

    PURPOSE:
      Add a general constraint of type PWL to the model: yvar = f(xvar),
      f being the piecewise-linear function through the breakpoints.

    ARGUMENTS:
      xvar (Var): The x variable.
      yvar (Var): The y variable.
      xpts (list of float): The x values of the breakpoints, non-decreasing.
      ypts (list of float): The y values of the breakpoints.
      name (str, optional): Constraint name.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrPWL(x, y, [0, 1, 2], [1.5, 0, 3], "pwl")
    )DOC";

constexpr const char kAddGenConstrPoly[] = R"DOC(
    ROUTINE:
      addGenConstrPoly(xvar, yvar, p, name="", options="")

    PURPOSE:
      Add a general constraint of type POLY to the model: yvar = p(xvar),
      p being the polynomial with the given coefficients.

    ARGUMENTS:
      xvar (Var): The x variable.
      yvar (Var): The y variable.
      p (list of float): Coefficients of the polynomial, the highest power
        first.
      name (str, optional): Constraint name.
      options (str, optional): Options for the approximation of the
        function.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrPoly(x, y, [2, 0, 0, 1, 1])
    )DOC";

constexpr const char kAddGenConstrExp[] = R"DOC(
    ROUTINE:
      addGenConstrExp(xvar, yvar, name="", options="")

    PURPOSE:
      Add a general constraint of type EXP to the model: yvar = exp(xvar).

    ARGUMENTS:
      xvar (Var): The x variable.
      yvar (Var): The y variable.
      name (str, optional): Constraint name.
      options (str, optional): Options for the approximation of the
        function.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrExp(x, y)
    )DOC";

constexpr const char kAddGenConstrLogistic[] = R"DOC(
    ROUTINE:
      addGenConstrLogistic(xvar, yvar, name="", options="")

    PURPOSE:
      Add a general constraint of type LOGISTIC to the model:
      yvar = 1 / (1 + exp(-xvar)).

    ARGUMENTS:
      xvar (Var): The x variable.
      yvar (Var): The y variable.
      name (str, optional): Constraint name.
      options (str, optional): Options for the approximation of the
        function.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrLogistic(x, y)
    )DOC";

constexpr const char kAddGenConstrExpA[] = R"DOC(
    ROUTINE:
      addGenConstrExpA(xvar, yvar, a, name="", options="")

    PURPOSE:
      Add a general constraint of type EXPA to the model: yvar = a^xvar.

    ARGUMENTS:
      xvar (Var): The x variable.
      yvar (Var): The y variable.
      a (float): The base, greater than 0.
      name (str, optional): Constraint name.
      options (str, optional): Options for the approximation of the
        function.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrExpA(x, y, 3.0)
    )DOC";

constexpr const char kAddGenConstrLog[] = R"DOC(
    ROUTINE:
      addGenConstrLog(xvar, yvar, name="", options="")

    PURPOSE:
      Add a general constraint of type LOG to the model: yvar = ln(xvar).

    ARGUMENTS:
      xvar (Var): The x variable.
      yvar (Var): The y variable.
      name (str, optional): Constraint name.
      options (str, optional): Options for the approximation of the
        function.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrLog(x, y)
    )DOC";

constexpr const char kAddGenConstrLogA[] = R"DOC(
    ROUTINE:
      addGenConstrLogA(xvar, yvar, a, name="", options="")

    PURPOSE:
      Add a general constraint of type LOGA to the model:
      yvar = log_a(xvar).

    ARGUMENTS:
      xvar (Var): The x variable.
      yvar (Var): The y variable.
      a (float): The base, greater than 0.
      name (str, optional): Constraint name.
      options (str, optional): Options for the approximation of the
        function.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrLogA(x, y, 10.0)
    )DOC";

constexpr const char kAddGenConstrPow[] = R"DOC(
    ROUTINE:
      addGenConstrPow(xvar, yvar, a, name="", options="")

    PURPOSE:
      Add a general constraint of type POW to the model: yvar = xvar^a.

    ARGUMENTS:
      xvar (Var): The x variable.
      yvar (Var): The y variable.
      a (float): The exponent.
      name (str, optional): Constraint name.
      options (str, optional): Options for the approximation of the
        function.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrPow(x, y, 2.0)
    )DOC";

constexpr const char kAddGenConstrSin[] = R"DOC(
    ROUTINE:
      addGenConstrSin(xvar, yvar, name="", options="")

    PURPOSE:
      Add a general constraint of type SIN to the model: yvar = sin(xvar).

    ARGUMENTS:
      xvar (Var): The x variable.
      yvar (Var): The y variable.
      name (str, optional): Constraint name.
      options (str, optional): Options for the approximation of the
        function.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrSin(x, y)
    )DOC";

constexpr const char kAddGenConstrCos[] = R"DOC(
    ROUTINE:
      addGenConstrCos(xvar, yvar, name="", options="")

    PURPOSE:
      Add a general constraint of type COS to the model: yvar = cos(xvar).

    ARGUMENTS:
      xvar (Var): The x variable.
      yvar (Var): The y variable.
      name (str, optional): Constraint name.
      options (str, optional): Options for the approximation of the
        function.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrCos(x, y)
    )DOC";

constexpr const char kAddGenConstrTan[] = R"DOC(
    ROUTINE:
      addGenConstrTan(xvar, yvar, name="", options="")

    PURPOSE:
      Add a general constraint of type TAN to the model: yvar = tan(xvar).

    ARGUMENTS:
      xvar (Var): The x variable.
      yvar (Var): The y variable.
      name (str, optional): Constraint name.
      options (str, optional): Options for the approximation of the
        function.

    RETURN VALUE:
      The new GenConstr object.

    EXAMPLE:
      model.addGenConstrTan(x, y)
    )DOC";

constexpr const char kGetCoeff[] = R"DOC(
    ROUTINE:
      getCoeff(constr, var)

    PURPOSE:
      Retrieve one coefficient of the linear constraint matrix.

    ARGUMENTS:
      constr (Constr): The constraint (row).
      var (Var): The variable (column).

    RETURN VALUE:
      The coefficient, as a float.

    EXAMPLE:
      print(model.getCoeff(c0, x))
    )DOC";

constexpr const char kChgCoeff[] = R"DOC(
    ROUTINE:
      chgCoeff(constr, var, newvalue)

    PURPOSE:
      Change one coefficient of the linear constraint matrix.  The change
      takes effect at the next update.

    ARGUMENTS:
      constr (Constr): The constraint (row).
      var (Var): The variable (column).
      newvalue (float): The new coefficient.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.chgCoeff(c0, x, 2.0)
    )DOC";

constexpr const char kGetCol[] = R"DOC(
    ROUTINE:
      getCol(var)

    PURPOSE:
      Retrieve the column of a variable: its coefficients in the linear
      constraints.

    ARGUMENTS:
      var (Var): The variable.

    RETURN VALUE:
      The column, as a Column object.

    EXAMPLE:
      col = model.getCol(x)
    )DOC";

constexpr const char kGetRow[] = R"DOC(
    ROUTINE:
      getRow(constr)

    PURPOSE:
      Retrieve the left-hand side of a linear constraint.

    ARGUMENTS:
      constr (Constr): The constraint.

    RETURN VALUE:
      The left-hand side, as a LinExpr object.

    EXAMPLE:
      print(model.getRow(c0))
    )DOC";

constexpr const char kGetSOS[] = R"DOC(
    ROUTINE:
      getSOS(sos)

    PURPOSE:
      Retrieve the type, the members and the weights of an SOS constraint.

    ARGUMENTS:
      sos (SOS): The SOS constraint.

    RETURN VALUE:
      A tuple (type, vars, weights): the SOS type (int), the list of member
      variables and the list of their weights.

    EXAMPLE:
      (sostype, vars, weights) = model.getSOS(sos)
    )DOC";

constexpr const char kGetQCRow[] = R"DOC(
    ROUTINE:
      getQCRow(qc)

    PURPOSE:
      Retrieve the left-hand side of a quadratic constraint.

    ARGUMENTS:
      qc (QConstr): The quadratic constraint.

    RETURN VALUE:
      The left-hand side, as a QuadExpr object.

    EXAMPLE:
      print(model.getQCRow(qc0))
    )DOC";

constexpr const char kGetGenConstrMax[] = R"DOC(
    ROUTINE:
      getGenConstrMax(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type MAX.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (resvar, vars, constant): the resultant variable, the list of
      operand variables and the constant operand (float).

    EXAMPLE:
      (resvar, vars, constant) = model.getGenConstrMax(gc)
    )DOC";

constexpr const char kGetGenConstrMin[] = R"DOC(
    ROUTINE:
      getGenConstrMin(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type MIN.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (resvar, vars, constant): the resultant variable, the list of
      operand variables and the constant operand (float).

    EXAMPLE:
      (resvar, vars, constant) = model.getGenConstrMin(gc)
    )DOC";

constexpr const char kGetGenConstrAbs[] = R"DOC(
    ROUTINE:
      getGenConstrAbs(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type ABS.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (resvar, argvar): the resultant variable and the argument
      variable.

    EXAMPLE:
      (resvar, argvar) = model.getGenConstrAbs(gc)
    )DOC";

constexpr const char kGetGenConstrAnd[] = R"DOC(
    ROUTINE:
      getGenConstrAnd(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type AND.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (resvar, vars): the resultant variable and the list of
      operand variables.

    EXAMPLE:
      (resvar, vars) = model.getGenConstrAnd(gc)
    )DOC";

constexpr const char kGetGenConstrOr[] = R"DOC(
    ROUTINE:
      getGenConstrOr(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type OR.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (resvar, vars): the resultant variable and the list of
      operand variables.

    EXAMPLE:
      (resvar, vars) = model.getGenConstrOr(gc)
    )DOC";

constexpr const char kGetGenConstrNorm[] = R"DOC(
    ROUTINE:
      getGenConstrNorm(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type NORM.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (resvar, vars, which): the resultant variable, the list of
      operand variables and the norm (float; infinity for the maximum
      norm).

    EXAMPLE:
      (resvar, vars, which) = model.getGenConstrNorm(gc)
    )DOC";

constexpr const char kGetGenConstrIndicator[] = R"DOC(
    ROUTINE:
      getGenConstrIndicator(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type INDICATOR.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (binvar, binval, expr, sense, rhs): the antecedent variable,
      its activating value (int), the left-hand side of the linear
      constraint (LinExpr), its sense (str) and its right-hand side
      (float).

    EXAMPLE:
      (binvar, binval, expr, sense, rhs) = model.getGenConstrIndicator(gc)
    )DOC";

constexpr const char kGetGenConstrPWL[] = R"DOC(
    ROUTINE:
      getGenConstrPWL(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type PWL.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (xvar, yvar, xpts, ypts): the x variable, the y variable and
      the lists of the x and the y values of the breakpoints.

    EXAMPLE:
      (xvar, yvar, xpts, ypts) = model.getGenConstrPWL(gc)
    )DOC";

constexpr const char kGetGenConstrPoly[] = R"DOC(
    ROUTINE:
      getGenConstrPoly(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type POLY.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (xvar, yvar, p): the x variable, the y variable and the list
      of the coefficients of the polynomial.

    EXAMPLE:
      (xvar, yvar, p) = model.getGenConstrPoly(gc)
    )DOC";

constexpr const char kGetGenConstrExp[] = R"DOC(
    ROUTINE:
      getGenConstrExp(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type EXP.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (xvar, yvar): the x variable and the y variable.

    EXAMPLE:
      (xvar, yvar) = model.getGenConstrExp(gc)
    )DOC";

constexpr const char kGetGenConstrExpA[] = R"DOC(
    ROUTINE:
      getGenConstrExpA(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type EXPA.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (xvar, yvar, a): the x variable, the y variable and the base
      (float).

    EXAMPLE:
      (xvar, yvar, a) = model.getGenConstrExpA(gc)
    )DOC";

constexpr const char kGetGenConstrLog[] = R"DOC(
    ROUTINE:
      getGenConstrLog(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type LOG.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (xvar, yvar): the x variable and the y variable.

    EXAMPLE:
      (xvar, yvar) = model.getGenConstrLog(gc)
    )DOC";

constexpr const char kGetGenConstrLogA[] = R"DOC(
    ROUTINE:
      getGenConstrLogA(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type LOGA.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (xvar, yvar, a): the x variable, the y variable and the base
      (float).

    EXAMPLE:
      (xvar, yvar, a) = model.getGenConstrLogA(gc)
    )DOC";

constexpr const char kGetGenConstrPow[] = R"DOC(
    ROUTINE:
      getGenConstrPow(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type POW.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (xvar, yvar, a): the x variable, the y variable and the
      exponent (float).

    EXAMPLE:
      (xvar, yvar, a) = model.getGenConstrPow(gc)
    )DOC";

constexpr const char kGetGenConstrLogistic[] = R"DOC(
    ROUTINE:
      getGenConstrLogistic(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type LOGISTIC.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (xvar, yvar): the x variable and the y variable.

    EXAMPLE:
      (xvar, yvar) = model.getGenConstrLogistic(gc)
    )DOC";

constexpr const char kGetGenConstrSin[] = R"DOC(
    ROUTINE:
      getGenConstrSin(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type SIN.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (xvar, yvar): the x variable and the y variable.

    EXAMPLE:
      (xvar, yvar) = model.getGenConstrSin(gc)
    )DOC";

constexpr const char kGetGenConstrCos[] = R"DOC(
    ROUTINE:
      getGenConstrCos(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type COS.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (xvar, yvar): the x variable and the y variable.

    EXAMPLE:
      (xvar, yvar) = model.getGenConstrCos(gc)
    )DOC";

constexpr const char kGetGenConstrTan[] = R"DOC(
    ROUTINE:
      getGenConstrTan(genconstr)

    PURPOSE:
      Retrieve the data of a general constraint of type TAN.

    ARGUMENTS:
      genconstr (GenConstr): The general constraint.

    RETURN VALUE:
      A tuple (xvar, yvar): the x variable and the y variable.

    EXAMPLE:
      (xvar, yvar) = model.getGenConstrTan(gc)
    )DOC";

constexpr const char kTerminate[] = R"DOC(
    ROUTINE:
      terminate()

    PURPOSE:
      Terminate any optimization in progress (from a callback).

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      def mycallback(model, where):
        if where == QLX.Callback.MIP and model.cbGet(QLX.Callback.RUNTIME) > 60:
          model.terminate()
    )DOC";

constexpr const char kCbProceed[] = R"DOC(
    ROUTINE:
      cbProceed()

    PURPOSE:
      Proceed to next algorithmic phase (from a callback).

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      def mycallback(model, where):
        if where == QLX.Callback.PRESOLVE:
          model.cbProceed()
    )DOC";

constexpr const char kCbStopOneMultiObj[] = R"DOC(
    ROUTINE:
      cbStopOneMultiObj(objnum)

    PURPOSE:
      Terminate the individual optimization of one objective of a
      multi-objective MIP model (from a callback); the solve goes on with
      the next objective.

    ARGUMENTS:
      objnum (int): objective number to stop.

    RETURN VALUE:
      None.

    EXAMPLE:
      def mycallback(model, where):
        if where == QLX.Callback.MULTIOBJ:
          model.cbStopOneMultiObj(0)
    )DOC";

}  // namespace doc

// --- the nested class __listify ---------------------------------------------
//
// Defined at row 13 of the first half and stored in Model's namespace as
// `_Model__listify`. Its __name__ is "__listify"; its __qualname__ is
// "Model._Model__listify" (the mangled name), and its functions'
// __qualname__s continue from it: "Model._Model__listify.flatten". No doc
// strings.

constexpr Member kListifyMembers[] = {
    {"__init__", Kind::Method, "(self, *indexes, **kwargs)", Model___listify___init__},
    {"flatten", Kind::Method, "(self, x)", Model___listify_flatten},
    {"listify", Kind::Method, "(self, arg, default)", Model___listify_listify},
};

constexpr ClassDecl kListify = class_decl("__listify", "object", nullptr, kListifyMembers);

// --- Model ------------------------------------------------------------------

constexpr Member kModelMembers[] = {
    // First half: construction, queries and building.
    {"__init__", Kind::Method, "(self, name='', env=None, cmodel=None)", Model___init__},
    {"__dir__", Kind::Method, "(self)", Model___dir__},
    {"__del__", Kind::Method, "(self)", Model___del__},
    {"dispose", Kind::Method, "(self)", Model_dispose, doc::kDispose},
    {"_typename", Kind::Property, "(self)", Model__typename},
    {"_typeenum", Kind::Property, "(self)", Model__typeenum},
    {"close", Kind::Method, "(self)", Model_close, doc::kClose},
    {"__enter__", Kind::Method, "(self)", Model___enter__},
    {"__exit__", Kind::Method, "(self, exc_type, exc_value, traceback)", Model___exit__},
    {"__repr__", Kind::Method, "(self)", Model___repr__},
    {"__indexname", Kind::StaticMethod, "(name, index)", Model___indexname},
    {"__genexpr_key", Kind::StaticMethod, "(x)", Model___genexpr_key},
    {"__listify", Kind::NestedClass, nullptr, nullptr, nullptr, &kListify},
    {"_splitlongmessage", Kind::Method, "(self, longstring, sep=' ', length=90)", Model__splitlongmessage},
    {"display", Kind::Method, "(self, obj=None)", Model_display},
    {"__getattr__", Kind::Method, "(self, name)", Model___getattr__},
    // Reaches the class through zero-argument super().
    {"__setattr__", Kind::Method, "(self, name, value)", Model___setattr__},
    {"__setup", Kind::Method, "(self, empty=False)", Model___setup},
    {"__getVar", Kind::Method, "(self, j)", Model___getVar},
    {"__getConstr", Kind::Method, "(self, i)", Model___getConstr},
    {"__getSOS", Kind::Method, "(self, s)", Model___getSOS},
    {"__getQConstr", Kind::Method, "(self, i)", Model___getQConstr},
    {"__getGenConstr", Kind::Method, "(self, i)", Model___getGenConstr},
    {"_owns", Kind::Method, "(self, object)", Model__owns},
    {"__isAttrAvailable", Kind::Method, "(self, attrname)", Model___isAttrAvailable},
    {"getVars", Kind::Method, "(self)", Model_getVars, doc::kGetVars},
    {"getConstrs", Kind::Method, "(self)", Model_getConstrs, doc::kGetConstrs},
    {"getJSONSolution", Kind::Method, "(self)", Model_getJSONSolution, doc::kGetJSONSolution},
    {"getSOSs", Kind::Method, "(self)", Model_getSOSs, doc::kGetSOSs},
    {"getQConstrs", Kind::Method, "(self)", Model_getQConstrs, doc::kGetQConstrs},
    {"getGenConstrs", Kind::Method, "(self)", Model_getGenConstrs, doc::kGetGenConstrs},
    {"getVarByName", Kind::Method, "(self, name)", Model_getVarByName, doc::kGetVarByName},
    {"getConstrByName", Kind::Method, "(self, name)", Model_getConstrByName, doc::kGetConstrByName},
    {"getConcurrentEnv", Kind::Method, "(self, num)", Model_getConcurrentEnv, doc::kGetConcurrentEnv},
    {"discardConcurrentEnvs", Kind::Method, "(self)", Model_discardConcurrentEnvs, doc::kDiscardConcurrentEnvs},
    {"getMultiobjEnv", Kind::Method, "(self, num)", Model_getMultiobjEnv, doc::kGetMultiobjEnv},
    {"discardMultiobjEnvs", Kind::Method, "(self)", Model_discardMultiobjEnvs, doc::kDiscardMultiobjEnvs},
    {"optimize", Kind::Method, "(self, callback=None)", Model_optimize, doc::kOptimize},
    {"optimizeBatch", Kind::Method, "(self)", Model_optimizeBatch, doc::kOptimizeBatch},
    {"computeIIS", Kind::Method, "(self, callback=None)", Model_computeIIS, doc::kComputeIIS},
    {"tune", Kind::Method, "(self)", Model_tune, doc::kTune},
    {"getTuneResult", Kind::Method, "(self, i)", Model_getTuneResult, doc::kGetTuneResult},
    {"remove", Kind::Method, "(self, items)", Model_remove, doc::kRemove},
    {"_removeone", Kind::Method, "(self, item)", Model__removeone},
    {"reset", Kind::Method, "(self, clearall=0)", Model_reset, doc::kReset},
    {"update", Kind::Method, "(self)", Model_update, doc::kUpdate},
    {"copy", Kind::Method, "(self)", Model_copy, doc::kCopy},
    {"write", Kind::Method, "(self, filename)", Model_write, doc::kWrite},
    {"getParamInfo", Kind::Method, "(self, paramname)", Model_getParamInfo, doc::kGetParamInfo},
    {"setObjective", Kind::Method, "(self, expr, sense=None)", Model_setObjective, doc::kSetObjective},
    {"setObjectiveN", Kind::Method,
     "(self, expr, index, priority=0, weight=1.0, abstol=1e-6, reltol=0.0, name='')", Model_setObjectiveN,
     doc::kSetObjectiveN},
    {"_setMObjectiveN", Kind::Method,
     "(self, mexpr, index, priority, weight, abstol, reltol, name)", Model__setMObjectiveN},
    {"getObjective", Kind::Method, "(self, index=None)", Model_getObjective, doc::kGetObjective},
    {"setPWLObj", Kind::Method, "(self, var, x, y)", Model_setPWLObj, doc::kSetPWLObj},
    {"getPWLObj", Kind::Method, "(self, var)", Model_getPWLObj, doc::kGetPWLObj},
    {"setParam", Kind::Method, "(self, paramname, newval)", Model_setParam, doc::kSetParam},
    {"fixTuneParam", Kind::Method, "(self, paramname)", Model_fixTuneParam},
    {"resetParams", Kind::Method, "(self)", Model_resetParams, doc::kResetParams},
    {"read", Kind::Method, "(self, filename)", Model_read, doc::kRead},
    {"getAttr", Kind::Method, "(self, attrname, objs=None)", Model_getAttr, doc::kGetAttr},
    {"setAttr", Kind::Method, "(self, attrname, arg1, arg2=None)", Model_setAttr, doc::kSetAttr},
    {"prefetchAttr", Kind::Method, "(self, attrname)", Model_prefetchAttr},
    {"message", Kind::Method, "(self, msg)", Model_message, doc::kMessage},
    {"relax", Kind::Method, "(self)", Model_relax, doc::kRelax},
    {"fixed", Kind::Method, "(self)", Model_fixed, doc::kFixed},
    {"presolve", Kind::Method, "(self)", Model_presolve, doc::kPresolve},
    {"dualize", Kind::Method, "(self)", Model_dualize, doc::kDualize},
    {"feasibility", Kind::Method, "(self)", Model_feasibility, doc::kFeasibility},
    {"linearize", Kind::Method, "(self)", Model_linearize, doc::kLinearize},
    {"singleScenarioModel", Kind::Method, "(self)", Model_singleScenarioModel, doc::kSingleScenarioModel},

    // Second half: relaxation, reports, building and callbacks.
    {"__feasrelax", Kind::Method,
     "(self, relaxobjtype, minrelax, vlen, clen, vars, lbpen, ubpen, constrs, rhspen)",
     Model___feasrelax},
    {"feasRelaxS", Kind::Method, "(self, relaxobjtype, minrelax, vrelax, crelax)", Model_feasRelaxS,
     doc::kFeasRelaxS},
    {"feasRelax", Kind::Method,
     "(self, relaxobjtype, minrelax, vars, lbpen, ubpen, constrs, rhspen)", Model_feasRelax,
     doc::kFeasRelax},
    {"printAttr", Kind::Method, "(self, attrname, filter='*')", Model_printAttr, doc::kPrintAttr},
    {"_getConstrName", Kind::Method, "(self, index)", Model__getConstrName},
    {"printQuality", Kind::Method, "(self)", Model_printQuality, doc::kPrintQuality},
    {"printStats", Kind::Method, "(self)", Model_printStats, doc::kPrintStats},
    {"addVar", Kind::Method,
     "(self, lb=0.0, ub=1e100, obj=0.0, vtype='C', name='', column=None)", Model_addVar,
     doc::kAddVar},
    {"addVars", Kind::Method, "(self, *indexes, **kwargs)", Model_addVars, doc::kAddVars},
    {"addMVar", Kind::Method,
     "(self, shape, lb=None, ub=None, obj=None, vtype=None, name=None)", nullptr,
     doc::kAddMVar},
    {"addLConstr", Kind::Method, "(self, lhs, sense=None, rhs=None, name='')", Model_addLConstr,
     doc::kAddLConstr},
    {"__addConstr", Kind::Method, "(self, expr, sense, lower, upper, name)", Model___addConstr},
    {"_addNDConstr", Kind::Method, "(self, ndle, sense, name)"},
    {"_addNDQConstr", Kind::Method, "(self, ndqe, sense, name)"},
    {"addConstr", Kind::Method, "(self, lhs, sense=None, rhs=None, name='')", Model_addConstr,
     doc::kAddConstr},
    {"addQConstr", Kind::Method, "(self, lhs, sense=None, rhs=None, name='')", Model_addQConstr,
     doc::kAddQConstr},
    {"addRange", Kind::Method, "(self, expr, lower, upper, name='')", Model_addRange, doc::kAddRange},
    {"addConstrs", Kind::Method, "(self, constrs, name='')", Model_addConstrs, doc::kAddConstrs},
    {"_createX", Kind::Method, "(self, x)"},
    {"_nd_indexed_names", Kind::StaticMethod, "(prefix, shape)"},
    {"addMConstr", Kind::Method, "(self, A, x, sense, b, name='')", nullptr, doc::kAddMConstr},
    {"addMQConstr", Kind::Method,
     "(self, Q, c, sense, rhs, xQ_L=None, xQ_R=None, xc=None, name='')", nullptr,
     doc::kAddMQConstr},
    {"getA", Kind::Method, "(self)", nullptr, doc::kGetA},
    {"getQ", Kind::Method, "(self)"},
    {"_v811_setMObjective", Kind::Method, "(self, Q, c)"},
    {"setMObjective", Kind::Method,
     "(self, Q, c, constant, xQ_L=None, xQ_R=None, xc=None, sense=None)", nullptr,
     doc::kSetMObjective},
    {"addSOS", Kind::Method, "(self, type, vars, wts=None)", nullptr, doc::kAddSOS},
    {"addGenConstrMax", Kind::Method, "(self, resvar, vars, constant=None, name='')", nullptr,
     doc::kAddGenConstrMax},
    {"addGenConstrMin", Kind::Method, "(self, resvar, vars, constant=None, name='')", nullptr,
     doc::kAddGenConstrMin},
    {"addGenConstrAbs", Kind::Method, "(self, resvar, argvar, name='')", nullptr,
     doc::kAddGenConstrAbs},
    {"addGenConstrAnd", Kind::Method, "(self, resvar, vars, name='')", nullptr,
     doc::kAddGenConstrAnd},
    {"addGenConstrOr", Kind::Method, "(self, resvar, vars, name='')", nullptr,
     doc::kAddGenConstrOr},
    {"addGenConstrNorm", Kind::Method, "(self, resvar, vars, which, name='')", nullptr,
     doc::kAddGenConstrNorm},
    {"addGenConstrIndicator", Kind::Method,
     "(self, binvar, binval, lhs, sense=None, rhs=None, name='')", nullptr,
     doc::kAddGenConstrIndicator},
    {"addGenConstrPWL", Kind::Method, "(self, xvar, yvar, xpts, ypts, name='')", nullptr,
     doc::kAddGenConstrPWL},
    {"addGenConstrPoly", Kind::Method, "(self, xvar, yvar, p, name='', options='')", nullptr,
     doc::kAddGenConstrPoly},
    // The adders put LOGISTIC right after EXP; the getters below put it
    // right after POW.
    {"addGenConstrExp", Kind::Method, "(self, xvar, yvar, name='', options='')", nullptr,
     doc::kAddGenConstrExp},
    {"addGenConstrLogistic", Kind::Method, "(self, xvar, yvar, name='', options='')", nullptr,
     doc::kAddGenConstrLogistic},
    {"addGenConstrExpA", Kind::Method, "(self, xvar, yvar, a, name='', options='')", nullptr,
     doc::kAddGenConstrExpA},
    {"addGenConstrLog", Kind::Method, "(self, xvar, yvar, name='', options='')", nullptr,
     doc::kAddGenConstrLog},
    {"addGenConstrLogA", Kind::Method, "(self, xvar, yvar, a, name='', options='')", nullptr,
     doc::kAddGenConstrLogA},
    {"addGenConstrPow", Kind::Method, "(self, xvar, yvar, a, name='', options='')", nullptr,
     doc::kAddGenConstrPow},
    {"addGenConstrSin", Kind::Method, "(self, xvar, yvar, name='', options='')", nullptr,
     doc::kAddGenConstrSin},
    {"addGenConstrCos", Kind::Method, "(self, xvar, yvar, name='', options='')", nullptr,
     doc::kAddGenConstrCos},
    {"addGenConstrTan", Kind::Method, "(self, xvar, yvar, name='', options='')", nullptr,
     doc::kAddGenConstrTan},
    {"getCoeff", Kind::Method, "(self, constr, var)", Model_getCoeff, doc::kGetCoeff},
    {"chgCoeff", Kind::Method, "(self, constr, var, newvalue)", Model_chgCoeff, doc::kChgCoeff},
    {"getCol", Kind::Method, "(self, var)", Model_getCol, doc::kGetCol},
    {"getRow", Kind::Method, "(self, constr)", Model_getRow, doc::kGetRow},
    {"getSOS", Kind::Method, "(self, sos)", nullptr, doc::kGetSOS},
    {"getQCRow", Kind::Method, "(self, qc)", nullptr, doc::kGetQCRow},
    {"getGenConstrMax", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrMax},
    {"getGenConstrMin", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrMin},
    {"getGenConstrAbs", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrAbs},
    {"getGenConstrAnd", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrAnd},
    {"getGenConstrOr", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrOr},
    {"getGenConstrNorm", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrNorm},
    {"getGenConstrIndicator", Kind::Method, "(self, genconstr)", nullptr,
     doc::kGetGenConstrIndicator},
    {"getGenConstrPWL", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrPWL},
    {"getGenConstrPoly", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrPoly},
    {"getGenConstrExp", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrExp},
    {"getGenConstrExpA", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrExpA},
    {"getGenConstrLog", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrLog},
    {"getGenConstrLogA", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrLogA},
    {"getGenConstrPow", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrPow},
    {"getGenConstrLogistic", Kind::Method, "(self, genconstr)", nullptr,
     doc::kGetGenConstrLogistic},
    {"getGenConstrSin", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrSin},
    {"getGenConstrCos", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrCos},
    {"getGenConstrTan", Kind::Method, "(self, genconstr)", nullptr, doc::kGetGenConstrTan},
    {"terminate", Kind::Method, "(self)", Model_terminate, doc::kTerminate},
    {"cbProceed", Kind::Method, "(self)", Model_cbProceed, doc::kCbProceed},
    {"cbStopOneMultiObj", Kind::Method, "(self, objnum)", Model_cbStopOneMultiObj, doc::kCbStopOneMultiObj},
    {"cbGet", Kind::Method, "(self, what)", Model_cbGet},
    {"_map_coldata_to_vars", Kind::StaticMethod, "(coldata, v, dtype=None)", Model__map_coldata_to_vars},
    {"cbGetNodeRel", Kind::Method, "(self, vars)", Model_cbGetNodeRel},
    {"cbGetSolution", Kind::Method, "(self, vars)", Model_cbGetSolution},
    {"cbSetSolution", Kind::Method, "(self, vars, solution)", Model_cbSetSolution},
    {"cbUseSolution", Kind::Method, "(self)", Model_cbUseSolution},
    {"cbCut", Kind::Method, "(self, lhs, sense=None, rhs=None)", Model_cbCut},
    {"cbLazy", Kind::Method, "(self, lhs, sense=None, rhs=None)", Model_cbLazy},
    {"__cbCutOrLazy", Kind::Method, "(self, lhs, sense, isCut)", Model___cbCutOrLazy},
    {"__getupdatemode", Kind::Method, "(self)", Model___getupdatemode},
};

// 70 rows in the first half (69 functions and the nested class), 82 in the
// second.
static_assert(sizeof(kModelMembers) / sizeof(kModelMembers[0]) == 70 + 82);

constexpr ClassDecl kModel = class_decl("Model", "object", doc::kModel, kModelMembers);

// QLXStringIO: the class StringIO of a module named StringIO when the host
// has one, else io.StringIO. Only the ImportError family (the kept builtin,
// subclasses included) of the first attempt is caught; any other error of it,
// and any error of the fallback, ends the import.
void bind_qlxstringio() {
  Ref cls;
  try {
    cls = import_from("StringIO", "StringIO");
  } catch (const PyErrSet &) {
    if (!PyErr_ExceptionMatches(kept_builtin("ImportError"))) throw;
    PyErr_Clear();
    cls = import_from("io", "StringIO");
  }
  bind("QLXStringIO", cls.get());
}

}  // namespace

void unit_model() {
  import_module("types");
  import_module("gc");
  import_module("itertools");
  import_module("re");
  import_module("dis");
  import_module("numbers");
  bind_qlxstringio();
  define_class(kModel);
}

}  // namespace rz
