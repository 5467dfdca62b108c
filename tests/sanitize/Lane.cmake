# The sanitizer lane, a build of its own in <build>/sanitize (scripts/sanitize-lane;
# the main build runs it as the CTest tests sanitize_build and sanitize_tests): the
# foundation, the platform layer, the test support and the foundation, platform and
# agent test programs under AddressSanitizer and UndefinedBehaviorSanitizer, so that
# a coroutine frame or value used after it was freed, freed twice, or undefined
# behaviour fails a test.
#
# The application library is not rebuilt: the agent tests load the main build's
# libapp.so (QM_MAIN_BUILD), copied beside the lane's sanitized foundation and
# platform libraries, which it finds through its $ORIGIN run path. Its code runs on
# the sanitizers' allocator (a frame freed twice, or freed by the wrong party, is
# caught there too); what the lane compiles itself is fully checked. This keeps the
# lane to a quarter of a full build.
if(NOT QM_MAIN_BUILD OR NOT EXISTS ${QM_MAIN_BUILD}/bin/libapp.so)
  message(FATAL_ERROR "QM_SANITIZE_LANE needs QM_MAIN_BUILD, a built main build folder")
endif()

set(QM_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${QM_SANITIZE_FLAGS})
add_link_options(-fsanitize=address,undefined)
# -O1 compiles quickly and keeps the sanitizers' reports exact; NDEBUG as in the
# main build, so the sanitized libraries match what libapp.so was built against.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")

add_subdirectory(foundation)
add_subdirectory(platform)

# The main build's application library, copied beside the sanitized libraries.
set(QM_LANE_APP ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/libapp.so)
add_custom_command(OUTPUT ${QM_LANE_APP}
  COMMAND ${CMAKE_COMMAND} -E copy ${QM_MAIN_BUILD}/bin/libapp.so ${QM_LANE_APP}
  DEPENDS ${QM_MAIN_BUILD}/bin/libapp.so)
add_custom_target(qm_lane_app DEPENDS ${QM_LANE_APP})
add_library(app SHARED IMPORTED GLOBAL)
set_target_properties(app PROPERTIES
  IMPORTED_LOCATION ${QM_LANE_APP}
  INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/app
  INTERFACE_LINK_LIBRARIES "qm_foundation;quillmere_platform;Qt6::Core;Qt6::Gui;Qt6::Widgets;Qt6::Qml;Qt6::Quick;Qt6::QuickControls2;Qt6::Network;Qt6::WebSockets;Qt6::Sql;Qt6::Multimedia;QCoro6::Core;QCoro6::Network;QCoro6::Qml")

include(CTest)
find_package(GTest REQUIRED)
include(GoogleTest)
add_subdirectory(tests/support)
add_subdirectory(tests/foundation)
add_subdirectory(tests/platform)
# The agent's test files, and every test header of tests/app (the support headers
# some of them include, with classes for moc).
file(GLOB_RECURSE QM_AGENT_TEST_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tests/app/services/agent/*_test.cpp ${PROJECT_SOURCE_DIR}/tests/app/*.h)
qm_add_test_program(qm_agent_tests SOURCES ${QM_AGENT_TEST_SOURCES} LIBS app)
target_include_directories(qm_agent_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
include(${PROJECT_SOURCE_DIR}/tests/app/per_case_suites.cmake)
set_property(TARGET qm_agent_tests APPEND PROPERTY QM_PER_CASE_SUITES ${QM_APP_PER_CASE_SUITES})
add_dependencies(qm_agent_tests qm_lane_app)
