// Counts the heap allocations of the benchmark program: the program replaces the global
// allocation functions (alloccount.cpp), so every operator new anywhere in it, the
// libraries included, is counted.
#pragma once

#include <cstdint>

namespace orvane::bench {

// Allocations through operator new since the program started.
std::int64_t AllocationCount();

} // namespace orvane::bench
