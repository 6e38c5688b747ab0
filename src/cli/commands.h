// The commands of orvane-run. Each adds itself to the command line and runs when chosen.
#pragma once

#include "run/runrequest.h"

#include <CLI/CLI.hpp>

#include <string>

namespace orvane::cli {

// Exit codes: 0 success, 1 a failed run or unreadable input, 2 a wrong command line.
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

// A usage error found after parsing; reported like a command-line error, with exit code 2,
// as are the run options that the core refuses (EOptionError, an option a run would have to
// correct, for example).
class EUsageError : public EOptionError {
public:
    using EOptionError::EOptionError;
};

void AddTemplateCommand(CLI::App& app);
void AddEvalCommand(CLI::App& app);
// The run command sets exitCode (1 when the run failed or was interrupted).
void AddRunCommand(CLI::App& app, int& exitCode);
// The check command sets exitCode (1 when a file could not be read).
void AddCheckCommand(CLI::App& app, int& exitCode);
// The fit command: an output file's rows against an observation file.
void AddFitCommand(CLI::App& app);
// The analyses set exitCode (1 when interrupted, or when no run succeeded).
void AddCalibrateCommand(CLI::App& app, int& exitCode);
void AddSensitivityCommand(CLI::App& app, int& exitCode);
void AddSampleCommand(CLI::App& app, int& exitCode);
void AddBandsCommand(CLI::App& app, int& exitCode);
// project new / show.
void AddProjectCommand(CLI::App& app, int& exitCode);

} // namespace orvane::cli
