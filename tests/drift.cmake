# The counts and splits follow the programs' own code (label "programs"): programs built with their
# method changed, each in a folder with work-count and time-split beside its instrumented build, must
# change what the tools report against the real programs at the same lengths (tests/n301/). And the
# constructs that the probes and benchmarks type beside the programs follow them too: the build
# fails where a copy differs from the program's own, and a program with a clause changed must fail
# that check.
set(drift_small 301)
set(drift_large 1001)

# Adds the changed copy `variant` of `program`, made by replacing `old` with `new` in its source; the
# configure fails when `old` is not there, so that a test never compares a program with itself.
function(sortsuite_drift_variant variant program old new)
  file(READ ${PROJECT_SOURCE_DIR}/programs/${program}.cpp source)
  string(FIND "${source}" "${old}" at)
  if(at LESS 0)
    message(FATAL_ERROR "drift variant ${variant}: '${old}' is not in programs/${program}.cpp")
  endif()
  string(REPLACE "${old}" "${new}" changed "${source}")
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/drift/${variant}.cpp)
  file(CONFIGURE OUTPUT ${copy} CONTENT "${changed}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/programs/${program}.cpp)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/drift/${variant})
  # The copy includes the program's headers by their folders, as the program does.
  sortsuite_instrumented_program(drift-${variant} ${program} ${copy} ${dir}/instrumented
    SMALL ${drift_small} LARGE ${drift_large})
  foreach(tool time-split work-count)
    add_executable(drift-${variant}-${tool} ${PROJECT_SOURCE_DIR}/tools/${tool}.cpp)
    target_include_directories(drift-${variant}-${tool} PRIVATE ${PROJECT_SOURCE_DIR}/harness ${PROJECT_SOURCE_DIR}/instrument
      ${SORTSUITE_TABLE_INCLUDE_DIR})
    target_compile_definitions(drift-${variant}-${tool} PRIVATE SORTSUITE_N=${drift_small}
      SORTSUITE_N_LARGE=${drift_large} SORTSUITE_CHUNKS=${SORTSUITE_CHUNKS})
    target_link_libraries(drift-${variant}-${tool} PRIVATE sortsuite_flags)
    set_target_properties(drift-${variant}-${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir} OUTPUT_NAME ${tool})
    add_dependencies(drift-${variant}-${tool} drift-${variant})
  endforeach()
  add_test(NAME drift.${variant} COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check-drift.py
    --variant ${variant} --program ${program} --changed ${dir} --real ${CMAKE_CURRENT_BINARY_DIR}/n${drift_small})
  set_tests_properties(drift.${variant} PROPERTIES LABELS programs)
  sortsuite_test_cpus(2 drift.${variant})   # the changed programs on a team of two
endfunction()

if(SORTSUITE_OPENACC)
  sortsuite_drift_variant(check-period-8 pairs-offload "kCheckPeriod = 16;" "kCheckPeriod = 8;")
else()
  sortsuite_skipped_test(drift.check-period-8 programs "pairs-offload is ${left_out_why}")
endif()
sortsuite_drift_variant(third-region pairs-shared "  } while (swapped != 0);" "#pragma omp parallel default(none) shared(A, k, swapped)
    {
      const Block b = staticBlock(kEvenPairs, omp_get_num_threads(), omp_get_thread_num());
      if (k.exchangePairs(A + 2 * b.first, b.count)) {
#pragma omp atomic write relaxed
        swapped = 1;
      }
    }
  } while (swapped != 0);")
sortsuite_drift_variant(pass-limit-lower bubble-fixed "kPassLimit = passLimit(N);" "kPassLimit = passLimit(N) - 1;")
sortsuite_drift_variant(one-chunk-less qs-chunked "c < kChunks;" "c < kChunks - 1;")

# The copies of the programs' constructs, each marked where it stands (tests/check-constructs.py):
# the floor probe's flag regions, the launch probe's kernels, acc-device's launch clauses and the
# offloaded textbook loop's kernels and check period. The tools and benchmarks that type them are
# built only once the check passes; the check reads sources only, so it runs also in a tree that
# leaves pairs-offload out.
set(sortsuite_construct_copies ${PROJECT_SOURCE_DIR}/probes/region-probes.hpp
  ${PROJECT_SOURCE_DIR}/probes/launch-probes.hpp ${PROJECT_SOURCE_DIR}/tools/acc-device.cpp
  ${PROJECT_SOURCE_DIR}/reference/textbook-offload.hpp)
set(sortsuite_construct_programs pairs-shared pairs-reduction pairs-offload)
list(TRANSFORM sortsuite_construct_programs REPLACE "(.+)" "${PROJECT_SOURCE_DIR}/programs/\\1.cpp"
  OUTPUT_VARIABLE sortsuite_construct_sources)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/constructs.checked
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check-constructs.py
    --programs ${PROJECT_SOURCE_DIR}/programs ${sortsuite_construct_copies}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/constructs.checked
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/check-constructs.py ${sortsuite_construct_copies} ${sortsuite_construct_sources}
  COMMENT "The probes' and benchmarks' constructs against the programs' own" VERBATIM)
add_custom_target(check-constructs ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/constructs.checked)
foreach(tool IN ITEMS floor-probe launch-probe acc-device)
  if(TARGET ${tool})  # launch-probe and acc-device exist where the compiler has OpenACC
    add_dependencies(${tool} check-constructs)
  endif()
endforeach()

# Adds the test drift.constructs-`variant`: `program` with `old` replaced by `new` must fail the
# constructs check that the real programs pass.
function(sortsuite_construct_variant variant program old new)
  file(READ ${PROJECT_SOURCE_DIR}/programs/${program}.cpp source)
  string(FIND "${source}" "${old}" at)
  if(at LESS 0)
    message(FATAL_ERROR "construct variant ${variant}: '${old}' is not in programs/${program}.cpp")
  endif()
  string(REPLACE "${old}" "${new}" changed "${source}")
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/drift/constructs-${variant}.cpp)
  file(CONFIGURE OUTPUT ${copy} CONTENT "${changed}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/programs/${program}.cpp)
  add_test(NAME drift.constructs-${variant} COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check-drift.py
    --constructs --variant constructs-${variant} --program ${program} --changed ${copy}
    --real ${PROJECT_SOURCE_DIR}/programs ${sortsuite_construct_copies})
  set_tests_properties(drift.constructs-${variant} PROPERTIES LABELS programs)
endfunction()

# The flag store made sequentially consistent; one of pairs-shared's two regions given a team of its
# own (the probe must stand for every region); the fold's region bound to close places; the
# kernels' vectors twice as long; the checks twice as often.
sortsuite_construct_variant(store-seq-cst pairs-shared "atomic write relaxed" "atomic write seq_cst")
sortsuite_construct_variant(odd-region-team pairs-shared "shared(A, k, swapped)
    {
      const Block b = staticBlock(kOddPairs" "shared(A, k, swapped) num_threads(2)
    {
      const Block b = staticBlock(kOddPairs")
sortsuite_construct_variant(fold-proc-bind pairs-reduction "reduction(max : swapped)" "reduction(max : swapped) proc_bind(close)")
sortsuite_construct_variant(vector-length-64 pairs-offload "vector_length(32)" "vector_length(64)")
sortsuite_construct_variant(check-period-8 pairs-offload "kCheckPeriod = 16;" "kCheckPeriod = 8;")
