# Tests of the runner `suite` (label "suite"): its modules on small fixtures, its program table
# against the build's, and end to end on the short programs and stand-ins through the built tree,
# without building again; the chart case needs gnuplot.
find_program(SORTSUITE_GNUPLOT gnuplot DOC "gnuplot, which draws the runner's chart")
set(suite_cases table_and_json wrong_lines usage_errors unwritable_outputs missing_build_tools failed_configure_recovered
  presets_trees_of_their_own configure_names_all_missing missing_gnuplot
  tools_ignore_runtime_settings device_probe compare_files progress_on_terminal scale_usage_errors scale_tiny_factors
  lengths_refused odd_and_small_lengths stopped_by_signals closed_output)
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

# One test per module area; each file imports the runner's modules from the source tree.
foreach(area compare machine report scale)
  add_test(NAME suite.${area} COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/runner-${area}-test.py)
  set_tests_properties(suite.${area} PROPERTIES LABELS suite)
endforeach()
add_test(NAME suite.program-table COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/runner-table-test.py
  --work-count $<TARGET_FILE:work-count> --build-dir ${PROJECT_BINARY_DIR}
  --sizes ${SORTSUITE_DEFAULT_N} ${SORTSUITE_DEFAULT_N_LARGE} ${SORTSUITE_CHUNKS} --built ${SORTSUITE_N} ${SORTSUITE_N_LARGE}
  --table ${SORTSUITE_PROGRAM_TABLE})
set_tests_properties(suite.program-table PROPERTIES LABELS suite)
# The floors: the built probes' output as the runner reads it, the formulas and the break-even lengths.
add_test(NAME suite.floors COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/runner-floors-test.py
  $<TARGET_FILE_DIR:floor-probe>)
set_tests_properties(suite.floors PROPERTIES LABELS suite)
