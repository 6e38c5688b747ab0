// The ten-year example runs as a user starts them: days 1 to 3650, a daily time step, the
// drivers repeated, a row a day written to the output file.
#include "run/run_bench.h"

#include "files/fileio.h"
#include "run/run.h"
#include "support/alloccount.h"
#include "support/benchinput.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace orvane {
namespace {

void BM_ExampleRun(benchmark::State& state, const bench::TExampleRun& example) {
    auto s = std::make_unique<TModelState>();
    double residual = 0.0;
    ReadParamFile(*s, example.ParamFile, residual);
    const auto startStates = std::make_unique<StateArray>(s->Stat);
    s->DriverFilename = example.DriverFile;
    s->OutFilename = (std::filesystem::temp_directory_path() / "orvane-bench-example.out").string();
    s->RunOptions.NormalRun = false;
    s->RunOptions.RepeatDrivers = true;
    s->RunOptions.RepeatDriveTime = example.RepeatDriveTime;

    TDriverList lines;
    TDriverLookup lookup(lines, s->ModelDef.NumDrive);
    auto table = std::make_unique<TOutputTable>(s->ModelDef, s->Drive, s->Stat, s->Proc);
    table->OutFilename = s->OutFilename;
    auto initial = std::make_unique<StateArray>();

    // Allocations during the passes, from the end of the first pass (which sets up what the
    // run keeps) to the end of the last one. The output table takes a block for 1024 more
    // rows every 1024 rows the first time it holds that many, and keeps its blocks for the
    // next run; nothing else may allocate.
    std::int64_t passes = 0;
    std::int64_t passAllocations = 0;
    std::int64_t atFirstPass = 0;
    std::int64_t atLastPass = 0;
    std::int64_t runAllocations = 0;
    std::int64_t rows = 0;
    double seconds = 0.0;
    TRunHooks hooks;
    hooks.ProcessMessages = [&] {
        atLastPass = test::AllocationCount();
        if (++passes == 1) atFirstPass = atLastPass;
    };

    for (auto _ : state) {
        state.PauseTiming();
        s->Stat = *startStates;
        s->Time_Start = example.Time_Start;
        s->Time_Stop = example.Time_Stop;
        passes = 0;
        TSimulationRun run(*s, *table, lines, lookup, *initial);
        state.ResumeTiming();

        const std::int64_t before = test::AllocationCount();
        const auto begin = std::chrono::steady_clock::now();
        const TRunOutcome outcome = run.Execute(hooks);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        runAllocations += test::AllocationCount() - before;
        passAllocations += atLastPass - atFirstPass;
        rows += outcome.RowsStored;

        if (outcome.Failed || !outcome.FinalWriteDone) {
            state.SkipWithError(outcome.ErrorMessage.c_str());
            break;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    if (!example.FromExamples) state.SetLabel("stand-in: fixture values, 1 year");
    state.counters["sim_years_per_s"] = example.Years() * n / seconds;
    state.counters["rows"] = static_cast<double>(rows) / n;
    state.counters["allocs_per_run"] = static_cast<double>(runAllocations) / n;
    state.counters["allocs_per_pass"] =
        passes > 1 ? static_cast<double>(passAllocations) / n / static_cast<double>(passes - 1)
                   : 0.0;
    std::filesystem::remove(s->OutFilename);
}
} // namespace
} // namespace orvane

namespace orvane::bench {

void RegisterExampleRunBenchmarks() {
    for (const TExampleRun& example : ExampleRuns())
        benchmark::RegisterBenchmark(("BM_ExampleRun/" + example.Name).c_str(), BM_ExampleRun,
                                     example)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
}

} // namespace orvane::bench
