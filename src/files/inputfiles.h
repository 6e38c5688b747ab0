// Reading the parameter and driver files of a run, with errors that name the file and the
// line: shared by orvane-run and the Python module, so that both say the same.
#pragma once

#include "files/fileio.h"
#include "model/stypes.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace orvane {

// An error about a file: "<kind> "<file>": <message>".
std::string InFile(const std::string& kind, const std::string& fileName,
                   const std::string& message);

// The message of an error about a file: "<kind> "<file>"[, line N]: <message>".
std::string FileError(const std::string& kind, const std::string& fileName,
                      const std::exception& e);

// Reads the parameter file into state.Par and state.Stat; an error names the file and the
// line. Returns the total residual.
double LoadParameters(TModelState& state, const std::string& fileName);

// A state or parameter value that is not a finite number (NaN, Inf or -Inf, which the
// parameter file reader accepts): a run with it fails or computes NaN.
struct TNotFiniteValue {
    std::int64_t Line = 0; // its line in the parameter file
    std::string Symbol;
    std::string Name;
    double Value = 0.0;
};

// The initial states and parameters of `state` that are not finite, in the order of the
// parameter file's lines.
std::vector<TNotFiniteValue> NotFiniteValues(const TModelState& state);

// "line 40: kmslope (kmtempresponse) is NaN".
std::string NotFiniteText(const TNotFiniteValue& value);

// What the rows of a driver file hold.
struct TDriverRows {
    std::int64_t Count = 0; // data rows
    double FirstTime = 0.0; // |time| of the first and the last row
    double LastTime = 0.0;
    std::int64_t Interpolated = 0; // rows whose negative time marks interpolation
    bool Increasing = true;        // no row's |time| is below the row before it
};

// The warning about the data rows of a driver file (its lines loaded in `lines`) whose number
// of fields is not the names line's: the file, the rows by their line in the file (the first
// ten, then how many more) with their counts, and the names line's count. Empty when there is
// no such row.
std::string DriverFieldCountWarning(const std::string& fileName, const TDriverList& lines);

// Loads the driver file into `lines` and checks every data row the way the driver lookup
// reads it (enough fields, a whole-number time, numbers for the values), so that a bad row
// is reported with its line before a run starts instead of part way through it. An error
// names the file and the line.
TDriverRows LoadDriverFile(const TModelState& state, const std::string& fileName,
                           TDriverList& lines);

} // namespace orvane
