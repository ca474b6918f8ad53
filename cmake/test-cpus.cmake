# The CPUs the tests share, handed out by CTest: the configure writes a resource file naming each
# CPU it may run on (its affinity), the test presets give that file to CTest, and every test asks
# for CPUs: one, or what its thread teams use. Every test runs through tests/in-share.py, pinned to
# the CPUs it was given, so that the runtime's default team is its share and no test's work lands
# on another's CPUs (where a runner's test would see it as load); a test whose team outnumbers the
# CPUs there are takes all of them.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import os; print(';'.join(map(str, sorted(os.sched_getaffinity(0)))))"
  OUTPUT_VARIABLE SORTSUITE_TEST_CPU_IDS OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE affinity_failed)
if(affinity_failed OR NOT SORTSUITE_TEST_CPU_IDS)
  cmake_host_system_information(RESULT logical QUERY NUMBER_OF_LOGICAL_CORES)
  math(EXPR last "${logical} - 1")
  set(SORTSUITE_TEST_CPU_IDS "")
  foreach(cpu RANGE ${last})
    list(APPEND SORTSUITE_TEST_CPU_IDS ${cpu})
  endforeach()
endif()
list(LENGTH SORTSUITE_TEST_CPU_IDS SORTSUITE_TEST_CPUS)
set(slots "")
foreach(cpu IN LISTS SORTSUITE_TEST_CPU_IDS)
  list(APPEND slots "{ \"id\": \"${cpu}\", \"slots\": 1 }")
endforeach()
list(JOIN slots ",\n  " slots)
file(WRITE ${PROJECT_BINARY_DIR}/ctest-cpus.json
  "{ \"version\": { \"major\": 1, \"minor\": 0 }, \"local\": [ { \"cpus\": [\n  ${slots}\n] } ] }\n")
message(STATUS "The tests share ${SORTSUITE_TEST_CPUS} CPUs (${PROJECT_BINARY_DIR}/ctest-cpus.json)")

# The command prefix of every test: the test runs on the CPUs CTest gave it.
set(SORTSUITE_IN_SHARE ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/in-share.py)

# Gives the tests that follow `cpus` CPUs of their own (all there are, when they are fewer).
function(sortsuite_test_cpus cpus)
  if(cpus GREATER SORTSUITE_TEST_CPUS)
    set(cpus ${SORTSUITE_TEST_CPUS})
  endif()
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS "${cpus},cpus:1" PROCESSORS ${cpus})
endfunction()

# Gives every test of the calling directory that asked for no CPUs one CPU; called last in each
# directory that adds tests (CMake sets a test's properties only where it was added).
function(sortsuite_one_cpu_by_default)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} RESOURCE_GROUPS groups)
    if(NOT groups)
      sortsuite_test_cpus(1 ${test})
    endif()
  endforeach()
endfunction()
