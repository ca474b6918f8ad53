# time-split end to end (label "programs"): for every program, the line of the real program and the
# oracle, the parts adding up to main, the counts of work-count; the threaded programs at small
# teams that wait passively, so that the tests stay quick on a busy machine; and builds of the tool
# and of work-count for short and odd lengths, where teams outnumber the pairs or a chunk's remainder
# is left to the whole-array call. No timing is asserted beyond parts that add up and are not negative.
set(check_split ${CMAKE_CURRENT_SOURCE_DIR}/check-time-split.py)

# Adds the test `name` of time-split (target `tool`, its work-count `counts`) on `program` of `length`.
function(sortsuite_split_test name tool counts program length)
  add_test(NAME ${name} COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${check_split} --tool $<TARGET_FILE:${tool}> --name ${program}
    --oracle $<TARGET_FILE:sample-oracle> --work-count $<TARGET_FILE:${counts}> --n ${length}
    --mode ${SORTSUITE_LINE_${program}} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS programs)
  if(program IN_LIST SORTSUITE_THREADED_PROGRAMS AND "${ARGN}" MATCHES "OMP_NUM_THREADS=([0-9]+)")
    sortsuite_test_cpus(${CMAKE_MATCH_1} ${name})
  endif()
endfunction()

# Adds the tests of `tool` and `counts` for every program of lengths `small` and `large`: the serial
# ones once, the threaded ones at teams 1, 2 and 3; with `real` ON each line is also the program's.
function(sortsuite_split_tests prefix tool counts small large real)
  foreach(program IN LISTS SORTSUITE_PROGRAMS)
    set(length ${small})
    if(SORTSUITE_SIZE_${program} EQUAL SORTSUITE_N_LARGE)
      set(length ${large})
    endif()
    set(options "")
    if(real)
      set(options --program $<TARGET_FILE:${program}>)
    endif()
    if(program IN_LIST SORTSUITE_THREADED_PROGRAMS)
      foreach(team 1 2 3)
        sortsuite_split_test(${prefix}.${program}.threads-${team} ${tool} ${counts} ${program} ${length} ${options}
          --team ${team} --per-region --env OMP_NUM_THREADS=${team} --env OMP_WAIT_POLICY=passive)
      endforeach()
    else()
      sortsuite_split_test(${prefix}.${program} ${tool} ${counts} ${program} ${length} ${options})
    endif()
  endforeach()
endfunction()

sortsuite_split_tests(time-split time-split work-count ${SORTSUITE_N} ${SORTSUITE_N_LARGE} ON)

# time-split and work-count built for other lengths (small:large), outside bin/, each length in a
# folder of its own with the programs' instrumented builds for that length beside them.
foreach(lengths IN ITEMS 2:8 301:1001)
  string(REPLACE ":" ";" lengths ${lengths})
  list(GET lengths 0 small)
  list(GET lengths 1 large)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/n${small})
  set(instrumented "")
  foreach(program IN LISTS SORTSUITE_PROGRAMS)
    sortsuite_instrumented_program(instrumented-${program}-n${small} ${program}
      ${PROJECT_SOURCE_DIR}/programs/${program}.cpp ${dir}/instrumented SMALL ${small} LARGE ${large})
    list(APPEND instrumented instrumented-${program}-n${small})
  endforeach()
  foreach(tool time-split work-count)
    add_executable(${tool}-n${small} ${PROJECT_SOURCE_DIR}/tools/${tool}.cpp)
    target_include_directories(${tool}-n${small} PRIVATE ${PROJECT_SOURCE_DIR}/harness ${PROJECT_SOURCE_DIR}/instrument
      ${SORTSUITE_TABLE_INCLUDE_DIR})
    target_compile_definitions(${tool}-n${small} PRIVATE SORTSUITE_N=${small} SORTSUITE_N_LARGE=${large}
      SORTSUITE_CHUNKS=${SORTSUITE_CHUNKS})
    target_link_libraries(${tool}-n${small} PRIVATE sortsuite_flags)
    set_target_properties(${tool}-n${small} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir} OUTPUT_NAME ${tool})
    add_dependencies(${tool}-n${small} ${instrumented})
  endforeach()
  sortsuite_split_tests(time-split-n${small} time-split-n${small} work-count-n${small} ${small} ${large} OFF)
endforeach()
add_test(NAME time-split.usage COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${check_split} --tool $<TARGET_FILE:time-split> --usage)
set_tests_properties(time-split.usage PROPERTIES LABELS programs)
# The tool's kernels carry no device image: it runs them on the host whatever the settings name.
if(SORTSUITE_OPENACC)
  sortsuite_split_test(time-split.pairs-offload.device-nvidia time-split work-count pairs-offload ${SORTSUITE_N}
    --env ACC_DEVICE_TYPE=nvidia)
endif()
foreach(program IN LISTS SORTSUITE_LEFT_OUT_PROGRAMS)
  sortsuite_skipped_test(time-split.${program} programs "${program} is ${left_out_why}")
endforeach()
# The instrumented builds on sorted, reversed and nearly sorted data, at a length whose nearly sorted
# input has a few swaps.
add_test(NAME instrumented.data-shapes COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check-data-shapes.py
  $<TARGET_FILE:work-count-n301> $<TARGET_FILE:time-split-n301> $<TARGET_FILE:sample-oracle> 301)
set_tests_properties(instrumented.data-shapes PROPERTIES LABELS programs)
sortsuite_test_cpus(2 instrumented.data-shapes)
