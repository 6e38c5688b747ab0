// The compiled-in model, Fenwort 13.1: its catalogue of drivers, states, processes and
// parameters, and its equations.
#pragma once

#include "model/stypes.h"

namespace orvane {

// Fills the model definition and the Name, Units and Symbol of every driver, state,
// process and parameter, the Parameters and PType of every process and the four counts.
// Assigns no Value. Calling it again rebuilds identical tables.
void Counts(TModelDef& modelDef, DriveArray& drive, StateArray& stat, ProcessArray& proc,
            ParamArray& par);

// Number of parameters owned by the model processes before processNum, i.e. the index of
// the last parameter before that process's first one. The j-th parameter of process p is
// Par[ParCount(proc, numState, p) + j].
std::int32_t ParCount(const ProcessArray& proc, std::int32_t numState, std::int32_t processNum);

} // namespace orvane
