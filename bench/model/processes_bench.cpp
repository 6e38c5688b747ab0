// One evaluation of the model equations, as the run loop (Processes, once a pass) and the
// integrator (Derivs, ten or eleven times an attempt) make it, on the fixture's state.
// Within a run the temperature factors of the equations are kept between evaluations and
// computed anew only when the temperature changes; the *_NewTemperature variants measure the
// first evaluation at a temperature, which computes them all.
#include "model/equations.h"
#include "model/fenwortindex.h"
#include "support/alloccount.h"
#include "support/fenwort_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace orvane {
namespace {

// Allocations per call; the hot path must have none.
void CountAllocations(benchmark::State& state, std::int64_t before) {
    state.counters["allocs_per_call"] = static_cast<double>(test::AllocationCount() - before) /
                                        static_cast<double>(state.iterations());
}

template <bool KeepFactors> void BM_Processes(benchmark::State& state) {
    auto s = std::make_unique<TModelState>();
    test::FillFenwortFixture(*s);
    TTemperatureFactors factors;
    const std::int64_t before = test::AllocationCount();
    for (auto _ : state) {
        if constexpr (KeepFactors)
            Processes(1.0, 1.0, s->Drive, s->Par, s->Stat, s->Proc, false, false, factors);
        else
            Processes(1.0, 1.0, s->Drive, s->Par, s->Stat, s->Proc, false, false);
        benchmark::ClobberMemory();
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_Processes<true>)->Name("BM_Processes");
BENCHMARK(BM_Processes<false>)->Name("BM_Processes_NewTemperature");

template <bool KeepFactors> void BM_Derivs(benchmark::State& state) {
    auto s = std::make_unique<TModelState>();
    test::FillFenwortFixture(*s);
    yValueArray y;
    yValueArray dydt;
    DriveValueArray drivers;
    for (int i = 1; i <= fenwort::NumState; ++i) y[i] = s->Stat[i].Value;
    for (int i = 1; i <= fenwort::NumDrive; ++i) drivers[i] = s->Drive[i].Value;
    TTemperatureFactors factors;
    const std::int64_t before = test::AllocationCount();
    for (auto _ : state) {
        if constexpr (KeepFactors)
            Derivs(1.0, 1.0, drivers, s->Par, y, dydt, s->Stat, false, factors);
        else
            Derivs(1.0, 1.0, drivers, s->Par, y, dydt, s->Stat, false);
        benchmark::DoNotOptimize(dydt);
        benchmark::ClobberMemory();
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_Derivs<true>)->Name("BM_Derivs");
BENCHMARK(BM_Derivs<false>)->Name("BM_Derivs_NewTemperature");

} // namespace
} // namespace orvane
