// launch-probe: what one kernel launch of pairs-offload costs on the device the OpenACC runtime
// picks under the current environment, for the runner's launch floor. Linked as pairs-offload
// is, it times EPCC style an empty kernel with the phase kernels' clauses and one order check's
// flag round trip (the flag copied in and out around a max-reduction), with the array present.
// Usage: launch-probe; prints one JSON object.
#include <openacc.h>

#include <cstdio>

#include "element.hpp"
#include "launch-probes.hpp"
#include "suite-programs.hpp"

namespace {

constexpr int kSamples = 41;    // samples per probe after one warm-up sample
constexpr int kLaunches = 200;  // launches per sample

Element A[kSmallN];  // present on the device for the launches, as the program's array is

void printProbe(const char* name, const ProbeTime& t, const char* separator) {
  std::printf("  \"%s\": {\"median_us\": %.4f, \"min_us\": %.4f, \"max_us\": %.4f, \"mean_us\": %.4f}%s\n", name,
              t.median * 1e6, t.min * 1e6, t.max * 1e6, t.mean * 1e6, separator);
}

}  // namespace

int main() {
  acc_init(acc_device_default);
  const bool host = acc_get_device_type() == acc_device_host;
  const ProbeTime launch = probeLaunch<LaunchProbe::kEmpty>(A, kSmallN, kSamples, kLaunches);
  const ProbeTime flag = probeLaunch<LaunchProbe::kFlagRoundTrip>(A, kSmallN, kSamples, kLaunches);
  std::printf("{\n  \"device\": \"%s\",\n", host ? "host" : "device");
  printProbe("launch", launch, ",");
  printProbe("flag_round_trip", flag, "");
  std::printf("}\n");
  return 0;
}
