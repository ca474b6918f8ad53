# End-to-end: every built program against the line of the sample oracle (label "programs").
set(check ${CMAKE_CURRENT_SOURCE_DIR}/check-program.py)

# A cross build runs its programs and the oracle through the emulator of the toolchain file; the
# checker is named by its path, since CTest would put the emulator before an executable target.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)

# The threaded programs wait passively in their tests: a member that spins takes a CPU from one
# that works whenever other processes (or an emulator's threads) keep every CPU busy, and each of
# pairs-shared's 100,000 joins then waits for a descheduled thread. Their line does not depend on it.
set(threaded_wait --env OMP_WAIT_POLICY=passive)

# Adds the test `name` running `program` through the checker with the options that follow. A
# threaded program runs on CPUs of its own: as many as its team (OMP_NUM_THREADS among the options),
# or four for the runtime's default team, which is then that share.
function(sortsuite_program_test name program)
  set(wait "")
  if(program IN_LIST SORTSUITE_THREADED_PROGRAMS)
    set(wait ${threaded_wait})
  endif()
  add_test(NAME ${name} COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${check} --program $<TARGET_FILE:${program}>
    --oracle $<TARGET_FILE:sample-oracle> "--emulator=${emulator}" ${wait} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS programs)
  if(program IN_LIST SORTSUITE_THREADED_PROGRAMS)
    set(cpus 4)
    if("${ARGN}" MATCHES "OMP_NUM_THREADS=([0-9]+)")
      set(cpus ${CMAKE_MATCH_1})
    endif()
    sortsuite_test_cpus(${cpus} ${name})
  endif()
endfunction()

foreach(program IN LISTS SORTSUITE_PROGRAMS)
  set(size ${SORTSUITE_SIZE_${program}})
  set(common --n ${size} --mode ${SORTSUITE_LINE_${program}})
  sortsuite_program_test(${program}.line ${program} ${common})  # at the runtime's default team
  # What arguments and a full standard output do is the same at any team: a small one here.
  set(small "")
  if(program IN_LIST SORTSUITE_THREADED_PROGRAMS)
    set(small --env OMP_NUM_THREADS=2)
  endif()
  sortsuite_program_test(${program}.arguments ${program} ${common} ${small} --args extra -x 42)
  sortsuite_program_test(${program}.full-output ${program} --full ${small})
  # A program's arrays and scratch are static: its line needs no more stack than a small limit gives
  # (also each OpenMP thread's, which glibc sizes by the same limit).
  sortsuite_program_test(${program}.stack-128k ${program} ${common} ${small} --stack-kib 128)
endforeach()

foreach(program IN LISTS SORTSUITE_THREADED_PROGRAMS)
  foreach(threads 1 3 16)
    sortsuite_program_test(${program}.threads-${threads} ${program} --n ${SORTSUITE_SIZE_${program}} --mode sorted
      --env OMP_NUM_THREADS=${threads})
  endforeach()
endforeach()
if(SORTSUITE_OPENACC)
  sortsuite_program_test(pairs-offload.device-host pairs-offload --n ${SORTSUITE_N} --mode sorted
    --env ACC_DEVICE_TYPE=host)
endif()
foreach(program IN LISTS SORTSUITE_LEFT_OUT_PROGRAMS)
  sortsuite_skipped_test(${program}.line programs "${program} is ${left_out_why}")
endforeach()

# pairs-serial built for lengths whose lane rows fit any level-1 cache, so that its own loop runs the
# lane walks: at the suite's length the rows outgrow the cache and the loop runs tiled passes.
foreach(length IN ITEMS 2 301 5003)
  add_executable(pairs-serial-n${length} ${PROJECT_SOURCE_DIR}/programs/pairs-serial.cpp)
  # The kernels linked without harness's lengths, which come with them.
  target_include_directories(pairs-serial-n${length} PRIVATE ${PROJECT_SOURCE_DIR}/harness ${PROJECT_SOURCE_DIR}/kernels)
  target_compile_definitions(pairs-serial-n${length} PRIVATE SORTSUITE_N=${length} SORTSUITE_N_LARGE=${SORTSUITE_N_LARGE}
    SORTSUITE_CHUNKS=${SORTSUITE_CHUNKS})
  target_link_libraries(pairs-serial-n${length} PRIVATE sortsuite_flags $<LINK_ONLY:sortsuite_kernels>)
  set_target_properties(pairs-serial-n${length} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  sortsuite_program_test(pairs-serial-n${length}.line pairs-serial-n${length} --n ${length} --mode sorted)
  sortsuite_program_test(pairs-serial-n${length}.stack-128k pairs-serial-n${length} --n ${length} --mode sorted
    --stack-kib 128)
endforeach()

# The rows of `suite run --textbook`: the programs with a textbook loop and the loops themselves, at
# the textbook length, print the oracle's line there (the threaded ones on a small team, waiting
# passively).
foreach(program IN LISTS SORTSUITE_TEXTBOOK_PROGRAMS)
  set(small "")
  if(program IN_LIST SORTSUITE_THREADED_PROGRAMS)
    set(small ${threaded_wait} --env OMP_NUM_THREADS=2)
  endif()
  sortsuite_program_test(${program}.textbook-length.line ${program}-short --n ${SORTSUITE_TEXTBOOK_N} --mode sorted
    ${small})
endforeach()
foreach(method IN LISTS SORTSUITE_TEXTBOOK_LOOPS)
  sortsuite_program_test(textbook.${method}.line textbook-sort-short --n ${SORTSUITE_TEXTBOOK_N} --mode sorted
    --args ${method})
endforeach()
