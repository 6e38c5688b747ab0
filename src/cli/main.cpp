// orvane-run: the headless runner. The same runs as the desktop program, from the command
// line, for batch work and scripts.
#include "cli/commands.h"
#include "cli/runsetup.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    using namespace orvane::cli;
    CLI::App app{"orvane-run: runs the Fenwort 13.1 soil and plant model without windows.\n"
                 "Every command reads and writes the same files as the desktop program.",
                 "orvane-run"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every command");
    // Commands that take it hold a reference and set it for failures they report without throwing;
    // otherwise it stays 0.
    int exitCode = 0;
    // Must come before parsing, because PrepareRun reads the remembered text from within a
    // command's callback.
    RememberCommandLine(argc, argv);
    AddTemplateCommand(app);
    AddEvalCommand(app);
    AddRunCommand(app, exitCode);
    AddCheckCommand(app, exitCode);
    AddFitCommand(app);
    AddCalibrateCommand(app, exitCode);
    AddSampleCommand(app, exitCode);
    AddBandsCommand(app, exitCode);
    AddSensitivityCommand(app, exitCode);
    AddProjectCommand(app, exitCode);

    try {
        // Parsing also runs the chosen command's callback, so the handlers below catch errors of
        // the run as well as of the command line.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help requests derive from ParseError, so they are caught first; otherwise they would be
        // printed as errors.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "orvane-run: error: " << e.what() << " (see orvane-run --help)\n";
        return ExitUsage;
    } catch (const orvane::EOptionError& e) {
        // Caught ahead of the general handler, which would return 1 instead of 2.
        std::cerr << "orvane-run: error: " << e.what() << "\n";
        return ExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "orvane-run: " << e.what() << "\n";
        return ExitFailure;
    }
    return exitCode;
}
