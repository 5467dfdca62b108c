# The fuzz lane, a build of its own in <build>/fuzz (scripts/fuzz-lane; the main build
# runs it as the CTest tests fuzz_build and one test per target, `make fuzz` runs the
# targets for as long as asked): each libFuzzer target of tests/fuzz/Targets.cmake,
# compiled with clang. Only the sources a target exercises are compiled here, with the
# fuzzer's coverage and AddressSanitizer and UndefinedBehaviorSanitizer; the rest of
# what they call is the main build's libraries (QM_MAIN_BUILD), which the program's
# own definitions compiled here take precedence over. So the lane costs a few files
# and harnesses, not a build.
if(NOT QM_MAIN_BUILD OR NOT EXISTS ${QM_MAIN_BUILD}/bin/libapp.so)
  message(FATAL_ERROR "QM_FUZZ_LANE needs QM_MAIN_BUILD, a built main build folder")
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz lane is built with clang (libFuzzer): configure it with CMAKE_CXX_COMPILER=clang++")
endif()

set(CMAKE_AUTOMOC OFF)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1")
# clang 14 cannot compile coroutines with the function-type check ("Cannot represent
# a difference across sections"): every other check of UndefinedBehaviorSanitizer is on.
set(QM_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

foreach(lib app qm_foundation quillmere_platform)
  add_library(qm_main_${lib} SHARED IMPORTED)
  set_target_properties(qm_main_${lib} PROPERTIES IMPORTED_LOCATION ${QM_MAIN_BUILD}/bin/lib${lib}.so)
endforeach()

include(${PROJECT_SOURCE_DIR}/tests/fuzz/Targets.cmake)
foreach(name IN LISTS QM_FUZZ_TARGETS)
  list(TRANSFORM QM_FUZZ_SOURCES_${name} PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/fuzz/${name}.cpp)
  # The sources under test get the fuzzer's coverage; the harness links libFuzzer.
  add_library(${name}_under_test OBJECT ${sources})
  target_compile_options(${name}_under_test PRIVATE -fsanitize=fuzzer-no-link ${QM_FUZZ_FLAGS})
  target_compile_options(${name} PRIVATE ${QM_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize=function)
  target_link_libraries(${name} PRIVATE ${name}_under_test)
  foreach(target ${name} ${name}_under_test)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/app
                               ${PROJECT_SOURCE_DIR}/input_helper)
    if(NOT QM_FUZZ_STANDALONE_${name})
      target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Gui Qt6::Network Qt6::Qml Qt6::Quick QCoro6::Core)
    endif()
  endforeach()
  if(NOT QM_FUZZ_STANDALONE_${name})
    target_link_libraries(${name} PRIVATE qm_main_app qm_main_quillmere_platform qm_main_qm_foundation)
    set_target_properties(${name} PROPERTIES BUILD_RPATH ${QM_MAIN_BUILD}/bin)
  endif()
endforeach()
