# pellix_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
#
# One GoogleTest executable whose tests CTest discovers one by one. Every test links
# gtest_main and the shared test helpers in testsupport/. Each discovered test is named
# "<executable>.<Suite>.<Test>", so `ctest -R <module>` selects a module's tests.
include(GoogleTest)

# Whether a test here can run in a PID namespace of its own (testsupport/ownpidnamespace.sh),
# where it sees, and can end, only the processes it started.
set(PELLIX_OWN_PID_NAMESPACE ${CMAKE_CURRENT_LIST_DIR}/../testsupport/ownpidnamespace.sh)
execute_process(COMMAND unshare --user --map-root-user --pid --fork --mount-proc --kill-child true
  RESULT_VARIABLE PELLIX_PID_NAMESPACE_PROBE OUTPUT_QUIET ERROR_QUIET)

function(pellix_add_test name)
  if(NOT PELLIX_TESTS)
    return()
  endif()
  # SERIAL: no other test runs beside these. EXECUTOR: a command line that runs the executable
  # (for discovery too), such as a wrapper that isolates it. ENDS_SERVERS: the tests run pellix
  # -k or -r, which end every "SarvelServer" process they see when the server aimed at does not
  # answer in time (as a stand-in on a busy machine may not): each runs in a PID namespace of
  # its own, so that only its own stand-ins are seen, and alone where none can be had.
  cmake_parse_arguments(ARG "SERIAL;ENDS_SERVERS" "" "SOURCES;LIBS;LABELS;EXECUTOR" ${ARGN})
  if(ARG_ENDS_SERVERS)
    set(ARG_EXECUTOR ${PELLIX_OWN_PID_NAMESPACE})
    if(NOT PELLIX_PID_NAMESPACE_PROBE EQUAL 0)
      set(ARG_SERIAL TRUE)
    endif()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_EXECUTOR)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_EXECUTOR}")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} pellix_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # An empty LABELS value would swallow the next key, so the labels go in only when given.
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# pellix_add_test_name_check()
#
# A test that lists every test CTest knows and fails when a GoogleTest test is not named
# after its executable, so a selection by module name cannot silently pick nothing.
function(pellix_add_test_name_check)
  if(NOT PELLIX_TESTS)
    return()
  endif()
  add_test(NAME pellix_test_names
    COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -DCHECKER=$<TARGET_FILE:pellix_test_name_check>
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PellixCheckTestNames.cmake)
  set_tests_properties(pellix_test_names PROPERTIES TIMEOUT 120)
endfunction()
