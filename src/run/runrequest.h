// A run as a user asks for it from a command line or a script: the start and stop times and
// every setting of the Run and Output Options window, given as text, checked the way the
// window checks what is typed into it. A value that the window would correct is refused
// with the window's message instead, so that a script never gets a silently different run.
// Also one evaluation of the equations as a user asks for it. orvane-run and the Python
// module both go through here, and say the same.
#pragma once

#include "files/fileio.h"
#include "model/stypes.h"
#include "run/runoptions.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A setting of a run that is not valid, or that the options window would correct.
class EOptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every field is the text the user gave; an empty optional leaves the program's default.
struct TRunRequest {
    std::string Start;
    std::string Stop;
    std::optional<std::string> TimeStep;
    std::optional<std::string> DiscreteStep;
    std::optional<std::string> ErrorMultiplier;
    std::optional<std::string> OutputStep;
    std::optional<std::string> OutputOffset;
    bool EndOfRunOnly = false;
    std::optional<std::string> WriteEvery;
    std::optional<std::string> RepeatDrivers;
    std::optional<std::string> ResetStates;
    bool HoldStates = false;
    bool NoOutputFile = false;
    TOptionNaming Naming = TOptionNaming::CommandLine;
};

// The start and stop times and the run options of a run.
struct TRunSettings {
    double Time_Start = 0.0;
    double Time_Stop = 0.0;
    TRunOptions RunOptions;
};

// The times and options of the request, starting from `options` (the program's current
// ones) for what the request leaves alone; raises EOptionError naming the option and what is
// wrong with it.
TRunSettings ReadRunRequest(const TRunRequest& request, const TRunOptions& options);

// Sets the program state's start and stop times and its run options from the request, or
// raises EOptionError (changing nothing).
void ApplyRunRequest(const TRunRequest& request, TModelState& state);

// "SYMBOL=VALUE" items: each sets the parameter, or else the initial state, of that symbol
// (symbols are case-sensitive). Raises EOptionError.
void ApplySets(const std::vector<std::string>& sets, TModelState& state,
               TOptionNaming naming = TOptionNaming::CommandLine);

// The output file of a run can be written: it is named, lies in an existing folder, is not a
// folder, and a file can be created beside it to replace it, as the all-or-nothing writer
// does (the file made to try is removed at once). Raises std::runtime_error naming the file
// and the reason, before anything of a run starts.
void CheckOutputWritable(const std::string& outputFile);

// CheckOutputWritable, and the output file must not be one of the run's input files (empty
// names are skipped; EOptionError).
void CheckOutputFile(const std::string& outputFile, std::initializer_list<std::string> inputFiles);

// Evaluates the model's equations once at `time`, as the parameter editor's process view
// does: the drivers of that time from `lines` (the driver file `driverFile`), then every
// process and derivative into state.Proc. A driver row that cannot be read raises an error
// naming the driver file; a failed evaluation raises ERuntimeError "the model's equations
// failed at time <time>: <message>".
void EvaluateOnce(TModelState& state, const TDriverList& lines, const std::string& driverFile,
                  double time, bool holdStates);

} // namespace orvane
