// The posterior sampler: its diagnostics on chains of known behaviour, its priors, and a twin
// experiment whose 95 % intervals hold the values the observations were made with.
#include "analysis/analysis_fixture.h"
#include "analysis/posterior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(ChainDiagnostics, IndependentChainsAgreeAndStuckOnesDoNot) {
    const std::size_t chains = 4, n = 1000;
    std::mt19937_64 engine(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> iid(chains * n);
    for (double& v : iid) v = normal(engine);
    double rHat = 0.0, effective = 0.0;
    ChainDiagnostics(iid, chains, n, rHat, effective);
    EXPECT_NEAR(rHat, 1.0, 0.01);
    EXPECT_GT(effective, 0.7 * chains * n);

    // Chains around different means: R-hat far above 1.
    std::vector<double> apart = iid;
    for (std::size_t k = 0; k < n; ++k) apart[k * chains + 1] += 3.0;
    ChainDiagnostics(apart, chains, n, rHat, effective);
    EXPECT_GT(rHat, 1.1);

    // A strongly autocorrelated chain (AR(1), phi 0.9): about (1 - phi) / (1 + phi) of the draws.
    std::vector<double> slow(chains * n);
    for (std::size_t c = 0; c < chains; ++c) {
        double x = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            x = 0.9 * x + normal(engine);
            slow[k * chains + c] = x;
        }
    }
    ChainDiagnostics(slow, chains, n, rHat, effective);
    EXPECT_GT(effective, 0.02 * chains * n);
    EXPECT_LT(effective, 0.12 * chains * n);
}

TEST(Priors, AreReadAndWeighTheirValues) {
    const TPrior normal = ParsePrior("normal:0.02:0.005", "--prior resp_mic");
    EXPECT_EQ(normal.Kind, TPriorKind::Normal);
    EXPECT_EQ(normal.Location, 0.02);
    TFitParameter p;
    p.Low = 0.01;
    p.High = 0.03;
    p.HasRange = true;
    // u = 0.5 is the mean: the highest density; outside [0, 1] none.
    EXPECT_GT(LogPrior(p, normal, 0.5), LogPrior(p, normal, 0.9));
    EXPECT_EQ(LogPrior(p, normal, 1.5), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(LogPrior(p, TPrior{}, 0.3), 0.0);
    for (const char* bad : {"normal:1", "normal:1:0", "gamma:1:2", "normal:x:1"})
        EXPECT_THROW(ParsePrior(bad, "--prior a"), EOptionError) << bad;
}

TEST(Posterior, OfANoisyTwinHoldsTheTruthAndIsTheSameOnOneThreadOrTwo) {
    const TRunInputs inputs = test::ExampleInputs(365.0);
    const double truth = test::ValueOf(inputs, "resp_mic") * 1.1;
    const std::vector<double> noise = {0.012,  -0.021, 0.005,  0.030, -0.008, -0.017, 0.024,
                                       -0.002, 0.009,  -0.027, 0.016, -0.011, 0.001};
    const TObservations twin = test::TwinObservations(inputs, {{"resp_mic", truth}}, {"MC"},
                                                      test::Monthly(15, 365), noise);
    TPosteriorSettings settings;
    settings.Parameters =
        ParseFitParameters({"resp_mic=0.01:0.04"}, *inputs.State, TOptionNaming::CommandLine);
    settings.Chains = 4;
    settings.Draws = 600;
    settings.Threads = 1;
    const TPosteriorResult one = SamplePosterior(inputs, twin, settings);
    settings.Threads = 2;
    const TPosteriorResult two = SamplePosterior(inputs, twin, settings);
    ASSERT_EQ(one.DrawCount(), 600u);
    EXPECT_EQ(one.Draws, two.Draws);
    EXPECT_EQ(one.Runs, 4 * (1 + one.Iterations));
    const TPosteriorSummary& s = one.Summary[0];
    EXPECT_LT(s.Q025, truth);
    EXPECT_GT(s.Q975, truth);
    EXPECT_LT(s.Q975 - s.Q025, 0.1 * truth);
    // Short chains: near agreement (the benchmark asks for more).
    EXPECT_LT(s.RHat, 1.2);
    EXPECT_GT(one.AcceptanceRate, 0.05);
}

} // namespace
} // namespace orvane
