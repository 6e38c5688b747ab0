// The bundled examples: the parameter file is exactly what the program writes, the driver
// files load with this model's headers, and the ten-year example runs finish with every
// pool inside the bounds the examples' README promises; the example observations are fit
// better by the parameters they were made with, as the README shows.
#include "analysis/fit.h"
#include "files/fileio.h"
#include "model/numtext.h"
#include "run/outputtable.h"
#include "run/run.h"
#include "session/session.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace orvane {
namespace {

// The path is joined from two adjacent string literals, so ORVANE_EXAMPLES must be defined by the
// build as a literal.
const std::string ParamFile = ORVANE_EXAMPLES "/temperate-forest.par";

std::unique_ptr<TModelState> LoadExample() {
    auto state = std::make_unique<TModelState>();
    double residual = 0.0;
    // The result isn't looked at here. The residual starts at 0, so a read that never sets it
    // fails the next check. That check is an EXPECT because ASSERT can't be used in a function
    // that returns a value.
    ReadParamFile(*state, ParamFile, residual);
    EXPECT_EQ(residual, 999.0);
    return state;
}

TEST(ExampleParamFile, IsExactlyWhatTheWriterWrites) {
    auto state = LoadExample();
    // The 999.0 is the residual that LoadExample expects from the file. Comparing bytes means that
    // spacing, number format and line ends must match, not just the values.
    const std::string text = ParamFileText(state->ModelDef, state->ModelDef.NumParam, state->Par,
                                           state->ModelDef.NumState, state->Stat, 999.0);
    EXPECT_EQ(test::ReadBytes(ParamFile), text);
}

TEST(ExampleParamFile, UptakeEffortsAreNormalised) {
    auto state = LoadExample();
    // The lower limit for each of the four efforts, read from the same file so that the two can't
    // drift apart in the test.
    const double vmin = state->Par[GetArrayIndex(*state, TVarType::vtParameter, "Vmin")].Value;
    double sum = 0.0;
    for (const char* symbol : {"VNH4", "VDON", "VDOC", "VPO4"}) {
        const double v = state->Stat[GetArrayIndex(*state, TVarType::vtState, symbol)].Value;
        EXPECT_GE(v, vmin) << symbol;
        sum += v;
    }
    // The tolerance leaves room for rounding in the decimal values and in the sum, nothing more.
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

struct TDriverExample {
    const char* File;
    std::int32_t Rows;
};

class ExampleDriverFile : public ::testing::TestWithParam<TDriverExample> {};

TEST_P(ExampleDriverFile, HasTheModelsHeadersAndOneRowADay) {
    // A default state is enough, since just the model's definition and driver names are needed for
    // the header lines.
    TModelState state;
    TDriverList lines;
    ASSERT_TRUE(OpenDriverFile(std::string(ORVANE_EXAMPLES "/") + GetParam().File, lines));
    const TDriverList header = DriverFileTemplate(state.ModelDef, state.Drive);
    // Two header lines precede the days, so 1461 days need 1463 lines. This is an ASSERT because
    // the loop below indexes up to the last of them.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(GetParam().Rows) + 2);
    EXPECT_EQ(lines[0], header[0]);
    EXPECT_EQ(lines[1], header[1]);
    for (std::int32_t day = 1; day <= GetParam().Rows; ++day) {
        // Day 1 is at index 2, after the headers, so the index is day + 1. The first field must
        // repeat the day number, which shows up gaps and days out of order.
        const auto fields = SplitDriverLine(lines[static_cast<std::size_t>(day) + 1]);
        ASSERT_EQ(fields.size(), 7u) << "day " << day;
        EXPECT_EQ(StrToInt(fields[0]), day);
    }
}

// The years 2012 to 2015 include one leap year: 4 * 365 + 1 = 1461.
INSTANTIATE_TEST_SUITE_P(Examples, ExampleDriverFile,
                         ::testing::Values(TDriverExample{"seattle_2012_2015.drr", 1461},
                                           TDriverExample{"synthetic-year.drr", 365}));

// Both limits are inclusive and apply to each output row of the run, not only to the last.
struct TBounds {
    const char* Symbol;
    double Low;
    double High;
};

// Wide bounds around the ranges listed in examples/README.md: a change of the model or
// the run that makes the example collapse or run away fails here.
constexpr TBounds ExampleBounds[] = {
    {"ppSOM", 3000, 5000}, {"hcSOM", 2500, 5000}, {"nrSOM", 2000, 3500},  {"DOC", 0.5, 20},
    {"DON", 0.05, 15},     {"NH4", 0.01, 5},      {"PO4", 0.01, 2},       {"MC", 30, 150},
    {"MN", 3, 20},         {"MP", 0.3, 3},        {"EPP", 0.1, 2},        {"EHC", 0.5, 4},
    {"ENR", 0.1, 1},       {"EPHOS", 0.1, 2},     {"woodC", 9000, 15000}, {"leafC", 100, 1500},
    {"rootC", 500, 2500},  {"leafN", 5, 40},      {"rootN", 10, 60},      {"leafP", 0.5, 4},
};

// RepeatDriveTime is the number of days in the driver file, the period after which the drivers
// start again.
struct TRunExample {
    const char* DriverFile;
    double RepeatDriveTime;
    double TimeStep;
};

class ExampleRun : public ::testing::TestWithParam<TRunExample> {};

TEST_P(ExampleRun, TenYearsStayWithinBounds) {
    auto state = LoadExample();
    TModelState& s = *state;
    test::TTempDir dir;
    s.DriverFilename = std::string(ORVANE_EXAMPLES "/") + GetParam().DriverFile;
    s.OutFilename = dir.File("example.out");
    s.Time_Start = 1;
    s.Time_Stop = 3650;
    s.RunOptions.Time_Step = GetParam().TimeStep;
    s.RunOptions.OutputFile = false;
    s.RunOptions.NormalRun = false;
    // The run lasts 3650 days and the longer driver file covers 1461, so without repetition the
    // drivers would run out.
    s.RunOptions.RepeatDrivers = true;
    s.RunOptions.RepeatDriveTime = GetParam().RepeatDriveTime;

    TDriverList lines = DriverFileTemplate(s.ModelDef, s.Drive);
    // The lookup is built from the lines, and the run is given both along with the table and the
    // states, so all of them are made first and stay alive until Execute returns.
    TDriverLookup lookup(lines, s.ModelDef.NumDrive);
    auto table = std::make_unique<TOutputTable>(s.ModelDef, s.Drive, s.Stat, s.Proc);
    table->OutFilename = s.OutFilename;
    auto initialStates = std::make_unique<StateArray>();
    TSimulationRun run(s, *table, lines, lookup, *initialStates);
    const TRunOutcome outcome = run.Execute();
    ASSERT_FALSE(outcome.Failed) << outcome.ErrorMessage;
    // One row more than the 3650 days, and the same for a time step of 0.5 as for 1: rows follow
    // days, not steps.
    ASSERT_EQ(table->DataRowCount(), 3651);

    for (const TBounds& b : ExampleBounds) {
        // The driver columns come before the states, so a state's column is its index plus the
        // number of drivers.
        const std::int32_t col =
            s.ModelDef.NumDrive + GetArrayIndex(s, TVarType::vtState, b.Symbol);
        // Starting from the infinities lets the first row set both limits. With no rows at all
        // both checks would pass, which the row count above rules out.
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (std::int32_t row = TOutputTable::FirstRow; row < table->RowCount(); ++row) {
            low = std::min(low, table->Value(col, row));
            high = std::max(high, table->Value(col, row));
        }
        EXPECT_GE(low, b.Low) << b.Symbol;
        EXPECT_LE(high, b.High) << b.Symbol;
    }
}

// The four-year file is run with a whole and a half day step, so the bounds must hold for both.
INSTANTIATE_TEST_SUITE_P(Examples, ExampleRun,
                         ::testing::Values(TRunExample{"seattle_2012_2015.drr", 1461, 1.0},
                                           TRunExample{"seattle_2012_2015.drr", 1461, 0.5},
                                           TRunExample{"synthetic-year.drr", 365, 1.0}));

TEST(ExampleObservations, AreFitBetterByTheParametersTheyWereMadeWith) {
    TSession session;
    session.OpenParamFile(ParamFile);
    session.OpenDriverFile(ORVANE_EXAMPLES "/seattle_2012_2015.drr");
    session.SetStartTime(1);
    session.SetStopTime(3650);
    TRunOptions options = session.Options();
    options.NormalRun = false;
    options.RepeatDrivers = true;
    options.RepeatDriveTime = 1461;
    options.OutputFile = false;
    session.SetRunOptions(options);
    session.LoadObservations(ORVANE_EXAMPLES "/temperate-forest-observations.csv");
    const auto fit = [&] {
        // The parameters changed between the two fits have to survive this reload, or the second
        // run would merely repeat the first.
        session.Reload(false, true); // each run from the parameter file's states
        const TRunOutcome outcome = session.Run();
        EXPECT_FALSE(outcome.Failed) << outcome.ErrorMessage;
        return FitObservations(session.Table(), *session.Observations());
    };
    const std::vector<TVariableFit> base = fit();
    // Used just to look up parameter indexes by symbol, so the test doesn't depend on their order.
    const TModelState& s = session.State();
    session.SetParameter(GetArrayIndex(s, TVarType::vtParameter, "resp_mic"), 0.0205);
    session.SetParameter(GetArrayIndex(s, TVarType::vtParameter, "leafLitterRate"), 0.0068);
    const std::vector<TVariableFit> moved = fit();
    // Both sizes are asserted because the loop and the last checks index the two lists side by
    // side.
    ASSERT_EQ(base.size(), 3u); // MC, DOC, leafC
    ASSERT_EQ(moved.size(), 3u);
    for (std::size_t v = 0; v < base.size(); ++v) {
        // The same number of observations must be matched for each variable, so a lower error
        // can't come from leaving some out.
        EXPECT_EQ(moved[v].Fit.N, 122) << base[v].Variable.Symbol;
        EXPECT_LT(moved[v].Fit.Rmse, base[v].Fit.Rmse) << base[v].Variable.Symbol;
    }
    // Microbial carbon: worse than its mean before (the README's NSE of -1.5), close after.
    EXPECT_LT(base[0].Fit.Nse, 0.0);
    // An NSE of 1 is a perfect fit and 0 is no better than the observed mean, so the two limits
    // ask for a clear change and not just a small gain.
    EXPECT_GT(moved[0].Fit.Nse, 0.9);
}

} // namespace
} // namespace orvane
