# The counts and splits follow the programs' own code (label "programs"): programs built with their
# method changed, each in a folder with work-count and time-split beside its instrumented build, must
# change what the tools report against the real programs at the same lengths (tests/n301/).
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
    target_include_directories(drift-${variant}-${tool} PRIVATE ${PROJECT_SOURCE_DIR}/harness
      ${SORTSUITE_TABLE_INCLUDE_DIR})
    target_compile_definitions(drift-${variant}-${tool} PRIVATE SORTSUITE_N=${drift_small}
      SORTSUITE_N_LARGE=${drift_large} SORTSUITE_CHUNKS=${SORTSUITE_CHUNKS})
    target_link_libraries(drift-${variant}-${tool} PRIVATE sortsuite_flags)
    set_target_properties(drift-${variant}-${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir} OUTPUT_NAME ${tool})
    add_dependencies(drift-${variant}-${tool} drift-${variant})
  endforeach()
  add_test(NAME drift.${variant} COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check-drift.py
    --variant ${variant} --program ${program} --changed ${dir} --real ${CMAKE_CURRENT_BINARY_DIR}/n${drift_small})
  set_tests_properties(drift.${variant} PROPERTIES LABELS programs)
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
