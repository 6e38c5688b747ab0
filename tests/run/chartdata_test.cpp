#include "run/chartdata.h"

#include "model/numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvane {

void PrintTo(const TChartPoint& p, std::ostream* os) {
    *os << "(" << p.X << ", " << p.Y << ")";
}

namespace {

using TPoints = std::vector<TChartPoint>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

class ChartDataTest : public ::testing::Test {
protected:
    // Stores one row at `time` in which state i + 1 holds states[i] and process i + 1 (the
    // first one after the states' derivatives) processes[i]; the others hold 0.
    void Store(double time, const std::vector<double>& states,
               const std::vector<double>& processes = {}) {
        for (std::size_t i = 0; i < states.size(); ++i)
            S->Stat[static_cast<int>(i) + 1].Value = states[i];
        for (std::size_t i = 0; i < processes.size(); ++i)
            S->Proc[S->ModelDef.NumState + static_cast<int>(i) + 1].Value = processes[i];
        Table->StoreResults(time, S->Drive, S->Stat, S->Proc);
    }
    std::string State(int i) const { return S->Stat[i].Name; }
    std::string Process(int i) const { return S->Proc[S->ModelDef.NumState + i].Name; }
    std::int32_t ProcessColumn(int i) const { return Table->GetColumnNumber(Process(i)); }

    std::unique_ptr<TModelState> S = std::make_unique<TModelState>();
    std::unique_ptr<TOutputTable> Table =
        std::make_unique<TOutputTable>(S->ModelDef, S->Drive, S->Stat, S->Proc);
};

TEST_F(ChartDataTest, PointsRunInXOrderKeepingTheTableOrderOfEqualX) {
    // x is state 1, which does not grow with time.
    Store(1, {3});
    Store(2, {1});
    Store(3, {2});
    Store(4, {1});
    const TChartData chart = ChartData(*Table, State(1), {"Time", State(1)}, TChartValues::Actual);
    EXPECT_EQ(chart.XTitle, State(1));
    ASSERT_EQ(chart.Series.size(), 2u);
    EXPECT_EQ(chart.Series[0].Title, "Time");
    EXPECT_EQ(chart.Series[0].Points, (TPoints{{1, 2}, {1, 4}, {2, 3}, {3, 1}}));
    // The x series against itself: a diagonal.
    EXPECT_EQ(chart.Series[1].Points, (TPoints{{1, 1}, {1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(chart.Message, "");
}

TEST_F(ChartDataTest, ManyRowsOfEqualXKeepTheirTableOrder) {
    // Sixty rows whose x (state 1) takes three values in turn, falling.
    TPoints expected[3];
    for (int r = 1; r <= 60; ++r) {
        const double x = 2 - r % 3;
        Store(r, {x});
        expected[static_cast<int>(x)].push_back({x, static_cast<double>(r)});
    }
    TPoints all;
    for (const TPoints& points : expected) all.insert(all.end(), points.begin(), points.end());
    EXPECT_EQ(ChartData(*Table, State(1), {"Time"}, TChartValues::Actual).Series[0].Points, all);
}

TEST_F(ChartDataTest, ValuesAreTheCellsAsTheTableShowsThem) {
    Store(1.0 / 3.0, {2.0 / 3.0});
    const TChartData chart = ChartData(*Table, "Time", {State(1)}, TChartValues::Actual);
    // The time to 15 significant digits, every other column to 8.
    EXPECT_EQ(chart.Series[0].Points,
              (TPoints{{StrToFloat("0.333333333333333"), StrToFloat("0.66666667")}}));
}

struct TModeCase {
    const char* Name;
    TChartValues Asked;
    std::vector<int> States; // the series: states by index
    TChartValues Shown;
    std::vector<int> ZeroY0;             // the states the message names (none: no message)
    std::vector<std::vector<double>> Ys; // each series' y at times 1, 2, 3
};

class ChartDataModes : public ChartDataTest, public ::testing::WithParamInterface<TModeCase> {};

// State 1 holds 2, 4, 8 and state 2 holds 0, 1, 3 at times 1, 2, 3; state 3 holds 5, 1, 5
// and, against x = state 3, its first row is not that of the least x.
TEST_P(ChartDataModes, GiveActualRelativeOrCumulativeValues) {
    const TModeCase& c = GetParam();
    Store(1, {2, 0, 5});
    Store(2, {4, 1, 1});
    Store(3, {8, 3, 5});
    std::vector<std::string> names;
    for (const int i : c.States) names.push_back(State(i));
    const TChartData chart = ChartData(*Table, "Time", names, c.Asked);
    EXPECT_EQ(chart.Values, c.Shown);
    std::vector<std::string> zero;
    for (const int i : c.ZeroY0) zero.push_back(State(i));
    EXPECT_EQ(chart.ZeroY0, zero);
    EXPECT_EQ(chart.Message, zero.empty() ? std::string() : RelativeY0ZeroMessage(zero));
    ASSERT_EQ(chart.Series.size(), c.Ys.size());
    for (std::size_t k = 0; k < c.Ys.size(); ++k) {
        TPoints expected;
        for (std::size_t r = 0; r < c.Ys[k].size(); ++r)
            expected.push_back({static_cast<double>(r + 1), c.Ys[k][r]});
        EXPECT_EQ(chart.Series[k].Points, expected) << "series " << k;
    }
}

const TModeCase ModeCases[] = {
    {"Actual", TChartValues::Actual, {1}, TChartValues::Actual, {}, {{2, 4, 8}}},
    {"Relative",
     TChartValues::Relative,
     {1, 3},
     TChartValues::Relative,
     {},
     {{1, 2, 4}, {1, 0.2, 1}}},
    // One series with y0 = 0 turns every series to actual values, after one message that
    // names it.
    {"RelativeWithAZeroY0",
     TChartValues::Relative,
     {1, 2, 3},
     TChartValues::Actual,
     {2},
     {{2, 4, 8}, {0, 1, 3}, {5, 1, 5}}},
    {"Cumulative",
     TChartValues::Cumulative,
     {1, 3},
     TChartValues::Cumulative,
     {},
     {{0, 2, 6}, {0, -4, 0}}},
    {"CumulativeWithAZeroY0",
     TChartValues::Cumulative,
     {2},
     TChartValues::Cumulative,
     {},
     {{0, 1, 3}}},
};

INSTANTIATE_TEST_SUITE_P(Modes, ChartDataModes, ::testing::ValuesIn(ModeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ChartDataTest, Y0IsTheFirstRowsValueWhateverTheOrderByX) {
    // x = state 1 falls; y0 of state 2 is that of time 1, where x is largest.
    Store(1, {3, 2});
    Store(2, {2, 4});
    Store(3, {1, 8});
    const TChartData relative = ChartData(*Table, State(1), {State(2)}, TChartValues::Relative);
    EXPECT_EQ(relative.Series[0].Points, (TPoints{{1, 4}, {2, 2}, {3, 1}}));
    const TChartData cumulative = ChartData(*Table, State(1), {State(2)}, TChartValues::Cumulative);
    EXPECT_EQ(cumulative.Series[0].Points, (TPoints{{1, 6}, {2, 2}, {3, 0}}));
}

TEST_F(ChartDataTest, NonFiniteValuesGiveNoPoint) {
    // x = state 1: its NaN and infinite rows give no point in any series; a non-finite y
    // (state 2), or one that y / y0 makes infinite, leaves out that series' point only.
    Store(1, {1, 1e-300});
    Store(2, {NaN, 2});
    Store(3, {3, NaN});
    Store(4, {Inf, 4});
    Store(5, {5, Inf});
    Store(6, {6, 1e10});
    const TChartData actual = ChartData(*Table, State(1), {"Time", State(2)}, TChartValues::Actual);
    EXPECT_EQ(actual.Series[0].Points, (TPoints{{1, 1}, {3, 3}, {5, 5}, {6, 6}}));
    EXPECT_EQ(actual.Series[1].Points, (TPoints{{1, 1e-300}, {6, 1e10}}));
    const TChartData relative = ChartData(*Table, State(1), {State(2)}, TChartValues::Relative);
    EXPECT_EQ(relative.Series[0].Points, (TPoints{{1, 1}}));
}

// The model's "not computed" marker in a process column is no value: no point, never y0.
constexpr double Marker = NotComputedValue;

struct TMarkerCase {
    const char* Name;
    TChartValues Asked;
    TChartValues Shown;
    bool Message;
    TPoints Computed;   // process 1: the marker in the first and fourth rows
    TPoints MarkerOnly; // state 1 holds the marker's value: a value like any other
    // Process 2, the marker in the first row and 0 in the second: charted when given.
    std::optional<TPoints> Late;
};

class ChartDataMarker : public ChartDataTest, public ::testing::WithParamInterface<TMarkerCase> {};

TEST_P(ChartDataMarker, GivesNoPointAndIsNeverY0) {
    const TMarkerCase& c = GetParam();
    // Times 1..5; process 3 is never computed.
    Store(1, {Marker}, {Marker, Marker, Marker});
    Store(2, {1}, {2, 0, Marker});
    Store(3, {2}, {4, 1, Marker});
    Store(4, {3}, {Marker, 2, Marker});
    Store(5, {4}, {8, 3, Marker});
    std::vector<std::string> names{Process(1), Process(3), State(1)};
    if (c.Late) names.push_back(Process(2));
    const TChartData chart = ChartData(*Table, "Time", names, c.Asked);
    EXPECT_EQ(chart.Values, c.Shown);
    EXPECT_EQ(chart.Message, c.Message ? RelativeY0ZeroMessage({Process(2)}) : std::string());
    EXPECT_EQ(chart.Series[0].Points, c.Computed);
    EXPECT_EQ(chart.Series[1].Points, TPoints{});
    EXPECT_EQ(chart.Series[2].Points, c.MarkerOnly);
    if (c.Late) {
        EXPECT_EQ(chart.Series[3].Points, *c.Late);
    }
}

const TMarkerCase MarkerCases[] = {
    {"Actual",
     TChartValues::Actual,
     TChartValues::Actual,
     false,
     {{2, 2}, {3, 4}, {5, 8}},
     {{1, Marker}, {2, 1}, {3, 2}, {4, 3}, {5, 4}},
     TPoints{{2, 0}, {3, 1}, {4, 2}, {5, 3}}},
    // y0 of process 1 is its first computed value, 2; process 3 has none and needs none.
    {"Relative",
     TChartValues::Relative,
     TChartValues::Relative,
     false,
     {{2, 1}, {3, 2}, {5, 4}},
     {{1, 1}, {2, 1 / Marker}, {3, 2 / Marker}, {4, 3 / Marker}, {5, 4 / Marker}},
     std::nullopt},
    {"Cumulative",
     TChartValues::Cumulative,
     TChartValues::Cumulative,
     false,
     {{2, 0}, {3, 2}, {5, 6}},
     {{1, 0}, {2, 1 - Marker}, {3, 2 - Marker}, {4, 3 - Marker}, {5, 4 - Marker}},
     TPoints{{2, 0}, {3, 1}, {4, 2}, {5, 3}}},
    // Process 2's first computed value is 0: actual values, after the message.
    {"RelativeWithAZeroFirstComputedValue",
     TChartValues::Relative,
     TChartValues::Actual,
     true,
     {{2, 2}, {3, 4}, {5, 8}},
     {{1, Marker}, {2, 1}, {3, 2}, {4, 3}, {5, 4}},
     TPoints{{2, 0}, {3, 1}, {4, 2}, {5, 3}}},
};

INSTANTIATE_TEST_SUITE_P(Marker, ChartDataMarker, ::testing::ValuesIn(MarkerCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ChartDataTest, ARowWhoseXTheModelDidNotComputeGivesNoPoint) {
    Store(1, {}, {Marker});
    Store(2, {}, {3});
    Store(3, {}, {Marker});
    Store(4, {}, {1});
    const TChartData chart = ChartData(*Table, Process(1), {"Time"}, TChartValues::Actual);
    EXPECT_EQ(chart.Series[0].Points, (TPoints{{1, 4}, {3, 2}}));
}

TEST_F(ChartDataTest, AColumnHoldsNoComputedValueWhenEveryRowOfAProcessHoldsTheMarker) {
    const std::int32_t state = Table->GetColumnNumber(State(1));
    EXPECT_FALSE(HoldsNoComputedValue(*Table, ProcessColumn(1))) << "an empty table";
    Store(1, {Marker}, {Marker, Marker});
    Store(2, {Marker}, {Marker, 0});
    EXPECT_TRUE(HoldsNoComputedValue(*Table, ProcessColumn(1)));
    EXPECT_FALSE(HoldsNoComputedValue(*Table, ProcessColumn(2))) << "computed once";
    EXPECT_FALSE(HoldsNoComputedValue(*Table, state)) << "a state is always computed";
    EXPECT_FALSE(HoldsNoComputedValue(*Table, 0));
    // Only the exact marker: a value that the table shows as -999 was computed.
    Store(3, {}, {-999.000000001});
    EXPECT_EQ(Table->Cell(ProcessColumn(1), 5), "-999");
    EXPECT_FALSE(HoldsNoComputedValue(*Table, ProcessColumn(1)));
    // The last process's column is one; the columns before the processes' are not.
    EXPECT_TRUE(Table->IsProcessColumn(Table->ColCount() - 1));
    EXPECT_FALSE(Table->IsProcessColumn(Table->GetColumnNumber(State(S->ModelDef.NumState))));
    EXPECT_FALSE(Table->IsProcessColumn(Table->ColCount()));
}

TEST_F(ChartDataTest, AnEmptyTableGivesSeriesWithoutPointsAndNoMessage) {
    for (const TChartValues mode :
         {TChartValues::Actual, TChartValues::Relative, TChartValues::Cumulative}) {
        const TChartData chart = ChartData(*Table, "Time", {State(1), State(2)}, mode);
        EXPECT_EQ(chart.Values, mode);
        EXPECT_EQ(chart.Message, "");
        ASSERT_EQ(chart.Series.size(), 2u);
        EXPECT_EQ(chart.Series[1].Title, State(2));
        for (const TChartSeries& s : chart.Series) EXPECT_TRUE(s.Points.empty());
    }
}

TEST_F(ChartDataTest, TheLeftAxisNamesUnitsOnlyWhenEverySeriesSharesThem) {
    Store(1, {1, 1, 1});
    // States 1 and 3 hold carbon, state 2 nitrogen.
    ASSERT_EQ(S->Stat[1].Units, S->Stat[3].Units);
    ASSERT_NE(S->Stat[1].Units, S->Stat[2].Units);
    struct TCase {
        std::vector<std::string> Series;
        TChartValues Mode;
        std::string Units;
    };
    const TCase cases[] = {
        {{State(1), State(3)}, TChartValues::Actual, S->Stat[1].Units},
        {{State(1), State(3)}, TChartValues::Cumulative, S->Stat[1].Units},
        {{State(1), State(2)}, TChartValues::Actual, ""},
        {{State(1), State(3)}, TChartValues::Relative, ""},
        {{}, TChartValues::Actual, ""},
    };
    for (const TCase& c : cases) {
        const TChartData chart = ChartData(*Table, "Time", c.Series, c.Mode);
        EXPECT_EQ(chart.YUnits, c.Units)
            << c.Series.size() << " series, mode " << static_cast<int>(c.Mode);
        for (std::size_t k = 0; k < c.Series.size(); ++k)
            EXPECT_EQ(chart.Series[k].Units, Table->Cell(Table->GetColumnNumber(c.Series[k]), 2));
    }
}

TEST_F(ChartDataTest, ANameThatIsNoColumnsIsARangeError) {
    Store(1, {1});
    EXPECT_THROW(ChartData(*Table, "no such series", {State(1)}, TChartValues::Actual),
                 ERangeError);
    EXPECT_THROW(ChartData(*Table, "Time", {State(1), "no such series"}, TChartValues::Actual),
                 ERangeError);
}

TEST(RelativeY0ZeroMessage, NamesTheSeries) {
    EXPECT_EQ(RelativeY0ZeroMessage({"DOC"}),
              "Unable to display relative values because y0 is zero for DOC. Displaying actual "
              "values instead.");
    EXPECT_NE(RelativeY0ZeroMessage({"DOC", "NH4"}).find("for DOC and NH4."), std::string::npos);
    EXPECT_NE(RelativeY0ZeroMessage({"A", "B", "C"}).find("for A, B and C."), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Several runs
// ---------------------------------------------------------------------------------------

class ChartRuns : public ChartDataTest {
protected:
    // A second run: its own table, whose rows StoreOther adds.
    void StoreOther(double time, const std::vector<double>& states,
                    const std::vector<double>& processes = {}) {
        std::swap(Table, Other);
        Store(time, states, processes);
        std::swap(Table, Other);
    }
    std::vector<TChartRun> Runs() const {
        return {{"Current run", Table.get()}, {"Run 1, first", Other.get()}};
    }
    // Observations of state 1: values at times 1.5 and 3 with standard deviations (the
    // second not given), and of state 2 without any.
    TObservations Observed() const {
        TObservations o;
        TObservedVariable a;
        a.Variable.Column = Table->GetColumnNumber(State(1));
        a.HasSd = true;
        a.Times = {1.5, 3};
        a.Values = {3, 6};
        a.Sd = {0.5, NaN};
        TObservedVariable b;
        b.Variable.Column = Table->GetColumnNumber(State(2));
        b.Times = {2};
        b.Values = {0.5};
        o.Variables = {a, b};
        o.Times = {1.5, 2, 3};
        return o;
    }

    std::unique_ptr<TOutputTable> Other =
        std::make_unique<TOutputTable>(S->ModelDef, S->Drive, S->Stat, S->Proc);
};

TEST_F(ChartRuns, GiveEachRunsPointsAndTheObservationsInTheChartsValues) {
    // State 1: 2, 4, 8 in the current run, 1, 2, 4 in the other; state 2: 1, 1, 1 and 2, 2, 2.
    Store(1, {2, 1});
    Store(2, {4, 1});
    Store(3, {8, 1});
    StoreOther(1, {1, 2});
    StoreOther(2, {2, 2});
    StoreOther(3, {4, 2});
    const TObservations observed = Observed();
    struct TCase {
        TChartValues Mode;
        TPoints Other;    // state 1 of the other run
        TPoints Observed; // of state 1, against the current run's y0 (2)
        std::vector<double> Sd;
    };
    const TCase cases[] = {
        {TChartValues::Actual, {{1, 1}, {2, 2}, {3, 4}}, {{1.5, 3}, {3, 6}}, {0.5, NaN}},
        {TChartValues::Relative, {{1, 1}, {2, 2}, {3, 4}}, {{1.5, 1.5}, {3, 3}}, {0.25, NaN}},
        {TChartValues::Cumulative, {{1, 0}, {2, 1}, {3, 3}}, {{1.5, 1}, {3, 4}}, {0.5, NaN}},
    };
    for (const TCase& c : cases) {
        const TRunsChartData chart =
            ChartRunsData(Runs(), "Time", {State(1), State(2)}, c.Mode, &observed);
        SCOPED_TRACE(static_cast<int>(c.Mode));
        EXPECT_EQ(chart.Values, c.Mode);
        EXPECT_EQ(chart.Message, "");
        EXPECT_EQ(chart.XTitle, "Time");
        EXPECT_EQ(chart.XUnits, "days");
        EXPECT_EQ(chart.Titles, (std::vector<std::string>{State(1), State(2)}));
        ASSERT_EQ(chart.Runs.size(), 2u);
        EXPECT_EQ(chart.Runs[0][0].Points,
                  ChartData(*Table, "Time", {State(1)}, c.Mode).Series[0].Points);
        EXPECT_EQ(chart.Runs[1][0].Points, c.Other);
        ASSERT_EQ(chart.Observed.size(), 2u);
        EXPECT_EQ(chart.Observed[0].Points, c.Observed);
        ASSERT_EQ(chart.Observed[0].Sd.size(), 2u);
        EXPECT_EQ(chart.Observed[0].Sd[0], c.Sd[0]);
        EXPECT_TRUE(std::isnan(chart.Observed[0].Sd[1]));
        // No standard deviations in the file for state 2: none.
        EXPECT_EQ(chart.Observed[1].Points.size(), 1u);
        EXPECT_TRUE(chart.Observed[1].Sd.empty());
    }
}

TEST_F(ChartRuns, AZeroY0InAnyRunTurnsEveryRunToActualValuesNamingTheSeries) {
    Store(1, {2, 1});
    Store(2, {4, 3});
    StoreOther(1, {1, 0});
    StoreOther(2, {2, 5});
    const TRunsChartData chart =
        ChartRunsData(Runs(), "Time", {State(1), State(2)}, TChartValues::Relative, nullptr);
    EXPECT_EQ(chart.Values, TChartValues::Actual);
    EXPECT_EQ(chart.Message, RelativeY0ZeroMessage({State(2)}));
    EXPECT_EQ(chart.Runs[0][1].Points, (TPoints{{1, 1}, {2, 3}}));
    EXPECT_EQ(chart.Runs[1][0].Points, (TPoints{{1, 1}, {2, 2}}));
    EXPECT_EQ(chart.Observed.size(), 2u);
}

TEST_F(ChartRuns, ObservationsAreDrawnAgainstTheTimeOnly) {
    Store(1, {2, 1});
    StoreOther(1, {2, 1});
    const TObservations observed = Observed();
    const TRunsChartData chart =
        ChartRunsData(Runs(), State(2), {State(1)}, TChartValues::Actual, &observed);
    ASSERT_EQ(chart.Observed.size(), 1u);
    EXPECT_TRUE(chart.Observed[0].Points.empty());
    EXPECT_EQ(chart.XTitle, State(2));
}

TEST_F(ChartRuns, TheLeftAxisListsTheDistinctUnitsInSeriesOrder) {
    Store(1, {1, 1, 1});
    ASSERT_EQ(S->Stat[1].Units, S->Stat[3].Units);
    ASSERT_NE(S->Stat[1].Units, S->Stat[2].Units);
    const auto units = [&](TChartValues mode) {
        return ChartRunsData({{"Current run", Table.get()}}, "Time", {State(1), State(2), State(3)},
                             mode, nullptr)
            .YUnits;
    };
    EXPECT_EQ(units(TChartValues::Actual),
              (std::vector<std::string>{S->Stat[1].Units, S->Stat[2].Units}));
    EXPECT_EQ(units(TChartValues::Cumulative), units(TChartValues::Actual));
    EXPECT_EQ(units(TChartValues::Relative), std::vector<std::string>{});
    EXPECT_TRUE(ChartRunsData({}, "Time", {State(1)}, TChartValues::Actual, nullptr).Runs.empty());
}

TEST_F(ChartRuns, TheShownSeriesAsCsvMergeTheRunsByTime) {
    // The current run at times 0, 1, 2 (2 twice); the other at 1, 3. Process 1 is not computed
    // at time 1 of the current run. Every value in full: the shortest text that reads back
    // as the same number.
    Store(0, {0.1}, {5});
    Store(1, {1.0 / 3.0}, {NotComputedValue});
    Store(2, {2}, {6});
    Store(2, {2.5}, {7});
    StoreOther(1, {10}, {8});
    StoreOther(3, {30}, {9});
    const std::string csv = ShownSeriesCsv(Runs(), {State(1), Process(1)});
    // Headings in plain ASCII with the units: what every spreadsheet reads.
    const std::string state =
        State(1) + " [" + Table->Cell(Table->GetColumnNumber(State(1)), 2) + "]";
    const std::string process =
        Process(1) + " [" + Table->Cell(Table->GetColumnNumber(Process(1)), 2) + "]";
    const std::string time = "Time [" + Table->Cell(0, 2) + "]";
    const std::string expected = time + "," + state + " (Current run),\"" + state +
                                 " (Run 1, first)\"," + process + " (Current run),\"" + process +
                                 " (Run 1, first)\"\r\n" +
                                 "0,0.1,,5,\r\n"
                                 "1,0.3333333333333333,10,,8\r\n"
                                 "2,2,,6,\r\n"
                                 "2,2.5,,7,\r\n"
                                 "3,,30,,9\r\n";
    EXPECT_EQ(csv, expected);
    // The observations of a series shown, with their sds, on lines of their times.
    const TObservations observed = Observed();
    const std::string withObserved = ShownSeriesCsv({Runs()[0]}, {State(1)}, &observed);
    EXPECT_EQ(withObserved, time + "," + state + " (Current run)," + State(1) + " observed [" +
                                Table->Cell(Table->GetColumnNumber(State(1)), 2) + "]," + State(1) +
                                " observed sd [" +
                                Table->Cell(Table->GetColumnNumber(State(1)), 2) + "]\r\n" +
                                "0,0.1,,\r\n"
                                "1,0.3333333333333333,,\r\n"
                                "1.5,,3,0.5\r\n"
                                "2,2,,\r\n"
                                "2,2.5,,\r\n"
                                "3,,6,\r\n");
    EXPECT_THROW(ShownSeriesCsv(Runs(), {"no such series"}), ERangeError);
    EXPECT_EQ(ShownSeriesCsv({}, {State(1)}), "Time\r\n");
}

TEST_F(ChartRuns, ACacheKeepsTheSeriesOfRunsWithAKey) {
    Store(1, {2, 0});
    Store(2, {4, 3});
    StoreOther(1, {1, 5});
    StoreOther(2, {2, 6});
    TChartCache cache;
    std::vector<TChartRun> runs = Runs();
    runs[1].Key = 7;
    const std::vector<std::string> both{State(1), State(2)};
    const TRunsChartData first =
        ChartRunsData(runs, "Time", both, TChartValues::Cumulative, nullptr, &cache);
    EXPECT_EQ(first.Runs[1][1].Points, (TPoints{{1, 0}, {2, 1}}));
    EXPECT_EQ(cache.Size(), 2u) << "the run without a key is not kept";
    // The kept run's rows are not read again: its series come from the cache.
    StoreOther(3, {9, 9});
    const TRunsChartData again =
        ChartRunsData(runs, "Time", both, TChartValues::Cumulative, nullptr, &cache);
    EXPECT_EQ(again.Runs[1][0].Points, first.Runs[1][0].Points);
    EXPECT_EQ(again.Runs[0][0].Points, first.Runs[0][0].Points);
    // Relative values: the current run's y0 of state 2 is zero; every run shows actual
    // values. The kept run's relative values (its y0 are not zero) are kept as such, and its
    // actual ones beside them.
    const TRunsChartData relative =
        ChartRunsData(runs, "Time", both, TChartValues::Relative, nullptr, &cache);
    EXPECT_EQ(relative.Values, TChartValues::Actual);
    EXPECT_EQ(relative.Message, RelativeY0ZeroMessage({State(2)}));
    const TChartSeries* kept = cache.Find(7, "Time", State(2), TChartValues::Relative);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Points, (TPoints{{1, 1}, {2, 1.2}, {3, 1.8}}));
    ASSERT_NE(cache.Find(7, "Time", State(2), TChartValues::Actual), nullptr);
    EXPECT_EQ(relative.Runs[1][1].Points, (TPoints{{1, 5}, {2, 6}, {3, 9}}));
    cache.KeepOnly({});
    EXPECT_EQ(cache.Size(), 0u);
}

} // namespace
} // namespace orvane
