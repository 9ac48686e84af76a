# SuiteSparse's AMD ordering (lib/src/solve/linalg/order.*), compiled into
# the library from the copy in HiGHS's release source: the archive
# cmake/highs_source.cmake fetches and checks (RZ_HIGHS_ARCHIVE), whichever
# HiGHS library the build takes. Its extern/amd folder (amd_*.c, amd.h,
# SuiteSparse_config.*, whose functions HiGHS's copy names Highs_amd_* and
# Highs_SuiteSparse_*, and the licence, License.txt) is taken out of the
# archive at configure time into suitesparse_amd/ of the build folder, where
# the library's units include it as "suitesparse_amd/amd.h".
#
# AMD, Copyright (c) 1996-2024, Timothy A. Davis, Patrick R. Amestoy and
# Iain S. Duff; SuiteSparse_config, Copyright (c) 2012-2023, Timothy A.
# Davis. BSD-3-Clause (License.txt beside the sources, installed with the
# library as licenses/SuiteSparse_AMD.txt).
#
# Defines rz_suitesparse_amd, a static library of position-independent code
# whose symbols are hidden: linked into our shared library they are its
# own, never exported, so that another AMD in the process (libhighs.so's,
# QOCO's, SCIP's) neither takes over our calls nor gets ours.

if(NOT RZ_HIGHS_ARCHIVE)
  message(FATAL_ERROR "cmake/amd_source.cmake needs RZ_HIGHS_ARCHIVE, HiGHS's source archive (cmake/highs_source.cmake)")
endif()

set(_amd_root "${CMAKE_BINARY_DIR}/third_party")
set(RZ_AMD_SOURCE_DIR "${_amd_root}/suitesparse_amd")
# Taken out again only where the archive changed (its digest is kept beside
# the sources).
file(SHA256 "${RZ_HIGHS_ARCHIVE}" _amd_archive_digest)
set(_amd_stamp "${RZ_AMD_SOURCE_DIR}/.archive-sha256")
set(_amd_kept "")
if(EXISTS "${_amd_stamp}")
  file(READ "${_amd_stamp}" _amd_kept)
endif()
if(NOT _amd_kept STREQUAL _amd_archive_digest)
  set(_amd_unpack "${_amd_root}/.unpack")
  file(REMOVE_RECURSE "${_amd_unpack}" "${RZ_AMD_SOURCE_DIR}")
  file(ARCHIVE_EXTRACT INPUT "${RZ_HIGHS_ARCHIVE}" DESTINATION "${_amd_unpack}" PATTERNS "*/extern/amd/*")
  file(GLOB _amd_extracted LIST_DIRECTORIES true "${_amd_unpack}/*/extern/amd")
  if(NOT _amd_extracted OR NOT EXISTS "${_amd_extracted}/amd_order.c" OR NOT EXISTS "${_amd_extracted}/License.txt")
    message(FATAL_ERROR "${RZ_HIGHS_ARCHIVE} holds no extern/amd folder with amd_order.c and License.txt")
  endif()
  file(RENAME "${_amd_extracted}" "${RZ_AMD_SOURCE_DIR}")
  file(REMOVE_RECURSE "${_amd_unpack}")
  file(WRITE "${_amd_stamp}" "${_amd_archive_digest}")
endif()
# The sources include HConfig.h, HiGHS's build configuration, for one
# choice: its index type. Ours, beside them, leaves HIGHSINT64 undefined:
# the indices are int, as the library's patterns are.
file(CONFIGURE OUTPUT "${RZ_AMD_SOURCE_DIR}/HConfig.h"
     CONTENT "/* AMD's index type here: int (HIGHSINT64 undefined). */\n")

file(GLOB RZ_AMD_SOURCES "${RZ_AMD_SOURCE_DIR}/amd_*.c")
add_library(rz_suitesparse_amd STATIC ${RZ_AMD_SOURCES} "${RZ_AMD_SOURCE_DIR}/SuiteSparse_config.c")
target_include_directories(rz_suitesparse_amd SYSTEM INTERFACE "${_amd_root}")
# Its own code, built as it comes: its warnings are not ours to fix (no
# -Werror from RZ_WERROR reaches them), and the sanitizers and release
# flags of rz_flags apply to it as to the rest.
target_link_libraries(rz_suitesparse_amd PRIVATE rz_flags)
target_compile_options(rz_suitesparse_amd PRIVATE -w)
set_target_properties(rz_suitesparse_amd PROPERTIES
  C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
