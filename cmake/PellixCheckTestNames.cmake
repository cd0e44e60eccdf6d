# cmake -DCTEST=<ctest> -DBUILD_DIR=<build folder> -P PellixCheckTestNames.cmake
#
# Fails when a test that runs a GoogleTest executable is not named "<executable>.<...>", or when
# no such test exists at all (a listing that found nothing proves nothing).
execute_process(
  COMMAND ${CTEST} --test-dir ${BUILD_DIR} --show-only=json-v1
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests failed (${result})")
endif()

string(JSON count LENGTH "${listing}" tests)
set(checked FALSE)
set(bad "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${listing}" tests ${i} name)
    string(JSON program ERROR_VARIABLE no_command GET "${listing}" tests ${i} command 0)
    if(no_command)
      continue()
    endif()
    get_filename_component(program "${program}" NAME_WE)
    # Only GoogleTest executables: a test that runs cmake or ctest (like this one) is skipped.
    if(program MATCHES "^(cmake|ctest)$")
      continue()
    endif()
    set(checked TRUE)
    # A test run through an executor (a wrapper script) names the executable among the
    # wrapper's arguments.
    string(JSON words LENGTH "${listing}" tests ${i} command)
    math(EXPR lastWord "${words} - 1")
    set(named FALSE)
    foreach(w RANGE ${lastWord})
      string(JSON word GET "${listing}" tests ${i} command ${w})
      get_filename_component(word "${word}" NAME_WE)
      string(FIND "${name}" "${word}." at)
      if(at EQUAL 0)
        set(named TRUE)
        break()
      endif()
    endforeach()
    if(NOT named)
      string(APPEND bad "\n  ${name} (runs ${program})")
    endif()
  endforeach()
endif()

if(NOT checked)
  message(FATAL_ERROR "No GoogleTest test found in ${BUILD_DIR}")
endif()
if(bad)
  message(FATAL_ERROR "Tests not named after their executable:${bad}")
endif()
