// The display window's speed, offscreen on a 1280 x 1024 screen with the window at the size
// it first takes there (1024 x 819): rebuilding and drawing the chart of ten series, loading
// a full output file into the table, and opening the table view on it; comparing runs: the
// chart of five runs with observations, keeping a run, and the fit table after a run.
// Targets (median of 5): chart of 10 x 3 651 points at most 60 ms and of 10 x 99 997 points
// at most 1 s, drawing included; loading 99 997 rows at most 1 s; opening the table view at
// most 100 ms; the chart of 5 runs x 10 series x 3 651 points with observations at most
// 60 ms, drawing included; keeping a run of 3 651 rows at most 20 ms (the copy; the window
// then draws the chart anew); the fit table after a run at most 10 ms; the chart of 10 x
// 3 651 points while a calibration runs on every core at most 100 ms.
#include "analysiswindows/calibrationform.h"
#include "analysiswindows/fitparameterpanel.h"
#include "app/application.h"
#include "display/display.h"
#include "display/fitmodel.h"
#include "display/outputmodel.h"
#include "support/benchdialogs.h"
#include "support/benchinput.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace orvane {
namespace {

constexpr int FullRows = TOutputTable::RowLimit - TOutputTable::FirstRow; // 99 997

// A program with its display window shown, and `rows` daily rows in the table whose
// states follow seasons, trends and some noise, as a run's do. A table of more rows than a
// run keeps in memory is written to a file and loaded back, as a user would load it.
class TDisplayFixture {
public:
    explicit TDisplayFixture(int rows) : App(Dialogs) {
        auto owned = std::make_unique<TModelState>(App.State());
        TModelState& s = *owned;
        TOutputTable table(s.ModelDef, s.Drive, s.Stat, s.Proc);
        File = Dir.filePath(QStringLiteral("rows.out"));
        table.OutFilename = File.toStdString();
        std::mt19937_64 rng(7);
        std::normal_distribution<double> noise(0.0, 0.02);
        for (int r = 0; r < rows; ++r) {
            const double t = r;
            for (int j = 1; j <= s.ModelDef.NumDrive; ++j)
                s.Drive[j].Value = std::sin(t / 58.1 + j);
            for (int j = 1; j <= s.ModelDef.NumState; ++j)
                s.Stat[j].Value = (10.0 + j) * (1.0 + 0.4 * std::sin(t * 6.2832 / 365.25 + j) +
                                                0.0001 * t + noise(rng));
            for (int j = s.ModelDef.NumState + 1; j <= s.ModelDef.NumProcess; ++j)
                s.Proc[j].Value = std::cos(t / 91.0 + j) * j;
            if (table.RowCount() + 1 >= TOutputTable::RowLimit) {
                table.WriteOutputFromMem();
                table.ClearGrid();
                table.FirstWrite = false;
            }
            table.StoreResults(t, s.Drive, s.Stat, s.Proc);
        }
        table.WriteOutputFromMem();
        App.Session().LoadOutputFile(table.OutFilename);
        Dialogs.File = File;
        Display = App.Window<TFmDisplayOutput>();
        Display->show();
        QApplication::processEvents();
        // Ten states, the first ten in the series list.
        int chosen = 0;
        for (int i = 0; i < Display->LbxSeriesSelect->count() && chosen < 10; ++i) {
            QListWidgetItem* item = Display->LbxSeriesSelect->item(i);
            for (int j = 1; j <= s.ModelDef.NumState; ++j) {
                if (item->text().toStdString() == s.Stat[j].Name) {
                    item->setSelected(true);
                    ++chosen;
                    break;
                }
            }
        }
    }
    ~TDisplayFixture() { Display->hide(); }

    // Four kept runs beside the current one (five runs drawn), and observations of the ten
    // series every 30 days, with standard deviations, loaded.
    void CompareRuns() {
        for (int k = 0; k < 4; ++k) App.Session().KeepRun();
        const TOutputTable& t = App.Session().Table();
        QString text = QStringLiteral("time");
        std::vector<int> columns;
        for (QListWidgetItem* item : Display->LbxSeriesSelect->selectedItems()) {
            text += ',' + item->text() + ',' + item->text() + QStringLiteral(" sd");
            columns.push_back(t.GetColumnNumber(item->text().toStdString()));
        }
        text += '\n';
        for (int day = 15; day < t.DataRowCount(); day += 30) {
            text += QString::number(day);
            for (const int col : columns) {
                const double v = t.Value(col, TOutputTable::FirstRow + day);
                text += QStringLiteral(",%1,%2").arg(1.05 * v, 0, 'g', 10).arg(0.05 * v, 0, 'g', 4);
            }
            text += '\n';
        }
        const QString file = Dir.filePath(QStringLiteral("obs.csv"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) out.write(text.toUtf8());
        out.close();
        App.Session().LoadObservations(file.toStdString());
    }

    QTemporaryDir Dir;
    QString File; // the table's rows as an output file
    bench::TBenchDialogs Dialogs;
    TOrvaneApp App;
    TFmDisplayOutput* Display = nullptr;
};

void BM_UpdateChart(benchmark::State& state) {
    TDisplayFixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.Display->UpdateChart();
        f.Display->Chart->ChOutput->repaint(); // the drawn chart onto the window
    }
    if (f.Display->Chart->FNumberOfSeries != 10 ||
        f.Display->Chart->ChOutput->Series(10)->data()->size() != state.range(0))
        state.SkipWithError("not ten series of every row");
    state.counters["points"] = 10.0 * static_cast<double>(state.range(0));
}

void BM_UpdateChartKeptRuns(benchmark::State& state) {
    TDisplayFixture f(3651);
    f.CompareRuns();
    for (auto _ : state) {
        f.Display->UpdateChart();
        f.Display->Chart->ChOutput->repaint();
    }
    TOutputChart* c = f.Display->Chart->ChOutput;
    if (!c->RunSeriesActive(4, 10) || c->RunSeries(4, 10)->data()->size() != 3651 ||
        !c->ObservedActive(10) || f.Display->Chart->FitModel->rowCount() != 50)
        state.SkipWithError("not five runs of ten series with observations");
    state.counters["points"] = 5.0 * 10.0 * 3651.0;
}

void BM_KeepRunInWindow(benchmark::State& state) {
    // The chart of the current run drawn; Keep this run copies it, lists it and draws the
    // chart again with it.
    TDisplayFixture f(3651);
    f.Display->UpdateChart();
    for (auto _ : state) {
        f.Display->KeptRuns->BtnKeepRunClick();
        f.Display->Chart->ChOutput->repaint();
        state.PauseTiming();
        f.App.Session().RemoveKeptRun(0);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_FitTableAfterRun(benchmark::State& state) {
    // What the window does at a run's end with five runs and ten observed series drawn.
    TDisplayFixture f(3651);
    f.CompareRuns();
    f.Display->UpdateChart();
    for (auto _ : state) f.Display->Chart->RefreshFit();
    if (f.Display->Chart->FitModel->rowCount() != 50) state.SkipWithError("not 50 rows of fit");
}

void BM_RedrawWhileCalibrating(benchmark::State& state) {
    // The chart of ten series drawn anew while a calibration of the example runs on every
    // core: the window's thread shares the machine with the calibration's threads.
    TDisplayFixture f(3651);
    TSession& session = f.App.Session();
    const bench::TExampleRun& example = bench::ExampleRuns().front();
    session.OpenParamFile(example.ParamFile);
    session.OpenDriverFile(example.DriverFile);
    session.SetStartTime(example.Time_Start);
    session.SetStopTime(example.Time_Stop);
    TRunOptions options = session.Options();
    options.NormalRun = false;
    options.RepeatDrivers = true;
    options.RepeatDriveTime = example.RepeatDriveTime;
    session.SetRunOptions(options);
    session.LoadOutputFile(f.File.toStdString());
    auto* calibration = dynamic_cast<TFmCalibration*>(f.App.Context().Links.Calibration);
    calibration->EdObservations->setText(
        QStringLiteral(ORVANE_EXAMPLES "/temperate-forest-observations.csv"));
    calibration->PnlParameters->AddSymbol(QStringLiteral("resp_mic"));
    calibration->PnlParameters->AddSymbol(QStringLiteral("leafLitterRate"));
    calibration->RbGlobal->setChecked(true);
    calibration->SpMaxRuns->setValue(10'000'000);
    calibration->BtnStartClick();
    if (!calibration->Running()) {
        state.SkipWithError("the calibration did not start");
        return;
    }
    for (auto _ : state) {
        f.Display->UpdateChart();
        f.Display->Chart->ChOutput->repaint();
        // The calibration window's progress and its chart of the best objective.
        QApplication::processEvents();
    }
    const bool ran = calibration->Running();
    calibration->BtnCancelClick();
    calibration->WaitForEnd(600'000);
    if (!ran) state.SkipWithError("the calibration ended before the redraws did");
    if (f.Display->Chart->FNumberOfSeries != 10) state.SkipWithError("not ten series");
    if (calibration->Result())
        state.counters["runs"] = static_cast<double>(calibration->Result()->Runs);
}

void BM_LoadOutputFile(benchmark::State& state) {
    TDisplayFixture f(FullRows);
    for (auto _ : state) f.Display->MILoadFileClick();
    if (f.App.Session().Table().DataRowCount() != FullRows)
        state.SkipWithError("not every row was loaded");
}

void BM_OpenTableView(benchmark::State& state) {
    TDisplayFixture f(FullRows);
    TFmDisplayOutput* d = f.Display;
    for (auto _ : state) {
        d->MIShowChange(d->MIShowTable);
        d->SgModelOutput->repaint();
        state.PauseTiming();
        d->MIShowChange(d->MIShowChart);
        d->OutputModel->Suspend(); // the next opening takes the table's rows anew
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace
} // namespace orvane

int main(int argc, char** argv) {
    // Offscreen, on a screen of a common desktop size, unless told otherwise.
    QTemporaryDir configDir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QString config = configDir.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1280,
                           "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    }
    QApplication qapp(argc, argv);
    orvane::bench::QuietOffscreenNotes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    using orvane::FullRows;
    benchmark::RegisterBenchmark("BM_UpdateChart", orvane::BM_UpdateChart)
        ->Arg(3651)
        ->Arg(FullRows)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_UpdateChartKeptRuns", orvane::BM_UpdateChartKeptRuns)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_KeepRunInWindow", orvane::BM_KeepRunInWindow)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_FitTableAfterRun", orvane::BM_FitTableAfterRun)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_RedrawWhileCalibrating", orvane::BM_RedrawWhileCalibrating)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_LoadOutputFile", orvane::BM_LoadOutputFile)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_OpenTableView", orvane::BM_OpenTableView)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
