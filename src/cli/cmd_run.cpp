// orvane-run run: one run as the desktop program's Run button performs it, starting from the
// parameter file's values, with every setting of the Run and Output Options window available
// as an option. An option that the window would correct is refused with the window's
// message, so that a script never gets a silently different run.
#include "cli/commands.h"
#include "cli/runsetup.h"
#include "model/numtext.h"
#include "session/session.h"

#include <chrono>
#include <iostream>
#include <memory>

namespace orvane::cli {

namespace {

int RunCommand(const TRunCommandOptions& c) {
    TSession session;
    PrepareRun(session, c);
    const TModelState& s = session.State();

    const auto begin = std::chrono::steady_clock::now();
    const TRunOutcome outcome = RunWithProgress(session, c);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    const TRunOptions& o = s.RunOptions;
    // Rows leave the table by periodic writes and flushes; the final write (when it
    // succeeded) wrote the rest.
    const std::int64_t inMemory = session.Table().DataRowCount();
    const std::int64_t written =
        outcome.RowsStored - inMemory + (outcome.FinalWriteDone ? inMemory : 0);
    const std::string output = c.OutputFile.value_or("");

    WarnAboutRun(outcome);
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
    AddRunOptions(*cmd, *c);
    cmd->callback([c, &exitCode] { exitCode = RunCommand(*c); });
}

} // namespace orvane::cli
