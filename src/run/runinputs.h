// What a run needs, taken at one moment: the program state (the parameter values, the initial
// states with their marks, the start and stop times and the run options) and the driver lines.
// An analysis runs the model many times from one such snapshot, each thread from a copy of
// its own, while the program that took it goes on changing its own state.
#pragma once

#include "files/fileio.h"
#include "model/stypes.h"

#include <memory>
#include <string>

namespace orvane {

struct TRunInputs {
    // The values, times and options of the runs. Its driver file name is empty: the runs use
    // DriverLines as they are, without reading a file again.
    std::shared_ptr<const TModelState> State;
    // The driver lines the runs look their drivers up in.
    std::shared_ptr<const TDriverList> DriverLines;
    // The file the lines come from, for messages; empty when they come from no file.
    std::string DriverFile;
    // The initial states are the parameter file's rather than the program's current ones.
    bool StatesFromParamFile = false;
};

// A snapshot of `state` and `lines`: copies of both, the state's driver file name moved to
// DriverFile.
TRunInputs MakeRunInputs(const TModelState& state, const TDriverList& lines);

} // namespace orvane
