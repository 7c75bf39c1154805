# Helpers shared by every folder of the project.

# -Werror only where TD_WERROR is on (the Makefile's builds and CI).
set(TD_WARNINGS -Wall -Wextra $<$<BOOL:${TD_WERROR}>:-Werror> $<$<CXX_COMPILER_ID:Clang>:-Wno-missing-braces>)
# GCC 12 at -O3 (Release) reports overlapping or overflowing copies inside
# the standard library's string and vector code where there are none; the
# libraries avoid the patterns, the tests keep them as plain warnings.
set(td_gcc12 "$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>")
set(TD_TEST_WARNINGS ${TD_WARNINGS} $<${td_gcc12}:-Wno-error=restrict> $<${td_gcc12}:-Wno-error=stringop-overflow>)
set(TD_CXX_HIDE_MAP "${CMAKE_CURRENT_LIST_DIR}/hide_cxx_symbols.map")
set(TD_FUZZ_REPLAY_MAIN "${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp")

# td_add_shared_library(Name SOURCES ... [LIBS ...] [INCLUDES ...])
# Builds lib<Name>.so in build/lib with only its exports visible.
function(td_add_shared_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${TD_LIB_DIR}"
    DEFINE_SYMBOL TD_BUILD_LIBRARY)
  target_compile_options(${name} PRIVATE ${TD_WARNINGS})
  target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR};${ARG_INCLUDES}>")
  target_link_libraries(${name} PRIVATE td_platform ${ARG_LIBS})
  target_link_libraries(${name} PUBLIC $<BUILD_INTERFACE:td_public_headers>)
  if(WIN32)
    td_win32_shared_library(${name})
    return()
  endif()
  # Exports are extern "C"; template instances that the standard headers
  # mark visible (std::to_string's helpers) must not leak out.
  target_link_options(${name} PRIVATE "-Wl,--version-script=${TD_CXX_HIDE_MAP}")
  # Sanitized builds take their runtime from the executable.
  if(NOT TD_SANITIZE AND NOT TD_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# td_add_internal_library(name SOURCES ... [LIBS ...])
# A static, position-independent library for code shared inside one folder
# (so tests can reach internals that the shared object hides).
function(td_add_internal_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${name} PRIVATE ${TD_WARNINGS})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" ${ARG_INCLUDES})
  target_link_libraries(${name} PUBLIC td_platform ${ARG_LIBS})
endfunction()

# td_add_test(name SOURCES ... [LIBS ...] [LABELS ...])
# A GoogleTest executable in build/tests, registered with ctest. Tests get
# TD_SHARED_DIR, TD_LIB_DIR and TD_BIN_DIR as compile definitions.
function(td_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_compile_options(${name} PRIVATE ${TD_TEST_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    TD_SHARED_DIR="${TD_SHARED_DIR}"
    TD_LIB_DIR="${TD_LIB_DIR}"
    TD_BIN_DIR="${TD_BIN_DIR}"
    TD_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE td_platform td_test_support GTest::gtest GTest::gtest_main ${ARG_LIBS})
  include(GoogleTest)
  # LOCK: tests that share something outside their own folder (a registry)
  # run one at a time.
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(NOT TD_GTEST_DISCOVERY_MODE)
    set(TD_GTEST_DISCOVERY_MODE POST_BUILD)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE ${TD_GTEST_DISCOVERY_MODE}
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
    DISCOVERY_TIMEOUT 60
    # The host's saved states stay inside the build.
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "TALEDECK_STATE_DIR=${CMAKE_BINARY_DIR}/tests/taledeck-state"
    LABELS "${ARG_LABELS}" ${lock})
endfunction()

# td_add_benchmark(name SOURCES ... [LIBS ...])
# A Google Benchmark executable in build/bench; `make bench` runs them all.
function(td_add_benchmark name)
  if(NOT TD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_compile_options(${name} PRIVATE ${TD_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    TD_SHARED_DIR="${TD_SHARED_DIR}"
    TD_LIB_DIR="${TD_LIB_DIR}"
    TD_BIN_DIR="${TD_BIN_DIR}")
  target_link_libraries(${name} PRIVATE td_platform benchmark::benchmark ${ARG_LIBS})
endfunction()

# td_add_fuzzer(name SOURCES ... [LIBS ...] [INPUTS dir-or-file ...]
#               [MAX_LEN bytes] [FULL_LENGTH])
# A libFuzzer target (LLVMFuzzerTestOneInput). Ordinary builds link it with
# a replay main and run it over INPUTS in ctest; with TD_FUZZ=ON (clang) it
# is a real fuzzer in build/fuzz, and ctest replays its seeds with it.
# MAX_LEN caps the inputs that `make fuzz` makes (4096 unless given);
# FULL_LENGTH turns libFuzzer's length control off, for targets whose
# interesting inputs are long from the start (audio).
function(td_add_fuzzer name)
  cmake_parse_arguments(ARG "FULL_LENGTH" "MAX_LEN" "SOURCES;LIBS;INPUTS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TD_WARNINGS})
  target_compile_definitions(${name} PRIVATE TD_SHARED_DIR="${TD_SHARED_DIR}")
  target_link_libraries(${name} PRIVATE td_platform td_test_support ${ARG_LIBS})
  if(TD_FUZZ)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    if(NOT ARG_MAX_LEN)
      set(ARG_MAX_LEN 4096)
    endif()
    set(flags "-max_len=${ARG_MAX_LEN}")
    if(ARG_FULL_LENGTH)
      string(APPEND flags " -len_control=0")
    endif()
    # scripts/fuzz.sh starts each fuzzer from these seeds, with these flags.
    file(WRITE "${CMAKE_BINARY_DIR}/fuzz/${name}.inputs" "${ARG_INPUTS}")
    file(WRITE "${CMAKE_BINARY_DIR}/fuzz/${name}.flags" "${flags}")
    if(NOT TARGET fuzzers)
      add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${name})
    add_test(NAME ${name}_replay COMMAND ${name} -runs=0 ${ARG_INPUTS}
             WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    set_tests_properties(${name}_replay PROPERTIES TIMEOUT 600 LABELS fuzz)
  else()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    target_sources(${name} PRIVATE "${TD_FUZZ_REPLAY_MAIN}")
    add_test(NAME ${name}_replay COMMAND ${name} ${ARG_INPUTS}
             WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    set_tests_properties(${name}_replay PROPERTIES TIMEOUT 600)
  endif()
endfunction()
