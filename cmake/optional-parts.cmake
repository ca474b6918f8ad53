# The parts of the build that the main job does not need (tests, benchmarks), each behind an
# AUTO/ON/OFF option: AUTO builds it where its libraries are found, ON fails configure without them,
# with one message for every missing library of every ON part (sortsuite_missing_parts).

# sortsuite_optional_part(<option> <packages> <debian packages> <what>): finds each of the list
# <packages> as <option> asks and sets <option>_ENABLED; an AUTO part left out says so in one line,
# an ON part records what is missing in sortsuite_missing (package) and sortsuite_missing_debian.
macro(sortsuite_optional_part option packages debians what)
  if(NOT ${option} MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "${option} must be AUTO, ON or OFF, not '${${option}}'")
  endif()
  set(${option}_ENABLED OFF)
  if(NOT ${option} STREQUAL "OFF")
    set(sortsuite_part_packages ${packages})
    set(sortsuite_part_debians ${debians})
    set(sortsuite_part_missing "")
    set(sortsuite_part_debian "")
    foreach(sortsuite_package sortsuite_debian IN ZIP_LISTS sortsuite_part_packages sortsuite_part_debians)
      find_package(${sortsuite_package} QUIET)
      if(NOT ${sortsuite_package}_FOUND)
        list(APPEND sortsuite_part_missing ${sortsuite_package})
        list(APPEND sortsuite_part_debian ${sortsuite_debian})
      endif()
    endforeach()
    if(NOT sortsuite_part_missing)
      set(${option}_ENABLED ON)
    elseif(${option} STREQUAL "ON")
      list(APPEND sortsuite_missing ${sortsuite_part_missing})
      list(APPEND sortsuite_missing_debian ${sortsuite_part_debian})
    else()
      list(JOIN sortsuite_part_missing ", " sortsuite_names)
      list(JOIN sortsuite_part_debian " " sortsuite_names_debian)
      message(STATUS "${what} left out: ${sortsuite_names} not found (Debian: ${sortsuite_names_debian})")
    endif()
  endif()
endmacro()

# sortsuite_missing_parts(): fails configure with one message naming every library that the ON
# parts miss and the one command that installs them all.
function(sortsuite_missing_parts)
  if(sortsuite_missing)
    list(REMOVE_DUPLICATES sortsuite_missing)
    list(REMOVE_DUPLICATES sortsuite_missing_debian)
    list(JOIN sortsuite_missing ", " names)
    list(JOIN sortsuite_missing_debian " " debians)
    message(FATAL_ERROR "Not found: ${names}, which the options set ON need. Install them with:\n"
      "  sudo apt-get install ${debians}")
  endif()
endfunction()
