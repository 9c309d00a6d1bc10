// Counts every heap allocation of the process made through operator new (linked into the
// benchmarks that report allocations per operation).
#pragma once

#include <cstdint>

namespace bench {

std::uint64_t allocationCount();

}  // namespace bench
