/*
 * Checks the Runge-Kutta integrator at three levels: the rules for scaled error and step size, one
 * attempted or controlled step, and whole runs over an interval. A scripted model supplies
 * derivatives and drivers and logs the calls it gets, so tests can check how often, when and with
 * which drivers the integrator evaluates it. Expected states come from a separate hand-written
 * step formula or from problems with a known solution. State, step and driver values are passed by
 * reference and updated in place, so tests set them before the call and read the results from the
 * same variables.
 */
#include "integrator/integrator.h"
#include "model/stypes.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace orvane {
namespace {

// A small test system: dydt = F(t, y) element by element, drivers from a function of the
// driver time, and a log of every call.
class TTestModel : public TIntegratorModel {
public:
    // Left unset, F gives zero derivatives, so the states stay constant and the half steps and the
    // full step agree exactly.
    std::function<double(std::int32_t i, double t, double y)> F = [](std::int32_t, double, double) {
        return 0.0;
    };
    std::function<double(double drt)> Driver = [](double) { return 0.0; };
    struct TCall {
        double T;
        double Drt;
        double Drive;
    };
    std::vector<TCall> DerivCalls;
    std::vector<double> DriverCalls;
    // Must match the number of states the test passes to the integrator, because Derivs fills dydt
    // only for elements 1 to N.
    std::int32_t N = 1;

    void Derivs(double t, double drt, const DriveValueArray& tDrive, const yValueArray& y,
                yValueArray& dydt) override {
        // Only the first driver is logged. That is enough to tell which set of drivers an
        // evaluation was given, provided the test makes the values differ.
        DerivCalls.push_back({t, drt, tDrive[1]});
        for (std::int32_t i = 1; i <= N; ++i) dydt[i] = F(i, t, y[i]);
    }
    void GetCurrentDrivers(double drt, DriveValueArray& tDrive) override {
        DriverCalls.push_back(drt);
        tDrive[1] = Driver(drt);
    }
    std::string StateName(std::int32_t index) const override {
        return "state" + std::to_string(index);
    }
};

// One classic fourth-order step of dy/dt = -y, written out stage by stage, with the start
// derivative k1 (the true one, -y, unless given).
double Rk4Decay(double y, double h, double k1) {
    // The weighted sum is built up stage by stage with weights 1/6, 1/3, 1/3 and 1/6. Tests
    // compare the result with EXPECT_EQ, so regrouping the terms could change the last bit and
    // fail them.
    double s = k1 / 6;
    const double k2 = -(y + 0.5 * h * k1);
    s = s + k2 / 3;
    const double k3 = -(y + 0.5 * h * k2);
    s = s + k3 / 3;
    const double k4 = -(y + h * k3);
    s = s + k4 / 6;
    return y + h * s;
}

double Rk4Decay(double y, double h) {
    return Rk4Decay(y, h, -y);
}

// Without any error an accepted step suggests twice its own length, which makes the sequence of
// steps predictable.
TEST(Integrator, ZeroDerivativesKeepTheStatesAndDoubleTheStep) {
    TTestModel model;
    model.N = 3;
    TIntegratorSettings settings;
    yValueArray y;
    y[1] = 1.5;
    y[2] = -2.0;
    y[3] = 1e-9;
    const yValueArray start = y;
    DriveValueArray drive;
    double step = 0.25;
    RK4_5_Integrator(y, 3, 0.0, 1.0, 0.0, step, drive, model, settings);
    EXPECT_EQ(y, start);
    // Steps 0.25 and 0.5 take it to 0.75; the last is cut to 0.25 and suggests twice that.
    EXPECT_EQ(step, 0.5);
    // CountTT counts attempts: 0.25, 0.5 and the final 0.25 make three, none of them rejected.
    EXPECT_EQ(settings.CountTT, 3);
}

// The requested step of 1.0 is cut to the interval's 0.125, and with no error it doubles to the
// 0.25 handed back in step.
TEST(Integrator, AShortIntervalIsOneShortenedStep) {
    TTestModel model;
    TIntegratorSettings settings;
    yValueArray y;
    y[1] = 1.0;
    DriveValueArray drive;
    double step = 1.0;
    RK4_5_Integrator(y, 1, 3.0, 3.125, 3.0, step, drive, model, settings);
    EXPECT_EQ(step, 0.25);
    // The first driver request is for the start of the interval; a midpoint request would show
    // 3.0625 here.
    EXPECT_EQ(model.DriverCalls.front(), 3.0);
}

TEST(Integrator, DecayStepIsTheExtrapolatedHalfStepResult) {
    TTestModel model;
    model.F = [](std::int32_t, double, double y) { return -y; };
    TIntegratorSettings settings;
    const double h = 0.0625;
    yValueArray y;
    y[1] = 1.0;
    double stepDid = 0, stepNext = 0;
    std::int32_t index = 0;
    DriveValueArray drive;
    TimestepControl(y, 1, 0.0, 0.0, h, stepDid, stepNext, drive, model, settings, index);
    ASSERT_EQ(stepDid, h) << "accepted at the first attempt";
    // Halving the step cuts a fourth-order method's error about 16-fold, so adding a fifteenth of
    // the difference between the two results cancels its leading error term. The state must hold
    // this corrected value, not the plain half-step result.
    const double twoHalves = Rk4Decay(Rk4Decay(1.0, 0.5 * h), 0.5 * h);
    const double oneStep = Rk4Decay(1.0, h);
    EXPECT_EQ(y[1], twoHalves + (twoHalves - oneStep) / 15.0);
    EXPECT_NEAR(y[1], std::exp(-h), 1e-10);
    // The scale is the state's magnitude times an error multiplier of 1, plus a tiny 1e-30 that
    // keeps the division defined.
    const double ratio = std::fabs(twoHalves - oneStep) / (1.0 + 1e-30);
    EXPECT_EQ(index, 1);
    // Growth is not capped at doubling: the ratio here is about 7e-9, so the suggested step is
    // roughly seven times h.
    EXPECT_NEAR(stepNext, h * 1.1 * std::pow(1e-4 / ratio, 0.2), 1e-15);
}

// The first attempt needs 1 evaluation for the start derivatives, 3 more for the first half step,
// 4 for the second and 3 for the full step. A retry starts from the same point and reuses the
// start derivatives, which saves one. Two attempts would therefore log 21 calls.
TEST(Integrator, FirstAttemptCostsElevenEvaluationsAndLaterOnesTen) {
    TTestModel model;
    model.F = [](std::int32_t, double, double y) { return -y; };
    model.Driver = [](double drt) { return drt; };
    TIntegratorSettings settings;
    yValueArray y;
    y[1] = 1.0;
    double stepDid = 0, stepNext = 0;
    std::int32_t index = 0;
    DriveValueArray drive;
    // The value 100 cannot be mistaken for a driver fetched later, since Driver returns the driver
    // time itself, which stays near 10 here.
    drive[1] = 100.0; // the drivers valid at the start
    // Driver time 10 runs ahead of model time 2.
    TimestepControl(y, 1, 2.0, 10.0, 2.0, stepDid, stepNext, drive, model, settings, index);
    ASSERT_LT(stepDid, 2.0) << "the first attempt must be rejected";
    const std::size_t attempts = static_cast<std::size_t>(settings.CountTT);
    EXPECT_EQ(model.DerivCalls.size(), 11 + 10 * (attempts - 1));
    EXPECT_EQ(model.DriverCalls.size(), attempts);
    // The accepted attempt: the second half step uses the drivers at its midpoint, all other
    // stages those valid at the start; model and driver time advance together.
    const double h = stepDid;
    const double h2 = 0.5 * h;
    EXPECT_EQ(model.DriverCalls.back(), 10.0 + h2);
    const auto& calls = model.DerivCalls;
    // Rejected attempts are logged first, so the accepted one is the last ten entries and is
    // compared from the end of the log.
    const std::size_t last = calls.size();
    const std::vector<TTestModel::TCall> expected = {
        // first half step (start derivatives reused, 3 evaluations)
        {2.0 + 0.5 * h2, 10.0 + 0.5 * h2, 100.0},
        {2.0 + 0.5 * h2, 10.0 + 0.5 * h2, 100.0},
        {2.0 + h2, 10.0 + h2, 100.0},
        // second half step: fresh start derivatives at the midpoint drivers
        {2.0 + h2, 10.0 + h2, 10.0 + h2},
        {2.0 + h2 + 0.5 * h2, 10.0 + h2 + 0.5 * h2, 10.0 + h2},
        {2.0 + h2 + 0.5 * h2, 10.0 + h2 + 0.5 * h2, 10.0 + h2},
        {2.0 + h2 + h2, 10.0 + h2 + h2, 10.0 + h2},
        // full step
        {2.0 + 0.5 * h, 10.0 + 0.5 * h, 100.0},
        {2.0 + 0.5 * h, 10.0 + 0.5 * h, 100.0},
        {2.0 + h, 10.0 + h, 100.0},
    };
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto& c = calls[last - expected.size() + k];
        EXPECT_EQ(c.T, expected[k].T) << k;
        EXPECT_EQ(c.Drt, expected[k].Drt) << k;
        EXPECT_EQ(c.Drive, expected[k].Drive) << k;
    }
    // The start derivatives are the very first call, made at the unshifted model and driver times.
    EXPECT_EQ(calls.front().T, 2.0);
    EXPECT_EQ(calls.front().Drt, 10.0);
}

TEST(Integrator, ErrorScaleUsesTheStateOrItsFloorTimesErrorMult) {
    // dy/dt = -y over h = 0.5 has a relative half-step/full-step difference of about 2e-4.
    struct Case {
        double Y0;
        std::int32_t ErrorMult;
        bool AcceptedFirst;
    };
    // In the third case the difference of 2e-9 over the floor 1e-4 gives 2e-5, within the limit of
    // 1e-4. In the last, 4e-8 over the state's own 2e-4 gives 2e-4, which is too much.
    const Case cases[] = {
        {1.0, 1, false},  // 2e-4 relative > 1e-4
        {1.0, 10, true},  // ten times the allowance
        {1e-5, 1, true},  // judged against the floor 1e-4: 2e-9 / 1e-4
        {2e-4, 1, false}, // above the floor: its own magnitude
    };
    for (const Case& c : cases) {
        TTestModel model;
        model.F = [](std::int32_t, double, double y) { return -y; };
        TIntegratorSettings settings;
        settings.ErrorMult = c.ErrorMult;
        yValueArray y;
        y[1] = c.Y0;
        double stepDid = 0, stepNext = 0;
        std::int32_t index = 0;
        DriveValueArray drive;
        TimestepControl(y, 1, 0.0, 0.0, 0.5, stepDid, stepNext, drive, model, settings, index);
        EXPECT_EQ(settings.CountTT == 1, c.AcceptedFirst) << c.Y0 << " x" << c.ErrorMult;
        EXPECT_EQ(stepDid == 0.5, c.AcceptedFirst);
    }
}

TEST(Integrator, TheErrorNormIsTheLargestScaledDifferenceAndItsState) {
    struct Case {
        const char* Name;
        std::vector<double> Y, Halves, Full;
        std::int32_t N;
        std::int32_t ErrorMult;
        double Largest;
        // Counts states from 1; 0 means that no state differed, so there is none to blame.
        std::int32_t Index;
    };
    // The scale is the larger of the state's magnitude and 1e-4, times the multiplier. For a state
    // of 2 and a difference of 0.5 that gives 0.25, or 0.025 with multiplier 10. With multiplier 0
    // only 1e-30 is left as the scale, so a difference of 1e-30 scores 1.
    const Case cases[] = {
        {"no difference", {1, 2}, {1, 2}, {1, 2}, 2, 1, 0.0, 0},
        {"against the state's magnitude", {2}, {2.5}, {2}, 1, 1, 0.25, 1},
        {"a negative state by its magnitude", {-4}, {-4}, {-3}, 1, 1, 0.25, 1},
        {"a state of 0 against the floor", {0}, {0.0001}, {0}, 1, 1, 1.0, 1},
        {"a small state against the floor", {-5e-5}, {0.0001}, {0}, 1, 1, 1.0, 1},
        {"error multiplier 10", {2}, {2.5}, {2}, 1, 10, 0.025, 1},
        {"error multiplier 0: the tiny scale", {0}, {1e-30}, {0}, 1, 0, 1.0, 1},
        {"the largest, the first of equals", {2, 4, 4}, {2.25, 5, 5}, {2, 4, 4}, 3, 1, 0.25, 2},
        {"states above n are left out", {2, 2}, {2.5, 4}, {2, 2}, 1, 1, 0.25, 1},
    };
    for (const Case& c : cases) {
        yValueArray y, halves, full;
        for (std::size_t i = 0; i < c.Y.size(); ++i) {
            // The case vectors count from 0 but the state arrays from 1.
            const auto k = static_cast<std::int32_t>(i) + 1;
            y[k] = c.Y[i];
            halves[k] = c.Halves[i];
            full[k] = c.Full[i];
        }
        const TScaledError error = LargestScaledError(y, halves, full, c.N, c.ErrorMult);
        EXPECT_EQ(error.Largest, c.Largest) << c.Name;
        EXPECT_EQ(error.Index, c.Index) << c.Name;
    }
}

TEST(Integrator, StepRulesShrinkARejectedStepAndGrowAnAcceptedOne) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* Name;
        double H;
        double Largest;
        bool Rejected;
        double Next;
        bool Exact;
    };
    // Growth uses the fifth root and shrinking the fourth root of the limit over the error. At
    // 1/32 of the limit the root of 32 is 2, so 1.0 becomes 2.2; at 16 times the limit the root of
    // 1/16 is 0.5, so 2.0 becomes 0.9.
    const Case cases[] = {
        {"no error: twice the step", 0.75, 0.0, false, 1.5, true},
        {"error at the limit: accepted, grown by 1.1", 0.5, IntegratorEps, false, 0.5 * 1.1, true},
        {"1/32 of the limit: 1.1 x 2", 1.0, IntegratorEps / 32, false, 2.2, false},
        {"just above the limit: 0.9 x the step", 2.0, std::nextafter(IntegratorEps, 1.0), true, 1.8,
         false},
        {"16 x the limit: 0.9 x a half", 2.0, 16 * IntegratorEps, true, 0.9, false},
        {"a vanishing error grows the step without bound", 1.0, 1e-320, false, inf, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StepRejected(c.Largest), c.Rejected) << c.Name;
        const double next = c.Rejected ? ShrunkStep(c.H, c.Largest) : GrownStep(c.H, c.Largest);
        // The infinite result needs the exact comparison, because infinity minus infinity is NaN
        // and no tolerance accepts that.
        if (c.Exact)
            EXPECT_EQ(next, c.Next) << c.Name;
        else
            EXPECT_NEAR(next, c.Next, 1e-14 * c.Next) << c.Name;
    }
    std::feclearexcept(FE_ALL_EXCEPT); // the unbounded growth overflowed
}

TEST(Integrator, TryStepIsTwoHalfStepsAndOneFullStep) {
    TTestModel model;
    model.F = [](std::int32_t, double, double y) { return -y; };
    model.Driver = [](double drt) { return drt; };
    yValueArray y, dydt, halves, full;
    y[1] = 1.0;
    DriveValueArray drive;
    drive[1] = 100.0;
    // The flag true asks TryStep to compute the start derivatives into dydt; with false it takes
    // them from there.
    TryStep(y, 1, 2.0, 5.0, 0.5, true, dydt, drive, model, halves, full);
    EXPECT_EQ(halves[1], Rk4Decay(Rk4Decay(1.0, 0.25), 0.25));
    EXPECT_EQ(full[1], Rk4Decay(1.0, 0.5));
    EXPECT_EQ(dydt[1], -1.0) << "the start derivatives are kept for the next attempt";
    EXPECT_EQ(model.DriverCalls, std::vector<double>{5.25}) << "the midpoint's drivers";
    EXPECT_EQ(model.DerivCalls.size(), 11u);

    // A later attempt takes the start derivatives as given (here a wrong 0, to see it used).
    dydt[1] = 0.0;
    model.DerivCalls.clear();
    TryStep(y, 1, 2.0, 5.0, 0.5, false, dydt, drive, model, halves, full);
    // The wrong start derivative enters only the first half step, since the second computes its
    // own at the midpoint. The full step uses it as well.
    EXPECT_EQ(halves[1], Rk4Decay(Rk4Decay(1.0, 0.25, 0.0), 0.25));
    EXPECT_EQ(full[1], Rk4Decay(1.0, 0.5, 0.0));
    EXPECT_EQ(model.DerivCalls.size(), 10u);
}

// Doubling from 1, five steps cover 1+2+4+8+16 = 31, and a sixth of 32 reaches 63. Having used
// exactly MaxSteps is no error; the step after that is still carried out and then reported.
TEST(Integrator, TooManyStepsAfterTheStepPastTheLimit) {
    // dy/dt = 6 is integrated exactly (the stage weights add up without rounding): every
    // step is accepted without error and doubles.
    for (const auto& [t2, fails] : {std::pair{31.0, false}, std::pair{63.0, true}}) {
        TTestModel model;
        model.F = [](std::int32_t, double, double) { return 6.0; };
        TIntegratorSettings settings;
        settings.MaxSteps = 5; // steps 1, 2, 4, 8, 16 reach 31
        yValueArray y;
        DriveValueArray drive;
        double step = 1.0;
        if (!fails) {
            RK4_5_Integrator(y, 1, 0.0, t2, 0.0, step, drive, model, settings);
            EXPECT_EQ(y[1], 6 * 31.0);
            continue;
        }
        try {
            RK4_5_Integrator(y, 1, 0.0, t2, 0.0, step, drive, model, settings);
            FAIL();
        } catch (const EIntStepTooSmall& e) {
            EXPECT_EQ(
                std::string(e.what()),
                std::string("Too many steps in Integrator. Error caused by state variable, ") +
                    NoStateToBlame + ".");
        }
        EXPECT_EQ(y[1], 6 * 63.0) << "the sixth step was accepted before the error";
    }
    EXPECT_EQ(TIntegratorSettings{}.MaxSteps, 10000);
}

TEST(Integrator, StepTooSmallNamesTheState) {
    TTestModel model;
    model.N = 2;
    // State 2 decays so fast that only steps of around 1e-12 or less could pass the error test,
    // while state 1 never changes. The message must therefore name state 2.
    model.F = [](std::int32_t i, double, double y) { return i == 2 ? -1e12 * y : 0.0; };
    TIntegratorSettings settings;
    yValueArray y;
    y[1] = 1.0;
    y[2] = 1.0;
    DriveValueArray drive;
    double step = 1.0;
    try {
        RK4_5_Integrator(y, 2, 0.0, 1.0, 0.0, step, drive, model, settings);
        FAIL();
    } catch (const EIntStepTooSmall& e) {
        EXPECT_STREQ(e.what(),
                     "Step size too small in Integrator. Error caused by state variable, state2.");
    }
}

TEST(Integrator, StepThatNoLongerMovesTimeFailsInTheStepControl) {
    TTestModel model;
    TIntegratorSettings settings;
    yValueArray y;
    double stepDid = 0, stepNext = 0;
    std::int32_t index = 0;
    DriveValueArray drive;
    try {
        // Near 1e20 neighbouring doubles are 16384 apart, so adding a step of 1.0 leaves the time
        // unchanged. The derivatives are zero, so the failure comes from the time alone and no
        // state is blamed.
        TimestepControl(y, 1, 1e20, 1e20, 1.0, stepDid, stepNext, drive, model, settings, index);
        FAIL();
    } catch (const EIntStepTooSmall& e) {
        EXPECT_EQ(
            std::string(e.what()),
            std::string("Step size too small in TimestepControl Error caused by state variable, ") +
                NoStateToBlame + ".");
    }
}

TEST(Integrator, OverflowInTheStepArithmeticIsAFault) {
    TTestModel model;
    // The derivative is itself a finite double; it is the product with the step that exceeds the
    // range, and it must raise EOverflow rather than carry an infinity into the state.
    model.F = [](std::int32_t, double, double) { return 1e308; };
    TIntegratorSettings settings;
    yValueArray y;
    DriveValueArray drive;
    double step = 10.0;
    EXPECT_THROW(RK4_5_Integrator(y, 1, 0.0, 10.0, 0.0, step, drive, model, settings), EOverflow);
}

TEST(Integrator, ElementsAboveNAreLeftAlone) {
    TTestModel model;
    model.N = 1;
    model.F = [](std::int32_t, double, double y) { return -y; };
    TIntegratorSettings settings;
    yValueArray y;
    y[1] = 1.0;
    y[2] = 7.0;
    DriveValueArray drive;
    double step = 0.1;
    RK4_5_Integrator(y, 1, 0.0, 1.0, 0.0, step, drive, model, settings);
    EXPECT_NEAR(y[1], std::exp(-1.0), 1e-6);
    // Compared exactly, because an element above n must not be touched even by rounding.
    EXPECT_EQ(y[2], 7.0);
}

} // namespace
} // namespace orvane
