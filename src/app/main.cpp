// orvane: the desktop program.
//
//   orvane [OPTIONS] [PARAMFILE [DRIVERFILE [OUTPUTFILE]]]
//
// names the files as if they had been typed into the main window's three boxes, and takes
// the start and stop times and the run options of orvane-run run, with the same checks.
#include "app/application.h"
#include "run/runrequest.h"
#include "shell/mainwindow.h"
#include "shell/projectfiles.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// The application object of Qt, which shows an error that escaped an event handler instead
// of ending the program.
class TGuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    orvane::TUserDialogs* Dialogs = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            Report(QString::fromStdString(e.what()));
        } catch (...) {
            Report(QStringLiteral("An unknown error occurred."));
        }
        return false;
    }

private:
    void Report(const QString& text) {
        if (Dialogs) Dialogs->ReportError(activeWindow(), text);
    }
};

const char* const UsageLine =
    "usage: orvane [OPTIONS] [PARAMFILE [DRIVERFILE [OUTPUTFILE]] | PROJECT.orvane] (orvane "
    "--help tells more)\n";

// Qt's own options (one dash), which the window system takes; the ones before the slash
// take a value.
bool IsQtOption(const std::string& arg, bool& takesValue) {
    static const char* const withValue[] = {
        "-platform",     "-platformpluginpath", "-platformtheme", "-plugin",     "-qwindowgeometry",
        "-qwindowtitle", "-qwindowicon",        "-style",         "-stylesheet", "-session",
        "-display",      "-geometry",           "-title"};
    static const char* const alone[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    for (const char* o : withValue)
        if (arg == o) return takesValue = true;
    for (const char* o : alone)
        if (arg == o) return !(takesValue = false);
    return false;
}

struct TCommandLine {
    std::vector<std::string> Files;
    orvane::TRunRequest Request;
    bool Version = false;
};

void AddOptions(CLI::App& app, TCommandLine& c) {
    app.add_option("FILES", c.Files,
                   "The parameter, driver and output files, as if typed into the main window's "
                   "boxes; or a project (.orvane), opened as it was saved")
        ->expected(0, 3)
        ->type_name("FILE");
    orvane::TRunRequest& r = c.Request;
    app.add_option("--start", r.Start, "Start time: a whole number of days, 0 or more (box: 1)");
    app.add_option("--stop", r.Stop, "Stop time: a whole number of days after the start (box: 2)");
    app.add_option("--time-step", r.TimeStep, "Integrator time step in days (default 1)");
    app.add_option("--discrete-step", r.DiscreteStep,
                   "Discrete time step, a multiple of the time step (default 1)");
    app.add_option("--error-multiplier", r.ErrorMultiplier,
                   "Error multiplier of the step control, a whole number (default 1)");
    app.add_option("--output-step", r.OutputStep,
                   "Output interval, a multiple of the time step (default 1)");
    app.add_option("--output-offset", r.OutputOffset, "Time of the first output row");
    app.add_flag("--end-of-run-only", r.EndOfRunOnly, "Store output at the end of the run only");
    app.add_option("--write-every", r.WriteEvery,
                   "Append the output to the file every this many days during the run");
    app.add_option("--repeat-drivers", r.RepeatDrivers,
                   "Repeat the driver series every N days (a whole number)");
    app.add_option("--reset-states", r.ResetStates,
                   "Reset the states marked Reset to their start values every T days");
    app.add_flag("--hold-states", r.HoldStates, "Hold the states marked Holdconstant constant");
    app.add_flag("--no-output-file", r.NoOutputFile, "Keep the output in memory only");
    app.add_flag("--version", c.Version, "Print the program's version and end");
}

} // namespace

int main(int argc, char** argv) {
    // Qt's own options go to Qt; every other argument is the program's.
    std::vector<char*> qtArgs{argv[0]};
    std::vector<std::string> ours;
    for (int i = 1; i < argc; ++i) {
        bool takesValue = false;
        if (IsQtOption(argv[i], takesValue)) {
            qtArgs.push_back(argv[i]);
            if (takesValue && i + 1 < argc) qtArgs.push_back(argv[++i]);
        } else {
            ours.emplace_back(argv[i]);
        }
    }

    TCommandLine c;
    CLI::App cli{"orvane: the desktop program for the Fenwort 13.1 soil and plant model. The "
                 "options set the start and stop times and the run options as orvane-run run "
                 "takes them, as if typed into the main window and the options window.",
                 "orvane"};
    AddOptions(cli, c);
    orvane::TRunSettings settings;
    bool haveSettings = false;
    try {
        std::vector<std::string> reversed(ours.rbegin(), ours.rend());
        cli.parse(reversed);
        if (c.Version) {
            std::printf("orvane %s (Fenwort 13.1)\n", ORVANE_VERSION);
            return 0;
        }
        orvane::TRunRequest& r = c.Request;
        const bool anyOption = !r.Start.empty() || !r.Stop.empty() || r.TimeStep ||
                               r.DiscreteStep || r.ErrorMultiplier || r.OutputStep ||
                               r.OutputOffset || r.EndOfRunOnly || r.WriteEvery ||
                               r.RepeatDrivers || r.ResetStates || r.HoldStates || r.NoOutputFile;
        if (anyOption) {
            // The boxes' first texts where no time is given.
            if (r.Start.empty()) r.Start = "1";
            if (r.Stop.empty()) r.Stop = "2";
            settings = orvane::ReadRunRequest(r, orvane::TRunOptions{});
            haveSettings = true;
        }
    } catch (const CLI::CallForHelp&) {
        std::fputs(cli.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "orvane: error: %s\n%s", e.what(), UsageLine);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane: error: %s\n%s", e.what(), UsageLine);
        return 2;
    }

    // Assistive technology may read and drive every window even where the desktop has not
    // announced a screen reader (a session started before it, a test harness).
    if (qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    int qtArgc = static_cast<int>(qtArgs.size());
    qtArgs.push_back(nullptr);
    TGuardedApplication qapp(qtArgc, qtArgs.data());
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // The program moves to its own folder at start-up: names given here count from the
    // folder it was started in.
    QStringList files;
    for (const std::string& file : c.Files) {
        const QString name = QString::fromLocal8Bit(file.c_str());
        files << (name.isEmpty() ? name : QFileInfo(name).absoluteFilePath());
    }

    orvane::TQtUserDialogs dialogs;
    qapp.Dialogs = &dialogs;
    orvane::TOrvaneApp app(dialogs);
    orvane::TFmShellMain& main = app.MainWindow();
    QObject::connect(&main, &orvane::TFmShellMain::Closed, &qapp, &QApplication::quit);
    orvane::CentreOver(&main, nullptr);
    main.show();
    // Work kept by a program that ended without closing comes first; a project or files named
    // on the command line open after it.
    main.Project->OfferRecovery();
    if (haveSettings) main.ApplyRunSettings(settings);
    main.OpenFiles(files);
    return qapp.exec();
}
