# qelco_add_scenarios: each QELCO scenario script becomes a CTest test run by qelco-test.
#
#   find_package(qelco REQUIRED)        # sets QELCO_TEST_EXECUTABLE and includes this file
#   enable_testing()
#   qelco_add_scenarios(scenarios/ more/route.qel
#     [WORKING_DIRECTORY dir]           # where the scripts' paths start (default: the current
#                                       # source folder)
#     [PREFIX text]                     # before each test name (default "scenario:")
#     [LABELS label...]                 # default "scenario"
#     [TIMEOUT seconds]                 # qelco-test's --timeout and the test's (default 300)
#     [REAL_TIME])                      # WAIT sleeps, as under qelco
#
# A folder gives its *.qel files, searched through its subfolders; names beginning with "_"
# (files and folders) and "." are skipped, as qelco-test skips them: those are helper scripts
# that scenarios run through FILE. A script named directly is always a scenario. Each test is
# named PREFIX plus the script's path as given, and runs `qelco-test -j 1 PATH`, so a golden
# transcript NAME.expected beside a script is checked too.
function(qelco_add_scenarios)
  cmake_parse_arguments(arg "REAL_TIME" "WORKING_DIRECTORY;PREFIX;TIMEOUT" "LABELS"
                        ${ARGN})
  if(NOT QELCO_TEST_EXECUTABLE)
    message(FATAL_ERROR "qelco_add_scenarios: QELCO_TEST_EXECUTABLE is not set "
                        "(find_package(qelco) sets it)")
  endif()
  if(NOT DEFINED arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT DEFINED arg_PREFIX)
    set(arg_PREFIX "scenario:")
  endif()
  if(NOT arg_LABELS)
    set(arg_LABELS scenario)
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(options -j 1 --timeout ${arg_TIMEOUT})
  if(arg_REAL_TIME)
    list(APPEND options --real-time)
  endif()

  set(scenarios)
  foreach(path IN LISTS arg_UNPARSED_ARGUMENTS)
    string(REGEX REPLACE "/+$" "" path "${path}")
    if(IS_ABSOLUTE "${path}")
      set(full "${path}")
    else()
      set(full "${arg_WORKING_DIRECTORY}/${path}")
    endif()
    if(IS_DIRECTORY "${full}")
      file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${full}" "${full}/*.qel")
      list(SORT found)
      foreach(rel IN LISTS found)
        # Skip helpers and hidden entries at any depth below the folder.
        if(NOT "/${rel}" MATCHES "/[_.]")
          list(APPEND scenarios "${path}/${rel}")
        endif()
      endforeach()
    elseif(EXISTS "${full}")
      list(APPEND scenarios "${path}")
    else()
      message(FATAL_ERROR "qelco_add_scenarios: no such script or folder: ${full}")
    endif()
  endforeach()

  foreach(scenario IN LISTS scenarios)
    add_test(NAME "${arg_PREFIX}${scenario}"
             COMMAND "${QELCO_TEST_EXECUTABLE}" ${options} "${scenario}"
             WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
    math(EXPR limit "${arg_TIMEOUT} + 30")
    set_tests_properties("${arg_PREFIX}${scenario}" PROPERTIES LABELS "${arg_LABELS}"
                         TIMEOUT ${limit})
  endforeach()
endfunction()
