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
# The short runs of the tests compile unoptimised (the lane's build is most of their
# cost; -O0 compiles in 60 % of the time); `make fuzz`, which runs for minutes, at -O1.
set(QM_FUZZ_OPTIMISATION 1 CACHE STRING "The lane's optimisation level (0 or 1)")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O${QM_FUZZ_OPTIMISATION} -g1")
# clang 14 cannot compile coroutines with the function-type check ("Cannot represent
# a difference across sections"): every other check of UndefinedBehaviorSanitizer is on.
set(QM_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

foreach(lib app qm_foundation quillmere_platform)
  add_library(qm_main_${lib} SHARED IMPORTED)
  set_target_properties(qm_main_${lib} PROPERTIES IMPORTED_LOCATION ${QM_MAIN_BUILD}/bin/lib${lib}.so)
endforeach()

include(${PROJECT_SOURCE_DIR}/tests/fuzz/Targets.cmake)

# Each source under test is compiled once, with the fuzzer's coverage, however many
# targets exercise it (foundation/values.cpp serves two).
function(qm_fuzz_target_defaults target standalone)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/app
                             ${PROJECT_SOURCE_DIR}/input_helper)
  if(NOT standalone)
    target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Gui Qt6::Network Qt6::Qml Qt6::Quick QCoro6::Core)
  endif()
endfunction()
foreach(name IN LISTS QM_FUZZ_TARGETS)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/fuzz/${name}.cpp)
  target_compile_options(${name} PRIVATE ${QM_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize=function)
  qm_fuzz_target_defaults(${name} "${QM_FUZZ_STANDALONE_${name}}")
  foreach(source IN LISTS QM_FUZZ_SOURCES_${name})
    string(MAKE_C_IDENTIFIER "qm_fuzz_${source}" under_test)
    if(NOT TARGET ${under_test})
      add_library(${under_test} OBJECT ${PROJECT_SOURCE_DIR}/${source})
      target_compile_options(${under_test} PRIVATE -fsanitize=fuzzer-no-link ${QM_FUZZ_FLAGS})
      qm_fuzz_target_defaults(${under_test} "${QM_FUZZ_STANDALONE_${name}}")
    endif()
    target_link_libraries(${name} PRIVATE ${under_test})
  endforeach()
  # System libraries the sources under test call themselves.
  target_link_libraries(${name} PRIVATE ${QM_FUZZ_LIBS_${name}})
  if(NOT QM_FUZZ_STANDALONE_${name})
    target_link_libraries(${name} PRIVATE qm_main_app qm_main_quillmere_platform qm_main_qm_foundation)
    set_target_properties(${name} PROPERTIES BUILD_RPATH ${QM_MAIN_BUILD}/bin)
  endif()
endforeach()
