// orvane-run run: one run exactly as the desktop program's Run button performs it, starting
// from the parameter file's values, with every setting of the Run and Output Options
// window available as an option. An option that the window would correct is refused with
// the window's message, so that a script never gets a silently different run.
#include "cli/commands.h"
#include "cli/common.h"
#include "files/fileio.h"
#include "model/numtext.h"
#include "run/run.h"
#include "run/runrequest.h"
#include "session/session.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>

#include <unistd.h>

namespace orvane::cli {

namespace {

volatile std::sig_atomic_t InterruptRequested = 0;

extern "C" void OnInterrupt(int) {
    InterruptRequested = 1;
}

struct TRunCommandOptions {
    std::string ParamFile;
    std::string DriverFile;
    std::optional<std::string> OutputFile; // empty: --output was not given
    TRunRequest Request;                   // the times and the settings of the options window
    std::vector<std::string> Sets;
    bool Quiet = false;
};

class TProgressBar {
public:
    explicit TProgressBar(bool enabled) : FEnabled(enabled) {}
    ~TProgressBar() { Finish(); }
    void Show(int percent) {
        if (!FEnabled || percent == FLast) return;
        FLast = percent;
        constexpr int width = 40;
        const int filled = percent * width / 100;
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(width - filled), '.') << "] " << percent
                  << "%" << std::flush;
    }
    void Finish() {
        if (FEnabled && FLast >= 0) std::cerr << "\r" << std::string(50, ' ') << "\r" << std::flush;
        FLast = -1;
    }

private:
    bool FEnabled;
    int FLast = -1;
};

int RunCommand(const TRunCommandOptions& c) {
    if (!c.OutputFile && !c.Request.NoOutputFile)
        throw EUsageError("--output is required (or --no-output-file, to keep the output in "
                          "memory only)");
    TSession session;
    const TRunSettings settings = ReadRunRequest(c.Request, session.Options());
    session.OpenParamFile(c.ParamFile);
    session.ApplySets(c.Sets);
    session.OpenDriverFile(c.DriverFile);
    // Without --output the table never goes to a file, not even when it grows too large.
    const bool named = c.OutputFile.has_value();
    const std::string output = c.OutputFile.value_or("");
    if (named) CheckOutputFile(output, {c.ParamFile, c.DriverFile});
    session.NameOutputFile(output);
    session.ApplyRunSettings(settings);
    const TModelState& s = session.State();

    TProgressBar bar(!c.Quiet && ::isatty(STDERR_FILENO) == 1);
    InterruptRequested = 0;
    auto previousHandler = std::signal(SIGINT, OnInterrupt);
    TRunHooks hooks;
    hooks.Progress = [&bar](int percent) { bar.Show(percent); };
    hooks.ProcessMessages = [&session] {
        if (InterruptRequested) session.CancelRun();
    };
    // No file to flush a full table to: the rows go before the table would write them.
    if (!named)
        hooks.StoringRow = [&session](double) {
            if (session.Table().RowCount() + 1 >= TOutputTable::RowLimit) session.ClearOutput();
        };

    const auto begin = std::chrono::steady_clock::now();
    TRunOutcome outcome;
    try {
        outcome = session.Run(hooks);
    } catch (const std::exception& e) {
        // Only loading the driver file comes before the run's own error handling (the output
        // file was checked above).
        std::signal(SIGINT, previousHandler);
        bar.Finish();
        throw std::runtime_error(FileError("driver file", c.DriverFile, e));
    }
    std::signal(SIGINT, previousHandler);
    bar.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    const TRunOptions& o = s.RunOptions;
    // Rows leave the table by periodic writes and flushes; the final write (when it
    // succeeded) wrote the rest.
    const std::int64_t inMemory = session.Table().DataRowCount();
    const std::int64_t written =
        outcome.RowsStored - inMemory + (outcome.FinalWriteDone ? inMemory : 0);

    if (!outcome.DriverFieldWarning.empty())
        std::cerr << "orvane-run: warning: " << outcome.DriverFieldWarning << "\n";
    if (outcome.PastDriverEnd) {
        const std::string period = FormatGeneral(outcome.LastDriverTime, 15);
        std::cerr << "orvane-run: warning: "
                  << PastDriverEndMessage(outcome.LastDriverTime, "--repeat-drivers " + period)
                  << "\n";
    }
    if (outcome.LargeOutput)
        std::cerr
            << "orvane-run: warning: Output was very large. To prevent a system crash, output "
               "was written to the output file and removed from memory during the run.\n";
    if (outcome.Failed) {
        std::cerr << "orvane-run: the run failed at time " << FormatGeneral(s.Time, 15) << ": "
                  << outcome.ErrorMessage << "\n";
    } else if (outcome.Cancelled) {
        std::cerr << "orvane-run: the run was interrupted at time " << FormatGeneral(s.Time, 15)
                  << "\n";
    }
    std::cout << (outcome.Failed      ? "Stopped"
                  : outcome.Cancelled ? "Interrupted"
                                      : "Finished")
              << " at time " << FormatGeneral(s.Time, 15) << ": ";
    if (o.OutputFile)
        std::cout << written << " rows written to " << output;
    else if (written > 0) // the table grew too large and went to the named file
        std::cout << outcome.RowsStored << " rows computed, " << written << " of them written to "
                  << output << " as the table grew too large";
    else
        std::cout << outcome.RowsStored << " rows computed, no output file";
    std::cout << " in " << FormatGeneral(seconds, 3) << " s\n";
    return outcome.Failed || outcome.Cancelled ? ExitFailure : 0;
}

} // namespace

void AddRunCommand(CLI::App& app, int& exitCode) {
    auto c = std::make_shared<TRunCommandOptions>();
    CLI::App* cmd = app.add_subcommand(
        "run",
        "Run the model from the parameter file's values, as the desktop program's Run button "
        "does, and write the output file.");
    cmd->add_option("--params,-p", c->ParamFile, "Parameter file (.par)")->required();
    cmd->add_option("--drivers,-d", c->DriverFile, "Driver file (.drr)")->required();
    cmd->add_option("--output,-o", c->OutputFile,
                    "Output file (.out), replaced by the run (not needed with --no-output-file)");
    cmd->add_option("--start", c->Request.Start, "Start time: a whole number of days, 0 or more")
        ->required();
    cmd->add_option("--stop", c->Request.Stop,
                    "Stop time: a whole number of days after the start; the run "
                    "ends one time step past it")
        ->required();
    cmd->add_option("--time-step", c->Request.TimeStep, "Integrator time step in days (default 1)");
    cmd->add_option("--discrete-step", c->Request.DiscreteStep,
                    "Discrete time step, a multiple of the time step (default 1)");
    cmd->add_option("--error-multiplier", c->Request.ErrorMultiplier,
                    "Error multiplier of the step control, a whole number; larger values allow "
                    "larger errors (default 1)");
    cmd->add_option("--output-step", c->Request.OutputStep,
                    "Output interval, a multiple of the time step (default 1)");
    cmd->add_option("--output-offset", c->Request.OutputOffset,
                    "Time of the first output row, a whole number (default 0: from the start, "
                    "with an initial row)");
    cmd->add_flag("--end-of-run-only", c->Request.EndOfRunOnly,
                  "Store output at the end of the run only");
    cmd->add_option("--write-every", c->Request.WriteEvery,
                    "Append the output to the file every this many days during the run");
    cmd->add_option("--repeat-drivers", c->Request.RepeatDrivers,
                    "Repeat the driver series every N days (a whole number)");
    cmd->add_option("--reset-states", c->Request.ResetStates,
                    "Reset the states marked Reset in the parameter file to their start values "
                    "every T days");
    cmd->add_flag("--hold-states", c->Request.HoldStates,
                  "Hold the states marked Holdconstant in the parameter file constant");
    cmd->add_flag("--no-output-file", c->Request.NoOutputFile,
                  "Keep the output in memory only (nothing is written, unless --output names a "
                  "file and the table grows too large)");
    cmd->add_option("--set", c->Sets,
                    "SYMBOL=VALUE: set a parameter or an initial state value before the run "
                    "(repeatable)");
    cmd->add_flag("--quiet,-q", c->Quiet, "No progress bar");
    cmd->callback([c, &exitCode] { exitCode = RunCommand(*c); });
}

} // namespace orvane::cli
