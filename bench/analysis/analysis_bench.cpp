// The runs of an analysis (calibration, sensitivity): the ten-year example runs keeping three
// columns and writing no file, against the plain runs with their output file
// (BM_ExampleRun). Target: at least 1.3 times their runs per second on one thread. And the
// same runs spread over every thread against one thread, reported beside the machine's
// ceiling (scripts/bench: two orvane-run processes side by side against one after another).
#include "analysis/analysisrun.h"
#include "analysis/runslots.h"
#include "files/inputfiles.h"
#include "run/run_bench.h"
#include "support/benchinput.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

// The example's inputs as a session would snapshot them: days 1 to 3650, drivers repeated.
TRunInputs ExampleInputs(const bench::TExampleRun& example) {
    auto s = std::make_unique<TModelState>();
    LoadParameters(*s, example.ParamFile);
    TDriverList lines;
    LoadDriverFile(*s, example.DriverFile, lines);
    s->Time_Start = example.Time_Start;
    s->Time_Stop = example.Time_Stop;
    s->RunOptions.NormalRun = false;
    s->RunOptions.RepeatDrivers = true;
    s->RunOptions.RepeatDriveTime = example.RepeatDriveTime;
    s->RunOptions.OutputFile = false;
    return MakeRunInputs(*s, lines);
}

// Microbial carbon, DOC and leaf carbon: what a calibration against the example
// observations keeps.
std::vector<std::int32_t> KeptColumns(const TModelState& s) {
    std::vector<std::int32_t> columns;
    for (const char* symbol : {"MC", "DOC", "leafC"})
        columns.push_back(s.ModelDef.NumDrive + GetArrayIndex(s, TVarType::vtState, symbol));
    return columns;
}

void BM_AnalysisRun(benchmark::State& state, const bench::TExampleRun& example) {
    const TRunInputs inputs = ExampleInputs(example);
    TAnalysisRunner runner(inputs, KeptColumns(*inputs.State));
    const std::vector<TValueTarget> targets = {*FindValueTarget(*inputs.State, "resp_mic")};
    const double value = TargetValue(*inputs.State, targets[0]);
    double seconds = 0.0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const TRunOutcome outcome = runner.Run(targets, std::vector<double>{value});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        rows += outcome.RowsStored;
        if (outcome.Failed) {
            state.SkipWithError(outcome.ErrorMessage.c_str());
            break;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["runs_per_s"] = n / seconds;
    state.counters["sim_years_per_s"] = example.Years() * n / seconds;
    state.counters["rows"] = static_cast<double>(rows) / n;
    state.counters["kept_columns"] = 3;
}

// A batch of runs with different values of microbial respiration, spread over `threads`.
void BM_AnalysisThreads(benchmark::State& state, const bench::TExampleRun& example) {
    const auto threads = static_cast<std::int32_t>(state.range(0));
    const TRunInputs inputs = ExampleInputs(example);
    const std::vector<TValueTarget> targets = {*FindValueTarget(*inputs.State, "resp_mic")};
    const double value = TargetValue(*inputs.State, targets[0]);
    const std::size_t batch = 4 * std::max<std::size_t>(2, std::thread::hardware_concurrency());
    std::vector<double> points;
    for (std::size_t k = 0; k < batch; ++k)
        points.push_back(value *
                         (0.95 + 0.1 * static_cast<double>(k) / static_cast<double>(batch)));
    std::int64_t runs = 0;
    TRunSlots slots(inputs, KeptColumns(*inputs.State), static_cast<std::size_t>(threads));
    for (auto _ : state) {
        slots.RunPoints(targets, points,
                        [](std::size_t, const TAnalysisRunner&, const TRunOutcome& outcome) {
                            if (outcome.Failed) throw std::runtime_error(outcome.ErrorMessage);
                        });
        runs += static_cast<std::int64_t>(batch);
    }
    state.counters["runs_per_s"] =
        benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
}

} // namespace
} // namespace orvane

namespace orvane::bench {

void RegisterAnalysisBenchmarks() {
    const auto cores = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
    for (const TExampleRun& example : ExampleRuns()) {
        benchmark::RegisterBenchmark(("BM_AnalysisRun/" + example.Name).c_str(), BM_AnalysisRun,
                                     example)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        auto* threads = benchmark::RegisterBenchmark(("BM_AnalysisThreads/" + example.Name).c_str(),
                                                     BM_AnalysisThreads, example);
        threads->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Arg(1);
        if (cores > 1) threads->Arg(cores);
    }
}

} // namespace orvane::bench
