/*
 * Builds the snapshot in a mutable copy, clears its file names and stop flag, and only then shares
 * it as const.
 */
#include "run/runinputs.h"

namespace orvane {

TRunInputs MakeRunInputs(const TModelState& state, const TDriverList& lines) {
    auto copy = std::make_shared<TModelState>(state);
    TRunInputs inputs;
    inputs.DriverFile = copy->DriverFilename;
    copy->DriverFilename.clear();
    copy->OutFilename.clear();
    copy->StopRun = false;
    inputs.State = std::move(copy);
    inputs.DriverLines = std::make_shared<const TDriverList>(lines);
    return inputs;
}

} // namespace orvane
