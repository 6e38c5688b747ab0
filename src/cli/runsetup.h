// The files, times and options of a run as `orvane-run run` takes them, for every command
// that runs the model (run, fit, calibrate, sensitivity): the same option names, help and
// checks, the same run through the session, with a progress bar on a terminal and Ctrl-C as
// Cancel.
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

#include <optional>
#include <string>
#include <vector>

namespace orvane::cli {

struct TRunCommandOptions {
    std::string ParamFile;
    std::string DriverFile;
    std::optional<std::string> OutputFile; // --output, when given
    TRunRequest Request;                   // the times and the settings of the options window
    std::vector<std::string> Sets;
    bool Quiet = false;
};

// What a command offers of the output file.
enum class TOutputOptions : std::uint8_t {
    Run,      // --output (needed unless --no-output-file), --write-every, --no-output-file
    Optional, // --output (none by default), --write-every
    None      // none of them: the runs of an analysis write nothing
};

// Which of the run's options a command must be given.
struct TRunOptionRules {
    bool InputsRequired = true; // --params, --drivers, --start and --stop
    TOutputOptions Output = TOutputOptions::Run;
};

// Adds --params, --drivers, --start, --stop, every option of the Run and Output Options
// window, the output options the rules give, --set and --quiet to `cmd`, filling `options`.
// Returns the options added, so that a command can tell whether any was given.
std::vector<CLI::Option*> AddRunOptions(CLI::App& cmd, TRunCommandOptions& options,
                                        TRunOptionRules rules = {});

// The session made ready for the run: the settings checked (before any file is read), the
// parameter file read, the --set values applied, the driver file read and checked, the
// output file checked and named (none: no output file is written), the times and options
// set. Raises EUsageError for `run` without --output or --no-output-file, and what the
// session raises (EOptionError for a refused option, the files' errors naming file and line).
void PrepareRun(TSession& session, const TRunCommandOptions& options,
                TOutputOptions output = TOutputOptions::Run);

// Runs the session's run with a progress bar on a terminal (unless Quiet) and Ctrl-C as the
// Cancel button. Without an output file the table is emptied before it would write itself to
// one. A driver file that cannot be read raises an error naming it.
TRunOutcome RunWithProgress(TSession& session, const TRunCommandOptions& options);

// The command line that started orvane-run, as the side files of output files name it.
void RememberCommandLine(int argc, char** argv);
const std::string& CommandLine();

// The warnings of a run's end on standard error (driver rows of another width, a run past the
// driver file's end, a table flushed because of its size), one line each.
void WarnAboutRun(const TRunOutcome& outcome);

} // namespace orvane::cli
