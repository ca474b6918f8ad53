// The summary of an EPCC-style probe: per-construct times of its samples, as median, extremes
// and mean, which the floor probes print and the benchmarks report.
#pragma once

#include <algorithm>
#include <vector>

// Seconds per construct (region, launch) over the samples of one probe, and whether the probe
// took fewer constructs per sample than asked because they were slow (see probeRegion).
struct ProbeTime {
  double median, min, max, mean;
  bool shortened = false;
};

// The median (the upper one of an even count), extremes and mean of `samples`, which is not empty.
inline ProbeTime summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (const double s : samples) sum += s;
  return {samples[samples.size() / 2], samples.front(), samples.back(), sum / static_cast<double>(samples.size())};
}
