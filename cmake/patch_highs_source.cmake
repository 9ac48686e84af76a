# Run in the unpacked HiGHS source (ExternalProject's patch step, whose
# working folder it is). The archive is the one HiGHS's Python package is
# built from, and leaves out what that build does not use: the command-line
# program's folder and the pkg-config template, which HiGHS's own CMake
# files still name. Empty stand-ins let them configure; neither is built or
# installed for us.
if(NOT EXISTS "app/CMakeLists.txt")
  file(WRITE "app/CMakeLists.txt" "")
endif()
if(NOT EXISTS "highs.pc.in")
  file(WRITE "highs.pc.in" "")
endif()

# Replaces the text `old` of `file` by `new`, once; a source where neither
# stands fails the build (the archive's hash pins the text, so this only
# guards the patch's own edits).
function(rz_patch file old new)
  file(READ "${file}" text)
  string(FIND "${text}" "${old}" at)
  if(at LESS 0)
    string(FIND "${text}" "${new}" done)
    if(done LESS 0)
      message(FATAL_ERROR "${file}: the text to patch is not where it was expected")
    endif()
    return()
  endif()
  string(REPLACE "${old}" "${new}" text "${text}")
  file(WRITE "${file}" "${text}")
endfunction()

# The simplex solver checks its own data on every solve by copying (and
# scaling) the whole LP, whatever the debug level; later releases check the
# level first (the early return is in this source, commented out). On a
# light re-solve of a 10,000-nonzero LP the copy took 174K instructions and
# about 1K cache lines from memory. The check runs again under HiGHS's
# highs_debug_level option, as in later releases.
rz_patch("highs/simplex/HSimplexNla.cpp"
  "  //  if (options_->highs_debug_level < kHighsDebugLevelCheap) return\n  //  HighsDebugStatus::kOk;\n"
  "  if (options_->highs_debug_level < kHighsDebugLevelCheap)\n    return HighsDebugStatus::kOk;\n")

# After every solve HiGHS measures the answer's KKT failures into its info,
# and with them two more sets of errors (against the basis, and in the
# form another solver reports) that these callers make in a local and drop
# unread: about 0.7M instructions of a light 5M-instruction re-solve of a
# 10,000-nonzero LP. Later releases compute those only where a caller asks
# for them. The callers that drop them now measure only the KKT failures,
# as the full functions do first; the info they leave is the same.
set(_kkt_inner "getKktFailures(options, model.isQp(), model.lp_, gradient, solution,\n                 highs_info")
rz_patch("highs/lp_data/HighsSolution.cpp"
  "                    HighsInfo& highs_info) {\n  HighsPrimalDualErrors primal_dual_errors;\n  getKktFailures(options, model, solution, basis, highs_info,\n                 primal_dual_errors);\n}"
  "                    HighsInfo& highs_info) {\n  vector<double> gradient;\n  model.objectiveGradient(solution.col_value, gradient);\n  ${_kkt_inner});\n}")
rz_patch("highs/lp_data/HighsSolution.cpp"
  "                      HighsInfo& highs_info) {\n  HighsPrimalDualErrors primal_dual_errors;\n  getLpKktFailures(options, lp, solution, basis, highs_info,\n                   primal_dual_errors);\n}"
  "                      HighsInfo& highs_info) {\n  getKktFailures(options, false, lp, lp.col_cost_, solution, highs_info);\n}")
rz_patch("highs/lp_data/HighsSolution.cpp"
  "  HighsPrimalDualErrors primal_dual_errors;\n  const bool get_residuals = !basis.valid;\n  getLpKktFailures(options, lp, solution, basis, info, primal_dual_errors,\n                   get_residuals);\n"
  "  const bool get_residuals = !basis.valid;\n  getKktFailures(options, false, lp, lp.col_cost_, solution, info,\n                 get_residuals);\n")
