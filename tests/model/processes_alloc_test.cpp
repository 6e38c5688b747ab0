// An evaluation of the equations allocates nothing: this test program replaces the global
// allocation functions with counting ones. It is a program of its own so that the counting
// does not reach the other tests.
#include "model/equations.h"
#include "model/fenwortindex.h"

#include "support/alloccount.h"
#include "support/fenwort_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

TEST(ProcessesAllocation, AnEvaluationAllocatesNothing) {
    auto state = std::make_unique<TModelState>();
    test::FillFenwortFixture(*state);
    state->Stat[fenwort::StatIx::EPP].HoldConstant = true;
    yValueArray y, dydt;
    DriveValueArray drivers;
    for (int i = 1; i <= fenwort::NumState; ++i) y[i] = state->Stat[i].Value;
    for (int i = 1; i <= fenwort::NumDrive; ++i) drivers[i] = state->Drive[i].Value;

    TTemperatureFactors factors;
    const std::int64_t before = test::AllocationCount();
    Processes(0, 1, state->Drive, state->Par, state->Stat, state->Proc, false, true);
    Derivs(0, 1, drivers, state->Par, y, dydt, state->Stat, true);
    // With temperature factors kept: computing them, then taking them over.
    for (int k = 0; k < 2; ++k) {
        Processes(0, 1, state->Drive, state->Par, state->Stat, state->Proc, false, true, factors);
        Derivs(0, 1, drivers, state->Par, y, dydt, state->Stat, true, factors);
    }
    EXPECT_EQ(test::AllocationCount() - before, 0);

    // The counting works: a table copy with its names allocates.
    const std::int64_t counted = test::AllocationCount();
    auto copy = std::make_unique<StateArray>(state->Stat);
    EXPECT_GT(test::AllocationCount(), counted);
    EXPECT_EQ(copy->Data()[0].Symbol, "ppSOM");
}

} // namespace
} // namespace orvane
