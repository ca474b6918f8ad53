# The suite's programs, their two array lengths and qs-chunked's chunk count, which the programs,
# the tools and the tests take; the runner (runner/base/programs.py) reads the same table of programs.
# The lengths are cache settings, so that one build tree per problem size can be configured.
set(SORTSUITE_DEFAULT_N 100000)          # the lengths the programs are defined with
set(SORTSUITE_DEFAULT_N_LARGE 10000000)
set(SORTSUITE_N ${SORTSUITE_DEFAULT_N} CACHE STRING
  "Array length of the bubble and pair sorts and fill-only (default ${SORTSUITE_DEFAULT_N})")
set(SORTSUITE_N_LARGE ${SORTSUITE_DEFAULT_N_LARGE} CACHE STRING
  "Array length of the qsort programs (default ${SORTSUITE_DEFAULT_N_LARGE})")
set(SORTSUITE_CHUNKS 8)          # qs-chunked's chunks, whatever the team size
set(SORTSUITE_DEFAULT_TEXTBOOK_N 20000)  # the textbook bubble loop about 0.6 s here
set(SORTSUITE_TEXTBOOK_N ${SORTSUITE_DEFAULT_TEXTBOOK_N} CACHE STRING
  "Array length at which the textbook loops are timed beside their programs, the target textbook-rows (default ${SORTSUITE_DEFAULT_TEXTBOOK_N})")

# Lengths the build accepts: two elements for the sample line, one element per chunk of
# qs-chunked, and at most SORTSUITE_MAX_N, whose static array still fits the code model; the oracle
# takes its limit from here, the runner's scale job keeps it again (runner/commands/scale.py, checked against
# this one by the test suite.program-table).
set(SORTSUITE_MAX_N 100000000)
foreach(length IN ITEMS SORTSUITE_N SORTSUITE_N_LARGE SORTSUITE_TEXTBOOK_N)
  set(least 2)
  if(length STREQUAL "SORTSUITE_N_LARGE")
    set(least ${SORTSUITE_CHUNKS})
  endif()
  if(NOT "${${length}}" MATCHES "^[1-9][0-9]*$" OR ${length} LESS least OR ${length} GREATER SORTSUITE_MAX_N)
    message(FATAL_ERROR "${length} must be a whole number from ${least} to ${SORTSUITE_MAX_N}, not '${${length}}'")
  endif()
endforeach()

# The programs, in the suite's order, from the table in programs/programs.json (read and checked
# by cmake/program-table.cmake); an edit of the table configures again. For each program,
# SORTSUITE_SIZE_<name> is its array length in this tree.
set(SORTSUITE_PROGRAM_TABLE_FILE ${PROJECT_SOURCE_DIR}/programs/programs.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SORTSUITE_PROGRAM_TABLE_FILE})
include(${CMAKE_CURRENT_LIST_DIR}/program-table.cmake)
sortsuite_read_program_table(${SORTSUITE_PROGRAM_TABLE_FILE})

# A compiler without OpenACC (SORTSUITE_OPENACC, from cmake/OpenACC.cmake) leaves the OpenACC
# programs out of this tree: SORTSUITE_PROGRAMS is what the tree builds, SORTSUITE_TABLE_PROGRAMS
# the whole table. The cache keeps both lists and the reason for the runner, which lists a program
# left out as not built in this tree.
set(SORTSUITE_TABLE_PROGRAMS ${SORTSUITE_PROGRAMS})
set(SORTSUITE_LEFT_OUT_PROGRAMS "")
set(SORTSUITE_LEFT_OUT_WHY "")
if(NOT SORTSUITE_OPENACC)
  foreach(name IN LISTS SORTSUITE_TABLE_PROGRAMS)
    if(SORTSUITE_MODEL_${name} STREQUAL "acc")
      list(APPEND SORTSUITE_LEFT_OUT_PROGRAMS ${name})
    endif()
  endforeach()
  list(REMOVE_ITEM SORTSUITE_PROGRAMS ${SORTSUITE_LEFT_OUT_PROGRAMS})
  set(SORTSUITE_LEFT_OUT_WHY "${SORTSUITE_OPENACC_WHY}")
  list(JOIN SORTSUITE_LEFT_OUT_PROGRAMS ", " names)
  message(STATUS "${names}: left out of this tree (${SORTSUITE_LEFT_OUT_WHY})")
endif()
set(SORTSUITE_BUILT_PROGRAMS "${SORTSUITE_PROGRAMS}" CACHE INTERNAL "the programs of the table this tree builds")
set(SORTSUITE_LEFT_OUT_PROGRAMS "${SORTSUITE_LEFT_OUT_PROGRAMS}" CACHE INTERNAL
  "the programs of the table this tree leaves out")
set(SORTSUITE_LEFT_OUT_WHY "${SORTSUITE_LEFT_OUT_WHY}" CACHE INTERNAL "why this tree leaves them out")

set(rows "")
foreach(name IN LISTS SORTSUITE_PROGRAMS)
  set(SORTSUITE_SIZE_${name} ${SORTSUITE_${SORTSUITE_LENGTH_${name}}})
  set(large false)
  if(SORTSUITE_LENGTH_${name} STREQUAL "N_LARGE")
    set(large true)
  endif()
  string(APPEND rows "    {\"${name}\", ${large}, WorkKind::${SORTSUITE_WORK_${name}}},\n")
endforeach()

# The table as the tools see it, the programs of this tree only: harness-free, in a folder of its
# own (SORTSUITE_TABLE_INCLUDE_DIR).
set(SORTSUITE_TABLE_INCLUDE_DIR ${PROJECT_BINARY_DIR}/program-table)
set(SORTSUITE_PROGRAM_ROWS "${rows}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/program-table.hpp.in ${SORTSUITE_TABLE_INCLUDE_DIR}/program-table.hpp @ONLY)
