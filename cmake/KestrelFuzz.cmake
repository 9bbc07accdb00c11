# The libFuzzer harnesses under fuzz/ need clang, while the main build uses g++: they are built
# as a sub-build of their own when clang is installed, and a short run of each with a fixed
# seed and the committed seed corpus is a test. README.md describes a longer run.
find_program(KESTREL_FUZZ_CLANG NAMES clang++-14 clang++)
if(NOT KESTREL_FUZZ_CLANG)
  message(STATUS "clang++ not found: the fuzz harnesses are not built")
  return()
endif()

include(ExternalProject)
set(KESTREL_FUZZ_BUILD ${CMAKE_BINARY_DIR}/fuzz)
set(kestrel_fuzzers reg_parse_fuzzer reg_import_fuzzer)
list(TRANSFORM kestrel_fuzzers PREPEND ${KESTREL_FUZZ_BUILD}/ OUTPUT_VARIABLE kestrel_fuzzer_files)
ExternalProject_Add(kestrel_fuzz
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
  BINARY_DIR ${KESTREL_FUZZ_BUILD}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KESTREL_FUZZ_CLANG} -DCMAKE_BUILD_TYPE=RelWithDebInfo
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 4
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${kestrel_fuzzer_files})

file(GLOB kestrel_fuzz_seeds CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/corpus/*)
list(JOIN kestrel_fuzz_seeds "," kestrel_fuzz_seed_list)
# Runs per harness: about two seconds each (the import opens one or two store files per input).
set(kestrel_fuzz_runs_reg_parse_fuzzer 50000)
set(kestrel_fuzz_runs_reg_import_fuzzer 1000)
foreach(fuzzer IN LISTS kestrel_fuzzers)
  add_test(NAME fuzz.${fuzzer}
    COMMAND ${KESTREL_FUZZ_BUILD}/${fuzzer} -seed=1 -runs=${kestrel_fuzz_runs_${fuzzer}} -max_len=2048
            -dict=${CMAKE_SOURCE_DIR}/fuzz/reg.dict -seed_inputs=${kestrel_fuzz_seed_list}
            -artifact_prefix=${KESTREL_FUZZ_BUILD}/ -print_final_stats=1)
endforeach()

# The Standard MIDI File reader has its own seeds and dictionary.
file(GLOB kestrel_smf_seeds CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/smf_corpus/*)
list(JOIN kestrel_smf_seeds "," kestrel_smf_seed_list)
add_test(NAME fuzz.smf_reader_fuzzer
  COMMAND ${KESTREL_FUZZ_BUILD}/smf_reader_fuzzer -seed=1 -runs=100000 -max_len=1024
          -dict=${CMAKE_SOURCE_DIR}/fuzz/smf.dict -seed_inputs=${kestrel_smf_seed_list}
          -artifact_prefix=${KESTREL_FUZZ_BUILD}/ -print_final_stats=1)
