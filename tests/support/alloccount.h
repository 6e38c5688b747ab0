// Counts the heap allocations of a program that links alloccount.cpp, which replaces the
// global allocation functions: every operator new anywhere in the program, the libraries
// included, is counted. Only the allocation test and the benchmark program link it.
#pragma once

#include <cstdint>

namespace orvane::test {

// Allocations through operator new since the program started.
std::int64_t AllocationCount();

} // namespace orvane::test
