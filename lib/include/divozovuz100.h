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

#ifdef __cplusplus
}
#endif

#endif /* DIVOZOVUZ100_H */
