// Keeping a run: the ten-year example's 3 651 rows of the model's 208 columns copied with
// what made them, as the display window's Keep this run does. Target: at most 20 ms.
#include "session/session.h"
#include "support/benchinput.h"

#include <benchmark/benchmark.h>

namespace orvane {
namespace {

void BM_KeepRun(benchmark::State& state) {
    const bench::TExampleRun& example = bench::ExampleRuns().front();
    TSession session;
    session.OpenParamFile(example.ParamFile);
    session.OpenDriverFile(example.DriverFile);
    TRunSettings settings;
    settings.Time_Start = example.Time_Start;
    settings.Time_Stop = example.Time_Stop;
    settings.RunOptions = session.Options();
    settings.RunOptions.OutputFile = false;
    if (example.RepeatDriveTime > 0) {
        settings.RunOptions.NormalRun = false;
        settings.RunOptions.RepeatDrivers = true;
        settings.RunOptions.RepeatDriveTime = example.RepeatDriveTime;
    }
    session.ApplyRunSettings(settings);
    if (session.Run().Failed) {
        state.SkipWithError("the example run failed");
        return;
    }
    for (auto _ : state) {
        session.KeepRun();
        state.PauseTiming();
        session.RemoveKeptRun(0);
        session.ClearHistory();
        state.ResumeTiming();
    }
    state.counters["rows"] = session.Table().DataRowCount();
}

BENCHMARK(BM_KeepRun)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvane
