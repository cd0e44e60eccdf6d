# cmake -DCTEST=<ctest> -DBUILD_DIR=<build folder> -DCHECKER=<pellix_test_name_check> -P PellixCheckTestNames.cmake
#
# Fails when a test that runs a GoogleTest executable is not named "<executable>.<...>", or when
# no such test exists at all. The listing goes to a checker that parses it once: CMake's own
# JSON functions parse the whole listing again on every look-up.
execute_process(
  COMMAND ${CTEST} --test-dir ${BUILD_DIR} --show-only=json-v1
  COMMAND ${CHECKER}
  RESULTS_VARIABLE results)
list(GET results 0 listed)
list(GET results 1 checked)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "Listing the tests failed (${listed})")
endif()
if(NOT checked EQUAL 0)
  message(FATAL_ERROR "The test names do not pass the check (${checked})")
endif()
