# Project-wide warning flags, applied per target so third-party code is untouched.
function(kx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow=local -Wno-unused-parameter)
  # GCC 12 reports false -Wrestrict/-Wstringop-overflow/-Wmaybe-uninitialized inside libstdc++
  # (string, regex) at -O3 and under the sanitizers.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds
                           -Wno-maybe-uninitialized)
  endif()
  if(KX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kx_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# A GoogleTest program registered with ctest as one test per case.
function(kx_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  kx_warnings(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if("tsan" IN_LIST T_LABELS)
    # Collected into the target "tsan_tests", which the TSan build builds alone.
    set_property(GLOBAL APPEND PROPERTY KX_TSAN_TARGETS ${T_NAME})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# kx_add_fuzzer(NAME name SOURCE file LIBS ... CORPUS dir)
# With KX_FUZZ (clang) it is a libFuzzer binary; otherwise the same entry point is linked
# with a small driver that replays every file of the corpus, registered as a ctest.
function(kx_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;SOURCE;CORPUS" "LIBS" ${ARGN})
  if(KX_FUZZ)
    add_executable(${F_NAME} ${F_SOURCE})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${F_NAME} ${F_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  kx_warnings(${F_NAME})
  if(NOT KX_FUZZ)
    add_test(NAME ${F_NAME}.replay COMMAND ${F_NAME} ${F_CORPUS})
    set_tests_properties(${F_NAME}.replay PROPERTIES TIMEOUT 300 LABELS fuzz-replay)
  else()
    # Collected into the target "fuzzers" and the list fuzzers.txt ("name corpus" per line),
    # which scripts/run-fuzzers.sh reads.
    set_property(GLOBAL APPEND PROPERTY KX_FUZZ_TARGETS ${F_NAME})
    set_property(GLOBAL APPEND PROPERTY KX_FUZZ_LIST "${F_NAME} ${F_CORPUS}")
  endif()
endfunction()

# kx_add_bench(NAME name SOURCES ... LIBS ...)
function(kx_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT KX_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  kx_warnings(${B_NAME})
endfunction()

# Adds every child folder of the current source folder that has a CMakeLists.txt; the children
# guard themselves with if(TARGET ...) so a partial component build still configures.
function(kx_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d IN LISTS children)
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# kx_has_components(VAR comp...): VAR is TRUE when every named component folder is configured in
# this build, including those configured after the caller (sim/ comes after the components whose
# tests talk to its peers).
function(kx_has_components var)
  set(ok TRUE)
  foreach(c IN LISTS ARGN)
    if(NOT c IN_LIST KX_ENABLED_COMPONENTS OR NOT EXISTS ${PROJECT_SOURCE_DIR}/${c}/CMakeLists.txt)
      set(ok FALSE)
    endif()
  endforeach()
  set(${var} ${ok} PARENT_SCOPE)
endfunction()
