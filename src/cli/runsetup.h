// The files, times and options of a run as `orvane-run run` takes them, for every command
// that runs the model: the same option names, the same checks, the same run through the
// session, with a progress bar on a terminal and Ctrl-C as Cancel.
//
//     TRunCommandOptions run;
//     AddRunOptions(*cmd, run);                 // at set-up
//     TSession session;
//     PrepareRun(session, run);                 // in the command's callback
//     const TRunOutcome outcome = RunWithProgress(session, run);
#pragma once

#include "run/runrequest.h"
#include "session/session.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace orvane::cli {

struct TRunCommandOptions {
    std::string ParamFile;
    std::string DriverFile;
    std::string OutputFile; // empty: no output file (only when the command allows it)
    TRunRequest Request;    // the times and the settings of the options window
    std::vector<std::string> Sets;
    bool Quiet = false;
};

// Which of the run's options a command must be given.
struct TRunOptionRules {
    bool InputsRequired = true; // --params, --drivers, --start and --stop
    bool OutputRequired = true; // --output; without it the run writes no output file
};

// Adds --params, --drivers, --output, --start, --stop, every option of the Run and Output
// Options window, --set and --quiet to `cmd`, filling `options`. Returns the options added,
// so that a command can tell whether any was given.
std::vector<CLI::Option*> AddRunOptions(CLI::App& cmd, TRunCommandOptions& options,
                                        TRunOptionRules rules = {});

// The session made ready for the run: the parameter file read, the --set values applied, the
// driver file read, the output file named (none: no output file is written), the times and
// options set. Raises what the session raises (EOptionError for a refused option).
void PrepareRun(TSession& session, const TRunCommandOptions& options);

// Runs the session's run with a progress bar on a terminal (unless Quiet) and Ctrl-C as the
// Cancel button. A driver file that cannot be read raises an error naming it.
TRunOutcome RunWithProgress(TSession& session, const TRunCommandOptions& options);

} // namespace orvane::cli
