#include "run/run.h"

#include "files/outputfile.h"
#include "model/numtext.h"
#include "support/fenwort_fixture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace {

// A driver file with one row per day 1..days: temperature 12, Jday 170 + the day (in the
// growing season), small inputs.
// Day `badDay` (if any) has a value that is not a number.
std::string DailyDrivers(int days, int badDay = 0) {
    std::string text =
        "Time, Temperature, Julian day, DON driver, DIN driver, plantDOC driver, PO4driver\r\n"
        "days, oC, Jul, gNm-2, gNm-2, gCm-2, gPm-2\r\n";
    for (int d = 1; d <= days; ++d)
        text += std::to_string(d) + ", " + (d == badDay ? std::string("abc") : std::string("12")) +
                ", " + std::to_string(170 + d) + ", 0.001, 0.002, 0.01, 0.0005\r\n";
    return text;
}

class Run : public ::testing::Test {
protected:
    void SetUp() override {
        test::FillFenwortFixture(*S);
        S->DriverFilename = Dir.File("drivers.drr");
        S->OutFilename = Dir.File("run.out");
        test::WriteBytes(S->DriverFilename, DailyDrivers(40));
        Table->OutFilename = S->OutFilename;
    }

    TRunOutcome Execute(double start, double stop, const TRunHooks& hooks = {}) {
        S->Time_Start = start;
        S->Time_Stop = stop;
        TSimulationRun run(*S, *Table, Lines, Lookup, *Initial);
        return run.Execute(hooks);
    }

    // The time labels of the table's data rows.
    std::vector<double> TableTimes() const {
        std::vector<double> times;
        for (int r = TOutputTable::FirstRow; r < Table->RowCount(); ++r)
            times.push_back(Table->Value(0, r));
        return times;
    }

    // The time labels of the output file's data rows.
    std::vector<double> FileTimes() const {
        std::vector<double> times;
        TOutputFile file(S->ModelDef);
        auto drive = std::make_unique<DriveArray>();
        auto stat = std::make_unique<StateArray>();
        auto proc = std::make_unique<ProcessArray>();
        file.OpenOutputFile(S->OutFilename, S->ModelDef.NumDrive, *drive, S->ModelDef.NumState,
                            *stat, S->ModelDef.NumProcess, *proc, TAction::flRead);
        double time = 0;
        while (file.ReadOutputFile(time, S->ModelDef.NumDrive, *drive, S->ModelDef.NumState, *stat,
                                   S->ModelDef.NumProcess, *proc))
            times.push_back(time);
        return times;
    }

    // The table's value of a state (by symbol) in the row labelled `time`.
    double RowValue(double time, const std::string& symbol) const {
        const int col = S->ModelDef.NumDrive + GetArrayIndex(*S, TVarType::vtState, symbol);
        for (int r = TOutputTable::FirstRow; r < Table->RowCount(); ++r)
            if (Table->Value(0, r) == time) return Table->Value(col, r);
        ADD_FAILURE() << "no row labelled " << time;
        return 0;
    }

    test::TTempDir Dir;
    std::unique_ptr<TModelState> S = std::make_unique<TModelState>();
    std::unique_ptr<TOutputTable> Table =
        std::make_unique<TOutputTable>(S->ModelDef, S->Drive, S->Stat, S->Proc);
    TDriverList Lines;
    TDriverLookup Lookup{Lines, 6};
    std::unique_ptr<StateArray> Initial = std::make_unique<StateArray>();
};

TEST_F(Run, RowLabelsForTheOutputOptions) {
    struct Case {
        const char* Name;
        double Start, Stop;
        void (*Set)(TRunOptions&);
        std::vector<double> Rows;
    };
    const Case cases[] = {
        {"every step", 1, 2, [](TRunOptions&) {}, {0, 1, 2}},
        {"output step 2", 1, 2, [](TRunOptions& o) { o.OutputStep = 2; }, {0, 2}},
        {"offset 5", 1, 10, [](TRunOptions& o) { o.OutputOffset = 5; }, {5, 6, 7, 8, 9, 10}},
        {"offset 5, step 2",
         1,
         10,
         [](TRunOptions& o) {
             o.OutputOffset = 5;
             o.OutputStep = 2;
         },
         {5, 7, 9}},
        {"end of run, half steps",
         1,
         3,
         [](TRunOptions& o) {
             o.OutputEORonly = true;
             o.Time_Step = 0.5;
         },
         {3, 3.5}},
        {"append: no initial row",
         1,
         3,
         [](TRunOptions& o) { o.AppendOutputFile = true; },
         {1, 2, 3}},
        {"half steps, output every step",
         1,
         2,
         [](TRunOptions& o) {
             o.Time_Step = 0.5;
             o.OutputStep = 0.5;
         },
         {0, 1, 1.5, 2, 2.5}},
    };
    for (const Case& c : cases) {
        SetUp();
        S->RunOptions = TRunOptions{};
        c.Set(S->RunOptions);
        const TRunOutcome outcome = Execute(c.Start, c.Stop);
        ASSERT_FALSE(outcome.Failed) << c.Name << ": " << outcome.ErrorMessage;
        EXPECT_EQ(TableTimes(), c.Rows) << c.Name;
        EXPECT_EQ(FileTimes(), c.Rows) << c.Name;
        EXPECT_EQ(outcome.RowsStored, static_cast<std::int64_t>(c.Rows.size()));
    }
}

TEST_F(Run, TheInitialRowHoldsTheStartValuesAndTimeEndsPastTheStop) {
    const double mc = S->Stat[12].Value;
    const TRunOutcome outcome = Execute(1, 2);
    ASSERT_FALSE(outcome.Failed) << outcome.ErrorMessage;
    EXPECT_EQ(RowValue(0, "MC"), mc);
    EXPECT_NE(RowValue(1, "MC"), RowValue(0, "MC"));
    EXPECT_EQ(S->Time, 3.0);
    EXPECT_EQ(outcome.Passes, 2);
}

TEST_F(Run, RepeatedDriversRestartAtThePeriodBoundary) {
    S->RunOptions.NormalRun = false;
    S->RunOptions.RepeatDrivers = true;
    S->RunOptions.RepeatDriveTime = 10;
    const TRunOutcome outcome = Execute(1, 14);
    ASSERT_FALSE(outcome.Failed) << outcome.ErrorMessage;
    // The Julian day driver shows the driver time of each pass: the pass beginning at 10 uses
    // driver time 10, the pass beginning at 11 driver time 1 from a rewound lookup.
    const int jday = 2;
    std::vector<double> days;
    for (int r = TOutputTable::FirstRow + 1; r < Table->RowCount(); ++r)
        days.push_back(Table->Value(jday, r));
    EXPECT_EQ(days, (std::vector<double>{171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 171, 172,
                                         173, 174}));
}

TEST_F(Run, ResetStatesAfterTheRowOfTheResetPass) {
    const int uptake = GetArrayIndex(*S, TVarType::vtState, "totalplantNuptake");
    S->Stat[uptake].Reset = true;
    S->Stat[uptake].Value = 0.0;
    S->RunOptions.NormalRun = false;
    S->RunOptions.ResetStates = true;
    S->RunOptions.ResetStateTime = 5;
    const TRunOutcome outcome = Execute(1, 7);
    ASSERT_FALSE(outcome.Failed) << outcome.ErrorMessage;
    // The accumulated uptake grows until the row of the pass beginning at 5, then starts again.
    EXPECT_GT(RowValue(5, "totalplantNuptake"), RowValue(4, "totalplantNuptake"));
    EXPECT_LT(RowValue(6, "totalplantNuptake"), RowValue(5, "totalplantNuptake") / 3);
    // At the end every state marked Reset is back at its start value.
    EXPECT_EQ(S->Stat[uptake].Value, 0.0);
    EXPECT_NE(S->Stat[12].Value, (*Initial)[12].Value) << "unmarked states keep their final values";
}

TEST_F(Run, WithPeriodicWritesTheFileHoldsEveryRowOnce) {
    // Writes every 30 days: at the passes beginning at 30, 60 and 90.
    struct Case {
        const char* Name;
        double Stop;
        int CancelInPass; // 0: not cancelled
        int BadDriverDay; // 0: none
        double LastRow;
        double FirstHeld; // the first row stored since the last write
    };
    const Case cases[] = {
        {"to day 100", 100, 0, 0, 100, 91},
        {"ending on a write", 90, 0, 0, 90, 91},
        {"ending before the first write", 20, 0, 0, 20, 0},
        {"cancelled part way", 100, 45, 0, 45, 31},
        {"cancelled before the first write", 100, 10, 0, 10, 0},
        {"failed part way", 100, 0, 50, 48, 31}, // the pass beginning at 49 reaches day 50
    };
    for (const Case& c : cases) {
        SetUp();
        test::WriteBytes(S->DriverFilename, DailyDrivers(120, c.BadDriverDay));
        S->RunOptions.WriteEvery = 30;
        int passes = 0;
        TRunHooks hooks;
        hooks.ProcessMessages = [&] {
            if (++passes == c.CancelInPass) S->StopRun = true;
        };
        const TRunOutcome outcome = Execute(1, c.Stop, hooks);
        EXPECT_EQ(outcome.Failed, c.BadDriverDay != 0) << c.Name << ": " << outcome.ErrorMessage;
        EXPECT_EQ(outcome.Cancelled, c.CancelInPass != 0) << c.Name;
        EXPECT_TRUE(outcome.FinalWriteDone) << c.Name;

        std::vector<double> rows, held;
        for (double time = 0; time <= c.LastRow; ++time) {
            rows.push_back(time);
            if (time >= c.FirstHeld) held.push_back(time);
        }
        EXPECT_EQ(FileTimes(), rows) << c.Name;
        const std::string file = test::ReadBytes(S->OutFilename);
        EXPECT_EQ(test::SplitCrLf(file).size(), rows.size() + 2) << c.Name;
        EXPECT_EQ(file.find("Time, ", 1), std::string::npos) << c.Name << ": one header";
        EXPECT_EQ(TableTimes(), held)
            << c.Name << ": the table keeps the rows since the last write";
    }
}

TEST_F(Run, TheRowHookSeesEveryRowJustBeforeTheTableStoresIt) {
    S->RunOptions.WriteEvery = 3; // rows leave the table during the run
    std::vector<double> times;
    std::vector<double> microbes;
    std::vector<std::int32_t> rowsHeld;
    TRunHooks hooks;
    hooks.StoringRow = [&](double time) {
        times.push_back(time);
        microbes.push_back(S->Stat[12].Value);
        rowsHeld.push_back(Table->DataRowCount());
    };
    const TRunOutcome outcome = Execute(1, 10, hooks);
    ASSERT_FALSE(outcome.Failed) << outcome.ErrorMessage;
    EXPECT_EQ(times, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(outcome.RowsStored, 11);
    EXPECT_EQ(rowsHeld, (std::vector<std::int32_t>{0, 1, 2, 3, 0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(microbes.back(), RowValue(10, "MC"));
    EXPECT_EQ(microbes.front(), (*Initial)[12].Value);
}

TEST_F(Run, CancelKeepsTheOutputSoFarAndRestoresResetStates) {
    S->Stat[25].Reset = true; // leafC
    const double leaf = S->Stat[25].Value;
    int passes = 0;
    TRunHooks hooks;
    hooks.ProcessMessages = [&] {
        if (++passes == 3) S->StopRun = true;
    };
    const TRunOutcome outcome = Execute(1, 30, hooks);
    EXPECT_TRUE(outcome.Cancelled);
    EXPECT_FALSE(outcome.Failed);
    EXPECT_EQ(FileTimes(), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_FALSE(S->StopRun);
    EXPECT_EQ(S->Stat[25].Value, leaf);
    EXPECT_EQ(S->Time, 4.0);
}

TEST_F(Run, AFailedPassEndsTheRunAfterTheEndSteps) {
    test::WriteBytes(S->DriverFilename, DailyDrivers(40, 6));
    S->Stat[25].Reset = true;
    const double leaf = S->Stat[25].Value;
    const TRunOutcome outcome = Execute(1, 30);
    ASSERT_TRUE(outcome.Failed);
    // The driver file and the line of the bad row (day 6, after the two header lines).
    EXPECT_EQ(outcome.ErrorMessage,
              "driver file \"" + S->DriverFilename + "\", line 8: \" abc\" is an invalid float");
    // The pass beginning at 5 reaches day 6 inside the integrator.
    EXPECT_EQ(FileTimes(), (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(S->Stat[25].Value, leaf);
}

TEST_F(Run, EveryRunCountsItsPassesAnew) {
    // One run object for every run: a run that ends part way, cancelled or failed, leaves
    // its pass counters where it stopped; the next run starts at its first pass again.
    S->RunOptions.OutputStep = 2;
    S->Time_Start = 1;
    S->Time_Stop = 8;
    TSimulationRun run(*S, *Table, Lines, Lookup, *Initial);
    const std::vector<double> rows = {0, 2, 4, 6, 8};

    int passes = 0;
    TRunHooks cancelInThirdPass;
    cancelInThirdPass.ProcessMessages = [&] {
        if (++passes == 3) S->StopRun = true;
    };
    ASSERT_TRUE(run.Execute(cancelInThirdPass).Cancelled);
    ASSERT_EQ(TableTimes(), (std::vector<double>{0, 2}));
    TRunOutcome outcome = run.Execute();
    ASSERT_FALSE(outcome.Failed) << outcome.ErrorMessage;
    EXPECT_EQ(TableTimes(), rows) << "after a cancelled run";
    EXPECT_EQ(outcome.Passes, 8);
    EXPECT_EQ(S->Time, 9.0);

    test::WriteBytes(S->DriverFilename, DailyDrivers(40, 4)); // the pass from 3 fails
    ASSERT_TRUE(run.Execute().Failed);
    test::WriteBytes(S->DriverFilename, DailyDrivers(40));
    outcome = run.Execute();
    ASSERT_FALSE(outcome.Failed) << outcome.ErrorMessage;
    EXPECT_EQ(TableTimes(), rows) << "after a failed run";
    EXPECT_EQ(S->Time, 9.0);
}

TEST_F(Run, ZeroPeriodsAreDivisionFaults) {
    struct Case {
        const char* Name;
        void (*Set)(TRunOptions&);
        const char* Message;
    };
    const Case cases[] = {
        {"time step", [](TRunOptions& o) { o.Time_Step = 0; }, "Floating point division by zero"},
        {"time and output step",
         [](TRunOptions& o) {
             o.Time_Step = 0;
             o.OutputStep = 0;
         },
         "Invalid floating point operation"},
        {"discrete step", [](TRunOptions& o) { o.DiscreteStep = 0; },
         "Floating point division by zero"},
        {"reset time", [](TRunOptions& o) { o.ResetStates = true; },
         "Floating point division by zero"},
        {"repeat time", [](TRunOptions& o) { o.RepeatDrivers = true; },
         "Floating point division by zero"},
    };
    for (const Case& c : cases) {
        SetUp();
        S->RunOptions = TRunOptions{};
        c.Set(S->RunOptions);
        const TRunOutcome outcome = Execute(1, 5);
        EXPECT_TRUE(outcome.Failed) << c.Name;
        EXPECT_EQ(outcome.ErrorMessage, c.Message) << c.Name;
    }
}

TEST_F(Run, AFailureInTheFirstEvaluationLeavesNoRowsOfTheRunBefore) {
    // A first, good run leaves its rows in the table and the file.
    ASSERT_FALSE(Execute(1, 3).Failed);
    ASSERT_EQ(TableTimes().size(), 4u);
    // No microbial nitrogen: the first evaluation divides by zero.
    S->Stat[13].Value = 0.0;
    const TRunOutcome outcome = Execute(1, 3);
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.ErrorMessage,
              "Floating point division by zero in process MCtoMN (microbialC:N) at day 1");
    // What this run produced: no row, and a file with its two header lines only.
    EXPECT_TRUE(TableTimes().empty());
    EXPECT_TRUE(FileTimes().empty());
    EXPECT_EQ(test::ReadBytes(S->OutFilename).find("Time, "), 0u);
    EXPECT_EQ(test::SplitCrLf(test::ReadBytes(S->OutFilename)).size(), 2u);
}

// A run that looks the drivers up a whole day or more after the last row held that row's
// values there, and says so in its outcome: unless the drivers are repeated with a period the
// file covers (then a pass that ends a period with long time steps may look a little past the
// last row, and the series starts again after it).
TEST_F(Run, TheOutcomeSaysWhenTheRunWentPastTheLastDriverRow) {
    struct Case {
        const char* Name;
        double Start, Stop;
        void (*Set)(TRunOptions&);
        bool Past;
    };
    const Case cases[] = {
        {"to the last row's day", 1, 40, [](TRunOptions&) {}, false},
        {"a day past it", 1, 41, [](TRunOptions&) {}, true},
        {"half days, ending on the last day", 1, 40, [](TRunOptions& o) { o.Time_Step = 0.5; },
         false},
        {"repeated every 40 days", 1, 200,
         [](TRunOptions& o) {
             o.NormalRun = false;
             o.RepeatDrivers = true;
             o.RepeatDriveTime = 40;
         },
         false},
        {"repeated every 40 days in steps of 2", 2, 200,
         [](TRunOptions& o) {
             o.NormalRun = false;
             o.RepeatDrivers = true;
             o.RepeatDriveTime = 40;
             o.Time_Step = 2;
             o.OutputStep = 2;
             o.DiscreteStep = 2;
         },
         false},
        {"repeated every 45 days", 1, 200,
         [](TRunOptions& o) {
             o.NormalRun = false;
             o.RepeatDrivers = true;
             o.RepeatDriveTime = 45;
         },
         true},
    };
    // Each run from the fixture's states, with the options of its case.
    const auto run = [this](double start, double stop, void (*set)(TRunOptions&)) {
        test::FillFenwortFixture(*S);
        S->RunOptions = TRunOptions{};
        set(S->RunOptions);
        const TRunOutcome outcome = Execute(start, stop);
        EXPECT_FALSE(outcome.Failed) << outcome.ErrorMessage;
        return outcome;
    };
    for (const Case& c : cases) {
        const TRunOutcome outcome = run(c.Start, c.Stop, c.Set);
        EXPECT_EQ(outcome.PastDriverEnd, c.Past) << c.Name;
        EXPECT_EQ(outcome.LastDriverTime, c.Past ? 40.0 : 0.0) << c.Name;
    }
    // The next run starts without the mark of the one before.
    EXPECT_TRUE(run(1, 45, [](TRunOptions&) {}).PastDriverEnd);
    EXPECT_FALSE(run(1, 10, [](TRunOptions&) {}).PastDriverEnd);
    EXPECT_EQ(PastDriverEndMessage(40, "--repeat-drivers 40"),
              "The run went past the last day of the driver file (day 40): from there on the "
              "drivers of that day were held. Repeat the drivers (--repeat-drivers 40) to run the "
              "series again.");
}

// The run reads a row with more fields than the names line (a decimal comma) as before, by
// the fields' places, and its outcome names the row's line.
TEST_F(Run, TheOutcomeNamesDriverRowsWithAnotherFieldCount) {
    std::string text = DailyDrivers(40);
    const std::string row = "\r\n3, 12, 173, 0.001, 0.002, 0.01, 0.0005\r\n";
    text.replace(text.find(row), row.size(), "\r\n3, 12,5, 173, 0.001, 0.002, 0.01, 0.0005\r\n");
    test::WriteBytes(S->DriverFilename, text);
    const TRunOutcome outcome = Execute(1, 5);
    ASSERT_FALSE(outcome.Failed) << outcome.ErrorMessage;
    EXPECT_EQ(outcome.DriverFieldWarning,
              "driver file \"" + S->DriverFilename +
                  "\": 1 data row has another number of fields than the names line, which has 7: "
                  "line 5 has 8. A comma always separates fields (it is never a decimal comma), so "
                  "the values of such a row may be read from the wrong fields.");
    // The row labelled 3 holds the drivers of day 3: the Julian day from the third field.
    bool found = false;
    for (int r = TOutputTable::FirstRow; r < Table->RowCount(); ++r)
        if (Table->Value(0, r) == 3) {
            found = true;
            EXPECT_EQ(Table->Value(1, r), 12.0);
            EXPECT_EQ(Table->Value(2, r), 5.0);
        }
    EXPECT_TRUE(found);
    test::WriteBytes(S->DriverFilename, DailyDrivers(40));
    EXPECT_EQ(Execute(1, 5).DriverFieldWarning, "");
}

TEST_F(Run, RepeatedDriversStartAgainWhereverAPeriodEnds) {
    test::WriteBytes(S->DriverFilename, DailyDrivers(365));
    S->RunOptions.NormalRun = false;
    S->RunOptions.RepeatDrivers = true;
    S->RunOptions.RepeatDriveTime = 365;
    // The Julian day of the drivers in the row labelled `time`: 170 + the driver time.
    const auto jday = [&](double time) {
        for (int r = TOutputTable::FirstRow; r < Table->RowCount(); ++r)
            if (Table->Value(0, r) == time) return Table->Value(2, r);
        ADD_FAILURE() << "no row labelled " << time;
        return 0.0;
    };
    // Steps of 2 from day 2: no pass ends on the period's end; 366 folds to 1.
    S->RunOptions.Time_Step = 2;
    S->RunOptions.OutputStep = 2;
    ASSERT_FALSE(Execute(2, 380).Failed);
    EXPECT_GE(jday(364), 170 + 364.0);
    EXPECT_LE(jday(366), 170 + 3.0) << "the second year sees the first year's drivers";
    EXPECT_LE(jday(378), 170 + 15.0);

    // A start past the period begins at its place within the period.
    S->RunOptions.Time_Step = 1;
    S->RunOptions.OutputStep = 1;
    ASSERT_FALSE(Execute(400, 420).Failed);
    EXPECT_EQ(jday(400), 170 + 35.0); // 400 folds to 35
    EXPECT_EQ(jday(410), 170 + 45.0);
}

TEST_F(Run, AnUnreadableDriverFileStopsTheRunBeforeItStarts) {
    S->DriverFilename = Dir.Path().string(); // a folder
    bool started = false;
    TRunHooks hooks;
    hooks.Started = [&] { started = true; };
    EXPECT_THROW(Execute(1, 3, hooks), EInOutError);
    EXPECT_FALSE(started);
}

TEST_F(Run, AMissingDriverFileIsReportedAndTheLinesHeldAreUsed) {
    OpenDriverFile(S->DriverFilename, Lines);
    S->DriverFilename = Dir.File("missing.drr");
    bool reported = false;
    TRunHooks hooks;
    hooks.DriverFileMissing = [&] { reported = true; };
    const TRunOutcome outcome = Execute(1, 3, hooks);
    EXPECT_TRUE(reported);
    EXPECT_FALSE(outcome.Failed) << outcome.ErrorMessage;
    EXPECT_EQ(FileTimes(), (std::vector<double>{0, 1, 2, 3}));
}

TEST_F(Run, ProgressIsReportedInPercentAfterEveryPass) {
    std::vector<int> progress;
    TRunHooks hooks;
    hooks.Progress = [&](int percent) { progress.push_back(percent); };
    ASSERT_FALSE(Execute(1, 5, hooks).Failed);
    EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100, 100}));
}

TEST_F(Run, ASecondRunContinuesFromTheFirstRunsStates) {
    ASSERT_FALSE(Execute(1, 3).Failed);
    const double mc = S->Stat[12].Value;
    ASSERT_FALSE(Execute(1, 3).Failed);
    EXPECT_EQ(RowValue(0, "MC"), mc);
}

} // namespace
} // namespace orvane
