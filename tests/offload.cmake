# pairs-offload as built: its nvptx image (when the build found offloading) and the accesses of its
# device code, a clean link, its run on an NVIDIA device or the runtime's refusal of a missing one,
# the acc-device probe, and a host-only build of the same source.
set(check_offload ${CMAKE_CURRENT_SOURCE_DIR}/check-offload.py)

# Adds the test `name` running the offload checker's `check` on `program` with the options that follow.
function(sortsuite_offload_test name check program)
  add_test(NAME ${name} COMMAND ${SORTSUITE_IN_SHARE} ${Python3_EXECUTABLE} ${check_offload} ${check}
    --program $<TARGET_FILE:${program}> --readelf ${CMAKE_READELF} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS offload)
endfunction()

if(SORTSUITE_OFFLOAD_ENABLED)
  set(target_option "")  # the toolchain's default -misa names no target to expect
  if(SORTSUITE_OFFLOAD_ISA)
    set(target_option --target ${SORTSUITE_OFFLOAD_ISA})
  endif()
  sortsuite_offload_test(pairs-offload.image image pairs-offload --expect present ${target_option})
  # On ACC_DEVICE_TYPE=nvidia the probe decides: with a device the run there, else the refusal;
  # the test that does not apply reports itself skipped.
  sortsuite_offload_test(pairs-offload.device device pairs-offload --probe $<TARGET_FILE:acc-device>
    --oracle $<TARGET_FILE:sample-oracle> --work-count $<TARGET_FILE:work-count>)
  sortsuite_offload_test(pairs-offload.no-device no-device pairs-offload --probe $<TARGET_FILE:acc-device>)
  set_tests_properties(pairs-offload.device pairs-offload.no-device PROPERTIES SKIP_RETURN_CODE 77)
  sortsuite_offload_test(pairs-offload.device-accesses accesses pairs-offload)
  # The same check must refuse kernels whose device code exchanges a pair as one word.
  add_executable(word-form-kernels word-form-kernels.cpp)
  target_link_libraries(word-form-kernels PRIVATE harness sortsuite_kernels sortsuite_offload)
  set_target_properties(word-form-kernels PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  sortsuite_offload_test(word-form-kernels.device-accesses accesses word-form-kernels)
  set_tests_properties(word-form-kernels.device-accesses PROPERTIES
    PASS_REGULAR_EXPRESSION "FAIL: [^ ]+ (reaches memory byte by byte|exchanges a pair as one word)")
else()
  sortsuite_offload_test(pairs-offload.image image pairs-offload --expect absent)
endif()
sortsuite_offload_test(pairs-offload.relocations relocations pairs-offload)
sortsuite_offload_test(acc-device.answers probe acc-device)

# Where pairs-offload carries an image, the host-only build of the same source (what
# SORTSUITE_OFFLOAD=OFF makes) must print the same line; it stays out of bin/, only tests run it.
# sortsuite_program_test comes from programs.cmake, included before this file.
if(SORTSUITE_OFFLOAD_ENABLED)
  add_executable(pairs-offload-host ${PROJECT_SOURCE_DIR}/programs/pairs-offload.cpp)
  target_link_libraries(pairs-offload-host PRIVATE harness sortsuite_kernels sortsuite_openacc)
  set_target_properties(pairs-offload-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  sortsuite_offload_test(pairs-offload-host.image image pairs-offload-host --expect absent)
  sortsuite_program_test(pairs-offload-host.line pairs-offload-host --n ${SORTSUITE_N} --mode sorted)
  sortsuite_program_test(pairs-offload-host.device-host pairs-offload-host --n ${SORTSUITE_N} --mode sorted
    --env ACC_DEVICE_TYPE=host)
endif()

