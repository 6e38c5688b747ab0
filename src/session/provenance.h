// Where an output file came from: beside each output file a run writes, a small JSON file
// (NAME.out.json) names the program and model, what ran it, the three files with their
// SHA-256 checksums, the times, every run option, the values changed from the parameter file,
// when the run started and ended, and how it ended. Written whole or not at all.
#pragma once

#include "analysis/results.h"
#include "model/stypes.h"
#include "run/run.h"
#include "session/keptruns.h"

#include <string>
#include <vector>

namespace orvane {

// The program's version ("0.1.0").
const char* ProgramVersion();

// The run options as a record of named values (the names of the side file and of projects),
// and back: a field that is missing keeps the value of `base`.
TResultValue RunOptionsRecord(const TRunOptions& options);
TRunOptions RunOptionsFromRecord(const TResultValue& record, TRunOptions base);

// "2026-12-18T09:22:30.123Z": the time in UTC.
std::string UtcTimeText(std::chrono::system_clock::time_point time);

// A value that differs from the parameter file's.
struct TChangedValue {
    std::string Symbol;
    bool State = false; // an initial state (else a parameter)
    double InFile = 0.0;
    double Value = 0.0;
};

// The parameters and initial states of `now` whose values differ from those of `file` (the
// parameter file's, as read); NaN equals NaN.
std::vector<TChangedValue> ChangedValues(const TModelState& file, const TModelState& now);
// The values as a list of records: symbol, kind ("parameter", "initial state"), in_file and
// value.
TResultValue ChangedValuesRecord(const std::vector<TChangedValue>& changed);

struct TProvenance {
    std::string RanBy; // "orvane-run run --params a.par ...", "the desktop program's Run button"
    TRunRecord Inputs; // files, times, options and values at the start of the run
    std::string ParamFileSha256;
    std::string DriverFileSha256;
    // Where the values differ from the parameter file's; ParamFileReadable false when the file
    // could not be read at the start of the run (nothing is compared then).
    std::vector<TChangedValue> Changed;
    bool ParamFileReadable = true;
    std::string Started;
    std::string Ended;
    TRunOutcome Outcome;
    double EndTime = 0.0; // the model time the run ended at
};

// The side file's name: the output file's with ".json" added.
std::string ProvenanceFileName(const std::string& outputFile);
TResultValue ProvenanceRecord(const TModelDef& model, const TProvenance& provenance);
// Writes the side file of `outputFile` whole or not at all; raises EInOutError.
void WriteProvenance(const std::string& outputFile, const TModelDef& model,
                     const TProvenance& provenance);

// What an output file's side file says of its inputs now: each input named with whether its
// checksum still matches. Found false when the output file has no side file.
struct TProvenanceCheck {
    bool Found = false;
    bool Matches = true;
    std::vector<std::string> Lines;
};
// Raises std::invalid_argument when the side file is no side file of this program.
TProvenanceCheck CheckProvenance(const std::string& outputFile);

} // namespace orvane
