# CTest entries for a GoogleTest program, one per test suite: the cases of a suite
# run in one process (--gtest_filter=Suite.*), so that a program of thousands of
# cases starts Qt and loads its libraries a few hundred times, not thousands.
#
# Included by CTest itself (a test directory's TEST_INCLUDE_FILES, written by
# qm_add_test_suites in cmake/Targets.cmake) with these variables set:
#   QM_PROGRAM          the test program
#   QM_LAUNCHER         what runs it (the reaper, tests/support/reaper: whatever the
#                       program leaves running is killed when it ends, and named)
#   QM_PREFIX           put before every entry's name ("scenario." ...)
#   QM_PER_CASE         every case is an entry and a process of its own
#   QM_SUITES           only these suites (comma-separated), or all when empty
#   QM_PER_CASE_SUITES  the suites whose cases each need a process of their own
#                       (the program's QM_PER_CASE_SUITES property); suites named
#                       *DeathTest always do
#   QM_CASE_TIMEOUT     the seconds one case may take
#   QM_CASE_COST        the scheduling cost of one case (CTest starts the costliest
#                       entries first, which matters on a fresh clone without timings)
#   QM_WORKING_DIR      where the tests run
#   QM_LABEL            the CTest label of every entry (the program's name)
#   QM_ENVIRONMENT      the entries' environment
#   QM_LIST_FILE        where the program's list of cases is kept between runs
#
# A failed entry's output names the failed cases ("[  FAILED  ] Suite.Case") and a
# case that hung is the last "[ RUN      ]" line; scripts/failure-digest repeats them.
# One case alone: the program itself with --gtest_filter=Suite.Case.

cmake_policy(VERSION 3.25)

if(NOT EXISTS "${QM_PROGRAM}")
  add_test("${QM_PREFIX}${QM_LABEL}_NOT_BUILT" "${QM_PROGRAM}")
  return()
endif()

# The list of cases is asked for again only when the program changed.
if(NOT EXISTS "${QM_LIST_FILE}" OR "${QM_PROGRAM}" IS_NEWER_THAN "${QM_LIST_FILE}")
  execute_process(COMMAND "${QM_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${QM_WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(WARNING "${QM_PROGRAM} --gtest_list_tests failed (${listed}): ${listing_errors}")
    add_test("${QM_PREFIX}${QM_LABEL}_LIST_FAILED" "${QM_PROGRAM}" --gtest_list_tests)
    return()
  endif()
  file(WRITE "${QM_LIST_FILE}" "${listing}")
else()
  file(READ "${QM_LIST_FILE}" listing)
endif()

# "Suite.\n  Case\n  Case\n", a parameterised or typed one with "  # ..." after the name.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ ]+#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} "")
  elseif(line MATCHES "^  ([^ ].*)$" AND NOT suite STREQUAL "")
    list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(run "${QM_PROGRAM}")
if(QM_LAUNCHER AND EXISTS "${QM_LAUNCHER}")
  set(run "${QM_LAUNCHER}" "${QM_PROGRAM}")
endif()

string(REPLACE "," ";" per_case_suites "${QM_PER_CASE_SUITES}")
string(REPLACE "," ";" only_suites "${QM_SUITES}")
set(common_properties WORKING_DIRECTORY "${QM_WORKING_DIR}" LABELS "${QM_LABEL}")
if(QM_ENVIRONMENT)
  list(APPEND common_properties ENVIRONMENT "${QM_ENVIRONMENT}")
endif()

foreach(suite IN LISTS suites)
  if(only_suites AND NOT suite IN_LIST only_suites)
    continue()
  endif()
  set(cases ${cases_${suite}})
  set(enabled "")
  foreach(case IN LISTS cases)
    if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND enabled "${case}")
    endif()
  endforeach()
  list(LENGTH enabled count)
  if(QM_PER_CASE OR suite IN_LIST per_case_suites OR suite MATCHES "DeathTest(/|$)")
    foreach(case IN LISTS cases)
      set(name "${QM_PREFIX}${suite}.${case}")
      add_test("${name}" ${run} "--gtest_filter=${suite}.${case}" --gtest_also_run_disabled_tests)
      set_tests_properties("${name}" PROPERTIES ${common_properties}
        TIMEOUT ${QM_CASE_TIMEOUT} COST ${QM_CASE_COST}
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
      if(NOT case IN_LIST enabled)
        set_tests_properties("${name}" PROPERTIES DISABLED TRUE)
      endif()
    endforeach()
    continue()
  endif()
  set(name "${QM_PREFIX}${suite}")
  add_test("${name}" ${run} "--gtest_filter=${suite}.*")
  # The cases one after another, each with its own allowance, within reason: a hang
  # is still caught in minutes.
  math(EXPR timeout "${QM_CASE_TIMEOUT} + 30 * (${count} - 1)")
  if(timeout GREATER 1200)
    set(timeout 1200)
  endif()
  if(timeout LESS ${QM_CASE_TIMEOUT})
    set(timeout ${QM_CASE_TIMEOUT})
  endif()
  math(EXPR cost "${QM_CASE_COST} * ${count}")
  # No skip pattern: a suite's output may tell a skipped case beside a failed one,
  # and the failure must count. Its skipped cases are listed in its output.
  set_tests_properties("${name}" PROPERTIES ${common_properties}
    TIMEOUT ${timeout} COST ${cost})
  if(count EQUAL 0)
    set_tests_properties("${name}" PROPERTIES DISABLED TRUE)
  endif()
endforeach()
