#include "run/runoptions.h"

#include "model/fpfault.h"

#include <cmath>

namespace orvane {

namespace {

struct TStepTexts {
    const char* TooSmall;
    const char* TooLarge;
    const char* NotMultiple;
};

constexpr TStepTexts OutputStepTexts = {
    "Output time step is less than integrator time step. Output time step increased to time "
    "step. ",
    "Output time step is greater than run length. Output time step decreased to run length. ",
    "Output time step must be a multiple of integrator time step. Output time step changed to "
    "current integrator time_step. "};

constexpr TStepTexts DiscreteStepTexts = {
    "Discrete time step is less than integrator time step. Discrete time step increased to time "
    "step. ",
    "Discrete time step is greater than run length. Discrete time step decreased to run length. ",
    "Discrete time step must be a multiple of integrator time step. Discrete time step changed "
    "to current integrator time step. "};

TStepCheck CheckStep(double value, double timeStep, double timeStart, double timeStop,
                     const TStepTexts& texts) {
    if (timeStep > value) return {timeStep, texts.TooSmall};
    if (timeStop - timeStart < value) return {timeStop - timeStart, texts.TooLarge};
    // The tolerance applies to the quotient, not to the difference of the times.
    const double q = CheckedDivide(value, timeStep);
    if (std::fabs(q - std::nearbyint(q)) > 1e-08) return {timeStep, texts.NotMultiple};
    return {value, {}};
}

} // namespace

TStepCheck CheckOutputStep(double value, double timeStep, double timeStart, double timeStop) {
    return CheckStep(value, timeStep, timeStart, timeStop, OutputStepTexts);
}

TStepCheck CheckDiscreteStep(double value, double timeStep, double timeStart, double timeStop) {
    return CheckStep(value, timeStep, timeStart, timeStop, DiscreteStepTexts);
}

std::optional<std::string> CheckOutputOffset(double value, double timeStop) {
    if (value > timeStop) return "Output offset is greater than simulation length. ";
    return std::nullopt;
}

bool ApplyNormalRun(TRunOptions& o) {
    const bool clearResetMarks = o.ResetStates;
    o.NormalRun = true;
    o.RepeatDrivers = false;
    o.ResetStates = false;
    o.HoldStatesConstant = false;
    o.RunToSS = false;
    return clearResetMarks;
}

bool TimeStepsDiffer(const TRunOptions& o, const TRunOptions& d) {
    return !(o.Time_Step == d.Time_Step && o.DiscreteStep == d.DiscreteStep);
}

bool OutputOptionsDiffer(const TRunOptions& o, const TRunOptions& d) {
    if (o.OutputEORonly || o.OutputAnnually || o.AppendOutputFile || o.OutputFile ||
        o.WriteEvery != 0.0)
        return true;
    return !(o.OutputStep == d.OutputStep && o.OutputOffset == d.OutputOffset);
}

} // namespace orvane
