#include "analysis/fit.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {
namespace {

constexpr double NA = std::numeric_limits<double>::quiet_NaN();

// Within a few units of the last place; NaN expects NaN.
void ExpectClose(double actual, double expected, const char* what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " = " << actual << ", expected NA";
        return;
    }
    EXPECT_NEAR(actual, expected, 1e-14 * std::max(1.0, std::fabs(expected))) << what;
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---------------------------------------------------------------------------------------
// The statistics, against values computed by hand (exact fractions, rounded once)
// ---------------------------------------------------------------------------------------

struct TStatisticsCase {
    const char* Name;
    std::vector<double> Modelled;
    std::vector<double> Observed;
    double Bias, Rmse, Nrmse, Nse, Kge, R2;
};

void PrintTo(const TStatisticsCase& c, std::ostream* os) {
    *os << c.Name;
}

const TStatisticsCase StatisticsCases[] = {
    // A perfect model.
    {"perfect", {1, 2, 3, 4}, {1, 2, 3, 4}, 0, 0, 0, 1, 1, 1},
    // Half a unit too high throughout: NSE 1 - 1/5; KGE only misses beta = 3 / 2.5.
    {"offset", {1.5, 2.5, 3.5, 4.5}, {1, 2, 3, 4}, 0.5, 0.5, 0.2, 0.8, 0.8, 1},
    // Half the observed values: sum of squares 30 against a variance sum of 20; alpha and
    // beta 0.5, so KGE = 1 - sqrt(0.5).
    {"half",
     {1, 2, 3, 4},
     {2, 4, 6, 8},
     -2.5,
     2.7386127875258306,
     0.54772255750516607,
     -0.5,
     0.29289321881345243,
     1},
    // Upside down: r = -1, sum of squares 8 against 2.
    {"opposite", {3, 2, 1}, {1, 2, 3}, 0, 1.6329931618554521, 0.81649658092772603, -3, -1, 1},
    {"scattered",
     {2.8, 5.1, 2.9, 5.2, 4.0},
     {3.1, 4.7, 2.2, 5.9, 4.4},
     -0.059999999999999998,
     0.52725705305856274,
     0.129866269226247,
     0.83236854799807047,
     0.78421687029689857,
     0.84946845789076086},
    {"seasonal",
     {10.2, 14.8, 21.5, 18.1, 11.0, 7.9},
     {9.5, 15.6, 23.0, 17.2, 12.4, 6.8},
     -0.16666666666666666,
     1.1075498483890767,
     0.078642592785023196,
     0.95629669949032614,
     0.8909697279936093,
     0.96528826029578052},
    // What is not defined is NaN (shown NA).
    {"no pair", {}, {}, NA, NA, NA, NA, NA, NA},
    // One pair: no variance, so no NSE, KGE or correlation.
    {"one pair", {3}, {2}, 1, 1, 0.5, NA, NA, NA},
    // Observations without variance.
    {"constant observations",
     {4, 5, 6},
     {5, 5, 5},
     0,
     0.81649658092772603,
     0.16329931618554521,
     NA,
     NA,
     NA},
    // A constant model: no correlation, so no KGE or R2; NSE 1 - 2/2.
    {"constant model", {-3, -3}, {-2, -4}, 0, 1, 1.0 / 3.0, 0, NA, NA},
    // Observations whose mean is zero: no normalised RMSE and no beta.
    {"zero mean", {-2, 2}, {-1, 1}, 0, 1, NA, 0, NA, 1},
    // A model value that is not a number spoils every statistic but the count.
    {"model NaN", {1, NA, 3}, {1, 2, 3}, NA, NA, NA, NA, NA, NA},
};

class FitStatisticsOf : public ::testing::TestWithParam<TStatisticsCase> {};

TEST_P(FitStatisticsOf, MatchesTheHandComputedValues) {
    const TStatisticsCase& c = GetParam();
    const TFitStatistics s = FitStatistics(c.Modelled, c.Observed);
    EXPECT_EQ(s.N, static_cast<std::int64_t>(c.Observed.size()));
    EXPECT_EQ(s.LeftOut, 0);
    ExpectClose(s.Bias, c.Bias, "bias");
    ExpectClose(s.Rmse, c.Rmse, "RMSE");
    ExpectClose(s.Nrmse, c.Nrmse, "NRMSE");
    ExpectClose(s.Nse, c.Nse, "NSE");
    ExpectClose(s.Kge, c.Kge, "KGE");
    ExpectClose(s.R2, c.R2, "R2");
}

INSTANTIATE_TEST_SUITE_P(Cases, FitStatisticsOf, ::testing::ValuesIn(StatisticsCases),
                         [](const auto& info) {
                             std::string name = info.param.Name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(FitStatistics, RefusesValuesThatAreNotInPairs) {
    const std::vector<double> two = {1, 2}, three = {1, 2, 3};
    EXPECT_THROW(FitStatistics(two, three), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------
// The model's values at observation times
// ---------------------------------------------------------------------------------------

struct TInterpolationCase {
    const char* Name;
    std::vector<double> RowTimes;
    std::vector<double> RowValues;
    std::vector<double> Times;
    std::size_t First;
    std::vector<double> Expected; // at times[First, First + Expected.size())
};

// 0, factor, 2 factor, ... (count values).
std::vector<double> Multiples(int count, double factor) {
    std::vector<double> values;
    for (int k = 0; k < count; ++k) values.push_back(k * factor);
    return values;
}

void PrintTo(const TInterpolationCase& c, std::ostream* os) {
    *os << c.Name;
}

const TInterpolationCase InterpolationCases[] = {
    // On a row's time its value, between rows the straight line, outside left out.
    {"between and on rows",
     {0, 1, 2, 4},
     {10, 20, 20, 0},
     {-1, 0, 0.25, 1, 1.5, 3, 4, 4.5, 100},
     1,
     {10, 12.5, 20, 20, 10, 0}},
    // Two rows at one time (a run's rows never decrease): on it the first row's value,
    // after it the line from the second.
    {"two rows at one time", {0, 1, 1, 2}, {0, 10, 30, 40}, {0.5, 1, 1.5}, 0, {5, 10, 35}},
    {"one row", {5}, {7}, {4, 5, 5, 6}, 1, {7, 7}},
    {"no row", {}, {}, {1, 2}, 0, {}},
    {"every observation before the rows", {10, 11}, {1, 2}, {1, 2, 9.999}, 3, {}},
    {"every observation after the rows", {10, 11}, {1, 2}, {11.5, 12}, 0, {}},
    {"no observation", {0, 1}, {1, 2}, {}, 0, {}},
    // Observations at equal times each get the value.
    {"repeated observation times", {0, 2}, {0, 4}, {1, 1, 1}, 0, {2, 2, 2}},
    // A steady value stays the same to the bit between rows; tiny steps between rows.
    {"steady value", {0, 10}, {0.1, 0.1}, {3.3, 9.999999}, 0, {0.1, 0.1}},
    {"ten thousand rows, a few observations",
     Multiples(10000, 1),
     Multiples(10000, 2),
     {-5, 0.5, 4999.25, 9998.5, 9999, 10000},
     1,
     {1, 9998.5, 19997, 19998}},
};

class InterpolateAtTimes : public ::testing::TestWithParam<TInterpolationCase> {};

TEST_P(InterpolateAtTimes, GivesTheRowsValuesOrTheLineBetweenThem) {
    const TInterpolationCase& c = GetParam();
    const TSeriesView rows(c.RowTimes.data(), 1, c.RowValues.data(), 1, c.RowTimes.size());
    std::vector<double> modelled(c.Times.size(), -1.0);
    const TInsideRows inside = InterpolateAt(rows, c.Times, modelled);
    EXPECT_EQ(inside.First, c.First);
    ASSERT_EQ(inside.Count, c.Expected.size());
    for (std::size_t k = 0; k < c.Expected.size(); ++k)
        EXPECT_TRUE(SameBits(modelled[k], c.Expected[k]))
            << "at " << c.Times[c.First + k] << ": " << modelled[k] << ", expected "
            << c.Expected[k];
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpolateAtTimes, ::testing::ValuesIn(InterpolationCases));

TEST(InterpolateAt, RefusesTimesOutOfOrderOrWithoutRoom) {
    const std::vector<double> rowTimes = {0, 1}, rowValues = {0, 1};
    const TSeriesView rows(rowTimes.data(), 1, rowValues.data(), 1, 2);
    std::vector<double> room(3);
    const std::vector<double> decreasing = {0.5, 0.2}, notFinite = {0.5, NA},
                              tooMany = {0, 0.1, 0.2, 0.3};
    EXPECT_THROW(InterpolateAt(rows, decreasing, room), std::invalid_argument);
    EXPECT_THROW(InterpolateAt(rows, notFinite, room), std::invalid_argument);
    EXPECT_THROW(InterpolateAt(rows, tooMany, room), std::invalid_argument);
}

TEST(CheckRowTimes, RefusesRowsOutOfTimeOrder) {
    const std::vector<double> values = {0, 0, 0, 0};
    const std::vector<double> ordered = {0, 1, 1, 2}, decreasing = {0, 2, 1, 3},
                              notFinite = {0, 1, NA, 3};
    EXPECT_NO_THROW(CheckRowTimes(TSeriesView(ordered.data(), 1, values.data(), 1, 4)));
    try {
        CheckRowTimes(TSeriesView(decreasing.data(), 1, values.data(), 1, 4));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "the time of row 3, 1, lies before the time of the row above it, "
                               "2; the rows must be in time order");
    }
    EXPECT_THROW(CheckRowTimes(TSeriesView(notFinite.data(), 1, values.data(), 1, 4)),
                 std::invalid_argument);
}

// ---------------------------------------------------------------------------------------
// A variable against a run's rows
// ---------------------------------------------------------------------------------------

TEST(FitSeries, ComparesTheObservationsWithinTheRowsAndCountsTheOthers) {
    // Rows of a two-column array (time, value); the value is 2 t.
    std::vector<double> table;
    for (int k = 0; k <= 10; ++k) {
        table.push_back(k);
        table.push_back(2.0 * k);
    }
    const TSeriesView rows(table.data(), 2, table.data() + 1, 2, 11);
    // Modelled at 0.5, 3, 9.5: 1, 6, 19; observed 2, 5, 19 -> differences -1, 1, 0.
    const std::vector<double> times = {-2, -1, 0.5, 3, 9.5, 11};
    const std::vector<double> observed = {7, 7, 2, 5, 19, 7};
    std::vector<double> scratch;
    const TFitStatistics s = FitSeries(rows, times, observed, scratch);
    EXPECT_EQ(s.N, 3);
    EXPECT_EQ(s.LeftOut, 3);
    ExpectClose(s.Bias, 0.0, "bias");
    ExpectClose(s.Rmse, std::sqrt(2.0 / 3.0), "RMSE");
    const TFitStatistics direct =
        FitStatistics(std::vector<double>{1, 6, 19}, std::vector<double>{2, 5, 19});
    EXPECT_TRUE(SameBits(s.Nse, direct.Nse) && SameBits(s.Kge, direct.Kge) &&
                SameBits(s.R2, direct.R2) && SameBits(s.Nrmse, direct.Nrmse));
    EXPECT_THROW(FitSeries(rows, times, std::vector<double>{1, 2}, scratch), std::invalid_argument);
}

// An output table of the model with `rows` rows: time t = k / 2 (k = 0..rows-1) labelled
// from -1, microbial carbon 50 + t, ammonium 1 / (2 + t).
std::unique_ptr<TOutputTable> Table(TModelState& s, int rows) {
    auto table = std::make_unique<TOutputTable>(s.ModelDef, s.Drive, s.Stat, s.Proc);
    for (int k = 0; k < rows; ++k) {
        const double t = -1.0 + k / 2.0;
        s.Stat[12].Value = 50.0 + t;
        s.Stat[10].Value = 1.0 / (2.0 + t);
        table->StoreResults(t, s.Drive, s.Stat, s.Proc);
    }
    return table;
}

TEST(FitObservations, ReadsTheTableAsThePlainArraysAndKeepsTheFilesOrder) {
    auto state = std::make_unique<TModelState>();
    TModelState& s = *state;
    // More rows than one of the table's chunks holds.
    const auto table = Table(s, 5000);
    const double lastTime = table->Value(0, table->RowCount() - 1);
    test::TTempDir dir;
    const std::string file = dir.File("obs.csv");
    std::string text = "time,NH4,microbeC\n";
    for (int k = 0; k < 400; ++k) {
        const double t = -3.0 + k * 6.37;
        text += std::to_string(t) + "," + (k % 3 == 0 ? "" : std::to_string(0.4 / (1 + k))) + "," +
                std::to_string(50.0 + t + (k % 7) * 0.01) + "\n";
    }
    test::WriteBytes(file, text);
    const TObservations obs = ReadObservationFile(file, TColumnCatalogue(s));
    const std::vector<TVariableFit> fits = FitObservations(*table, obs);
    ASSERT_EQ(fits.size(), 2u);
    EXPECT_EQ(fits[0].Variable.Symbol, "NH4");
    EXPECT_EQ(fits[1].Variable.Symbol, "MC");

    // The same rows copied into plain arrays give the same results to the bit.
    std::vector<double> times, values;
    for (const TVariableFit& f : fits) {
        times.clear();
        values.clear();
        for (std::int32_t row = TOutputTable::FirstRow; row < table->RowCount(); ++row) {
            times.push_back(table->Value(0, row));
            values.push_back(table->Value(f.Variable.Column, row));
        }
        const TObservedVariable& v = *obs.Find(f.Variable.Column);
        std::vector<double> scratch;
        const TFitStatistics plain =
            FitSeries(TSeriesView(times.data(), 1, values.data(), 1, times.size()), v.Times,
                      v.Values, scratch);
        std::size_t outside = 0;
        for (const double t : v.Times) outside += t < -1.0 || t > lastTime ? 1 : 0;
        EXPECT_EQ(f.Fit.LeftOut, static_cast<std::int64_t>(outside));
        EXPECT_EQ(f.Fit.N + f.Fit.LeftOut, static_cast<std::int64_t>(v.Values.size()));
        EXPECT_GT(f.Fit.N, 0);
        EXPECT_EQ(plain.N, f.Fit.N);
        EXPECT_TRUE(SameBits(plain.Bias, f.Fit.Bias) && SameBits(plain.Rmse, f.Fit.Rmse) &&
                    SameBits(plain.Nrmse, f.Fit.Nrmse) && SameBits(plain.Nse, f.Fit.Nse) &&
                    SameBits(plain.Kge, f.Fit.Kge) && SameBits(plain.R2, f.Fit.R2))
            << f.Variable.Symbol;
    }
    // Microbial carbon is modelled within 0.06 of the observations (the text's rounding
    // and the added hundredths), on a straight line: the fit is nearly perfect.
    EXPECT_LT(fits[1].Fit.Rmse, 0.06);
    EXPECT_GT(fits[1].Fit.R2, 0.999);
}

TEST(FitObservations, RefusesATableWhoseTimesDecrease) {
    auto state = std::make_unique<TModelState>();
    TModelState& s = *state;
    auto table = Table(s, 3);
    table->StoreResults(-0.75, s.Drive, s.Stat, s.Proc); // after the row at time 0
    TObservations obs;
    EXPECT_THROW(FitObservations(*table, obs), std::invalid_argument);
    table->ClearGrid();
    TObservedVariable v;
    v.Variable.Column = table->ColCount();
    obs.Variables.push_back(v);
    EXPECT_THROW(FitObservations(*table, obs), ERangeError);
}

} // namespace
} // namespace orvane
