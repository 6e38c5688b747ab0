// The rules of the run options, as pure functions on the options value: shared by the
// options window, the command line and the Python module, so that all three accept,
// correct and refuse the same values with the same messages.
#pragma once

#include "model/stypes.h"

#include <optional>
#include <string>

namespace orvane {

// A checked step: the value to keep and, when the typed value had to be corrected, the
// message that tells the user what was corrected (empty when the value was accepted).
struct TStepCheck {
    double Value = 0.0;
    std::string Message;
    bool Corrected() const { return !Message.empty(); }
};

// The output step must lie between the integrator time step and the run length and be a
// multiple of the time step. The first test that fails gives the corrected value (the time
// step, the run length, or the time step) with its message. A time step of 0 is a division
// fault (EZeroDivide or EInvalidOp), not a correction.
TStepCheck CheckOutputStep(double value, double timeStep, double timeStart, double timeStop);

// The same for the discrete time step.
TStepCheck CheckDiscreteStep(double value, double timeStep, double timeStart, double timeStop);

// The first output time may not lie after the stop time: the message
// "Output offset is greater than simulation length. " when it does.
std::optional<std::string> CheckOutputOffset(double value, double timeStop);

// A normal run: the special options off (repeated drivers, state resets, held states, the
// steady-state stop). True when the reset marks of the states must be cleared as well
// (state resets were on).
bool ApplyNormalRun(TRunOptions& options);

// The ticks of the Options menu: whether the time steps, and the output options, differ
// from the defaults.
bool TimeStepsDiffer(const TRunOptions& options, const TRunOptions& defaults);
bool OutputOptionsDiffer(const TRunOptions& options, const TRunOptions& defaults);

} // namespace orvane
