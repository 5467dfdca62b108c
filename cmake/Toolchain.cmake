# Compiler cache and shared compile flags.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers need these sloppiness settings to be cacheable.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
endif()

# The optimised build (RelWithDebInfo, the default) is what a person runs and what CI
# tests: -O2 with line tables only (-g1), enough for stack traces at little cost.
# Debug builds for development: no optimisation, the same light debug info keeps
# links fast.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g1")

# Several checkouts built side by side share the compiler cache only without
# precompiled headers (see qm_target_defaults).
option(QM_PRECOMPILED_HEADERS "Precompile the heavy common headers" ON)

# Warnings for our own targets only (see qm_target_defaults). They are errors, so the
# tree stays at zero warnings on every build, CI's included; switch it off only to
# try a new compiler.
option(QM_WARNINGS_AS_ERRORS "Treat warnings in our own code as errors" ON)
set(QM_WARNING_FLAGS -Wall -Wextra -Wno-missing-field-initializers)
if(QM_WARNINGS_AS_ERRORS)
  list(APPEND QM_WARNING_FLAGS -Werror)
endif()
