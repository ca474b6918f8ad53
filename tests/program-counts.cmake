# The programs' own loops against the textbook (label "kernels"): every sorting program of length N
# built instrumented for the test's lengths, each length in a folder of its own, some for the cases
# of one program only, and the GoogleTest that gives them arrays as their fill
# (program-counts-test.cpp).
# A cross build leaves them out: each of the thousands of runs the test starts would start the
# emulator too.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
set(counted_programs ${CMAKE_CURRENT_BINARY_DIR}/counted)
set(counted_targets "")
# Adds the instrumented build of `program` for `length` elements.
function(sortsuite_counted_program program length)
  sortsuite_instrumented_program(counted-${program}-n${length} ${program} ${PROJECT_SOURCE_DIR}/programs/${program}.cpp
    ${counted_programs}/n${length} SMALL ${length} LARGE ${SORTSUITE_N_LARGE})
  set(counted_targets ${counted_targets} counted-${program}-n${length} PARENT_SCOPE)
endfunction()
set(counted_small bubble-fixed bubble-flagged bubble-scan pairs-serial pairs-shared pairs-reduction pairs-offload)
list(REMOVE_ITEM counted_small ${SORTSUITE_LEFT_OUT_PROGRAMS})
foreach(length IN ITEMS 2 3 17 33 49 65 101 1001)
  foreach(program IN LISTS counted_small)
    sortsuite_counted_program(${program} ${length})
  endforeach()
endforeach()
foreach(length IN ITEMS 1023 1024 1025 1026 140000)
  sortsuite_counted_program(pairs-serial ${length})
endforeach()
foreach(length IN ITEMS 41 81 161 645 1000)
  foreach(program IN ITEMS bubble-fixed bubble-flagged bubble-scan)
    sortsuite_counted_program(${program} ${length})
  endforeach()
endforeach()
sortsuite_counted_program(bubble-flagged 100000)
sortsuite_kernel_test(program-counts-test program-counts-test.cpp TEAM_CPUS 64)   # teams up to 64, alone
target_compile_definitions(program-counts-test PRIVATE SORTSUITE_COUNTED_PROGRAMS="${counted_programs}"
  $<$<BOOL:${SORTSUITE_OPENACC}>:SORTSUITE_OPENACC>)
add_dependencies(program-counts-test ${counted_targets})
