// The editors read the program state when they show it: the process view refreshing its 201
// rows, and the parameter editor and the state window opening, each drawn offscreen, must
// stay well below what a user notices. Targets: under 100 ms each.
#include "app/application.h"
#include "editors/parametereditor.h"
#include "editors/statewindow.h"
#include "shell/mainwindow.h"
#include "support/benchdialogs.h"
#include "support/benchinput.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>

#include <cstdio>
#include <filesystem>

namespace orvane {
namespace {

// The program with the first example's parameter and driver files named.
class TProgram {
public:
    TProgram() : App(Dialogs) {
        const bench::TExampleRun& example = bench::ExampleRuns().front();
        Output = (std::filesystem::temp_directory_path() / "orvane-bench-editors.out").string();
        App.MainWindow().OpenFiles({QString::fromStdString(example.ParamFile),
                                    QString::fromStdString(example.DriverFile),
                                    QString::fromStdString(Output)});
        App.MainWindow().show();
    }
    ~TProgram() { std::filesystem::remove(Output); }

    TDataForm& DataForm() { return *App.Window<TDataForm>(); }
    TFmParameter& ParameterEditor() { return *App.Window<TFmParameter>(); }

    bench::TBenchDialogs Dialogs;
    TOrvaneApp App;
    std::string Output;
};

// Update Processes' share of the process view: every row read again and the view drawn.
void BM_ProcessViewRefresh(benchmark::State& state) {
    TProgram program;
    TFmParameter& editor = program.ParameterEditor();
    editor.ShowParameters();
    editor.show();
    editor.BtnProcessVarClick();
    TDataForm& view = program.DataForm();
    // New values at every refresh: the processes of another day (computed untimed).
    double day = 1.0;
    for (auto _ : state) {
        state.PauseTiming();
        day = day < 365.0 ? day + 1.0 : 1.0;
        program.App.Session().Evaluate(day);
        state.ResumeTiming();
        view.UpdateProcess();
        view.repaint();
    }
    editor.BtnCancelClick();
}

// The parameter editor from the Edit menu: filled, shown, drawn, closed.
void BM_ParameterEditorOpen(benchmark::State& state) {
    TProgram program;
    TFmParameter& editor = program.ParameterEditor();
    for (auto _ : state) {
        editor.ShowParameters();
        editor.show();
        QApplication::processEvents();
        editor.repaint();
        editor.hide();
    }
}

// The state window: filled, shown, drawn, closed.
void BM_StateWindowOpen(benchmark::State& state) {
    TProgram program;
    TDataForm& window = program.DataForm();
    for (auto _ : state) {
        window.FillStates();
        window.show();
        QApplication::processEvents();
        window.repaint();
        window.BtnCancelClick();
    }
}

BENCHMARK(BM_ProcessViewRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParameterEditorOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateWindowOpen)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvane

int main(int argc, char** argv) {
    // No window system needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    orvane::bench::QuietOffscreenNotes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
