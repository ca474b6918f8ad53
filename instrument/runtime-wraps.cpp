// The program's calls into the C library and the OpenMP runtime, reached through the linker's --wrap
// (see instrument/CMakeLists.txt): rand (the fill), printf (the line), qsort (its comparator counted,
// chunks stamped), the fork of a team (GCC's GOMP_parallel, Clang's __kmpc_fork_call: fork and join
// stamped, each member through its outlined body) and, where the compiler has OpenACC, its
// constructs (the data region's entry and exit, each launch around its host body).
#include <omp.h>
#ifdef SORTSUITE_OPENACC
#include <openacc.h>
#endif
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "instrumented.hpp"

// A region's outlined body as LLVM's runtime calls it: the thread's ids, then the captured values.
using Microtask = void (*)(int* globalId, int* boundId, ...);

extern "C" {
int __real_rand();
long __real_sysconf(int name);
void __real_qsort(void* base, std::size_t count, std::size_t size, int (*compare)(const void*, const void*));
#ifdef __clang__
void __real___kmpc_fork_call(void* location, int argc, Microtask body, ...);
#else
void __real_GOMP_parallel(void (*body)(void*), void* data, unsigned threads, unsigned flags);
#endif
#ifdef SORTSUITE_OPENACC
void __real_GOACC_data_start(int flags, std::size_t count, void** addresses, std::size_t* sizes, unsigned short* kinds);
void __real_GOACC_data_end();
void __real_GOACC_parallel_keyed(int flags, void (*body)(void*), std::size_t count, void** addresses,
                                 std::size_t* sizes, unsigned short* kinds, ...);
#endif
}

Record record;

std::int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

// The calling thread's part in the region it runs: its stamp, and where its last kernel call ended.
thread_local bool inRegion = false;
thread_local ThreadStamp* member = nullptr;  // when timing
thread_local std::int64_t workEnd = 0;
thread_local bool worked = false;
bool inLaunch = false;            // a construct's host body is running (one at a time, on the host)
std::int64_t bodyNs = 0;          // the kernel calls of that body
bool bodyChecked = false;         // one of them was an order test

// Fails the run: the instrumented build has no room for what the program does.
[[noreturn]] void outOfRoom(const char* what, int capacity) {
  std::fprintf(stderr, "instrumented %s: more than %d %s\n", kInstrumentedProgram, capacity, what);
  std::exit(1);
}

// A region begins: counted and, when timing, its fork stamped; its row of the log, or -1 when not timing.
int forkRegion() {
  ++record.regions;
  if (!record.timing) return -1;
  RegionLog& log = record.regionLog;
  const int region = log.used++;
  if (region >= log.capacity) log.reserve(region + 1);
  log.fork[region] = monotonicNs();
  return region;
}

// The region of row `region` (-1: not timing) has joined.
void joinRegion(int region) {
  if (region >= 0) record.regionLog.join[region] = monotonicNs();
}

// Each member's part of region `region` (-1: not timing), which `body` runs: stamped at its start and
// end, its work's end by kernelCall or qsort.
template <class Body>
void memberPart(int region, const Body& body) {
  inRegion = true;
  if (region < 0) {
    body();
    inRegion = false;
    return;
  }
  RegionLog& log = record.regionLog;
  const int t = omp_get_thread_num();
  if (t >= log.team) outOfRoom("threads in a team", log.team);
  MemberStamp& mine = log.at(t, region);
  const std::int64_t entry = monotonicNs();
  member = &mine.stamp;
  workEnd = 0;
  worked = false;
  body();
  const std::int64_t end = monotonicNs();
  const std::int64_t workedUntil = workEnd == 0 ? end : workEnd;
  member = nullptr;
  inRegion = false;
  mine = {{entry, static_cast<std::uint32_t>(workedUntil - entry), static_cast<std::uint32_t>(end - workedUntil), worked},
          static_cast<std::uint16_t>(sched_getcpu())};
}

thread_local int (*compare)(const void*, const void*) = nullptr;
thread_local long long compared = 0;

// The program's comparator with a count of its calls on this thread.
int countedCompare(const void* first, const void* second) {
  ++compared;
  return compare(first, second);
}

#ifdef __clang__
// A region as Clang forks it: the outlined body and the values it captures, each pointer-sized.
constexpr int kForkArgs = 8;
struct Forked {
  Microtask body;
  int argc;
  void* args[kForkArgs];
  int region;  // the row of the log, or -1 when not timing
};

// The outlined body of `f` called on this member's ids with its captured values.
void callMicrotask(const Forked& f, int* globalId, int* boundId) {
  void* const* a = f.args;
  switch (f.argc) {
    case 0: return f.body(globalId, boundId);
    case 1: return f.body(globalId, boundId, a[0]);
    case 2: return f.body(globalId, boundId, a[0], a[1]);
    case 3: return f.body(globalId, boundId, a[0], a[1], a[2]);
    case 4: return f.body(globalId, boundId, a[0], a[1], a[2], a[3]);
    case 5: return f.body(globalId, boundId, a[0], a[1], a[2], a[3], a[4]);
    case 6: return f.body(globalId, boundId, a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7: return f.body(globalId, boundId, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    default: return f.body(globalId, boundId, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
  }
}

// The members' trampoline: the runtime's microtask with the region as its one captured value.
void forkedMember(int* globalId, int* boundId, Forked* f) {
  memberPart(f->region, [&] { callMicrotask(*f, globalId, boundId); });
}
#else
// A region as GCC forks it: the outlined body and its data, which the members' trampoline calls.
struct Outlined {
  void (*body)(void*);
  void* data;
  int region;  // the row of the log, or -1 when not timing
};

// The members' trampoline, as libgomp calls an outlined body.
void outlinedMember(void* p) {
  const Outlined& o = *static_cast<Outlined*>(p);
  memberPart(o.region, [&] { o.body(o.data); });
}
#endif

#ifdef SORTSUITE_OPENACC
// The host device, chosen where the program's runtime chooses its device, at its first construct:
// an instrumented build carries no device image.
void chooseHostDevice() {
  if (record.deviceFrom != 0) return;
  record.deviceFrom = monotonicNs();
  acc_set_device_type(acc_device_host);
  record.deviceTo = monotonicNs();
}

// libgomp's launch tags (gomp-constants.h): a code in bits 28-31, an operand in bits 0-15.
constexpr unsigned kLaunchDim = 1, kLaunchAsync = 2, kLaunchOpMax = 0xffff;
#endif

}  // namespace

void kernelCall(std::int64_t from, std::int64_t to, bool check, bool work) {
  if (member != nullptr) {
    workEnd = to;
    worked = worked || work;
  }
  if (inLaunch) {
    bodyNs += to - from;
    bodyChecked = bodyChecked || check;
  }
}

extern "C" {

int __wrap_rand() {
  const long long k = record.rands++;
  const int value = k < static_cast<long long>(record.input.size()) ? record.input[k] : __real_rand();
  if (k + 1 == record.fillLength) record.filled = monotonicNs();
  return value;
}

// The level-1 cache size a test gives in place of the machine's, so that small arrays reach the
// serial pair sort's tiled layout.
long __wrap_sysconf(int name) {
  if (name == _SC_LEVEL1_DCACHE_SIZE && record.level1 > 0) return record.level1;
  return __real_sysconf(name);
}

// The program's first printf begins its line.
int __wrap_printf(const char* format, ...) {
  if (record.lineStart == 0) record.lineStart = monotonicNs();
  std::va_list args;
  va_start(args, format);
  const int written = std::vprintf(format, args);
  va_end(args);
  return written;
}

void __wrap_qsort(void* base, std::size_t count, std::size_t size, int (*compareWith)(const void*, const void*)) {
  const std::int64_t start = record.timing ? monotonicNs() : 0;
  if (record.counting) {
    compare = compareWith;
    compared = 0;
    __real_qsort(base, count, size, countedCompare);
    record.comparatorCalls += compared;
    if (inRegion) record.chunkComparatorCalls += compared;
  } else {
    __real_qsort(base, count, size, compareWith);
  }
  if (!record.timing || member == nullptr) return;
  const std::int64_t end = monotonicNs();
  workEnd = end;
  worked = worked || count > 0;
  const int c = record.chunkCount++;
  if (c >= static_cast<int>(record.chunks.size())) outOfRoom("qsort calls in regions", static_cast<int>(record.chunks.size()));
  record.chunks[c] = {base, start, end, omp_get_thread_num(), sched_getcpu()};
}

#ifdef __clang__
// The captured values copied (the call takes them as varargs, `argc` of them) and passed on with
// the region to each member.
void __wrap___kmpc_fork_call(void* location, int argc, Microtask body, ...) {
  if (argc > kForkArgs) outOfRoom("values captured by a region", kForkArgs);
  Forked f{body, argc, {}, -1};
  std::va_list args;
  va_start(args, body);
  for (int k = 0; k < argc; ++k) f.args[k] = va_arg(args, void*);
  va_end(args);
  f.region = forkRegion();
  __real___kmpc_fork_call(location, 1, reinterpret_cast<Microtask>(forkedMember), &f);
  joinRegion(f.region);
}
#else
void __wrap_GOMP_parallel(void (*body)(void*), void* data, unsigned threads, unsigned flags) {
  Outlined o{body, data, -1};
  o.region = forkRegion();
  __real_GOMP_parallel(outlinedMember, &o, threads, flags);
  joinRegion(o.region);
}
#endif

#ifdef SORTSUITE_OPENACC
void __wrap_GOACC_data_start(int flags, std::size_t count, void** addresses, std::size_t* sizes,
                             unsigned short* kinds) {
  chooseHostDevice();
  __real_GOACC_data_start(flags, count, addresses, sizes, kinds);
  record.dataEntered = monotonicNs();
}

void __wrap_GOACC_data_end() {
  record.dataLeaving = monotonicNs();
  __real_GOACC_data_end();
  record.dataLeft = monotonicNs();
}

// A compute construct: its launch tags copied and passed on (the call takes them as varargs, ended
// by a zero), the construct stamped around, its body's kernel calls summed by kernelCall.
void __wrap_GOACC_parallel_keyed(int flags, void (*body)(void*), std::size_t count, void** addresses,
                                 std::size_t* sizes, unsigned short* kinds, ...) {
  constexpr int kWords = 16;
  unsigned words[kWords] = {};
  std::va_list args;
  va_start(args, kinds);
  for (int w = 0;;) {
    const unsigned tag = va_arg(args, unsigned);
    if (tag == 0) break;
    const unsigned code = tag >> 28 & 0xf, op = tag & 0xffff;
    int operands = 0;
    if (code == kLaunchDim) operands = __builtin_popcount(op);
    else if (code == kLaunchAsync) operands = op == kLaunchOpMax ? 1 : 0;
    else outOfRoom("kinds of launch tag known to the instrumented build", 2);
    if (w + 1 + operands >= kWords) outOfRoom("launch tag words", kWords - 1);
    words[w++] = tag;
    for (int k = 0; k < operands; ++k) words[w++] = va_arg(args, unsigned);
  }
  va_end(args);
  chooseHostDevice();
  ++record.launches;
  inLaunch = true;
  bodyNs = 0;
  bodyChecked = false;
  const std::int64_t from = monotonicNs();
  __real_GOACC_parallel_keyed(flags, body, count, addresses, sizes, kinds, words[0], words[1], words[2], words[3],
                              words[4], words[5], words[6], words[7], words[8], words[9], words[10], words[11],
                              words[12], words[13], words[14], words[15]);
  const std::int64_t to = monotonicNs();
  inLaunch = false;
  record.constructNs += to - from;
  if (bodyChecked) {
    ++record.checkLaunches;
    record.checkTripNs += (to - from) - bodyNs;
    record.checkNs += bodyNs;
  } else {
    record.launchNs += (to - from) - bodyNs;
    record.kernelNs += bodyNs;
  }
}
#endif

}  // extern "C"
