// Pieces shared by the commands of orvane-run.
#pragma once

#include "model/stypes.h"

#include <string>

namespace orvane::cli {

// Reads the parameter file into state.Par and state.Stat; an error names the file.
void LoadParameters(TModelState& state, const std::string& fileName);

// A driver file that does not exist is an error naming the file.
void RequireDriverFile(const std::string& fileName);

} // namespace orvane::cli
