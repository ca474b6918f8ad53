// team-start: a fresh process that makes one empty parallel region of TEAM threads (none at 0) and
// exits, linked as the threaded programs are, so that floor-probe can time from outside what a
// program's process pays once to start its team: the threads made at its first region and their
// exit beside a process that makes none.
// Usage: team-start TEAM
#include <cstdlib>

int main(int argc, char** argv) {
  const int team = argc == 2 ? std::atoi(argv[1]) : -1;
  if (team < 0) return 2;
  if (team > 0) {
#pragma omp parallel num_threads(team)
    asm volatile("");
  }
  return 0;
}
