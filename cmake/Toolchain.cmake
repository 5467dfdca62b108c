# Compiler cache and shared compile flags.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Checkouts in different folders (each developer's worktrees, CI's fresh clone) share
  # cached objects: paths under the folder that holds the checkout are hashed relative
  # to the build folder, and the build folder's own path is left out of the hash (the
  # line tables of an object taken from the cache then name the folder it was first
  # built in). Precompiled headers need the sloppiness settings to be cacheable.
  get_filename_component(QM_CCACHE_BASEDIR "${PROJECT_SOURCE_DIR}" DIRECTORY)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${QM_CCACHE_BASEDIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
endif()

# The optimised build (RelWithDebInfo, the default) is what a person runs: -O2 with
# line tables only (-g1), enough for stack traces at little cost. CI tests the same
# code as Release, without the line tables (no test reads them).
# Debug builds for development: no optimisation, the same light debug info keeps
# links fast.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g1")
# Release (the benchmarks' build) is the same code without the line tables: -O3 would
# measure a larger program than the one a person runs.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# Code and data nobody calls are left out of the libraries and programs, and their
# relative relocations packed (where the linker can): the program maps, relocates and
# keeps resident less of itself at start.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections -Wl,-O1)
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QM_LINKER_PACKS_RELOCATIONS)
if(QM_LINKER_PACKS_RELOCATIONS)
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()

# Unity builds (see qm_unity_build in cmake/Targets.cmake): on by default, as a fresh
# build (CI's) takes far less; switch off for the quickest rebuild of one file.
option(QM_UNITY_BUILD "Compile the files of a folder together" ON)
set(QM_UNITY_BUILD_BATCH_SIZE 8 CACHE STRING "The most files compiled together")
set(QM_TEST_UNITY_BUILD_BATCH_SIZE 16 CACHE STRING "The most test files compiled together")
set(QM_QML_CACHE_UNITY_BUILD_BATCH_SIZE 100 CACHE STRING "The most compiled QML caches compiled together")

# The test programs' own code is compiled without optimisation (-O0, the rest of the
# build keeps its flags): it is about half the compile time of a fresh build otherwise.
option(QM_OPTIMISE_TESTS "Compile the test programs with the build's optimisation" OFF)

# Several checkouts built side by side share the compiler cache only without
# precompiled headers (see qm_target_defaults). A unity build reads the common headers
# once per group of files anyway, so it goes without them by default: measured on an
# empty cache, the header saves about 1 s of a group's 15-20 s (the application's
# -O2 groups and the tests' -O0 ones alike, also with the Qt Quick, QML and network
# headers added) and costs 7-16 s to build for each target, which uses it a few dozen
# times at most.
if(QM_UNITY_BUILD)
  set(QM_PCH_DEFAULT OFF)
else()
  set(QM_PCH_DEFAULT ON)
endif()
option(QM_PRECOMPILED_HEADERS "Precompile the heavy common headers" ${QM_PCH_DEFAULT})

# Warnings for our own targets only (see qm_target_defaults). They are errors, so the
# tree stays at zero warnings on every build, CI's included; switch it off only to
# try a new compiler.
option(QM_WARNINGS_AS_ERRORS "Treat warnings in our own code as errors" ON)
set(QM_WARNING_FLAGS -Wall -Wextra -Wno-missing-field-initializers)
if(QM_WARNINGS_AS_ERRORS)
  list(APPEND QM_WARNING_FLAGS -Werror)
endif()
