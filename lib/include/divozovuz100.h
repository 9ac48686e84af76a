/*
 * divozovuz100: the optimizer library's public C interface.
 *
 * Conventions for every function below:
 *  - Handles (QLXenv*, QLXmodel*, QLXbatch*) are opaque and owned by the
 *    library; every function checks them and answers a NULL, freed or foreign
 *    handle ("an invalid handle") with QLX_ERROR_NULL_ARGUMENT (or the NULL,
 *    0 or -1 its documentation names), never a crash. The reason is then kept
 *    as the text that QLXgeterrormsg(NULL) returns on the calling thread.
 *  - Functions return 0 on success or an error code (QLX_ERROR_*). The text of
 *    the last error is kept on the object concerned and read with
 *    QLXgeterrormsg / QLXgetmerrormsg.
 *  - Any function that returns a code may also return QLX_ERROR_OUT_OF_MEMORY
 *    when memory runs out, and QLX_ERROR_INVALID_ARGUMENT with a text that
 *    begins "Internal error" should the library fail unexpectedly; the
 *    @returns lists below do not repeat these two cases.
 *  - Texts returned by the library are owned by it and stay valid until the
 *    next call on the same object; arrays passed in are owned by the caller and
 *    are read during the call only.
 *  - Arrays passed out are allocated by the caller with the length that each
 *    @param names (usually a count read first: the two-call protocol); NULL
 *    array pointers are skipped where a function says so. The only memory the
 *    caller releases is the JSON texts, with QLXfree.
 *  - Positions of elements (variables, constraints, ...) are 0-based.
 *  - Doubles at or beyond +-QLX_INFINITY (1e100) are infinite where a bound,
 *    right-hand side or limit is meant, and are stored and reported as exactly
 *    +-1e100. NaN is never taken into a model or an environment.
 *  - Calls that change or free a model, or change the parameters of one of its
 *    environments, return QLX_ERROR_OPTIMIZATION_IN_PROGRESS while a run of that
 *    model (QLXoptimize, QLXcomputeIIS, QLXtunemodel) is in progress, for
 *    example when called from its callback.
 *  - Every text that crosses this interface is UTF-8.
 */
#ifndef DIVOZOVUZ100_H
#define DIVOZOVUZ100_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QLX_API __attribute__((visibility("default")))
#else
#define QLX_API
#endif

/* Version of this library; an environment refuses another major version. */
#define QLX_VERSION_MAJOR 10
#define QLX_VERSION_MINOR 0
#define QLX_VERSION_TECHNICAL 0

/* Numeric conventions. */
#define QLX_INFINITY 1e100
#define QLX_UNDEFINED 1e101
/* A range constraint's bound at or beyond +-QLX_RANGE_INFINITY is infinite
   (QLXaddrangeconstr): 1e25, less a relative 1e-9 for constants that a
   caller folds into the bounds. */
#define QLX_RANGE_INFINITY 0.999999999e25
#define QLX_MAXINT 2000000000
#define QLX_MAX_NAMELEN 255
#define QLX_MAX_STRLEN 512
#define QLX_MAX_TAGLEN 10240
#define QLX_MAX_CONCURRENT 64

/* Caps on the counts that size a model's lists, so that one integer (NumObj,
 * an objective index, NumScenarios, NumStart, StartNumber, a multi-objective
 * environment number) cannot ask for unbounded memory. No real model comes
 * near them, and at the cap the lists, still empty, take some 10 MB
 * (objectives), 25 MB (scenarios) and 3 MB (starts). Larger counts are
 * refused with QLX_ERROR_VALUE_OUT_OF_RANGE. */
#define QLX_MAX_OBJECTIVES 100000
#define QLX_MAX_SCENARIOS 100000
#define QLX_MAX_STARTS 100000

/* Variable types, senses, model senses. */
#define QLX_CONTINUOUS 'C'
#define QLX_BINARY 'B'
#define QLX_INTEGER 'I'
#define QLX_SEMICONT 'S'
#define QLX_SEMIINT 'N'
#define QLX_LESS_EQUAL '<'
#define QLX_GREATER_EQUAL '>'
#define QLX_EQUAL '='
#define QLX_MINIMIZE 1
#define QLX_MAXIMIZE -1

/* Basis statuses. */
#define QLX_BASIC 0
#define QLX_NONBASIC_LOWER -1
#define QLX_NONBASIC_UPPER -2
#define QLX_SUPERBASIC -3

/* SOS types. */
#define QLX_SOS_TYPE1 1
#define QLX_SOS_TYPE2 2

/* General-constraint types (the GenConstrType attribute). */
#define QLX_GENCONSTR_MAX 0
#define QLX_GENCONSTR_MIN 1
#define QLX_GENCONSTR_ABS 2
#define QLX_GENCONSTR_AND 3
#define QLX_GENCONSTR_OR 4
#define QLX_GENCONSTR_NORM 5
#define QLX_GENCONSTR_INDICATOR 6
#define QLX_GENCONSTR_PWL 7
#define QLX_GENCONSTR_POLY 8
#define QLX_GENCONSTR_EXP 9
#define QLX_GENCONSTR_EXPA 10
#define QLX_GENCONSTR_LOG 11
#define QLX_GENCONSTR_LOGA 12
#define QLX_GENCONSTR_POW 13
#define QLX_GENCONSTR_SIN 14
#define QLX_GENCONSTR_COS 15
#define QLX_GENCONSTR_TAN 16
#define QLX_GENCONSTR_LOGISTIC 17

/* Parameter flag bits (QLXgetparamflags). */
#define QLX_PARAMFLAG_NOT_LISTED 0x10 /* never listed among changed parameters */
#define QLX_PARAMFLAG_HIDDEN 0x20     /* secret: value hidden in listings, never logged or written */

/* Parameter types (QLXgetparamtype) and attribute data and object types. */
#define QLX_PARAM_INT 1
#define QLX_PARAM_DOUBLE 2
#define QLX_PARAM_STRING 3
#define QLX_ATTRTYPE_CHAR 0
#define QLX_ATTRTYPE_INT 1
#define QLX_ATTRTYPE_DOUBLE 2
#define QLX_ATTRTYPE_STRING 3
#define QLX_OBJ_MODEL 0
#define QLX_OBJ_VAR 1
#define QLX_OBJ_CONSTR 2
#define QLX_OBJ_SOS 3
#define QLX_OBJ_QCONSTR 4
#define QLX_OBJ_GENCONSTR 5

/* Optimization status codes (the Status attribute). */
#define QLX_LOADED 1
#define QLX_OPTIMAL 2
#define QLX_INFEASIBLE 3
#define QLX_INF_OR_UNBD 4
#define QLX_UNBOUNDED 5
#define QLX_CUTOFF 6
#define QLX_ITERATION_LIMIT 7
#define QLX_NODE_LIMIT 8
#define QLX_TIME_LIMIT 9
#define QLX_SOLUTION_LIMIT 10
#define QLX_INTERRUPTED 11
#define QLX_NUMERIC 12
#define QLX_SUBOPTIMAL 13
#define QLX_INPROGRESS 14
#define QLX_USER_OBJ_LIMIT 15
#define QLX_WORK_LIMIT 16
#define QLX_MEM_LIMIT 17

/* Error codes. */
#define QLX_ERROR_OUT_OF_MEMORY 10001
#define QLX_ERROR_NULL_ARGUMENT 10002
#define QLX_ERROR_INVALID_ARGUMENT 10003
#define QLX_ERROR_UNKNOWN_ATTRIBUTE 10004
#define QLX_ERROR_DATA_NOT_AVAILABLE 10005
#define QLX_ERROR_INDEX_OUT_OF_RANGE 10006
#define QLX_ERROR_UNKNOWN_PARAMETER 10007
#define QLX_ERROR_VALUE_OUT_OF_RANGE 10008
#define QLX_ERROR_CALLBACK 10011
#define QLX_ERROR_FILE_READ 10012
#define QLX_ERROR_FILE_WRITE 10013
#define QLX_ERROR_NUMERIC 10014
#define QLX_ERROR_IIS_NOT_INFEASIBLE 10015
#define QLX_ERROR_NOT_FOR_MIP 10016
#define QLX_ERROR_OPTIMIZATION_IN_PROGRESS 10017
#define QLX_ERROR_DUPLICATES 10018
#define QLX_ERROR_NODEFILE 10019
#define QLX_ERROR_Q_NOT_PSD 10020
#define QLX_ERROR_QCP_EQUALITY_CONSTRAINT 10021
#define QLX_ERROR_NETWORK 10022
#define QLX_ERROR_JOB_REJECTED 10023
#define QLX_ERROR_NOT_SUPPORTED 10024
#define QLX_ERROR_EXCEED_2B_NONZEROS 10025
#define QLX_ERROR_INVALID_PIECEWISE_OBJ 10026
#define QLX_ERROR_UPDATEMODE_CHANGE 10027
#define QLX_ERROR_CLOUD 10028
#define QLX_ERROR_MODEL_MODIFICATION 10029
#define QLX_ERROR_CSWORKER 10030
#define QLX_ERROR_TUNE_MODEL_TYPES 10031
#define QLX_ERROR_SECURITY 10032

typedef struct QLXenv QLXenv;
typedef struct QLXmodel QLXmodel;
typedef struct QLXbatch QLXbatch;

/* A log callback receives one log line (NUL-terminated UTF-8, ending in one
 * newline for the library's own lines) and the registered user data. It is
 * called on the thread that called into the library; its result is ignored. */
typedef int (*QLXlogcallbackfn)(const char *msg, void *logdata);

/* ==== Library, platform and error texts ================================= */

/**
 * The version of this library.
 * @param majorP      NULL, or receives QLX_VERSION_MAJOR.
 * @param minorP      NULL, or receives QLX_VERSION_MINOR.
 * @param technicalP  NULL, or receives QLX_VERSION_TECHNICAL.
 */
QLX_API void QLXversion(int *majorP, int *minorP, int *technicalP);

/**
 * The platform this library was built for: "linux64", "armlinux64", "mac64",
 * "macarm64", "win64" or "unknown".
 * @returns A static text owned by the library, valid for the life of the
 *          process; never NULL.
 */
QLX_API const char *QLXplatform(void);

/**
 * Whether the process runs inside a container.
 * @returns 1 when a container marker was found (/.dockerenv, /run/.containerenv,
 *          or a container runtime named in the control groups of process 1), else 0.
 */
QLX_API int QLXisContainer(void);

/**
 * The text of the last error kept on an environment.
 * Successful calls leave the text as it was; "" until the first error. Texts
 * are at most QLX_MAX_STRLEN - 1 bytes (a longer one is cut and ends in "...").
 * @param env  An environment of any kind (user, model, concurrent,
 *             multi-objective or batch). NULL or an invalid handle gives the
 *             text of this thread's last error that had no valid object to be
 *             kept on: an invalid handle, QLXclean2/QLXclean3, stale callback
 *             data, a failed QLXemptyenvadvinternal without an environment.
 * @returns A text owned by the library, valid until the next call on env (for
 *          NULL: until the next such error on this thread); never NULL.
 */
QLX_API const char *QLXgeterrormsg(QLXenv *env);

/**
 * The text of the last error kept on a model; the same rules as QLXgeterrormsg.
 * @param model  A model; NULL or an invalid handle gives this thread's text of
 *               errors without a valid object, as QLXgeterrormsg(NULL).
 * @returns A text owned by the library, valid until the next call on model;
 *          never NULL.
 */
QLX_API const char *QLXgetmerrormsg(QLXmodel *model);

/* ==== Environments ====================================================== */
/*
 * Handles given to these functions may be NULL, freed or not ours: the call
 * then returns QLX_ERROR_NULL_ARGUMENT (or NULL, 0, -1 as stated) and the
 * reason is kept as the text that QLXgeterrormsg(NULL) returns.
 *
 * Kinds of environment: user environments (QLXemptyenvadvinternal, owned by
 * the caller), a model's own environment (QLXgetenv), concurrent and
 * multi-objective environments of a model, and a batch's environment. All but
 * the first belong to their model or batch and are freed with it.
 */

/**
 * Creates a new, unstarted environment with every parameter at its default.
 * Parameters, the remote ones included, can be set before QLXstartenv.
 * @param envP  Receives the environment, owned by the caller and freed with
 *              QLXfreeenv; must not be NULL. When an argument is refused it
 *              still receives the environment, whose error text gives the
 *              reason (free it all the same); it is NULL only when memory ran
 *              out before the environment existed.
 * @param apitype  Must be 0.
 * @param major    The caller's QLX_VERSION_MAJOR; must be this library's.
 * @param minor    The caller's QLX_VERSION_MINOR; not checked.
 * @param technical  The caller's QLX_VERSION_TECHNICAL; not checked.
 * @param reserved1,reserved2,reserved3,reserved4,reserved5,reserved6,reserved7
 *                 Must be NULL.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for a NULL envP; QLX_ERROR_INVALID_ARGUMENT
 *          for apitype != 0, another major version or a non-NULL reserved
 *          argument; QLX_ERROR_OUT_OF_MEMORY (*envP NULL, text on
 *          QLXgeterrormsg(NULL)).
 */
QLX_API int QLXemptyenvadvinternal(QLXenv **envP, int apitype, int major, int minor,
                                   int technical, void *reserved1, void *reserved2,
                                   void *reserved3, void *reserved4, void *reserved5,
                                   void *reserved6, void *reserved7);

/**
 * Starts an environment so that models can be created in it.
 * Starting twice, or starting an environment of another kind than a user
 * environment, succeeds and does nothing. A CSManager that names a batch
 * manager ("file:<directory>", "redis://...") is accepted.
 * @param env  A user environment.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for an invalid env; QLX_ERROR_NETWORK
 *          when ComputeServer, WorkerPool (unless CSManager names a Redis
 *          batch manager), CSRouter or CSManager (other than a batch
 *          manager) is set; QLX_ERROR_CLOUD when CloudAccessID,
 *          CloudSecretKey, CloudPool or CloudHost is set. After a refusal the
 *          environment stays unstarted.
 */
QLX_API int QLXstartenv(QLXenv *env);

/**
 * Frees an environment made by QLXemptyenvadvinternal, closing its LogFile.
 * Models created in it stay valid (each holds its own copy of the settings).
 * The pointer becomes a tombstone: later calls with it give
 * QLX_ERROR_NULL_ARGUMENT. Writes no log line.
 * @param env  A user environment.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for an invalid env;
 *          QLX_ERROR_INVALID_ARGUMENT (nothing freed) for an environment that
 *          belongs to a model or a batch.
 */
QLX_API int QLXfreeenv(QLXenv *env);

/**
 * The model's own environment: a copy of the creating environment's
 * parameters, tuning marks and log registration, made with the model. Its
 * parameters are the ones the model's solves, reads and writes use. Its log
 * lines and QLXmsg texts go to the model's log callback while one is
 * registered.
 * @param model  The model.
 * @returns The environment, owned by the model and freed with it; the same
 *          pointer at every call. NULL for an invalid model.
 */
QLX_API QLXenv *QLXgetenv(QLXmodel *model);

/**
 * The environment of concurrent solve `num`, made on first request as a copy
 * of the model's own environment. QLXoptimize does not read its parameters:
 * the library runs no concurrent solves.
 * @param model  The model.
 * @param num    0 .. QLX_MAX_CONCURRENT - 1.
 * @returns The environment, owned by the model until QLXdiscardconcurrentenvs
 *          or QLXfreemodel (the same pointer until then); NULL for an invalid
 *          model, num out of range, or when memory runs out (text on the model).
 */
QLX_API QLXenv *QLXgetconcurrentenv(QLXmodel *model, int num);

/**
 * The environment of pass `num` of a multi-objective solve, made on first
 * request as a copy of the model's own environment (its parameters as they
 * are then). Pass n solves the n-th priority level, highest first (the
 * objectives of one priority are blended into one pass). QLXoptimize runs
 * pass n with this environment's parameters (tolerances, gaps, Method,
 * limits) where it was made, and with the model's own otherwise; log
 * settings stay the model's. The model's TimeLimit and WorkLimit cover the
 * whole run; the limits set here bound the pass alone, counted from its
 * start. A pass that one of them ends with a solution hands that solution
 * on to the next pass, which keeps its objective's level as after an
 * optimal pass; the status of the last pass run is the model's status.
 * @param model  The model.
 * @param num    The pass, 0 .. QLX_MAX_OBJECTIVES - 1 (0 = the first pass).
 * @returns The environment, owned by the model until QLXdiscardmultiobjenvs
 *          or QLXfreemodel; NULL for an invalid model, num out of range, or
 *          when memory runs out (text on the model).
 */
QLX_API QLXenv *QLXgetmultiobjenv(QLXmodel *model, int num);

/**
 * Frees every concurrent environment of the model; pointers handed out
 * before become tombstones, and QLXgetconcurrentenv makes new ones.
 * @param model  The model.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXdiscardconcurrentenvs(QLXmodel *model);

/**
 * Frees every multi-objective environment of the model, so that every pass
 * of the model's next solves runs with the model's own parameters; pointers
 * handed out before become tombstones, and QLXgetmultiobjenv makes new ones.
 * A solve in progress keeps the parameters it started its passes with.
 * @param model  The model.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXdiscardmultiobjenvs(QLXmodel *model);

/**
 * Communication statistics. This library uses no remote service, so every
 * statistic is "not available": each non-NULL out-parameter is set to -1.0,
 * also when env is invalid.
 * @param env  An environment.
 * @param recvtimeP,recvbytesP,recvmsgsP,sendtimeP,sendbytesP,sendmsgsP
 *             Each NULL, or receives -1.0.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for an invalid env.
 */
QLX_API int QLXgetcommstats(QLXenv *env, double *recvtimeP, double *recvbytesP,
                            double *recvmsgsP, double *sendtimeP, double *sendbytesP,
                            double *sendmsgsP);

/* ==== Messages and log ================================================== */
/*
 * A log line goes, synchronously and on the calling thread, to one callback:
 * for an environment that belongs to a model, the model's callback
 * (QLXsetlogcallbackfunc) when one is registered, else the environment's own
 * (QLXsetlogcallbackfuncenv, inherited by copies). Nothing goes to the
 * callback when LogToConsole is 0. Every line is also appended to the file
 * that LogFile names, when set (opened in append mode when LogFile is set, or
 * at the first line in an environment that inherits the setting; flushed per
 * line). OutputFlag 0 silences both. The library never writes to
 * standard output or standard error.
 */

/**
 * Writes `message` unchanged (no newline is added) as one log line of the
 * environment, by the rules above.
 * @param env      An environment of any kind.
 * @param message  NUL-terminated UTF-8, read during the call only; not NULL.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for an invalid env (nothing written) or
 *          a NULL message.
 */
QLX_API int QLXmsg(QLXenv *env, const char *message);

/**
 * Registers the log callback of a model: from then on every log line of the
 * model and of its own, concurrent and multi-objective environments goes to
 * `cb`. Copies and derived models made afterwards take the registration over.
 * @param model    The model.
 * @param cb       The callback; NULL removes it (lines then go to the
 *                 callback the model's own environment holds).
 * @param logdata  Passed back to cb with every line; not read by the library
 *                 (ignored when cb is NULL).
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXsetlogcallbackfunc(QLXmodel *model, QLXlogcallbackfn cb, void *logdata);

/**
 * Registers the log callback of an environment (also unstarted). Models
 * created in it, and environments copied from it, take the registration
 * over; changing it later does not change theirs.
 * @param env      An environment of any kind.
 * @param cb       The callback; NULL removes it.
 * @param logdata  Passed back to cb with every line; ignored when cb is NULL.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for an invalid env.
 */
QLX_API int QLXsetlogcallbackfuncenv(QLXenv *env, QLXlogcallbackfn cb, void *logdata);

/* ==== Parameters ======================================================== */
/*
 * Parameter names are matched without regard to ASCII letter case, exactly
 * otherwise (no wildcards). Unknown names give QLX_ERROR_UNKNOWN_PARAMETER,
 * a parameter of another type QLX_ERROR_INVALID_ARGUMENT, a NULL name
 * QLX_ERROR_NULL_ARGUMENT. Doubles at or beyond +-1e100 (the host's
 * infinities included) mean +-infinity and are reported as exactly +-1e100.
 * Parameter calls never write a log line. Out-parameters are set to 0 ("" for
 * texts) whenever a call fails. Every kind of environment has parameters; the
 * calls that change them give QLX_ERROR_OPTIMIZATION_IN_PROGRESS on an
 * environment of a model whose run is in progress.
 */

/**
 * The type of a parameter.
 * @param env        An environment.
 * @param paramname  The parameter's name.
 * @returns QLX_PARAM_INT, QLX_PARAM_DOUBLE or QLX_PARAM_STRING; -1 for an
 *          unknown or NULL name or an invalid env.
 */
QLX_API int QLXgetparamtype(QLXenv *env, const char *paramname);

/**
 * The number of parameters: the positions QLXgetparamname accepts.
 * @param env  An environment.
 * @returns The number of parameters; 0 for an invalid env.
 */
QLX_API int QLXgetnumparams(QLXenv *env);

/**
 * The canonical name of parameter `i` in catalogue order.
 * @param env         An environment.
 * @param i           0 .. QLXgetnumparams(env) - 1.
 * @param paramnameP  Receives a static text owned by the library, valid for
 *                    the life of the process; "" on failure. Not NULL.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE for i out of range;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid env or a NULL paramnameP.
 */
QLX_API int QLXgetparamname(QLXenv *env, int i, char **paramnameP);

/**
 * The flag word of a parameter: QLX_PARAMFLAG_HIDDEN on the secrets
 * (passwords, keys, tokens); no parameter of this library has another bit.
 * @param env        An environment.
 * @param paramname  The parameter's name.
 * @param flagsP     NULL, or receives the flags (0 on failure).
 * @returns 0; QLX_ERROR_UNKNOWN_PARAMETER; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid env or a NULL name.
 */
QLX_API int QLXgetparamflags(QLXenv *env, const char *paramname, unsigned int *flagsP);

/**
 * Current, minimum, maximum and default value of an int parameter.
 * @param env        An environment.
 * @param paramname  The name of an int parameter.
 * @param valueP     NULL, or receives the current value.
 * @param minP       NULL, or receives the minimum.
 * @param maxP       NULL, or receives the maximum.
 * @param defP       NULL, or receives the default.
 * @returns 0; QLX_ERROR_UNKNOWN_PARAMETER; QLX_ERROR_INVALID_ARGUMENT for a
 *          parameter that is not an int; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid env or a NULL name.
 */
QLX_API int QLXgetintparaminfo(QLXenv *env, const char *paramname, int *valueP, int *minP,
                               int *maxP, int *defP);

/**
 * Current, minimum, maximum and default value of a double parameter;
 * infinities as +-1e100.
 * @param env        An environment.
 * @param paramname  The name of a double parameter.
 * @param valueP     NULL, or receives the current value.
 * @param minP       NULL, or receives the minimum.
 * @param maxP       NULL, or receives the maximum.
 * @param defP       NULL, or receives the default.
 * @returns 0; QLX_ERROR_UNKNOWN_PARAMETER; QLX_ERROR_INVALID_ARGUMENT for a
 *          parameter that is not a double; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid env or a NULL name.
 */
QLX_API int QLXgetdblparaminfo(QLXenv *env, const char *paramname, double *valueP,
                               double *minP, double *maxP, double *defP);

/**
 * Current and default value of a string parameter, copied into caller
 * buffers. Use QLXgetlongstrparam for values of any length.
 * @param env        An environment.
 * @param paramname  The name of a string parameter.
 * @param valueP     NULL, or a caller buffer of QLX_MAX_STRLEN bytes: receives
 *                   the current value cut to QLX_MAX_STRLEN-1 bytes and a NUL.
 * @param defP       NULL, or a caller buffer of QLX_MAX_STRLEN bytes: receives
 *                   the default (every default is shorter).
 * @returns 0; QLX_ERROR_UNKNOWN_PARAMETER; QLX_ERROR_INVALID_ARGUMENT for a
 *          parameter that is not a string; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid env or a NULL name.
 */
QLX_API int QLXgetstrparaminfo(QLXenv *env, const char *paramname, char *valueP, char *defP);

/**
 * The current value of a string parameter of any length, two-call protocol:
 * ask for the length with buffer NULL, then pass a buffer of length + 1 bytes.
 * @param env        An environment.
 * @param paramname  The name of a string parameter.
 * @param buffer     NULL, or a caller buffer of `size` bytes: receives at most
 *                   size-1 bytes of the value and a NUL ("" on failure).
 * @param size       The size of buffer; nothing is written when it is < 1.
 * @param reqlenP    NULL, or receives the full length without the NUL.
 * @returns 0; QLX_ERROR_UNKNOWN_PARAMETER; QLX_ERROR_INVALID_ARGUMENT for a
 *          parameter that is not a string; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid env or a NULL name.
 */
QLX_API int QLXgetlongstrparam(QLXenv *env, const char *paramname, char *buffer, int size,
                               int *reqlenP);

/**
 * Sets an int parameter (also on unstarted environments).
 * @param env        An environment.
 * @param paramname  The name of an int parameter.
 * @param value      The new value, within the parameter's [minimum, maximum].
 * @returns 0; QLX_ERROR_UNKNOWN_PARAMETER; QLX_ERROR_INVALID_ARGUMENT for a
 *          parameter of another type; QLX_ERROR_VALUE_OUT_OF_RANGE outside
 *          [minimum, maximum]; QLX_ERROR_NOT_SUPPORTED for Record 1;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid env or a NULL name.
 */
QLX_API int QLXsetintparam(QLXenv *env, const char *paramname, int value);

/**
 * Sets a double parameter.
 * @param env        An environment.
 * @param paramname  The name of a double parameter.
 * @param value      The new value; values at or beyond +-1e100 are stored as
 *                   +-1e100 before the range check.
 * @returns 0; QLX_ERROR_UNKNOWN_PARAMETER; QLX_ERROR_INVALID_ARGUMENT for a
 *          parameter of another type; QLX_ERROR_VALUE_OUT_OF_RANGE outside
 *          [minimum, maximum] or NaN; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid env or a NULL name.
 */
QLX_API int QLXsetdblparam(QLXenv *env, const char *paramname, double value);

/**
 * Sets a string parameter. Setting LogFile opens the new log file in append
 * mode at once (creating it) and closes the old one; "" closes it. The old
 * value of a secret parameter is wiped from memory.
 * @param env        An environment.
 * @param paramname  The name of a string parameter.
 * @param value      NUL-terminated UTF-8 of any length, copied; not NULL.
 * @returns 0; QLX_ERROR_UNKNOWN_PARAMETER; QLX_ERROR_INVALID_ARGUMENT for a
 *          parameter of another type or a value that is not valid UTF-8;
 *          QLX_ERROR_FILE_WRITE for a LogFile that cannot be opened (the text
 *          names the path; the old value and file stay);
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid env, a NULL name or a NULL value.
 */
QLX_API int QLXsetstrparam(QLXenv *env, const char *paramname, const char *value);

/**
 * Sets every parameter back to its default (LogFile included, which closes
 * the log file); the marks of QLXfixtuneparam are kept.
 * @param env  An environment.
 * @returns 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for
 *          an invalid env.
 */
QLX_API int QLXresetparams(QLXenv *env);

/**
 * Marks a parameter as fixed for tuning: QLXtunemodel keeps its current value.
 * The marks are copied into the environments of models created from env.
 * @param env        An environment.
 * @param paramname  The parameter's name.
 * @returns 0; QLX_ERROR_UNKNOWN_PARAMETER; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid env or a NULL name.
 */
QLX_API int QLXfixtuneparam(QLXenv *env, const char *paramname);

/**
 * Reads a parameter file: one "Name value" per line, names without regard to
 * case, blank lines and lines beginning with "#" ignored; the value of a
 * string parameter is the rest of the line (trimmed); numbers may be written
 * as "inf", "infinity", "-inf" or "-infinity", and int parameters take whole
 * numbers only. The file applies all or nothing.
 * @param env       An environment.
 * @param filename  The file's path; not NULL.
 * @returns 0; QLX_ERROR_FILE_READ when the file cannot be opened or is not
 *          a regular file; QLX_ERROR_UNKNOWN_PARAMETER for an unknown name and
 *          QLX_ERROR_VALUE_OUT_OF_RANGE for a bad value (the text names the
 *          file and line); QLX_ERROR_NOT_SUPPORTED for Record 1;
 *          QLX_ERROR_FILE_WRITE for a LogFile that cannot be opened;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid env or a NULL filename.
 */
QLX_API int QLXreadparams(QLXenv *env, const char *filename);

/**
 * Writes the parameters whose value differs from the default, one
 * "Name value" per line in catalogue order after a "#" header, numbers in a
 * form that reads back exactly. Secret parameters (QLX_PARAMFLAG_HIDDEN) are
 * never written.
 * @param env       An environment.
 * @param filename  The file's path, created or overwritten; not NULL.
 * @returns 0; QLX_ERROR_FILE_WRITE when the file cannot be written;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid env or a NULL filename.
 */
QLX_API int QLXwriteparams(QLXenv *env, const char *filename);

/* ==== Attributes ======================================================== */
/*
 * Attribute names are matched without regard to ASCII letter case. Data
 * types: QLX_ATTRTYPE_CHAR, _INT, _DOUBLE, _STRING; object types:
 * QLX_OBJ_MODEL (model-level attributes, read with QLXget<type>attr) and
 * QLX_OBJ_VAR, _CONSTR, _SOS, _QCONSTR, _GENCONSTR (element attributes, read
 * with the element and list calls).
 *
 * Values: doubles at or beyond +-1e100 are infinite; exactly 1e101
 * (QLX_UNDEFINED) is "not given" where an attribute has such a value (Start,
 * VarHintVal, PStart, DStart, ScenNLB, ScenNUB, ScenNObj, ScenNRHS). Counts
 * such as NumVars are those of the last QLXupdatemodel. The ObjN... and
 * ScenN... attributes concern the objective and scenario that ObjNumber and
 * ScenarioNumber of the model's own environment select; Xn and PoolObjVal the
 * solution that SolutionNumber selects; Start the start that StartNumber
 * selects (at most QLX_MAX_STARTS - 1; with StartNumber -1, writing Start
 * when NumStart is already QLX_MAX_STARTS gives QLX_ERROR_VALUE_OUT_OF_RANGE).
 *
 * Positions: element positions are checked against committed + pending
 * elements of the kind. Result attributes (X, RC, Pi, Slack, Xn) have no
 * values for elements added after the last run. Result attributes cannot be
 * read while a run of the model is in progress.
 *
 * Writes take effect at once, on pending elements too. On failure nothing is
 * written into the model, scalar out-parameters are 0 ("" for texts) and
 * caller arrays are left as they were.
 *
 * Common results: QLX_ERROR_NULL_ARGUMENT for an invalid model, a NULL name
 * or a NULL array; QLX_ERROR_UNKNOWN_ATTRIBUTE for an unknown name;
 * QLX_ERROR_INVALID_ARGUMENT for the wrong level or data type, an attribute
 * that cannot be set, or a value outside its domain (NaN included);
 * QLX_ERROR_DATA_NOT_AVAILABLE for data not available now (results without a
 * run, an element newer than the run, a value this library does not compute);
 * QLX_ERROR_INDEX_OUT_OF_RANGE for a position out of range, or ObjNumber /
 * ScenarioNumber naming a missing objective or scenario;
 * QLX_ERROR_OPTIMIZATION_IN_PROGRESS for writes, and result reads, during a
 * run. Texts handed out are owned by the library and valid until the next
 * call that changes the model; attribute names are static.
 */

/**
 * Data type, object type and settable flag of an attribute. Answered from
 * the catalogue, also for an invalid model.
 * @param model      A model, or NULL (the error text then goes to
 *                   QLXgeterrormsg(NULL)).
 * @param attrname   The attribute's name.
 * @param datatypeP  NULL, or receives the QLX_ATTRTYPE_* code.
 * @param objtypeP   NULL, or receives the QLX_OBJ_* code.
 * @param settableP  NULL, or receives 1 when the attribute can be set, else 0.
 * @returns 0 for a known name; QLX_ERROR_UNKNOWN_ATTRIBUTE;
 *          QLX_ERROR_NULL_ARGUMENT for a NULL name.
 */
QLX_API int QLXgetattrinfo(QLXmodel *model, const char *attrname, int *datatypeP,
                           int *objtypeP, int *settableP);

/**
 * The number of attributes: the positions QLXgetattrname accepts.
 * @param model  A model.
 * @returns The number of attributes; 0 for an invalid model.
 */
QLX_API int QLXgetnumattributes(QLXmodel *model);

/**
 * The canonical name of attribute `i` in catalogue order.
 * @param model      A model.
 * @param i          0 .. QLXgetnumattributes(model) - 1.
 * @param attrnameP  Receives a static text owned by the library, valid for the
 *                   life of the process; "" on failure. Not NULL.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE for i out of range;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model or a NULL attrnameP.
 */
QLX_API int QLXgetattrname(QLXmodel *model, int i, char **attrnameP);

/**
 * Whether reading an attribute would succeed now; for an element attribute,
 * whether it can be read at all (positions are not considered). Leaves the
 * model's error text as it was.
 * @param model     A model.
 * @param attrname  The attribute's name.
 * @returns 1 when the read would succeed, else 0 (also for an unknown or NULL
 *          name and an invalid model).
 */
QLX_API int QLXisattravailable(QLXmodel *model, const char *attrname);

/**
 * Prefetch hint; checks the name and does nothing else.
 * @param model     A model.
 * @param attrname  The attribute's name.
 * @returns 0; QLX_ERROR_UNKNOWN_ATTRIBUTE; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model or a NULL name.
 */
QLX_API int QLXprefetchattr(QLXmodel *model, const char *attrname);

/**
 * Reads a model-level int attribute.
 * @param model     A model.
 * @param attrname  The name of a model-level int attribute.
 * @param valueP    Receives the value (0 on failure); not NULL.
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXgetintattr(QLXmodel *model, const char *attrname, int *valueP);

/**
 * Reads a model-level double attribute.
 * @param model     A model.
 * @param attrname  The name of a model-level double attribute.
 * @param valueP    Receives the value (0.0 on failure); not NULL.
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXgetdblattr(QLXmodel *model, const char *attrname, double *valueP);

/**
 * Reads a model-level string attribute (ModelName, ObjNName, ScenNName).
 * @param model     A model.
 * @param attrname  The name of a model-level string attribute.
 * @param valueP    Receives a text owned by the library, valid until the next
 *                  call that changes the model; "" on failure, never NULL.
 *                  Not NULL itself.
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXgetstrattr(QLXmodel *model, const char *attrname, char **valueP);

/**
 * Sets a model-level int attribute.
 * @param model     A model.
 * @param attrname  The name of a settable model-level int attribute.
 * @param newvalue  ModelSense 1 or -1; NumStart >= 0 (drops or adds empty
 *                  starts); NumObj >= 1 (drops objectives or adds empty ones);
 *                  NumScenarios >= 0; ObjNPriority any value.
 * @returns 0, or one of the common results above;
 *          QLX_ERROR_VALUE_OUT_OF_RANGE for NumStart, NumObj or NumScenarios
 *          above QLX_MAX_STARTS, QLX_MAX_OBJECTIVES or QLX_MAX_SCENARIOS.
 */
QLX_API int QLXsetintattr(QLXmodel *model, const char *attrname, int newvalue);

/**
 * Sets a model-level double attribute (ObjCon, ObjNCon, ObjNWeight,
 * ObjNRelTol, ObjNAbsTol).
 * @param model     A model.
 * @param attrname  The name of a settable model-level double attribute.
 * @param newvalue  A finite value; the tolerances >= 0.
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXsetdblattr(QLXmodel *model, const char *attrname, double newvalue);

/**
 * Sets a model-level string attribute (ModelName, ObjNName, ScenNName).
 * @param model     A model.
 * @param attrname  The name of a settable model-level string attribute.
 * @param newvalue  At most QLX_MAX_NAMELEN bytes of UTF-8, copied; not NULL.
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXsetstrattr(QLXmodel *model, const char *attrname, const char *newvalue);

/**
 * Reads one element's char attribute (VType, Sense, QCSense).
 * @param model     A model.
 * @param attrname  The name of an element char attribute.
 * @param element   The element's position.
 * @param valueP    NULL (only the checks are made), or receives the value
 *                  (0 on failure).
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXgetcharattrelement(QLXmodel *model, const char *attrname, int element,
                                  char *valueP);

/**
 * Reads one element's int attribute.
 * @param model     A model.
 * @param attrname  The name of an element int attribute.
 * @param element   The element's position.
 * @param valueP    NULL (only the checks are made), or receives the value
 *                  (0 on failure).
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXgetintattrelement(QLXmodel *model, const char *attrname, int element,
                                 int *valueP);

/**
 * Reads one element's double attribute; 1e101 for a value not given.
 * @param model     A model.
 * @param attrname  The name of an element double attribute.
 * @param element   The element's position.
 * @param valueP    NULL (only the checks are made), or receives the value
 *                  (0.0 on failure).
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXgetdblattrelement(QLXmodel *model, const char *attrname, int element,
                                 double *valueP);

/**
 * Reads one element's string attribute; "" for an element without one. The
 * name attributes (VarName, ConstrName, QCName, GenConstrName) of an element
 * without a name give its default name: "C<pos>", "R<pos>", "QC<pos>",
 * "GC<pos>" at its current position, with "_" appended while an own name of
 * the same namespace has it (variables; linear, quadratic and general
 * constraints together). The model files name such elements the same way.
 * @param model     A model.
 * @param attrname  The name of an element string attribute.
 * @param element   The element's position.
 * @param valueP    NULL (only the checks are made), or receives a text owned
 *                  by the library, valid until the next call that changes the
 *                  model and, for a default name, until the next string
 *                  attribute read of the model ("" on failure).
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXgetstrattrelement(QLXmodel *model, const char *attrname, int element,
                                 char **valueP);

/**
 * Sets one element's char attribute. Setting the Sense of a range constraint
 * (see QLXaddrangeconstr) makes it one-sided.
 * @param model     A model.
 * @param attrname  VType, Sense or QCSense.
 * @param element   The element's position.
 * @param newvalue  VType: QLX_CONTINUOUS, QLX_BINARY, QLX_INTEGER,
 *                  QLX_SEMICONT or QLX_SEMIINT; senses: QLX_LESS_EQUAL,
 *                  QLX_GREATER_EQUAL or QLX_EQUAL.
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXsetcharattrelement(QLXmodel *model, const char *attrname, int element,
                                  char newvalue);

/**
 * Sets one element's int attribute.
 * @param model     A model.
 * @param attrname  The name of a settable element int attribute.
 * @param element   The element's position.
 * @param newvalue  Domains: VBasis 0..-3 (QLX_BASIC .. QLX_SUPERBASIC), CBasis
 *                  0 or -1, the IIS...Force attributes -1..1, Lazy 0..3,
 *                  PoolIgnore 0 or 1, FuncPieces >= -2 (kept only by
 *                  general constraints of type QLX_GENCONSTR_PWL and above);
 *                  any value for VarHintPri, BranchPriority and Partition.
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXsetintattrelement(QLXmodel *model, const char *attrname, int element,
                                 int newvalue);

/**
 * Sets one element's double attribute. Setting the RHS of a range constraint
 * makes it one-sided.
 * @param model     A model.
 * @param attrname  The name of a settable element double attribute.
 * @param element   The element's position.
 * @param newvalue  Not NaN. Values at or beyond +-1e100 are infinite, except
 *                  exactly 1e101 where it means "not given"; Obj, ObjN and
 *                  ScenNObj must be finite; FuncPieceError -1 or in
 *                  [1e-6, 1e6], FuncPieceLength -1 or in [1e-5, 1e6],
 *                  FuncPieceRatio -2 or in [-1, 1] (the FuncPiece...
 *                  values are kept only by general constraints of type
 *                  QLX_GENCONSTR_PWL and above).
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXsetdblattrelement(QLXmodel *model, const char *attrname, int element,
                                 double newvalue);

/**
 * Sets one element's string attribute.
 * @param model     A model.
 * @param attrname  The name of a settable element string attribute.
 * @param element   The element's position.
 * @param newvalue  UTF-8, copied; names at most QLX_MAX_NAMELEN bytes, tags
 *                  (VTag, CTag, QCTag) at most QLX_MAX_TAGLEN bytes; not NULL.
 * @returns 0, or one of the common results above.
 */
QLX_API int QLXsetstrattrelement(QLXmodel *model, const char *attrname, int element,
                                 const char *newvalue);

/*
 * List reads: values[k] receives the value of the element at position ind[k]
 * (repeated positions allowed). len 0 succeeds and touches no array. Every
 * position is checked first: one bad position refuses the whole call and
 * nothing is written. The values are those of the single-element reads.
 */

/**
 * Reads a char attribute of several elements.
 * @param model     A model.
 * @param attrname  The name of an element char attribute.
 * @param len       Number of positions, >= 0.
 * @param ind       len positions; NULL only when len is 0.
 * @param values    Caller array of len entries; NULL only when len is 0.
 * @returns 0, or one of the common results above (QLX_ERROR_INVALID_ARGUMENT
 *          for len < 0).
 */
QLX_API int QLXgetcharattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                               char *values);

/**
 * Reads an int attribute of several elements.
 * @param model     A model.
 * @param attrname  The name of an element int attribute.
 * @param len       Number of positions, >= 0.
 * @param ind       len positions; NULL only when len is 0.
 * @param values    Caller array of len entries; NULL only when len is 0.
 * @returns 0, or one of the common results above (QLX_ERROR_INVALID_ARGUMENT
 *          for len < 0).
 */
QLX_API int QLXgetintattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              int *values);

/**
 * Reads a double attribute of several elements.
 * @param model     A model.
 * @param attrname  The name of an element double attribute.
 * @param len       Number of positions, >= 0.
 * @param ind       len positions; NULL only when len is 0.
 * @param values    Caller array of len entries; NULL only when len is 0.
 * @returns 0, or one of the common results above (QLX_ERROR_INVALID_ARGUMENT
 *          for len < 0).
 */
QLX_API int QLXgetdblattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              double *values);

/**
 * Reads a string attribute of several elements.
 * @param model     A model.
 * @param attrname  The name of an element string attribute.
 * @param len       Number of positions, >= 0.
 * @param ind       len positions; NULL only when len is 0.
 * @param values    Caller array of len pointers; NULL only when len is 0. Each
 *                  receives a text owned by the library, valid until the next
 *                  call that changes the model and, for a default name (see
 *                  QLXgetstrattrelement), until the next string attribute
 *                  read of the model.
 * @returns 0, or one of the common results above (QLX_ERROR_INVALID_ARGUMENT
 *          for len < 0).
 */
QLX_API int QLXgetstrattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              char **values);

/*
 * List writes: values[k] goes to the element at position ind[k], in array
 * order, so that a later repeat of a position wins. The settable flag, every
 * position and every value are checked before anything is written; the
 * domains are those of the single-element writes.
 */

/**
 * Sets a char attribute of several elements.
 * @param model     A model.
 * @param attrname  VType, Sense or QCSense.
 * @param len       Number of positions, >= 0.
 * @param ind       len positions; NULL only when len is 0.
 * @param values    len values; NULL only when len is 0.
 * @returns 0, or one of the common results above (QLX_ERROR_INVALID_ARGUMENT
 *          for len < 0).
 */
QLX_API int QLXsetcharattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                               const char *values);

/**
 * Sets an int attribute of several elements.
 * @param model     A model.
 * @param attrname  The name of a settable element int attribute.
 * @param len       Number of positions, >= 0.
 * @param ind       len positions; NULL only when len is 0.
 * @param values    len values; NULL only when len is 0.
 * @returns 0, or one of the common results above (QLX_ERROR_INVALID_ARGUMENT
 *          for len < 0).
 */
QLX_API int QLXsetintattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              const int *values);

/**
 * Sets a double attribute of several elements.
 * @param model     A model.
 * @param attrname  The name of a settable element double attribute.
 * @param len       Number of positions, >= 0.
 * @param ind       len positions; NULL only when len is 0.
 * @param values    len values; NULL only when len is 0.
 * @returns 0, or one of the common results above (QLX_ERROR_INVALID_ARGUMENT
 *          for len < 0).
 */
QLX_API int QLXsetdblattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              const double *values);

/**
 * Sets a string attribute of several elements.
 * @param model     A model.
 * @param attrname  The name of a settable element string attribute.
 * @param len       Number of positions, >= 0.
 * @param ind       len positions; NULL only when len is 0.
 * @param values    len texts, each copied and not NULL; the array is NULL
 *                  only when len is 0.
 * @returns 0, or one of the common results above (QLX_ERROR_INVALID_ARGUMENT
 *          for len < 0).
 */
QLX_API int QLXsetstrattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              char **values);

/* ==== Models ============================================================ */

/**
 * Creates an empty model in a started environment; the model gets its own
 * copy of the environment's settings (QLXgetenv).
 * @param env       A started environment (a user environment after
 *                  QLXstartenv, or one of another kind); it receives the error
 *                  texts of this call.
 * @param modelP    Receives the model, owned by the caller and freed with
 *                  QLXfreemodel; NULL on failure. Not NULL itself.
 * @param Pname     The model's name, copied: at most QLX_MAX_NAMELEN bytes of
 *                  UTF-8; NULL means "".
 * @param numvars   Variables to add as committed ones (no update needed), >= 0.
 * @param obj       NULL (all 0), or numvars finite objective coefficients.
 * @param lb        NULL (all 0), or numvars lower bounds.
 * @param ub        NULL (all +QLX_INFINITY), or numvars upper bounds.
 * @param vtype     NULL (all QLX_CONTINUOUS), or numvars variable types.
 * @param varnames  NULL (no names), or numvars names, each NULL or "" for none.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT for an unstarted environment,
 *          numvars < 0 or invalid data (as QLXaddvars); QLX_ERROR_NULL_ARGUMENT
 *          for an invalid env or a NULL modelP.
 */
QLX_API int QLXnewmodel(QLXenv *env, QLXmodel **modelP, const char *Pname, int numvars,
                        const double *obj, const double *lb, const double *ub,
                        const char *vtype, char **varnames);

/**
 * Frees a model with its own, concurrent and multi-objective environments;
 * all their pointers become tombstones. Writes no log line.
 * @param model  The model.
 * @returns 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS (nothing freed) while a run
 *          of the model is in progress; QLX_ERROR_NULL_ARGUMENT for an invalid
 *          model.
 */
QLX_API int QLXfreemodel(QLXmodel *model);

/**
 * Copies a model: data, pending additions and deletions (still pending),
 * names, tags, attribute values, objectives, its environment's parameters (in
 * a new own environment) and its log registration. Not copied: the solution,
 * the IIS and tuning results, and the user callback.
 * @param model  The model.
 * @returns The copy, owned by the caller and freed with QLXfreemodel; NULL for
 *          an invalid model or when memory runs out (text on the model).
 */
QLX_API QLXmodel *QLXcopymodel(QLXmodel *model);

/**
 * Applies the pending changes: the recorded deletions at their pre-update
 * positions, then the additions. Afterwards each kind reads: surviving
 * elements in their old order, then the elements added since the last
 * update in the order of adding, and for variables then one range variable
 * per counted range constraint (see QLXaddrangeconstr). Discards the
 * solution when anything was added or deleted. With nothing pending it
 * changes nothing.
 * @param model  The model.
 * @returns 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model.
 */
QLX_API int QLXupdatemodel(QLXmodel *model);

/**
 * Discards all solution information (Status QLX_LOADED, SolCount 0) and the
 * IIS. Model data is kept.
 * @param model     The model.
 * @param clearall  Nonzero also discards starts, hints, branching priorities,
 *                  partitions, lazy flags, warm-start values (PStart, DStart)
 *                  and basis statuses.
 * @returns 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model.
 */
QLX_API int QLXreset(QLXmodel *model, int clearall);

/* ==== Elements ========================================================== */
/*
 * New elements are pending until QLXupdatemodel but have their final
 * position at once: committed count + k for the k-th element added since the
 * last update. Every call that takes positions accepts them. Value rules of
 * the adding calls: NaN anywhere gives QLX_ERROR_INVALID_ARGUMENT; bounds and
 * right-hand sides at or beyond +-1e100 (the host's infinities included) are
 * infinite, but a lower bound of +infinity, an upper bound of -infinity and
 * a side no activity meets ('<' -infinity, '>' +infinity, '=' either; a range
 * from +infinity or to -infinity) are QLX_ERROR_INVALID_ARGUMENT, the text
 * naming the element; coefficients must be finite, and constraint-matrix and
 * quadratic-objective ones below 1e15 in absolute value, the solver's limit
 * (QLX_ERROR_INVALID_ARGUMENT); QLXoptimize refuses the same with the same
 * code where changes of single attributes or a file made them; repeated indices are summed and zeros after merging are not stored; names
 * are optional (NULL or ""), at most QLX_MAX_NAMELEN bytes of UTF-8, copied,
 * and checked but not stored while the model's IgnoreNames is 1. Counts below
 * 0 give QLX_ERROR_INVALID_ARGUMENT, NULL arrays with a positive count
 * QLX_ERROR_NULL_ARGUMENT, positions out of range
 * QLX_ERROR_INDEX_OUT_OF_RANGE. A failing call adds nothing (one exception:
 * QLXaddrangeconstr). All of these calls give
 * QLX_ERROR_OPTIMIZATION_IN_PROGRESS during a run of the model.
 */

/**
 * Appends one variable.
 * @param model    The model.
 * @param numnz    Number of entries of the variable's column, >= 0.
 * @param vind     numnz linear-constraint positions (pending ones included);
 *                 NULL only when numnz is 0.
 * @param vval     numnz finite coefficients; NULL only when numnz is 0.
 * @param obj      Objective coefficient, finite.
 * @param lb       Lower bound.
 * @param ub       Upper bound.
 * @param vtype    QLX_CONTINUOUS, QLX_BINARY, QLX_INTEGER, QLX_SEMICONT or
 *                 QLX_SEMIINT.
 * @param varname  The name, or NULL or "" for none.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT (by the
 *          rules above).
 */
QLX_API int QLXaddvar(QLXmodel *model, int numnz, const int *vind, const double *vval,
                      double obj, double lb, double ub, char vtype, const char *varname);

/**
 * Appends numvars variables in array order.
 * @param model     The model.
 * @param numvars   Number of variables, >= 0.
 * @param numnz     Number of column entries of all of them, >= 0.
 * @param vbeg      With numnz > 0: numvars offsets into vind/vval,
 *                  nondecreasing and within [0, numnz]; variable k's entries
 *                  are vbeg[k] .. vbeg[k+1]-1 (the last up to numnz-1). May
 *                  be NULL when numnz is 0.
 * @param vind      numnz linear-constraint positions; NULL only when numnz is 0.
 * @param vval      numnz finite coefficients; NULL only when numnz is 0.
 * @param obj       NULL (all 0), or numvars finite objective coefficients.
 * @param lb        NULL (all 0), or numvars lower bounds.
 * @param ub        NULL (all +QLX_INFINITY), or numvars upper bounds.
 * @param vtype     NULL (all QLX_CONTINUOUS), or numvars variable types.
 * @param varnames  NULL (no names), or numvars names, each NULL or "" for none.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT (also for offsets out of order or
 *          range); QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT (by the
 *          rules above).
 */
QLX_API int QLXaddvars(QLXmodel *model, int numvars, int numnz, const int *vbeg,
                       const int *vind, const double *vval, const double *obj,
                       const double *lb, const double *ub, const char *vtype,
                       char **varnames);

/**
 * Appends one linear constraint  sum cval[k]*x[cind[k]] (sense) rhs.
 * @param model       The model.
 * @param numnz       Number of terms, >= 0.
 * @param cind        numnz variable positions (pending ones included); NULL
 *                    only when numnz is 0.
 * @param cval        numnz finite coefficients; NULL only when numnz is 0.
 * @param sense       QLX_LESS_EQUAL, QLX_GREATER_EQUAL or QLX_EQUAL.
 * @param rhs         The right-hand side.
 * @param constrname  The name, or NULL or "" for none.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT (also for another sense);
 *          QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT (by the rules above).
 */
QLX_API int QLXaddconstr(QLXmodel *model, int numnz, const int *cind, const double *cval,
                         char sense, double rhs, const char *constrname);

/**
 * Appends numconstrs linear constraints at once, row r being
 *   sum cval[k]*x[cind[k]] (sense[r]) rhs[r]  for k in [cbeg[r], cbeg[r+1])
 * (cbeg[numconstrs] is read as numnz when r is the last row). Every row is
 * checked as QLXaddconstr checks it before the first is added: a failing
 * call adds nothing, and its text names the first refused row.
 * @param model        The model.
 * @param numconstrs   Number of constraints, >= 0.
 * @param numnz        Number of terms of all rows, >= 0.
 * @param cbeg         numconstrs row starts, non-decreasing within
 *                     [0, numnz]; NULL only when numnz is 0.
 * @param cind         numnz variable positions; NULL only when numnz is 0.
 * @param cval         numnz finite coefficients; NULL only when numnz is 0.
 * @param sense        numconstrs senses, each as for QLXaddconstr.
 * @param rhs          numconstrs right-hand sides.
 * @param constrnames  numconstrs names (NULL or "" for none), or NULL.
 * @returns 0, or a code of QLXaddconstr; QLX_ERROR_INVALID_ARGUMENT also
 *          for a negative count or a row start out of order.
 */
QLX_API int QLXaddconstrs(QLXmodel *model, int numconstrs, int numnz, const int *cbeg,
                          const int *cind, const double *cval, const char *sense,
                          const double *rhs, const char *const *constrnames);

/**
 * Makes room for `numconstrs` more rows holding `numnz` terms in all, so
 * that adding them afterwards (in one call or several) needs no more
 * memory. Changes no row.
 *
 * @returns 0, QLX_ERROR_OUT_OF_MEMORY, or QLX_ERROR_INVALID_ARGUMENT for a
 *          negative count.
 */
QLX_API int QLXreserveconstrs(QLXmodel *model, int numconstrs, long long numnz);

/**
 * Checks a block as QLXaddconstrs would, with the same codes and texts,
 * without adding it, for a caller that adds the block later. The block's
 * first row is taken to come `ahead` rows after the model's last (rows the
 * caller has checked but not yet added). Reads the model's UpdateMode for
 * the period as an add would.
 *
 * @returns 0, or the code QLXaddconstrs would return for the block.
 */
QLX_API int QLXcheckconstrs(QLXmodel *model, int ahead, int numconstrs, int numnz, const int *cbeg,
                            const int *cind, const double *cval, const char *sense, const double *rhs,
                            const char *const *constrnames);

/**
 * Appends one range constraint  lower <= sum cval*x <= upper. A bound at or
 * beyond +-QLX_RANGE_INFINITY is infinite. When the
 * UpdateMode of this update period is 1 (read at the period's first added
 * variable or linear constraint) and both bounds are finite or both
 * infinite, the constraint counts: the row reads  sum cval*x = 0  until the
 * next update, which appends a range variable r in [lower, upper] (named
 * "Rg" + the constraint's name; unnamed for an unnamed constraint) and makes
 * the row  sum cval*x - r = 0  (Sense '=', RHS 0). Otherwise the row reads
 * Sense '<' with RHS upper (the lower side kept internally until the row's
 * Sense or RHS is set), or '>' with RHS lower when only lower is finite. A
 * NaN bound counts as finite in this pairing test (and is then refused).
 * Exception to "a failing call adds nothing": a refused call that would
 * have counted still leaves its range variable (without a row) for the next
 * update, because the caller counts the range before the call.
 * @param model       The model.
 * @param numnz       Number of terms, >= 0.
 * @param cind        numnz variable positions; NULL only when numnz is 0.
 * @param cval        numnz finite coefficients; NULL only when numnz is 0.
 * @param lower       The lower bound; not NaN.
 * @param upper       The upper bound; not NaN.
 * @param constrname  The name, or NULL or "" for none.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT (by the
 *          rules above).
 */
QLX_API int QLXaddrangeconstr(QLXmodel *model, int numnz, const int *cind, const double *cval,
                              double lower, double upper, const char *constrname);

/**
 * Appends one quadratic constraint
 *   sum lval[k]*x[lind[k]] + sum qval[k]*x[qrow[k]]*x[qcol[k]] (sense) rhs.
 * Linear terms are kept by increasing variable position. qval is the full
 * coefficient of the product; (i,j) and (j,i) are one term, stored as
 * (min, max) in the order of first appearance. QLXoptimize solves models
 * with quadratic constraints with SCIP (from the pyscipopt package);
 * without it, QLX_ERROR_NOT_SUPPORTED.
 * @param model   The model.
 * @param numlnz  Number of linear terms, >= 0.
 * @param lind    numlnz variable positions; NULL only when numlnz is 0.
 * @param lval    numlnz finite coefficients; NULL only when numlnz is 0.
 * @param numqnz  Number of quadratic terms, >= 0.
 * @param qrow    numqnz variable positions; NULL only when numqnz is 0.
 * @param qcol    numqnz variable positions; NULL only when numqnz is 0.
 * @param qval    numqnz finite coefficients; NULL only when numqnz is 0.
 * @param sense   QLX_LESS_EQUAL, QLX_GREATER_EQUAL or QLX_EQUAL.
 * @param rhs     The right-hand side.
 * @param QCname  The name, or NULL or "" for none.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT (by the
 *          rules above).
 */
QLX_API int QLXaddqconstr(QLXmodel *model, int numlnz, const int *lind, const double *lval,
                          int numqnz, const int *qrow, const int *qcol, const double *qval,
                          char sense, double rhs, const char *QCname);

/**
 * Appends numqconstrs quadratic constraints at once, constraint r being
 *   sum lval[k]*x[lind[k]]  for k in [lbeg[r], lbeg[r+1])
 *   + sum qval[k]*x[qrow[k]]*x[qcol[k]]  for k in [qbeg[r], qbeg[r+1])
 *   (sense[r]) rhs[r]
 * (lbeg[numqconstrs] is read as numlnz and qbeg[numqconstrs] as numqnz for
 * the last constraint). Each constraint's terms are kept as QLXaddqconstr
 * keeps them. Every constraint is checked as QLXaddqconstr checks it before
 * the first is added: a failing call adds nothing, and its text names the
 * first refused constraint where the refusal concerns its side.
 * @param model        The model.
 * @param numqconstrs  Number of constraints, >= 0.
 * @param numlnz       Number of linear terms of all constraints, >= 0.
 * @param lbeg         numqconstrs starts, non-decreasing within [0, numlnz];
 *                     NULL only when numlnz is 0.
 * @param lind, lval   numlnz positions and finite coefficients; NULL only
 *                     when numlnz is 0.
 * @param numqnz       Number of quadratic terms of all constraints, >= 0.
 * @param qbeg         numqconstrs starts, non-decreasing within [0, numqnz];
 *                     NULL only when numqnz is 0.
 * @param qrow, qcol, qval  numqnz positions, positions and finite
 *                     coefficients; NULL only when numqnz is 0.
 * @param sense        numqconstrs senses, each as for QLXaddqconstr.
 * @param rhs          numqconstrs right-hand sides.
 * @param QCnames      numqconstrs names (NULL or "" for none), or NULL.
 * @returns 0, or a code of QLXaddqconstr; QLX_ERROR_INVALID_ARGUMENT also
 *          for a negative count or a start out of order.
 */
QLX_API int QLXaddqconstrs(QLXmodel *model, int numqconstrs, int numlnz, const int *lbeg,
                           const int *lind, const double *lval, int numqnz, const int *qbeg,
                           const int *qrow, const int *qcol, const double *qval, const char *sense,
                           const double *rhs, const char *const *QCnames);

/**
 * Appends numsos SOS constraints. Members are kept in the given order with
 * their weights. QLXoptimize solves them through a mixed-integer
 * reformulation (SOS2 neighbours by weight); with a member without the
 * bound its big-M needs, SCIP solves the model with native SOS handling
 * (QLX_ERROR_NOT_SUPPORTED when SCIP cannot be loaded).
 * @param model       The model.
 * @param numsos      Number of constraints, >= 0.
 * @param nummembers  Number of members of all of them, >= 0.
 * @param types       numsos types, QLX_SOS_TYPE1 or QLX_SOS_TYPE2; NULL only
 *                    when numsos is 0.
 * @param beg         numsos offsets into ind/weight, nondecreasing and within
 *                    [0, nummembers]; constraint k's members are beg[k] ..
 *                    beg[k+1]-1 (the last up to nummembers-1). NULL only when
 *                    numsos is 0.
 * @param ind         nummembers variable positions, each at most once per
 *                    constraint; NULL only when nummembers is 0.
 * @param weight      nummembers weights, not NaN; NULL only when nummembers
 *                    is 0.
 * @returns 0; QLX_ERROR_DUPLICATES for a variable twice in one constraint;
 *          QLX_ERROR_INVALID_ARGUMENT for a bad type, offset or weight;
 *          QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT (by the rules above).
 */
QLX_API int QLXaddsos(QLXmodel *model, int numsos, int nummembers, const int *types,
                      const int *beg, const int *ind, const double *weight);

/*
 * Deletions are recorded at positions of the current period (pre-update
 * positions, pending elements included); QLXupdatemodel applies them. The
 * elements stay complete, readable and findable by name until then. A
 * position given twice is recorded once. All positions are checked first
 * (QLX_ERROR_INDEX_OUT_OF_RANGE, nothing recorded).
 */

/**
 * Records the deletion of variables. At the update, every reference to them
 * goes too (matrix entries, objective terms, SOS members, general-constraint
 * operands); a general constraint that loses a single-variable role can no
 * longer be read (QLX_ERROR_DATA_NOT_AVAILABLE).
 * @param model   The model.
 * @param numdel  Number of positions, >= 0.
 * @param ind     numdel variable positions; NULL only when numdel is 0.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          numdel < 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model or a NULL ind.
 */
QLX_API int QLXdelvars(QLXmodel *model, int numdel, const int *ind);

/**
 * Records the deletion of linear constraints.
 * @param model   The model.
 * @param numdel  Number of positions, >= 0.
 * @param ind     numdel linear-constraint positions; NULL only when numdel
 *                is 0.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          numdel < 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model or a NULL ind.
 */
QLX_API int QLXdelconstrs(QLXmodel *model, int numdel, const int *ind);

/**
 * Records the deletion of SOS constraints.
 * @param model   The model.
 * @param numdel  Number of positions, >= 0.
 * @param ind     numdel SOS positions; NULL only when numdel is 0.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          numdel < 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model or a NULL ind.
 */
QLX_API int QLXdelsos(QLXmodel *model, int numdel, const int *ind);

/**
 * Records the deletion of quadratic constraints.
 * @param model   The model.
 * @param numdel  Number of positions, >= 0.
 * @param ind     numdel quadratic-constraint positions; NULL only when
 *                numdel is 0.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          numdel < 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model or a NULL ind.
 */
QLX_API int QLXdelqconstrs(QLXmodel *model, int numdel, const int *ind);

/**
 * Records the deletion of general constraints.
 * @param model   The model.
 * @param numdel  Number of positions, >= 0.
 * @param ind     numdel general-constraint positions; NULL only when numdel
 *                is 0.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          numdel < 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model or a NULL ind.
 */
QLX_API int QLXdelgenconstrs(QLXmodel *model, int numdel, const int *ind);

/**
 * Looks a variable up by its exact name (case matters), among committed and
 * pending variables, those recorded for deletion included until the update.
 * An own name comes first; else a variable without a name is found by its
 * default name (see QLXgetstrattrelement).
 * @param model   The model.
 * @param name    The name; not NULL.
 * @param indexP  Receives the smallest position with that name, or -1 (also
 *                on failure). Not NULL.
 * @returns 0 (also when no variable has the name); QLX_ERROR_NULL_ARGUMENT for
 *          an invalid model, a NULL name or a NULL indexP.
 */
QLX_API int QLXgetvarbyname(QLXmodel *model, const char *name, int *indexP);

/**
 * Looks a linear constraint up by its exact name (case matters), among
 * committed and pending constraints, those recorded for deletion included
 * until the update. An own name comes first; else a constraint without a
 * name is found by its default name (see QLXgetstrattrelement).
 * @param model   The model.
 * @param name    The name; not NULL.
 * @param indexP  Receives the smallest position with that name, or -1 (also
 *                on failure). Not NULL.
 * @returns 0 (also when no constraint has the name); QLX_ERROR_NULL_ARGUMENT
 *          for an invalid model, a NULL name or a NULL indexP.
 */
QLX_API int QLXgetconstrbyname(QLXmodel *model, const char *name, int *indexP);

/**
 * Reads a quadratic constraint's terms, two-call protocol: with the arrays
 * NULL it writes only the counts; then it fills the arrays given (linear
 * terms by increasing variable position, quadratic terms as stored, row <=
 * column). Its sense, right-hand side and name are the QCSense, QCRHS and
 * QCName attributes.
 * @param model    The model.
 * @param qconstr  The quadratic constraint's position.
 * @param numlnzP  NULL, or receives the number of linear terms (0 on failure).
 * @param lind     NULL, or an array of *numlnzP entries: variable positions.
 * @param lval     NULL, or an array of *numlnzP entries: coefficients.
 * @param numqnzP  NULL, or receives the number of quadratic terms (0 on
 *                 failure).
 * @param qrow     NULL, or an array of *numqnzP entries: first variables.
 * @param qcol     NULL, or an array of *numqnzP entries: second variables.
 * @param qval     NULL, or an array of *numqnzP entries: coefficients.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model.
 */
QLX_API int QLXgetqconstr(QLXmodel *model, int qconstr, int *numlnzP, int *lind, double *lval,
                          int *numqnzP, int *qrow, int *qcol, double *qval);

/**
 * Reads SOS constraints start .. start+len-1, two-call protocol: the total
 * member count first (the other arrays NULL); then types, offsets, members
 * and weights in the order they were added.
 * @param model        The model.
 * @param nummembersP  NULL, or receives the total number of members of the
 *                     constraints read (0 on failure).
 * @param sostype      NULL, or an array of len entries: the types.
 * @param beg          NULL, or an array of len entries: each constraint's
 *                     offset into ind/weight (0 first).
 * @param ind          NULL, or an array of *nummembersP entries: members.
 * @param weight       NULL, or an array of *nummembersP entries: weights.
 * @param start        Position of the first constraint read.
 * @param len          Number of constraints read, >= 0.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE for a range outside the SOS
 *          constraints; QLX_ERROR_INVALID_ARGUMENT for len < 0;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXgetsos(QLXmodel *model, int *nummembersP, int *sostype, int *beg, int *ind,
                      double *weight, int start, int len);

/* ---- General constraints ----------------------------------------------- */
/*
 * Adders take the model, the name (NULL or "" = none; at most QLX_MAX_NAMELEN
 * bytes of UTF-8, copied), then the data; they append one constraint, pending
 * like every new element. All values are checked (QLX_ERROR_INVALID_ARGUMENT
 * with a text naming the kind and value; variable positions
 * QLX_ERROR_INDEX_OUT_OF_RANGE; NULL arrays with a positive count
 * QLX_ERROR_NULL_ARGUMENT), and adders give QLX_ERROR_OPTIMIZATION_IN_PROGRESS
 * during a run. Variable types are not checked. QLXoptimize solves them
 * through a mixed-integer reformulation (function constraints, Norm 0 and
 * Norm 2 approximated, with a log line); an indicator whose big-M needs a
 * bound the model does not give is solved by SCIP's native indicators, any
 * other such constraint is refused with QLX_ERROR_NOT_SUPPORTED.
 *
 * Options of POLY and the function kinds: NULL or whitespace-separated
 * Name=value pairs of FuncPieces, FuncPieceLength, FuncPieceError and
 * FuncPieceRatio (names without regard to case; values within the ranges of
 * the parameters of those names; at most 4096 bytes). They set the
 * constraint's FuncPiece... attributes; without them those read 0, -1, -1
 * and -2.
 *
 * Readers take a position; a position out of range gives
 * QLX_ERROR_INDEX_OUT_OF_RANGE, a position holding another kind
 * QLX_ERROR_INVALID_ARGUMENT, a constraint whose resultant, argument,
 * indicator, x or y variable was deleted QLX_ERROR_DATA_NOT_AVAILABLE. Array
 * readers follow the two-call protocol (count first with the arrays NULL,
 * then arrays of that many entries); NULL out-pointers are skipped, and
 * scalar out-parameters are 0 on failure. Values are returned exactly as
 * stored (operand lists as given, except after deletions, which drop the
 * deleted operands).
 */

/**
 * Adds  resvar = max(vars..., constant).
 * @param model     The model.
 * @param name      The name, or NULL or "" for none.
 * @param resvar    Position of the resultant variable.
 * @param nvars     Number of operands, >= 0.
 * @param vars      nvars variable positions; NULL only when nvars is 0.
 * @param constant  A constant operand; -QLX_INFINITY or below means none
 *                  (stored as -1e100). Not NaN; without operands it must be
 *                  given.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrMax(QLXmodel *model, const char *name, int resvar, int nvars,
                               const int *vars, double constant);

/**
 * Adds  resvar = min(vars..., constant).
 * @param model     The model.
 * @param name      The name, or NULL or "" for none.
 * @param resvar    Position of the resultant variable.
 * @param nvars     Number of operands, >= 0.
 * @param vars      nvars variable positions; NULL only when nvars is 0.
 * @param constant  A constant operand; QLX_INFINITY or above means none
 *                  (stored as 1e100). Not NaN; without operands it must be
 *                  given.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrMin(QLXmodel *model, const char *name, int resvar, int nvars,
                               const int *vars, double constant);

/**
 * Adds  resvar = |argvar|.
 * @param model   The model.
 * @param name    The name, or NULL or "" for none.
 * @param resvar  Position of the resultant variable.
 * @param argvar  Position of the argument variable.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for the
 *          name; QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrAbs(QLXmodel *model, const char *name, int resvar, int argvar);

/**
 * Adds  resvar = vars[0] AND vars[1] AND ...  over binary variables (1 for
 * no operand).
 * @param model   The model.
 * @param name    The name, or NULL or "" for none.
 * @param resvar  Position of the resultant variable.
 * @param nvars   Number of operands, >= 0.
 * @param vars    nvars variable positions; NULL only when nvars is 0.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrAnd(QLXmodel *model, const char *name, int resvar, int nvars,
                               const int *vars);

/**
 * Adds  resvar = vars[0] OR vars[1] OR ...  over binary variables (0 for no
 * operand).
 * @param model   The model.
 * @param name    The name, or NULL or "" for none.
 * @param resvar  Position of the resultant variable.
 * @param nvars   Number of operands, >= 0.
 * @param vars    nvars variable positions; NULL only when nvars is 0.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrOr(QLXmodel *model, const char *name, int resvar, int nvars,
                              const int *vars);

/**
 * Adds  resvar = ||vars||  (the 0-, 1-, 2- or infinity-norm).
 * @param model   The model.
 * @param name    The name, or NULL or "" for none.
 * @param resvar  Position of the resultant variable; not among the operands.
 * @param nvars   Number of operands, >= 0.
 * @param vars    nvars distinct variable positions; NULL only when nvars is 0.
 * @param which   0, 1, 2, or QLX_INFINITY (or above) for the infinity-norm.
 * @returns 0; QLX_ERROR_DUPLICATES for an operand given twice;
 *          QLX_ERROR_INVALID_ARGUMENT for another `which` or resvar among the
 *          operands; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrNorm(QLXmodel *model, const char *name, int resvar, int nvars,
                                const int *vars, double which);

/**
 * Adds the indicator constraint  binvar = binval  implies
 * sum val[k]*x[ind[k]] (sense) rhs. Repeated positions are summed, zeros
 * dropped, and the terms kept by increasing variable position.
 * @param model   The model.
 * @param name    The name, or NULL or "" for none.
 * @param binvar  Position of the indicator variable.
 * @param binval  0 or 1.
 * @param nvars   Number of terms, >= 0.
 * @param ind     nvars variable positions; NULL only when nvars is 0.
 * @param val     nvars finite coefficients; NULL only when nvars is 0.
 * @param sense   QLX_LESS_EQUAL, QLX_GREATER_EQUAL or QLX_EQUAL.
 * @param rhs     The right-hand side; finite (unlike a linear constraint's).
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrIndicator(QLXmodel *model, const char *name, int binvar, int binval,
                                     int nvars, const int *ind, const double *val, char sense,
                                     double rhs);

/**
 * Adds  y = f(x)  for the piecewise-linear f through the points
 * (xpts[k], ypts[k]).
 * @param model  The model.
 * @param name   The name, or NULL or "" for none.
 * @param xvar   Position of x.
 * @param yvar   Position of y.
 * @param npts   Number of points, >= 2.
 * @param xpts   npts finite x values, nondecreasing, at most two equal in a
 *               row (a jump); not NULL.
 * @param ypts   npts finite y values; not NULL.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrPWL(QLXmodel *model, const char *name, int xvar, int yvar, int npts,
                               const double *xpts, const double *ypts);

/**
 * Adds  y = p(x)  for a polynomial p.
 * @param model    The model.
 * @param name     The name, or NULL or "" for none.
 * @param xvar     Position of x.
 * @param yvar     Position of y.
 * @param plen     Number of coefficients, >= 1 (the degree is plen - 1).
 * @param p        plen finite coefficients, highest power first; not NULL.
 * @param options  NULL, or options as described above.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrPoly(QLXmodel *model, const char *name, int xvar, int yvar, int plen,
                                const double *p, const char *options);

/**
 * Adds  y = exp(x).
 * @param model    The model.
 * @param name     The name, or NULL or "" for none.
 * @param xvar     Position of x.
 * @param yvar     Position of y.
 * @param options  NULL, or options as described above.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrExp(QLXmodel *model, const char *name, int xvar, int yvar,
                               const char *options);

/**
 * Adds  y = a^x.
 * @param model    The model.
 * @param name     The name, or NULL or "" for none.
 * @param xvar     Position of x.
 * @param yvar     Position of y.
 * @param a        The base: finite and > 0.
 * @param options  NULL, or options as described above.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrExpA(QLXmodel *model, const char *name, int xvar, int yvar, double a,
                                const char *options);

/**
 * Adds  y = ln(x).
 * @param model    The model.
 * @param name     The name, or NULL or "" for none.
 * @param xvar     Position of x.
 * @param yvar     Position of y.
 * @param options  NULL, or options as described above.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrLog(QLXmodel *model, const char *name, int xvar, int yvar,
                               const char *options);

/**
 * Adds  y = log_a(x).
 * @param model    The model.
 * @param name     The name, or NULL or "" for none.
 * @param xvar     Position of x.
 * @param yvar     Position of y.
 * @param a        The base: finite, > 0 and != 1.
 * @param options  NULL, or options as described above.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrLogA(QLXmodel *model, const char *name, int xvar, int yvar, double a,
                                const char *options);

/**
 * Adds  y = x^a.
 * @param model    The model.
 * @param name     The name, or NULL or "" for none.
 * @param xvar     Position of x.
 * @param yvar     Position of y.
 * @param a        The exponent: finite.
 * @param options  NULL, or options as described above.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrPow(QLXmodel *model, const char *name, int xvar, int yvar, double a,
                               const char *options);

/**
 * Adds  y = sin(x).
 * @param model    The model.
 * @param name     The name, or NULL or "" for none.
 * @param xvar     Position of x.
 * @param yvar     Position of y.
 * @param options  NULL, or options as described above.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrSin(QLXmodel *model, const char *name, int xvar, int yvar,
                               const char *options);

/**
 * Adds  y = cos(x).
 * @param model    The model.
 * @param name     The name, or NULL or "" for none.
 * @param xvar     Position of x.
 * @param yvar     Position of y.
 * @param options  NULL, or options as described above.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrCos(QLXmodel *model, const char *name, int xvar, int yvar,
                               const char *options);

/**
 * Adds  y = tan(x).
 * @param model    The model.
 * @param name     The name, or NULL or "" for none.
 * @param xvar     Position of x.
 * @param yvar     Position of y.
 * @param options  NULL, or options as described above.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrTan(QLXmodel *model, const char *name, int xvar, int yvar,
                               const char *options);

/**
 * Adds the logistic function  y = 1 / (1 + exp(-x)).
 * @param model    The model.
 * @param name     The name, or NULL or "" for none.
 * @param xvar     Position of x.
 * @param yvar     Position of y.
 * @param options  NULL, or options as described above.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXaddgenconstrLogistic(QLXmodel *model, const char *name, int xvar, int yvar,
                                    const char *options);

/**
 * Reads a MAX constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_MAX constraint.
 * @param resvarP    NULL, or receives the resultant variable's position.
 * @param nvarsP     NULL, or receives the number of operands.
 * @param vars       NULL, or an array of *nvarsP entries: the operands.
 * @param constantP  NULL, or receives the constant (-1e100 for none).
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrMax(QLXmodel *model, int genconstr, int *resvarP, int *nvarsP,
                               int *vars, double *constantP);

/**
 * Reads a MIN constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_MIN constraint.
 * @param resvarP    NULL, or receives the resultant variable's position.
 * @param nvarsP     NULL, or receives the number of operands.
 * @param vars       NULL, or an array of *nvarsP entries: the operands.
 * @param constantP  NULL, or receives the constant (1e100 for none).
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrMin(QLXmodel *model, int genconstr, int *resvarP, int *nvarsP,
                               int *vars, double *constantP);

/**
 * Reads an ABS constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_ABS constraint.
 * @param resvarP    NULL, or receives the resultant variable's position.
 * @param argvarP    NULL, or receives the argument variable's position.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrAbs(QLXmodel *model, int genconstr, int *resvarP, int *argvarP);

/**
 * Reads an AND constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_AND constraint.
 * @param resvarP    NULL, or receives the resultant variable's position.
 * @param nvarsP     NULL, or receives the number of operands.
 * @param vars       NULL, or an array of *nvarsP entries: the operands.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrAnd(QLXmodel *model, int genconstr, int *resvarP, int *nvarsP,
                               int *vars);

/**
 * Reads an OR constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_OR constraint.
 * @param resvarP    NULL, or receives the resultant variable's position.
 * @param nvarsP     NULL, or receives the number of operands.
 * @param vars       NULL, or an array of *nvarsP entries: the operands.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrOr(QLXmodel *model, int genconstr, int *resvarP, int *nvarsP,
                              int *vars);

/**
 * Reads a NORM constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_NORM constraint.
 * @param resvarP    NULL, or receives the resultant variable's position.
 * @param nvarsP     NULL, or receives the number of operands.
 * @param vars       NULL, or an array of *nvarsP entries: the operands.
 * @param whichP     NULL, or receives the norm as given (0, 1, 2, or a value
 *                   >= 1e100 for the infinity-norm).
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrNorm(QLXmodel *model, int genconstr, int *resvarP, int *nvarsP,
                                int *vars, double *whichP);

/**
 * Reads an indicator constraint; its terms come back by increasing variable
 * position.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_INDICATOR constraint.
 * @param binvarP    NULL, or receives the indicator variable's position.
 * @param binvalP    NULL, or receives the indicator value (0 or 1).
 * @param nvarsP     NULL, or receives the number of terms.
 * @param ind        NULL, or an array of *nvarsP entries: variable positions.
 * @param val        NULL, or an array of *nvarsP entries: coefficients.
 * @param senseP     NULL, or receives the sense.
 * @param rhsP       NULL, or receives the right-hand side.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrIndicator(QLXmodel *model, int genconstr, int *binvarP, int *binvalP,
                                     int *nvarsP, int *ind, double *val, char *senseP,
                                     double *rhsP);

/**
 * Reads a piecewise-linear constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_PWL constraint.
 * @param xvarP      NULL, or receives the position of x.
 * @param yvarP      NULL, or receives the position of y.
 * @param nptsP      NULL, or receives the number of points.
 * @param xpts       NULL, or an array of *nptsP entries: the x values.
 * @param ypts       NULL, or an array of *nptsP entries: the y values.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrPWL(QLXmodel *model, int genconstr, int *xvarP, int *yvarP,
                               int *nptsP, double *xpts, double *ypts);

/**
 * Reads a polynomial constraint (its options are the FuncPiece...
 * attributes).
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_POLY constraint.
 * @param xvarP      NULL, or receives the position of x.
 * @param yvarP      NULL, or receives the position of y.
 * @param plenP      NULL, or receives the number of coefficients.
 * @param p          NULL, or an array of *plenP entries: the coefficients,
 *                   highest power first.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrPoly(QLXmodel *model, int genconstr, int *xvarP, int *yvarP,
                                int *plenP, double *p);

/**
 * Reads an EXP constraint (its options are the FuncPiece... attributes).
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_EXP constraint.
 * @param xvarP      NULL, or receives the position of x.
 * @param yvarP      NULL, or receives the position of y.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrExp(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);

/**
 * Reads an EXPA constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_EXPA constraint.
 * @param xvarP      NULL, or receives the position of x.
 * @param yvarP      NULL, or receives the position of y.
 * @param aP         NULL, or receives the base.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrExpA(QLXmodel *model, int genconstr, int *xvarP, int *yvarP,
                                double *aP);

/**
 * Reads a LOG constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_LOG constraint.
 * @param xvarP      NULL, or receives the position of x.
 * @param yvarP      NULL, or receives the position of y.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrLog(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);

/**
 * Reads a LOGA constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_LOGA constraint.
 * @param xvarP      NULL, or receives the position of x.
 * @param yvarP      NULL, or receives the position of y.
 * @param aP         NULL, or receives the base.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrLogA(QLXmodel *model, int genconstr, int *xvarP, int *yvarP,
                                double *aP);

/**
 * Reads a POW constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_POW constraint.
 * @param xvarP      NULL, or receives the position of x.
 * @param yvarP      NULL, or receives the position of y.
 * @param aP         NULL, or receives the exponent.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrPow(QLXmodel *model, int genconstr, int *xvarP, int *yvarP,
                               double *aP);

/**
 * Reads a SIN constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_SIN constraint.
 * @param xvarP      NULL, or receives the position of x.
 * @param yvarP      NULL, or receives the position of y.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrSin(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);

/**
 * Reads a COS constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_COS constraint.
 * @param xvarP      NULL, or receives the position of x.
 * @param yvarP      NULL, or receives the position of y.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrCos(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);

/**
 * Reads a TAN constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_TAN constraint.
 * @param xvarP      NULL, or receives the position of x.
 * @param yvarP      NULL, or receives the position of y.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrTan(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);

/**
 * Reads a LOGISTIC constraint.
 * @param model      The model.
 * @param genconstr  Position of a QLX_GENCONSTR_LOGISTIC constraint.
 * @param xvarP      NULL, or receives the position of x.
 * @param yvarP      NULL, or receives the position of y.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_INVALID_ARGUMENT for
 *          another kind; QLX_ERROR_DATA_NOT_AVAILABLE; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetgenconstrLogistic(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);

/* ==== Coefficients and matrices ========================================= */
/*
 * Positions taken and returned here include pending elements. The column
 * and row readers follow the two-call protocol: with every array NULL they
 * write only the count; then each array given must hold the entries stated
 * below. Counts read on failure are 0.
 */

/**
 * Merges, in place, the entries of a sparse vector that share an index,
 * summing their values; keeps first-occurrence order and drops entries that
 * sum to 0.0. Indices are not checked (any int is fine). Needs no handle:
 * error texts go to QLXgeterrormsg(NULL).
 * @param lenP  In: the number of entries; out: the number kept (0 when it
 *              was <= 0). Not NULL.
 * @param ind   *lenP indices, rewritten; NULL only when *lenP <= 0.
 * @param val   *lenP values, rewritten; NULL only when *lenP <= 0.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for a NULL lenP, or NULL arrays with
 *          *lenP > 0.
 */
QLX_API int QLXclean2(int *lenP, int *ind, double *val);

/**
 * Merges, in place, the entries of a sparse list of index pairs that share
 * the same (ind0, ind1), summing their values, as QLXclean2; (i,j) and (j,i)
 * are not merged.
 * @param lenP  In: the number of entries; out: the number kept (0 when it
 *              was <= 0). Not NULL.
 * @param ind0  *lenP first indices, rewritten; NULL only when *lenP <= 0.
 * @param ind1  *lenP second indices, rewritten; NULL only when *lenP <= 0.
 * @param val   *lenP values, rewritten; NULL only when *lenP <= 0.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for a NULL lenP, or NULL arrays with
 *          *lenP > 0.
 */
QLX_API int QLXclean3(int *lenP, int *ind0, int *ind1, double *val);

/**
 * The coefficient of a variable in a linear constraint.
 * @param model   The model.
 * @param constr  The linear constraint's position.
 * @param var     The variable's position.
 * @param valP    Receives the coefficient; 0.0 without an entry and on
 *                failure. Not NULL.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model or a NULL valP.
 */
QLX_API int QLXgetcoeff(QLXmodel *model, int constr, int var, double *valP);

/**
 * Sets matrix coefficients, entry k being (cind[k], vind[k]) = val[k]. 0.0
 * removes an entry; a pair repeated in the call takes its last value.
 * @param model  The model.
 * @param cnt    Number of entries, >= 0.
 * @param cind   cnt linear-constraint positions; NULL only when cnt is 0.
 * @param vind   cnt variable positions; NULL only when cnt is 0.
 * @param val    cnt finite values; NULL only when cnt is 0.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT for cnt < 0 or a NaN or infinite
 *          value; QLX_ERROR_INDEX_OUT_OF_RANGE (nothing changed);
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model or NULL arrays with cnt > 0.
 */
QLX_API int QLXchgcoeffs(QLXmodel *model, int cnt, const int *cind, const int *vind,
                         const double *val);

/**
 * Reads the columns of variables start .. start+len-1, with 64-bit counts.
 * @param model   The model.
 * @param numnzP  NULL, or receives the number of entries of these columns.
 * @param vbeg    NULL, or an array of len entries: vbeg[k] is the offset of
 *                column k in vind/vval (0 first).
 * @param vind    NULL, or an array of *numnzP entries: constraint positions,
 *                increasing within each column.
 * @param vval    NULL, or an array of *numnzP entries: the coefficients.
 * @param start   Position of the first variable read.
 * @param len     Number of variables read, >= 0.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE for a range outside the variables;
 *          QLX_ERROR_INVALID_ARGUMENT for len < 0; QLX_ERROR_NULL_ARGUMENT for
 *          an invalid model.
 */
QLX_API int QLXXgetvars(QLXmodel *model, size_t *numnzP, size_t *vbeg, int *vind, double *vval,
                        int start, int len);

/**
 * Reads the rows of linear constraints start .. start+len-1, with 64-bit
 * counts.
 * @param model   The model.
 * @param numnzP  NULL, or receives the number of entries of these rows.
 * @param cbeg    NULL, or an array of len entries: cbeg[k] is the offset of
 *                row k in cind/cval (0 first).
 * @param cind    NULL, or an array of *numnzP entries: variable positions,
 *                increasing within each row.
 * @param cval    NULL, or an array of *numnzP entries: the coefficients.
 * @param start   Position of the first constraint read.
 * @param len     Number of constraints read, >= 0.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE for a range outside the
 *          constraints; QLX_ERROR_INVALID_ARGUMENT for len < 0;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXXgetconstrs(QLXmodel *model, size_t *numnzP, size_t *cbeg, int *cind,
                           double *cval, int start, int len);

/**
 * Reads rows as QLXXgetconstrs, with 32-bit counts and offsets. After an
 * update, all rows give exactly NumNZs entries.
 * @param model   The model.
 * @param numnzP  NULL, or receives the number of entries of these rows.
 * @param cbeg    NULL, or an array of len entries: the offsets (0 first).
 * @param cind    NULL, or an array of *numnzP entries: variable positions,
 *                increasing within each row.
 * @param cval    NULL, or an array of *numnzP entries: the coefficients.
 * @param start   Position of the first constraint read.
 * @param len     Number of constraints read, >= 0.
 * @returns 0; QLX_ERROR_EXCEED_2B_NONZEROS when the count exceeds 2^31-1
 *          (use QLXXgetconstrs); QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_INVALID_ARGUMENT for len < 0; QLX_ERROR_NULL_ARGUMENT for
 *          an invalid model.
 */
QLX_API int QLXgetconstrs(QLXmodel *model, int *numnzP, int *cbeg, int *cind, double *cval,
                          int start, int len);

/**
 * The quadratic objective terms, one per stored term (row <= column, full
 * coefficient of the product), in order of first appearance. One call: read
 * NumQNZs just before, which is exactly the number of terms written.
 * @param model    The model.
 * @param numqnzP  NULL, or receives the number of terms.
 * @param qrow     NULL, or an array of NumQNZs entries: first variables.
 * @param qcol     NULL, or an array of NumQNZs entries: second variables.
 * @param qval     NULL, or an array of NumQNZs entries: coefficients.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXgetq(QLXmodel *model, int *numqnzP, int *qrow, int *qcol, double *qval);

/* ==== Objective ========================================================= */
/*
 * The model objective (objective 0) is the Obj attribute, ObjCon and the
 * quadratic terms; further objectives 1, 2, ... (NumObj) are linear. Changes
 * take effect at once and apply to pending variables too. QLXoptimize solves
 * several objectives only when all are linear; a piecewise-linear objective
 * term replaces the variable's linear coefficient.
 */

/**
 * Replaces the whole model objective: linear part (every variable's Obj),
 * quadratic terms and constant. Repeated positions are summed; (i,j) and
 * (j,i) are one quadratic term, stored as (min, max) in the order of first
 * appearance, and terms that sum to 0 are dropped. Piecewise-linear terms and
 * objectives 1, 2, ... are not touched.
 * @param model     The model.
 * @param sense     QLX_MINIMIZE or QLX_MAXIMIZE (sets ModelSense), or 0 to
 *                  keep ModelSense.
 * @param constant  The constant, finite.
 * @param lnz       Number of linear terms, >= 0.
 * @param lind      lnz variable positions; NULL only when lnz is 0.
 * @param lval      lnz finite coefficients; NULL only when lnz is 0.
 * @param qnz       Number of quadratic terms, >= 0.
 * @param qrow      qnz variable positions; NULL only when qnz is 0.
 * @param qcol      qnz variable positions; NULL only when qnz is 0.
 * @param qval      qnz finite coefficients of the products; NULL only when
 *                  qnz is 0.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT for another sense, a count < 0, a
 *          NaN or infinite value; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model or NULL arrays with a positive count.
 */
QLX_API int QLXsetobjective(QLXmodel *model, int sense, double constant, int lnz,
                            const int *lind, const double *lval, int qnz, const int *qrow,
                            const int *qcol, const double *qval);

/**
 * Sets objective `index` with its priority, weight, tolerances, name,
 * constant and linear terms. Index 0 is the model objective: its linear part
 * and constant are replaced, its quadratic terms kept. An index at or beyond
 * NumObj extends the list; objectives in between are empty (priority 0,
 * weight 1, ObjNAbsTol 1e-6, ObjNRelTol 0). Repeated positions are summed.
 * @param model     The model.
 * @param index     The objective, 0 .. QLX_MAX_OBJECTIVES - 1.
 * @param priority  ObjNPriority: higher levels are optimized first.
 * @param weight    ObjNWeight, finite: blends objectives of one priority.
 * @param abstol    ObjNAbsTol, finite and >= 0.
 * @param reltol    ObjNRelTol, finite and >= 0.
 * @param name      ObjNName, copied: NULL or "" for none, else at most
 *                  QLX_MAX_NAMELEN bytes of UTF-8.
 * @param constant  ObjNCon, finite.
 * @param lnz       Number of linear terms, >= 0.
 * @param lind      lnz variable positions; NULL only when lnz is 0.
 * @param lval      lnz finite coefficients; NULL only when lnz is 0.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT for index < 0, lnz < 0, a bad value
 *          or name; QLX_ERROR_VALUE_OUT_OF_RANGE for index >=
 *          QLX_MAX_OBJECTIVES; QLX_ERROR_INDEX_OUT_OF_RANGE;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model or NULL arrays with lnz > 0.
 */
QLX_API int QLXsetobjectiven(QLXmodel *model, int index, int priority, double weight,
                             double abstol, double reltol, const char *name, double constant,
                             int lnz, const int *lind, const double *lval);

/**
 * Sets the piecewise-linear objective term of a variable (added to its Obj
 * term), replacing an earlier one.
 * @param model    The model.
 * @param var      The variable's position.
 * @param npoints  Number of points, >= 0; 0 removes the term.
 * @param x        npoints finite x values, nondecreasing, at most two equal
 *                 in a row; NULL only when npoints is 0.
 * @param y        npoints finite y values; NULL only when npoints is 0.
 * @returns 0; QLX_ERROR_INVALID_PIECEWISE_OBJ for invalid points;
 *          QLX_ERROR_INVALID_ARGUMENT for npoints < 0;
 *          QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model or NULL arrays with
 *          npoints > 0.
 */
QLX_API int QLXsetpwlobj(QLXmodel *model, int var, int npoints, const double *x,
                         const double *y);

/**
 * Reads a variable's piecewise-linear objective term, two-call protocol: with
 * x and y NULL only the count; then the points exactly as given.
 * @param model     The model.
 * @param var       The variable's position.
 * @param npointsP  NULL, or receives the number of points (0 without a term
 *                  and on failure).
 * @param x         NULL, or an array of *npointsP entries: the x values.
 * @param y         NULL, or an array of *npointsP entries: the y values.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model.
 */
QLX_API int QLXgetpwlobj(QLXmodel *model, int var, int *npointsP, double *x, double *y);

/* ==== Solving, callbacks and termination =============================== */

/* Where codes: the third argument of a user callback. MESSAGE comes with
 * each line of the run's log (the engines' and the library's own) when the
 * model's OutputFlag is 1, LogToConsole 0 included, and never when it is 0,
 * whichever engine solves. */
#define QLX_CB_POLLING 0
#define QLX_CB_PRESOLVE 1
#define QLX_CB_SIMPLEX 2
#define QLX_CB_MIP 3
#define QLX_CB_MIPSOL 4
#define QLX_CB_MIPNODE 5
#define QLX_CB_MESSAGE 6
#define QLX_CB_BARRIER 7
#define QLX_CB_MULTIOBJ 8
#define QLX_CB_IIS 9

/* What codes for QLXgetcbwhatinfo and QLXcbget. */
#define QLX_CB_PRE_COLDEL 1000
#define QLX_CB_PRE_ROWDEL 1001
#define QLX_CB_PRE_SENCHG 1002
#define QLX_CB_PRE_BNDCHG 1003
#define QLX_CB_PRE_COECHG 1004
#define QLX_CB_SPX_ITRCNT 2000
#define QLX_CB_SPX_OBJVAL 2001
#define QLX_CB_SPX_PRIMINF 2002
#define QLX_CB_SPX_DUALINF 2003
#define QLX_CB_SPX_ISPERT 2004
#define QLX_CB_MIP_OBJBST 3000
#define QLX_CB_MIP_OBJBND 3001
#define QLX_CB_MIP_NODCNT 3002
#define QLX_CB_MIP_SOLCNT 3003
#define QLX_CB_MIP_CUTCNT 3004
#define QLX_CB_MIP_NODLFT 3005
#define QLX_CB_MIP_ITRCNT 3006
#define QLX_CB_MIP_OPENSCENARIOS 3007
#define QLX_CB_MIP_PHASE 3008
#define QLX_CB_MIPSOL_SOL 4001
#define QLX_CB_MIPSOL_OBJ 4002
#define QLX_CB_MIPSOL_OBJBST 4003
#define QLX_CB_MIPSOL_OBJBND 4004
#define QLX_CB_MIPSOL_NODCNT 4005
#define QLX_CB_MIPSOL_SOLCNT 4006
#define QLX_CB_MIPSOL_OPENSCENARIOS 4007
#define QLX_CB_MIPSOL_PHASE 4008
#define QLX_CB_MIPNODE_STATUS 5001
#define QLX_CB_MIPNODE_REL 5002
#define QLX_CB_MIPNODE_OBJBST 5003
#define QLX_CB_MIPNODE_OBJBND 5004
#define QLX_CB_MIPNODE_NODCNT 5005
#define QLX_CB_MIPNODE_SOLCNT 5006
#define QLX_CB_MIPNODE_BRVAR 5007
#define QLX_CB_MIPNODE_OPENSCENARIOS 5008
#define QLX_CB_MIPNODE_PHASE 5009
#define QLX_CB_MSG_STRING 6001
#define QLX_CB_RUNTIME 6002
#define QLX_CB_WORK 6003
#define QLX_CB_BARRIER_ITRCNT 7001
#define QLX_CB_BARRIER_PRIMOBJ 7002
#define QLX_CB_BARRIER_DUALOBJ 7003
#define QLX_CB_BARRIER_PRIMINF 7004
#define QLX_CB_BARRIER_DUALINF 7005
#define QLX_CB_BARRIER_COMPL 7006
#define QLX_CB_MULTIOBJ_OBJCNT 8001
#define QLX_CB_MULTIOBJ_SOLCNT 8002
#define QLX_CB_MULTIOBJ_SOL 8003
#define QLX_CB_IIS_CONSTRMIN 9001
#define QLX_CB_IIS_CONSTRMAX 9002
#define QLX_CB_IIS_CONSTRGUESS 9003
#define QLX_CB_IIS_BOUNDMIN 9004
#define QLX_CB_IIS_BOUNDMAX 9005
#define QLX_CB_IIS_BOUNDGUESS 9006

/* MIP phases (MIP_PHASE, MIPSOL_PHASE, MIPNODE_PHASE). */
#define QLX_PHASE_MIP_NOREL 0
#define QLX_PHASE_MIP_SEARCH 1
#define QLX_PHASE_MIP_IMPROVE 2

/* A user callback: the model whose run calls it (exactly the pointer given
 * to QLXoptimize), opaque callback data valid only during this call, the
 * where code and the registered user data. A nonzero result stops the run:
 * the callback is not called again, and the run ends with status
 * QLX_INTERRUPTED even when the solver had already finished (lazy
 * constraints the callback meant to add may be missing). */
typedef int (*QLXcallbackfn)(QLXmodel *model, void *cbdata, int where, void *usrdata);

/**
 * Solves the model after applying pending changes: LP, MIP (semi-continuous
 * and semi-integer variables with bounds in [0, 1e5]) and convex QP; several
 * linear objectives in order of decreasing ObjNPriority, blended by
 * ObjNWeight within a priority, each level keeping its value within
 * max(ObjNAbsTol, ObjNRelTol * |value|). A model with scenarios is solved
 * as its base model (X, ObjVal, ...) and then each scenario's single-scenario
 * model in order (ScenNX, ScenNObjVal, ScenNObjBound); TimeLimit covers the
 * whole run, a stop ends it, and Status is the base model's unless that is
 * QLX_OPTIMAL and a scenario ended unproven (a limit or a stop; the first
 * such scenario's status). A scenario without a solution has ScenNObjVal
 * +1e100 when minimising (-1e100 maximising) and no ScenNX; a scenario its
 * engine refuses fails the run with that error ("Unable to solve scenario
 * k: ...") and leaves no results. Outcomes such as infeasible,
 * unbounded, limits or interruption are not errors: they are reported
 * through Status (and SolCount, ObjVal, X, ...). Log lines go to the log
 * callback on the calling thread; the installed user callback is called on
 * the calling thread, never re-entrantly. The parameters used are those of
 * the model's own environment.
 * @param model  The model.
 * @returns 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS when a run of the model is
 *          already in progress; QLX_ERROR_NOT_SUPPORTED for what cannot be
 *          solved (a general constraint other than an indicator whose
 *          big-M needs a missing bound, quadratic parts with
 *          several objectives, semi-continuous or semi-integer variables
 *          with a negative lower bound or an upper bound above 1e5 or in a
 *          model SCIP solves, a model the solver rejects, a model that
 *          needs SCIP when the pyscipopt package's SCIP cannot be loaded),
 *          the text naming the feature; QLX_ERROR_Q_NOT_PSD ("Objective Q
 *          not PSD (...)", "Q matrix of quadratic constraint ... not PSD
 *          (...)") for a non-convex quadratic objective or inequality,
 *          decided by a factorisation of Q over its support with PSDTol
 *          (relative to the largest entry) as tolerance on negative
 *          curvature, second-order cones accepted, and
 *          QLX_ERROR_QCP_EQUALITY_CONSTRAINT for a quadratic equality
 *          constraint (both when NonConvex is not 2; the texts say to set
 *          it to 2, and SCIP then solves the model to global optimality);
 *          QLX_ERROR_NETWORK for remote settings (ComputeServer, WorkerPool,
 *          CSRouter, a CSManager other than a batch manager) or
 *          distributed ones (ConcurrentJobs or DistributedMIPJobs > 0);
 *          QLX_ERROR_INVALID_ARGUMENT for a parameter value the solver
 *          refuses; QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXoptimize(QLXmodel *model);

/**
 * Installs the user callback that QLXoptimize and QLXcomputeIIS call during
 * their runs of this model (the solves of QLXtunemodel and QLXfeasrelax run
 * on private copies and do not call it). Copies and derived models do not
 * inherit it.
 * @param model    The model.
 * @param cb       The callback; NULL removes it.
 * @param usrdata  Passed back to cb with every call; not read by the library
 *                 (ignored when cb is NULL).
 * @returns 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS while a run is in progress;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXsetcallbackfunc(QLXmodel *model, QLXcallbackfn cb, void *usrdata);

/**
 * Arms interrupt handling for the next run of the model (QLXoptimize,
 * QLXcomputeIIS, QLXtunemodel or QLXoptimizebatch); it is disarmed when that
 * run starts. While the run lasts, an interrupt signal (SIGINT) acts as
 * QLXterminate(model); the previous handler is restored when the run ends.
 * Does nothing off the main thread, or while another run holds the signal.
 * @param model  The model.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXsetsignal(QLXmodel *model);

/**
 * Asks the run in progress on the model to stop as soon as possible (Status
 * QLX_INTERRUPTED); also reaches the solves that QLXcomputeIIS, QLXtunemodel,
 * QLXfeasrelax and QLXoptimizebatch make for the model. Callable from any
 * thread, from callbacks and from signal handlers; does nothing outside a
 * run (each run clears earlier requests) or for an invalid model.
 * @param model  The model.
 */
QLX_API void QLXterminate(QLXmodel *model);

/*
 * Callback-time functions take the callback data of the call in progress
 * (the `cbdata` argument of the user callback). NULL, foreign or stale
 * callback data (of a call that has returned) gives QLX_ERROR_CALLBACK; its
 * text goes to the model whose run handed it out, or else to
 * QLXgeterrormsg(NULL). Other error texts go to the model being solved.
 * NumVars below is the number of variables of the run, as of its start.
 */

/**
 * The type and size of the value of a what code.
 * @param cbdata  The callback data of the call in progress.
 * @param what    A what code (QLX_CB_PRE_COLDEL ... QLX_CB_IIS_BOUNDGUESS,
 *                QLX_CB_MSG_STRING, QLX_CB_RUNTIME, QLX_CB_WORK).
 * @param typeP   NULL, or receives 1 (int), 2 (double) or 3 (text); 0 on
 *                failure.
 * @param sizeP   NULL, or receives 0 (one value) or 1 (an array of NumVars
 *                doubles); 0 on failure.
 * @returns 0; QLX_ERROR_CALLBACK for NULL or stale callback data;
 *          QLX_ERROR_INVALID_ARGUMENT for an unknown code.
 */
QLX_API int QLXgetcbwhatinfo(void *cbdata, int what, int *typeP, int *sizeP);

/**
 * The value of `what` for the callback call in progress. Each what code
 * belongs to one where code (its thousands: QLX_CB_SPX_... to
 * QLX_CB_SIMPLEX, ...); QLX_CB_RUNTIME and QLX_CB_WORK belong to every where
 * but QLX_CB_POLLING.
 * @param cbdata   The callback data of the call in progress.
 * @param where    The where code of the call in progress.
 * @param what     A what code of that where code.
 * @param resultP  Receives the value, by the type QLXgetcbwhatinfo gives: an
 *                 int, a double, a const char * (owned by the library, valid
 *                 until the callback returns), or for array codes NumVars
 *                 doubles into a caller array of that length. Not NULL.
 * @returns 0; QLX_ERROR_CALLBACK for NULL or stale callback data, a `where`
 *          that is not the call's, or a what code that does not belong to
 *          it; QLX_ERROR_DATA_NOT_AVAILABLE for a value this library does not
 *          supply or a node relaxation that is not available;
 *          QLX_ERROR_NULL_ARGUMENT for a NULL resultP.
 */
QLX_API int QLXcbget(void *cbdata, int where, int what, void *resultP);

/**
 * Offers a solution at where QLX_CB_MIP, QLX_CB_MIPNODE or QLX_CB_MIPSOL.
 * Free entries are completed by fixing the given ones and solving for the
 * rest with bounded effort (500 nodes, at most 10 seconds). A solution that
 * satisfies bounds, rows, integrality and the lazy constraints known so far,
 * within the tolerances, is accepted and passed to the solver (the best
 * accepted one is also compared with the solver's at the end). With
 * LazyConstraints = 1 an accepted offer is a candidate like the solver's:
 * once the callback call that made it returns, the callback is called at
 * QLX_CB_MIPSOL with it, and an offer that a lazy constraint then cuts off
 * is dropped; an offer the run can no longer show (after a nonzero callback
 * result) is dropped too. Runs on SCIP check offers but do not use them.
 * @param cbdata    The callback data of the call in progress.
 * @param solution  NumVars values, read during the call only; an entry at or
 *                  beyond +-1e100 (QLX_UNDEFINED included) is free, a NaN
 *                  entry makes the offer rejected. Not NULL.
 * @param objvalP   NULL, or receives the objective value of the accepted
 *                  solution, or 1e100 when it was rejected (infeasible, or not
 *                  completed).
 * @returns 0 (also for a rejected offer); QLX_ERROR_CALLBACK for NULL or stale
 *          callback data or another where code; QLX_ERROR_NULL_ARGUMENT for a
 *          NULL solution.
 */
QLX_API int QLXcbsolution(void *cbdata, const double *solution, double *objvalP);

/**
 * Adds a cutting plane  sum cutval[k]*x[cutind[k]] (cutsense) cutrhs  at
 * where QLX_CB_MIPNODE. MIPNODE is raised at the root node only: the library
 * solves the LP relaxation itself, calls MIPNODE with it, and solves it again
 * with the new cuts and lazy constraints, in rounds, until a round adds
 * nothing or QLXcbproceed is called. Cuts enter the solver's copy of the
 * model, never the model itself (NumConstrs is unchanged).
 * @param cbdata    The callback data of the call in progress.
 * @param cutlen    Number of terms, >= 0.
 * @param cutind    cutlen positions in 0 .. NumVars-1; NULL only when cutlen
 *                  is 0.
 * @param cutval    cutlen finite coefficients; NULL only when cutlen is 0.
 * @param cutsense  QLX_LESS_EQUAL, QLX_GREATER_EQUAL or QLX_EQUAL.
 * @param cutrhs    The right-hand side; not NaN.
 * @returns 0; QLX_ERROR_CALLBACK for NULL or stale callback data or another
 *          where code; QLX_ERROR_INDEX_OUT_OF_RANGE for a position outside
 *          0..NumVars-1; QLX_ERROR_INVALID_ARGUMENT for cutlen < 0, a bad
 *          sense, a NaN or infinite coefficient or a NaN right-hand side;
 *          QLX_ERROR_NULL_ARGUMENT for NULL arrays with cutlen > 0.
 */
QLX_API int QLXcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval,
                     char cutsense, double cutrhs);

/**
 * Adds a lazy constraint  sum lazyval[k]*x[lazyind[k]] (lazysense) lazyrhs
 * at where QLX_CB_MIPSOL or QLX_CB_MIPNODE (the root node). At MIPSOL the
 * candidate that violates it is rejected (it never becomes the solution and
 * is not counted), and the run restarts with every lazy constraint in its
 * internal copy of the model (the model itself is unchanged); a later
 * candidate that violates a lazy constraint added before is rejected in the
 * same way. A run stopped before it could solve again reports only
 * candidates accepted at MIPSOL, never as optimal. Requires the
 * parameter LazyConstraints = 1 when the run starts.
 * @param cbdata     The callback data of the call in progress.
 * @param lazylen    Number of terms, >= 0.
 * @param lazyind    lazylen positions in 0 .. NumVars-1; NULL only when
 *                   lazylen is 0.
 * @param lazyval    lazylen finite coefficients; NULL only when lazylen is 0.
 * @param lazysense  QLX_LESS_EQUAL, QLX_GREATER_EQUAL or QLX_EQUAL.
 * @param lazyrhs    The right-hand side; not NaN.
 * @returns 0; QLX_ERROR_CALLBACK for NULL or stale callback data, another
 *          where code, or LazyConstraints 0; QLX_ERROR_INDEX_OUT_OF_RANGE for
 *          a position outside 0..NumVars-1; QLX_ERROR_INVALID_ARGUMENT for
 *          lazylen < 0, a bad sense, a NaN or infinite coefficient or a NaN
 *          right-hand side; QLX_ERROR_NULL_ARGUMENT for NULL arrays with
 *          lazylen > 0.
 */
QLX_API int QLXcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval,
                      char lazysense, double lazyrhs);

/**
 * Asks the run to move on to its next phase: at QLX_CB_MIPNODE it ends the
 * root node's cut rounds; elsewhere there is no phase to end and it does
 * nothing.
 * @param cbdata  The callback data of the call in progress.
 * @returns 0; QLX_ERROR_CALLBACK for NULL or stale callback data.
 */
QLX_API int QLXcbproceed(void *cbdata);

/**
 * Ends the pass of a multi-objective run that optimizes objective `objnum`
 * at its current solution; the run goes on with the next priority level.
 * @param model   The model of the callback (the callback's first argument).
 * @param cbdata  The callback data of the call in progress.
 * @param objnum  An objective optimized in the pass in progress.
 * @returns 0; QLX_ERROR_CALLBACK for NULL or stale callback data;
 *          QLX_ERROR_INVALID_ARGUMENT when `model` is not the callback's model
 *          or objnum is not in the pass in progress.
 */
QLX_API int QLXcbstoponemultiobj(QLXmodel *model, void *cbdata, int objnum);

/* ==== IIS, tuning, feasibility relaxation, derived models ============== */

/**
 * Computes an irreducible inconsistent subsystem of an infeasible model
 * (after applying pending changes): a set of finite variable bounds and
 * linear, quadratic, SOS and general constraints that is infeasible and,
 * when IISMinimal is 1, loses that property without any one of its
 * members. A deletion filter decides membership by feasibility solves;
 * when the linear relaxation is infeasible, HiGHS's LP IIS gives its start
 * set. The ...Force attributes are honoured (1 always in, 0 never in, -1
 * decided). Bounds of semi-continuous and semi-integer variables are not
 * examined. Afterwards IISLB, IISUB, IISConstr, IISSOS, IISQConstr,
 * IISGenConstr (1 = member) and IISMinimal are readable until the element
 * counts change or QLXreset; IISMinimal is 0 when QLXterminate, a nonzero
 * callback result or TimeLimit stopped the filter early (the set kept is
 * still infeasible). The model data are not changed. The installed callback
 * is called on the calling thread at where QLX_CB_IIS before each
 * feasibility test (QLX_CB_RUNTIME and QLX_CB_WORK are answered; the
 * QLX_CB_IIS_* items give QLX_ERROR_DATA_NOT_AVAILABLE).
 * @param model  The model.
 * @returns 0; QLX_ERROR_IIS_NOT_INFEASIBLE for a feasible model (also one
 *          that is feasible without the elements whose ...Force is 0);
 *          QLX_ERROR_DATA_NOT_AVAILABLE when infeasibility was not proven
 *          (time limit, interruption); QLX_ERROR_OPTIMIZATION_IN_PROGRESS
 *          during a run; the codes of QLXoptimize (QLX_ERROR_NOT_SUPPORTED
 *          ...) for models whose feasibility cannot be decided;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXcomputeIIS(QLXmodel *model);

/**
 * Tunes parameter settings for the model (after applying pending changes).
 * A small tuner: it solves the model with its current settings and with
 * each candidate change of Presolve, Method, ScaleFlag, Crossover (linear
 * models), Heuristics and MIPGap (MIPs), skipping parameters fixed with
 * QLXfixtuneparam, TuneTrials times each, then combines the best change
 * with the other improving ones. A setting improves when it proves its
 * result where the other does not, has a smaller gap, or takes at least 5%
 * less time (average of trials; the worst one with TuneMetric 1). Stops at
 * TuneTimeLimit (-1: 10 s + 20 x the baseline time, at most 3600 s). Log
 * lines (calling thread) list what was tried and these limits. Afterwards
 * TuneResultCount is the number of improving settings kept (at most
 * TuneResults when >= 0; 0 is legal), best first. The model's data and
 * parameters are unchanged; its solution is discarded (Status QLX_LOADED).
 * @param model  The model; its own environment's parameters are the baseline.
 * @returns 0; QLX_ERROR_NETWORK for TuneJobs > 0;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS during a run; the codes of
 *          QLXoptimize for models that cannot be solved;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXtunemodel(QLXmodel *model);

/**
 * Loads a tuning result into the model's own environment: every parameter
 * back to its value when tuning began, then the result's changes.
 * @param model  The model, tuned with QLXtunemodel.
 * @param i      The result, 0 .. TuneResultCount-1 (0 is the best).
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT for i out of range (also without
 *          tuning results); QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model.
 */
QLX_API int QLXgettuneresult(QLXmodel *model, int i);

/**
 * Turns the model, in place, into its feasibility relaxation. For each
 * relaxable finite bound a variable "ArtL_<name>" / "ArtU_<name>" >= 0 and a
 * constraint x + ArtL >= lb / x - ArtU <= ub are appended and the bound
 * becomes infinite (a binary becomes an integer in [0, 1]; semi-continuous
 * and semi-integer bounds are not relaxed); each relaxable constraint gets
 * "ArtP_<name>" (+1, the >= side) and/or "ArtN_<name>" (-1, the <= side).
 * New variables come after all existing ones, new constraints after all
 * existing ones: existing positions do not change. The objective becomes
 * the minimised penalty: relaxobjtype 0 sum pen*a, 1 sum pen*a^2, 2 sum
 * pen*z with binaries z and a <= M*z, where M is the most the violation can
 * need (a row side's distance to the row's activity bound under the relaxed
 * bounds); where that is infinite (always for a relaxed bound) the link is
 * the indicator constraint z = 0 -> a <= 0, which the solve hands to SCIP.
 * FeasRelaxBigM is not used as a big-M; type 2 only checks that it is finite
 * and positive. All of it is committed at once (no update needed). With minrelax nonzero the
 * relaxation is solved (type 2 with IntFeasTol lowered towards
 * FeasibilityTol / M, and its minimum the penalty of the elements the
 * solution violates), the original objective restored and the penalty kept
 * at its minimum (plus 1e-6 relative room): by a constraint "FeasRelaxMin"
 * (penalty <= minimum) for types 0 and 2, and for type 1 by upper bounds on
 * the penalty variables at their values in the (unique) minimiser, which
 * keeps the model linear.
 * A failing call changes nothing.
 * @param model         The model, without pending deletions.
 * @param relaxobjtype  0 (linear), 1 (quadratic) or 2 (cardinality).
 * @param minrelax      Nonzero to solve the relaxation and keep its minimum.
 * @param lbpen         NULL (no lower bound relaxable), or NumVars penalties
 *                      (NumVars of the last update), each >= 0; an entry
 *                      >= 1e100 means "not relaxable".
 * @param ubpen         NULL (no upper bound relaxable), or NumVars penalties
 *                      as lbpen.
 * @param rhspen        NULL (no constraint relaxable), or NumConstrs
 *                      penalties (of the last update), each >= 0; an entry
 *                      >= 1e100 means "not relaxable".
 * @param feasobjP      NULL, or receives: with minrelax, the minimum penalty
 *                      (1e100, and no FeasRelaxMin, when the relaxation was
 *                      not solved); else 0.0 (also on failure).
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT for relaxobjtype outside 0..2, a
 *          negative or NaN penalty, pending deletions, or type 2 without a
 *          finite positive FeasRelaxBigM; QLX_ERROR_NOT_SUPPORTED for a
 *          minimal quadratic relaxation of a MIP when SCIP cannot be loaded;
 *          the codes of QLXoptimize;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model.
 */
QLX_API int QLXfeasrelax(QLXmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                         const double *ubpen, const double *rhspen, double *feasobjP);

/*
 * Derived models. Each function builds a new model from the model as it
 * would be after an update (pending changes included; the model itself is
 * not changed). On 0, the out-pointer receives a new, committed model owned
 * by the caller (free with QLXfreemodel), with its own environment copied
 * from the model's and the model's log registration; it has no solution and
 * no callback. On failure it receives
 * NULL and the error text is stored on the model and on its creating
 * environment. All return QLX_ERROR_NULL_ARGUMENT for an invalid model or a
 * NULL out-pointer and QLX_ERROR_OPTIMIZATION_IN_PROGRESS while a run of the
 * model is in progress.
 */

/**
 * The relaxed model: integrality, SOS and general constraints removed
 * (binaries keep [0, 1]); semi-continuous and semi-integer variables may
 * take 0 (lower bound min(lb, 0)).
 * @param model     The model.
 * @param relaxedP  Receives the new model, or NULL on failure. Not NULL.
 * @returns 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXrelaxmodel(QLXmodel *model, QLXmodel **relaxedP);

/**
 * The fixed model: the continuous model with every B, I, S, N variable fixed
 * at its value in the current solution (integers rounded), then relaxed as
 * QLXrelaxmodel. A continuous model gives a copy.
 * @param model   The model, with a solution unless continuous.
 * @param fixedP  Receives the new model, or NULL on failure. Not NULL.
 * @returns 0; QLX_ERROR_DATA_NOT_AVAILABLE without a solution;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXfixmodel(QLXmodel *model, QLXmodel **fixedP);

/**
 * The presolved model: HiGHS presolve of a linear model (LP or MIP);
 * surviving elements keep their names. Models presolve does not take
 * (quadratic parts, SOS, general constraints, semi-continuous variables,
 * several objectives) and models it finds infeasible give an unreduced copy,
 * with a log line saying why.
 * @param model       The model.
 * @param presolvedP  Receives the new model, or NULL on failure. Not NULL.
 * @returns 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXpresolvemodel(QLXmodel *model, QLXmodel **presolvedP);

/**
 * The dual of a continuous linear model: one variable per constraint side
 * and per finite bound (named after it), one equality per variable; its
 * optimum equals the model's.
 * @param model  A continuous linear model with one objective.
 * @param dualP  Receives the new model, or NULL on failure. Not NULL.
 * @returns 0; QLX_ERROR_NOT_FOR_MIP for a MIP (SOS and general constraints
 *          included); QLX_ERROR_NOT_SUPPORTED for quadratic parts, several
 *          objectives, piecewise-linear objectives or scenarios;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXdualmodel(QLXmodel *model, QLXmodel **dualP);

/**
 * The feasibility model: a copy without any objective (coefficients,
 * constant, quadratic and piecewise-linear terms, further objectives,
 * scenario objectives).
 * @param model  The model.
 * @param feasP  Receives the new model, or NULL on failure. Not NULL.
 * @returns 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXfeasibility(QLXmodel *model, QLXmodel **feasP);

/**
 * The linearized model: products of variables in the objective and in
 * quadratic constraints replaced exactly: b*b by b for a binary b, b*x (b
 * binary, x bounded) by a new variable with four linear rows; quadratic
 * constraints become linear constraints after the existing ones. A model
 * without products gives a copy.
 * @param model        The model.
 * @param linearizedP  Receives the new model, or NULL on failure. Not NULL.
 * @returns 0; QLX_ERROR_NOT_SUPPORTED for a product that cannot be
 *          linearized exactly; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXlinearizemodel(QLXmodel *model, QLXmodel **linearizedP);

/**
 * The scenario that ScenarioNumber of the model's own environment selects,
 * as a plain model: its ScenNLB, ScenNUB, ScenNObj and ScenNRHS changes
 * applied, no scenarios left.
 * @param model    A model with scenarios.
 * @param singleP  Receives the new model, or NULL on failure. Not NULL.
 * @returns 0; QLX_ERROR_DATA_NOT_AVAILABLE without scenarios;
 *          QLX_ERROR_INVALID_ARGUMENT when ScenarioNumber >= NumScenarios;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXsinglescenariomodel(QLXmodel *model, QLXmodel **singleP);

/* ==== Batches: the batch service ======================================== */
/*
 * Where requests live follows the parameter CSManager (lib/src/batch/BATCH.md):
 *  - "" (the default): a service inside this process. QLXoptimizebatch
 *    queues a private copy of the model and returns at once (SUBMITTED);
 *    worker threads of the library solve queued requests, highest CSPriority
 *    first, each taking max(Threads, 1) of the machine's cores (Threads 0 is
 *    solved with 1; more than the cores is solved with the cores), as many
 *    at a time as the cores allow. Requests live until discarded or until
 *    the process ends.
 *  - "file:<directory>" (also "file://<directory>"): a local store that
 *    outlives the process; the request is stored in <directory>/<ID>/ and
 *    solved at once, synchronously; any process naming the same store opens
 *    it. Its model stays in the submitting process (QLXretrybatch works
 *    there only) until the request is discarded.
 *  - "redis://host:port[/db]": a Redis server; razidezu-worker processes on
 *    any machine solve the requests (see QLXrunbatchworker). hiredis is
 *    loaded at run time; without it QLX_ERROR_NOT_SUPPORTED. CSAPIAccessID
 *    and CSAPISecret are the ACL user and password, CSGroup (else
 *    WorkerPool) the group of workers; a refused login is QLX_ERROR_NETWORK naming the address,
 *    and so is a user without a right that a client needs (checked on the
 *    first call for each server and user, naming the commands). A request
 *    whose fields were overwritten with what the service never writes
 *    there fails (QLX_ERROR_FILE_READ) with a text naming it and the field.
 * Any other CSManager gives QLX_ERROR_NETWORK. A request not started within
 * CSQueueTimeout seconds (-1: no limit; 0: only if a worker is free when it
 * is queued) fails with QLX_ERROR_JOB_REJECTED. A full Redis server
 * (maxmemory reached) refuses a submission with QLX_ERROR_JOB_REJECTED.
 * Finished Redis requests expire after the workers' retention time and
 * then answer as discarded.
 * IDs are 36 characters, hex digits and dashes; QLXgetbatch accepts only
 * [0-9a-f-]{1,64}. Parameter values of secrets are never stored or logged.
 */
#define QLX_BATCH_CREATED 1
#define QLX_BATCH_SUBMITTED 2
#define QLX_BATCH_ABORTED 3
#define QLX_BATCH_FAILED 4
#define QLX_BATCH_COMPLETED 5

/**
 * Submits the model as a batch request. Pending changes of the model are
 * applied first (an update). The request ends COMPLETED (its JSON solution
 * lists tagged elements only), FAILED (BatchErrorCode and BatchErrorMessage
 * give the solve's error, which this call does not return) or ABORTED. With
 * a file store the request is solved before the call returns (an interrupt
 * armed with QLXsetsignal applies to that solve); otherwise the call returns
 * once the request is queued.
 * @param model    A model with at least one VTag, CTag or QCTag; its own
 *                 environment's CSManager names the store.
 * @param batchID  A caller buffer of QLX_MAX_STRLEN bytes that receives the
 *                 NUL-terminated ID ("" on failure). Not NULL.
 * @returns 0; QLX_ERROR_NETWORK for an unknown CSManager or a Redis server
 *          that cannot be reached or refuses the login;
 *          QLX_ERROR_NOT_SUPPORTED for redis:// without hiredis;
 *          QLX_ERROR_INVALID_ARGUMENT for a model without any tag;
 *          QLX_ERROR_FILE_WRITE when the store cannot be written;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model or a NULL batchID.
 */
QLX_API int QLXoptimizebatch(QLXmodel *model, char *batchID);

/**
 * Opens the local handle of a request in the store that env's CSManager
 * names. The handle has its own environment (a copy of env's settings),
 * which holds its error texts.
 * @param env      An environment; it receives the error texts of this call.
 * @param batchID  The request's ID, NUL-terminated; not NULL.
 * @param batchP   Receives the handle, owned by the caller and freed with
 *                 QLXfreebatch; NULL on failure. Not NULL.
 * @returns 0; QLX_ERROR_NETWORK for an unknown CSManager or an unreachable
 *          Redis server; QLX_ERROR_INVALID_ARGUMENT for an unknown or
 *          malformed ID;
 *          QLX_ERROR_DATA_NOT_AVAILABLE for a discarded request;
 *          QLX_ERROR_FILE_READ when the request cannot be read;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid env or a NULL argument.
 */
QLX_API int QLXgetbatch(QLXenv *env, const char *batchID, QLXbatch **batchP);

/**
 * QLXgetbatch in two steps: makes the handle of a request without asking
 * the store for it; QLXupdatebatch then reads it, and fails (with the
 * errors of QLXgetbatch, its text on the batch's environment) when there
 * is no such request. env is read only within this call, which never waits
 * on a server: a caller that guards env with a lock of its own (the
 * module's interpreter lock) may wait for QLXupdatebatch without it.
 * @param env      An environment; it receives the error texts of this call.
 * @param batchID  The request's ID, NUL-terminated; not NULL.
 * @param batchP   Receives the handle, its attributes unread (BatchStatus
 *                 0) until QLXupdatebatch; NULL on failure. Not NULL.
 * @returns 0; QLX_ERROR_NETWORK for an unknown CSManager or a malformed
 *          Redis address; QLX_ERROR_INVALID_ARGUMENT for a malformed ID;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid env or a NULL argument.
 */
QLX_API int QLXopenbatch(QLXenv *env, const char *batchID, QLXbatch **batchP);

/**
 * The batch's own environment.
 * @param batch  The batch.
 * @returns The environment, owned by the batch and freed with QLXfreebatch;
 *          NULL for an invalid batch.
 */
QLX_API QLXenv *QLXgetbatchenv(QLXbatch *batch);

/*
 * Batch attributes: BatchErrorCode (int), BatchErrorMessage (text), BatchID
 * (text) and BatchStatus (int, QLX_BATCH_*), names matched without regard to
 * case, all read-only. Their values are those of the last QLXgetbatch,
 * QLXupdatebatch, QLXabortbatch or QLXretrybatch on the handle. Error texts
 * go to the batch's environment.
 */

/**
 * The flags of a batch attribute: the low four bits are the type
 * (QLX_ATTRTYPE_INT or QLX_ATTRTYPE_STRING), and the value 16 (0x10) marks
 * an attribute that cannot be set, as all of them are.
 * @param batch     The batch.
 * @param attrname  The attribute's name; not NULL.
 * @param flagsP    Receives the flags (0 on failure). Not NULL.
 * @returns 0; QLX_ERROR_UNKNOWN_ATTRIBUTE for an unknown name;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid batch or a NULL argument.
 */
QLX_API int QLXgetbatchattrflags(QLXbatch *batch, const char *attrname, int *flagsP);

/**
 * Reads BatchStatus or BatchErrorCode.
 * @param batch     The batch.
 * @param attrname  The attribute's name; not NULL.
 * @param valueP    Receives the value (0 on failure). Not NULL.
 * @returns 0; QLX_ERROR_UNKNOWN_ATTRIBUTE; QLX_ERROR_INVALID_ARGUMENT for a
 *          text attribute; QLX_ERROR_NULL_ARGUMENT for an invalid batch or a
 *          NULL argument.
 */
QLX_API int QLXgetbatchintattr(QLXbatch *batch, const char *attrname, int *valueP);

/**
 * Reads BatchID or BatchErrorMessage.
 * @param batch     The batch.
 * @param attrname  The attribute's name; not NULL.
 * @param valueP    Receives a text owned by the library, valid until the next
 *                  call on the batch; "" on failure, never NULL. Not NULL
 *                  itself.
 * @returns 0; QLX_ERROR_UNKNOWN_ATTRIBUTE; QLX_ERROR_INVALID_ARGUMENT for an
 *          int attribute; QLX_ERROR_NULL_ARGUMENT for an invalid batch or a
 *          NULL argument.
 */
QLX_API int QLXgetbatchstrattr(QLXbatch *batch, const char *attrname, char **valueP);

/**
 * The number of batch attributes: the positions QLXgetbatchattrname accepts.
 * @param env  An environment.
 * @returns The number of batch attributes; 0 for an invalid env.
 */
QLX_API int QLXgetnumbatchattributes(QLXenv *env);

/**
 * The name of batch attribute `i`, in the order BatchErrorCode,
 * BatchErrorMessage, BatchID, BatchStatus.
 * @param env        An environment.
 * @param i          0 .. QLXgetnumbatchattributes(env) - 1.
 * @param attrnameP  Receives a static text owned by the library, valid for the
 *                   life of the process; "" on failure. Not NULL.
 * @returns 0; QLX_ERROR_INDEX_OUT_OF_RANGE for i out of range;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid env or a NULL attrnameP.
 */
QLX_API int QLXgetbatchattrname(QLXenv *env, int i, char **attrnameP);

/**
 * Frees the local handle and its environment; both pointers become
 * tombstones. The request stays in the store.
 * @param batch  The batch.
 * @returns 0; QLX_ERROR_NULL_ARGUMENT for an invalid batch.
 */
QLX_API int QLXfreebatch(QLXbatch *batch);

/**
 * Aborts a request in progress: CREATED or SUBMITTED becomes ABORTED. A
 * queued request never starts; the solve of a running one is stopped (the
 * service of this process returns once it has stopped, within about a
 * second; a Redis worker sees the abort within a second).
 * @param batch  The batch.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT when the request is not in progress;
 *          QLX_ERROR_DATA_NOT_AVAILABLE when it was discarded;
 *          QLX_ERROR_FILE_READ when it cannot be read; QLX_ERROR_NULL_ARGUMENT
 *          for an invalid batch.
 */
QLX_API int QLXabortbatch(QLXbatch *batch);

/**
 * Queues an ABORTED or FAILED request again (SUBMITTED). In a file store it
 * is solved again at once, and only the submitting process holds its model.
 * @param batch  The batch.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT for another status;
 *          QLX_ERROR_DATA_NOT_AVAILABLE when the request was discarded or this
 *          process does not hold its model; QLX_ERROR_FILE_READ when it
 *          cannot be read; QLX_ERROR_NULL_ARGUMENT for an invalid batch.
 */
QLX_API int QLXretrybatch(QLXbatch *batch);

/**
 * Deletes the request's data, solution and model included; afterwards
 * QLXgetbatch, the JSON functions and QLXupdatebatch give
 * QLX_ERROR_DATA_NOT_AVAILABLE (attribute reads on an open handle keep their
 * values).
 * @param batch  The batch.
 * @returns 0; QLX_ERROR_DATA_NOT_AVAILABLE when already discarded;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid batch.
 */
QLX_API int QLXdiscardbatch(QLXbatch *batch);

/**
 * Re-reads the request's attributes from the store.
 * @param batch  The batch.
 * @returns 0; QLX_ERROR_DATA_NOT_AVAILABLE when discarded;
 *          QLX_ERROR_INVALID_ARGUMENT when there is no such request;
 *          QLX_ERROR_NETWORK for a Redis server that cannot be reached;
 *          QLX_ERROR_FILE_READ when the store cannot be read;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid batch.
 */
QLX_API int QLXupdatebatch(QLXbatch *batch);

/**
 * Makes the calls of this process that wait for a Redis batch manager that
 * is away or not ready (unreachable, loading, busy) give up after the try
 * under way, now and for the rest of the process, instead of trying again
 * for ServerTimeout seconds: they fail with QLX_ERROR_NETWORK. For an exit
 * that must not wait for a server that is down; what reached the server
 * stays there (a stored request waits for a worker). A try waits at most
 * 2 s for a connection. The commands under way are given a second to get
 * their replies (this call waits for them that long at most); those still
 * waiting then are cut off (their links shut down), and no command starts
 * after. Callable from any thread; calls that succeed are not affected.
 */
QLX_API void QLXstopbatchwaits(void);

/**
 * The JSON solution of a COMPLETED request: the text QLXgetjsonsolution
 * gives after a direct solve of the same model, times and work aside, of the
 * tagged elements only (those with a VTag or CTag, names included).
 * @param batch     The batch.
 * @param jsonsolP  On 0 receives a NUL-terminated text that the caller
 *                  releases with QLXfree; else NULL. Not NULL.
 * @returns 0; QLX_ERROR_DATA_NOT_AVAILABLE when not completed or discarded;
 *          QLX_ERROR_FILE_READ when the store cannot be read;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid batch or a NULL jsonsolP.
 */
QLX_API int QLXgetbatchjsonsolution(QLXbatch *batch, char **jsonsolP);

/**
 * Writes the JSON solution of a COMPLETED request to a file.
 * @param batch     The batch.
 * @param filename  The file's path, created or overwritten; not NULL.
 * @returns 0; QLX_ERROR_DATA_NOT_AVAILABLE when not completed or discarded;
 *          QLX_ERROR_FILE_READ when the store cannot be read;
 *          QLX_ERROR_FILE_WRITE when the file cannot be written;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid batch or a NULL filename.
 */
QLX_API int QLXwritebatchjsonsolution(QLXbatch *batch, const char *filename);

/**
 * Runs a worker of the Redis batch manager that env's CSManager names
 * (the command razidezu-worker calls it): it solves the requests of the
 * group CSGroup one at a time, each with at most Threads threads (0: the
 * machine's cores; a request asking for more, or for 0, gets this many),
 * logging time-stamped lines per request through env's log (the outcome
 * line names the engine that solved it), until
 * *stop turns nonzero (a request then being solved is left to another
 * worker). It logs in as CSAPIAccessID with CSAPISecret. While the server is
 * unreachable it keeps trying to reconnect; a refused login ends it. It
 * refuses a server that would evict keys when full (maxmemory-policy other
 * than noeviction) or runs Redis older than 7.
 * The defaults of QLXrunbatchworkeropts apply.
 * @param env   A started environment.
 * @param stop  Read while serving; set it nonzero (e.g. from a signal
 *              handler) to return. Not NULL.
 * @returns 0 after *stop turned nonzero; QLX_ERROR_NETWORK when CSManager is
 *          not a redis:// address, the connection fails at the start, the
 *          login is refused (at the start or on a later reconnection) or
 *          the server is refused as above;
 *          QLX_ERROR_NOT_SUPPORTED without hiredis;
 *          QLX_ERROR_INVALID_ARGUMENT for a malformed CSGroup or an
 *          unstarted env; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXrunbatchworker(QLXenv *env, const volatile int *stop);

/**
 * QLXrunbatchworker with the worker's own settings; 0 (or less) for any of
 * them takes its default.
 * @param claimtime   Seconds: a request whose worker has not renewed its
 *                    claim for this long (the worker died, was paused or
 *                    lost the server) is taken over by another (default 5;
 *                    at least 0.2).
 * @param maxowners   A request whose workers stopped answering this many
 *                    times fails with QLX_ERROR_CSWORKER (default 3).
 * @param retention   Seconds a finished request and its result are kept;
 *                    afterwards its ID answers as after a discard (default
 *                    86400, one day).
 * @returns As QLXrunbatchworker; QLX_ERROR_INVALID_ARGUMENT for a claim time
 *          below 0.2 s.
 */
QLX_API int QLXrunbatchworkeropts(QLXenv *env, const volatile int *stop, double claimtime, int maxowners,
                                  double retention);

/**
 * The state of the Redis batch manager that env's CSManager names, as text
 * lines: each group with its priority levels, how many entries are queued
 * and taken, the requests running and their workers; then the live workers
 * and what each is doing.
 * @param env      An environment (CSManager, CSAPIAccessID, CSAPISecret).
 * @param reportP  Receives the text, which the caller releases with
 *                 QLXfree; NULL on failure. Not NULL.
 * @returns 0; QLX_ERROR_NETWORK when CSManager is not a redis:// address or
 *          the server cannot be reached or refuses the login;
 *          QLX_ERROR_NOT_SUPPORTED without hiredis; QLX_ERROR_NULL_ARGUMENT.
 */
QLX_API int QLXgetbatchmanagerstatus(QLXenv *env, char **reportP);


/* ==== Files and JSON ==================================================== */
/*
 * The kind of a file follows its name: the last suffix, without regard to
 * case, after dropping a final ".gz" (zlib) or ".bz2" (libbzip2):
 *   .lp .mps .ilp          model files
 *   .sol .mst .hnt .bas .ord .json   attribute files ("name value" lines;
 *                          elements without a name are "C<pos>"/"R<pos>")
 *   .prm                   parameter file of the model's own environment
 * A compressed name gives QLX_ERROR_NOT_SUPPORTED when the compression
 * library is missing, and always for .prm files. File names are paths as
 * the operating system takes them. Only regular files are read: a
 * directory, a device or a FIFO gives QLX_ERROR_FILE_READ naming the path;
 * a compressed stream that is cut off or corrupt gives QLX_ERROR_FILE_READ
 * and is not used in part.
 */

/**
 * Whether QLXwrite writes a model file (LP or MPS) for this name, and
 * QLXreadmodel reads one; a pure function of the name.
 * @param filename  A file name, or NULL.
 * @returns 1 for .lp, .mps and .ilp names (compressed or not), else 0 (also
 *          for NULL).
 */
QLX_API int QLXismodelfile(const char *filename);

/**
 * Whether QLXwrite writes an attribute file (solution, start, hints, basis,
 * priorities, JSON solution) for this name; a pure function of the name.
 * @param filename  A file name, or NULL.
 * @returns 1 for .sol, .mst, .hnt, .bas, .ord and .json names (compressed or
 *          not), else 0 (also for NULL).
 */
QLX_API int QLXisattrfile(const char *filename);

/**
 * Reads a model file (LP or MPS, also .qps as MPS and .ilp as LP) into a
 * new, updated model of env. ModelName comes from the file, else from the
 * file's base name. A failed read also writes its error text as a line of
 * env's log file (LogFile, with OutputFlag 1); not to the console or the log
 * callback, where the caller reports it.
 * @param env       A started environment (a user environment after
 *                  QLXstartenv, or one of another kind); it receives the error
 *                  texts of this call.
 * @param filename  The file's path; not NULL.
 * @param modelP    Receives the model, owned by the caller and freed with
 *                  QLXfreemodel; NULL on failure. Not NULL.
 * @returns 0; QLX_ERROR_FILE_READ for a missing or unreadable file, a syntax
 *          error or data the model cannot take (the text names the file and
 *          line); QLX_ERROR_INVALID_ARGUMENT for a name of another kind or an
 *          unstarted environment; QLX_ERROR_NOT_SUPPORTED for compression
 *          without its library; QLX_ERROR_NULL_ARGUMENT for an invalid env or
 *          a NULL argument.
 */
QLX_API int QLXreadmodel(QLXenv *env, const char *filename, QLXmodel **modelP);

/**
 * Reads a data file into the model: .sol and .mst set Start, .hnt sets
 * VarHintVal/VarHintPri, .bas sets VBasis/CBasis, .ord sets BranchPriority,
 * .prm sets parameters of the model's own environment (as QLXreadparams).
 * Lines for names the model does not have are skipped; the file applies all
 * or nothing. A successful call leaves the model's error text as it was.
 * @param model     The model.
 * @param filename  The file's path; not NULL.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT for a model file ("Model files are
 *          read with QLXreadmodel"), a .json file or an unknown kind;
 *          QLX_ERROR_FILE_READ for I/O or syntax errors; the attribute codes
 *          for refused values, and the codes of QLXreadparams for .prm files;
 *          QLX_ERROR_NOT_SUPPORTED for compression without its library or a
 *          compressed .prm file; QLX_ERROR_OPTIMIZATION_IN_PROGRESS;
 *          QLX_ERROR_NULL_ARGUMENT for an invalid model or a NULL filename.
 */
QLX_API int QLXread(QLXmodel *model, const char *filename);

/**
 * Writes the file kind decided by the name: the full model (LP, MPS), an
 * attribute file, the JSON solution or the parameter file. Elements are
 * written as they are now (call QLXupdatemodel first for pending changes).
 * Names that the format cannot carry (or that an earlier element has) are
 * replaced by "C<pos>"/"R<pos>", with one warning line in the log per file;
 * LP names may hold "[...]" groups ("x[1,2]").
 * LP holds everything: quadratic objective and constraints, ranges, SOS,
 * all general constraints, piecewise-linear objectives, further objectives.
 * MPS holds all but general constraints other than indicators, piecewise-
 * linear objectives and further objectives (QLX_ERROR_NOT_SUPPORTED). ".ilp"
 * writes the IIS of the last QLXcomputeIIS as an LP file. .mst writes the
 * solution when there is one, else Start. A successful call leaves the
 * model's error text as it was.
 * @param model     The model.
 * @param filename  The file's path, created or overwritten; not NULL.
 * @returns 0; QLX_ERROR_INVALID_ARGUMENT for an unknown kind, or a general
 *          constraint that lost a variable to a deletion (LP);
 *          QLX_ERROR_DATA_NOT_AVAILABLE for a solution or basis file without
 *          that data, or .ilp without an IIS; QLX_ERROR_FILE_WRITE for an I/O
 *          failure; QLX_ERROR_NOT_SUPPORTED as stated above;
 *          QLX_ERROR_OPTIMIZATION_IN_PROGRESS; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model or a NULL filename.
 */
QLX_API int QLXwrite(QLXmodel *model, const char *filename);

/**
 * The JSON solution text: {"SolutionInfo": {Status, Runtime, Work, ObjVal,
 * ObjBound, MIPGap (the available ones), SolCount, IterCount, NodeCount}},
 * plus "Vars" (and with JSONSolDetail 1 "Constrs") when SolCount > 0. A
 * successful call leaves the model's error text as it was.
 * @param model     The model.
 * @param jsonsolP  On 0 receives a malloc'd NUL-terminated UTF-8 text that
 *                  the caller releases with QLXfree; else NULL. Not NULL.
 * @returns 0; QLX_ERROR_OPTIMIZATION_IN_PROGRESS; the attribute codes when
 *          the solution values cannot be read; QLX_ERROR_NULL_ARGUMENT for an
 *          invalid model or a NULL jsonsolP.
 */
QLX_API int QLXgetjsonsolution(QLXmodel *model, char **jsonsolP);

/**
 * Releases a text that the library allocated for the caller
 * (QLXgetjsonsolution, QLXgetbatchjsonsolution).
 * @param ptr  The text, or NULL (then nothing happens).
 */
QLX_API void QLXfree(void *ptr);

#ifdef __cplusplus
}
#endif

#endif /* DIVOZOVUZ100_H */
