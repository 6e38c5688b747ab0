// Floating-point faults (division by zero, invalid operation, overflow) become the
// program's own errors. Code clears the status flags before a piece of arithmetic and
// checks them once afterwards, instead of testing every operation.
#pragma once

#include "model/stypes.h"

#include <cfenv>
#include <string>

namespace orvane {

inline constexpr int FloatFaults = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

// Keeps the compiler from moving arithmetic past a read of the status flags: GCC does not
// model the flags, so results must reach memory before they are read. `results` names the
// memory that must be written by then (it is treated as seen by the outside); every other
// memory the compiler already knows may escape is covered too.
inline void FloatBarrier(const void* results = nullptr) {
    __asm__ __volatile__("" : : "r"(results) : "memory");
}

// Clearing the flags is slow (it rewrites the x87 environment too) and they are normally
// clear already, because a fault clears them before it is raised: only set flags are cleared.
inline void ClearFloatFaults() {
    if (std::fetestexcept(FloatFaults) != 0) std::feclearexcept(FloatFaults);
}

// Raises the error of the faults in `raised` (flags of FloatFaults), after clearing the
// flags. A division by zero is reported first, then an overflow (an invalid operation is
// often the consequence of an earlier infinity).
[[noreturn]] void ThrowFloatFault(int raised);
// The same with `where` after the fault's message (" in process UDOC (...) at day 1").
[[noreturn]] void ThrowFloatFault(int raised, const std::string& where);

// Raises the error of a fault flagged since the last ClearFloatFaults, once `results`
// (see FloatBarrier) is in memory.
inline void CheckFloatFaults(const void* results = nullptr) {
    FloatBarrier(results);
    const int raised = std::fetestexcept(FloatFaults);
    if (raised != 0) ThrowFloatFault(raised);
}

// a / b with the faults of the division raised as errors at once: a finite non-zero value
// over zero is a division by zero, zero over zero an invalid operation, a finite quotient
// beyond the double range an overflow.
double CheckedDivide(double a, double b);

} // namespace orvane
