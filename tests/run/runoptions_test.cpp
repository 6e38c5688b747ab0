/*
 * Checks the rules applied to run options before a run. The step checks take the typed value, the
 * integrator step, the start and the stop, and hand back the value to keep with a message about
 * the correction. The offset check gives just a message, and tests false when the offset is
 * acceptable. The later tests work on whole TRunOptions objects: one function changes them in
 * place, the others compare them with a set of defaults.
 */
#include "run/runoptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

// With an integrator step of 1 and a run from 0 to 10.
TEST(RunOptionChecks, OutputAndDiscreteStepsAreCorrectedOrAccepted) {
    struct Case {
        double Typed;
        bool Corrected;
        double Kept;
    };
    // A value off the step grid falls back to the step itself, not to the nearest multiple: 2.5
    // becomes 1. Above the run length of 10 - 0 the length wins, so 12 becomes 10. The last
    // multiples pin the tolerance: 1e-7 off is corrected, 1e-9 off passes and is kept as typed,
    // not rounded to 3.
    const Case cases[] = {
        {0.5, true, 1},
        {2.5, true, 1},
        {12, true, 10},
        {1, false, 1},
        {10, false, 10},
        {3.0000001, true, 1},
        {3.000000001, false, 3.000000001},
        {-1, true, 1},
    };
    const std::function<TStepCheck(double)> checks[] = {
        [](double v) { return CheckOutputStep(v, 1.0, 0.0, 10.0); },
        [](double v) { return CheckDiscreteStep(v, 1.0, 0.0, 10.0); },
    };
    for (const auto& check : checks) {
        for (const Case& c : cases) {
            const TStepCheck result = check(c.Typed);
            EXPECT_EQ(result.Corrected(), c.Corrected) << c.Typed;
            EXPECT_EQ(result.Value, c.Kept) << c.Typed;
        }
    }
}

TEST(RunOptionChecks, MessagesTellWhatWasCorrected) {
    EXPECT_EQ(CheckOutputStep(0.5, 1.0, 0.0, 10.0).Message,
              "Output time step is less than integrator time step. Output time step increased to "
              "time step. ");
    EXPECT_EQ(CheckDiscreteStep(2.5, 1.0, 0.0, 10.0).Message,
              "Discrete time step must be a multiple of integrator time step. Discrete time step "
              "changed to current integrator time step. ");
    EXPECT_EQ(CheckOutputStep(12, 1.0, 0.0, 10.0).Message,
              "Output time step is greater than run length. Output time step decreased to run "
              "length. ");
    EXPECT_EQ(CheckDiscreteStep(0.25, 1.0, 0.0, 10.0).Message,
              "Discrete time step is less than integrator time step. Discrete time step increased "
              "to time step. ");
}

// Typed value and integrator step are both 0, so the typed one is not below the step; the call
// must throw instead of returning a result.
TEST(RunOptionChecks, AZeroTimeStepIsADivisionFaultNotACorrection) {
    EXPECT_THROW(CheckOutputStep(0.0, 0.0, 0.0, 10.0), EMathError);
}

// The bound is inclusive: an offset of 10 with a stop at 10 passes, 11 does not.
TEST(RunOptionChecks, TheOffsetMayNotPassTheStopTime) {
    EXPECT_FALSE(CheckOutputOffset(10, 10));
    EXPECT_FALSE(CheckOutputOffset(0, 10));
    EXPECT_EQ(CheckOutputOffset(11, 10), "Output offset is greater than simulation length. ");
}

TEST(RunOptionRules, ANormalRunClearsTheSpecialOptionsOnly) {
    TRunOptions o;
    o.NormalRun = false;
    o.RepeatDrivers = true;
    o.RepeatDriveTime = 365;
    o.HoldStatesConstant = true;
    o.RunToSS = true;
    o.WriteEvery = 30;
    o.Time_Step = 0.5;
    EXPECT_FALSE(ApplyNormalRun(o)) << "no state resets were on: the reset marks stay";
    EXPECT_TRUE(o.NormalRun);
    EXPECT_FALSE(o.RepeatDrivers || o.HoldStatesConstant || o.RunToSS);
    EXPECT_EQ(o.RepeatDriveTime, 365) << "the period stays for the next special run";
    EXPECT_EQ(o.WriteEvery, 30);
    EXPECT_EQ(o.Time_Step, 0.5);
    // The return value reports whether ResetStates was on before the call, so the same object now
    // gives true.
    o.ResetStates = true;
    EXPECT_TRUE(ApplyNormalRun(o));
    EXPECT_FALSE(o.ResetStates);
}

TEST(RunOptionRules, TheMenuTicksCompareWithTheDefaults) {
    const TRunOptions d;
    TRunOptions o;
    EXPECT_FALSE(TimeStepsDiffer(o, d));
    o.DiscreteStep = 2;
    EXPECT_TRUE(TimeStepsDiffer(o, d));

    // With an output file the output options always count as set; without one, the steps,
    // the end-of-run output and periodic writes do.
    o = d;
    EXPECT_TRUE(OutputOptionsDiffer(o, d));
    o.OutputFile = false;
    // The defaults still have their output file on, so switching it off does not itself count as a
    // difference.
    EXPECT_FALSE(OutputOptionsDiffer(o, d));
    for (const auto& change : std::initializer_list<std::function<void(TRunOptions&)>>{
             [](TRunOptions& x) { x.OutputStep = 2; },
             [](TRunOptions& x) { x.OutputOffset = 5; },
             [](TRunOptions& x) { x.OutputEORonly = true; },
             [](TRunOptions& x) { x.WriteEvery = 30; },
             [](TRunOptions& x) { x.AppendOutputFile = true; },
         }) {
        // Every change starts from a fresh copy with the output file off, so that one option alone
        // must tip the result.
        TRunOptions changed = o;
        change(changed);
        EXPECT_TRUE(OutputOptionsDiffer(changed, d));
    }
}

} // namespace
} // namespace orvane
