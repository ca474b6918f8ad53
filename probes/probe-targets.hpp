// The probe half of the kernel targets: what the tools, the benchmarks and the tests time, count
// and check beside the programs' kernels (kernel-targets.hpp), compiled once per target as those are
// (kernels/target/probe-target.cpp) and chosen with them. No program sees this table.
#pragma once

#include <cstdint>

#include "kernel-targets.hpp"

// What a unit probe of a target's vectors times (floor-probe's bounds of the kernels): independent
// instructions of one kind, each register updated in place every round (a lane shift, an exclusive
// or, a load or a store of a vector), a chain of dependent minimums or lane shifts, or the pair
// walks' wavefront steps without their records (their minimums and maximums in the wavefront's
// own dependencies).
enum class UnitProbe : std::uint8_t { shifts, logic, loads, stores, minimumChain, shiftChain, wavefront };

// The probes of one target.
struct ProbeTable {
  int vectorBytes;   // width of the target's vectors; 0 for the scalar target
  // The longest array whose lane layout fits the scratch buffer; 0 when the target has none.
  int laneSortMaxLength;
  // Runs `walks` lane walks (each a few sweeps) from a[0..n) and leaves the array they made in a;
  // returns the last walk's bit mask of sweeps that exchanged.
  unsigned (*laneWalks)(Element* a, int n, int walks);
  int laneWalkSweeps;  // sweeps per lane walk
  // Runs `passes` tiled passes (each tilePassSweeps sweeps) from a[0..n) in strips of stripRows
  // steps and leaves the array they made in a; returns the last pass's bit mask of sweeps whose even
  // phase exchanged.
  std::uint64_t (*tilePasses)(Element* a, int n, int passes, int stripRows);
  int tilePassSweeps;   // sweeps per tiled pass
  int tileEdgeLength;   // elements of the shortest segments of the tiled layout, all lanes together
  // Lane pairs that one sweep of the lane walk (tiled: of the tiled passes) compares for n elements,
  // its edge rows' included, against the n - 1 compare-exchanges of the sweep it makes. Null without
  // vectors.
  double (*sweepLanePairs)(int n, bool tiled);
  // The suite's basic operation at this CPU's peak: `rounds` rounds of compare-exchanges (minimum
  // and maximum) of six pairs of the target's vectors, no pair depending on another; returns the
  // compare-exchanges made.
  long long (*peakCompareExchanges)(long rounds);
  // `rounds` rounds of the unit probe `kind`; returns the instructions it made. Null without vectors.
  long long (*unitProbe)(UnitProbe kind, long rounds);
};

// The probes of the target that runs (activeKernelTarget()).
const ProbeTable& activeProbes();
