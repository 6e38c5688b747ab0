// Sensitivity: the Morris design and statistics on functions whose effects are known, and both
// methods on the model (the signs of the local effects, determinism over threads, failed runs,
// the refusals).
#include "analysis/analysis_fixture.h"
#include "analysis/sensitivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orvane {
namespace {

// ---------------------------------------------------------------------------------------
// The screening on functions
// ---------------------------------------------------------------------------------------

TEST(MorrisDesign, TrajectoriesMoveOneValueAtATimeByDeltaOnTheGrid) {
    const std::size_t p = 3;
    const TMorrisDesign d = MorrisDesign(p, 20, 4, 7);
    // With 4 levels the grid step is 1/3 and delta is 4 / (2 * 3) = 2/3, two steps: a value at 0
    // or 1/3 can only go up, one at 2/3 or 1 only down, and both land on the grid.
    EXPECT_EQ(d.Delta, 4.0 / 6.0);
    // Each trajectory is p + 1 points of p values, so 20 * 4 * 3 = 240 numbers in one flat array.
    ASSERT_EQ(d.Points.size(), 20 * (p + 1) * p);
    // One move lies between neighbouring points, which gives p moves per trajectory, one fewer
    // than its points.
    ASSERT_EQ(d.Moved.size(), 20 * p);
    std::set<double> starts;
    for (std::size_t t = 0; t < 20; ++t) {
        std::set<std::size_t> moved;
        for (std::size_t s = 0; s <= p; ++s)
            for (std::size_t j = 0; j < p; ++j) {
                // Trajectory, then point, then value: value 1 of point 2 in trajectory 1 is at (1
                // * 4 + 2) * 3 + 1 = 19.
                const double x = d.Points[(t * (p + 1) + s) * p + j];
                // On the grid 0, 1/3, 2/3, 1.
                EXPECT_EQ(std::nearbyint(x * 3.0) / 3.0, x);
                // The first value of each starting point is enough to show below that the
                // trajectories do not all begin at the same place.
                if (s == 0 && j == 0) starts.insert(x);
            }
        // Stops at p - 1 because each step compares point s with point s + 1, and p is the last
        // point.
        for (std::size_t s = 0; s < p; ++s) {
            const std::size_t j = d.Moved[t * p + s];
            moved.insert(j);
            for (std::size_t i = 0; i < p; ++i) {
                const double a = d.Points[(t * (p + 1) + s) * p + i];
                const double b = d.Points[(t * (p + 1) + s + 1) * p + i];
                // The moved value gets a tolerance because subtracting rounded thirds need not
                // give delta to the bit, and the absolute value because it may move down. The
                // others must be carried over unchanged, so they are compared exactly.
                if (i == j)
                    EXPECT_NEAR(std::fabs(b - a), d.Delta, 1e-15);
                else
                    EXPECT_EQ(a, b);
            }
        }
        EXPECT_EQ(moved.size(), p); // every value moves once
    }
    EXPECT_GT(starts.size(), 1u);
    // The same seed, the same design; another seed, another.
    EXPECT_EQ(MorrisDesign(p, 20, 4, 7).Points, d.Points);
    EXPECT_NE(MorrisDesign(p, 20, 4, 8).Points, d.Points);
}

TEST(MorrisStatistics, OfAFunctionWithKnownEffects) {
    // y = 3 x0 - 2 x1 + x2^2 + 0 x3: the effects of x0 and x1 are 3 and -2 everywhere, x3
    // has none, and the effect of x2 varies with x2 (sigma above 0).
    const std::size_t p = 4;
    // Six levels make the grid step 0.2 and delta 6 / 10 = 0.6. Each trajectory has 5 points here,
    // 150 in all.
    const TMorrisDesign d = MorrisDesign(p, 30, 6, 11);
    std::vector<double> y(d.PointCount());
    for (std::size_t k = 0; k < y.size(); ++k) {
        const double* x = &d.Points[k * p];
        y[k] = 3.0 * x[0] - 2.0 * x[1] + x[2] * x[2];
    }
    const std::vector<TMorrisStatistics> m = MorrisStatistics(d, y);
    EXPECT_NEAR(m[0].Mu, 3.0, 1e-12);
    EXPECT_NEAR(m[0].MuStar, 3.0, 1e-12);
    EXPECT_NEAR(m[0].Sigma, 0.0, 1e-12);
    EXPECT_NEAR(m[1].Mu, -2.0, 1e-12);
    EXPECT_NEAR(m[1].MuStar, 2.0, 1e-12);
    // The effect of x2 is ((x + 0.6)^2 - x^2) / 0.6 = 2x + 0.6, where x is the lower end of the
    // move: 0.6, 1.0 or 1.4 for x at 0, 0.2 or 0.4. Hence a clear spread, and a mean that cannot
    // fall below 0.6.
    EXPECT_GT(m[2].Sigma, 0.1);
    EXPECT_GT(m[2].MuStar, 0.5);
    // Exact zero is right here: y never reads x3, so the outputs at both ends of its move are the
    // same double.
    EXPECT_EQ(m[3].MuStar, 0.0);
    // Every value moves once in a trajectory, so the number of effects equals the number of
    // trajectories when no point has failed.
    EXPECT_EQ(m[3].Effects, 30);

    // A failed point leaves out the two effects that need it.
    y[6] = std::nan(""); // the second point of the second trajectory
    // Point 6 is 1 * 5 + 1, inside its trajectory, so the moves from 5 to 6 and from 6 to 7 are
    // both lost. A point at either end would cost only one.
    const std::vector<TMorrisStatistics> holed = MorrisStatistics(d, y);
    std::int64_t counted = 0;
    // Which values lose an effect depends on the order of moves in that trajectory, so the test
    // sums over all values instead of naming one.
    for (const TMorrisStatistics& s : holed) counted += s.Effects;
    EXPECT_EQ(counted, 30 * 4 - 2);
}

// ---------------------------------------------------------------------------------------
// The analyses on the model
// ---------------------------------------------------------------------------------------

class SensitivityAnalysis : public ::testing::Test {
protected:
    // The example inputs are built once and shared by the tests of this suite, so a test that
    // changed them would affect those that run after it.
    static void SetUpTestSuite() {
        Inputs = std::make_unique<TRunInputs>(test::ExampleInputs(120.0));
    }
    static void TearDownTestSuite() { Inputs.reset(); }

    // Builds the settings the tests share. Results are indexed by the order of the names given
    // here, first by parameter and then by response, so reordering a list changes what each index
    // below means.
    TSensitivitySettings Settings(TSensitivityMethod method, std::vector<std::string> fits,
                                  std::vector<std::string> responses) const {
        TSensitivitySettings s;
        s.Method = method;
        // The last argument is true for Morris and Sobol, whose fits are written with LOW:HIGH,
        // and false for the local method, whose fits are bare symbols.
        s.Parameters = ParseFitParameters(fits, *Inputs->State, TOptionNaming::CommandLine,
                                          method != TSensitivityMethod::Local);
        const TColumnCatalogue catalogue(*Inputs->State);
        for (const std::string& r : responses)
            s.Responses.push_back(ParseResponse(r, catalogue, TOptionNaming::CommandLine));
        // One thread is the reference; the determinism tests raise the count on their own copy and
        // compare.
        s.Threads = 1;
        return s;
    }

    static std::unique_ptr<TRunInputs> Inputs;
};

std::unique_ptr<TRunInputs> SensitivityAnalysis::Inputs;

TEST_F(SensitivityAnalysis, LocalEffectsHaveTheSignsOfTheModel) {
    // More maintenance respiration leaves fewer microbes; more DOC uptake leaves less DOC.
    const TSensitivitySettings settings =
        Settings(TSensitivityMethod::Local, {"resp_mic", "rUDOC"}, {"MC", "DOC:mean"});
    const TSensitivityResult r = Sensitivity(*Inputs, nullptr, settings);
    // One run with nothing moved, plus one up and one down for each of the two parameters: 1 + 2 *
    // 2.
    EXPECT_EQ(r.Runs, 5);
    EXPECT_EQ(r.FailedRuns, 0);
    // Two parameters times two responses, at parameter * 2 + response: index 3 is rUDOC on
    // DOC:mean, and indices 0 and 2 are both on MC.
    ASSERT_EQ(r.Local.size(), 4u);
    const TLocalEffect& respOnMC = r.Local[0];
    EXPECT_EQ(respOnMC.Parameter, 0u);
    EXPECT_EQ(respOnMC.Response, 0u);
    EXPECT_EQ(respOnMC.Value, test::ValueOf(*Inputs, "resp_mic"));
    // The settings leave Percent at its default, which this factor shows to be 10.
    EXPECT_EQ(respOnMC.Plus, respOnMC.Value * 1.1);
    EXPECT_LT(respOnMC.Derivative, 0.0);
    EXPECT_LT(respOnMC.AtPlus, respOnMC.AtValue);
    EXPECT_GT(respOnMC.AtMinus, respOnMC.AtValue);
    // The relative change of the output per relative change of the parameter. From 0.9 to 1.1
    // times the value is a change of 0.2, so outputs of 45 and 55 around 50 would give -10 / 0.2 /
    // 50 = -1.
    EXPECT_NEAR(respOnMC.Normalised, (respOnMC.AtPlus - respOnMC.AtMinus) / 0.2 / respOnMC.AtValue,
                1e-12);
    const TLocalEffect& uptakeOnDOC = r.Local[3];
    EXPECT_LT(uptakeOnDOC.Derivative, 0.0);
    // Both share the unmoved run.
    EXPECT_EQ(r.Local[0].AtValue, r.Local[2].AtValue);
}

TEST_F(SensitivityAnalysis, MorrisIsTheSameOnOneThreadOrTwoAndRanksTheParameters) {
    TSensitivitySettings settings = Settings(
        TSensitivityMethod::Morris, {"resp_mic=0.015:0.025", "rUDOC=0.8:1.4", "kmslope=0.09:0.11"},
        {"MC:mean", "NH4"});
    settings.Trajectories = 4;
    settings.Seed = 5;
    const TSensitivityResult one = Sensitivity(*Inputs, nullptr, settings);
    settings.Threads = 2;
    const TSensitivityResult two = Sensitivity(*Inputs, nullptr, settings);
    // Four trajectories of 3 + 1 points, each point one run.
    EXPECT_EQ(one.Runs, 4 * 4);
    // Three parameters times two responses, so indices 0 and 4 below are resp_mic and kmslope,
    // both on MC:mean.
    ASSERT_EQ(one.Morris.size(), 6u);
    for (std::size_t k = 0; k < one.Morris.size(); ++k) {
        // Compared exactly, not within a tolerance: the sums must not depend on the order in which
        // threads finish their runs.
        EXPECT_EQ(one.Morris[k].Statistics.MuStar, two.Morris[k].Statistics.MuStar);
        EXPECT_EQ(one.Morris[k].Statistics.Sigma, two.Morris[k].Statistics.Sigma);
        EXPECT_EQ(one.Morris[k].Statistics.Effects, 4);
    }
    // Microbial respiration moves microbial carbon more than kmslope does.
    EXPECT_GT(one.Morris[0].Statistics.MuStar, one.Morris[4].Statistics.MuStar);
    // Mu keeps the sign of the effects, which MuStar drops, so only Mu can show that more
    // respiration lowers microbial carbon.
    EXPECT_LT(one.Morris[0].Statistics.Mu, 0.0);
}

TEST_F(SensitivityAnalysis, FailedRunsAreCountedAndLeftOut) {
    // Microbial nitrogen of 0 fails the run.
    const TSensitivitySettings settings =
        Settings(TSensitivityMethod::Morris, {"MN=0:10", "rUDOC=0.8:1.4"}, {"MC"});
    // A copy, since the settings above are const and the trajectories still have to be set.
    TSensitivitySettings s = settings;
    s.Trajectories = 6;
    const TSensitivityResult r = Sensitivity(*Inputs, nullptr, s);
    // Only the lower end of the MN range fails, and how often the design visits it depends on the
    // seed, so no exact count is expected.
    EXPECT_GT(r.FailedRuns, 0);
    // Six trajectories of 2 + 1 points; failed runs still count as runs.
    EXPECT_EQ(r.Runs, 18);
    // Stops the test here if there is no warning, because the next check reads the first one.
    ASSERT_FALSE(r.Warnings.empty());
    EXPECT_NE(r.Warnings[0].find("Floating point"), std::string::npos) << r.Warnings[0];
    // An effect of MN with one end at 0 has no output there, so fewer than one per trajectory
    // remain.
    EXPECT_LT(r.Morris[0].Statistics.Effects, 6);
}

TEST(SobolIndices, OfTheIshigamiFunctionAgreeWithTheirExactValues) {
    // f = sin x1 + 7 sin^2 x2 + 0.1 x3^4 sin x1 on [-pi, pi]^3 (Ishigami and Homma, 1990):
    // exact first-order indices 0.3139, 0.4424, 0 and total indices 0.5576, 0.4424, 0.2437.
    const double pi = 3.141592653589793;
    const TSobolDesign design = SobolDesign(3, 4096);
    // Each sample takes p + 2 = 5 points in a row: A, B, then A_B(i) for each of the three values.
    ASSERT_EQ(design.PointCount(), 4096u * 5u);
    ASSERT_EQ(design.Points.size(), design.PointCount() * 3);
    std::vector<double> outputs(design.PointCount());
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        // The design lies in the unit cube; each coordinate is stretched to [-pi, pi], so 0.5
        // becomes 0.
        const double* u = &design.Points[k * 3];
        const double x1 = -pi + 2.0 * pi * u[0], x2 = -pi + 2.0 * pi * u[1],
                     x3 = -pi + 2.0 * pi * u[2];
        outputs[k] = std::sin(x1) + 7.0 * std::sin(x2) * std::sin(x2) +
                     0.1 * std::pow(x3, 4.0) * std::sin(x1);
    }
    // Every point of A_B(i) is A's with value i from B.
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(design.Points[(2 + i) * 3 + k],
                      k == i ? design.Points[3 + k] : design.Points[k]);
    double variance = 0.0;
    const std::vector<TSobolStatistics> s = SobolStatistics(design, outputs, 200, 7, &variance);
    // The variance: a^2/8 + b pi^4/5 + b^2 pi^8/18 + 1/2 = 13.845.
    EXPECT_NEAR(variance, 13.845, 0.3);
    const double first[] = {0.3139, 0.4424, 0.0};
    // x2 acts alone, so its two indices agree. x3 acts only through its product with sin x1: its
    // first-order index is 0, and the shared 0.2437 is also the gap between x1's indices, 0.5576 -
    // 0.3139. Counted for both, it lifts the sum of the totals above 1.
    const double total[] = {0.5576, 0.4424, 0.2437};
    for (std::size_t i = 0; i < 3; ++i) {
        // Adds the index of the value to any failure message from the loop.
        SCOPED_TRACE(i);
        EXPECT_NEAR(s[i].First, first[i], 0.03);
        EXPECT_NEAR(s[i].Total, total[i], 0.03);
        EXPECT_EQ(s[i].Samples, 4096);
        // The intervals hold the estimate and are narrow at this many samples.
        EXPECT_LE(s[i].FirstLow, s[i].First);
        EXPECT_GE(s[i].FirstHigh, s[i].First);
        EXPECT_LE(s[i].TotalLow, s[i].Total);
        EXPECT_GE(s[i].TotalHigh, s[i].Total);
        EXPECT_LT(s[i].TotalHigh - s[i].TotalLow, 0.1);
    }
    // A sample with a failed run is left out; without resamples there are no intervals.
    outputs[5 * 7 + 3] = std::numeric_limits<double>::quiet_NaN();
    // The NaN is at point 3 of sample 7, the A_B point of value 1.
    const std::vector<TSobolStatistics> less = SobolStatistics(design, outputs, 0, 7);
    // The whole sample is dropped for every value, so value 0 loses it too although its own points
    // succeeded: 4096 - 1.
    EXPECT_EQ(less[0].Samples, 4095);
    EXPECT_TRUE(std::isnan(less[0].FirstLow));
}

TEST_F(SensitivityAnalysis, SobolIndicesOfTheModelAreTheSameOnOneThreadOrTwo) {
    TSensitivitySettings settings =
        Settings(TSensitivityMethod::Sobol, {"resp_mic=0.015:0.025", "rUDOC=0.8:1.4"}, {"MC:mean"});
    settings.BaseSamples = 8;
    settings.Bootstrap = 50;
    const TSensitivityResult one = Sensitivity(*Inputs, nullptr, settings);
    settings.Threads = 2;
    const TSensitivityResult two = Sensitivity(*Inputs, nullptr, settings);
    // Eight samples of 2 + 2 points each.
    EXPECT_EQ(one.Runs, 8 * 4);
    ASSERT_EQ(one.Sobol.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(one.Sobol[k].Statistics.First, two.Sobol[k].Statistics.First);
        // An interval bound also covers the resampling, which must draw the same samples whatever
        // the thread count.
        EXPECT_EQ(one.Sobol[k].Statistics.TotalHigh, two.Sobol[k].Statistics.TotalHigh);
        EXPECT_EQ(one.Sobol[k].Statistics.Samples, 8);
    }
    // Microbial respiration carries more of microbial carbon's variance than DOC uptake.
    EXPECT_GT(one.Sobol[0].Statistics.Total, one.Sobol[1].Statistics.Total);
    // One variance per response, not per parameter.
    ASSERT_EQ(one.OutputVariances.size(), 1u);
    EXPECT_GT(one.OutputVariances[0], 0.0);
}

// One set of settings to be refused and the exact message expected. Each case has a single fault
// and otherwise usable values such as 10, 4 and 4, so that no other check can answer first.
struct TSensitivityRefusal {
    const char* Name;
    TSensitivityMethod Method;
    std::vector<std::string> Fits;
    std::vector<std::string> Responses;
    double Percent;
    std::int32_t Trajectories;
    std::int32_t Levels;
    const char* Message;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name instead of
// its raw bytes.
void PrintTo(const TSensitivityRefusal& c, std::ostream* os) {
    *os << c.Name;
}

class SensitivityRefuses : public ::testing::TestWithParam<TSensitivityRefusal> {};

TEST_P(SensitivityRefuses, SettingsItCannotRun) {
    const TSensitivityRefusal& c = GetParam();
    auto state = std::make_unique<TModelState>();
    const TColumnCatalogue catalogue(*state);
    // Parsing is inside the try as well: an unknown response or a bad measure is refused by
    // ParseResponse, before the settings are checked as a whole.
    try {
        TSensitivitySettings s;
        s.Method = c.Method;
        // False lets a bare symbol through the parser, so that the missing range is refused by the
        // later check, whose message names the method.
        s.Parameters = ParseFitParameters(c.Fits, *state, TOptionNaming::CommandLine, false);
        for (const std::string& r : c.Responses)
            s.Responses.push_back(ParseResponse(r, catalogue, TOptionNaming::CommandLine));
        s.Percent = c.Percent;
        s.Trajectories = c.Trajectories;
        // An odd count would take moves off the grid: with 5 levels delta would be 5 / 8, which is
        // 2.5 steps of 1/4.
        s.Levels = c.Levels;
        // False stands for having no observations, which is what the objective case relies on.
        CheckSensitivitySettings(s, false);
        FAIL() << "accepted";
    } catch (const EOptionError& e) {
        // The whole text is compared, so rewording a message means changing its case here. An
        // exception of another type is not caught and fails the test.
        EXPECT_EQ(std::string(e.what()), c.Message);
    }
}

// The names go into the test names unchanged, so they may hold only letters, digits and
// underscores and must differ from each other.
INSTANTIATE_TEST_SUITE_P(
    Cases, SensitivityRefuses,
    ::testing::Values(
        TSensitivityRefusal{"morrisWithoutRange",
                            TSensitivityMethod::Morris,
                            {"rUDOC"},
                            {"MC"},
                            10,
                            4,
                            4,
                            "--fit rUDOC: the Morris screening needs its range, rUDOC=LOW:HIGH"},
        TSensitivityRefusal{"sobolWithoutRange",
                            TSensitivityMethod::Sobol,
                            {"rUDOC"},
                            {"MC"},
                            10,
                            4,
                            4,
                            "--fit rUDOC: the Sobol indices need its range, rUDOC=LOW:HIGH"},
        TSensitivityRefusal{"oddLevels",
                            TSensitivityMethod::Morris,
                            {"rUDOC=1:2"},
                            {"MC"},
                            10,
                            4,
                            5,
                            "--levels must be an even whole number of 2 or more: 5"},
        TSensitivityRefusal{"oneTrajectory",
                            TSensitivityMethod::Morris,
                            {"rUDOC=1:2"},
                            {"MC"},
                            10,
                            1,
                            4,
                            "--trajectories must be a whole number of 2 or more: 1"},
        TSensitivityRefusal{"percent",
                            TSensitivityMethod::Local,
                            {"rUDOC"},
                            {"MC"},
                            0,
                            4,
                            4,
                            "--percent must be a number above 0 and below 100: 0"},
        TSensitivityRefusal{"objectiveWithoutObservations",
                            TSensitivityMethod::Local,
                            {"rUDOC"},
                            {"objective"},
                            10,
                            4,
                            4,
                            "the objective needs observations (--observations)"},
        TSensitivityRefusal{"noResponse",
                            TSensitivityMethod::Local,
                            {"rUDOC"},
                            {},
                            10,
                            4,
                            4,
                            "name the outputs with --response SYMBOL[:final|:mean] or objective"},
        TSensitivityRefusal{"unknownResponse",
                            TSensitivityMethod::Local,
                            {"rUDOC"},
                            {"microbC"},
                            10,
                            4,
                            4,
                            "--response: \"microbC\" names no driver, state or process of "
                            "Fenwort 13.1 (by symbol or output file name); nearest: microbeC "
                            "(MC), microbeN (MN), microbeP (MP)"},
        TSensitivityRefusal{"badMeasure",
                            TSensitivityMethod::Local,
                            {"rUDOC"},
                            {"MC:max"},
                            10,
                            4,
                            4,
                            "--response MC: the measure is final or mean, not \"max\""}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace orvane
