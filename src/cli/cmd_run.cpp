// orvane-run run: one run exactly as the desktop program's Run button performs it, starting
// from the parameter file's values, with every setting of the Run and Output Options
// window available as an option. An option that the window would correct is refused with
// the window's message, so that a script never gets a silently different run.
#include "cli/commands.h"
#include "cli/common.h"
#include "files/fileio.h"
#include "model/numtext.h"
#include "run/run.h"
#include "run/runoptions.h"

#include <chrono>
#include <csignal>
#include <filesystem>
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
    std::string OutputFile;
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
    std::vector<std::string> Sets;
    bool Quiet = false;
};

// A whole non-negative time, as the main window's time boxes take them.
double WholeTime(const std::string& option, const std::string& text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value) || value < 0)
        throw EUsageError(option + " must be a whole number of days, 0 or more: \"" + text + "\"");
    return value;
}

double PositiveNumber(const std::string& option, const std::string& text,
                      bool zeroAllowed = false) {
    double value = 0.0;
    if (!TryStrToFloat(text, value) || !std::isfinite(value) || value < 0.0 ||
        (value == 0.0 && !zeroAllowed))
        throw EUsageError(option + " must be a number greater than " +
                          std::string(zeroAllowed ? "or equal to " : "") + "0: \"" + text + "\"");
    return value;
}

// The options window's step check, refused instead of corrected.
template <typename Check>
void RefuseCorrection(const std::string& option, const std::string& prefix, Check check) {
    try {
        check();
    } catch (const EStepError& e) {
        throw EUsageError(option + ": " + prefix + e.what() +
                          "(The desktop program would correct the value; give a valid one.)");
    }
}

void ApplyOptions(const TRunCommandOptions& c, TModelState& s) {
    TRunOptions& o = s.RunOptions;
    s.Time_Start = WholeTime("--start", c.Start);
    s.Time_Stop = WholeTime("--stop", c.Stop);
    if (!(s.Time_Stop > s.Time_Start))
        throw EUsageError("the stop time must be greater than the start time");

    if (c.TimeStep) o.Time_Step = PositiveNumber("--time-step", *c.TimeStep);
    if (c.ErrorMultiplier) {
        std::int32_t value = 0;
        if (!TryStrToInt(*c.ErrorMultiplier, value) || value < 1)
            throw EUsageError("--error-multiplier must be a whole number of 1 or more: \"" +
                              *c.ErrorMultiplier + "\"");
        o.ErrorMult = value;
    }
    if (c.DiscreteStep) {
        double value = PositiveNumber("--discrete-step", *c.DiscreteStep);
        RefuseCorrection("--discrete-step", "",
                         [&] { CheckDiscreteStep(value, o.Time_Step, s.Time_Start, s.Time_Stop); });
        o.DiscreteStep = value;
    }
    if (c.OutputStep) {
        double value = PositiveNumber("--output-step", *c.OutputStep);
        RefuseCorrection("--output-step", "Invalid output time step. ",
                         [&] { CheckOutputStep(value, o.Time_Step, s.Time_Start, s.Time_Stop); });
        o.OutputStep = value;
    } else {
        // The window checks the output step again whenever the integrator step changes.
        double value = o.OutputStep;
        RefuseCorrection("--time-step (the output step is 1 unless --output-step is given)", "",
                         [&] { CheckOutputStep(value, o.Time_Step, s.Time_Start, s.Time_Stop); });
    }
    if (c.OutputOffset) {
        std::int32_t offset = 0;
        try {
            offset = StrToInt(*c.OutputOffset);
            CheckOutputOffset(offset, s.Time_Stop);
        } catch (const std::exception& e) {
            throw EUsageError("--output-offset: Invalid output offset. " + std::string(e.what()) +
                              "Output offset reset to simulation time step. (The desktop program "
                              "would correct the value; give a valid one.)");
        }
        o.OutputOffset = offset;
    }
    o.OutputEORonly = c.EndOfRunOnly;
    o.OutputFile = !c.NoOutputFile;
    if (c.WriteEvery) {
        o.WriteEvery = PositiveNumber("--write-every", *c.WriteEvery, true);
        o.NormalRun = false;
    }
    if (c.RepeatDrivers) {
        std::int32_t period = 0;
        if (!TryStrToInt(*c.RepeatDrivers, period) || period < 1)
            throw EUsageError("--repeat-drivers must be a whole number of days, 1 or more: \"" +
                              *c.RepeatDrivers + "\"");
        o.NormalRun = false;
        o.RepeatDrivers = true;
        o.RepeatDriveTime = period;
    }
    if (c.ResetStates) {
        o.NormalRun = false;
        o.ResetStates = true;
        o.ResetStateTime = PositiveNumber("--reset-states", *c.ResetStates);
    }
    if (c.HoldStates) {
        o.NormalRun = false;
        o.HoldStatesConstant = true;
    }
}

// --set SYMBOL=VALUE: a parameter or an initial state value, by its symbol.
void ApplySets(const std::vector<std::string>& sets, TModelState& s) {
    for (const std::string& item : sets) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            throw EUsageError("--set needs SYMBOL=VALUE: \"" + item + "\"");
        const std::string symbol = item.substr(0, eq);
        double value = 0.0;
        if (!TryStrToFloat(item.substr(eq + 1), value))
            throw EUsageError("--set " + symbol + ": " +
                              ConversionMessage(item.substr(eq + 1), "is an invalid float"));
        try {
            s.Par[GetArrayIndex(s, TVarType::vtParameter, symbol)].Value = value;
        } catch (const ESymbolError&) {
            try {
                s.Stat[GetArrayIndex(s, TVarType::vtState, symbol)].Value = value;
            } catch (const ESymbolError&) {
                throw EUsageError("--set: " + symbol + " is neither a parameter nor a state of " +
                                  s.ModelDef.ModelName + " (symbols are case-sensitive)");
            }
        }
    }
}

void CheckOutputPath(const TRunCommandOptions& c) {
    namespace fs = std::filesystem;
    const fs::path out(c.OutputFile);
    std::error_code ec;
    const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        throw std::runtime_error(InFile("output file", c.OutputFile, "its folder does not exist"));
    if (fs::is_directory(out, ec))
        throw std::runtime_error(InFile("output file", c.OutputFile, "is a folder"));
    for (const std::string& input : {c.ParamFile, c.DriverFile})
        if (fs::exists(out, ec) && fs::equivalent(out, input, ec))
            throw EUsageError("the output file \"" + c.OutputFile + "\" is the input file \"" +
                              input + "\"; the run would overwrite it");
}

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
    auto state = std::make_unique<TModelState>();
    TModelState& s = *state;
    ApplyOptions(c, s);
    LoadParameters(s, c.ParamFile);
    ApplySets(c.Sets, s);
    TDriverList driverList;
    LoadDriverFile(s, c.DriverFile, driverList);
    CheckOutputPath(c);

    s.ParamFilename = c.ParamFile;
    s.DriverFilename = c.DriverFile;
    s.OutFilename = c.OutputFile;
    TDriverLookup lookup(driverList, s.ModelDef.NumDrive);
    auto table = std::make_unique<TOutputTable>(s.ModelDef, s.Drive, s.Stat, s.Proc);
    table->OutFilename = c.OutputFile;
    table->DisplayFilename = c.OutputFile;
    auto initialStates = std::make_unique<StateArray>();

    TProgressBar bar(!c.Quiet && ::isatty(STDERR_FILENO) == 1);
    InterruptRequested = 0;
    auto previousHandler = std::signal(SIGINT, OnInterrupt);
    TRunHooks hooks;
    hooks.Progress = [&bar](int percent) { bar.Show(percent); };
    hooks.ProcessMessages = [&s] {
        if (InterruptRequested) s.StopRun = true;
    };

    const auto begin = std::chrono::steady_clock::now();
    TSimulationRun run(s, *table, driverList, lookup, *initialStates);
    TRunOutcome outcome;
    try {
        outcome = run.Execute(hooks);
    } catch (const std::exception& e) {
        // Only loading the driver file comes before the run's own error handling.
        std::signal(SIGINT, previousHandler);
        bar.Finish();
        throw std::runtime_error(FileError("driver file", c.DriverFile, e));
    }
    std::signal(SIGINT, previousHandler);
    bar.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    const TRunOptions& o = s.RunOptions;
    // Rows leave the table by flushes; the final write (when it succeeded) wrote the rest.
    const std::int64_t inMemory = table->DataRowCount();
    const std::int64_t written =
        outcome.RowsStored - inMemory + (outcome.FinalWriteDone ? inMemory : 0);

    if (outcome.LargeOutput)
        std::cerr
            << "orvane-run: warning: Output was very large. To prevent a system crash, output "
               "was written to the output file and removed from memory during the run.\n";
    if (o.WriteEvery != 0.0 && inMemory > 0)
        std::cerr << "orvane-run: note: " << inMemory
                  << " rows stored after the last periodic write (--write-every) were not written "
                     "to the output file.\n";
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
              << " at time " << FormatGeneral(s.Time, 15) << ": " << written << " rows written to "
              << (o.OutputFile || outcome.LargeOutput ? c.OutputFile : std::string("no file"))
              << " in " << FormatGeneral(seconds, 3) << " s\n";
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
    cmd->add_option("--output,-o", c->OutputFile, "Output file (.out), replaced by the run")
        ->required();
    cmd->add_option("--start", c->Start, "Start time: a whole number of days, 0 or more")
        ->required();
    cmd->add_option("--stop", c->Stop,
                    "Stop time: a whole number of days after the start; the run "
                    "ends one time step past it")
        ->required();
    cmd->add_option("--time-step", c->TimeStep, "Integrator time step in days (default 1)");
    cmd->add_option("--discrete-step", c->DiscreteStep,
                    "Discrete time step, a multiple of the time step (default 1)");
    cmd->add_option("--error-multiplier", c->ErrorMultiplier,
                    "Error multiplier of the step control, a whole number; larger values allow "
                    "larger errors (default 1)");
    cmd->add_option("--output-step", c->OutputStep,
                    "Output interval, a multiple of the time step (default 1)");
    cmd->add_option("--output-offset", c->OutputOffset,
                    "Time of the first output row, a whole number (default 0: from the start, "
                    "with an initial row)");
    cmd->add_flag("--end-of-run-only", c->EndOfRunOnly, "Store output at the end of the run only");
    cmd->add_option("--write-every", c->WriteEvery,
                    "Append the output to the file every this many days during the run");
    cmd->add_option("--repeat-drivers", c->RepeatDrivers,
                    "Repeat the driver series every N days (a whole number)");
    cmd->add_option("--reset-states", c->ResetStates,
                    "Reset the states marked Reset in the parameter file to their start values "
                    "every T days");
    cmd->add_flag("--hold-states", c->HoldStates,
                  "Hold the states marked Holdconstant in the parameter file constant");
    cmd->add_flag("--no-output-file", c->NoOutputFile,
                  "Keep the output in memory only (nothing is written unless the table grows "
                  "too large)");
    cmd->add_option("--set", c->Sets,
                    "SYMBOL=VALUE: set a parameter or an initial state value before the run "
                    "(repeatable)");
    cmd->add_flag("--quiet,-q", c->Quiet, "No progress bar");
    cmd->callback([c, &exitCode] { exitCode = RunCommand(*c); });
}

} // namespace orvane::cli
