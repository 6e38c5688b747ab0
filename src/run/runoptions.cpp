#include "run/runoptions.h"

#include "model/fpfault.h"

#include <cmath>
#include <stdexcept>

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

void CheckStep(double& newValue, double timeStep, double timeStart, double timeStop,
               const TStepTexts& texts) {
    if (timeStep > newValue) {
        newValue = timeStep;
        throw EStepTooSmall(texts.TooSmall);
    }
    if (timeStop - timeStart < newValue) {
        newValue = timeStop - timeStart;
        throw EStepTooLarge(texts.TooLarge);
    }
    // The tolerance applies to the quotient, not to the difference of the times.
    const double q = CheckedDivide(newValue, timeStep);
    if (std::fabs(q - std::nearbyint(q)) > 1e-08) {
        newValue = timeStep;
        throw EStepNotMultiple(texts.NotMultiple);
    }
}

} // namespace

void CheckOutputStep(double& newValue, double timeStep, double timeStart, double timeStop) {
    CheckStep(newValue, timeStep, timeStart, timeStop, OutputStepTexts);
}

void CheckDiscreteStep(double& newValue, double timeStep, double timeStart, double timeStop) {
    CheckStep(newValue, timeStep, timeStart, timeStop, DiscreteStepTexts);
}

void CheckOutputOffset(double newValue, double timeStop) {
    if (newValue > timeStop)
        throw std::runtime_error("Output offset is greater than simulation length. ");
}

} // namespace orvane
