// The floor of the ten-year example runs: the time of their exp and log calls alone. The
// model's results must stay bit for bit the same, so these calls of the C library cannot get
// cheaper; everything else a run does is above this floor. The program runs each example
// once while recording every exp and log call with its argument (see mathcalls.h), then
// times calling the C library's functions on the same arguments in the same order, with
// nothing else around them. BM_ExpLogFloorDerivs does the same for one evaluation of the
// equations as BM_Derivs makes it.
#include "files/fileio.h"
#include "floor/mathcalls.h"
#include "model/equations.h"
#include "model/fenwortindex.h"
#include "run/run.h"
#include "support/benchinput.h"
#include "support/fenwort_fixture.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <memory>

namespace orvane::bench {
namespace {

// The calls of one ten-year run, as BM_ExampleRun runs it (daily output to a file).
std::vector<TMathCall> RecordRun(const TExampleRun& example) {
    auto s = std::make_unique<TModelState>();
    double residual = 0.0;
    ReadParamFile(*s, example.ParamFile, residual);
    s->DriverFilename = example.DriverFile;
    s->OutFilename = (std::filesystem::temp_directory_path() / "orvane-bench-floor.out").string();
    s->RunOptions.NormalRun = false;
    s->RunOptions.RepeatDrivers = true;
    s->RunOptions.RepeatDriveTime = example.RepeatDriveTime;
    s->Time_Start = example.Time_Start;
    s->Time_Stop = example.Time_Stop;
    TDriverList lines;
    TDriverLookup lookup(lines, s->ModelDef.NumDrive);
    auto table = std::make_unique<TOutputTable>(s->ModelDef, s->Drive, s->Stat, s->Proc);
    table->OutFilename = s->OutFilename;
    auto initial = std::make_unique<StateArray>();
    TSimulationRun run(*s, *table, lines, lookup, *initial);

    std::vector<TMathCall> calls;
    calls.reserve(std::size_t{1} << 24);
    RecordMathCalls(&calls);
    const TRunOutcome outcome = run.Execute(TRunHooks{});
    RecordMathCalls(nullptr);
    std::filesystem::remove(s->OutFilename);
    if (outcome.Failed) throw std::runtime_error(outcome.ErrorMessage);
    return calls;
}

// Times the calls, each on its own argument, and counts them.
void Replay(benchmark::State& state, const std::vector<TMathCall>& calls) {
    std::int64_t logs = 0;
    for (const TMathCall& c : calls) logs += c.IsLog ? 1 : 0;
    for (auto _ : state) {
        double sum = 0.0;
        for (const TMathCall& c : calls)
            sum += c.IsLog ? LibraryLog(c.Argument) : LibraryExp(c.Argument);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["exp_calls"] =
        static_cast<double>(static_cast<std::int64_t>(calls.size()) - logs);
    state.counters["log_calls"] = static_cast<double>(logs);
}

void BM_ExpLogFloor(benchmark::State& state, const TExampleRun& example) {
    Replay(state, RecordRun(example));
    state.counters["floor_sim_years_per_s"] =
        benchmark::Counter(example.Years(), benchmark::Counter::kIsIterationInvariantRate);
}

// The same for one evaluation of the equations on the fixture's state, as BM_Derivs makes
// it (with the temperature factors kept): the floor of that benchmark.
void BM_ExpLogFloorDerivs(benchmark::State& state) {
    auto s = std::make_unique<TModelState>();
    test::FillFenwortFixture(*s);
    yValueArray y;
    yValueArray dydt;
    DriveValueArray drivers;
    for (int i = 1; i <= fenwort::NumState; ++i) y[i] = s->Stat[i].Value;
    for (int i = 1; i <= fenwort::NumDrive; ++i) drivers[i] = s->Drive[i].Value;
    TTemperatureFactors factors;
    Derivs(1.0, 1.0, drivers, s->Par, y, dydt, s->Stat, false, factors);
    std::vector<TMathCall> calls;
    RecordMathCalls(&calls);
    Derivs(1.0, 1.0, drivers, s->Par, y, dydt, s->Stat, false, factors);
    RecordMathCalls(nullptr);
    Replay(state, calls);
}
BENCHMARK(BM_ExpLogFloorDerivs);

} // namespace
} // namespace orvane::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        for (const orvane::bench::TExampleRun& example : orvane::bench::ExampleRuns())
            benchmark::RegisterBenchmark(("BM_ExpLogFloor/" + example.Name).c_str(),
                                         orvane::bench::BM_ExpLogFloor, example)
                ->Unit(benchmark::kMillisecond);
    } catch (const std::exception& e) {
        std::cerr << "orvane_floor_bench: the example runs: " << e.what() << "\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
