/*
 * Takes a model run from command-line options to its closing warnings. AddRunOptions binds the
 * options to a TRunCommandOptions, PrepareRun checks them and loads the session, RunWithProgress
 * runs it, and WarnAboutRun reports what the outcome holds. The options struct must outlive
 * parsing, since the options write into its fields. RememberCommandLine has to run before
 * PrepareRun, which hands the stored text to the session as the run's origin. Ctrl-C travels
 * through a global flag that the run polls by way of a hook.
 */
#include "cli/runsetup.h"

#include "cli/commands.h"
#include "cli/common.h"
#include "model/numtext.h"

#include <csignal>
#include <iostream>
#include <stdexcept>

#include <unistd.h>

namespace orvane::cli {

namespace {

// Written by the signal handler and read by the run's hook; sig_atomic_t is a type a handler may
// write, and volatile makes each poll read it afresh.
volatile std::sig_atomic_t InterruptRequested = 0;

// Does nothing but set the flag, because little else is allowed inside a signal handler; the
// session is cancelled later, from ordinary code.
extern "C" void OnInterrupt(int) {
    InterruptRequested = 1;
}

// Draws over a single line of standard error by returning to its start each time. FLast is the
// percentage on screen, or -1 when nothing is drawn.
class TProgressBar {
public:
    explicit TProgressBar(bool enabled) : FEnabled(enabled) {}
    ~TProgressBar() { Finish(); }
    void Show(int percent) {
        if (!FEnabled || percent == FLast) return;
        FLast = percent;
        constexpr int width = 40;
        // Whole-number division rounds down: 37 percent gives 37 * 40 / 100 = 14 marks and 26
        // dots. The percentage must lie between 0 and 100, or one of the two counts turns negative
        // and becomes a huge string length.
        const int filled = percent * width / 100;
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(width - filled), '.') << "] " << percent
                  << "%" << std::flush;
    }
    void Finish() {
        // 50 blanks cover the longest bar, which is 47 characters at 100%. Resetting FLast makes a
        // second call print nothing, so an explicit call and the destructor can both happen.
        if (FEnabled && FLast >= 0) std::cerr << "\r" << std::string(50, ' ') << "\r" << std::flush;
        FLast = -1;
    }

private:
    bool FEnabled;
    int FLast = -1;
};

// Ctrl-C cancels the run while it lives; the handler before is put back afterwards.
class TInterruptAsCancel {
public:
    TInterruptAsCancel() {
        // Cleared before the handler is installed: a Ctrl-C left over from an earlier run would
        // cancel this one at once, and clearing afterwards could lose a new one.
        InterruptRequested = 0;
        FPrevious = std::signal(SIGINT, OnInterrupt);
    }
    ~TInterruptAsCancel() { std::signal(SIGINT, FPrevious); }
    // Not copyable, since each copy's destructor would put the previous handler back, possibly
    // while the run is still going.
    TInterruptAsCancel(const TInterruptAsCancel&) = delete;
    TInterruptAsCancel& operator=(const TInterruptAsCancel&) = delete;

private:
    void (*FPrevious)(int) = nullptr;
};

} // namespace

std::vector<CLI::Option*> AddRunOptions(CLI::App& cmd, TRunCommandOptions& c,
                                        TRunOptionRules rules) {
    std::vector<CLI::Option*> added;
    // Adds an option that is compulsory only when the rules say so; the lambda named option
    // further down records its option without that rule.
    const auto input = [&](CLI::Option* option) {
        if (rules.InputsRequired) option->required();
        added.push_back(option);
    };
    input(cmd.add_option("--params,-p", c.ParamFile, "Parameter file (.par)"));
    input(cmd.add_option("--drivers,-d", c.DriverFile, "Driver file (.drr)"));
    // Not marked as required even for the run command, because whether it is needed depends on
    // --no-output-file; PrepareRun checks the pair after parsing.
    if (rules.Output != TOutputOptions::None)
        added.push_back(cmd.add_option(
            "--output,-o", c.OutputFile,
            rules.Output == TOutputOptions::Run
                ? "Output file (.out), replaced by the run (not needed with --no-output-file)"
                : "Output file (.out) to write the run's rows to; none by default"));
    input(cmd.add_option("--start", c.Request.Start,
                         "Start time: a whole number of days, 0 or more"));
    input(cmd.add_option("--stop", c.Request.Stop,
                         "Stop time: a whole number of days after the start; the run "
                         "ends one time step past it"));
    const auto option = [&](CLI::Option* o) { added.push_back(o); };
    option(cmd.add_option("--time-step", c.Request.TimeStep,
                          "Integrator time step in days (default 1)"));
    option(cmd.add_option("--discrete-step", c.Request.DiscreteStep,
                          "Discrete time step, a multiple of the time step (default 1)"));
    option(cmd.add_option("--error-multiplier", c.Request.ErrorMultiplier,
                          "Error multiplier of the step control, a whole number; larger values "
                          "allow larger errors (default 1)"));
    option(cmd.add_option("--output-step", c.Request.OutputStep,
                          "Output interval, a multiple of the time step (default 1)"));
    option(cmd.add_option("--output-offset", c.Request.OutputOffset,
                          "Time of the first output row, a whole number (default 0: from the "
                          "start, with an initial row)"));
    option(cmd.add_flag("--end-of-run-only", c.Request.EndOfRunOnly,
                        "Store output at the end of the run only"));
    if (rules.Output != TOutputOptions::None)
        option(cmd.add_option("--write-every", c.Request.WriteEvery,
                              "Append the output to the file every this many days during the "
                              "run"));
    option(cmd.add_option("--repeat-drivers", c.Request.RepeatDrivers,
                          "Repeat the driver series every N days (a whole number)"));
    option(cmd.add_option("--reset-states", c.Request.ResetStates,
                          "Reset the states marked Reset in the parameter file to their start "
                          "values every T days"));
    option(cmd.add_flag("--hold-states", c.Request.HoldStates,
                        "Hold the states marked Holdconstant in the parameter file constant"));
    if (rules.Output == TOutputOptions::Run)
        option(cmd.add_flag("--no-output-file", c.Request.NoOutputFile,
                            "Keep the output in memory only (nothing is written, unless --output "
                            "names a file and the table grows too large)"));
    option(cmd.add_option("--set", c.Sets,
                          "SYMBOL=VALUE: set a parameter or an initial state value before the "
                          "run (repeatable)"));
    option(cmd.add_flag("--quiet,-q", c.Quiet, "No progress bar"));
    return added;
}

namespace {
// The static inside the function holds the bare program name until RememberCommandLine replaces
// it.
std::string& CommandLineText() {
    static std::string text = "orvane-run";
    return text;
}
} // namespace

void RememberCommandLine(int argc, char** argv) {
    std::string text = "orvane-run";
    // Starts at 1 because the fixed program name stands in for argv[0], whatever path was used to
    // start it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument needs quotes too, or it would vanish from the text; it comes out as
        // ''.
        const bool quote = arg.empty() || arg.find_first_of(" \t'\"\\$") != std::string::npos;
        text += " ";
        if (!quote) {
            text += arg;
            continue;
        }
        text += "'";
        // A single quote cannot stand inside single quotes in a shell, so the quoting is closed,
        // an escaped quote added and the quoting reopened: it's becomes 'it'\''s'.
        for (const char ch : arg) text += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        text += "'";
    }
    CommandLineText() = text;
}

const std::string& CommandLine() {
    return CommandLineText();
}

void PrepareRun(TSession& session, const TRunCommandOptions& c, TOutputOptions output) {
    session.SetRunOrigin(CommandLine());
    // Only the run command insists on a choice; with the other output modes, a missing file name
    // simply means that none is written.
    if (output == TOutputOptions::Run && !c.OutputFile && !c.Request.NoOutputFile)
        throw EUsageError("--output is required (or --no-output-file, to keep the output in "
                          "memory only)");
    // Not const, because the branch without an output file still changes it below.
    TRunSettings settings = ReadRunRequest(c.Request, session.Options());
    session.OpenParamFile(c.ParamFile);
    session.ApplySets(c.Sets);
    session.OpenDriverFile(c.DriverFile);
    if (c.OutputFile) {
        CheckOutputFile(*c.OutputFile, {c.ParamFile, c.DriverFile});
        session.NameOutputFile(*c.OutputFile);
    } else {
        // No file named: the table never goes to a file, not even when it grows too large.
        settings.RunOptions.OutputFile = false;
    }
    // Comes last so that the session receives the OutputFile setting as changed above.
    session.ApplyRunSettings(settings);
}

TRunOutcome RunWithProgress(TSession& session, const TRunCommandOptions& c) {
    // Drawn only when standard error is a terminal, so that redirected logs hold no carriage
    // returns or bars.
    TProgressBar bar(!c.Quiet && ::isatty(STDERR_FILENO) == 1);
    // Declared after the bar and so destroyed before it: the previous Ctrl-C handler is back
    // before the bar is wiped. It must stay in scope for the whole of the run.
    TInterruptAsCancel interrupt;
    TRunHooks hooks;
    hooks.Progress = [&bar](int percent) { bar.Show(percent); };
    hooks.ProcessMessages = [&session] {
        // The flag is not cleared here, so the cancel request is repeated at each poll until the
        // run ends.
        if (InterruptRequested) session.CancelRun();
    };
    // No file to flush a full table to: the rows go before the table would write them.
    if (!c.OutputFile)
        hooks.StoringRow = [&session](double) {
            // Acts one row early: with a limit of 1000, the table is emptied when it holds 999
            // rows and another is about to be stored. After a long run it therefore holds only the
            // rows since the last emptying.
            if (session.Table().RowCount() + 1 >= TOutputTable::RowLimit) session.ClearOutput();
        };
    try {
        return session.Run(hooks);
    } catch (const std::exception& e) {
        // Only loading the driver file comes before the run's own error handling (the output
        // file was checked when it was named).
        bar.Finish();
        // Rethrown as a plain runtime error, so main ends with exit code 1.
        throw std::runtime_error(FileError("driver file", c.DriverFile, e));
    }
}

void WarnAboutRun(const TRunOutcome& outcome) {
    // The tests are independent, so one run can give several warnings.
    if (!outcome.DriverFieldWarning.empty())
        std::cerr << "orvane-run: warning: " << outcome.DriverFieldWarning << "\n";
    if (outcome.PastDriverEnd) {
        // The same time serves in the message and in the suggested option: a last driver time of
        // 365 suggests --repeat-drivers 365.
        const std::string period = FormatGeneral(outcome.LastDriverTime, 15);
        std::cerr << "orvane-run: warning: "
                  << PastDriverEndMessage(outcome.LastDriverTime, "--repeat-drivers " + period)
                  << "\n";
    }
    if (!outcome.SideFileError.empty())
        std::cerr << "orvane-run: warning: the side file that says where the output came from "
                     "was not written: "
                  << outcome.SideFileError << "\n";
    if (outcome.LargeOutput)
        std::cerr
            << "orvane-run: warning: Output was very large. To prevent a system crash, output "
               "was written to the output file and removed from memory during the run.\n";
}

} // namespace orvane::cli
