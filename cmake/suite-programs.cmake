# The suite's programs, their two array lengths and qs-chunked's chunk count: the one list that
# the programs, the tools and the tests take (the runner keeps the same table in runner/programs.py).
set(SORTSUITE_N 100000)          # the bubble and pair sorts and fill-only
set(SORTSUITE_N_LARGE 10000000)  # the qsort programs
set(SORTSUITE_CHUNKS 8)          # qs-chunked's chunks, whatever the team size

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
