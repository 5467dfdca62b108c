# Helpers shared by every target of the project.

# Our warnings and the common precompiled header (the heavy Qt and QCoro headers).
# TESTS: a test program or the test support, whose precompiled header also holds
# GoogleTest and the readable printing of Qt values (tests/support/printers.h), so
# that every test file gets them. The precompiled header must be the first thing a
# file includes, or the compiler ignores it: nothing else is forced in before it.
function(qm_target_defaults target)
  cmake_parse_arguments(ARG "TESTS;NO_PCH" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${QM_WARNING_FLAGS})
  set(headers
    <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QVariantMap> <QtCore/QDateTime>
    <QtCore/QJsonDocument> <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QHash>
    <functional> <memory> <optional> <vector>
    <qcoro/qcorotask.h>)
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h> "${PROJECT_SOURCE_DIR}/tests/support/printers.h")
  endif()
  # NO_PCH: a target of a file or two, for which building the header costs more than
  # it saves.
  if(QM_PRECOMPILED_HEADERS AND NOT ARG_NO_PCH)
    target_precompile_headers(${target} PRIVATE ${headers})
  else()
    # The same headers forced in as plain text: slower per file, but the compiler cache
    # then shares its objects between checkouts in different folders, which a
    # precompiled header (it records absolute paths) prevents.
    foreach(header IN LISTS headers)
      string(REGEX REPLACE "^<(.*)>$" "\\1" header "${header}")
      target_compile_options(${target} PRIVATE "SHELL:-include ${header}")
    endforeach()
  endif()
endfunction()

# One test program per area; each test case runs in its own process under CTest.
function(qm_add_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qm_test_support ${ARG_LIBS})
  qm_target_defaults(${name} TESTS)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()
