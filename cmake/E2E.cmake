# End-to-end scenarios: the real programs over real TCP, each scenario in a
# network namespace of its own (tests/e2e/netns.sh) so they all run at once on
# port 1810.
#
# add_e2e_script(PREFIX SCRIPT [STATION CMD] [ARGS...]) registers one test,
# e2e.PREFIX.NAME, for each scenario NAME that `SCRIPT --list` prints, running
# `SCRIPT --station CMD ARGS... NAME`: CMD is the station under test unless
# named. The scenario list lives in the script.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(E2E_STATION "" CACHE STRING
    "Command line that starts the station under test (empty: the basestation built here)")
set(E2E_QUICK_STATION "" CACHE STRING
    "Command line that starts the quick station (empty: the basestation-quick built here)")
# The platform label of the scenarios (ctest -L linux, -L windows): the
# Windows leg sets windows, where the station under test is the .exe under Wine.
set(E2E_PLATFORM linux CACHE STRING "Platform label of the end-to-end scenarios: linux or windows")
# The host's handset that the scenarios drive. The Windows leg's scenario tree
# takes the plain build's (same sources, same flags) rather than compiling it
# once more.
set(E2E_HOST_HANDSET "" CACHE FILEPATH
    "The host's handset the scenarios drive (empty: the one built here)")
set(E2E_HANDSET "$<TARGET_FILE:handset>")
if(E2E_HOST_HANDSET)
  set(E2E_HANDSET "${E2E_HOST_HANDSET}")
endif()
# The scripts live in tests/e2e/ by what they test (station/, handset/,
# dissector/, docs/); the library they share in tests/e2e/lib/.
set(E2E_DIR ${PROJECT_SOURCE_DIR}/tests/e2e)
set(E2E_LIBRARY_DIR ${E2E_DIR}/lib)
set(E2E_NETNS ${E2E_DIR}/netns.sh)
# The scenario lists come from the scripts and the library's registration.
file(GLOB e2e_library_sources ${E2E_LIBRARY_DIR}/*.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${e2e_library_sources})

# Where unshare is refused, scenarios share the host's port 1810: one at a time.
execute_process(COMMAND unshare -n -m true RESULT_VARIABLE e2e_unshare_result
                OUTPUT_QUIET ERROR_QUIET)
if(e2e_unshare_result EQUAL 0)
  set(E2E_NETNS_OK ON)
else()
  message(STATUS "unshare refused: end-to-end tests run one at a time")
  set(E2E_NETNS_OK OFF)
endif()

function(add_e2e_script prefix script)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "STATION" "")
  if(ARG_STATION)
    set(station "${ARG_STATION}")
  elseif(E2E_STATION)
    set(station "${E2E_STATION}")
  else()
    set(station "$<TARGET_FILE:basestation>")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${E2E_LIBRARY_DIR}
            ${Python3_EXECUTABLE} ${script} --list
    OUTPUT_VARIABLE scenarios RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0 OR scenarios STREQUAL "")
    message(FATAL_ERROR "${script} --list named no scenario")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  string(STRIP "${scenarios}" scenarios)
  string(REPLACE "\n" ";" scenarios "${scenarios}")
  foreach(scenario IN LISTS scenarios)
    set(test e2e.${prefix}.${scenario})
    add_test(NAME ${test}
             COMMAND ${E2E_NETNS} ${Python3_EXECUTABLE} ${script} --station "${station}"
                     ${ARG_UNPARSED_ARGUMENTS} ${scenario})
    set(environment PYTHONPATH=${E2E_LIBRARY_DIR})
    if(NOT E2E_NETNS_OK)
      list(APPEND environment E2E_NETNS=off)
      set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE)
    endif()
    set_tests_properties(${test} PROPERTIES LABELS "e2e;${E2E_PLATFORM}" TIMEOUT 300
                                            ENVIRONMENT "${environment}")
  endforeach()
endfunction()
