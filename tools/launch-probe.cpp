// launch-probe: what one kernel launch of pairs-offload costs on the device the OpenACC runtime
// picks under the current environment, for the runner's launch floor. Linked as pairs-offload
// is, it times EPCC style an empty kernel with the phase kernels' clauses and one order check's
// flag round trip (the flag copied in and out around a max-reduction), with the array present.
// Usage: launch-probe; prints one JSON object.
#include <openacc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "element.hpp"
#include "probe-time.hpp"
#include "suite-programs.hpp"

namespace {

constexpr int kSamples = 41;    // samples per probe after one warm-up sample
constexpr int kLaunches = 200;  // launches per sample

Element A[kSmallN];  // present on the device for the launches, as the program's array is

enum class Launch { kEmpty, kFlagRoundTrip };

// Seconds of one launch of `kind`: the kernels keep the program's clauses around a loop without
// iterations, so that the runtime gives them the same gangs and vector lanes.
template <Launch kind>
ProbeTime probeLaunch() {
  using Clock = std::chrono::steady_clock;
  std::vector<double> taken;
  std::int32_t flag = 0;
  const int none = 0;
  Element* a = A;
  const int n = kSmallN;
#pragma acc data copy(a[0 : n])
  for (int s = 0; s <= kSamples; ++s) {
    const auto start = Clock::now();
    for (int r = 0; r < kLaunches; ++r) {
      if constexpr (kind == Launch::kEmpty) {
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n])
        for (int k = 0; k < none; ++k) a[k] = 0;
      } else {
        flag = 0;
#pragma acc parallel loop gang vector num_workers(1) vector_length(32) present(a[0 : n]) copy(flag) \
    reduction(max : flag)
        for (int k = 0; k < none; ++k) flag = 1;
      }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (s > 0) taken.push_back(elapsed / kLaunches);
  }
  asm volatile("" : : "r"(flag) : "memory");
  return summarize(taken);
}

void printProbe(const char* name, const ProbeTime& t, const char* separator) {
  std::printf("  \"%s\": {\"median_us\": %.4f, \"min_us\": %.4f, \"max_us\": %.4f, \"mean_us\": %.4f}%s\n", name,
              t.median * 1e6, t.min * 1e6, t.max * 1e6, t.mean * 1e6, separator);
}

}  // namespace

int main() {
  acc_init(acc_device_default);
  const bool host = acc_get_device_type() == acc_device_host;
  const ProbeTime launch = probeLaunch<Launch::kEmpty>();
  const ProbeTime flag = probeLaunch<Launch::kFlagRoundTrip>();
  std::printf("{\n  \"device\": \"%s\",\n", host ? "host" : "device");
  printProbe("launch", launch, ",");
  printProbe("flag_round_trip", flag, "");
  std::printf("}\n");
  return 0;
}
