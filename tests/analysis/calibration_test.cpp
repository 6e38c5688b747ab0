// Calibration: the objective on values worked out by hand, the runs of an analysis against the
// session's own run, twin experiments that must find the values the observations were made
// with, determinism over threads, Cancel, failed runs and the refusals.
#include "analysis/analysis_fixture.h"
#include "analysis/analysisjob.h"
#include "analysis/calibration.h"
#include "analysis/leastsquares.h"
#include "analysis/objective.h"
#include "model/fpfault.h"
#include "session/session.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Compares the stored bytes, so it is stricter than ==: 0.0 and -0.0 differ, while two NaNs with
// the same bits are equal. The tests that demand an identical run or an identical search rely on
// this instead of a tolerance.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---------------------------------------------------------------------------------------
// The objective
// ---------------------------------------------------------------------------------------

// Rows of one kept column (microbial carbon) with the given times and values.
TColumnRows RowsOf(const TModelState& s, const std::vector<double>& times,
                   const std::vector<double>& values, std::int32_t column) {
    // The rows keep a single column, so a value is read back at position 0 whatever the column's
    // number in the model is.
    TColumnRows rows(s.ModelDef, {column});
    auto stat = std::make_unique<StateArray>(s.Stat);
    // Column numbers count the drivers first and the states after them, while the state array
    // starts at 0. The column passed in must therefore be that of a state; a driver's column would
    // give a negative index here.
    const std::int32_t index = column - s.ModelDef.NumDrive;
    // One state array is reused for all rows: the value is overwritten before each StoreRow, so
    // the rows differ in this one state and in their time. The values must be at least as many as
    // the times.
    for (std::size_t k = 0; k < times.size(); ++k) {
        (*stat)[index].Value = values[k];
        rows.StoreRow(times[k], s.Drive, *stat, s.Proc);
    }
    return rows;
}

// Builds an observed variable as if it had been read from a file. Leaving out the sds clears
// HasSd, which makes the objective weigh the variable by the variance of its observations.
TObservedVariable Observed(const TColumnEntry& column, std::vector<double> times,
                           std::vector<double> values, std::vector<double> sd = {}) {
    TObservedVariable v;
    v.Variable = column;
    v.Heading = column.Symbol;
    // Has to be read before sd is moved from below; afterwards the argument can no longer tell
    // whether sds were given.
    v.HasSd = !sd.empty();
    v.Times = std::move(times);
    v.Values = std::move(values);
    v.Sd = std::move(sd);
    for (std::size_t k = 0; k < v.Times.size(); ++k)
        v.Lines.push_back(static_cast<std::int64_t>(k) + 2);
    return v;
}

TEST(Objective, WeighsEachVariableByTheVarianceOfItsObservationsOrBySd) {
    auto state = std::make_unique<TModelState>();
    const TColumnEntry mc = test::Column(*state, "MC");
    // Rows at times 0, 1, 2 with values 10, 20, 40.
    const TColumnRows rows = RowsOf(*state, {0, 1, 2}, {10, 20, 40}, mc.Column);

    // Observations 14 at 0.5 (the model: 15), 44 at 2 (40), 30 at 5 (left out): the file's
    // three values have mean 88/3 and sum of squares around it 14^2 + 44^2 + 30^2 - 88^2/3
    // = 1352/3. The residuals 1 and -4 give (1 + 16) / (1352/3) = 51/1352.
    TObservations obs;
    obs.FileName = "hand.csv";
    // The observation at 5 lies after the last row, at time 2, so there is no model value to
    // compare it with. It still counts in the variance that forms the weight, which is why the
    // divisor is 1352/3 and not the spread of the two compared values.
    obs.Variables.push_back(Observed(mc, {0.5, 2, 5}, {14, 44, 30}));
    const TObjective byVariance(obs);
    std::vector<TObjectiveTerm> terms;
    EXPECT_DOUBLE_EQ(byVariance.Evaluate(rows, &terms), 51.0 / 1352.0);
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].Compared, 2);
    EXPECT_EQ(terms[0].LeftOut, 1);
    EXPECT_FALSE(terms[0].BySd);

    // With sds 0.5 and 2 (and one for the value left out): 1/0.25 + 16/4 = 8.
    obs.Variables[0] = Observed(mc, {0.5, 2, 5}, {14, 44, 30}, {0.5, 2, 3});
    const TObjective bySd(obs);
    // Exact equality is possible here because the residuals, the sds and their quotients are all
    // held exactly in binary.
    EXPECT_EQ(bySd.Evaluate(rows, &terms), 8.0);
    EXPECT_TRUE(terms[0].BySd);
    std::vector<double> residuals;
    std::vector<std::int64_t> compared;
    bySd.Residuals(rows, residuals, compared);
    // A residual is the model minus the observation, divided by the sd: (15 - 14) / 0.5 = 2 and
    // (40 - 44) / 2 = -2. Their squares sum to 8, the value Evaluate gave, so the least-squares
    // search and the objective agree on what is minimised.
    EXPECT_EQ(residuals, (std::vector<double>{2.0, -2.0}));
    // Holds one count for each variable, not one for each observation; the observation at time 5
    // is missing from it as it is from the residuals.
    EXPECT_EQ(compared, (std::vector<std::int64_t>{2}));

    // A model value that is not a number makes the objective infinite.
    const TColumnRows broken = RowsOf(*state, {0, 1, 2}, {10, std::nan(""), 40}, mc.Column);
    // The NaN sits in the row at time 1, which the interpolation for the observation at 0.5 needs.
    // Infinity rather than NaN matters to a search, since comparisons with NaN are false and could
    // not rank the point as worse.
    EXPECT_EQ(bySd.Evaluate(broken), std::numeric_limits<double>::infinity());
}

// One case of observations whose weights cannot be formed. The test supplies the times 1, 2 and 3,
// so Values needs three entries, and Sd needs three or none; none selects weighting by variance.
// Message is a part of the expected error text, not the whole of it.
struct TRefusedObservations {
    const char* Name;
    std::vector<double> Values;
    std::vector<double> Sd;
    const char* Message;
};

// GoogleTest finds this overload through the type's namespace and prints the case by name; without
// it a failure would show the struct as raw bytes.
void PrintTo(const TRefusedObservations& c, std::ostream* os) {
    *os << c.Name;
}

class ObjectiveRefuses : public ::testing::TestWithParam<TRefusedObservations> {};

// The refusal must come from the constructor, before anything is evaluated. An exception of
// another type is not caught here and fails the test as well.
TEST_P(ObjectiveRefuses, WeightsItCannotForm) {
    auto state = std::make_unique<TModelState>();
    TObservations obs;
    obs.FileName = "site.csv";
    obs.Variables.push_back(
        Observed(test::Column(*state, "MC"), {1, 2, 3}, GetParam().Values, GetParam().Sd));
    try {
        const TObjective objective(obs);
        FAIL() << "accepted";
    } catch (const EObservationError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().Message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectiveRefuses,
    ::testing::Values(
        TRefusedObservations{
            "sameValues", {5, 5, 5}, {}, "every observed value of microbeC (MC) is the same"},
        TRefusedObservations{"missingSd",
                             {5, 6, 7},
                             {1, std::nan(""), 1},
                             "observation file \"site.csv\", line 3: the sd of microbeC (MC) at "
                             "time 2 is missing"},
        TRefusedObservations{
            "zeroSd", {5, 6, 7}, {1, 1, 0}, "line 4: the sd of microbeC (MC) at time 3 is 0"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------
// The least-squares summary
// ---------------------------------------------------------------------------------------

TEST(LeastSquares, GivesTheStandardErrorsOfAStraightLine) {
    // y = a + b x at x = 0..4, residuals r = (a + b x) - y: J = [1, x]. With residuals
    // 1, -1, 0, 1, -1 (SSR 4, n - p = 3), (J^T J)^-1 = [[0.6, -0.2], [-0.2, 0.1]] so the
    // standard errors are sqrt(4/3 * 0.6) and sqrt(4/3 * 0.1), and the correlation
    // -0.2 / sqrt(0.06).
    const std::vector<double> residuals = {1, -1, 0, 1, -1};
    // Stored row by row, one row for each residual and one column for each value: the pairs (1,
    // 0), (1, 1) up to (1, 4). The last argument of the summary, 2, is the number of columns.
    const std::vector<double> jacobian = {1, 0, 1, 1, 1, 2, 1, 3, 1, 4};
    const TLeastSquaresSummary s = LeastSquaresSummary(residuals, jacobian, 2);
    ASSERT_TRUE(s.Computed) << s.Reason;
    EXPECT_NEAR(s.StandardErrors[0], std::sqrt(4.0 / 3.0 * 0.6), 1e-14);
    EXPECT_NEAR(s.StandardErrors[1], std::sqrt(4.0 / 3.0 * 0.1), 1e-14);
    // Element 1 of the 2 by 2 matrix stored by rows is the correlation of the first value with the
    // second. The factor 4/3 cancels between the covariance and the standard errors, which leaves
    // -0.2 / sqrt(0.6 * 0.1), about -0.816.
    EXPECT_NEAR(s.Correlations[1], -0.2 / std::sqrt(0.06), 1e-14);
    EXPECT_NEAR(s.ResidualVariance, 4.0 / 3.0, 1e-15);
    EXPECT_FALSE(s.IllConditioned);

    // Two columns that are the same cannot be told apart.
    const std::vector<double> twins = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    // Both columns have the sum of squares 55, so J^T J has 55 in all four places and determinant
    // 0. There is no inverse to take standard errors from.
    const TLeastSquaresSummary same = LeastSquaresSummary(residuals, twins, 2);
    EXPECT_FALSE(same.Computed);
    EXPECT_TRUE(same.IllConditioned);
    // Nearly the same: computed, with the warning.
    const std::vector<double> close = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5 + 1e-6};
    // Changing one entry by 1e-6 gives J^T J a determinant of about 1e-12 * (55 - 25) = 3e-11,
    // next to entries of 55. The inverse exists but is very sensitive, so Computed and
    // IllConditioned have to be independent flags.
    const TLeastSquaresSummary near = LeastSquaresSummary(residuals, close, 2);
    EXPECT_TRUE(near.Computed);
    EXPECT_TRUE(near.IllConditioned);
}

// Checks the decomposition by its defining equation instead of by listed eigenvectors, because the
// sign of an eigenvector is arbitrary and may change without being wrong.
TEST(LeastSquares, EigenDecompositionOfASymmetricMatrix) {
    const std::vector<double> m = {4, 1, 0, 1, 3, 1, 0, 1, 2};
    const TSymmetricEigen e = SymmetricEigen(m, 3);
    // Every eigenpair satisfies M v = lambda v, the values ascending.
    for (std::size_t k = 0; k < 3; ++k) {
        if (k > 0) {
            EXPECT_LE(e.Values[k - 1], e.Values[k]);
        }
        for (std::size_t i = 0; i < 3; ++i) {
            double mv = 0.0;
            // Eigenvector k is column k of the matrix stored by rows, hence j * 3 + k. Reading it
            // as a row would pair the components of different vectors.
            for (std::size_t j = 0; j < 3; ++j) mv += m[i * 3 + j] * e.Vectors[j * 3 + k];
            EXPECT_NEAR(mv, e.Values[k] * e.Vectors[i * 3 + k], 1e-12);
        }
    }
    // The eigenvalues of a matrix sum to its trace, here 4 + 3 + 2 = 9. This catches one eigenpair
    // returned twice in place of another, which the equation above would accept.
    EXPECT_NEAR(e.Values[0] + e.Values[1] + e.Values[2], 9.0, 1e-12);
}

// ---------------------------------------------------------------------------------------
// The runs of an analysis
// ---------------------------------------------------------------------------------------

TEST(AnalysisRun, KeepsExactlyTheValuesOfTheSessionsOwnRun) {
    TSession session;
    // The inputs are taken before the session's rUDOC is set to 1.3, so the runner has to be given
    // that value itself. The same call also prepares the session, which then makes the reference
    // run.
    const TRunInputs inputs = test::ExampleInputs(400.0, &session);
    session.NameOutputFile("");
    session.ApplySets({"rUDOC=1.3"});
    const TRunOutcome outcome = session.Run();
    ASSERT_FALSE(outcome.Failed) << outcome.ErrorMessage;
    const TOutputTable& table = session.Table();

    const TModelState& s = *inputs.State;
    std::vector<std::int32_t> columns;
    for (const char* symbol : {"T", "MC", "DOC", "leafC", "UDOC"})
        columns.push_back(test::Column(s, symbol).Column);
    // The runner keeps just the listed columns, in the order of the list. Below, its values are
    // therefore addressed by the position k, while the session's table is addressed by the full
    // column number columns[k].
    TAnalysisRunner runner(inputs, columns);
    const std::vector<TValueTarget> targets = {*FindValueTarget(s, "rUDOC")};
    // Twice, so that the second run starts from what the first left behind.
    for (int pass = 0; pass < 2; ++pass) {
        // Targets and values are matched by position. The value 1.3 is the one the session was
        // given above, so both runs compute the same model.
        const TRunOutcome mine = runner.Run(targets, std::vector<double>{1.3});
        ASSERT_FALSE(mine.Failed);
        const TColumnRows& rows = runner.Rows();
        // The counts must agree before rows are compared by index; a run that stopped early would
        // otherwise be read past its end.
        ASSERT_EQ(rows.Count(), static_cast<std::size_t>(table.DataRowCount()));
        for (std::size_t r = 0; r < rows.Count(); ++r) {
            // Rows of the kept columns count from 0, while the data rows of the output table begin
            // at FirstRow. Column 0 of the table holds the time.
            const auto row = TOutputTable::FirstRow + static_cast<std::int32_t>(r);
            ASSERT_TRUE(SameBits(rows.Time(r), table.Value(0, row)));
            for (std::size_t k = 0; k < columns.size(); ++k)
                ASSERT_TRUE(SameBits(rows.Value(r, k), table.Value(columns[k], row)))
                    << "row " << r << " column " << columns[k];
        }
    }
    // The snapshot is the session's: its values did not follow the later --set.
    EXPECT_EQ(test::ValueOf(inputs, "rUDOC"), 1.1);
}

// ---------------------------------------------------------------------------------------
// Calibrations
// ---------------------------------------------------------------------------------------

class Calibration : public ::testing::Test {
protected:
    // Runs once for the whole suite, since making the twin means running the model. The tests
    // share the result, so none of them may change *Inputs or *Twin; a test that needs another
    // state copies it first.
    static void SetUpTestSuite() {
        Inputs = std::make_unique<TRunInputs>(test::ExampleInputs(365.0));
        // The truth: microbial maintenance respiration and DOC uptake changed.
        TruthResp = test::ValueOf(*Inputs, "resp_mic") * 1.15;
        // The truth has to lie within the ranges the tests search, such as 0.5 to 2 for rUDOC, or
        // no search could reach it. It also has to differ from the current value, or the start
        // would already be the answer.
        TruthUptake = test::ValueOf(*Inputs, "rUDOC") * 0.8;
        Twin = std::make_unique<TObservations>(
            test::TwinObservations(*Inputs, {{"resp_mic", TruthResp}, {"rUDOC", TruthUptake}},
                                   {"MC", "DOC"}, test::Monthly(15, 365)));
    }
    // The pointers are static and would otherwise keep the model inputs alive until the program
    // ends.
    static void TearDownTestSuite() {
        Inputs.reset();
        Twin.reset();
    }

    // The settings shared by the tests: a budget of 200 runs on one thread, which the tests then
    // vary. The ranges are parsed against the state of the inputs, so the current values, and with
    // them the first start, are those of the example and not those of the twin.
    TCalibrationSettings Settings(std::vector<std::string> fits) const {
        TCalibrationSettings s;
        s.Parameters = ParseFitParameters(fits, *Inputs->State, TOptionNaming::CommandLine);
        s.MaxRuns = 200;
        s.Threads = 1;
        return s;
    }

    // Static because GoogleTest makes a new fixture object for each test, while the suite's setup
    // runs once and without an object.
    static std::unique_ptr<TRunInputs> Inputs;
    static std::unique_ptr<TObservations> Twin;
    static double TruthResp;
    static double TruthUptake;
};

std::unique_ptr<TRunInputs> Calibration::Inputs;
std::unique_ptr<TObservations> Calibration::Twin;
double Calibration::TruthResp = 0.0;
double Calibration::TruthUptake = 0.0;

// The observations come from the model itself without noise, so the objective can fall to almost 0
// and the best values can be compared with known ones.
TEST_F(Calibration, EachLocalMethodFindsTheValuesATwinWasMadeWith) {
    // Carries the expected count of runs spent after the search. With two fitted values, two
    // central differences for each make 4 runs; the least-squares method may need none of them, so
    // it accepts either count.
    struct TCase {
        TCalibrationAlgorithm Algorithm;
        const char* Name;
        // After the search: none when the search's Jacobian at the best point serves, else
        // two central differences per value.
        std::vector<std::int64_t> StatisticsRuns;
    };
    for (const TCase& c :
         {TCase{TCalibrationAlgorithm::Local, "Levenberg-Marquardt least squares (local)", {0, 4}},
          TCase{TCalibrationAlgorithm::Bobyqa, "BOBYQA (local)", {4}}}) {
        SCOPED_TRACE(c.Name);
        TCalibrationSettings settings = Settings({"resp_mic=0.01:0.04", "rUDOC=0.5:2:log"});
        settings.Algorithm = c.Algorithm;
        const TCalibrationResult r = Calibrate(*Inputs, *Twin, settings);
        ASSERT_TRUE(r.Found);
        EXPECT_NEAR(r.Parameters[0].Best, TruthResp, 1e-5 * TruthResp);
        EXPECT_NEAR(r.Parameters[1].Best, TruthUptake, 1e-5 * TruthUptake);
        EXPECT_LT(r.Objective, 1e-9);
        // Shows that the search had some way to go; a start already at the minimum would pass the
        // other checks without testing anything.
        EXPECT_GT(r.StartObjective, 0.1);
        EXPECT_EQ(r.Algorithm, c.Name);
        EXPECT_LE(r.SearchRuns, settings.MaxRuns);
        // The current values, the search, the Jacobian of the standard errors.
        EXPECT_NE(
            std::find(c.StatisticsRuns.begin(), c.StatisticsRuns.end(), r.Runs - 1 - r.SearchRuns),
            c.StatisticsRuns.end())
            << r.Runs - 1 - r.SearchRuns;
        EXPECT_EQ(r.FailedRuns, 0);
        EXPECT_TRUE(r.Starts[0].Converged) << r.Starts[0].StopReason;
        ASSERT_EQ(r.FitAfter.size(), 2u);
        EXPECT_GT(r.FitAfter[0].Fit.Nse, 0.999999);
        EXPECT_LT(r.FitBefore[0].Fit.Nse, r.FitAfter[0].Fit.Nse);
        // The objective is the sum of the terms, and each variance-weighted term is 1 - NSE.
        EXPECT_NEAR(r.TermsBefore[0].Term + r.TermsBefore[1].Term, r.StartObjective, 1e-12);
        EXPECT_NEAR(r.TermsBefore[0].Term, 1.0 - r.FitBefore[0].Fit.Nse, 1e-12);
        // The best point's history only goes down.
        const std::vector<THistoryPoint>& history = r.Starts[0].History;
        ASSERT_FALSE(history.empty());
        for (std::size_t k = 1; k < history.size(); ++k)
            EXPECT_LT(history[k].Objective, history[k - 1].Objective);
        // Exact, because the last history point and the reported objective must be the same
        // evaluation and not a repeated one.
        EXPECT_EQ(history.back().Objective, r.Objective);
        EXPECT_TRUE(r.Statistics.Computed) << r.Statistics.Reason;
    }
}

// With noise the best point no longer falls on the truth, so the test asks for the distance in
// units of the standard error. The noise is a fixed list, which keeps the outcome the same from
// one execution to the next.
TEST_F(Calibration, TheStandardErrorsCoverTheTruthOfANoisyTwin) {
    // 2 % noise from a fixed list (a draw of a normal distribution, rounded).
    const std::vector<double> noise = {0.012,  -0.021, 0.005,  0.030, -0.008, -0.017, 0.024,
                                       -0.002, 0.009,  -0.027, 0.016, -0.011, 0.001,  0.019,
                                       -0.024, 0.007,  -0.005, 0.028, -0.014, 0.003,  -0.019,
                                       0.022,  -0.009, 0.013,  0.004};
    const TObservations noisy =
        test::TwinObservations(*Inputs, {{"resp_mic", TruthResp}, {"rUDOC", TruthUptake}},
                               {"MC", "DOC"}, test::Monthly(15, 365), noise);
    const TCalibrationResult r =
        Calibrate(*Inputs, noisy, Settings({"resp_mic=0.01:0.04", "rUDOC=0.5:2:log"}));
    ASSERT_TRUE(r.Found);
    ASSERT_TRUE(r.Statistics.Computed) << r.Statistics.Reason;
    const double truth[] = {TruthResp, TruthUptake};
    for (std::size_t j = 0; j < 2; ++j) {
        const TFittedParameter& f = r.Parameters[j];
        EXPECT_GT(f.StandardError, 0.0);
        // An upper limit is needed as well: a huge standard error would cover the truth in the
        // check below without saying anything about the fit.
        EXPECT_LT(f.StandardError, 0.1 * truth[j]);
        EXPECT_LT(std::fabs(f.Best - truth[j]), 3.0 * f.StandardError)
            << f.Parameter.Target.Symbol << " " << f.Best << " +- " << f.StandardError;
    }
    // A tolerance of 0 asks for equality: elements 1 and 2 are the two off-diagonal places of the
    // 2 by 2 matrix, which must be symmetric.
    EXPECT_NEAR(r.Statistics.Correlations[1], r.Statistics.Correlations[2], 0.0);
}

TEST_F(Calibration, ProfilesHaveTheirMinimumAtTheBestPointAndSayWhenTheSearchStoppedShort) {
    const std::vector<double> noise = {0.012, -0.021, 0.005, 0.030,  -0.008, -0.017,
                                       0.024, -0.002, 0.009, -0.027, 0.016,  -0.011};
    const TObservations noisy =
        test::TwinObservations(*Inputs, {{"resp_mic", TruthResp}, {"rUDOC", TruthUptake}},
                               {"MC", "DOC"}, test::Monthly(15, 365), noise);
    TCalibrationSettings settings = Settings({"resp_mic=0.01:0.04", "rUDOC=0.5:2:log"});
    settings.ProfilePoints = 5;
    settings.Threads = 2;
    const TCalibrationResult r = Calibrate(*Inputs, noisy, settings);
    ASSERT_TRUE(r.Found);
    const TProfiles& profiles = r.Profiles;
    ASSERT_EQ(profiles.Profiles.size(), 2u);
    // 24 residuals and 2 values: the threshold is SSR (1 + F(0.95; 1, 22) / 22), F = 4.30.
    EXPECT_NEAR(profiles.Threshold / r.Objective, 1.0 + 4.3009 / 22.0, 1e-4);
    // The least-squares search's Jacobian gives the standard errors (two runs a value when its
    // best run was not where it took the Jacobian).
    const std::int64_t statistics = r.Runs - (1 + r.SearchRuns + profiles.Runs);
    EXPECT_TRUE(statistics == 0 || statistics == 4) << statistics;
    for (const TProfile& profile : profiles.Profiles) {
        const TFittedParameter& f = r.Parameters[profile.Parameter];
        // The five points from bound to bound and the best point, in order.
        ASSERT_EQ(profile.Points.size(), 6u);
        EXPECT_EQ(profile.Points.front().Value, f.Parameter.Low);
        EXPECT_EQ(profile.Points.back().Value, f.Parameter.High);
        for (std::size_t i = 1; i < profile.Points.size(); ++i)
            EXPECT_LT(profile.Points[i - 1].Value, profile.Points[i].Value);
        for (const TProfilePoint& point : profile.Points) {
            // A profile fixes one value and fits the other again, so it cannot truly fall below
            // the minimum. The margin of 1e-6 allows for the search having stopped slightly short
            // of it.
            EXPECT_GE(point.Objective, r.Objective * (1.0 - 1e-6)) << point.Value;
            // Others holds the refitted values of the remaining parameters, which is one when two
            // are fitted.
            ASSERT_EQ(point.Others.size(), 1u);
        }
        // Both values are well determined: the bounds lie far outside the threshold.
        EXPECT_GT(profile.Points.front().Objective, profiles.Threshold);
        EXPECT_GT(profile.Points.back().Objective, profiles.Threshold);
    }
    // The search reached the minimum here, so no warning may mention a profile; the shortened
    // search below is the opposite case.
    for (const std::string& w : r.Warnings) EXPECT_EQ(w.find("profile"), std::string::npos) << w;

    // A search cut short (its first Jacobian): the profiles find lower objectives and say so.
    settings.MaxRuns = 3;
    // Uses the same noisy observations and the same profile settings as before, so the small
    // budget is what makes the difference.
    const TCalibrationResult cut = Calibrate(*Inputs, noisy, settings);
    ASSERT_TRUE(cut.Found);
    bool said = false;
    for (const std::string& w : cut.Warnings)
        said = said || w.find("did not reach the minimum") != std::string::npos;
    EXPECT_TRUE(said);

    // Profile points refused as settings.
    settings.ProfilePoints = 1;
    // One point cannot span a range from bound to bound. The check is made on the settings alone,
    // without starting a run.
    EXPECT_THROW(CheckCalibrationSettings(settings), EOptionError);
}

// Guards the rule that the order in which threads finish must not influence the search. The random
// draws and the choice of the best point have to depend on the seed and on the run's place in the
// plan.
TEST_F(Calibration, TheSameSeedGivesTheSameResultOnOneThreadOrTwo) {
    // Three local starts, each handing its Jacobian's columns to the slots; and a global search
    // whose first generation holds the three start points, its generations run side by side.
    for (const TCalibrationAlgorithm algorithm :
         {TCalibrationAlgorithm::Local, TCalibrationAlgorithm::Global}) {
        const bool global = algorithm == TCalibrationAlgorithm::Global;
        SCOPED_TRACE(global ? "global" : "local");
        TCalibrationSettings settings = Settings({"resp_mic=0.01:0.04", "rUDOC=0.5:2:log"});
        settings.Algorithm = algorithm;
        settings.Starts = 3;
        // The budget is for the whole calibration, not for each start: the three local searches
        // share 36 runs, while the global search has 60 to itself.
        settings.MaxRuns = global ? 60 : 36;
        settings.Seed = 42;
        const TCalibrationResult one = Calibrate(*Inputs, *Twin, settings);
        settings.Threads = 2;
        const TCalibrationResult two = Calibrate(*Inputs, *Twin, settings);
        ASSERT_TRUE(one.Found && two.Found);
        // Compared by bits, because even a sum taken in another order could change the last digits
        // and would show that the thread count had leaked into the result.
        EXPECT_TRUE(SameBits(one.Objective, two.Objective));
        EXPECT_EQ(one.BestStart, two.BestStart);
        EXPECT_EQ(one.SearchRuns, two.SearchRuns);
        // A global calibration reports one search however many starts are asked for, as the start
        // points are members of its first generation. The count bounds the loop below.
        const std::size_t searches = global ? 1 : 3;
        ASSERT_EQ(one.Starts.size(), searches);
        for (std::size_t k = 0; k < searches; ++k) {
            EXPECT_EQ(one.Starts[k].StartValues, two.Starts[k].StartValues);
            EXPECT_EQ(one.Starts[k].BestValues, two.Starts[k].BestValues);
            EXPECT_EQ(one.Starts[k].Runs, two.Starts[k].Runs);
            EXPECT_EQ(one.Starts[k].History.size(), two.Starts[k].History.size());
        }
        // Start 1 is the current values.
        EXPECT_EQ(one.Starts[0].StartValues[0], test::ValueOf(*Inputs, "resp_mic"));
        if (global) {
            // The whole budget went to one search, and its polish found the truth.
            EXPECT_GE(one.SearchRuns, settings.MaxRuns);
            EXPECT_NEAR(one.Parameters[0].Best, TruthResp, 1e-4 * TruthResp);
            // The checks below read Starts[1] and Starts[2], which a global result does not have.
            continue;
        }
        // The other starts lie apart within the bounds; another seed starts elsewhere.
        EXPECT_NE(one.Starts[1].StartValues, one.Starts[2].StartValues);
        settings.Seed = 43;
        const TCalibrationResult other = Calibrate(*Inputs, *Twin, settings);
        // Start 0 is left out of this comparison, since it is the current values whatever the seed
        // is.
        EXPECT_NE(other.Starts[1].StartValues, one.Starts[1].StartValues);
    }
}

TEST_F(Calibration, CancelReturnsTheBestSoFar) {
    std::stop_source stop;
    TAnalysisHooks hooks;
    hooks.Cancel = stop.get_token();
    double bestSeen = std::numeric_limits<double>::infinity();
    std::int64_t runsSeen = 0;
    // Stops the calibration from inside its own progress callback, which makes the moment of the
    // cancel exact instead of dependent on timing. The callback keeps the last values reported,
    // and these are compared with the result.
    hooks.Progress = [&](const TAnalysisProgress& p) {
        bestSeen = p.Best;
        runsSeen = p.Runs;
        // The stage is tested so that the stop falls within the search. The run count includes the
        // run of the current values, so 8 runs mean 7 of the search, as checked below.
        if (p.Stage == "search" && p.Runs >= 8) stop.request_stop();
    };
    const TCalibrationResult r =
        Calibrate(*Inputs, *Twin, Settings({"resp_mic=0.01:0.04", "rUDOC=0.5:2:log"}), hooks);
    EXPECT_TRUE(r.Cancelled);
    ASSERT_TRUE(r.Found);
    // The result must be the best point already reported, so nothing found before the cancel is
    // lost and nothing is evaluated after it.
    EXPECT_EQ(r.Objective, bestSeen);
    EXPECT_EQ(r.SearchRuns + 1, runsSeen);
    EXPECT_EQ(r.SearchRuns, 7);
    // The Jacobian at the best point would need further runs, and a cancelled calibration does not
    // make them.
    EXPECT_FALSE(r.Statistics.Computed);
    EXPECT_LE(r.Objective, r.StartObjective);
    EXPECT_EQ(r.Starts[0].StopReason, "cancelled");
}

TEST_F(Calibration, AFailingRunCountsAsInfiniteAndTheSearchGoesOn) {
    // Microbial nitrogen 0 fails the run at once (a division by zero); the search starts there.
    auto state = std::make_shared<TModelState>(*Inputs->State);
    // Changes the copy made above; the state shared by the suite must keep its nitrogen for the
    // other tests.
    state->Stat[FindValueTarget(*state, "MN")->Index].Value = 0.0;
    // Copies the inputs and then points the copy at the altered state, so the drivers and settings
    // stay those of the example.
    TRunInputs inputs = *Inputs;
    inputs.State = state;
    const TCalibrationProblem problem(
        inputs, *Twin, ParseFitParameters({"MN=0:12"}, *state, TOptionNaming::CommandLine),
        TOptionNaming::CommandLine);
    // Evaluate takes the value in the model's own units, not as a fraction of the range: 7.0 below
    // lies within the bounds 0 to 12. A failed run comes back as infinity and not as an exception,
    // so a search can go on.
    EXPECT_EQ(problem.Evaluate(std::vector<double>{0.0}), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isfinite(problem.Evaluate(std::vector<double>{7.0})));

    // BOBYQA starts on the failing bound; the least-squares search starts a little inside it
    // (where the runs succeed).
    for (const TCalibrationAlgorithm algorithm :
         {TCalibrationAlgorithm::Bobyqa, TCalibrationAlgorithm::Local}) {
        TCalibrationSettings settings;
        settings.Parameters = problem.Parameters();
        settings.Algorithm = algorithm;
        settings.MaxRuns = 30;
        settings.Threads = 1;
        const TCalibrationResult r = Calibrate(inputs, *Twin, settings);
        // The current value is the failing 0 for both methods, so the objective before the
        // calibration is infinite, and Found cannot depend on the start being finite.
        EXPECT_EQ(r.StartObjective, std::numeric_limits<double>::infinity());
        if (algorithm == TCalibrationAlgorithm::Bobyqa) {
            // Asked of BOBYQA alone, because the least-squares search moves its start off the
            // bound and may not meet a failing run at all.
            EXPECT_GE(r.SearchFailedRuns, 1);
        }
        // The run of the current values fails too and is counted outside the search, hence one
        // more than SearchFailedRuns.
        EXPECT_GE(r.FailedRuns, r.SearchFailedRuns + 1);
        ASSERT_TRUE(r.Found);
        EXPECT_TRUE(std::isfinite(r.Objective));
        EXPECT_GT(r.Parameters[0].Best, 0.0);
    }
}

// One case of settings that must be refused. Message is the complete error text, unlike in
// TRefusedObservations, so a change of wording in the parser or in the check has to be made here
// too.
struct TRefusal {
    const char* Name;
    std::vector<std::string> Fits;
    std::int64_t MaxRuns;
    std::int32_t Starts;
    const char* Message;
};

void PrintTo(const TRefusal& c, std::ostream* os) {
    *os << c.Name;
}

class CalibrationRefuses : public ::testing::TestWithParam<TRefusal> {};

// Parsing and checking stand in one try block because a refusal may come from either: a range that
// cannot be read fails in the parser, and a wrong budget in CheckCalibrationSettings. No model run
// is needed for these cases.
TEST_P(CalibrationRefuses, SettingsItCannotRun) {
    const TRefusal& c = GetParam();
    auto state = std::make_unique<TModelState>();
    try {
        TCalibrationSettings s;
        s.Parameters = ParseFitParameters(c.Fits, *state, TOptionNaming::CommandLine);
        s.MaxRuns = c.MaxRuns;
        s.Starts = c.Starts;
        CheckCalibrationSettings(s);
        FAIL() << "accepted";
    } catch (const EOptionError& e) {
        EXPECT_EQ(std::string(e.what()), c.Message);
    }
}

// Each case breaks one rule and keeps the rest valid, so the message cannot come from another
// check. The budget of 10 with 1 start is the harmless default; budgetBelowStarts needs 3 runs
// against 4 starts, one less than the smallest accepted budget.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationRefuses,
    ::testing::Values(
        TRefusal{"unknownSymbol",
                 {"rUDCO=1:2"},
                 10,
                 1,
                 "--fit: rUDCO is neither a parameter nor a state of Fenwort (symbols are "
                 "case-sensitive); nearest: rUDOC, rUDON"},
        TRefusal{"wrongCase",
                 {"Rudoc=1:2"},
                 10,
                 1,
                 "--fit: Rudoc is neither a parameter nor a state of Fenwort (symbols are "
                 "case-sensitive); nearest: rUDOC, rUDON, rLDOC"},
        TRefusal{"lowAboveHigh",
                 {"rUDOC=2:1"},
                 10,
                 1,
                 "--fit rUDOC: the lower bound 2 must lie below the upper bound 1"},
        TRefusal{"equalBounds",
                 {"rUDOC=1:1"},
                 10,
                 1,
                 "--fit rUDOC: the lower bound 1 must lie below the upper bound 1"},
        TRefusal{"notANumber",
                 {"rUDOC=a:1"},
                 10,
                 1,
                 "--fit rUDOC: the lower bound \"a\" is an invalid float"},
        TRefusal{"infinite",
                 {"rUDOC=0:Inf"},
                 10,
                 1,
                 "--fit rUDOC: the upper bound must be a finite number: \"Inf\""},
        TRefusal{"logFromZero",
                 {"rUDOC=0:2:log"},
                 10,
                 1,
                 "--fit rUDOC: a logarithmic scale needs bounds above 0; the lower bound is 0"},
        TRefusal{"badScale",
                 {"rUDOC=1:2:ln"},
                 10,
                 1,
                 "--fit rUDOC: the scale is \"log\" (or \"linear\"), not \"ln\""},
        TRefusal{"noRange",
                 {"rUDOC"},
                 10,
                 1,
                 "--fit rUDOC: give its range as rUDOC=LOW:HIGH (or rUDOC=LOW:HIGH:log)"},
        TRefusal{"twice", {"rUDOC=1:2", "rUDOC=1:3"}, 10, 1, "--fit names rUDOC twice"},
        TRefusal{"nothing", {}, 10, 1, "name the values to fit with --fit SYMBOL=LOW:HIGH"},
        TRefusal{"zeroBudget",
                 {"rUDOC=1:2"},
                 0,
                 1,
                 "--max-runs must be a whole number of 1 or more: 0 runs leave nothing to "
                 "search with"},
        TRefusal{"budgetBelowStarts",
                 {"rUDOC=1:2"},
                 3,
                 4,
                 "--max-runs 3 gives fewer than one run to each of the 4 starts"},
        TRefusal{
            "noStart", {"rUDOC=1:2"}, 10, 0, "--starts must be a whole number of 1 or more: 0"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FitParameters, ScaleAndClampTheStart) {
    auto state = std::make_unique<TModelState>();
    // Puts the current value above the upper bound of 2, so that the start has to be clamped.
    state->Par[FindValueTarget(*state, "rUDOC")->Index].Value = 5.0;
    const TFitParameter p = ParseFitParameter("rUDOC=0.5:2:log", *state, TOptionNaming::Python);
    EXPECT_EQ(p.Scale, TScale::Log);
    // The current value is kept as it is while the start moves to the nearest bound, 2. The two
    // must stay apart, since the current value describes the model before the calibration.
    EXPECT_EQ(p.Current, 5.0);
    EXPECT_EQ(p.Start, 2.0);
    EXPECT_EQ(p.Note, "rUDOC: the current value 5 lies outside the bounds 0.5 to 2; the search "
                      "starts from 2");
    // On the logarithmic scale 0 to 1 spans the ratio of the bounds: 0.5 * (2 / 0.5)^0.5 = 1. A
    // linear scale would give 1.25.
    EXPECT_NEAR(FromScaled(p, 0.5), 1.0, 1e-15);
    // The ends must be hit exactly, not within rounding, or a search at its limit could hand the
    // model a value slightly outside the bounds.
    EXPECT_EQ(FromScaled(p, 0.0), 0.5);
    EXPECT_EQ(FromScaled(p, 1.0), 2.0);
    EXPECT_NEAR(ToScaled(p, 1.0), 0.5, 1e-15);
    // An initial state, when no parameter has the symbol.
    const TFitParameter mc = ParseFitParameter(" MC = 10 : 100 ", *state, TOptionNaming::Python);
    EXPECT_EQ(mc.Target.Kind, TValueKind::State);
    EXPECT_EQ(mc.Scale, TScale::Linear);
    // Linear scale: 10 + 0.25 * (100 - 10) = 32.5.
    EXPECT_EQ(FromScaled(mc, 0.25), 32.5);
    try {
        // The same mistake as the lowAboveHigh case, but with the naming for Python the message
        // starts with "fit" instead of "--fit".
        ParseFitParameter("rUDOC=2:1", *state, TOptionNaming::Python);
        FAIL();
    } catch (const EOptionError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "fit rUDOC: the lower bound 2 must lie below the upper bound 1");
    }
}

// Builds the result by hand, one fitted parameter and one fitted initial state, so that Apply is
// tested without a search and with values that are easy to recognise.
TEST(SessionApply, TheBestValuesAndTheTotalResidualBecomeTheSessions) {
    TSession session;
    // Called for its effect on the session, which it loads with the example; the returned inputs
    // are not needed.
    test::ExampleInputs(10.0, &session);
    TCalibrationResult result;
    TFittedParameter uptake;
    uptake.Parameter =
        ParseFitParameter("rUDOC=0.5:2", session.State(), TOptionNaming::CommandLine);
    uptake.Best = 0.75;
    TFittedParameter carbon;
    carbon.Parameter = ParseFitParameter("MC=10:100", session.State(), TOptionNaming::CommandLine);
    carbon.Best = 55.5;
    result.Parameters = {uptake, carbon};
    result.Objective = 0.125;
    result.Found = true;
    int notified = 0;
    // Counts the notifications that concern parameters. One is expected although two values are
    // applied, so that listeners see the finished change and not a state halfway through it.
    session.Subscribe([&](TChange change) {
        if (Touches(change, TChange::Parameters)) ++notified;
    });
    session.ApplyCalibration(result);
    EXPECT_EQ(session.State().Par[uptake.Parameter.Target.Index].Value, 0.75);
    // Target.Index counts within the array of the target's kind: it indexes Par for a parameter
    // and Stat for an initial state.
    EXPECT_EQ(session.State().Stat[carbon.Parameter.Target.Index].Value, 55.5);
    EXPECT_EQ(session.CurrentResid(), 0.125);
    EXPECT_TRUE(session.NeedToSavePar());
    EXPECT_FALSE(session.RunComplete());
    EXPECT_EQ(notified, 1);

    // A calibration without a best point changes nothing.
    TCalibrationResult none = result;
    none.Found = false;
    // The NaN makes a mistaken apply visible: had it been written, the comparison with 0.75 after
    // the exception would fail.
    none.Parameters[0].Best = std::nan("");
    EXPECT_THROW(session.ApplyCalibration(none), std::invalid_argument);
    EXPECT_EQ(session.State().Par[uptake.Parameter.Target.Index].Value, 0.75);
}

// Apply has to restore more than the fitted value. The parameter file and another parameter are
// changed during the calibration, and the next run must still equal the best run, bit for bit.
TEST(SessionApply, TheRunAfterApplyIsTheBestRunWhateverChangedWhileTheCalibrationRan) {
    test::TTempDir dir;
    const std::string params = dir.File("forest.par");
    // Works on a copy, because the test saves over this file later and must leave the example
    // untouched.
    std::filesystem::copy_file(ORVANE_EXAMPLES "/temperate-forest.par", params);
    TSession session;
    session.OpenParamFile(params);
    session.OpenDriverFile(ORVANE_EXAMPLES "/seattle_2012_2015.drr");
    TRunSettings times;
    times.Time_Start = 1.0;
    times.Time_Stop = 120.0;
    times.RunOptions = session.Options();
    times.RunOptions.OutputFile = false;
    session.ApplyRunSettings(times);
    // The snapshot that the calibration, the twin and the final comparison all start from. Changes
    // made to the session after this line must not reach it.
    const TRunInputs inputs = session.RunInputs(true);
    const TObservations observations =
        test::TwinObservations(inputs, {{"resp_mic", 0.0205}}, {"MC"}, test::Monthly(15, 115));
    TCalibrationSettings settings;
    settings.Parameters = {
        ParseFitParameter("resp_mic=0.01:0.04", *inputs.State, TOptionNaming::CommandLine)};
    settings.MaxRuns = 40;
    TCalibrationResult result;
    {
        // The job works through references to inputs, observations and settings, so these are
        // declared before the block and outlive it. Being given the session is what lets the job
        // keep it from running.
        TAnalysisJob job(
            "calibration",
            [&](const TAnalysisHooks& hooks) {
                return TAnalysisResult(Calibrate(inputs, observations, settings, hooks));
            },
            &session);
        // No run while it goes; the parameter file and another parameter change meanwhile.
        EXPECT_THROW(session.Run(), EBusyError);
        // A second session stands in for another program that saves the same parameter file, here
        // with an MC of 99. The first session must not pick this value up when it runs again.
        TSession other;
        other.OpenParamFile(params);
        // SetState expects the position among the states, so the number of drivers is taken off
        // the column.
        other.SetState(test::Column(other.State(), "MC").Column - other.State().ModelDef.NumDrive,
                       99.0);
        other.SaveParamFile();
        // Editing a parameter is allowed while the job goes on, unlike a run. The edit is to be
        // overridden by the apply, since the best run was made with the snapshot's rUDOC.
        session.SetParameter(FindValueTarget(session.State(), "rUDOC")->Index, 1.3);
        // Taken after both changes, so they are in place before the result is applied.
        result = job.Take<TCalibrationResult>();
    }
    ASSERT_TRUE(result.Found);
    session.ApplyCalibration(result);
    ASSERT_FALSE(session.Run().Failed);

    // The calibration's best run, from the values it started from.
    const std::int32_t mc = test::Column(*inputs.State, "MC").Column;
    // Repeats the best run from the snapshot with the fitted value alone, as an independent
    // reference for the session's run.
    TAnalysisRunner best(inputs, {mc});
    const std::vector<double> bestValue{result.Parameters[0].Best};
    ASSERT_FALSE(best.Run(TargetsOf(settings.Parameters), bestValue).Failed);
    const TOutputTable& table = session.Table();
    ASSERT_EQ(static_cast<std::size_t>(table.DataRowCount()), best.Rows().Count());
    for (std::size_t r = 0; r < best.Rows().Count(); ++r) {
        const auto row = TOutputTable::FirstRow + static_cast<std::int32_t>(r);
        ASSERT_TRUE(SameBits(table.Value(0, row), best.Rows().Time(r))) << r;
        ASSERT_TRUE(SameBits(table.Value(mc, row), best.Rows().Value(r, 0))) << r;
    }
    // The run stops at day 120, and the states it leaves are those for the start of the next day,
    // 121.
    EXPECT_EQ(Describe(session.InitialStatesSource()), "from the end of the last run, day 121");
}

} // namespace
} // namespace orvane
