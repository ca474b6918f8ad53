# OpenACC through GCC's -fopenacc, as interface targets: sortsuite_offload carries an nvptx
# offload image where the toolchain links one (and the host fallback always); sortsuite_openacc
# is the same code for the host only, for binaries that also use OpenMP (see below).
# SORTSUITE_OPENACC says whether this tree has them: another compiler (Clang has no OpenACC) builds
# the suite without the OpenACC programs, which cmake/suite-programs.cmake leaves out in one line.
include(CheckCXXSourceCompiles)

set(SORTSUITE_OFFLOAD AUTO CACHE STRING
  "Offload image for NVIDIA GPUs in pairs-offload: AUTO (where the toolchain links one), ON (fail configure without), OFF (host only)")
set_property(CACHE SORTSUITE_OFFLOAD PROPERTY STRINGS AUTO ON OFF)
set(SORTSUITE_OFFLOAD_MISA auto CACHE STRING
  "PTX target of the offload image (-misa): auto = the toolchain's default, or else the oldest of sm_53 sm_70 sm_75 sm_80 that the toolchain verifies; or one of these names")
set_property(CACHE SORTSUITE_OFFLOAD_MISA PROPERTY STRINGS auto sm_30 sm_35 sm_53 sm_70 sm_75 sm_80)
if(NOT SORTSUITE_OFFLOAD MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "SORTSUITE_OFFLOAD must be AUTO, ON or OFF, not '${SORTSUITE_OFFLOAD}'")
endif()

set(SORTSUITE_OPENACC ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  if(SORTSUITE_OFFLOAD STREQUAL "ON")
    message(FATAL_ERROR "SORTSUITE_OFFLOAD=ON, but ${CMAKE_CXX_COMPILER_ID} has no OpenACC; GCC 12 or later offloads")
  endif()
  set(SORTSUITE_OPENACC OFF)
  set(SORTSUITE_OPENACC_WHY "${CMAKE_CXX_COMPILER_ID} has no OpenACC")
  set(SORTSUITE_OFFLOAD_ENABLED OFF CACHE INTERNAL "pairs-offload carries an nvptx image")
  set(SORTSUITE_OFFLOAD_ISA "" CACHE INTERNAL "the -misa of the nvptx image, empty for the default")
  return()
endif()

# The probe: a real compute construct with a reduction, so the link has device code to make.
set(sortsuite_acc_probe "int main() { int x = 0;
#pragma acc parallel loop reduction(max : x)
for (int i = 0; i < 4; ++i) x = x > i ? x : i;
return x - 3; }")

set(CMAKE_REQUIRED_QUIET ON)
set(CMAKE_REQUIRED_FLAGS "-fopenacc -foffload=disable")
check_cxx_source_compiles("${sortsuite_acc_probe}" SORTSUITE_HAVE_OPENACC)
if(NOT SORTSUITE_HAVE_OPENACC)
  message(FATAL_ERROR "The C++ compiler does not accept -fopenacc; GCC 12 or later is needed")
endif()

# Tries an offload link for -misa=<isa> ("" for the toolchain's default); sets <result> to 1 or 0.
# A CUDA ptxas on PATH verifies the PTX and rejects targets its release no longer knows (CUDA 12
# dropped sm_35, CUDA 13 everything below sm_75); without one, nvptx-as takes any target.
function(sortsuite_try_offload isa result)
  set(flags -fopenacc -foffload=nvptx-none)
  set(name SORTSUITE_OFFLOAD_LINKS_DEFAULT)
  if(isa)
    list(APPEND flags -foffload-options=nvptx-none=-misa=${isa})
    set(name SORTSUITE_OFFLOAD_LINKS_${isa})
  endif()
  list(JOIN flags " " CMAKE_REQUIRED_FLAGS)
  set(CMAKE_REQUIRED_LINK_OPTIONS -no-pie)
  check_cxx_source_compiles("${sortsuite_acc_probe}" ${name})
  set(${result} ${${name}} PARENT_SCOPE)
endfunction()

set(SORTSUITE_OFFLOAD_ISA "")  # the -misa chosen, empty for the toolchain's default
set(sortsuite_offload_links 0)
if(SORTSUITE_OFFLOAD STREQUAL "OFF")
  set(sortsuite_why "SORTSUITE_OFFLOAD=OFF")
elseif(SORTSUITE_SANITIZE)
  # The sanitizers instrument the kernels too, and the device has no runtime for them.
  set(sortsuite_why "SORTSUITE_SANITIZE: the device has no sanitizer runtime")
elseif(SORTSUITE_OFFLOAD_MISA STREQUAL "auto")
  sortsuite_try_offload("" sortsuite_offload_links)
  foreach(isa IN ITEMS sm_53 sm_70 sm_75 sm_80)
    if(sortsuite_offload_links)
      break()
    endif()
    sortsuite_try_offload(${isa} sortsuite_offload_links)
    set(SORTSUITE_OFFLOAD_ISA ${isa})
  endforeach()
  string(CONCAT sortsuite_why "no -misa links with -fopenacc -foffload=nvptx-none here; "
    "gcc-12-offload-nvptx and libgomp-plugin-nvptx1 provide offloading")
else()
  set(SORTSUITE_OFFLOAD_ISA ${SORTSUITE_OFFLOAD_MISA})
  sortsuite_try_offload(${SORTSUITE_OFFLOAD_ISA} sortsuite_offload_links)
  set(sortsuite_why "-fopenacc -foffload=nvptx-none with -misa=${SORTSUITE_OFFLOAD_ISA} does not link here")
endif()
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_QUIET)

set(SORTSUITE_OPENACC_HOST_FLAGS -fopenacc -foffload=disable)
if(sortsuite_offload_links)
  set(SORTSUITE_OFFLOAD_ENABLED ON)
  set(SORTSUITE_OFFLOAD_FLAGS -fopenacc -foffload=nvptx-none)
  if(NOT SORTSUITE_OFFLOAD_ISA)
    set(sortsuite_isa "the toolchain's default -misa")
  else()
    list(APPEND SORTSUITE_OFFLOAD_FLAGS -foffload-options=nvptx-none=-misa=${SORTSUITE_OFFLOAD_ISA})
    set(sortsuite_isa "-misa=${SORTSUITE_OFFLOAD_ISA}")
    if(SORTSUITE_OFFLOAD_MISA STREQUAL "auto")
      string(APPEND sortsuite_isa ": the toolchain's default does not pass ptxas here")
    endif()
  endif()
  message(STATUS "pairs-offload: nvptx-none offload image (${sortsuite_isa}) and host fallback")
elseif(SORTSUITE_OFFLOAD STREQUAL "ON")
  message(FATAL_ERROR "SORTSUITE_OFFLOAD=ON, but no offload image: ${sortsuite_why}")
else()
  set(SORTSUITE_OFFLOAD_ENABLED OFF)
  set(SORTSUITE_OFFLOAD_FLAGS ${SORTSUITE_OPENACC_HOST_FLAGS})
  message(STATUS "pairs-offload: host only (${sortsuite_why})")
endif()

# Kept in the cache for the runner, which reports the offload build with every run.
set(SORTSUITE_OFFLOAD_ENABLED ${SORTSUITE_OFFLOAD_ENABLED} CACHE INTERNAL "pairs-offload carries an nvptx image")
set(SORTSUITE_OFFLOAD_ISA "${SORTSUITE_OFFLOAD_ISA}" CACHE INTERNAL "the -misa of the nvptx image, empty for the default")

add_library(sortsuite_offload INTERFACE)
target_compile_options(sortsuite_offload INTERFACE ${SORTSUITE_OFFLOAD_FLAGS})
target_link_options(sortsuite_offload INTERFACE ${SORTSUITE_OFFLOAD_FLAGS})
if(SORTSUITE_OFFLOAD_ENABLED)
  # GCC 12 keeps the offload table's addresses in .rodata: in a position-independent executable
  # that becomes a text relocation (and a linker warning), so offload images link without PIE.
  target_link_options(sortsuite_offload INTERFACE -no-pie)
endif()

# GCC 12's mkoffload refuses objects built with both -fopenmp and -fopenacc, so a binary that
# also uses OpenMP (the pair-sort tests) takes the host-only flags.
add_library(sortsuite_openacc INTERFACE)
target_compile_options(sortsuite_openacc INTERFACE ${SORTSUITE_OPENACC_HOST_FLAGS})
target_link_options(sortsuite_openacc INTERFACE ${SORTSUITE_OPENACC_HOST_FLAGS})
