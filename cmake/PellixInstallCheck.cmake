# Installs the build in BUILD_DIR into a fresh prefix under PREFIX_PARENT and checks the copy:
# only the program and its graphics module are there (nothing of the tests), the installed
# pellix prints its help with exit status 0, and it finds its graphics module.
cmake_minimum_required(VERSION 3.25)
set(prefix ${PREFIX_PARENT}/pellix-install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
list(LENGTH installed count)
list(FILTER installed EXCLUDE REGEX "^bin/pellix$|^lib[^/]*(/[^/]+)?/pellix/libpellix_graphics\\.so$")
if(NOT count EQUAL 2 OR installed)
  message(FATAL_ERROR "expected exactly bin/pellix and lib.../pellix/libpellix_graphics.so, also found: ${installed}")
endif()

# A private HOME: the run must not touch the user's configuration folder.
set(home ${prefix}/home)
file(MAKE_DIRECTORY ${home})
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${home} --unset=USERPROFILE ${prefix}/bin/pellix --help
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
if(NOT result EQUAL 0 OR NOT output MATCHES "^Sarvel Command Line Interface\n")
  message(FATAL_ERROR "installed pellix --help: exit ${result}\n${output}\n${errors}")
endif()

# Without a display the finder fails, but the module itself must load.
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${home} --unset=USERPROFILE ${prefix}/bin/pellix --monitor-status
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
if(output MATCHES "graphics module" OR errors MATCHES "graphics module")
  message(FATAL_ERROR "installed pellix --monitor-status: exit ${result}\n${output}\n${errors}")
endif()
file(REMOVE_RECURSE ${prefix})
