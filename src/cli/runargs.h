// The files, times and options of a run on the command line, shared by the commands that run
// the model: run itself, calibrate and sensitivity take them with the same names, help and
// checks, and open the session the same way.
#pragma once

#include "run/runrequest.h"
#include "session/session.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace orvane::cli {

struct TRunArgs {
    std::string ParamFile;
    std::string DriverFile;
    TRunRequest Request; // the times and the settings of the options window
    std::vector<std::string> Sets;
};

// What the run options hold besides the files, times and settings of an analysis.
struct TOutputArgs {
    std::string* OutputFile = nullptr; // --output, when the command writes an output file
    const char* OutputHelp = "";
};

// Adds --params, --drivers, --start, --stop, every option of the Run and Output Options window
// and --set to `cmd`. With an output file: --output, --write-every and --no-output-file too.
void AddRunArgs(CLI::App* cmd, TRunArgs& args, const TOutputArgs& output = {});

// The settings checked before any file is read (as run checks them), then the parameter file
// read, the sets applied, the driver file read and checked, and the settings applied. Raises
// EOptionError for a refused setting and the files' errors (naming the file and the line).
void OpenRunArgs(TSession& session, const TRunArgs& args);

} // namespace orvane::cli
