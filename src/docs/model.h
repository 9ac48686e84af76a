// Doc strings of the class Model and of its members, in the order of the
// class body.
//
// The class doc string opens with its first line; the member doc strings use
// the module's layout: a leading line break, each section heading indented by
// four blanks, its text by six, a blank line between sections.
#pragma once

namespace rz::docs {

// Holds the help text of Model as constant character arrays, one for the class and one per member,
// with no code that runs. A member's array can go through with_signature in method_doc.h, which
// adds the name and the parameter list that the host reads as the signature; the ROUTINE line is
// plain text, so a changed default must be edited in both places. Raw strings need the DOC
// delimiter: this class text contains a closing parenthesis followed by a quote, which would end a
// plain raw string. Several texts describe one protocol together, such as pending changes and
// update(), or the callback methods.
inline constexpr char kModel[] = R"DOC(Quelix model object.  Commonly used methods on this object are:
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

// States the rule for the end of a model's life: after the call the Python object still exists,
// but using it is not allowed. close() refers to this text for its meaning, so the rule must stay
// here.
inline constexpr char kModel_dispose[] = R"DOC(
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

// Gives no note of its own: the ban on later use stands in kModel_dispose and holds here too, as
// the two calls are synonyms.
inline constexpr char kModel_close[] = R"DOC(
    ROUTINE:
      close()

    PURPOSE:
      Synonymous to Model.dispose().

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.close()
    )DOC";

// Changes are lazy, so a variable from addVar is missing here until update() or optimize() has
// run. With 3 variables in the model and 2 just added, the list has 3 entries, and 5 after the
// update.
inline constexpr char kModel_getVars[] = R"DOC(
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

// Linear constraints alone; SOS, quadratic and general constraints have their own getters below.
// As with getVars, a new constraint appears after the next update.
inline constexpr char kModel_getConstrs[] = R"DOC(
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

// The example optimizes first, because the text describes a current solution and a model that was
// not solved has none to report.
inline constexpr char kModel_getJSONSolution[] = R"DOC(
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

// The objects in the list can be passed to getSOS, which gives the type, the members and the
// weights of one of them.
inline constexpr char kModel_getSOSs[] = R"DOC(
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

// Pass an element of the list to getQCRow for its left-hand side. These constraints do not appear
// in getConstrs.
inline constexpr char kModel_getQConstrs[] = R"DOC(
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

// One list for the general constraints of different types. The data of an element is read by the
// getter of its own type, for instance getGenConstrMax for a MAX constraint.
inline constexpr char kModel_getGenConstrs[] = R"DOC(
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

// A name without a match gives None and no exception, so a caller should test the result before
// using it; otherwise the mistake shows up later, at the first use of the variable.
inline constexpr char kModel_getVarByName[] = R"DOC(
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

// Searches the linear constraints, as its return type Constr says. An unknown name gives None, the
// same convention as getVarByName.
inline constexpr char kModel_getConstrByName[] = R"DOC(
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

// The first call with a number makes the environment and a later call with that number returns it,
// so parameters can be set over several calls. In the example, number 0 gets Method 0 without a
// change to the model's own parameters.
inline constexpr char kModel_getConcurrentEnv[] = R"DOC(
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

// Undoes what getConcurrentEnv built up. Because that call creates on demand, asking for number 0
// afterwards makes a new environment, and earlier settings have to be made again.
inline constexpr char kModel_discardConcurrentEnvs[] = R"DOC(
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

// The number counts passes, not objectives. With three objectives of priorities 5, 5 and 2 there
// are two levels: environment 0 governs the pass for priority 5, which covers two objectives, and
// environment 1 the pass for priority 2. As the environment is a copy made at the first call, set
// the model's shared parameters before that call; later changes to the model do not reach it.
inline constexpr char kModel_getMultiobjEnv[] = R"DOC(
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

    NOTES:
      Environment num governs pass num: the num-th priority level, highest
      first. It starts as a copy of the model's parameters at the time it
      is made. The model's TimeLimit and WorkLimit still cover the whole
      optimization; the limits of a pass's environment bound that pass
      alone. A pass that one of them ends with a solution hands it on to
      the next pass; the last pass's status is the model's.
    )DOC";

// The counterpart of getMultiobjEnv. It matters between two runs: without it, a limit such as
// TimeLimit 10 set for one pass would also bound that pass in the next run.
inline constexpr char kModel_discardMultiobjEnvs[] = R"DOC(
    ROUTINE:
      discardMultiobjEnvs()

    PURPOSE:
      Discard all multi-objective environments of the model: every pass of
      later optimizations runs with the model's own parameters.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.discardMultiobjEnvs()
    )DOC";

// The notes fix how a failing callback ends. An ordinary exception is reported through the hook
// and does not reach the caller, so the caller must check for INTERRUPTED. SystemExit and
// KeyboardInterrupt are held back until the run is over and then raised. A pending solution that
// fails to post is the mild case: it is dropped and the run goes on. The example reads objVal
// after checking the status, since a run may end without an optimal solution.
inline constexpr char kModel_optimize[] = R"DOC(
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

    NOTES:
      An exception raised inside the callback function ends the run: it is
      reported through sys.unraisablehook, the callback is not called
      again and the model's status is INTERRUPTED, so that a run whose
      callback failed (a lazy constraint that was never added, say) never
      reports OPTIMAL.  A SystemExit or KeyboardInterrupt raised inside the
      callback stops the run too and is raised again by optimize() once
      the run is over.  A solution that cbSetSolution() left pending and
      that fails to post once the callback has returned (a value that is
      no number, say) is reported the same way and dropped, and the run
      goes on.
    )DOC";

// Does not wait for a result: the returned string is the handle with which a Batch object is made
// later. Pending changes are applied first, so no separate update() is needed before the call.
inline constexpr char kModel_optimizeBatch[] = R"DOC(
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

// Returns None because the result stays with the model. The example gets at it by writing a file
// with the suffix .ilp, and write() picks the kind of data from that suffix.
inline constexpr char kModel_computeIIS[] = R"DOC(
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

// Returns nothing; the outcome is fetched with getTuneResult. Parameters that the tuner must leave
// as they are have to be fixed with fixTuneParam before this call.
inline constexpr char kModel_tune[] = R"DOC(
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

// Needs a finished tune(), whose results it numbers. The settings are not the return value, which
// is None, so assigning the result of the call gains nothing.
inline constexpr char kModel_getTuneResult[] = R"DOC(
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

// Takes single items and containers alike. The slice [1:3] covers the positions 1 and 2, so two
// constraints go. As the removal waits for the next update, positions do not shift in between, and
// several calls in a row can go by the same numbering.
inline constexpr char kModel_remove[] = R"DOC(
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

// With clearall at 0 the solution goes but MIP starts, hints and priorities stay, so a new run can
// still use them. With 1 these go too, for a run that should not depend on earlier input.
inline constexpr char kModel_reset[] = R"DOC(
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

// The reference point for the phrase "at the next update" in the other texts. optimize() applies
// pending changes as well, so the call is needed when changes must be visible before a solve, for
// example to find a new variable through getVars.
inline constexpr char kModel_update[] = R"DOC(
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

// The result is a model of its own, so changes to one do not show in the other. Var and Constr
// objects belong to one model; look them up again in the copy, for instance by name.
inline constexpr char kModel_copy[] = R"DOC(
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

// The suffix is part of the request: "out.mps" writes the model and "out.sol" the solution.
// Renaming a file therefore changes its contents, and the solution form needs a solution to be
// there.
inline constexpr char kModel_write[] = R"DOC(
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

// The entries are read by position: index 2 is the current value and index 5 the default, so
// comparing the two shows whether a parameter was changed. An ambiguous name gives None just like
// an unknown one, so test for None before taking an index.
inline constexpr char kModel_getParamInfo[] = R"DOC(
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

// Replaces and does not add: after the example, terms of an earlier objective are gone, while a
// sense given earlier survives if sense is left out. Quadratic expressions are accepted here but
// not by setObjectiveN.
inline constexpr char kModel_setObjective[] = R"DOC(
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

// The index identifies the objective and the priority orders the passes. In the example, objective
// 0 has priority 2 and so comes before objective 1 with priority 1. Objectives of equal priority
// share a pass, as the notes of getMultiobjEnv describe. The defaults in the ROUTINE line also
// appear in the method's signature, so change both together.
inline constexpr char kModel_setObjectiveN[] = R"DOC(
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

// None and 0 are different requests: None asks for the model objective, 0 for the first objective
// of a multi-objective model. The class of the result depends on whether the objective has
// quadratic terms.
inline constexpr char kModel_getObjective[] = R"DOC(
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

// The two lists run in parallel, so they need equal lengths. The example has the points (1, 1),
// (3, 2) and (5, 4): slope 0.5 up to x = 3 and slope 1 after it, which puts x = 2 at 1.5 and x = 4
// at 3.
inline constexpr char kModel_setPWLObj[] = R"DOC(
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

// Returns pairs where setPWLObj takes two lists. The points set in that text's example come back
// as (1, 1), (3, 2) and (5, 4), so they must be split before they are passed in again.
inline constexpr char kModel_getPWLObj[] = R"DOC(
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

// A pattern is a shorthand and must be unambiguous: "Time*" works as long as a single parameter
// name starts that way. The word "default" restores one parameter, whereas resetParams restores
// them all.
inline constexpr char kModel_setParam[] = R"DOC(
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

// Acts on the parameters of the model and leaves its data alone; reset() is the call for solution
// information. The two are easily confused by name.
inline constexpr char kModel_resetParams[] = R"DOC(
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

// Adds data to an existing model, with the suffix deciding its kind, as in write(). With a
// wildcard one file is read, the first match, so a pattern that fits several files does not load
// them all.
inline constexpr char kModel_read[] = R"DOC(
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

// The second argument switches the meaning: without it the name is looked up as a model attribute,
// with it as an attribute of the elements. The result takes the form of objs, so a dict of
// variables gives a dict with the same keys, and a list gives values in list order.
inline constexpr char kModel_getAttr[] = R"DOC(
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

inline constexpr char kModel_setAttr[] = R"DOC(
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

// Useful to mark phases of a program between the solver's own log lines, since the text goes to
// the same log.
inline constexpr char kModel_message[] = R"DOC(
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

// The original stays a MIP model; the work is done on a new one. A binary variable may then take a
// value such as 0.5. As general constraints are dropped and not approximated, the result can allow
// more than the integrality change alone would.
inline constexpr char kModel_relax[] = R"DOC(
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

// Needs a current solution, since the integer variables are fixed at its values. An integer
// variable with the value 3 can then take nothing but 3, and what is left to decide are the
// continuous variables.
inline constexpr char kModel_fixed[] = R"DOC(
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

// Presolve may remove or merge rows and columns, so positions in the new model need not match
// those of the original. The example prints the size of the result for comparison.
inline constexpr char kModel_presolve[] = R"DOC(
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

// Rows and columns swap their roles in a dual, so the variables of the new model correspond to
// constraints of the original.
inline constexpr char kModel_dualize[] = R"DOC(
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

// Keeps the constraints and removes the objective, so any feasible point is as good as another.
// The original keeps its objective, as the change is made on a copy.
inline constexpr char kModel_feasibility[] = R"DOC(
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

// Applies to models with integer variables and a quadratic objective, as the abbreviation MIQP
// says. The original model is left as it was and a new one is returned.
inline constexpr char kModel_linearize[] = R"DOC(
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

// The scenario is not an argument: it is read from ScenarioNumber, so that parameter must be set
// first, as in the example. A call without that step uses whatever value the parameter has at the
// time.
inline constexpr char kModel_singleScenarioModel[] = R"DOC(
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

// Changes the model itself, so take a copy() first if the original is still needed. The example
// relaxes the linear constraints and keeps the variable bounds hard. With minrelax False nothing
// is solved and the result is 0, hence the optimize() that follows.
inline constexpr char kModel_feasRelaxS[] = R"DOC(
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

// The general form of feasRelaxS, with a penalty for each bound and row. Each penalty list runs
// parallel to its objects: lbpen and ubpen to vars, rhspen to constrs. In the example lbpen and
// constrs are None, so the upper bounds alone may be relaxed, each with penalty 1.0. As in the
// simple form, the model is changed in place and minrelax False returns 0.
inline constexpr char kModel_feasRelax[] = R"DOC(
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

// With a list of names, each attribute becomes a column, so "LB" and "UB" are printed side by side
// for the names that start with x. Some elements may be left out even with the filter "*", so this
// is output for reading; getAttr gives the full set of values.
inline constexpr char kModel_printAttr[] = R"DOC(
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

// Concerns the solution, so it follows an optimize() in the example. printStats is the counterpart
// for the model data and needs no solve.
inline constexpr char kModel_printQuality[] = R"DOC(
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

// The ranges show how far apart the coefficients lie: from 0.001 to 1000000 is nine orders of
// magnitude, which is a common source of numerical trouble.
inline constexpr char kModel_printStats[] = R"DOC(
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

// Without bounds a variable lies between 0 and infinity, so one that may be negative needs an
// explicit lb. Other texts build on that default. In the example x lies in [0, 1], and y is binary
// with objective coefficient 2. The column argument enters the variable into existing rows, which
// saves a chgCoeff call for each row.
inline constexpr char kModel_addVar[] = R"DOC(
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

// Because *indexes takes the positional arguments, bounds and types must be given by keyword. The
// call addVars(3, 4) makes 12 variables with the keys (0, 0) to (2, 3) and, for the base name x,
// the names x[0,0] to x[2,3]. A list of scalars gives the scalars as keys, so y["a"] is the first
// variable of the second example.
inline constexpr char kModel_addVars[] = R"DOC(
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

// The signature shows None where addVar shows numbers; the real defaults are told in words, so
// they must be kept up by hand. Broadcasting follows NumPy: for shape (3, 4), a list of 4 lower
// bounds applies to each of the 3 rows. The example makes 12 variables, each with the lower bound
// -1.
inline constexpr char kModel_addMVar[] = R"DOC(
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

// The restricted form of addConstr for linear constraints. Variables may stand on either side: x -
// y >= 0 and x >= y say the same. A comparison already carries sense and right-hand side, which is
// why both are optional.
inline constexpr char kModel_addLConstr[] = R"DOC(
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

// The type of the argument decides the result: x + y <= 1 gives a Constr, the squared form a
// QConstr, and max_ or the >> form a GenConstr. In the indicator example the parentheses are
// needed, as >> binds tighter than == and <= in Python.
inline constexpr char kModel_addConstr[] = R"DOC(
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

// The quadratic counterpart of addLConstr: it returns a QConstr, whose attributes have the QC
// prefix. The example keeps the point (x, y) within a circle of radius 2, because 4.0 is the
// square of the radius.
inline constexpr char kModel_addQConstr[] = R"DOC(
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

// One constraint covers both limits, and the extra variable has consequences: a model with 2
// variables has 3 after the update. Code that counts variables, or passes arrays with one entry
// per variable, must allow for it.
inline constexpr char kModel_addRange[] = R"DOC(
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

// The keys come from the loop variables: with I = [0, 1] and J = [0, 1, 2] there are 6
// constraints, and c[1, 2] is the one for i = 1 and j = 2. The generator has its own parentheses
// because Python demands them when another argument follows.
inline constexpr char kModel_addConstrs[] = R"DOC(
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

// The shapes must agree: A with 5 rows and 10 columns needs 10 variables and 5 right-hand sides,
// and gives 5 constraints. When x is None the columns stand for the model's variables by position,
// so A then needs as many columns as the model has variables.
inline constexpr char kModel_addMConstr[] = R"DOC(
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

// Gives one constraint, whatever the size of Q, and so returns a QConstr and not a matrix object.
// In the example Q is all ones, so the left-hand side is the square of x[0] + x[1], and the point
// (0.5, 0.5) meets the limit 1.0 exactly. Leaving out xQ_L and xQ_R makes Q refer to all the
// model's variables, and its size must fit that.
inline constexpr char kModel_addMQConstr[] = R"DOC(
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

// Rows and columns follow the positions of getConstrs and getVars: a model with 5 linear
// constraints and 10 variables gives shape (5, 10). Quadratic, SOS and general constraints are not
// in it.
inline constexpr char kModel_getA[] = R"DOC(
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

// The order of the optional arguments differs from addMQConstr: here sense comes last, after the
// variables, and None keeps the current one. The example has no quadratic part, so it passes None
// for Q and for both of its variable lists, and maximizes the sum of the 10 entries of x.
inline constexpr char kModel_setMObjective[] = R"DOC(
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

// The weights give the members their order, which matters for type 2, where at most two members
// may be nonzero and must be neighbours. In the example the order is x, y, z, the same as with the
// default weights 1, 2, 3. Type 1 allows one nonzero member.
inline constexpr char kModel_addSOS[] = R"DOC(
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

// Numbers among the operands merge with the constant by the same operation: [x, 5] with constant
// 3.0 means max(x, 5). With x = 1 and y = 2 the example sets z to 3. The second line of the
// example states the same constraint through addConstr.
inline constexpr char kModel_addGenConstrMax[] = R"DOC(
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

// Here the smallest number wins: [x, 5] with constant 3.0 means min(x, 3). None must not be read
// as 0, since a constant 0 would cap the result at 0 while None sets no cap.
inline constexpr char kModel_addGenConstrMin[] = R"DOC(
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

// addVar gives a lower bound of 0 by default, and for such an argvar the constraint merely says
// resvar = argvar. To be of use, argvar needs a negative lower bound; then argvar = -2 gives
// resvar = 2.
inline constexpr char kModel_addGenConstrAbs[] = R"DOC(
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

// The relation holds both ways: resvar is 1 exactly when each operand is 1. With x = 1 and y = 0
// the example forces z to 0.
inline constexpr char kModel_addGenConstrAnd[] = R"DOC(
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

// resvar is 0 exactly when each operand is 0. With x = 1 and y = 0 the example forces z to 1,
// where the AND form gives 0.
inline constexpr char kModel_addGenConstrOr[] = R"DOC(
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

// For the operands 3 and -4 the norm 0 gives 2 (the number of nonzero entries), norm 1 gives 7,
// norm 2 gives 5 and QLX.INFINITY gives 4. Operands that may be negative need a lower bound below
// addVar's default of 0.
inline constexpr char kModel_addGenConstrNorm[] = R"DOC(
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

// The implication runs one way. In the first example b = 1 enforces x + y <= 4, while b = 0 says
// nothing about x and y, and x + y <= 4 does not force b to 1. The two examples together give b a
// meaning on each side. addConstr takes the same thing in the >> form.
inline constexpr char kModel_addGenConstrIndicator[] = R"DOC(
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

// Between breakpoints the function is interpolated: with the points (0, 1.5), (1, 0) and (2, 3) of
// the example, x = 0.5 gives y = 0.75 and x = 1.5 gives y = 1.5. Unlike setPWLObj, which shapes
// the objective, this ties two variables of the model together.
inline constexpr char kModel_addGenConstrPWL[] = R"DOC(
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

// The order of the coefficients is the usual trap. The example [2, 0, 0, 1, 1] has five entries
// and so degree 4: y = 2x^4 + x + 1, which is 4 at x = 1. Zeros for missing powers must be written
// out, as they hold the places of the others.
inline constexpr char kModel_addGenConstrPoly[] = R"DOC(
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

// The argument comes before the result here, the reverse of addGenConstrMax and its kin, where
// resvar is first. x = 0 gives y = 1, and y stays positive, so the default lower bound of 0 on y
// does no harm.
inline constexpr char kModel_addGenConstrExp[] = R"DOC(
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

// Maps x = 0 to 0.5 and keeps y between 0 and 1. With addVar's default lower bound of 0 on x, y
// cannot fall below 0.5, so x usually needs a negative lower bound.
inline constexpr char kModel_addGenConstrLogistic[] = R"DOC(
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

// The base stands third, before the name. For base 3.0 and x = 2 the result is 9. A base that is
// not positive has no real power for every x, hence the condition.
inline constexpr char kModel_addGenConstrExpA[] = R"DOC(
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

// The logarithm is negative for x below 1. If y keeps addVar's default lower bound of 0, the
// constraint also forces x to be at least 1, so give y a negative lower bound where smaller values
// of x matter.
inline constexpr char kModel_addGenConstrLog[] = R"DOC(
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

// The example has base 10, so x = 100 gives y = 2. As with the natural logarithm, a default lower
// bound of 0 on y cuts off part of the range, here the values of x below 1.
inline constexpr char kModel_addGenConstrLogA[] = R"DOC(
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

// The roles are swapped against EXPA: here the variable is the base and a the fixed exponent. x =
// 3 with the exponent 2.0 gives 9, and addGenConstrExpA with base 2.0 would give 8.
inline constexpr char kModel_addGenConstrPow[] = R"DOC(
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

// The angle is in radians. y ranges over -1 to 1, but with addVar's default lower bound of 0 on y,
// the values of x with a negative sine become infeasible.
inline constexpr char kModel_addGenConstrSin[] = R"DOC(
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

// x = 0 gives y = 1. As for the sine, y needs a lower bound of -1 for the full range of the
// function.
inline constexpr char kModel_addGenConstrCos[] = R"DOC(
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

// The tangent grows without limit near odd multiples of half pi, so bounds on x that stay within
// one branch keep the constraint manageable. Negative values need a negative lower bound on y.
inline constexpr char kModel_addGenConstrTan[] = R"DOC(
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

// Row first, column second, as in the matrix that getA returns. For several entries of one row or
// column, getRow and getCol save repeated calls.
inline constexpr char kModel_getCoeff[] = R"DOC(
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

// Shares the argument order of getCoeff. Until update() runs, the matrix keeps its old entry, so a
// getCoeff right after this call does not yet show 2.0.
inline constexpr char kModel_chgCoeff[] = R"DOC(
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

// The Column has the type that addVar takes as its column argument, so a new variable can be given
// the same coefficients as an existing one.
inline constexpr char kModel_getCol[] = R"DOC(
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

// Gives the variables with their coefficients, not the whole constraint: the right-hand side is an
// attribute, "RHS", and has to be read separately.
inline constexpr char kModel_getRow[] = R"DOC(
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

// The two lists run in parallel, weights[i] belonging to vars[i]. The tuple has the order of
// addSOS's arguments, so it can be unpacked into that call to rebuild the constraint.
inline constexpr char kModel_getSOS[] = R"DOC(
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

// The quadratic counterpart of getRow. It takes a QConstr, such as an element of getQConstrs, and
// the right-hand side is the separate attribute "QCRHS".
inline constexpr char kModel_getQCRow[] = R"DOC(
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

// The tuple has the argument order of addGenConstrMax. The constant is the merged one: numbers
// that were given among the operands are part of it and do not come back in vars.
inline constexpr char kModel_getGenConstrMax[] = R"DOC(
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

// Mirrors the MAX getter in form, but needs a constraint of type MIN. As there, numbers given as
// operands come back within the constant.
inline constexpr char kModel_getGenConstrMin[] = R"DOC(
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

// The order is result first, then argument, as in addGenConstrAbs. The function getters, such as
// the one for EXP, return the argument first.
inline constexpr char kModel_getGenConstrAbs[] = R"DOC(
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

// vars is a list even for a single operand, so the tuple has two entries however many operands
// there are.
inline constexpr char kModel_getGenConstrAnd[] = R"DOC(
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

// The same form as the result for AND, so the tuple alone does not tell the two types apart; the
// caller has to keep track of which getter was used.
inline constexpr char kModel_getGenConstrOr[] = R"DOC(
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

// For the maximum norm the third entry is a floating-point infinity, so compare it as such and do
// not convert it to an integer, which fails for infinity in Python.
inline constexpr char kModel_getGenConstrNorm[] = R"DOC(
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

// The linear part comes back taken apart into expression, sense and number. These fit the lhs,
// sense and rhs arguments of addGenConstrIndicator, so the tuple can be passed on in the same
// order. When b is 0 and binval is 1, the linear part is not in force.
inline constexpr char kModel_getGenConstrIndicator[] = R"DOC(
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

// The two lists have equal length, with xpts[i] and ypts[i] forming one breakpoint. getPWLObj
// returns its points as pairs instead, so code cannot treat the two results alike.
inline constexpr char kModel_getGenConstrPWL[] = R"DOC(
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

// The coefficients keep the order of addGenConstrPoly, the highest power first: a list of five
// entries means degree 4, and the last entry is the constant term.
inline constexpr char kModel_getGenConstrPoly[] = R"DOC(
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

// Two entries, x before y. The name and the approximation options given to addGenConstrExp are not
// part of the tuple.
inline constexpr char kModel_getGenConstrExp[] = R"DOC(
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

// The third entry is the base, whereas the same place in the POW result is the exponent. For a =
// 3.0 the relation is y = 3^x.
inline constexpr char kModel_getGenConstrExpA[] = R"DOC(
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

// Belongs to the natural logarithm. A constraint made with a base is of type LOGA and has its own
// getter, which also returns that base.
inline constexpr char kModel_getGenConstrLog[] = R"DOC(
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

// The base comes third, in the place it has among the arguments of addGenConstrLogA.
inline constexpr char kModel_getGenConstrLogA[] = R"DOC(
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

// The third entry is the exponent, so (x, y, 2.0) means y = x^2 and not y = 2^x, which would be
// type EXPA.
inline constexpr char kModel_getGenConstrPow[] = R"DOC(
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

// Two entries suffice, as the logistic function has no parameter of its own.
inline constexpr char kModel_getGenConstrLogistic[] = R"DOC(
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

// Returns the argument before the result: for y = sin(x) the tuple is (x, y). Swapping the two
// when unpacking raises no error, as both are Var objects.
inline constexpr char kModel_getGenConstrSin[] = R"DOC(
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

// The same two-entry form as for SIN, so the getter that was called is what tells the function.
inline constexpr char kModel_getGenConstrCos[] = R"DOC(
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

// Completes the getters for the trigonometric types; x is again the angle and y the value.
inline constexpr char kModel_getGenConstrTan[] = R"DOC(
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

// The example shows a limit of 60 seconds made by hand. The check on where comes first, because
// cbGet accepts a code only in the callbacks that allow it, and the and operator skips the second
// test otherwise.
inline constexpr char kModel_terminate[] = R"DOC(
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

// Ends the current phase and not the run, unlike terminate(). The example leaves presolve early
// and lets the optimization go on from there.
inline constexpr char kModel_cbProceed[] = R"DOC(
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

// Lies between cbProceed and terminate: one objective is given up and the others are still solved.
// In practice a condition belongs in front of the call, as the example would stop objective 0 at
// its first MULTIOBJ callback.
inline constexpr char kModel_cbStopOneMultiObj[] = R"DOC(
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

// Writes into the log and returns None, so the text cannot be captured from the call's result. For
// a file, write() is the way.
inline constexpr char kModel_display[] = R"DOC(
    ROUTINE:
      display(obj=None)

    PURPOSE:
      Write the model, or one of its constraints, as readable text into the
      model's log: the objective sense and objective, the linear and
      quadratic constraints, the bounds, the binary and the general integer
      variables.

    ARGUMENTS:
      obj (optional): None for the whole model, or a Constr or QConstr of
        the model for that constraint alone.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.display()
      model.display(model.getConstrs()[0])
    )DOC";

// Takes the value at the time of the call, so set the parameter first, then fix it, then call
// tune().
inline constexpr char kModel_fixTuneParam[] = R"DOC(
    ROUTINE:
      fixTuneParam(paramname)

    PURPOSE:
      Fix a parameter at its current value of this model's environment, so
      that the tuner leaves it unchanged.

    ARGUMENTS:
      paramname (str): The name of the parameter.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.fixTuneParam("Method")
    )DOC";

// A hint before reading: it returns None, and the values are still read with getAttr. It pays when
// the same attribute is read for many elements.
inline constexpr char kModel_prefetchAttr[] = R"DOC(
    ROUTINE:
      prefetchAttr(attrname)

    PURPOSE:
      Ask the library to fetch an attribute ahead of the reads that follow.

    ARGUMENTS:
      attrname (str): The name of the attribute, of the model or of its
        elements.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.prefetchAttr("X")
    )DOC";

// With 3 variables the shape is (3, 3) even when few of them have quadratic terms; the entries
// list the nonzero places. The linear part of the objective is not included.
inline constexpr char kModel_getQ[] = R"DOC(
    ROUTINE:
      getQ()

    PURPOSE:
      Retrieve the quadratic part of the objective as a sparse matrix.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A scipy.sparse COO matrix of shape (NumVars, NumVars); rows and
      columns are the variables' positions in the model.

    EXAMPLE:
      Q = model.getQ()
    )DOC";

// Which codes are valid depends on where, so the example tests where before it asks for
// MIP_OBJBST. A code from another phase is not allowed.
inline constexpr char kModel_cbGet[] = R"DOC(
    ROUTINE:
      cbGet(what)

    PURPOSE:
      Query information from within a callback.

    ARGUMENTS:
      what (int): The information wanted, one of the what codes of
        QLX.Callback that the callback's where allows.

    RETURN VALUE:
      The requested value.

    EXAMPLE:
      def mycallback(model, where):
        if where == QLX.Callback.MIP:
          print(model.cbGet(QLX.Callback.MIP_OBJBST))

    NOTES:
      Only callable from a callback function.
    )DOC";

inline constexpr char kModel_cbGetNodeRel[] = R"DOC(
    ROUTINE:
      cbGetNodeRel(vars)

    PURPOSE:
      Retrieve values of the node relaxation from within a MIPNODE callback.

    ARGUMENTS:
      vars: A Var, an MVar, or a list or dict of Var objects.

    RETURN VALUE:
      The relaxation value of each variable, in the form of vars.

    EXAMPLE:
      def mycallback(model, where):
        if where == QLX.Callback.MIPNODE:
          print(model.cbGetNodeRel(model._vars))

    NOTES:
      Only callable from a MIPNODE callback; a node whose relaxation is
      not available raises a QuelixError.
    )DOC";

// Describes a new incumbent, so integer variables have integral values up to a tolerance, unlike
// those of cbGetNodeRel. A test such as > 0.5 is the usual way to read a binary variable from it.
inline constexpr char kModel_cbGetSolution[] = R"DOC(
    ROUTINE:
      cbGetSolution(vars)

    PURPOSE:
      Retrieve values of the new incumbent from within a MIPSOL callback.

    ARGUMENTS:
      vars: A Var, an MVar, or a list or dict of Var objects.

    RETURN VALUE:
      The solution value of each variable, in the form of vars.

    EXAMPLE:
      def mycallback(model, where):
        if where == QLX.Callback.MIPSOL:
          print(model.cbGetSolution(model._vars))

    NOTES:
      Only callable from a MIPSOL or MULTIOBJ callback.
    )DOC";

// The first of two steps: values are recorded here and offered either by cbUseSolution or when the
// callback returns. Values may be recorded for some of the variables, as the call takes just the
// ones in vars. A value that cannot be posted after the return is reported and dropped, as the
// notes of optimize() say.
inline constexpr char kModel_cbSetSolution[] = R"DOC(
    ROUTINE:
      cbSetSolution(vars, solution)

    PURPOSE:
      Record values of variables in a solution to be offered to the
      library from within a callback.

    ARGUMENTS:
      vars: A Var, or a list or dict of Var objects.
      solution: The value, or the values in the same form as vars.

    RETURN VALUE:
      None.

    EXAMPLE:
      def mycallback(model, where):
        if where == QLX.Callback.MIPNODE:
          model.cbSetSolution(model._vars, model._heuristic())

    NOTES:
      A solution still pending when the callback function returns is
      offered by the library then.
    )DOC";

// Offers at once what would otherwise wait for the end of the callback, which is how the callback
// learns the objective value. Test the result against None and not for truth, since an objective
// value of 0.0 counts as false in Python.
inline constexpr char kModel_cbUseSolution[] = R"DOC(
    ROUTINE:
      cbUseSolution()

    PURPOSE:
      Offer the solution recorded by cbSetSolution to the library now.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The objective value of the offered solution, or None when no
      solution was pending.

    EXAMPLE:
      def mycallback(model, where):
        if where == QLX.Callback.MIPNODE:
          model.cbSetSolution(model._vars, model._heuristic())
          objval = model.cbUseSolution()
    )DOC";

// A cut may remove fractional points but not an integer feasible one. If x and y are binary and
// the model already rules out both being 1, x + y <= 1 removes (0.7, 0.7) and no valid solution. A
// constraint that does remove integer points belongs in cbLazy.
inline constexpr char kModel_cbCut[] = R"DOC(
    ROUTINE:
      cbCut(lhs, sense=None, rhs=None)

    PURPOSE:
      Add a cutting plane to the MIP model from within a MIPNODE callback.

    ARGUMENTS:
      lhs: A TempConstr (x + y <= 1), or the left-hand side.
      sense (optional): The sense of the cut, when lhs is no TempConstr.
      rhs (optional): The right-hand side, when lhs is no TempConstr.

    RETURN VALUE:
      None.

    EXAMPLE:
      def mycallback(model, where):
        if where == QLX.Callback.MIPNODE:
          model.cbCut(x + y <= 1)

    NOTES:
      The cut must be linear and may not cut off an integer feasible
      solution.
    )DOC";

// Lazy constraints are part of the model's meaning and may reject an integer solution, which cuts
// may not. The MIPSOL case is the essential one, because there a new incumbent can still be
// refused. Set LazyConstraints to 1 before optimize() is called, since the parameter applies to
// the whole solve.
inline constexpr char kModel_cbLazy[] = R"DOC(
    ROUTINE:
      cbLazy(lhs, sense=None, rhs=None)

    PURPOSE:
      Add a lazy constraint to the MIP model from within a MIPSOL or
      MIPNODE callback.

    ARGUMENTS:
      lhs: A TempConstr (x + y <= 1), or the left-hand side.
      sense (optional): The sense of the constraint, when lhs is no
        TempConstr.
      rhs (optional): The right-hand side, when lhs is no TempConstr.

    RETURN VALUE:
      None.

    EXAMPLE:
      def mycallback(model, where):
        if where == QLX.Callback.MIPSOL:
          model.cbLazy(x + y <= 1)

    NOTES:
      The parameter LazyConstraints must be 1 for the solve.
    )DOC";

}  // namespace rz::docs
