// The second engine's C functions, reached through a table that is filled
// when a model first needs them (solve/libs/scip_api.cpp opens the library).
//
// The library is the one bundled in the pyscipopt wheel; it is not linked,
// and its headers are not used: the few types and functions below are our
// own declarations, written from the documented signatures. Handles are
// opaque; enumerations are plain ints with the values of the major version
// checked at load (kScipMajor).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qlx {

struct ScipHandle;     // SCIP
struct ScipVar;        // SCIP_VAR
struct ScipCons;       // SCIP_CONS
struct ScipSol;        // SCIP_SOL
struct ScipMsgHdlr;    // SCIP_MESSAGEHDLR
struct ScipEventHdlr;  // SCIP_EVENTHDLR
struct ScipEvent;      // SCIP_EVENT
struct ScipHeur;       // SCIP_HEUR
struct ScipExpr;       // SCIP_EXPR
struct ScipNlpi;       // SCIP_NLPI
struct ScipNlpiProb;   // SCIP_NLPIPROBLEM
struct ScipRandom;     // SCIP_RANDNUMGEN

using ScipRetcode = int;
using ScipBool = unsigned int;
using ScipEventType = uint64_t;

constexpr int kScipMajor = 10;
constexpr ScipRetcode kScipOkay = 1;

// Variable types and senses.
constexpr int kScipVarBinary = 0, kScipVarInteger = 1, kScipVarContinuous = 3;
constexpr int kScipMaximize = -1, kScipMinimize = 1;

// Solving statuses.
enum ScipStatus : int {
  kScipUnknown = 0, kScipOptimal = 1, kScipInfeasible = 2, kScipUnbounded = 3, kScipInfOrUnbd = 4,
  kScipUserInterrupt = 10, kScipTerminate = 11, kScipNodeLimit = 20, kScipTotalNodeLimit = 21,
  kScipStallNodeLimit = 22, kScipTimeLimit = 23, kScipMemLimit = 24, kScipGapLimit = 25,
  kScipPrimalLimit = 26, kScipDualLimit = 27, kScipSolLimit = 28, kScipBestSolLimit = 29,
  kScipRestartLimit = 30
};

// Stages in which the LP iteration count may be read.
constexpr int kScipStagePresolving = 5, kScipStagePresolved = 7, kScipStageSolving = 9, kScipStageSolved = 10;
// The stages in which SCIPinterruptSolve refuses the call: no problem yet,
// the solve being set up, the instance being freed.
constexpr int kScipStageInit = 0, kScipStageInitSolve = 8, kScipStageFree = 13;

// The setting of SCIPsetHeuristics that turns every primal heuristic off.
constexpr int kScipParamSettingOff = 3;

// SCIP's return code for data it rejects (a number out of its range, or a
// value its own search sets in a fixed variable).
constexpr ScipRetcode kScipInvalidData = -9;

// Heuristic timings (bit masks) and results.
constexpr unsigned int kScipHeurBeforeNode = 0x1, kScipHeurDuringLpLoop = 0x2, kScipHeurAfterLpNode = 0x8,
                       kScipHeurAfterPseudoNode = 0x10;
constexpr int kScipDidNotRun = 1, kScipDidNotFind = 3, kScipFoundSol = 15;

// Event types (bit masks).
constexpr ScipEventType kScipEventObjChanged = 0x10;  // a variable's event: its objective changed
constexpr ScipEventType kScipEventPresolveRound = 0x40000;
constexpr ScipEventType kScipEventNodeSolved = 0x700000;
constexpr ScipEventType kScipEventLpSolved = 0x6000000;
constexpr ScipEventType kScipEventBestSolFound = 0x10000000;
constexpr ScipEventType kScipEventRowAddedSepa = 0x20000000;  // a cut stored for the LP

// The parameters of one solve through the NLP solver interface
// (SCIP_NLPPARAM), passed by value.
struct ScipNlpParam {
  double lobjlimit;       // stop at a feasible point with an objective at most this
  double feastol, opttol;
  double solvertol;       // the solver's own convergence tolerance; 0: its default
  double timelimit;       // seconds
  int iterlimit;
  unsigned short verblevel;
  int fastfail;           // 0: never stop while progress is possible
  ScipBool expectinfeas, warmstart;
  const char *caller;
};

// NLP solution statuses (SCIP_NLPSOLSTAT) and termination statuses
// (SCIP_NLPTERMSTAT).
enum ScipNlpSolStat : int {
  kNlpGlobOpt = 0, kNlpLocOpt = 1, kNlpFeasible = 2, kNlpLocInfeasible = 3, kNlpGlobInfeasible = 4,
  kNlpUnbounded = 5, kNlpSolUnknown = 6
};
enum ScipNlpTermStat : int {
  kNlpOkay = 0, kNlpTimeLimit = 1, kNlpIterLimit = 2, kNlpObjLimit = 3, kNlpInterrupt = 4,
  kNlpNumericError = 5, kNlpEvalError = 6, kNlpOutOfMemory = 7, kNlpLicenseError = 8, kNlpOther = 9
};

// Statistics of the last NLP solve (SCIP_NLPSTATISTICS).
struct ScipNlpStatistics {
  int niterations;
  double totaltime, evaltime, consviol, boundviol;
};

using ScipMessageFn = void (*)(ScipMsgHdlr *, FILE *, const char *);
using ScipErrorFn = void (*)(void *, FILE *, const char *);
using ScipMsgFreeFn = ScipRetcode (*)(ScipMsgHdlr *);
using ScipEventExecFn = ScipRetcode (*)(ScipHandle *, ScipEventHdlr *, ScipEvent *, void *);
// An event handler's copy, free, init and exit callbacks (SCIP_DECL_EVENTCOPY, ...).
using ScipEventHdlrFn = ScipRetcode (*)(ScipHandle *, ScipEventHdlr *);
using ScipHeurExecFn = ScipRetcode (*)(ScipHandle *, ScipHeur *, unsigned int, ScipBool, int *);

#define QLX_SCIP_FUNCTIONS(X)                                                                    \
  X(SCIPmajorVersion, int, (void))                                                               \
  X(SCIPminorVersion, int, (void))                                                               \
  X(SCIPcreate, ScipRetcode, (ScipHandle **))                                                    \
  X(SCIPfree, ScipRetcode, (ScipHandle **))                                                      \
  X(SCIPincludeDefaultPlugins, ScipRetcode, (ScipHandle *))                                      \
  X(SCIPcreateProbBasic, ScipRetcode, (ScipHandle *, const char *))                              \
  X(SCIPfreeProb, ScipRetcode, (ScipHandle *))                                                  \
  X(SCIPsetObjsense, ScipRetcode, (ScipHandle *, int))                                           \
  X(SCIPaddOrigObjoffset, ScipRetcode, (ScipHandle *, double))                                   \
  X(SCIPsetObjlimit, ScipRetcode, (ScipHandle *, double))                                        \
  X(SCIPcreateVarBasic, ScipRetcode,                                                             \
    (ScipHandle *, ScipVar **, const char *, double, double, double, int))                       \
  X(SCIPaddVar, ScipRetcode, (ScipHandle *, ScipVar *))                                          \
  X(SCIPreleaseVar, ScipRetcode, (ScipHandle *, ScipVar **))                                     \
  X(SCIPgetNegatedVar, ScipRetcode, (ScipHandle *, ScipVar *, ScipVar **))                       \
  X(SCIPcreateConsBasicLinear, ScipRetcode,                                                      \
    (ScipHandle *, ScipCons **, const char *, int, ScipVar **, double *, double, double))        \
  X(SCIPcreateConsBasicQuadraticNonlinear, ScipRetcode,                                          \
    (ScipHandle *, ScipCons **, const char *, int, ScipVar **, double *, int, ScipVar **,       \
     ScipVar **, double *, double, double))                                                      \
  X(SCIPcreateConsBasicSOS1, ScipRetcode,                                                        \
    (ScipHandle *, ScipCons **, const char *, int, ScipVar **, double *))                        \
  X(SCIPcreateConsBasicSOS2, ScipRetcode,                                                        \
    (ScipHandle *, ScipCons **, const char *, int, ScipVar **, double *))                        \
  X(SCIPcreateConsBasicIndicator, ScipRetcode,                                                   \
    (ScipHandle *, ScipCons **, const char *, ScipVar *, int, ScipVar **, double *, double))     \
  X(SCIPaddCons, ScipRetcode, (ScipHandle *, ScipCons *))                                        \
  X(SCIPreleaseCons, ScipRetcode, (ScipHandle *, ScipCons **))                                   \
  X(SCIPsetRealParam, ScipRetcode, (ScipHandle *, const char *, double))                         \
  X(SCIPsetIntParam, ScipRetcode, (ScipHandle *, const char *, int))                             \
  X(SCIPsetLongintParam, ScipRetcode, (ScipHandle *, const char *, long long))                   \
  X(SCIPsetBoolParam, ScipRetcode, (ScipHandle *, const char *, ScipBool))                       \
  X(SCIPsetStringParam, ScipRetcode, (ScipHandle *, const char *, const char *))                 \
  X(SCIPsetHeuristics, ScipRetcode, (ScipHandle *, int, ScipBool))                               \
  X(SCIPmessagehdlrCreate, ScipRetcode,                                                          \
    (ScipMsgHdlr **, ScipBool, const char *, ScipBool, ScipMessageFn, ScipMessageFn,            \
     ScipMessageFn, ScipMsgFreeFn, void *))                                                      \
  X(SCIPmessagehdlrGetData, void *, (ScipMsgHdlr *))                                             \
  X(SCIPmessagehdlrRelease, ScipRetcode, (ScipMsgHdlr **))                                       \
  X(SCIPsetMessagehdlr, ScipRetcode, (ScipHandle *, ScipMsgHdlr *))                              \
  X(SCIPincludeEventhdlrBasic, ScipRetcode,                                                      \
    (ScipHandle *, ScipEventHdlr **, const char *, const char *, ScipEventExecFn, void *))      \
  X(SCIPeventhdlrGetData, void *, (ScipEventHdlr *))                                             \
  X(SCIPsetEventhdlrCopy, ScipRetcode, (ScipHandle *, ScipEventHdlr *, ScipEventHdlrFn))          \
  X(SCIPsetEventhdlrInit, ScipRetcode, (ScipHandle *, ScipEventHdlr *, ScipEventHdlrFn))          \
  X(SCIPsetEventhdlrExit, ScipRetcode, (ScipHandle *, ScipEventHdlr *, ScipEventHdlrFn))          \
  X(SCIPsetEventhdlrInitsol, ScipRetcode, (ScipHandle *, ScipEventHdlr *, ScipEventHdlrFn))       \
  X(SCIPdropEvent, ScipRetcode, (ScipHandle *, ScipEventType, ScipEventHdlr *, void *, int))      \
  X(SCIPcatchEvent, ScipRetcode, (ScipHandle *, ScipEventType, ScipEventHdlr *, void *, int *)) \
  X(SCIPcatchVarEvent, ScipRetcode,                                                              \
    (ScipHandle *, ScipVar *, ScipEventType, ScipEventHdlr *, void *, int *))                    \
  X(SCIPgetVars, ScipVar **, (ScipHandle *))                                                     \
  X(SCIPgetNVars, int, (ScipHandle *))                                                           \
  X(SCIPeventGetType, ScipEventType, (ScipEvent *))                                              \
  X(SCIPeventGetSol, ScipSol *, (ScipEvent *))                                                   \
  X(SCIPtransformProb, ScipRetcode, (ScipHandle *))                                              \
  X(SCIPfreeTransform, ScipRetcode, (ScipHandle *))                                              \
  X(SCIPsolve, ScipRetcode, (ScipHandle *))                                                      \
  X(SCIPinterruptSolve, ScipRetcode, (ScipHandle *))                                             \
  X(SCIPinterruptLP, ScipRetcode, (ScipHandle *, unsigned int))                                  \
  X(SCIPgetStatus, int, (ScipHandle *))                                                          \
  X(SCIPgetNSols, int, (ScipHandle *))                                                           \
  X(SCIPgetSols, ScipSol **, (ScipHandle *))                                                     \
  X(SCIPgetSolVal, double, (ScipHandle *, ScipSol *, ScipVar *))                                 \
  X(SCIPgetSolOrigObj, double, (ScipHandle *, ScipSol *))                                        \
  X(SCIPgetDualbound, double, (ScipHandle *))                                                    \
  X(SCIPgetPrimalbound, double, (ScipHandle *))                                                  \
  X(SCIPgetNTotalNodes, long long, (ScipHandle *))                                               \
  X(SCIPgetNLPIterations, long long, (ScipHandle *))                                             \
  X(SCIPcreateSol, ScipRetcode, (ScipHandle *, ScipSol **, void *))                              \
  X(SCIPcreatePartialSol, ScipRetcode, (ScipHandle *, ScipSol **, void *))                       \
  X(SCIPcreateOrigSol, ScipRetcode, (ScipHandle *, ScipSol **, ScipHeur *))                       \
  X(SCIPsetSolVal, ScipRetcode, (ScipHandle *, ScipSol *, ScipVar *, double))                    \
  X(SCIPaddSolFree, ScipRetcode, (ScipHandle *, ScipSol **, ScipBool *))                        \
  X(SCIPtrySolFree, ScipRetcode,                                                                 \
    (ScipHandle *, ScipSol **, ScipBool, ScipBool, ScipBool, ScipBool, ScipBool, ScipBool *))    \
  X(SCIPincludeHeurBasic, ScipRetcode,                                                           \
    (ScipHandle *, ScipHeur **, const char *, const char *, char, int, int, int, int, unsigned int, \
     ScipBool, ScipHeurExecFn, void *))                                                          \
  X(SCIPheurGetData, void *, (ScipHeur *))                                                       \
  X(SCIPmessageSetErrorPrinting, void, (ScipErrorFn, void *))                                   \
  X(SCIPgetStage, int, (ScipHandle *)) \
  X(SCIPincludeNlpSolverIpopt, ScipRetcode, (ScipHandle *))                                      \
  X(SCIPincludeExprhdlrVaridx, ScipRetcode, (ScipHandle *))                                      \
  X(SCIPincludeExprhdlrSum, ScipRetcode, (ScipHandle *))                                         \
  X(SCIPincludeExprhdlrProduct, ScipRetcode, (ScipHandle *))                                     \
  X(SCIPincludeExprhdlrPow, ScipRetcode, (ScipHandle *))                                         \
  X(SCIPcreateExprVaridx, ScipRetcode, (ScipHandle *, ScipExpr **, int, void *, void *))         \
  X(SCIPcreateExprProduct, ScipRetcode,                                                          \
    (ScipHandle *, ScipExpr **, int, ScipExpr **, double, void *, void *))                       \
  X(SCIPcreateExprSum, ScipRetcode,                                                              \
    (ScipHandle *, ScipExpr **, int, ScipExpr **, double *, double, void *, void *))             \
  X(SCIPcreateExprPow, ScipRetcode, (ScipHandle *, ScipExpr **, ScipExpr *, double, void *, void *)) \
  X(SCIPreleaseExpr, ScipRetcode, (ScipHandle *, ScipExpr **))                                   \
  X(SCIPcreateExprVar, ScipRetcode, (ScipHandle *, ScipExpr **, ScipVar *, void *, void *))       \
  X(SCIPcreateConsBasicNonlinear, ScipRetcode,                                                   \
    (ScipHandle *, ScipCons **, const char *, ScipExpr *, double, double))                       \
  X(SCIPfindNlpi, ScipNlpi *, (ScipHandle *, const char *))                                      \
  X(SCIPcreateNlpiProblem, ScipRetcode, (ScipHandle *, ScipNlpi *, ScipNlpiProb **, const char *)) \
  X(SCIPfreeNlpiProblem, ScipRetcode, (ScipHandle *, ScipNlpi *, ScipNlpiProb **))               \
  X(SCIPaddNlpiVars, ScipRetcode,                                                                \
    (ScipHandle *, ScipNlpi *, ScipNlpiProb *, int, const double *, const double *, const char **)) \
  X(SCIPaddNlpiConstraints, ScipRetcode,                                                         \
    (ScipHandle *, ScipNlpi *, ScipNlpiProb *, int, const double *, const double *, const int *, \
     int *const *, double *const *, ScipExpr **, const char **))                                 \
  X(SCIPsetNlpiObjective, ScipRetcode,                                                           \
    (ScipHandle *, ScipNlpi *, ScipNlpiProb *, int, const int *, const double *, ScipExpr *, double)) \
  X(SCIPsolveNlpiParam, ScipRetcode, (ScipHandle *, ScipNlpi *, ScipNlpiProb *, ScipNlpParam))    \
  X(SCIPgetNlpiSolstat, int, (ScipHandle *, ScipNlpi *, ScipNlpiProb *))                         \
  X(SCIPgetNlpiTermstat, int, (ScipHandle *, ScipNlpi *, ScipNlpiProb *))                        \
  X(SCIPgetNlpiSolution, ScipRetcode,                                                            \
    (ScipHandle *, ScipNlpi *, ScipNlpiProb *, double **, double **, double **, double **, double *)) \
  X(SCIPgetNlpiStatistics, ScipRetcode, (ScipHandle *, ScipNlpi *, ScipNlpiProb *, ScipNlpStatistics *))  \
  X(SCIPdelNlpiVarSet, ScipRetcode, (ScipHandle *, ScipNlpi *, ScipNlpiProb *, int *, int))          \
  X(SCIPdelNlpiConsSet, ScipRetcode, (ScipHandle *, ScipNlpi *, ScipNlpiProb *, int *, int))         \
  X(SCIPsetNlpiInitialGuess, ScipRetcode,                                                        \
    (ScipHandle *, ScipNlpi *, ScipNlpiProb *, double *, double *, double *, double *))          \
  X(SCIPcreateRandom, ScipRetcode, (ScipHandle *, ScipRandom **, unsigned int, ScipBool))        \
  X(SCIPfreeRandom, void, (ScipHandle *, ScipRandom **))                                         \
  X(SCIPrandomGetReal, double, (ScipRandom *, double, double))                                   \
  X(SCIPchgNlpiLinearCoefs, ScipRetcode,                                                         \
    (ScipHandle *, ScipNlpi *, ScipNlpiProb *, int, int, const int *, const double *))

struct ScipApi {
#define QLX_SCIP_MEMBER(name, ret, args) ret(*name) args = nullptr;
  QLX_SCIP_FUNCTIONS(QLX_SCIP_MEMBER)
#undef QLX_SCIP_MEMBER
  std::string path;  // the library file that was opened
};

// A new SCIP instance in *scip whose messages (information, warnings and
// dialog lines) all go to `fn`, with `data` as the handler's data
// (SCIPmessagehdlrGetData). kScipOkay, or the code of the call that failed
// with its name in *failed; an instance made before the failure is left in
// *scip for the caller to free.
ScipRetcode create_scip(const ScipApi *a, ScipHandle **scip, ScipMessageFn fn, void *data, const char **failed);

// The table, looked up once per process (loader/library.h) and the outcome
// kept for its life; nullptr when the library cannot be loaded, with `why`
// saying what was tried (or that a test hides it).
const ScipApi *scip_api(std::string &why);

}  // namespace qlx
