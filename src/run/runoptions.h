// Checks of the run options shared by the options window and the command line.
#pragma once

#include "model/stypes.h"

namespace orvane {

// The output step must lie between the integrator time step and the run length and be a
// multiple of the time step. The first test that fails corrects newValue (to the time step,
// the run length, or the time step) and raises EStepTooSmall, EStepTooLarge or
// EStepNotMultiple with the message that tells the user about the correction. A time step
// of 0 is a division fault (EZeroDivide or EInvalidOp).
void CheckOutputStep(double& newValue, double timeStep, double timeStart, double timeStop);

// The same for the discrete time step.
void CheckDiscreteStep(double& newValue, double timeStep, double timeStart, double timeStop);

// The first output time may not lie after the stop time: raises std::runtime_error
// "Output offset is greater than simulation length. ".
void CheckOutputOffset(double newValue, double timeStop);

} // namespace orvane
