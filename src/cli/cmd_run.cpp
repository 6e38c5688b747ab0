// orvane-run run: one run exactly as the desktop program's Run button performs it, starting
// from the parameter file's values, with every setting of the Run and Output Options
// window available as an option. An option that the window would correct is refused with
// the window's message, so that a script never gets a silently different run.
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/runargs.h"
#include "files/fileio.h"
#include "model/numtext.h"
#include "run/runrequest.h"
#include "session/session.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>

#include <unistd.h>

namespace orvane::cli {

namespace {

volatile std::sig_atomic_t InterruptRequested = 0;

extern "C" void OnInterrupt(int) {
    InterruptRequested = 1;
}

struct TRunCommandOptions {
    TRunArgs Run; // the files, times, settings and sets
    std::string OutputFile;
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
    TSession session;
    OpenRunArgs(session, c.Run);
    CheckOutputFile(c.OutputFile, {c.Run.ParamFile, c.Run.DriverFile});
    session.NameOutputFile(c.OutputFile);
    const TModelState& s = session.State();

    TProgressBar bar(!c.Quiet && ::isatty(STDERR_FILENO) == 1);
    InterruptRequested = 0;
    auto previousHandler = std::signal(SIGINT, OnInterrupt);
    TRunHooks hooks;
    hooks.Progress = [&bar](int percent) { bar.Show(percent); };
    hooks.ProcessMessages = [&session] {
        if (InterruptRequested) session.CancelRun();
    };

    const auto begin = std::chrono::steady_clock::now();
    TRunOutcome outcome;
    try {
        outcome = session.Run(hooks);
    } catch (const std::exception& e) {
        // Only loading the driver file comes before the run's own error handling.
        std::signal(SIGINT, previousHandler);
        bar.Finish();
        throw std::runtime_error(FileError("driver file", c.Run.DriverFile, e));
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
    AddRunArgs(cmd, c->Run, {&c->OutputFile, "Output file (.out), replaced by the run"});
    cmd->add_flag("--quiet,-q", c->Quiet, "No progress bar");
    cmd->callback([c, &exitCode] { exitCode = RunCommand(*c); });
}

} // namespace orvane::cli
