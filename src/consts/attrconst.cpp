// AttrConstClass, the attribute-name namespace (QLX.Attr).
//
// Each constant is a class attribute whose value is its own name, so that
// QLX.Attr.NumVars can be given wherever an attribute name is taken as text.
// The write guard refuses every assignment through an instance. The class
// doc string, which help(QLX.attr) shows, is made from the same groups.
#include "consts/const_namespace.h"
#include "docs/consts.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {
namespace {

// The attribute names, by the kind of object that carries them, in the order
// of the class body.
constexpr NameGroup kAttrGroups[] = {
    {"Model attributes: size and kind of the model, coefficient and bound ranges,\n"
     "objective values and bounds, solution statistics and status",
     "NumConstrs NumVars NumSOS NumQConstrs NumGenConstrs NumNZs DNumNZs NumQNZs "
     "NumQCNZs NumIntVars NumBinVars NumPWLObjVars ModelName ModelSense ObjCon IsMIP "
     "IsQP IsQCP IsMultiObj IISMinimal Kappa KappaExact MaxCoeff MinCoeff MaxBound "
     "MinBound MaxObjCoeff MinObjCoeff MaxRHS MinRHS MaxQCRHS MinQCRHS MaxQCCoeff "
     "MinQCCoeff MaxQCLCoeff MinQCLCoeff MaxQObjCoeff MinQObjCoeff ObjVal ObjBound "
     "ObjBoundC PoolObjBound PoolObjVal MIPGap Runtime Work Status SolCount IterCount "
     "NodeCount BarIterCount FarkasProof NumStart TuneResultCount Fingerprint "
     "ConcurrentWinMethod"},
    {"Variable attributes: bounds, objective coefficient, type and name, solution,\n"
     "start and hint values, priorities, basis status, IIS membership, sensitivity",
     "LB UB Obj VType VarName X RC Xn BarX Start VarHintVal VarHintPri BranchPriority "
     "Partition VBasis PWLObjCvx PoolIgnore IISLB IISUB IISLBForce IISUBForce SAObjLow "
     "SAObjUp SALBLow SALBUp SAUBLow SAUBUp UnbdRay PStart PreFixVal VarPreStat VTag"},
    {"Linear constraint attributes: sense, right-hand side, name, dual value, slack,\n"
     "basis status, IIS membership, sensitivity, lazy flag",
     "Sense RHS ConstrName Pi Slack CBasis IISConstr IISConstrForce SARHSLow SARHSUp "
     "FarkasDual DStart Lazy CTag"},
    {"SOS constraint attributes: IIS membership", "IISSOS IISSOSForce"},
    {"Quadratic constraint attributes: sense, right-hand side, name, IIS membership,\n"
     "dual value, slack",
     "QCSense QCRHS QCName IISQConstr IISQConstrForce QCPi QCSlack QCTag"},
    {"General constraint attributes: type, name, IIS membership",
     "GenConstrType GenConstrName IISGenConstr IISGenConstrForce"},
    {"General function constraint attributes: piecewise-linear approximation",
     "FuncPieceError FuncPieceLength FuncPieceRatio FuncPieces"},
    {"Solution quality attributes: largest (scaled: S) violations and residuals,\n"
     "where they occur (Index) and their sums (Sum)",
     "MaxVio BoundVio BoundSVio BoundVioIndex BoundSVioIndex BoundVioSum BoundSVioSum "
     "ConstrVio ConstrSVio ConstrVioIndex ConstrSVioIndex ConstrVioSum ConstrSVioSum "
     "ConstrResidual ConstrSResidual ConstrResidualIndex ConstrSResidualIndex "
     "ConstrResidualSum ConstrSResidualSum DualVio DualSVio DualVioIndex DualSVioIndex "
     "DualVioSum DualSVioSum DualResidual DualSResidual DualResidualIndex "
     "DualSResidualIndex DualResidualSum DualSResidualSum ComplVio ComplVioIndex "
     "ComplVioSum IntVio IntVioIndex IntVioSum"},
    {"Multi-objective attributes",
     "ObjN ObjNCon ObjNPriority ObjNWeight ObjNRelTol ObjNAbsTol ObjNVal ObjNName NumObj"},
    {"Multi-scenario attributes",
     "ScenNLB ScenNUB ScenNObj ScenNRHS ScenNName ScenNX ScenNObjBound ScenNObjVal "
     "NumScenarios"},
    {"Remote batch request attributes",
     "BatchErrorCode BatchErrorMessage BatchID BatchStatus"},
};

constexpr char kRefusal[] = "Modifying Quelix attribute constant not allowed";

}  // namespace

void unit_attrconst() {
  static const ConstNamespace ns("AttrConstClass", refuse_assignment<kRefusal>, docs::kAttrConstClassIntro,
                                 kAttrGroups);
  define_class(ns.decl());
}

}  // namespace rz
