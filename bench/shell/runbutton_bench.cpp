// A ten-year example run from the desktop program's Run button beside the same run as
// orvane-run performs it, in one process: the window's share of a run (the progress window,
// the window system's messages, the end of the run) must stay small. Prints the ratio of the
// two times at the end (target: at most 1.3).
#include "app/application.h"
#include "files/fileio.h"
#include "run/run.h"
#include "shell/mainwindow.h"
#include "support/benchdialogs.h"
#include "support/benchinput.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

namespace orvane {
namespace {

// Each benchmark passes its own file name, so neither writes over the other's output in the shared
// temporary directory.
std::string OutputFile(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// Sets up the window once, outside the timed loop: files opened, times entered, options set. After
// that only the click on Run is timed.
void BM_RunButton(benchmark::State& state, const bench::TExampleRun& example) {
    bench::TBenchDialogs dialogs;
    TOrvaneApp app(dialogs);
    TFmShellMain& main = app.MainWindow();
    const std::string out = OutputFile("orvane-bench-button.out");
    main.OpenFiles({QString::fromStdString(example.ParamFile),
                    QString::fromStdString(example.DriverFile), QString::fromStdString(out)});
    // setText does not make the field lose focus, so the exit handler is called by hand after each
    // text. The start time goes in before the stop time.
    main.MEStartTime->setText(QString::number(example.Time_Start));
    main.MEStartTimeExit();
    main.MEStopTime->setText(QString::number(example.Time_Stop));
    main.MEStopTimeExit();
    TSession& session = app.Session();
    // The options are copied, changed and set back whole, so those not named here keep the
    // session's values.
    TRunOptions options = session.Options();
    options.NormalRun = false;
    options.RepeatDrivers = true;
    options.RepeatDriveTime = example.RepeatDriveTime;
    session.SetRunOptions(options);
    // Copied before the first run; each iteration puts these states back, so every run starts from
    // the same point instead of where the last one ended.
    const auto startStates = std::make_unique<StateArray>(session.State().Stat);
    for (auto _ : state) {
        state.PauseTiming();
        session.RestoreStates(*startStates);
        state.ResumeTiming();
        main.BtnRunClick();
    }
    // The click gives no outcome here, so success is read from the session: a complete run with at
    // least one row in its table.
    if (!session.RunComplete() || session.Table().DataRowCount() == 0)
        state.SkipWithError("the run failed");
    std::filesystem::remove(out);
}

// What orvane-run does: the core run with its hooks, no windows.
void BM_Runner(benchmark::State& state, const bench::TExampleRun& example) {
    auto s = std::make_unique<TModelState>();
    double residual = 0.0;
    ReadParamFile(*s, example.ParamFile, residual);
    const auto startStates = std::make_unique<StateArray>(s->Stat);
    s->DriverFilename = example.DriverFile;
    s->OutFilename = OutputFile("orvane-bench-runner.out");
    s->Time_Start = example.Time_Start;
    s->Time_Stop = example.Time_Stop;
    s->RunOptions.NormalRun = false;
    s->RunOptions.RepeatDrivers = true;
    s->RunOptions.RepeatDriveTime = example.RepeatDriveTime;
    // The lookup is built on the line list, so the list comes first. These objects outlast the
    // loop and serve every iteration; only the TSimulationRun is new each time.
    TDriverList lines;
    TDriverLookup lookup(lines, s->ModelDef.NumDrive);
    auto table = std::make_unique<TOutputTable>(s->ModelDef, s->Drive, s->Stat, s->Proc);
    table->OutFilename = s->OutFilename;
    auto initial = std::make_unique<StateArray>();
    // Nothing here sets this flag, so the hook never stops a run. Being volatile, it is still read
    // at each call, and the cost of that check stays in the time.
    volatile bool interrupted = false;
    TRunHooks hooks;
    hooks.Progress = [](int) {};
    hooks.ProcessMessages = [&] {
        if (interrupted) s->StopRun = true;
    };
    for (auto _ : state) {
        state.PauseTiming();
        // Restoring the states and building the run object happen with the clock stopped, so only
        // Execute is timed.
        s->Stat = *startStates;
        TSimulationRun run(*s, *table, lines, lookup, *initial);
        state.ResumeTiming();
        if (run.Execute(hooks).Failed) state.SkipWithError("the run failed");
    }
    std::filesystem::remove(s->OutFilename);
}

// Keeps the time of each benchmark to print the ratio at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // A later entry under the same name replaces the earlier one. With repetitions the library
        // reports the aggregates after the single runs, so the median is what stays. The function
        // name leaves out suffixes such as the minimum time, so the plain registered name finds
        // the entry.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                Times[run.run_name.function_name] = {run.GetAdjustedRealTime(),
                                                     run.GetAdjustedCPUTime()};
    }
    // Real and CPU time of each benchmark, by its name.
    std::map<std::string, std::pair<double, double>> Times;
};

} // namespace
} // namespace orvane

int main(int argc, char** argv) {
    // The window tests' platform: no window system needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt reads the platform variable while this object is constructed, so it is set before. The
    // constructor also takes Qt's own options out of argv; otherwise the check for unrecognized
    // arguments below would reject them.
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::vector<std::string> names;
    for (const orvane::bench::TExampleRun& example : orvane::bench::ExampleRuns()) {
        for (const char* kind : {"BM_Runner", "BM_RunButton"}) {
            const std::string name = std::string(kind) + "/" + example.Name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         kind[3] == 'R' && kind[4] == 'u' ? orvane::BM_Runner
                                                                          : orvane::BM_RunButton,
                                         example)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2.0);
        }
        names.push_back(example.Name);
    }
    orvane::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string& name : names) {
        const auto runner = reporter.Times.find("BM_Runner/" + name);
        const auto button = reporter.Times.find("BM_RunButton/" + name);
        // A benchmark filter on the command line can leave out one of the pair; no ratio is
        // printed then.
        if (runner == reporter.Times.end() || button == reporter.Times.end()) continue;
        // Both times are per iteration in milliseconds, so the unit cancels: 120 over 100 prints
        // 1.200. The target is only printed; a higher ratio does not change the exit code.
        std::printf("Run button / orvane-run, %s: %.3f real time, %.3f CPU time (target: at "
                    "most 1.3)\n",
                    name.c_str(), button->second.first / runner->second.first,
                    button->second.second / runner->second.second);
    }
    benchmark::Shutdown();
    return 0;
}
