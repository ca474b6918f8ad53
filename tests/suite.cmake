# End-to-end tests of the runner `suite` (label "suite"): the short programs and stand-in
# programs through the built tree, without building again; the chart case needs gnuplot.
find_program(SORTSUITE_GNUPLOT gnuplot DOC "gnuplot, which draws the runner's chart")
set(suite_cases table_and_json wrong_lines usage_errors missing_gnuplot cpu_quota agreement progress_on_terminal)
if(SORTSUITE_GNUPLOT)
  list(APPEND suite_cases scaling_and_chart)
else()
  message(STATUS "suite.scaling_and_chart is left out: no gnuplot (Debian package gnuplot-nox)")
endif()
foreach(case IN LISTS suite_cases)
  add_test(NAME suite.${case} COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/suite-test.py
    ${PROJECT_SOURCE_DIR}/suite ${PROJECT_BINARY_DIR} SuiteTest.test_${case})
  set_tests_properties(suite.${case} PROPERTIES LABELS suite)
endforeach()
