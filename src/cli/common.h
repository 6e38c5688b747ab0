// Pieces shared by the commands of orvane-run.
#pragma once

#include "files/fileio.h"
#include "model/stypes.h"

#include <exception>
#include <string>

namespace orvane::cli {

// The message of an error about a file: "<kind> "<file>"[, line N]: <message>".
std::string FileError(const std::string& kind, const std::string& fileName,
                      const std::exception& e);

// Reads the parameter file into state.Par and state.Stat; an error names the file and the
// line. Returns the total residual.
double LoadParameters(TModelState& state, const std::string& fileName);

// Loads the driver file into `lines` and checks every data row the way the driver lookup
// reads it (enough fields, a whole-number time, numbers for the values), so that a bad row
// is reported with its line before a run starts instead of part way through it. An error
// names the file and the line. Returns the number of data rows.
std::int64_t LoadDriverFile(const TModelState& state, const std::string& fileName,
                            TDriverList& lines);

} // namespace orvane::cli
