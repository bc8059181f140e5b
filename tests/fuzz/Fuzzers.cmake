# libFuzzer targets of the code that reads outside input, built from the
# product's own library targets.
#
# libFuzzer needs clang. The fuzz targets are therefore built in a build
# folder of their own, `fuzz-clang/` inside this one, configured from these
# same CMake files with clang and KLB_FUZZ_BUILD=ON: every library there is
# compiled with the fuzzer's coverage and the address and undefined-behaviour
# sanitizers. A fuzz test builds its targets there when it runs (one build at
# a time), so the plain build needs no clang; it is skipped (77) when no clang
# with libFuzzer is found.
#
# klb_add_fuzzer(NAME SOURCES ... LIBS ... [DEFINES ...] SEEDS DIR|TARGET MAXLEN N [OPTIONS ...])
#   SEEDS: a folder of seed inputs, or a program (target of the plain build)
#   that writes them into the folder it is given. OPTIONS: further libFuzzer
#   flags of this target's runs.
# klb_fuzz_test(TEST SECONDS S [TIMEOUT T] FUZZERS NAME...)
#   A test that runs each fuzzer for S seconds in turn (label fuzz).

option(KLB_FUZZ_BUILD "This folder builds the fuzz targets (clang, libFuzzer)" OFF)
set(KLB_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz-clang)
set(KLB_FUZZ_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run_fuzzer.sh)

function(klb_add_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS;MAXLEN" "SOURCES;LIBS;DEFINES;OPTIONS" ${ARGN})
  if(NOT F_SEEDS OR NOT F_MAXLEN)
    message(FATAL_ERROR "klb_add_fuzzer(${name}): SEEDS and MAXLEN are needed")
  endif()
  if(KLB_FUZZ_BUILD)
    add_executable(${name} ${F_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE ${F_DEFINES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    return()
  endif()
  if(TARGET ${F_SEEDS})
    set(seeds $<TARGET_FILE:${F_SEEDS}>)
  else()
    get_filename_component(seeds ${F_SEEDS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT IS_DIRECTORY ${seeds})
      message(FATAL_ERROR "klb_add_fuzzer(${name}): no seed folder or target ${F_SEEDS}")
    endif()
  endif()
  set_property(GLOBAL PROPERTY KLB_FUZZER_${name} -- ${name} ${seeds} -max_len=${F_MAXLEN} ${F_OPTIONS})
endfunction()

function(klb_fuzz_test test)
  cmake_parse_arguments(F "" "SECONDS;TIMEOUT" "FUZZERS" ${ARGN})
  if(KLB_FUZZ_BUILD)
    return()
  endif()
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 600)
  endif()
  set(runs)
  foreach(f ${F_FUZZERS})
    get_property(run GLOBAL PROPERTY KLB_FUZZER_${f})
    if(NOT run)
      message(FATAL_ERROR "klb_fuzz_test(${test}): no fuzzer ${f} (klb_add_fuzzer first)")
    endif()
    list(APPEND runs ${run})
  endforeach()
  add_test(NAME ${test}
    COMMAND bash ${KLB_FUZZ_RUNNER} ${CMAKE_SOURCE_DIR} ${KLB_FUZZ_DIR} ${F_SECONDS} ${runs})
  set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${F_TIMEOUT} LABELS fuzz)
endfunction()
