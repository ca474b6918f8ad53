// acc-device: where the OpenACC runtime runs pairs-offload's kernels under the current environment.
// Linked as pairs-offload is, it asks the runtime and prints one line, "host" or the device's type,
// number and name ("nvidia 0 NVIDIA A100-SXM4-40GB"). When the runtime refuses the device asked
// for (ACC_DEVICE_TYPE=nvidia without one), the runtime's message goes to standard error and the
// exit status is not 0.
#include <openacc.h>

#include <cstdio>

namespace {

// The name the line gives a device type, or nullptr for one that no image of the suite targets.
const char* typeName(acc_device_t type) {
  switch (type) {
    case acc_device_host: return "host";
    case acc_device_nvidia: return "nvidia";
    case acc_device_radeon: return "amdgcn";
    default: return nullptr;
  }
}

}  // namespace

int main() {
  // The device that pairs-offload's first construct takes: ACC_DEVICE_TYPE and ACC_DEVICE_NUM when
  // set, else the first device that a plugin offers, else the host; libgomp exits with its message
  // when the type asked for has no device.
  acc_init(acc_device_default);
  const acc_device_t type = acc_get_device_type();
  const char* name = typeName(type);
  if (name == nullptr) {
    std::fprintf(stderr, "acc-device: the runtime chose device type %d, which this probe does not know\n",
                 static_cast<int>(type));
    return 1;
  }
  // One kernel, launched like the program's, says where it ran: a runtime that names a device but
  // runs its kernels on the host (or the reverse) is not taken at its word.
  int onDevice = -1;
  // pairs-offload's launch clauses (tests/check-constructs.py)
#pragma acc parallel num_workers(1) vector_length(32) copyout(onDevice)
  onDevice = __builtin_acc_on_device(acc_device_not_host);
  if ((type != acc_device_host) != (onDevice != 0)) {
    std::fprintf(stderr, "acc-device: the runtime reports %s, but a kernel ran %s\n", name,
                 onDevice != 0 ? "on a device" : "on the host");
    return 1;
  }
  if (type == acc_device_host) {
    std::puts("host");
    return 0;
  }
  const int number = acc_get_device_num(type);
  const char* model = acc_get_property_string(number, type, acc_property_name);
  std::printf("%s %d %s\n", name, number, model != nullptr ? model : "unnamed");
  return 0;
}
