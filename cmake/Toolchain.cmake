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
# measure a larger program than the one a person runs. CI's Release (.ci/run) optimises
# at -O1 (QM_RELEASE_OPTIMISATION): the same tests pass on the same code, and a fresh
# build compiles in about a quarter less (four of the application's unity groups: 130 s
# of CPU at -O2, 94 s at -O1, 64 s at -O0, where the tests would run slower).
set(QM_RELEASE_OPTIMISATION "-O2" CACHE STRING "The optimisation of the Release build")
set(CMAKE_CXX_FLAGS_RELEASE "${QM_RELEASE_OPTIMISATION} -DNDEBUG")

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
set(QM_UNITY_BUILD_BATCH_SIZE 16 CACHE STRING "The most files compiled together")
set(QM_TEST_UNITY_BUILD_BATCH_SIZE 32 CACHE STRING "The most test files compiled together")
set(QM_QML_CACHE_UNITY_BUILD_BATCH_SIZE 100 CACHE STRING "The most compiled QML caches compiled together")

# The test programs' own code is compiled without optimisation (-O0, the rest of the
# build keeps its flags): it is about half the compile time of a fresh build otherwise.
option(QM_OPTIMISE_TESTS "Compile the test programs with the build's optimisation" OFF)

# Precompiled headers. Several checkouts built side by side share the compiler cache
# only without them (a precompiled header records absolute paths), so a developer's
# build goes without them by default: the common headers are forced in as text. A
# build from nothing with an empty cache (CI's: .ci/run turns them on) pays for them:
# measured on one of the application's -O2 unity groups (services/device/tools, 8
# files), the group takes 18.1 s of CPU with the header against 20.3 s without it; one
# of the tests' -O0 groups (the same folder of tests/app) 8.9 s against 10.9 s; the
# header takes 9 s to build once for each target. With the application's 149 groups
# and qm_app_tests' 82 that is about 8 of a fresh build's 60 minutes of CPU. Only targets compiled in at least
# QM_PCH_MIN_UNITS pieces get one (the application, the larger test programs); the
# others would spend more on the header than it saves them.
if(QM_UNITY_BUILD)
  set(QM_PCH_DEFAULT OFF)
else()
  set(QM_PCH_DEFAULT ON)
endif()
option(QM_PRECOMPILED_HEADERS "Precompile the heavy common headers" ${QM_PCH_DEFAULT})
set(QM_PCH_MIN_UNITS 6 CACHE STRING "The fewest compiled pieces of a target that gets a precompiled header")
# What the precompiled header holds beyond the forced headers (qm_target_defaults):
# the headers most files of the application include. Qt's network and Quick headers
# only for targets that link those modules.
set(QM_PCH_EXTRA_HEADERS
  <QtCore/QStringList> <QtCore/QList> <QtCore/QPointer> <QtCore/QUrl> <QtCore/QSet>
  <QtCore/QRegularExpression> <QtCore/QFileInfo> <QtCore/QDir> <QtCore/QFile> <QtCore/QProcess>
  <algorithm> <stdexcept> <cmath>)
set(QM_PCH_NETWORK_HEADERS <QtNetwork/QNetworkRequest> <QtNetwork/QNetworkReply>)
set(QM_PCH_QUICK_HEADERS <QtQml/qqmlregistration.h> <QtQml/QQmlEngine> <QtQuick/QQuickItem>
  <QtGui/QGuiApplication> <QtGui/QColor>)

# Warnings for our own targets only (see qm_target_defaults). They are errors, so the
# tree stays at zero warnings on every build, CI's included; switch it off only to
# try a new compiler.
option(QM_WARNINGS_AS_ERRORS "Treat warnings in our own code as errors" ON)
set(QM_WARNING_FLAGS -Wall -Wextra -Wno-missing-field-initializers)
if(QM_WARNINGS_AS_ERRORS)
  list(APPEND QM_WARNING_FLAGS -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QM_RELEASE_OPTIMISATION STREQUAL "-O2")
    # At -O1 GCC 12 inlines only in part and its flow-dependent warnings then see paths
    # that cannot happen (libstdc++'s string copies out of bounds, an optional's QString
    # used uninitialised in a sort's swap): at other levels than -O2 these stay
    # warnings, the -O2 builds keep them as errors.
    foreach(warning array-bounds stringop-overflow stringop-overread restrict maybe-uninitialized
            free-nonheap-object dangling-pointer)
      list(APPEND QM_WARNING_FLAGS $<$<CONFIG:Release>:-Wno-error=${warning}>)
    endforeach()
  endif()
endif()
