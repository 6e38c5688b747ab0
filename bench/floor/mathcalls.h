// The exp and log calls of the program, recorded: mathcalls.cpp defines exp and log for the
// floor benchmark program, so that every call the core makes reaches them; each one is
// passed on to the C library's function and, while recording is on, noted with its argument.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane::bench {

struct TMathCall {
    bool IsLog; // log, else exp
    double Argument;
};

// Starts recording into `calls` (nullptr: stops).
void RecordMathCalls(std::vector<TMathCall>* calls);

// The C library's own functions.
double LibraryExp(double x);
double LibraryLog(double x);

} // namespace orvane::bench
