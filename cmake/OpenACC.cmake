# OpenACC through GCC's -fopenacc, as an interface target that a program or test links.
# The kernels are built for the host only here; the runtime runs them as the host fallback.
include(CheckCXXSourceCompiles)
set(SORTSUITE_OPENACC_FLAGS -fopenacc -foffload=disable)
set(CMAKE_REQUIRED_FLAGS "-fopenacc -foffload=disable")
check_cxx_source_compiles("int main() { int x = 0;\n#pragma acc parallel loop reduction(max : x)\nfor (int i = 0; i < 4; ++i) x = x > i ? x : i;\nreturn x - 3; }"
  SORTSUITE_HAVE_OPENACC)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT SORTSUITE_HAVE_OPENACC)
  message(FATAL_ERROR "The C++ compiler does not accept -fopenacc; GCC 12 or later is needed")
endif()
add_library(sortsuite_openacc INTERFACE)
target_compile_options(sortsuite_openacc INTERFACE ${SORTSUITE_OPENACC_FLAGS})
target_link_options(sortsuite_openacc INTERFACE ${SORTSUITE_OPENACC_FLAGS})
