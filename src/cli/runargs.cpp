/*
 * Binds the run options of a command line to a TRunArgs and, once they are parsed, opens a session
 * from it. The options write straight into the caller's fields, so the struct must outlive both
 * parsing and the command's callback. Times and settings pass through ReadRunRequest and reach the
 * session last, after the files and the --set values.
 */
#include "cli/runargs.h"

namespace orvane::cli {

void AddRunArgs(CLI::App* cmd, TRunArgs& a, const TOutputArgs& output) {
    cmd->add_option("--params,-p", a.ParamFile, "Parameter file (.par)")->required();
    cmd->add_option("--drivers,-d", a.DriverFile, "Driver file (.drr)")->required();
    // A null pointer leaves out this option and the two further down that concern the output file.
    // Only the string pointed to must live on; the TOutputArgs itself may be a temporary.
    if (output.OutputFile != nullptr)
        cmd->add_option("--output,-o", *output.OutputFile, output.OutputHelp)->required();
    cmd->add_option("--start", a.Request.Start, "Start time: a whole number of days, 0 or more")
        ->required();
    cmd->add_option("--stop", a.Request.Stop,
                    "Stop time: a whole number of days after the start; the run "
                    "ends one time step past it")
        ->required();
    // The defaults named in this and the following help texts are words only: an option not given
    // leaves its field as TRunRequest initialised it.
    cmd->add_option("--time-step", a.Request.TimeStep, "Integrator time step in days (default 1)");
    cmd->add_option("--discrete-step", a.Request.DiscreteStep,
                    "Discrete time step, a multiple of the time step (default 1)");
    cmd->add_option("--error-multiplier", a.Request.ErrorMultiplier,
                    "Error multiplier of the step control, a whole number; larger values allow "
                    "larger errors (default 1)");
    cmd->add_option("--output-step", a.Request.OutputStep,
                    "Output interval, a multiple of the time step (default 1)");
    cmd->add_option("--output-offset", a.Request.OutputOffset,
                    "Time of the first output row, a whole number (default 0: from the start, "
                    "with an initial row)");
    cmd->add_flag("--end-of-run-only", a.Request.EndOfRunOnly,
                  "Store output at the end of the run only");
    if (output.OutputFile != nullptr)
        cmd->add_option("--write-every", a.Request.WriteEvery,
                        "Append the output to the file every this many days during the run");
    cmd->add_option("--repeat-drivers", a.Request.RepeatDrivers,
                    "Repeat the driver series every N days (a whole number)");
    cmd->add_option("--reset-states", a.Request.ResetStates,
                    "Reset the states marked Reset in the parameter file to their start values "
                    "every T days");
    cmd->add_flag("--hold-states", a.Request.HoldStates,
                  "Hold the states marked Holdconstant in the parameter file constant");
    if (output.OutputFile != nullptr)
        cmd->add_flag("--no-output-file", a.Request.NoOutputFile,
                      "Keep the output in memory only (nothing is written unless the table grows "
                      "too large)");
    // The target is a vector, so repeated --set options add up instead of replacing each other.
    cmd->add_option("--set", a.Sets,
                    "SYMBOL=VALUE: set a parameter or an initial state value before the run "
                    "(repeatable)");
}

void OpenRunArgs(TSession& session, const TRunArgs& a) {
    // Kept aside until the files are open, so that a refused setting stops the command before any
    // file is read.
    const TRunSettings settings = ReadRunRequest(a.Request, session.Options());
    session.OpenParamFile(a.ParamFile);
    // After the parameter file, so that a value given with --set wins over the one in the file.
    session.ApplySets(a.Sets);
    session.OpenDriverFile(a.DriverFile);
    session.ApplyRunSettings(settings);
}

} // namespace orvane::cli
