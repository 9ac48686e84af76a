/*
 * divozovuz100: the optimizer library's public C interface.
 *
 * Conventions for every function below:
 *  - Handles (QLXenv*, QLXmodel*, QLXbatch*) are opaque and owned by the
 *    library; every function checks them and answers a NULL, freed or foreign
 *    handle with an error code, never a crash.
 *  - Functions return 0 on success or an error code (QLX_ERROR_*). The text of
 *    the last error is kept on the object concerned and read with
 *    QLXgeterrormsg / QLXgetmerrormsg.
 *  - Texts returned by the library are owned by it and stay valid until the
 *    next call on the same object; arrays passed in are owned by the caller and
 *    are read during the call only.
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
#define QLX_MAXINT 2000000000
#define QLX_MAX_NAMELEN 255
#define QLX_MAX_STRLEN 512
#define QLX_MAX_TAGLEN 10240
#define QLX_MAX_CONCURRENT 64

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

/**
 * The library's version.
 * @param majorP, minorP, technicalP  Filled with the three numbers when not NULL.
 */
QLX_API void QLXversion(int *majorP, int *minorP, int *technicalP);

/**
 * The platform this library was built for, such as "linux64".
 * @returns A static text owned by the library; never NULL.
 */
QLX_API const char *QLXplatform(void);

/**
 * Whether the process runs inside a container.
 * @returns 1 when a container marker was found (/.dockerenv, /run/.containerenv,
 *          or a container runtime named in the control groups of process 1), else 0.
 */
QLX_API int QLXisContainer(void);

/**
 * The text of the last error on an environment.
 * @param env  An environment; NULL or an invalid handle gives the text of the
 *             last error that had no valid object to be kept on.
 * @returns A text owned by the library, valid until the next call on env; never NULL.
 */
QLX_API const char *QLXgeterrormsg(QLXenv *env);

/**
 * The text of the last error on a model; as QLXgeterrormsg.
 */
QLX_API const char *QLXgetmerrormsg(QLXmodel *model);

/* ==== Environments ====================================================== */
/*
 * Handles given to these functions may be NULL, freed or not ours: the call
 * then returns QLX_ERROR_NULL_ARGUMENT (or NULL, 0, -1 as stated) and the
 * reason is kept as the text that QLXgeterrormsg(NULL) returns.
 */

/**
 * Creates a new, unstarted environment with every parameter at its default.
 * @param envP  Receives the environment (caller-owned, free with QLXfreeenv).
 *              On a failure after creation it still holds the environment,
 *              whose error text gives the reason; only on 10001 is it NULL.
 * @param apitype  Must be 0.
 * @param major, minor, technical  The caller's library version; major must be
 *              QLX_VERSION_MAJOR, minor and technical are not checked.
 * @param reserved1..reserved7  Must be NULL.
 * @returns 0; 10002 for a NULL envP; 10003 for a wrong apitype, version or a
 *          non-NULL reserved argument; 10001 when out of memory.
 */
QLX_API int QLXemptyenvadvinternal(QLXenv **envP, int apitype, int major, int minor,
                                   int technical, void *reserved1, void *reserved2,
                                   void *reserved3, void *reserved4, void *reserved5,
                                   void *reserved6, void *reserved7);

/**
 * Starts an environment so that models can be created in it. Starting twice,
 * or starting a model's or auxiliary environment, succeeds and does nothing.
 * @returns 0; 10002 for an invalid env; 10022 when ComputeServer, WorkerPool,
 *          CSRouter or CSManager is set, 10028 when CloudAccessID,
 *          CloudSecretKey, CloudPool or CloudHost is set (the environment then
 *          stays unstarted).
 */
QLX_API int QLXstartenv(QLXenv *env);

/**
 * Frees an environment made by QLXemptyenvadvinternal. Models created in it
 * stay valid (each holds its own copy). The pointer becomes a tombstone.
 * Writes no log line.
 * @returns 0; 10002 for an invalid env; 10003 (nothing freed) for an
 *          environment that belongs to a model.
 */
QLX_API int QLXfreeenv(QLXenv *env);

/**
 * The model's own environment: a copy of the creating environment's
 * parameters, tuning marks and log registration, owned by the model and
 * freed with it; the same pointer at every call. Its log lines and QLXmsg
 * texts go to the model's log callback.
 * @returns The environment, or NULL for an invalid model.
 */
QLX_API QLXenv *QLXgetenv(QLXmodel *model);

/**
 * The environment of concurrent solve `num` (0..QLX_MAX_CONCURRENT-1), made
 * on first request as a copy of the model's environment and owned by the
 * model until QLXdiscardconcurrentenvs or QLXfreemodel.
 * @returns The environment; NULL for an invalid model or num out of range.
 */
QLX_API QLXenv *QLXgetconcurrentenv(QLXmodel *model, int num);

/**
 * The environment of objective pass `num` (0 = first pass) of a
 * multi-objective solve; made and owned as QLXgetconcurrentenv.
 * @returns The environment; NULL for an invalid model or num < 0.
 */
QLX_API QLXenv *QLXgetmultiobjenv(QLXmodel *model, int num);

/**
 * Frees every concurrent environment of the model; pointers handed out
 * before become tombstones. @returns 0; 10002 for an invalid model.
 */
QLX_API int QLXdiscardconcurrentenvs(QLXmodel *model);

/** The same for the multi-objective environments. */
QLX_API int QLXdiscardmultiobjenvs(QLXmodel *model);

/**
 * Communication statistics. This library uses no remote service: every
 * non-NULL out-parameter is set to -1.0 ("not available").
 * @returns 0; 10002 for an invalid env.
 */
QLX_API int QLXgetcommstats(QLXenv *env, double *recvtimeP, double *recvbytesP,
                            double *recvmsgsP, double *sendtimeP, double *sendbytesP,
                            double *sendmsgsP);

/* ==== Messages and log ================================================== */

/**
 * Writes `message` unchanged as one log line of the environment: to the log
 * callback that applies (for a model's environment, the model's callback)
 * unless LogToConsole is 0, and to LogFile when set (flushed per line);
 * nothing at all when OutputFlag is 0. Synchronous, on the calling thread.
 * The library itself never writes to standard output.
 * @param message  NUL-terminated UTF-8, read during the call only.
 * @returns 0; 10002 for an invalid env (nothing written) or a NULL message.
 */
QLX_API int QLXmsg(QLXenv *env, const char *message);

/**
 * Registers the log callback of a model: from then on every log line of the
 * model and of its own, concurrent and multi-objective environments goes to
 * `cb`. NULL removes it (lines then go to the callback the model's
 * environment inherited). @returns 0; 10002 for an invalid model.
 */
QLX_API int QLXsetlogcallbackfunc(QLXmodel *model, QLXlogcallbackfn cb, void *logdata);

/**
 * Registers the log callback of an environment (also unstarted); models
 * created in it inherit the registration. NULL removes it.
 * @returns 0; 10002 for an invalid env.
 */
QLX_API int QLXsetlogcallbackfuncenv(QLXenv *env, QLXlogcallbackfn cb, void *logdata);

/* ==== Parameters ======================================================== */
/*
 * Parameter names are matched without regard to ASCII letter case, exactly
 * otherwise (no wildcards). Unknown names give QLX_ERROR_UNKNOWN_PARAMETER,
 * a parameter of another type QLX_ERROR_INVALID_ARGUMENT. Doubles at or
 * beyond +-1e100 (the host's infinities included) mean +-infinity and are
 * reported as exactly +-1e100. Parameter calls never write a log line.
 * Out-parameters are set to 0 ("" for texts) whenever a call fails.
 */

/**
 * @returns The type of the named parameter: 1 int, 2 double, 3 string; -1
 *          for an unknown or NULL name or an invalid environment.
 */
QLX_API int QLXgetparamtype(QLXenv *env, const char *paramname);

/** @returns The number of parameters (172); 0 for an invalid environment. */
QLX_API int QLXgetnumparams(QLXenv *env);

/**
 * The canonical name of parameter `i` (0-based, catalogue order).
 * @param paramnameP  Receives a static library-owned text; "" on failure.
 * @returns 0; 10006 for i out of range; 10002 for an invalid environment.
 */
QLX_API int QLXgetparamname(QLXenv *env, int i, char **paramnameP);

/**
 * The flag word of a parameter: QLX_PARAMFLAG_HIDDEN on the secrets
 * (passwords, keys, tokens), no other bit set. @returns 0, 10007, 10002.
 */
QLX_API int QLXgetparamflags(QLXenv *env, const char *paramname, unsigned int *flagsP);

/**
 * Current, minimum, maximum and default value of an int parameter; each
 * pointer may be NULL. @returns 0, 10007, 10003 (not an int), 10002.
 */
QLX_API int QLXgetintparaminfo(QLXenv *env, const char *paramname, int *valueP, int *minP,
                               int *maxP, int *defP);

/** As QLXgetintparaminfo for double parameters; infinities as +-1e100. */
QLX_API int QLXgetdblparaminfo(QLXenv *env, const char *paramname, double *valueP,
                               double *minP, double *maxP, double *defP);

/**
 * Current and default value of a string parameter.
 * @param valueP  NULL, or a caller buffer of QLX_MAX_STRLEN bytes: receives
 *                the current value cut to QLX_MAX_STRLEN-1 bytes.
 * @param defP    NULL, or a caller buffer of QLX_MAX_STRLEN bytes: receives
 *                the default (every default is shorter).
 * @returns 0, 10007, 10003 (not a string), 10002.
 */
QLX_API int QLXgetstrparaminfo(QLXenv *env, const char *paramname, char *valueP, char *defP);

/**
 * The current value of a string parameter, two-call protocol: writes at most
 * size-1 bytes and a NUL into `buffer` (nothing when buffer is NULL or
 * size < 1) and sets *reqlenP to the full length without the NUL.
 * @returns 0, 10007, 10003 (not a string), 10002.
 */
QLX_API int QLXgetlongstrparam(QLXenv *env, const char *paramname, char *buffer, int size,
                               int *reqlenP);

/**
 * Sets an int parameter (also on unstarted environments).
 * @returns 0; 10007 unknown name; 10003 another type; 10008 outside
 *          [minimum, maximum]; 10024 for Record 1; 10002.
 */
QLX_API int QLXsetintparam(QLXenv *env, const char *paramname, int value);

/**
 * Sets a double parameter. Values at or beyond +-1e100 are stored as +-1e100
 * before the range check. @returns 0; 10007; 10003; 10008 (NaN included); 10002.
 */
QLX_API int QLXsetdblparam(QLXenv *env, const char *paramname, double value);

/**
 * Sets a string parameter; the value is copied, its length is not limited.
 * Setting LogFile closes the old log file; the new one is opened in append
 * mode when the first line is written. @returns 0; 10007; 10003; 10002 (also
 * for a NULL value).
 */
QLX_API int QLXsetstrparam(QLXenv *env, const char *paramname, const char *value);

/**
 * Every parameter back to its default (LogFile included); the marks of
 * QLXfixtuneparam are kept. @returns 0; 10002.
 */
QLX_API int QLXresetparams(QLXenv *env);

/**
 * Marks a parameter as fixed for tuning: the tuner keeps its current value.
 * The marks are copied into the environments of models created from env.
 * @returns 0; 10007; 10002.
 */
QLX_API int QLXfixtuneparam(QLXenv *env, const char *paramname);

/**
 * Reads a parameter file: one "Name value" per line, names without regard to
 * case, blank lines and lines beginning with "#" ignored; the value of a
 * string parameter is the rest of the line. The file applies all or nothing.
 * @returns 0; 10012 file not readable; 10007 unknown name and 10008 bad value
 *          (the text names the file and line); 10002.
 */
QLX_API int QLXreadparams(QLXenv *env, const char *filename);

/**
 * Writes the parameters whose value differs from the default, one
 * "Name value" per line in catalogue order after a "#" header. Secret
 * parameters (QLX_PARAMFLAG_HIDDEN) are never written.
 * @returns 0; 10013 write failure; 10002.
 */
QLX_API int QLXwriteparams(QLXenv *env, const char *filename);

/* ==== Attributes ======================================================== */
/*
 * Attribute names are matched without regard to ASCII letter case. Data
 * types: 0 char, 1 int, 2 double, 3 string; object types: 0 model, 1
 * variable, 2 linear constraint, 3 SOS, 4 quadratic constraint, 5 general
 * constraint. Doubles: +-1e100 is infinite, exactly 1e101 (QLX_UNDEFINED) is
 * "not given" where an attribute has such a value (starts, hints, scenario
 * changes). Counts such as NumVars are those of the last QLXupdatemodel.
 * Element positions are checked against committed + pending elements of the
 * kind. Writes take effect at once. On failure nothing is written and every
 * out-parameter is 0 ("" for texts). Common results: 10002 invalid model or
 * NULL name; 10004 unknown name; 10003 wrong level or data type, attribute
 * not settable, value outside its domain (NaN included); 10005 data not
 * available now (results without a run); 10006 position out of range, or
 * ObjNumber/ScenarioNumber naming a missing objective or scenario.
 * Texts handed out are library-owned and valid until the next call that
 * changes the model.
 */

/**
 * Data type, object type and settable flag of an attribute; each pointer may
 * be NULL. Answered from the catalogue, also for an invalid model.
 * @returns 0 for a known name; 10004 otherwise (10002 for a NULL name).
 */
QLX_API int QLXgetattrinfo(QLXmodel *model, const char *attrname, int *datatypeP,
                           int *objtypeP, int *settableP);

/** @returns The number of attributes (175); 0 for an invalid model. */
QLX_API int QLXgetnumattributes(QLXmodel *model);

/**
 * The canonical name of attribute `i` (0-based, catalogue order).
 * @param attrnameP  Receives a static text; "" on failure.
 * @returns 0; 10006 for i out of range; 10002.
 */
QLX_API int QLXgetattrname(QLXmodel *model, int i, char **attrnameP);

/**
 * @returns 1 when reading the attribute would succeed now (for an element
 *          attribute: for every element), else 0 (also for unknown names
 *          and an invalid model).
 */
QLX_API int QLXisattravailable(QLXmodel *model, const char *attrname);

/** Prefetch hint; does nothing. @returns 0; 10004 unknown name; 10002. */
QLX_API int QLXprefetchattr(QLXmodel *model, const char *attrname);

/** A model-level int attribute (*valueP is 0 on failure). */
QLX_API int QLXgetintattr(QLXmodel *model, const char *attrname, int *valueP);
/** A model-level double attribute. */
QLX_API int QLXgetdblattr(QLXmodel *model, const char *attrname, double *valueP);
/** A model-level string attribute; *valueP is a library-owned text, never NULL. */
QLX_API int QLXgetstrattr(QLXmodel *model, const char *attrname, char **valueP);
/** Sets a model-level int attribute (ModelSense 1/-1, NumStart, NumObj >= 1, ...). */
QLX_API int QLXsetintattr(QLXmodel *model, const char *attrname, int newvalue);
/** Sets a model-level double attribute; the value must be finite. */
QLX_API int QLXsetdblattr(QLXmodel *model, const char *attrname, double newvalue);
/** Sets a model-level string attribute (at most 255 bytes of UTF-8). */
QLX_API int QLXsetstrattr(QLXmodel *model, const char *attrname, const char *newvalue);

/** One element's char attribute (VType, Sense, QCSense). */
QLX_API int QLXgetcharattrelement(QLXmodel *model, const char *attrname, int element,
                                  char *valueP);
/** One element's int attribute. */
QLX_API int QLXgetintattrelement(QLXmodel *model, const char *attrname, int element,
                                 int *valueP);
/** One element's double attribute. */
QLX_API int QLXgetdblattrelement(QLXmodel *model, const char *attrname, int element,
                                 double *valueP);
/** One element's string attribute; "" for an element without one. */
QLX_API int QLXgetstrattrelement(QLXmodel *model, const char *attrname, int element,
                                 char **valueP);
/** Sets one element's char attribute (VType in C,B,I,S,N; senses in <,>,=). */
QLX_API int QLXsetcharattrelement(QLXmodel *model, const char *attrname, int element,
                                  char newvalue);
/** Sets one element's int attribute (domains: VBasis 0..-3, CBasis 0/-1, *Force -1..1, Lazy 0..3). */
QLX_API int QLXsetintattrelement(QLXmodel *model, const char *attrname, int element,
                                 int newvalue);
/**
 * Sets one element's double attribute. NaN is refused; values at or beyond
 * +-1e100 are infinite, except exactly 1e101 where it means "not given";
 * objective coefficients must be finite.
 */
QLX_API int QLXsetdblattrelement(QLXmodel *model, const char *attrname, int element,
                                 double newvalue);
/** Sets one element's string attribute (names <= 255 bytes, tags <= 10240). */
QLX_API int QLXsetstrattrelement(QLXmodel *model, const char *attrname, int element,
                                 const char *newvalue);

/**
 * List reads: value k of the element at position ind[k] (duplicates
 * allowed). len 0 succeeds and touches no array. Every position is checked
 * first; one bad position refuses the whole call (10006, nothing written).
 * @param values  Caller array of len entries; string values are
 *                library-owned texts.
 */
QLX_API int QLXgetcharattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                               char *values);
QLX_API int QLXgetintattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              int *values);
QLX_API int QLXgetdblattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              double *values);
QLX_API int QLXgetstrattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              char **values);

/**
 * List writes: values[k] goes to position ind[k]; later duplicates win.
 * Positions, settable flag, object type and every value are checked before
 * anything is written. The arrays are read during the call only.
 */
QLX_API int QLXsetcharattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                               const char *values);
QLX_API int QLXsetintattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              const int *values);
QLX_API int QLXsetdblattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              const double *values);
QLX_API int QLXsetstrattrlist(QLXmodel *model, const char *attrname, int len, const int *ind,
                              char **values);

/* ==== Models ============================================================ */

/**
 * Creates an empty model (caller-owned, free with QLXfreemodel) in a started
 * environment; the model gets its own copy of the environment (QLXgetenv).
 * @param Pname    Model name (NULL means ""), copied.
 * @param numvars  Variables to add as committed ones; obj, lb, ub, vtype,
 *                 varnames may each be NULL for the defaults (0, 0, +inf,
 *                 'C', no name).
 * @returns 0; 10002 invalid env or NULL modelP; 10003 unstarted environment or
 *          invalid data. The error text goes to env; *modelP is NULL on failure.
 */
QLX_API int QLXnewmodel(QLXenv *env, QLXmodel **modelP, const char *Pname, int numvars,
                        const double *obj, const double *lb, const double *ub,
                        const char *vtype, char **varnames);

/**
 * Frees a model with its own, concurrent and multi-objective environments;
 * all their pointers become tombstones. Writes no log line.
 * @returns 0; 10002.
 */
QLX_API int QLXfreemodel(QLXmodel *model);

/**
 * A copy of the model (caller-owned): data, pending additions and deletions
 * (still pending), names, tags, attribute values, objectives, its
 * environment's parameters (a new own environment) and its log registration.
 * The solution is not copied. @returns The copy, or NULL for an invalid model.
 */
QLX_API QLXmodel *QLXcopymodel(QLXmodel *model);

/**
 * Applies the pending changes: the recorded deletions at their pre-update
 * positions, then the additions. Afterwards each kind reads: surviving
 * elements in their old order, then the elements added since the last
 * update in the order of adding, and for variables then one range variable
 * per counted range constraint. Discards the solution when anything was
 * added or deleted. With nothing pending it changes nothing.
 * @returns 0; 10002.
 */
QLX_API int QLXupdatemodel(QLXmodel *model);

/**
 * Discards all solution information (Status LOADED, SolCount 0). With
 * clearall also starts, hints, branching priorities, partitions, lazy flags,
 * warm-start values and basis statuses. Model data is kept. @returns 0; 10002.
 */
QLX_API int QLXreset(QLXmodel *model, int clearall);

/* ==== Elements ========================================================== */
/*
 * New elements are pending until QLXupdatemodel but have their final
 * position at once: committed count + k for the k-th element added since the
 * last update. Every call that takes positions accepts them. Value rules of
 * the adding calls: NaN anywhere gives 10003; bounds and right-hand sides at
 * or beyond +-1e100 (the host's infinities included) are infinite;
 * coefficients must be finite (10003); repeated indices are summed and
 * zeros after merging are not stored; names are optional (NULL or ""), at
 * most 255 bytes of UTF-8. Positions out of range give 10006. A failing call
 * adds nothing.
 */

/**
 * Appends one variable.
 * @param numnz, vind, vval  Its column: linear-constraint positions (pending
 *                           ones included) and coefficients.
 * @param vtype  'C', 'B', 'I', 'S' or 'N'.
 */
QLX_API int QLXaddvar(QLXmodel *model, int numnz, const int *vind, const double *vval,
                      double obj, double lb, double ub, char vtype, const char *varname);

/**
 * Appends numvars variables in array order. obj, lb, ub, vtype, varnames may
 * each be NULL for the defaults (0, 0, +inf, 'C', no name). With numnz > 0,
 * vbeg[k] starts variable k's entries in vind/vval (constraint positions).
 */
QLX_API int QLXaddvars(QLXmodel *model, int numvars, int numnz, const int *vbeg,
                       const int *vind, const double *vval, const double *obj,
                       const double *lb, const double *ub, const char *vtype,
                       char **varnames);

/** Appends one linear constraint  sum cval*x (sense) rhs; sense '<', '>' or '='. */
QLX_API int QLXaddconstr(QLXmodel *model, int numnz, const int *cind, const double *cval,
                         char sense, double rhs, const char *constrname);

/**
 * Appends one range constraint  lower <= sum cval*x <= upper. A bound at or
 * beyond +-1e25 is infinite. When the UpdateMode of this update period is 1
 * and both bounds are finite or both infinite, the next update appends a
 * range variable r in [lower, upper] (named "Rg" + the constraint's name)
 * and the row reads  sum cval*x - r = 0  (Sense '=', RHS 0). Otherwise the
 * row reads Sense '<' with RHS upper (the lower side kept internally), or
 * '>' with RHS lower when only lower is finite. A NaN bound counts as finite
 * in this pairing test (and is then refused with 10003).
 * Exception to "a failing call adds nothing": a refused call that would
 * have counted still leaves its range variable (without a row) for the next
 * update, because the caller counts the range before the call.
 */
QLX_API int QLXaddrangeconstr(QLXmodel *model, int numnz, const int *cind, const double *cval,
                              double lower, double upper, const char *constrname);

/**
 * Appends one quadratic constraint  sum lval*x + sum qval*x_qrow*x_qcol
 * (sense) rhs. qval is the full coefficient of the product; (i,j) and (j,i)
 * are one term, stored as (min, max).
 */
QLX_API int QLXaddqconstr(QLXmodel *model, int numlnz, const int *lind, const double *lval,
                          int numqnz, const int *qrow, const int *qcol, const double *qval,
                          char sense, double rhs, const char *QCname);

/**
 * Appends numsos SOS constraints: constraint k has type types[k] (1 or 2)
 * and members ind[beg[k] .. beg[k+1]) (the last up to nummembers) with their
 * weights, kept in the given order. A variable twice in one set gives 10018.
 */
QLX_API int QLXaddsos(QLXmodel *model, int numsos, int nummembers, const int *types,
                      const int *beg, const int *ind, const double *weight);

/**
 * Records deletions at positions of the current period (pre-update
 * positions, pending elements included); QLXupdatemodel applies them. The
 * elements stay complete until then. A position given twice is recorded
 * once. All positions are checked first (10006, nothing recorded).
 */
QLX_API int QLXdelvars(QLXmodel *model, int numdel, const int *ind);
QLX_API int QLXdelconstrs(QLXmodel *model, int numdel, const int *ind);
QLX_API int QLXdelsos(QLXmodel *model, int numdel, const int *ind);
QLX_API int QLXdelqconstrs(QLXmodel *model, int numdel, const int *ind);
QLX_API int QLXdelgenconstrs(QLXmodel *model, int numdel, const int *ind);

/**
 * Looks a variable up by its exact name (committed and pending variables).
 * @param indexP  Receives the smallest position with that name, or -1.
 * @returns 0; 10002 for an invalid model or NULL name.
 */
QLX_API int QLXgetvarbyname(QLXmodel *model, const char *name, int *indexP);
/** The same for linear constraints. */
QLX_API int QLXgetconstrbyname(QLXmodel *model, const char *name, int *indexP);

/**
 * Reads a quadratic constraint, two-call protocol: with the arrays NULL it
 * writes both counts; then it fills the arrays (linear terms by increasing
 * variable position, quadratic terms as stored, row <= column).
 */
QLX_API int QLXgetqconstr(QLXmodel *model, int qconstr, int *numlnzP, int *lind, double *lval,
                          int *numqnzP, int *qrow, int *qcol, double *qval);

/**
 * Reads SOS constraints start .. start+len-1, two-call protocol: the total
 * member count first; then types, start offsets, members and weights in the
 * order they were added. NULL out-pointers are skipped.
 */
QLX_API int QLXgetsos(QLXmodel *model, int *nummembersP, int *sostype, int *beg, int *ind,
                      double *weight, int start, int len);

/* ---- General constraints ----------------------------------------------- */
/*
 * Adders take the model, the name (NULL or "" = none), then the data. All
 * values are checked (10003 with a text naming the kind and value; variable
 * positions 10006). Readers take a position; a position holding another
 * kind gives 10003, a constraint that lost a variable to a deletion 10005.
 * Array readers follow the two-call protocol (count first, arrays then);
 * NULL out-pointers are skipped. Values are returned exactly as stored.
 * Options of POLY and the function kinds: whitespace-separated Name=value
 * pairs of FuncPieces, FuncPieceLength, FuncPieceError, FuncPieceRatio.
 */
/** resvar = max(vars..., constant); constant <= -1e100 means none. */
QLX_API int QLXaddgenconstrMax(QLXmodel *model, const char *name, int resvar, int nvars,
                               const int *vars, double constant);
/** resvar = min(vars..., constant); constant >= 1e100 means none. */
QLX_API int QLXaddgenconstrMin(QLXmodel *model, const char *name, int resvar, int nvars,
                               const int *vars, double constant);
/** resvar = |argvar|. */
QLX_API int QLXaddgenconstrAbs(QLXmodel *model, const char *name, int resvar, int argvar);
/** resvar = AND of binary vars (1 for none). */
QLX_API int QLXaddgenconstrAnd(QLXmodel *model, const char *name, int resvar, int nvars,
                               const int *vars);
/** resvar = OR of binary vars (0 for none). */
QLX_API int QLXaddgenconstrOr(QLXmodel *model, const char *name, int resvar, int nvars,
                              const int *vars);
/** resvar = norm of vars; which 0, 1, 2 or >= 1e100; operands distinct. */
QLX_API int QLXaddgenconstrNorm(QLXmodel *model, const char *name, int resvar, int nvars,
                                const int *vars, double which);
/** binvar = binval implies  sum val*x (sense) rhs. */
QLX_API int QLXaddgenconstrIndicator(QLXmodel *model, const char *name, int binvar, int binval,
                                     int nvars, const int *ind, const double *val, char sense,
                                     double rhs);
/** y = piecewise-linear f(x) through npts >= 2 points, x nondecreasing. */
QLX_API int QLXaddgenconstrPWL(QLXmodel *model, const char *name, int xvar, int yvar, int npts,
                               const double *xpts, const double *ypts);
/** y = polynomial p(x), coefficients highest power first. */
QLX_API int QLXaddgenconstrPoly(QLXmodel *model, const char *name, int xvar, int yvar, int plen,
                                const double *p, const char *options);
/** y = exp(x). */
QLX_API int QLXaddgenconstrExp(QLXmodel *model, const char *name, int xvar, int yvar,
                               const char *options);
/** y = a^x, a > 0. */
QLX_API int QLXaddgenconstrExpA(QLXmodel *model, const char *name, int xvar, int yvar, double a,
                                const char *options);
/** y = ln(x). */
QLX_API int QLXaddgenconstrLog(QLXmodel *model, const char *name, int xvar, int yvar,
                               const char *options);
/** y = log_a(x), a > 0, a != 1. */
QLX_API int QLXaddgenconstrLogA(QLXmodel *model, const char *name, int xvar, int yvar, double a,
                                const char *options);
/** y = x^a, a finite. */
QLX_API int QLXaddgenconstrPow(QLXmodel *model, const char *name, int xvar, int yvar, double a,
                               const char *options);
/** y = sin(x). */
QLX_API int QLXaddgenconstrSin(QLXmodel *model, const char *name, int xvar, int yvar,
                               const char *options);
/** y = cos(x). */
QLX_API int QLXaddgenconstrCos(QLXmodel *model, const char *name, int xvar, int yvar,
                               const char *options);
/** y = tan(x). */
QLX_API int QLXaddgenconstrTan(QLXmodel *model, const char *name, int xvar, int yvar,
                               const char *options);
/** y = 1 / (1 + exp(-x)). */
QLX_API int QLXaddgenconstrLogistic(QLXmodel *model, const char *name, int xvar, int yvar,
                                    const char *options);

QLX_API int QLXgetgenconstrMax(QLXmodel *model, int genconstr, int *resvarP, int *nvarsP,
                               int *vars, double *constantP);
QLX_API int QLXgetgenconstrMin(QLXmodel *model, int genconstr, int *resvarP, int *nvarsP,
                               int *vars, double *constantP);
QLX_API int QLXgetgenconstrAbs(QLXmodel *model, int genconstr, int *resvarP, int *argvarP);
QLX_API int QLXgetgenconstrAnd(QLXmodel *model, int genconstr, int *resvarP, int *nvarsP,
                               int *vars);
QLX_API int QLXgetgenconstrOr(QLXmodel *model, int genconstr, int *resvarP, int *nvarsP,
                              int *vars);
QLX_API int QLXgetgenconstrNorm(QLXmodel *model, int genconstr, int *resvarP, int *nvarsP,
                                int *vars, double *whichP);
/** The row's terms come back by increasing variable position. */
QLX_API int QLXgetgenconstrIndicator(QLXmodel *model, int genconstr, int *binvarP, int *binvalP,
                                     int *nvarsP, int *ind, double *val, char *senseP,
                                     double *rhsP);
QLX_API int QLXgetgenconstrPWL(QLXmodel *model, int genconstr, int *xvarP, int *yvarP,
                               int *nptsP, double *xpts, double *ypts);
QLX_API int QLXgetgenconstrPoly(QLXmodel *model, int genconstr, int *xvarP, int *yvarP,
                                int *plenP, double *p);
QLX_API int QLXgetgenconstrExp(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);
QLX_API int QLXgetgenconstrExpA(QLXmodel *model, int genconstr, int *xvarP, int *yvarP,
                                double *aP);
QLX_API int QLXgetgenconstrLog(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);
QLX_API int QLXgetgenconstrLogA(QLXmodel *model, int genconstr, int *xvarP, int *yvarP,
                                double *aP);
QLX_API int QLXgetgenconstrPow(QLXmodel *model, int genconstr, int *xvarP, int *yvarP,
                               double *aP);
QLX_API int QLXgetgenconstrSin(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);
QLX_API int QLXgetgenconstrCos(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);
QLX_API int QLXgetgenconstrTan(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);
QLX_API int QLXgetgenconstrLogistic(QLXmodel *model, int genconstr, int *xvarP, int *yvarP);

/* ==== Coefficients and matrices ========================================= */

/**
 * Merges entries of a sparse vector that share an index, in place, summing
 * values; keeps first-occurrence order and drops entries that sum to 0.0.
 * Indices are not checked (any int is fine). *lenP receives the new count.
 * @returns 0; 10002 for a NULL lenP (or NULL arrays with *lenP > 0).
 */
QLX_API int QLXclean2(int *lenP, int *ind, double *val);

/** As QLXclean2 for (ind0, ind1) pairs; (i,j) and (j,i) are not merged. */
QLX_API int QLXclean3(int *lenP, int *ind0, int *ind1, double *val);

/** The coefficient of var in linear constraint constr; 0.0 without an entry. */
QLX_API int QLXgetcoeff(QLXmodel *model, int constr, int var, double *valP);

/**
 * Sets cnt matrix coefficients (pending elements included); 0.0 removes an
 * entry, a repeated pair takes its last value; NaN or infinite gives 10003.
 */
QLX_API int QLXchgcoeffs(QLXmodel *model, int cnt, const int *cind, const int *vind,
                         const double *val);

/**
 * Columns start .. start+len-1, two-call protocol: with vbeg, vind, vval all
 * NULL only *numnzP; then vbeg[k] (offset of column k, 0 first), the
 * constraint positions by increasing position, and the coefficients.
 */
QLX_API int QLXXgetvars(QLXmodel *model, size_t *numnzP, size_t *vbeg, int *vind, double *vval,
                        int start, int len);

/** Rows start .. start+len-1 as QLXXgetvars; variable positions increasing. */
QLX_API int QLXXgetconstrs(QLXmodel *model, size_t *numnzP, size_t *cbeg, int *cind,
                           double *cval, int start, int len);

/**
 * As QLXXgetconstrs with 32-bit counts and offsets (cbeg has len entries).
 * After an update, all rows give exactly NumNZs entries. @returns 10025 when
 * the count exceeds 2^31-1.
 */
QLX_API int QLXgetconstrs(QLXmodel *model, int *numnzP, int *cbeg, int *cind, double *cval,
                          int start, int len);

/**
 * The quadratic objective terms, one per stored term (row <= column, full
 * coefficient of the product), in order of first appearance. One call: the
 * arrays must hold NumQNZs entries (read just before), which is exactly the
 * number written.
 */
QLX_API int QLXgetq(QLXmodel *model, int *numqnzP, int *qrow, int *qcol, double *qval);

/* ==== Objective ========================================================= */

/**
 * Replaces the whole model objective (linear part, quadratic terms,
 * constant). sense 1 minimise, -1 maximise (sets ModelSense), 0 keeps
 * ModelSense. Repeated positions are summed; (i,j) and (j,i) merge.
 * Objectives 1, 2, ... are not touched.
 */
QLX_API int QLXsetobjective(QLXmodel *model, int sense, double constant, int lnz,
                            const int *lind, const double *lval, int qnz, const int *qrow,
                            const int *qcol, const double *qval);

/**
 * Sets objective `index` (0 = the model objective's linear part and
 * constant, its quadratic terms kept) with priority, weight, tolerances and
 * name. An index at or beyond NumObj extends the list (objectives in between
 * are empty). @returns 10003 for index < 0, a non-finite weight, a negative
 * or NaN tolerance.
 */
QLX_API int QLXsetobjectiven(QLXmodel *model, int index, int priority, double weight,
                             double abstol, double reltol, const char *name, double constant,
                             int lnz, const int *lind, const double *lval);

/**
 * Sets the piecewise-linear objective term of a variable (added to its Obj
 * term): npoints finite points, x nondecreasing, at most two equal
 * consecutive x. npoints 0 removes the term. @returns 10026 for invalid points.
 */
QLX_API int QLXsetpwlobj(QLXmodel *model, int var, int npoints, const double *x,
                         const double *y);

/**
 * Reads a variable's piecewise-linear objective, two-call protocol: with x
 * and y NULL only the count (0 without a term); then the points exactly as given.
 */
QLX_API int QLXgetpwlobj(QLXmodel *model, int var, int *npointsP, double *x, double *y);

/* ==== Solving, callbacks and termination =============================== */

/* Where codes: the third argument of a user callback. */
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
 * where code and the registered user data. A nonzero result asks the run to
 * stop, as QLXterminate does. */
typedef int (*QLXcallbackfn)(QLXmodel *model, void *cbdata, int where, void *usrdata);

/**
 * Solves the model (LP, MIP, convex QP; several linear objectives in order
 * of decreasing ObjNPriority, blended by ObjNWeight within a priority, each
 * level keeping its value within max(ObjNAbsTol, ObjNRelTol * |value|))
 * after applying pending changes. Outcomes such as infeasible, unbounded,
 * limits or interruption are not errors: they are reported through Status
 * (and SolCount, ObjVal, X, ...). Log lines go to the log callback on the
 * calling thread; the installed user callback is called on the calling
 * thread, never re-entrantly.
 * @returns 0; 10002 for an invalid model; 10017 when a run of the model is
 *          already in progress; 10024 for what cannot be solved (quadratic
 *          constraints, MIQP, SOS, general constraints, piecewise-linear
 *          objectives, scenarios, a quadratic objective among several,
 *          semi-continuous variables with a negative lower bound or an upper
 *          bound above 1e5), the text naming the feature; 10020 for a
 *          non-convex quadratic objective and 10021 for a quadratic equality
 *          constraint (both when NonConvex is not 2); 10022 for remote
 *          or distributed settings; 10001 when out of memory.
 */
QLX_API int QLXoptimize(QLXmodel *model);

/**
 * Installs the user callback for the runs of this model (cb NULL removes
 * it). Copies and derived models do not inherit it.
 * @returns 0; 10002 for an invalid model; 10017 while a run is in progress.
 */
QLX_API int QLXsetcallbackfunc(QLXmodel *model, QLXcallbackfn cb, void *usrdata);

/**
 * Arms interrupt handling for the next run of the model: while it lasts, an
 * interrupt signal (SIGINT) acts as QLXterminate(model); the previous
 * handler is restored when the run ends. Does nothing off the main thread.
 * @returns 0; 10002 for an invalid model.
 */
QLX_API int QLXsetsignal(QLXmodel *model);

/**
 * Asks the run in progress on the model to stop as soon as possible (Status
 * INTERRUPTED). Callable from any thread and from callbacks; does nothing
 * outside a run (each run clears earlier requests) or for an invalid model.
 */
QLX_API void QLXterminate(QLXmodel *model);

/**
 * The type (1 int, 2 double, 3 text) and size (0 one value, 1 an array of
 * NumVars doubles) of a what code.
 * @returns 0; 10011 for NULL or stale callback data; 10003 for an unknown code.
 */
QLX_API int QLXgetcbwhatinfo(void *cbdata, int what, int *typeP, int *sizeP);

/**
 * The value of `what` for the callback call in progress: an int, a double,
 * a const char * (valid until the callback returns) or, for array codes,
 * NumVars doubles (as of the start of the run) into resultP.
 * @returns 0; 10011 for NULL or stale callback data, a `where` that is not
 *          the call's, or a what code that does not belong to it; 10005 for
 *          a value the solver does not supply; 10002 for a NULL resultP.
 */
QLX_API int QLXcbget(void *cbdata, int where, int what, void *resultP);

/**
 * Offers a solution (NumVars values; QLX_UNDEFINED entries are free) at
 * where MIP, MIPNODE or MIPSOL. Free entries are completed by fixing the
 * given ones and solving for the rest with bounded effort (500 nodes, at
 * most 10 seconds). A solution that satisfies bounds, rows, integrality and
 * the lazy constraints known so far, within the tolerances, is accepted and
 * passed to the solver (the best accepted one is also compared with the
 * solver's at the end); *objvalP is then its objective value, otherwise
 * 1e100 (infeasible, or not completed).
 * @returns 0; 10011 for NULL or stale callback data or another where code;
 *          10002 for a NULL solution.
 */
QLX_API int QLXcbsolution(void *cbdata, const double *solution, double *objvalP);

/**
 * Adds a cutting plane  sum cutval*x (cutsense) cutrhs  at where MIPNODE.
 * MIPNODE is raised at the root node only: the library solves the LP
 * relaxation itself, calls MIPNODE with it, and solves it again with the
 * new cuts and lazy constraints, in rounds, until a round adds nothing or
 * QLXcbproceed is called. Cuts enter the solver's copy of the model, never
 * the model itself (NumConstrs is unchanged).
 * @returns 0; 10011 for NULL or stale callback data or another where code;
 *          10006 for a position outside 0..NumVars-1; 10003 for a bad
 *          sense, NaN or infinite coefficient; 10002 for NULL arrays.
 */
QLX_API int QLXcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval,
                     char cutsense, double cutrhs);

/**
 * Adds a lazy constraint at where MIPSOL or MIPNODE (the root node). At
 * MIPSOL the candidate that violates it is rejected (it never becomes the
 * solution and is not counted), and the run restarts with every lazy
 * constraint in its internal copy of the model (the model itself is
 * unchanged). Requires the parameter LazyConstraints = 1.
 * @returns 0; 10011 for NULL or stale callback data, another where code, or
 *          LazyConstraints 0; 10006 for a position outside 0..NumVars-1;
 *          10003 for a bad sense, NaN or infinite coefficient.
 */
QLX_API int QLXcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval,
                      char lazysense, double lazyrhs);

/**
 * Asks the run to move on to its next phase: at MIPNODE it ends the root
 * node's cut rounds; elsewhere there is no phase to end and it does nothing.
 * @returns 0; 10011 for NULL or stale callback data.
 */
QLX_API int QLXcbproceed(void *cbdata);

/**
 * Ends the pass of a multi-objective run that optimizes objective `objnum`
 * at its current solution; the run goes on with the next priority level.
 * @returns 0; 10011 for NULL or stale callback data; 10003 when `model` is
 *          not the callback's model or objnum is not in the pass in progress.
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
 * is called on the calling thread at where IIS before each feasibility test
 * (RUNTIME and WORK are answered; the IIS_* items give 10005).
 * @returns 0; 10015 for a feasible model; 10005 when infeasibility was not
 *          proven (time limit, interruption); 10017 during a run; the solve
 *          codes (10024 ...) of models whose feasibility cannot be decided;
 *          10002.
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
 * parameters are unchanged; its solution is discarded (Status LOADED).
 * @returns 0; 10022 for TuneJobs > 0; 10017 during a run; the solve codes
 *          of models that cannot be solved; 10002.
 */
QLX_API int QLXtunemodel(QLXmodel *model);

/**
 * Loads tuning result i into the model's own environment: every parameter
 * back to its value when tuning began, then the result's changes.
 * @returns 0; 10003 for i outside 0 .. TuneResultCount-1; 10002.
 */
QLX_API int QLXgettuneresult(QLXmodel *model, int i);

/**
 * Turns the model, in place, into its feasibility relaxation. lbpen and
 * ubpen (NumVars entries) and rhspen (NumConstrs entries) give a penalty
 * per lower bound, upper bound and constraint; NULL or an entry >= 1e100
 * means "not relaxable". For each relaxable finite bound a variable
 * "ArtL_<name>" / "ArtU_<name>" >= 0 and a constraint x + ArtL >= lb /
 * x - ArtU <= ub are appended and the bound becomes infinite (a binary
 * becomes an integer in [0, 1]; semi-continuous and semi-integer bounds are
 * not relaxed); each relaxable constraint gets "ArtP_<name>" (+1, the >=
 * side) and/or "ArtN_<name>" (-1, the <= side). New variables come after
 * all existing ones, new constraints after all existing ones: existing
 * positions do not change. The objective becomes the minimised penalty:
 * relaxobjtype 0 sum pen*a, 1 sum pen*a^2, 2 sum pen*z with binaries z and
 * a <= FeasRelaxBigM*z. All of it is committed at once (no update needed).
 * With minrelax nonzero the relaxation is solved, the original objective
 * restored and the penalty kept at its minimum (plus 1e-6 relative room):
 * by a constraint "FeasRelaxMin" (penalty <= minimum) for types 0 and 2, and
 * for type 1 by upper bounds on the penalty variables at their values in
 * the (unique) minimiser, which keeps the model linear; then
 * *feasobjP is the minimum (1e100, and no FeasRelaxMin, when the relaxation
 * was not solved), else 0.0. A failing call changes nothing.
 * @returns 0; 10003 for relaxobjtype outside 0..2, a negative or NaN
 *          penalty, pending deletions, or type 2 without a finite positive
 *          FeasRelaxBigM; 10024 for a minimal quadratic relaxation of a MIP;
 *          the solve codes; 10017; 10002.
 */
QLX_API int QLXfeasrelax(QLXmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                         const double *ubpen, const double *rhspen, double *feasobjP);

/*
 * Derived models. Each function builds a new model from the model as it
 * would be after an update (pending changes included; the model itself is
 * not changed). On 0, *outP is a new model owned by the caller (free with
 * QLXfreemodel), with its own environment copied from the model's and the
 * model's creating environment; it has no solution and no callback. On
 * failure *outP is NULL and the error text is stored on the model and on its
 * creating environment. All return 10002 for an invalid model or a NULL
 * outP and 10017 while a run of the model is in progress.
 */

/** Integrality, SOS and general constraints removed; semi-continuous and
 *  semi-integer variables may take 0 (lower bound min(lb, 0)). */
QLX_API int QLXrelaxmodel(QLXmodel *model, QLXmodel **relaxedP);

/** The continuous model with every B, I, S, N variable fixed at its value in
 *  the current solution (integers rounded), SOS and general constraints
 *  removed. A continuous model gives a copy. @returns 10005 without a solution. */
QLX_API int QLXfixmodel(QLXmodel *model, QLXmodel **fixedP);

/** HiGHS presolve of a linear model (LP or MIP); surviving elements keep
 *  their names. Models presolve does not take (quadratic parts, SOS, general
 *  constraints, semi-continuous variables, several objectives) and models it
 *  finds infeasible give an unreduced copy, with a log line saying why. */
QLX_API int QLXpresolvemodel(QLXmodel *model, QLXmodel **presolvedP);

/** The dual of a continuous linear model: one variable per constraint side
 *  and per finite bound (named after it), one equality per variable; its
 *  optimum equals the model's. @returns 10016 for a MIP (SOS and general
 *  constraints included); 10024 for quadratic parts, several objectives,
 *  piecewise-linear objectives or scenarios. */
QLX_API int QLXdualmodel(QLXmodel *model, QLXmodel **dualP);

/** A copy without any objective (coefficients, constant, quadratic and
 *  piecewise-linear terms, further objectives, scenario objectives). */
QLX_API int QLXfeasibility(QLXmodel *model, QLXmodel **feasP);

/** Products of variables in the objective and in quadratic constraints
 *  replaced exactly: b*b by b for a binary b, b*x (b binary, x bounded) by a
 *  new variable with four linear rows; quadratic constraints become linear
 *  constraints after the existing ones. A model without products gives a
 *  copy. @returns 10024 for a product that cannot be linearized exactly. */
QLX_API int QLXlinearizemodel(QLXmodel *model, QLXmodel **linearizedP);

/** The scenario selected by the model environment's ScenarioNumber as a
 *  plain model (its ScenNLB, ScenNUB, ScenNObj, ScenNRHS changes applied).
 *  @returns 10005 without scenarios; 10003 when ScenarioNumber >= NumScenarios. */
QLX_API int QLXsinglescenariomodel(QLXmodel *model, QLXmodel **singleP);

/* ==== Batches: the local batch service ================================== */
/*
 * Off by default. When the parameter CSManager names a local batch store,
 * "file:<directory>" (also "file://<directory>"), QLXoptimizebatch stores a
 * request in <directory>/<ID>/ and solves it at once, synchronously, on a
 * copy of the model; any process whose environment names the same store
 * opens it with QLXgetbatch. Without that setting the batch functions give
 * 10022. IDs are 36 characters of hexadecimal digits and dashes; QLXgetbatch
 * accepts only [0-9a-f-]{1,64}. The copy of the model stays in the
 * submitting process (QLXretrybatch works there only) until the request is
 * discarded. Parameter values are never stored or logged.
 */
#define QLX_BATCH_CREATED 1
#define QLX_BATCH_SUBMITTED 2
#define QLX_BATCH_ABORTED 3
#define QLX_BATCH_FAILED 4
#define QLX_BATCH_COMPLETED 5

/**
 * Submits the model (after applying pending changes) as a batch request and
 * solves it; the request ends COMPLETED (its JSON solution lists tagged
 * elements only), FAILED (BatchErrorCode/BatchErrorMessage give the solve's
 * error) or ABORTED (interrupted). batchID is a caller buffer of
 * QLX_MAX_STRLEN (512) bytes that receives the NUL-terminated ID ("" on
 * failure).
 * @returns 0; 10022 when no local batch store is configured; 10003 for a
 *          model without any VTag, CTag or QCTag; 10013 when the store
 *          cannot be written; 10017; 10002.
 */
QLX_API int QLXoptimizebatch(QLXmodel *model, char *batchID);

/**
 * Opens the local handle of request batchID in the store that env's CSManager
 * names. The handle has its own environment (a copy of env's settings), which
 * holds its error texts; free it with QLXfreebatch. *batchP is NULL on failure.
 * @returns 0; 10022 without a local store; 10003 for an unknown or
 *          malformed ID (text on env); 10005 for a discarded request; 10002.
 */
QLX_API int QLXgetbatch(QLXenv *env, const char *batchID, QLXbatch **batchP);

/** The batch's environment (owned by the batch, gone with QLXfreebatch); NULL
 *  for an invalid batch. */
QLX_API QLXenv *QLXgetbatchenv(QLXbatch *batch);

/**
 * Flags of a batch attribute (name matched without regard to case): the low
 * four bits are the type (1 int, 3 text), bit 16 "cannot be set" (all four
 * are read-only: BatchErrorCode 17, BatchErrorMessage 19, BatchID 19,
 * BatchStatus 17). *flagsP is 0 on failure.
 * @returns 0; 10004 for an unknown name (text on the batch's environment); 10002.
 */
QLX_API int QLXgetbatchattrflags(QLXbatch *batch, const char *attrname, int *flagsP);

/** BatchStatus (1..5) or BatchErrorCode as of the last QLXgetbatch or
 *  QLXupdatebatch. *valueP is always written (0 on failure). */
QLX_API int QLXgetbatchintattr(QLXbatch *batch, const char *attrname, int *valueP);

/** BatchID or BatchErrorMessage; *valueP is always a valid library-owned text
 *  ("" on failure), valid until the next call on the batch. */
QLX_API int QLXgetbatchstrattr(QLXbatch *batch, const char *attrname, char **valueP);

/** The number of batch attributes: 4; 0 for an invalid environment. */
QLX_API int QLXgetnumbatchattributes(QLXenv *env);

/** Name i (0..3) of the batch attributes: "BatchErrorCode", "BatchErrorMessage",
 *  "BatchID", "BatchStatus". *attrnameP is always a valid text ("" on failure).
 *  @returns 0; 10006 out of range; 10002. */
QLX_API int QLXgetbatchattrname(QLXenv *env, int i, char **attrnameP);

/** Frees the local handle and its environment; the request stays in the store.
 *  @returns 0; 10002. */
QLX_API int QLXfreebatch(QLXbatch *batch);

/** A CREATED or SUBMITTED request becomes ABORTED. @returns 0; 10003 when the
 *  request is not in progress; 10005 when discarded; 10002. */
QLX_API int QLXabortbatch(QLXbatch *batch);

/** An ABORTED or FAILED request is solved again (in the submitting process).
 *  @returns 0; 10003 for another status; 10005 when discarded or when this
 *  process does not hold the request's model; 10002. */
QLX_API int QLXretrybatch(QLXbatch *batch);

/** Deletes the request's data, solution included; afterwards QLXgetbatch,
 *  the JSON functions and QLXupdatebatch give 10005 (attribute reads on an
 *  open handle keep their values). @returns 0; 10005 when already discarded; 10002. */
QLX_API int QLXdiscardbatch(QLXbatch *batch);

/** Re-reads the request's attributes from the store. @returns 0; 10005 when
 *  discarded; 10012 when the store cannot be read; 10002. */
QLX_API int QLXupdatebatch(QLXbatch *batch);

/** The JSON solution of a COMPLETED request (format of QLXgetjsonsolution,
 *  tagged elements only, named by "VTag"/"CTag"); on 0 *jsonsolP is a text
 *  the caller releases with QLXfree, else NULL.
 *  @returns 0; 10005 when not completed or discarded; 10002. */
QLX_API int QLXgetbatchjsonsolution(QLXbatch *batch, char **jsonsolP);

/** Writes the same JSON text to filename. @returns 0; 10005 as above; 10013
 *  when the file cannot be written; 10002. */
QLX_API int QLXwritebatchjsonsolution(QLXbatch *batch, const char *filename);

/* ==== Files and JSON ==================================================== */
/*
 * The kind of a file follows its name: the last suffix, without regard to
 * case, after dropping a final ".gz" (zlib) or ".bz2" (libbzip2):
 *   .lp .mps .ilp          model files
 *   .sol .mst .hnt .bas .ord .json   attribute files ("name value" lines;
 *                          elements without a name are "C<pos>"/"R<pos>")
 *   .prm                   parameter file of the model's own environment
 * A compressed name gives 10024 when the compression library is missing.
 */

/**
 * Nonzero when QLXwrite writes a model file (LP or MPS) for this name; a
 * pure function of the name. NULL gives 0.
 */
QLX_API int QLXismodelfile(const char *filename);

/**
 * Nonzero when QLXwrite writes an attribute file (solution, start, hints,
 * basis, priorities, JSON solution) for this name. NULL gives 0.
 */
QLX_API int QLXisattrfile(const char *filename);

/**
 * Reads a model file (LP or MPS, also .ilp as LP) into a new model of env
 * that the caller frees with QLXfreemodel. ModelName comes from the file,
 * else from the file's base name. The new model is updated.
 * @returns 0; 10012 for a missing file or a syntax error (the text, stored
 *          on env, names the file and line); 10003 for a name of another
 *          kind; 10024 for compression without its library; 10002.
 */
QLX_API int QLXreadmodel(QLXenv *env, const char *filename, QLXmodel **modelP);

/**
 * Reads a data file into the model: .sol and .mst set Start, .hnt sets
 * VarHintVal/VarHintPri, .bas sets VBasis/CBasis, .ord sets BranchPriority,
 * .prm sets parameters of the model's own environment. Lines for names the
 * model does not have are skipped; the file applies all or nothing.
 * @returns 0; 10003 for a model file ("Model files are read with
 *          QLXreadmodel") or an unknown kind; 10012 for I/O or syntax
 *          errors; the attribute codes for refused values; 10002.
 */
QLX_API int QLXread(QLXmodel *model, const char *filename);

/**
 * Writes the file kind decided by the name: the full model (LP, MPS), an
 * attribute file, the JSON solution or the parameter file. Elements are
 * written as they are now (call QLXupdatemodel first for pending changes).
 * Names that the format cannot carry are replaced by "C<pos>"/"R<pos>".
 * LP holds everything: quadratic objective and constraints, ranges, SOS,
 * all general constraints, piecewise-linear objectives, further objectives.
 * MPS holds all but general constraints other than indicators, piecewise-
 * linear objectives and further objectives (10024). ".ilp" writes the IIS
 * of the last QLXcomputeIIS as an LP file.
 * @returns 0; 10003 unknown kind; 10005 a solution or basis file without
 *          that data, or .ilp without an IIS; 10013 I/O failure; 10024;
 *          10002.
 */
QLX_API int QLXwrite(QLXmodel *model, const char *filename);

/**
 * The JSON solution text: {"SolutionInfo": {Status, Runtime, Work, ObjVal,
 * ObjBound, MIPGap (the available ones), SolCount, IterCount, NodeCount}},
 * plus "Vars" (and with JSONSolDetail 1 "Constrs") when SolCount > 0.
 * On 0, *jsonsolP is a malloc'd NUL-terminated UTF-8 text that the caller
 * releases with QLXfree; on failure it is NULL.
 * @returns 0; 10002; 10001.
 */
QLX_API int QLXgetjsonsolution(QLXmodel *model, char **jsonsolP);

/** Releases a buffer that the library allocated for the caller; NULL is a no-op. */
QLX_API void QLXfree(void *ptr);

#ifdef __cplusplus
}
#endif

#endif /* DIVOZOVUZ100_H */
