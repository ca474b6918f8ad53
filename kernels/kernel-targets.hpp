// The kernels compiled once per instruction set ("target") and the choice among them: every target
// fills the same table of entry points, and the process runs the best one its CPU can execute,
// chosen once at start. Tests and benchmarks may switch targets; the programs never do.
#pragma once

#include <cstdint>

#include "element.hpp"

// The buffer that the serial pair sort's caller gives the layout, in its static storage (a stack
// need not hold a quarter of a megabyte): the lane rows of 1 << 17 elements and their edge rows on
// the widest target (32-byte rows).
struct alignas(64) PairScratchRows {
  unsigned char bytes[(1 << 18) + (1 << 10)];
};

// What a batch of passes or sweeps may run past the stop, at most, besides its shortest size: a
// kBatchShare-th of the passes or sweeps made before it (bubble-kernels.hpp, pair-kernels.hpp).
constexpr int kBatchShare = 10;

// The serial pair sort's array in a kernel target's lane or tiled layout, between batches of sweeps.
enum class PairLayoutKind : std::uint8_t { lanes, tiles, inOrder };
struct PairLayout {
  PairLayoutKind kind;  // inOrder: the array was found in order and left where it is
  int batchSweeps;      // the most sweeps of a batch: a lane walk's, a whole tiled pass's, or 1 in order
  int batchStep;        // a batch makes a multiple of these sweeps: a wavefront's (a lane walk is one)
  void* rows;           // the target's rows, in the caller's PairScratchRows or on the heap
  bool onHeap;          // leaveLayout frees rows
  int segment;          // rows of one lane's segment
  int stripRows;        // strip steps of a tiled pass
  // Bits the next batch reports as exchanged whatever its phases record: a tiled pass records its
  // even phases only, and the first sweep of an array out of order exchanges, in its odd phase if
  // not in its even one.
  std::uint64_t exchangedAnyway;
};

// What a batch of the scan sort's passes did: the passes up to and including the first whose order
// test found the array in order (all of the batch's when none did), and the adjacent pairs those
// tests compared.
struct BubbleScanBatch {
  int passes;
  bool inOrder;
  long long comparisons;
};

// The serial kernels of one target.
struct KernelTable {
  int bubbleBatch;       // passes of a full batch, the same for the three stop rules
  int bubbleShortBatch;  // passes of a short batch, which a sort that may stop early begins with
  // One bubble pass over a[0..n); true when it exchanged.
  bool (*bubblePass)(Element* a, int n);
  // One bubble pass without the exchange flag.
  void (*bubblePassUncounted)(Element* a, int n);
  // The batches, each of `passes` passes, which is 1, bubbleShortBatch or bubbleBatch.
  void (*bubbleFixedBatch)(Element* a, int n, int passes);
  // Returns how many of its passes exchanged, counted from the first.
  int (*bubbleFlaggedBatch)(Element* a, int n, int passes);
  // Each pass followed by its order test from the front (firstDisorder's comparisons, stopping at
  // the same pair); stops counting at the first test that finds order.
  BubbleScanBatch (*bubbleScanBatch)(Element* a, int n, int passes);
  // The order test: the least i >= 1 with a[i-1] > a[i], having compared i pairs, or n when
  // a[0..n) is in order, having compared n-1.
  int (*firstDisorder)(const Element* a, int n);
  // True when the serial pair sort takes the lane layout for n elements under a level-1 cache of
  // level1 bytes rather than the tiled one.
  bool (*laneWalkFits)(int n, long level1);
  // Copies a[0..n) into the lane layout in `scratch`; needs n <= laneSortMaxLength. Null when the
  // target has no vectors.
  PairLayout (*enterLanes)(const Element* a, int n, PairScratchRows* scratch);
  // Copies a[0..n) into the tiled layout, in strips of stripRows steps, in `scratch` while it fits
  // (never when null), else on the heap; an array already in order is not copied.
  PairLayout (*enterTiles)(const Element* a, int n, int stripRows, PairScratchRows* scratch);
  // One batch of `sweeps` sweeps, a multiple of layout.batchStep up to layout.batchSweeps; returns
  // the bit mask of the batch's sweeps that exchanged.
  std::uint64_t (*sweepBatch)(PairLayout& layout, int sweeps);
  // Copies the layout back into a[0..n) and frees its heap rows.
  void (*leaveLayout)(PairLayout& layout, Element* a, int n);
  // Strip steps of the tiled passes for a level-1 cache of level1 bytes.
  int (*tileStripRows)(long level1);
  // The phase kernel over one block: compare-exchanges the pairs (p[2k], p[2k+1]) for k < pairs;
  // true when any swapped.
  bool (*exchangePairs)(Element* p, int pairs);
  // The same without the exchange flag.
  void (*exchangePairsUncounted)(Element* p, int pairs);
};

// The compiled targets, numbered best first from 0; the last is the scalar one.
int kernelTargetCount();
const char* kernelTargetName(int target);
bool cpuRunsKernelTarget(int target);

// The target that runs: the first one this CPU executes, unless a test chose another.
int activeKernelTarget();
const KernelTable& activeKernels();

// For tests and benchmarks: run `target` from now on (one this CPU executes), or -1 for the choice
// of the CPU again.
void useKernelTarget(int target);
