# The parts of the build that the main job does not need (tests, benchmarks), each behind an
# AUTO/ON/OFF option: AUTO builds it where its library is found, ON fails configure without it.

# sortsuite_optional_part(<option> <package> <debian package> <what>): finds <package> as <option>
# asks and sets <option>_ENABLED; says in one line what is left out and which package provides it.
macro(sortsuite_optional_part option package debian what)
  if(NOT ${option} MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "${option} must be AUTO, ON or OFF, not '${${option}}'")
  endif()
  set(${option}_ENABLED OFF)
  if(NOT ${option} STREQUAL "OFF")
    find_package(${package} QUIET)
    if(${package}_FOUND)
      set(${option}_ENABLED ON)
    elseif(${option} STREQUAL "ON")
      message(FATAL_ERROR "${option}=ON, but ${package} is not found: install the Debian package ${debian}")
    else()
      message(STATUS "${what} left out: ${package} is not found (Debian package ${debian})")
    endif()
  endif()
endmacro()
