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

# The simplex solver checks its own data on every solve by copying (and
# scaling) the whole LP, whatever the debug level; the release checks the
# level first only from a later version on (the early return is in this
# source, commented out). On a light re-solve of a 10,000-nonzero LP the
# copy took 174K instructions and about 1K cache lines from memory. The
# check runs again under HiGHS's highs_debug_level option, as in later
# releases.
set(_file "highs/simplex/HSimplexNla.cpp")
file(READ "${_file}" _text)
set(_off "  //  if (options_->highs_debug_level < kHighsDebugLevelCheap) return\n  //  HighsDebugStatus::kOk;\n")
set(_on "  if (options_->highs_debug_level < kHighsDebugLevelCheap)\n    return HighsDebugStatus::kOk;\n")
string(FIND "${_text}" "${_off}" _at)
if(_at LESS 0)
  string(FIND "${_text}" "${_on}" _done)
  if(_done LESS 0)
    message(FATAL_ERROR "${_file}: the debug check's level test is not where it was expected")
  endif()
else()
  string(REPLACE "${_off}" "${_on}" _text "${_text}")
  file(WRITE "${_file}" "${_text}")
endif()
