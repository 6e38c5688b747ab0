// orvane-run run: one run as the desktop program's Run button performs it, starting from the
// parameter file's values, with every setting of the Run and Output Options window available
// as an option. An option that the window would correct is refused with the window's
// message, so that a script never gets a silently different run.
#include "cli/commands.h"
#include "cli/runsetup.h"
#include "model/numtext.h"
#include "project/project.h"
#include "session/session.h"

#include <chrono>
#include <iostream>
#include <memory>

namespace orvane::cli {

namespace {

struct TRunCommand {
    TRunCommandOptions Run;
    std::string Project;
    std::vector<CLI::Option*> RunOptions;
};

int RunCommand(const TRunCommand& command) {
    TSession session;
    TRunCommandOptions c = command.Run;
    if (!command.Project.empty()) {
        // The project's setup, as its Run button would run it: no other file, time or option.
        for (const CLI::Option* option : command.RunOptions)
            if (option->count() > 0 && option->get_name() != "--quiet")
                throw EUsageError("--project runs the project's own files, times and options: " +
                                  option->get_name() + " cannot be given with it");
        for (const std::string& note : OpenProject(session, ReadProject(command.Project)))
            std::cerr << "orvane-run: warning: " << note << "\n";
        c.ParamFile = session.State().ParamFilename;
        c.DriverFile = session.State().DriverFilename;
        // The driver file read and checked row by row first, as run checks its --drivers.
        if (!c.DriverFile.empty()) session.OpenDriverFile(c.DriverFile);
        if (session.Options().OutputFile) c.OutputFile = session.State().OutFilename;
        session.SetRunOrigin(CommandLine());
        if (!session.UpdateReadiness())
            throw EUsageError("the project \"" + command.Project +
                              "\" cannot run: it needs a parameter file, a driver file, an output "
                              "file and a stop time after its start time");
    } else {
        for (const char* name : {"--params", "--drivers", "--start", "--stop"})
            for (const CLI::Option* option : command.RunOptions)
                if (option->check_name(name) && option->count() == 0)
                    throw EUsageError(std::string(name) + " is required (or --project)");
        PrepareRun(session, c);
    }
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
    auto c = std::make_shared<TRunCommand>();
    CLI::App* cmd = app.add_subcommand(
        "run",
        "Run the model from the parameter file's values, as the desktop program's Run button "
        "does, and write the output file.");
    c->RunOptions = AddRunOptions(*cmd, c->Run, {.InputsRequired = false});
    cmd->add_option("--project", c->Project,
                    "Run a project's setup (its files, times, options and values) as its Run "
                    "button would, instead of --params, --drivers, --start and --stop");
    cmd->callback([c, &exitCode] { exitCode = RunCommand(*c); });
}

} // namespace orvane::cli
