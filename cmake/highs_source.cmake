# HiGHS built here from its released source, for the library to load at run
# time (lib/src/solve/libs/highs_api.cpp): the same release as the highsbox
# package whose headers the library compiles against, at -O3, by clang where
# installed (below). highsbox's prebuilt libhighs.so comes from an older
# compiler, and on the LP re-solves its simplex took 5-20 % more time than
# this build for the same iterations (bench/RESULTS.md).
#
# The source is the archive of the release on PyPI (the HiGHS sources its
# Python package is built from), checked against its SHA-256 before it is
# unpacked, and patched (patch_highs_source.cmake); RZ_HIGHS_SOURCE names a
# local copy of that archive for a build without a network. Defines
# highs_source (the target that builds it) and RZ_HIGHS_BUILT_LIBRARY (the
# libhighs.so it installs in highs/install/lib of the build folder, which
# the library and its tests in the build tree find through their run path,
# the wheel gets beside the library, and a later module build,
# RZ_PREBUILT_LIBRARY, takes from that build folder).

include(ExternalProject)

set(RZ_HIGHS_SOURCE_VERSION 1.15.1)
set(RZ_HIGHS_SOURCE_URL
  "https://files.pythonhosted.org/packages/87/02/c6b658f79911fee921721da728b9ab8f5e19ff06121fff36f90f77127f4d/highspy-1.15.1.tar.gz")
set(RZ_HIGHS_SOURCE_SHA256 20ed2fbf1cb64bf3044ee6632364b7e2653d93e6901e2b19fd3d5df10702e8c5)
set(RZ_HIGHS_SOURCE "" CACHE FILEPATH "A local copy of the HiGHS source archive to build instead of downloading it")

# The headers the library compiles against must be of the release built here.
file(STRINGS "${HIGHS_DIST_DIR}/include/highs/HConfig.h" _hconfig REGEX "#define HIGHS_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*PATCH ([0-9]+).*" "\\1.\\2.\\3" _headers_version "${_hconfig}")
if(NOT _headers_version STREQUAL RZ_HIGHS_SOURCE_VERSION)
  message(FATAL_ERROR "HiGHS's headers in ${HIGHS_DIST_DIR} are of release ${_headers_version}, "
                      "the source built here of ${RZ_HIGHS_SOURCE_VERSION}")
endif()

if(RZ_HIGHS_SOURCE)
  set(_highs_url "${RZ_HIGHS_SOURCE}")
else()
  set(_highs_url "${RZ_HIGHS_SOURCE_URL}")
endif()

# Compiled by clang where it is installed: on the simplex solver's LP
# re-solves clang 14's build took 3-10 % less time than GCC 12's (both at
# -O3 with HiGHS's own link-time optimisation; bench/RESULTS.md). Otherwise
# by this project's compilers. HiGHS is a C library to us (its C functions,
# opened at run time), so the two need not share a compiler.
find_program(RZ_HIGHS_C_COMPILER NAMES clang DOC "The C compiler HiGHS is built with")
find_program(RZ_HIGHS_CXX_COMPILER NAMES clang++ DOC "The C++ compiler HiGHS is built with")
if(NOT RZ_HIGHS_C_COMPILER OR NOT RZ_HIGHS_CXX_COMPILER)
  set(RZ_HIGHS_C_COMPILER "${CMAKE_C_COMPILER}" CACHE FILEPATH "" FORCE)
  set(RZ_HIGHS_CXX_COMPILER "${CMAKE_CXX_COMPILER}" CACHE FILEPATH "" FORCE)
endif()
message(STATUS "HiGHS built from its source with ${RZ_HIGHS_CXX_COMPILER}")

set(_highs_prefix "${CMAKE_BINARY_DIR}/highs")
set(_patch_script "${CMAKE_CURRENT_LIST_DIR}/patch_highs_source.cmake")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_patch_script}")
file(MD5 "${_patch_script}" _patch_digest)
set(RZ_HIGHS_BUILT_LIBRARY "${_highs_prefix}/install/lib/libhighs.so")
set(_highs_args
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_C_COMPILER=${RZ_HIGHS_C_COMPILER}
  -DCMAKE_CXX_COMPILER=${RZ_HIGHS_CXX_COMPILER}
  -DBUILD_SHARED_LIBS=ON
  # libhighs.so's own name, as highsbox's is: the library opens it by that
  # name, and the tests that link it need no versioned link beside it.
  -DCMAKE_PLATFORM_NO_VERSIONED_SONAME=ON
  # The solver library alone: no executable, extras, tests or examples, and
  # no compressed model files (the library reads and writes its own).
  -DBUILD_CXX_EXE=OFF
  -DBUILD_SHARED_EXTRAS_LIB=OFF
  -DBUILD_TESTING=OFF
  -DBUILD_EXAMPLES=OFF
  -DZLIB=OFF)
foreach(_launcher CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER)
  if(${_launcher})
    list(APPEND _highs_args -D${_launcher}=${${_launcher}})
  endif()
endforeach()

ExternalProject_Add(highs_source
  URL "${_highs_url}"
  URL_HASH SHA256=${RZ_HIGHS_SOURCE_SHA256}
  DOWNLOAD_EXTRACT_TIMESTAMP ON
  PREFIX "${_highs_prefix}"
  INSTALL_DIR "${_highs_prefix}/install"
  # The script's digest on the command line: an edit of the script changes
  # the command, and the source is patched (and built) again. Its edits
  # apply once whatever the source already holds.
  PATCH_COMMAND "${CMAKE_COMMAND}" -DRZ_PATCH_DIGEST=${_patch_digest} -P "${_patch_script}"
  CMAKE_ARGS ${_highs_args}
  BUILD_BYPRODUCTS "${RZ_HIGHS_BUILT_LIBRARY}"
  LOG_DOWNLOAD ON LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
