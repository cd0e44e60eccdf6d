# pellix_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
#
# One GoogleTest executable whose tests CTest discovers one by one. Every test links
# gtest_main and the shared test helpers in testsupport/.
include(GoogleTest)

function(pellix_add_test name)
  if(NOT PELLIX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} pellix_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # An empty LABELS value would swallow the next key, so the labels go in only when given.
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
