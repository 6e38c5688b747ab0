// The rules of the run options, as pure functions on the options value: shared by the
// options window, the command line and the Python module, so that all three accept,
// correct and refuse the same values with the same messages.
#pragma once

#include "model/stypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// How the messages name an option: "--time-step" on the command line, "time_step" in
// Python, "Integrator Time Step" in the options window (its box's label).
enum class TOptionNaming : std::uint8_t { CommandLine, Python, Window };

// The name of the option `option` (its command-line spelling without the dashes, such as
// "time-step") in the given naming.
std::string OptionName(TOptionNaming naming, std::string_view option);

// A value given for an option: the number, or the message that refuses the text.
struct TOptionValue {
    double Value = 0.0;
    std::string Refusal;
    bool Refused() const { return !Refusal.empty(); }
};

// The rules every front end applies to the text given for an option (`option` is its name
// as the messages give it): a whole number of at least `least` (of days, where `days`), and
// a finite number greater than 0 (or equal to 0, where `zeroAllowed`).
TOptionValue ReadWholeNumber(const std::string& option, const std::string& text, std::int32_t least,
                             bool days);
TOptionValue ReadPositiveNumber(const std::string& option, const std::string& text,
                                bool zeroAllowed = false);

// The options no run can start with: a time step, discrete or output step that is not
// greater than 0, an error multiplier below 1, repeated drivers every less than 1 day, state
// resets every 0 days or less, a negative periodic write. The first refusal, with the
// message the rules above give, or nothing.
std::optional<std::string> CheckRunOptions(const TRunOptions& options, TOptionNaming naming);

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

// The output step (or the discrete step) of `options` checked against its integrator step and
// the run's length, and corrected in place when it does not fit: the one rule that the
// session applies whenever a step changes (the options window shows its message) and that
// orvane-run and Python refuse instead of correcting. A division fault (an integrator step of
// 0) is raised with `options` unchanged.
TStepCheck FitOutputStep(TRunOptions& options, double timeStart, double timeStop);
TStepCheck FitDiscreteStep(TRunOptions& options, double timeStart, double timeStop);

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
