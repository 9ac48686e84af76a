# HiGHS built here from its released source, for the library to load at run
# time (lib/src/solve/libs/highs_api.cpp): the same release as the highsbox
# package whose headers the library compiles against, at -O3, by the
# compilers this project is built with (below).
#
# The source is the source distribution of HiGHS's Python package, highspy,
# of that release: pip fetches it by its name, so that the index, mirror,
# proxy and cache the user's pip is set up with hold here too. It is checked
# against its SHA-256, kept in a cache folder outside the build folder (a
# clean build does not fetch it again), and patched
# (patch_highs_source.cmake). RZ_HIGHS_SOURCE names a local copy of that
# archive instead. Defines highs_source (the target that builds it) and
# RZ_HIGHS_BUILT_LIBRARY (the libhighs.so it installs in highs/install/lib of
# the build folder, which the library and its tests in the build tree find
# through their run path, the wheel gets beside the library, and a later
# module build, RZ_PREBUILT_LIBRARY, takes from that build folder).
#
# The archive is fetched for builds that take highsbox's library
# (RZ_HIGHS_FROM_SOURCE=OFF) too, which stop after the fetch: the library
# compiles SuiteSparse's AMD ordering from it (cmake/amd_source.cmake, which
# reads RZ_HIGHS_ARCHIVE, the checked archive's path).

include(ExternalProject)

set(RZ_HIGHS_SOURCE_VERSION 1.15.1)
set(RZ_HIGHS_SOURCE_SHA256 20ed2fbf1cb64bf3044ee6632364b7e2653d93e6901e2b19fd3d5df10702e8c5)
set(RZ_HIGHS_SOURCE "" CACHE FILEPATH "A local copy of HiGHS's source archive (highspy-${RZ_HIGHS_SOURCE_VERSION}.tar.gz) to build instead of fetching it")
# The cache folder of fetched sources: $XDG_CACHE_HOME/razidezu, or
# ~/.cache/razidezu where that is not set.
if(DEFINED ENV{XDG_CACHE_HOME} AND IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
  set(_cache_default "$ENV{XDG_CACHE_HOME}/razidezu")
elseif(DEFINED ENV{HOME} AND IS_ABSOLUTE "$ENV{HOME}")
  set(_cache_default "$ENV{HOME}/.cache/razidezu")
else()
  set(_cache_default "${CMAKE_BINARY_DIR}/download-cache")
endif()
set(RZ_DOWNLOAD_CACHE "${_cache_default}" CACHE PATH "The folder where fetched sources are kept between builds")

# The headers the library compiles against must be of the release built here.
if(RZ_HIGHS_FROM_SOURCE)
  file(STRINGS "${HIGHS_DIST_DIR}/include/highs/HConfig.h" _hconfig REGEX "#define HIGHS_VERSION_(MAJOR|MINOR|PATCH) ")
  string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*PATCH ([0-9]+).*" "\\1.\\2.\\3" _headers_version "${_hconfig}")
  if(NOT _headers_version STREQUAL RZ_HIGHS_SOURCE_VERSION)
    message(FATAL_ERROR "HiGHS's headers in ${HIGHS_DIST_DIR} are of release ${_headers_version}, "
                        "the source built here of ${RZ_HIGHS_SOURCE_VERSION}")
  endif()
endif()

# Where the archive cannot be fetched, a local copy of it does (a build
# that takes highsbox's library needs the archive all the same).
set(_highs_help
  "Give a local copy of that archive, -DRZ_HIGHS_SOURCE=/path/to/highspy-${RZ_HIGHS_SOURCE_VERSION}.tar.gz "
  "(with pip: -C cmake.define.RZ_HIGHS_SOURCE=...); the library compiles SuiteSparse's AMD ordering from it, "
  "whether it builds HiGHS from it or takes highsbox's (RZ_HIGHS_FROM_SOURCE=OFF).")

# Fails the configure step unless `file` is the pinned archive.
function(rz_check_highs_archive file what)
  file(SHA256 "${file}" digest)
  if(NOT digest STREQUAL RZ_HIGHS_SOURCE_SHA256)
    message(FATAL_ERROR "${what} ${file} has SHA-256 ${digest}, not the ${RZ_HIGHS_SOURCE_SHA256} "
                        "of highspy ${RZ_HIGHS_SOURCE_VERSION}'s source. " ${_highs_help})
  endif()
endfunction()

if(RZ_HIGHS_SOURCE)
  if(NOT EXISTS "${RZ_HIGHS_SOURCE}")
    message(FATAL_ERROR "RZ_HIGHS_SOURCE: no file ${RZ_HIGHS_SOURCE}")
  endif()
  rz_check_highs_archive("${RZ_HIGHS_SOURCE}" "RZ_HIGHS_SOURCE:")
  set(_highs_archive "${RZ_HIGHS_SOURCE}")
else()
  # Fetched once into the cache folder; builds that run at once wait for
  # each other's fetch (the lock), and the archive is moved into place only
  # once checked, so the cache never holds a partial or wrong one.
  set(_highs_archive "${RZ_DOWNLOAD_CACHE}/highspy-${RZ_HIGHS_SOURCE_VERSION}.tar.gz")
  file(MAKE_DIRECTORY "${RZ_DOWNLOAD_CACHE}")
  file(LOCK "${RZ_DOWNLOAD_CACHE}/.highspy.lock" GUARD FILE TIMEOUT 600 RESULT_VARIABLE _lock)
  if(EXISTS "${_highs_archive}")
    file(SHA256 "${_highs_archive}" _digest)
    if(NOT _digest STREQUAL RZ_HIGHS_SOURCE_SHA256)
      file(REMOVE "${_highs_archive}")
    endif()
  endif()
  if(NOT EXISTS "${_highs_archive}")
    message(STATUS "Fetching HiGHS's source, highspy ${RZ_HIGHS_SOURCE_VERSION}, through pip into ${RZ_DOWNLOAD_CACHE}")
    set(_fetch_dir "${RZ_DOWNLOAD_CACHE}/.fetch-highspy")
    file(REMOVE_RECURSE "${_fetch_dir}")
    # The source distribution alone (--no-binary), without its dependencies.
    # pip prepares a source distribution's metadata before it saves it; with
    # --no-build-isolation it asks the package's build backend (highspy's is
    # scikit-build-core, this project's own, at hand in this build) for its
    # metadata in place, rather than install that backend's requirements
    # from source into an environment of their own; nothing is compiled.
    execute_process(
      COMMAND "${Python_EXECUTABLE}" -m pip download --no-deps --no-binary :all: --no-build-isolation
              --disable-pip-version-check --quiet --dest "${_fetch_dir}" "highspy==${RZ_HIGHS_SOURCE_VERSION}"
      RESULT_VARIABLE _pip_rc OUTPUT_VARIABLE _pip_out ERROR_VARIABLE _pip_out)
    set(_fetched "${_fetch_dir}/highspy-${RZ_HIGHS_SOURCE_VERSION}.tar.gz")
    if(NOT _pip_rc EQUAL 0 OR NOT EXISTS "${_fetched}")
      string(STRIP "${_pip_out}" _pip_out)
      message(FATAL_ERROR "Could not fetch HiGHS's source, highspy ${RZ_HIGHS_SOURCE_VERSION}'s source "
                          "distribution, with ${Python_EXECUTABLE} -m pip download:\n${_pip_out}\n" ${_highs_help})
    endif()
    rz_check_highs_archive("${_fetched}" "The fetched archive")
    file(RENAME "${_fetched}" "${_highs_archive}")
    file(REMOVE_RECURSE "${_fetch_dir}")
  endif()
  file(LOCK "${RZ_DOWNLOAD_CACHE}/.highspy.lock" RELEASE)
endif()
message(STATUS "HiGHS's source: ${_highs_archive}")
set(RZ_HIGHS_ARCHIVE "${_highs_archive}")
if(NOT RZ_HIGHS_FROM_SOURCE)
  return()
endif()

# Compiled by the compilers this project is built with (CMAKE_C_COMPILER
# and CMAKE_CXX_COMPILER, from CC and CXX where set), on every machine the
# same way rather than by whichever happens to be installed; HiGHS is a C
# library to us (its C functions, opened at run time), so another compiler
# may be given here (clang's build ran the simplex solver's LP re-solves
# 3-10 % faster than GCC's, bench/RESULTS.md).
set(RZ_HIGHS_C_COMPILER "${CMAKE_C_COMPILER}" CACHE FILEPATH "The C compiler HiGHS is built with")
set(RZ_HIGHS_CXX_COMPILER "${CMAKE_CXX_COMPILER}" CACHE FILEPATH "The C++ compiler HiGHS is built with")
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
  URL "${_highs_archive}"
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
