# Helpers shared by every target of the project.

# Our warnings and the common precompiled header (the heavy Qt and QCoro headers).
# TESTS: a test program or the test support, whose precompiled header also holds
# GoogleTest and the readable printing of Qt values (tests/support/printers.h), so
# that every test file gets them. The precompiled header must be the first thing a
# file includes, or the compiler ignores it: nothing else is forced in before it.
function(qm_target_defaults target)
  cmake_parse_arguments(ARG "TESTS;NO_PCH" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${QM_WARNING_FLAGS})
  # The groups first: how many there are decides on the precompiled header. Their flag
  # comes last, as the compiler cache's entries have it.
  if(ARG_TESTS)
    qm_unity_build(${target} BATCH ${QM_TEST_UNITY_BUILD_BATCH_SIZE})
  else()
    qm_unity_build(${target})
  endif()
  set(headers
    <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QVariantMap> <QtCore/QDateTime>
    <QtCore/QJsonDocument> <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QHash>
    <functional> <memory> <optional> <vector>
    <qcoro/qcorotask.h>)
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h> "${PROJECT_SOURCE_DIR}/tests/support/printers.h")
  endif()
  # The precompiled header only for a target compiled in enough pieces to pay for it
  # (QM_PCH_MIN_UNITS: the unity groups, or the files without a unity build); NO_PCH
  # never. The header is built once per target and then holds more than the forced
  # headers below: what most of the application's files include besides.
  get_target_property(units ${target} QM_COMPILE_UNITS)
  if(NOT units)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources units)
  endif()
  if(QM_PRECOMPILED_HEADERS AND NOT ARG_NO_PCH AND units GREATER_EQUAL QM_PCH_MIN_UNITS)
    # Qt's module headers only where the target links the module.
    get_target_property(libs ${target} LINK_LIBRARIES)
    set(extra ${QM_PCH_EXTRA_HEADERS})
    if("Qt6::Network" IN_LIST libs OR "app" IN_LIST libs OR target STREQUAL "app")
      list(APPEND extra ${QM_PCH_NETWORK_HEADERS})
    endif()
    if("Qt6::Quick" IN_LIST libs OR "app" IN_LIST libs OR target STREQUAL "app")
      list(APPEND extra ${QM_PCH_QUICK_HEADERS})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers} ${extra})
  else()
    # The same headers forced in as plain text: slower per file, but the compiler cache
    # then shares its objects between checkouts in different folders, which a
    # precompiled header (it records absolute paths) prevents.
    foreach(header IN LISTS headers)
      string(REGEX REPLACE "^<(.*)>$" "\\1" header "${header}")
      target_compile_options(${target} PRIVATE "SHELL:-include ${header}")
    endforeach()
  endif()
  if(ARG_TESTS AND NOT QM_OPTIMISE_TESTS)
    # A test's own code needs no optimisation: the code under test keeps the build's
    # flags, and the tests compile in about half the time.
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(QM_UNITY_BUILD)
    # GCC warns of a type from an anonymous namespace inside another type (a coroutine's
    # frame holding a file-local awaiter) only in an included file, which every file of
    # a unity build is: the warning says nothing about such a build.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Unity builds (QM_UNITY_BUILD): the compiler reads the Qt, QCoro and GoogleTest
# headers and generates the code of their templates once per group of files instead of
# once per file, which roughly halves a full build. The groups follow the folders, so
# that a change rebuilds only its own group and adding a file regroups only its
# folder: a folder's files are compiled together, QM_UNITY_BUILD_BATCH_SIZE at most
# in one group (QM_TEST_UNITY_BUILD_BATCH_SIZE in a test program, whose unoptimised
# files spend most of their time in the headers they share); the files of a folder
# with fewer than half of QM_UNITY_BUILD_BATCH_SIZE join those of the folder above it.
# The QML files' compiled caches (generated .cpp files, almost nothing but the headers
# and their byte code) are compiled together across their folders,
# QM_QML_CACHE_UNITY_BUILD_BATCH_SIZE at most in one group. A file that must be
# compiled alone is marked SKIP_UNITY_BUILD_INCLUSION; files of one group share their
# file-local names (anonymous namespaces, static functions), so such names differ
# between the files of a folder.
function(qm_unity_build target)
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT QM_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  # The folders that join the one above follow the common batch size, so that a larger
  # batch only makes larger groups of the same folders.
  set(batch ${QM_UNITY_BUILD_BATCH_SIZE})
  math(EXPR least "(${batch} + 1) / 2")
  if(ARG_BATCH)
    set(batch ${ARG_BATCH})
  endif()
  # Each file under its folder, relative to the target's source or build folder.
  set(files "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${source_dir}/${src}")
    endif()
    get_source_file_property(skip "${src}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    string(FIND "${src}" "${binary_dir}/" in_build)
    if(in_build EQUAL 0)
      file(RELATIVE_PATH rel "${binary_dir}" "${src}")
      set(rel "generated/${rel}")
    else()
      file(RELATIVE_PATH rel "${source_dir}" "${src}")
    endif()
    get_filename_component(dir "${rel}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "d_${dir}" dir_id)
    if(NOT DEFINED count_${dir_id})
      set(count_${dir_id} 0)
    endif()
    math(EXPR count_${dir_id} "${count_${dir_id}} + 1")
    list(APPEND files "${src}")
    list(LENGTH files n)
    set(dir_${n} "${dir}")
  endforeach()
  # The group key: the folder, or the folder above it for a folder of few files.
  set(keys "")
  set(index 0)
  foreach(src IN LISTS files)
    math(EXPR index "${index} + 1")
    set(dir "${dir_${index}}")
    string(MAKE_C_IDENTIFIER "d_${dir}" dir_id)
    if(dir MATCHES "^generated/\\.rcc/qmlcache(/|$)")
      set(dir "generated/qmlcache")
      set(batch_k_generated_qmlcache ${QM_QML_CACHE_UNITY_BUILD_BATCH_SIZE})
    elseif(count_${dir_id} LESS least)
      get_filename_component(dir "${dir}" DIRECTORY)
    endif()
    string(MAKE_C_IDENTIFIER "k_${dir}" key)
    list(APPEND keys ${key})
    list(APPEND members_${key} "${src}")
  endforeach()
  list(REMOVE_DUPLICATES keys)
  # Each key's files in groups of at most `batch`, as even as they can be.
  foreach(key IN LISTS keys)
    list(LENGTH members_${key} n)
    set(key_batch ${batch})
    if(DEFINED batch_${key})
      set(key_batch ${batch_${key}})
    endif()
    math(EXPR groups "(${n} + ${key_batch} - 1) / ${key_batch}")
    set(i 0)
    foreach(src IN LISTS members_${key})
      math(EXPR group "${i} * ${groups} / ${n}")
      set_source_files_properties("${src}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${key}_${group}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set(group_count 0)
  foreach(key IN LISTS keys)
    list(LENGTH members_${key} n)
    set(key_batch ${batch})
    if(DEFINED batch_${key})
      set(key_batch ${batch_${key}})
    endif()
    math(EXPR group_count "${group_count} + (${n} + ${key_batch} - 1) / ${key_batch}")
  endforeach()
  # The units the compiler sees: the groups and the files kept out of them.
  list(LENGTH sources all_sources)
  list(LENGTH files grouped)
  set(kept_out 0)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.cpp$")
      math(EXPR kept_out "${kept_out} + 1")
    endif()
  endforeach()
  math(EXPR kept_out "${kept_out} - ${grouped}")
  math(EXPR group_count "${group_count} + ${kept_out}")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP QM_COMPILE_UNITS ${group_count})
endfunction()

# One test program per area; under CTest each of its test suites is one entry and
# one process (qm_add_test_suites).
function(qm_add_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qm_test_support ${ARG_LIBS})
  qm_target_defaults(${name} TESTS)
  qm_add_test_suites(${name})
endfunction()

# The CTest entries of a GoogleTest program, listed when CTest starts
# (cmake/TestSuites.cmake): one per test suite, whose cases run in one process.
#   PREFIX       put before every entry's name (default: the program's area and a
#                dot, "app." for qm_app_tests: suites of two programs may share a name)
#   PER_CASE     every case an entry and a process of its own (the scenarios: each
#                case starts the whole program, and they run side by side)
#   CASE_TIMEOUT the seconds one case may take (default 120)
#   CASE_COST    what one case weighs when CTest chooses what to start first
#                (default 1; the costliest start first)
#   ENVIRONMENT  the entries' environment (default QT_QPA_PLATFORM=offscreen)
#   SUITES       only these suites (another set of entries for some of a program's
#                suites, run another way)
# A suite whose cases need a process each (they change what the process keeps for
# its whole life) is named in the program's QM_PER_CASE_SUITES property:
#   set_property(TARGET qm_app_tests APPEND PROPERTY QM_PER_CASE_SUITES SomeSuite)
# Suites named *DeathTest always run that way.
function(qm_add_test_suites name)
  cmake_parse_arguments(ARG "PER_CASE" "PREFIX;CASE_TIMEOUT;CASE_COST" "ENVIRONMENT;SUITES" ${ARGN})
  if(NOT DEFINED ARG_PREFIX)
    string(REGEX REPLACE "^qm_(.*)_tests$" "\\1." ARG_PREFIX "${name}")
  endif()
  if(NOT ARG_CASE_TIMEOUT)
    set(ARG_CASE_TIMEOUT 120)
  endif()
  if(NOT ARG_CASE_COST)
    set(ARG_CASE_COST 1)
  endif()
  if(NOT ARG_ENVIRONMENT)
    set(ARG_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  set(per_case OFF)
  if(ARG_PER_CASE)
    set(per_case ON)
  endif()
  string(MAKE_C_IDENTIFIER "${name}_${ARG_PREFIX}" entries)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${entries}_suites.cmake")
  string(REPLACE ";" "," suites "${ARG_SUITES}")
  file(GENERATE OUTPUT "${include_file}" CONTENT "\
set(QM_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(QM_LAUNCHER [==[$<TARGET_FILE:qm_test_reaper>]==])
set(QM_PREFIX [==[${ARG_PREFIX}]==])
set(QM_PER_CASE ${per_case})
set(QM_SUITES [==[${suites}]==])
set(QM_PER_CASE_SUITES [==[$<JOIN:$<TARGET_PROPERTY:${name},QM_PER_CASE_SUITES>,$<COMMA>>]==])
set(QM_CASE_TIMEOUT ${ARG_CASE_TIMEOUT})
set(QM_CASE_COST ${ARG_CASE_COST})
set(QM_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(QM_LABEL [==[${name}]==])
set(QM_ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])
set(QM_LIST_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${entries}_cases.txt]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
