# Included by ctest when it reads the test list: adds one test per suite of one test binary,
# each running that suite in one process. Set before including: QALDER_SUITE_BINARY (the
# binary) and QALDER_SUITE_PREFIX (the first part of each test name).
if(NOT EXISTS "${QALDER_SUITE_BINARY}")
  # A test that fails, so that a binary missing from the build cannot pass unnoticed.
  add_test("${QALDER_SUITE_PREFIX}.NOT_BUILT" "${QALDER_SUITE_BINARY}")
  return()
endif()

execute_process(COMMAND "${QALDER_SUITE_BINARY}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${QALDER_SUITE_BINARY} --gtest_list_tests failed (${status}):\n${listing}")
endif()

# Printed parameters may hold brackets and semicolons, which would split the list oddly; only
# the suite lines are needed.
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "Suite.", "Prefix/Suite." and "Suite/0.  # TypeParam = ..." start a suite; test lines are
  # indented.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${QALDER_SUITE_PREFIX}.${suite}")
    add_test("${name}" "${QALDER_SUITE_BINARY}" "--gtest_filter=${suite}.*")
    set_tests_properties("${name}" PROPERTIES ENVIRONMENT "QALDER_NO_MESSAGE_BOX=1" TIMEOUT 900)
  endif()
endforeach()
