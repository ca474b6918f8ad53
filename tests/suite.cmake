# Tests of the runner `suite` (label "suite"): its modules on small fixtures, the table of programs
# against the build and the runner, and end to end on the short programs and stand-ins through the built tree,
# without building again; the chart case needs gnuplot.
find_program(SORTSUITE_GNUPLOT gnuplot DOC "gnuplot, which draws the runner's chart")
# One test per test_ method of suite-test.py, found there.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/suite-test.py)
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/suite-test.py suite_methods REGEX "^    def test_[a-z0-9_]+\\(self\\)")
list(TRANSFORM suite_methods REPLACE "^    def test_([a-z0-9_]+)\\(self\\).*" "\\1" OUTPUT_VARIABLE suite_cases)
if(NOT suite_cases)
  message(FATAL_ERROR "tests/suite-test.py: no test_ methods found")
endif()
# LLVM's OpenMP runtime, which the cases that run the programs on it need (Debian package libomp5-14).
find_library(SORTSUITE_LIBOMP NAMES libomp.so.5 DOC "LLVM's OpenMP runtime, which suite run --openmp-runtime takes")
if(NOT SORTSUITE_LIBOMP)
  list(REMOVE_ITEM suite_cases openmp_runtimes compare_openmp_runtimes)
  message(STATUS "suite.openmp_runtimes and suite.compare_openmp_runtimes are left out: no libomp.so.5 "
    "(Debian package libomp5-14)")
endif()
if(NOT SORTSUITE_GNUPLOT)
  list(REMOVE_ITEM suite_cases scaling_and_chart exports_of_the_run)
  message(STATUS "suite.scaling_and_chart and suite.exports_of_the_run are left out: no gnuplot (Debian package "
    "gnuplot-nox)")
endif()
foreach(case IN LISTS suite_cases)
  add_test(NAME suite.${case} COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/suite-test.py
    ${PROJECT_SOURCE_DIR}/suite ${PROJECT_BINARY_DIR} SuiteTest.test_${case})
  set_tests_properties(suite.${case} PROPERTIES LABELS suite SKIP_RETURN_CODE 77)
  sortsuite_test_cpus(2 suite.${case})   # the runner's default team is the test's share
endforeach()

# One test per module area; each file imports the runner's modules from the source tree.
foreach(area breakdown cli compare count docs export inputs layout machine many-runs output process publish report rounds
    runtimes scale slurm)
  add_test(NAME suite.${area} COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/runner-${area}-test.py)
  set_tests_properties(suite.${area} PROPERTIES LABELS suite)
endforeach()
# `suite slurm` against a real one-node Slurm started here (Debian's munge and slurm-wlm, as root):
# a short run through an exclusive job gathered into the page, a failed job's row, a wait
# interrupted and resumed; skipped without them.
add_test(NAME suite.slurm-cluster COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check-slurm.py
  ${PROJECT_SOURCE_DIR}/suite ${PROJECT_BINARY_DIR})
set_tests_properties(suite.slurm-cluster PROPERTIES LABELS suite SKIP_RETURN_CODE 77)
sortsuite_test_cpus(2 suite.slurm-cluster)   # the node's CPUs, on which the job's run makes its teams
# The table of programs against CMake's list, the sources, the built programs, the runner (its
# defaults and longest length against CMake's) and work-count (the short one, built in
# time-split.cmake, for its quick default run); bad rows refused.
add_test(NAME suite.program-table COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/runner-table-test.py
  --cmake ${CMAKE_COMMAND} --work-count $<TARGET_FILE:work-count> --short-work-count $<TARGET_FILE:work-count-n2>
  --build-dir ${PROJECT_BINARY_DIR} --sizes ${SORTSUITE_DEFAULT_N} ${SORTSUITE_DEFAULT_N_LARGE} ${SORTSUITE_CHUNKS}
  --built ${SORTSUITE_N} ${SORTSUITE_N_LARGE} --max-n ${SORTSUITE_MAX_N} --programs ${SORTSUITE_TABLE_PROGRAMS}
  --left-out ${SORTSUITE_LEFT_OUT_PROGRAMS})
set_tests_properties(suite.program-table PROPERTIES LABELS suite)
# The floors: the built probes' output as the runner reads it, the formulas and the break-even lengths.
add_test(NAME suite.floors COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/runner-floors-test.py
  $<TARGET_FILE_DIR:floor-probe>)
set_tests_properties(suite.floors PROPERTIES LABELS suite)
sortsuite_test_cpus(2 suite.floors)   # floor-probe's regions at teams of one and two
# The textbook rows: the programs and their textbook loops at the textbook length, in rounds.
add_test(NAME suite.textbook-rows COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/runner-textbook-test.py
  ${PROJECT_BINARY_DIR})
set_tests_properties(suite.textbook-rows PROPERTIES LABELS suite)
sortsuite_test_cpus(2 suite.textbook-rows)
# Other data for suite count --data: the work on each shape and the instrumented builds on it.
add_test(NAME suite.data-shapes COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/runner-shapes-test.py
  $<TARGET_FILE_DIR:sample-oracle> $<TARGET_FILE:work-count-n301> 301)
set_tests_properties(suite.data-shapes PROPERTIES LABELS suite)
sortsuite_test_cpus(2 suite.data-shapes)
# The statistics held against SciPy (Debian's python3-scipy, installed for the system's python3):
# run by the first interpreter that imports it; skipped where none does.
set(stats_python ${Python3_EXECUTABLE})
foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
  execute_process(COMMAND ${candidate} -c "import scipy" RESULT_VARIABLE scipy_missing OUTPUT_QUIET ERROR_QUIET)
  if(scipy_missing EQUAL 0)
    set(stats_python ${candidate})
    break()
  endif()
endforeach()
add_test(NAME suite.stats COMMAND ${SORTSUITE_IN_SHARE} ${stats_python} ${CMAKE_CURRENT_SOURCE_DIR}/runner-stats-test.py)
set_tests_properties(suite.stats PROPERTIES LABELS suite SKIP_RETURN_CODE 77)
# `suite count` under valgrind on a counting build of short arrays of its own: the same counts in two
# runs, the textbook loops beside their programs, compare --counts; skipped without valgrind.
add_test(NAME suite.count-exact COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check-counts.py
  ${PROJECT_SOURCE_DIR}/suite ${PROJECT_BINARY_DIR})
set_tests_properties(suite.count-exact PROPERTIES LABELS suite SKIP_RETURN_CODE 77)
sortsuite_test_cpus(2 suite.count-exact)
# The HTML reports: the sample run's page against docs/sample-run.html and each page's cells against
# its JSON (both draw their charts with gnuplot), then the pages of a tiny run through this tree and
# of the recorded scale, count and compare reports read in headless Chromium; skipped without them.
add_test(NAME suite.export-html COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/runner-export-html-test.py)
set_tests_properties(suite.export-html PROPERTIES LABELS suite SKIP_RETURN_CODE 77)
add_test(NAME suite.html-in-chromium COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check-html-pages.py
  --build-dir ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/scale.json
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/count.json ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/compare.json
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/compare-reports.json)
set_tests_properties(suite.html-in-chromium PROPERTIES LABELS suite SKIP_RETURN_CODE 77)
