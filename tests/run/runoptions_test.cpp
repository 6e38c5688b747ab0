#include "run/runoptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

// With an integrator step of 1 and a run from 0 to 10.
TEST(RunOptionChecks, OutputAndDiscreteStepsAreCorrectedOrAccepted) {
    enum Result { Accepted, TooSmall, TooLarge, NotMultiple };
    struct Case {
        double Typed;
        Result Expected;
        double Stored;
    };
    const Case cases[] = {
        {0.5, TooSmall, 1},
        {2.5, NotMultiple, 1},
        {12, TooLarge, 10},
        {1, Accepted, 1},
        {10, Accepted, 10},
        {3.0000001, NotMultiple, 1},
        {3.000000001, Accepted, 3.000000001},
        {-1, TooSmall, 1},
    };
    const std::function<void(double&)> checks[] = {
        [](double& v) { CheckOutputStep(v, 1.0, 0.0, 10.0); },
        [](double& v) { CheckDiscreteStep(v, 1.0, 0.0, 10.0); },
    };
    for (const auto& check : checks) {
        for (const Case& c : cases) {
            double value = c.Typed;
            Result result = Accepted;
            try {
                check(value);
            } catch (const EStepTooSmall&) {
                result = TooSmall;
            } catch (const EStepTooLarge&) {
                result = TooLarge;
            } catch (const EStepNotMultiple&) {
                result = NotMultiple;
            }
            EXPECT_EQ(result, c.Expected) << c.Typed;
            EXPECT_EQ(value, c.Stored) << c.Typed;
        }
    }
}

TEST(RunOptionChecks, MessagesTellWhatWasCorrected) {
    double value = 0.5;
    try {
        CheckOutputStep(value, 1.0, 0.0, 10.0);
        FAIL();
    } catch (const EStepError& e) {
        EXPECT_STREQ(e.what(),
                     "Output time step is less than integrator time step. Output time step "
                     "increased to time step. ");
    }
    value = 2.5;
    try {
        CheckDiscreteStep(value, 1.0, 0.0, 10.0);
        FAIL();
    } catch (const EStepError& e) {
        EXPECT_STREQ(e.what(), "Discrete time step must be a multiple of integrator time step. "
                               "Discrete time step changed to current integrator time step. ");
    }
    value = 12;
    try {
        CheckOutputStep(value, 1.0, 0.0, 10.0);
        FAIL();
    } catch (const EStepError& e) {
        EXPECT_STREQ(e.what(), "Output time step is greater than run length. Output time step "
                               "decreased to run length. ");
    }
}

TEST(RunOptionChecks, TheOffsetMayNotPassTheStopTime) {
    EXPECT_NO_THROW(CheckOutputOffset(10, 10));
    EXPECT_NO_THROW(CheckOutputOffset(0, 10));
    try {
        CheckOutputOffset(11, 10);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Output offset is greater than simulation length. ");
    }
}

} // namespace
} // namespace orvane
