# Product code builds with warnings as errors; tests and benchmarks warn only.
function(kestrel_product_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-multichar
    -Wno-unused-parameter -Wno-missing-field-initializers)
endfunction()

function(kestrel_test_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-multichar -Wno-unused-parameter
    -Wno-missing-field-initializers)
endfunction()

# One GoogleTest executable per test folder; cases are discovered for ctest.
function(kestrel_add_test_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(STATUS "Test area ${name} has no sources yet; skipped")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  kestrel_test_warnings(${name})
  # Parameterised cases are named by their suites' name generators; the raw parameter bytes stay
  # out of the test names.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 300)
endfunction()
