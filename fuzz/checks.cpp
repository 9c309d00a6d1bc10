/*
 * Ends the process through abort after naming the failed condition on stderr.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets.h"

namespace fuzzing {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace fuzzing
