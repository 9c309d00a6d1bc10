// The CPU time the whole process has used so far, every thread counted: what a benchmark's road
// cost beside the time it took.
#pragma once

#include <ctime>

namespace bench {

inline double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace bench
