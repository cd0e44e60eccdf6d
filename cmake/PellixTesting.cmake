# pellix_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [STARTS_PELLIX])
#
# One GoogleTest executable whose tests CTest discovers one by one. Every test links gtest_main
# (with STARTS_PELLIX, a main of its own) and the shared test helpers in testsupport/. Each
# discovered test is named "<executable>.<Suite>.<Test>", so `ctest -R <module>` selects a
# module's tests.
include(GoogleTest)

function(pellix_add_test name)
  if(NOT PELLIX_TESTS)
    return()
  endif()
  # STARTS_PELLIX: the tests start pellix or the stand-in server (implied by linking the
  # stand-in's fixture). Any run of pellix may reach the kill of every "SarvelServer" process
  # it sees, so the program runs its tests in a PID namespace of its own, also when run by hand,
  # where only its own processes are seen (testsupport/ownpidnamespace.h). Made without it, a
  # test that asks the test support for pellix or the stand-in fails, and is given a path that
  # names nothing, so that neither runs (testsupport/programrunner.h); a test that builds their
  # paths by itself is not held back.
  cmake_parse_arguments(ARG "STARTS_PELLIX" "" "SOURCES;LIBS;LABELS" ${ARGN})
  set(main GTest::gtest_main)
  if(ARG_STARTS_PELLIX OR pellix_testsupport_standin IN_LIST ARG_LIBS)
    set(main pellix_testsupport_ownpidnamespace_main)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} pellix_testsupport GTest::gtest GTest::gmock ${main})
  # An empty LABELS value would swallow the next key, so the labels go in only when given.
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# pellix_add_test_program(<test> <definition> <program> SOURCES <files...> [LIBS <targets...>])
#
# A program that the tests of <test> start: built with them, its path given to their code as
# the text macro <definition>.
function(pellix_add_test_program test definition program)
  if(NOT TARGET ${test})
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${program} ${ARG_SOURCES})
  target_link_libraries(${program} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${test} PRIVATE ${definition}="$<TARGET_FILE:${program}>")
  add_dependencies(${test} ${program})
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
