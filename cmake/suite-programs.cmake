# The suite's programs, their two array lengths and qs-chunked's chunk count: the one list that
# the programs, the tools and the tests take (the runner keeps the same table in runner/programs.py).
# The lengths are cache settings, so that one build tree per problem size can be configured.
set(SORTSUITE_DEFAULT_N 100000)          # the lengths the programs are defined with
set(SORTSUITE_DEFAULT_N_LARGE 10000000)
set(SORTSUITE_N ${SORTSUITE_DEFAULT_N} CACHE STRING
  "Array length of the bubble and pair sorts and fill-only (default ${SORTSUITE_DEFAULT_N})")
set(SORTSUITE_N_LARGE ${SORTSUITE_DEFAULT_N_LARGE} CACHE STRING
  "Array length of the qsort programs (default ${SORTSUITE_DEFAULT_N_LARGE})")
set(SORTSUITE_CHUNKS 8)          # qs-chunked's chunks, whatever the team size

# Lengths the build accepts: two elements for the sample line, one element per chunk of
# qs-chunked, and at most the oracle's 100,000,000, whose static array still fits the code model.
foreach(length IN ITEMS SORTSUITE_N SORTSUITE_N_LARGE)
  set(least 2)
  if(length STREQUAL "SORTSUITE_N_LARGE")
    set(least ${SORTSUITE_CHUNKS})
  endif()
  if(NOT "${${length}}" MATCHES "^[1-9][0-9]*$" OR ${length} LESS least OR ${length} GREATER 100000000)
    message(FATAL_ERROR "${length} must be a whole number from ${least} to 100000000, not '${${length}}'")
  endif()
endforeach()

# name:size:model; size is N or N_LARGE, model serial, omp (an OpenMP thread team) or acc (OpenACC).
set(SORTSUITE_PROGRAM_TABLE
  fill-only:N:serial
  bubble-fixed:N:serial
  bubble-flagged:N:serial
  bubble-scan:N:serial
  pairs-serial:N:serial
  pairs-shared:N:omp
  pairs-reduction:N:omp
  pairs-offload:N:acc
  qs-serial:N_LARGE:serial
  qs-chunked:N_LARGE:omp)

# From the table: SORTSUITE_PROGRAMS and SORTSUITE_THREADED_PROGRAMS in order, and for each
# program SORTSUITE_SIZE_<name> (its array length) and SORTSUITE_MODEL_<name>.
set(SORTSUITE_PROGRAMS "")
set(SORTSUITE_THREADED_PROGRAMS "")
foreach(entry IN LISTS SORTSUITE_PROGRAM_TABLE)
  string(REPLACE ":" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 size)
  list(GET fields 2 model)
  if(NOT size MATCHES "^(N|N_LARGE)$" OR NOT model MATCHES "^(serial|omp|acc)$")
    message(FATAL_ERROR "cmake/suite-programs.cmake: '${entry}' is not name:N|N_LARGE:serial|omp|acc")
  endif()
  list(APPEND SORTSUITE_PROGRAMS ${name})
  set(SORTSUITE_SIZE_${name} ${SORTSUITE_${size}})
  set(SORTSUITE_MODEL_${name} ${model})
  if(model STREQUAL "omp")
    list(APPEND SORTSUITE_THREADED_PROGRAMS ${name})
  endif()
endforeach()
