// Unit `env`: the class statement of Env. The members'
// behaviour belongs to subsystem 3; until then every member is a placeholder.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// Describes the Python class Env as constant data and registers it through a single call. The
// member table feeds the class declaration, which adds the name, base and class docstring, and
// unit_env passes that declaration to define_class. Both tables are constexpr at namespace scope,
// so they need no set-up at run time and remain valid for the whole run. Rows without help text
// end after the signature and leave the other fields to Member's defaults; documented rows write
// nullptr explicitly to reach the docstring position.
constexpr Member kEnvMembers[] = {
    {"__init__", Kind::Method,
     "(self, logfilename='', empty=False, params=None, cenv=None, isDefault=False)"},
    {"__del__", Kind::Method, "(self)"},
    {"__repr__", Kind::Method, "(self)"},
    {"__enter__", Kind::Method, "(self)"},
    {"__exit__", Kind::Method, "(self, exc_type, exc_value, traceback)"},
    {"_paramlist", Kind::Method, "(self, paramname)"},
    {"_message", Kind::Method, "(self, msg)"},
    {"_getParamInfo", Kind::Method, "(self, paramname)"},
    {"_getCommStats", Kind::Method, "(self)"},
    {"__setone", Kind::Method, "(self, paraminfo, newval)"},
    {"setParam", Kind::Method, "(self, paramname, newval)", nullptr,
     "Set the value of a parameter of this environment.\n\n"
     "paramname is the parameter's name, matched without regard to case; a\n"
     "name that matches no parameter is taken as a wildcard pattern over all\n"
     "parameter names. newval is the new value, or \"default\" to restore the\n"
     "parameter's default.\n\n"
     "Example:\n"
     "  env.setParam(\"TimeLimit\", 60)"},
    {"fixTuneParam", Kind::Method, "(self, paramname)"},
    {"resetParams", Kind::Method, "(self)", nullptr,
     "Reset every parameter of this environment to its default value.\n\n"
     "Example:\n"
     "  env.resetParams()"},
    {"readParams", Kind::Method, "(self, filename)", nullptr,
     "Read parameter settings from a file and apply them to this environment.\n\n"
     "Parameters that the file does not mention keep their current values.\n\n"
     "Example:\n"
     "  env.readParams(\"settings.prm\")"},
    {"writeParams", Kind::Method, "(self, filename)", nullptr,
     "Write the parameters of this environment that differ from their\n"
     "defaults to a parameter file.\n\n"
     "Example:\n"
     "  env.writeParams(\"settings.prm\")"},
    {"start", Kind::Method, "(self)"},
    {"dispose", Kind::Method, "(self)", nullptr,
     "Free the library environment that this object owns.\n\n"
     "The environment cannot be used afterwards. An Env that wraps an\n"
     "environment made elsewhere leaves that environment alone.\n\n"
     "Example:\n"
     "  env.dispose()"},
    {"close", Kind::Method, "(self)", nullptr,
     "Free the library environment that this object owns; the same as\n"
     "dispose().\n\n"
     "Example:\n"
     "  env.close()"},
};

// The member table has to come first because this initializer refers to it. No member count is
// written here, so a new row needs no number changed alongside it. Adjacent string literals join
// into one docstring, so line breaks come only from the written \n: without it, "every model is"
// and "created in one" would run together.
constexpr ClassDecl kEnv = class_decl(
    "Env", "object",
    "Quelix environment.\n\n"
    "An environment holds parameter settings and the log, and every model is\n"
    "created in one. Env() makes and starts a new environment;\n"
    "Env(logfilename) also writes its log to that file; Env(empty=True)\n"
    "makes an environment whose parameters can be set before start() is\n"
    "called; params takes a dictionary of parameter values applied before\n"
    "the environment starts.\n\n"
    "An Env can be used in a with statement, which disposes it at the end of\n"
    "the block.\n\n"
    "Example:\n"
    "  with Env(params={\"OutputFlag\": 0}) as env:\n"
    "      m = Model(env=env)",
    kEnvMembers);

}  // namespace

// The only name here with external linkage; the tables stay private to this source file. Nothing
// is defined until this is called.
void unit_env() { define_class(kEnv); }

}  // namespace rz
