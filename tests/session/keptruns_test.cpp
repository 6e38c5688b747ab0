/*
 * Checks kept runs at two levels: the collection by itself, with records and tables built by hand,
 * and the session that fills it from real runs of the example files. A kept run pairs a copy of a
 * run's rows with the record of the inputs that made them. Comparing two records gives a list of
 * differences, and that list supplies the default name. The tests also cover the memory limit, the
 * fit of observations to several tables, and the notices sent to listeners. Records count
 * parameters and states from 0, the model's arrays from 1.
 */
#include "session/keptruns.h"
#include "session/session.h"

#include "model/numtext.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace {

std::vector<std::string> Texts(const std::vector<TRunDifference>& differences) {
    std::vector<std::string> texts;
    for (const TRunDifference& d : differences) texts.push_back(d.Text());
    return texts;
}

// ---------------------------------------------------------------------------------------
// Kept runs on their own
// ---------------------------------------------------------------------------------------

class KeptRuns : public ::testing::Test {
protected:
    // A table of `rows` rows whose first state holds `value`.
    std::unique_ptr<TOutputTable> Rows(int rows, double value = 1.0) {
        auto table = std::make_unique<TOutputTable>(M->ModelDef, M->Drive, M->Stat, M->Proc);
        // The value is written into the shared model before the rows are stored, because
        // StoreResults takes the states as they stand; it stays there after the call.
        M->Stat[1].Value = value;
        for (int r = 0; r < rows; ++r) table->StoreResults(r, M->Drive, M->Stat, M->Proc);
        return table;
    }
    // The inputs of a run of the example's kind: every parameter 0.3, every state 2.
    TRunRecord Inputs() const {
        TRunRecord in;
        in.FromRun = true;
        in.Parameters.assign(static_cast<std::size_t>(M->ModelDef.NumParam), 0.3);
        in.States.assign(static_cast<std::size_t>(M->ModelDef.NumState), 2.0);
        in.ParamFile = "/data/site.par";
        in.DriverFile = "/data/site.drr";
        in.OutputFile = "/data/site.out";
        in.Time_Start = 1;
        in.Time_Stop = 365;
        return in;
    }
    // The parameter with this symbol, as an index into TRunRecord::Parameters.
    std::size_t Parameter(const std::string& symbol) const {
        // GetArrayIndex counts from 1 as the model's arrays do and the record's vector from 0,
        // hence the 1 taken off.
        return static_cast<std::size_t>(GetArrayIndex(*M, TVarType::vtParameter, symbol) - 1);
    }

    std::unique_ptr<TModelState> M = std::make_unique<TModelState>();
};

TEST_F(KeptRuns, TheDifferenceListNamesEveryChangeWithBothValuesAndThePercent) {
    const TRunRecord first = Inputs();
    TRunRecord other = first;
    // (0.36 - 0.3) / 0.3 = +20 %. The percentages are relative to the first record's value, so the
    // state that goes from 2 to 0 shows -100 %.
    other.Parameters[Parameter("resp_mic")] = 0.36;
    other.States[0] = 0.0;
    other.States[1] = 3.0;
    other.DriverFile = "/data/other.drr";
    other.OutputFile = "/elsewhere/site.out"; // only the folder differs: the whole names
    other.Time_Stop = 730;
    other.Options.HoldStatesConstant = true;
    // Set after the hold option but expected before it: the list goes by parameters, states,
    // files, times and options, whatever was changed first.
    other.Options.Time_Step = 0.5;
    const std::string arrow = " \u2192 ";
    const std::vector<std::string> expected{
        "resp_mic 0.3" + arrow + "0.36 (+20%)",
        M->Stat[1].Name + " (initial) 2" + arrow + "0 (-100%)",
        M->Stat[2].Name + " (initial) 2" + arrow + "3 (+50%)",
        "Driver file site.drr" + arrow + "other.drr",
        "Output file /data/site.out" + arrow + "/elsewhere/site.out",
        "Stop time 365" + arrow + "730 (+100%)",
        "Time step 1" + arrow + "0.5 (-50%)",
        "Hold states constant off" + arrow + "on",
    };
    EXPECT_EQ(Texts(RunDifferences(*M, first, other)), expected);
    EXPECT_TRUE(RunDifferences(*M, first, first).empty());
    // A change from 0 has no percent.
    TRunRecord fromZero = first;
    // The change would be divided by the old value, here 0, so it is reported as NaN and the text
    // leaves the brackets out.
    fromZero.Parameters[0] = 0.0;
    const std::vector<TRunDifference> back = RunDifferences(*M, fromZero, first);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].Numeric);
    EXPECT_TRUE(std::isnan(back[0].ChangePercent));
    EXPECT_EQ(back[0].Text(), M->Par[1].Symbol + " 0" + arrow + "0.3");
}

TEST_F(KeptRuns, RowsLoadedFromAFileDifferOnlyInWhereTheyCameFrom) {
    const std::string arrow = " \u2192 ";
    // The origin is the single difference reported; the parameters, states and times of the run
    // are not set against a record that came from a file.
    EXPECT_EQ(Texts(RunDifferences(*M, Inputs(), LoadedRecord("/data/old.out"))),
              std::vector<std::string>{"Rows from a run" + arrow + "output file old.out"});
    EXPECT_TRUE(
        RunDifferences(*M, LoadedRecord("/data/old.out"), LoadedRecord("/data/old.out")).empty());
}

TEST_F(KeptRuns, TheMostTellingDifferenceIsTheLargestRelativeChange) {
    const TRunRecord first = Inputs();
    struct TCase {
        const char* Name;
        std::function<void(TRunRecord&)> Change;
        std::string Expected; // the default name of the second run kept
    };
    const std::string arrow = " \u2192 ";
    const TCase cases[] = {
        {"the largest change",
         [&](TRunRecord& in) {
             // Sizes are compared without their sign: the -33 % below outweighs this +20 %
             // although it is a decrease.
             in.Parameters[Parameter("resp_mic")] = 0.36; // +20 %
             in.Parameters[0] = 0.2;                      // -33 %
         },
         "Run 2: " + M->Par[1].Symbol + " 0.3" + arrow + "0.2"},
        {"a change from 0 tells most",
         [&](TRunRecord& in) {
             // From 0.3 to 30 is +9900 %, yet the offset that leaves 0 has no percent and still
             // ranks above it.
             in.Parameters[Parameter("resp_mic")] = 30;
             in.Options.OutputOffset = 5;
         },
         "Run 2: Output offset 0" + arrow + "5"},
        {"no numeric difference: the first one",
         [](TRunRecord& in) {
             // Both changes are without numbers, so the order of the list decides, and files come
             // before options.
             in.ParamFile = "/data/b.par";
             in.Options.HoldStatesConstant = true;
         },
         "Run 2: Parameter file site.par" + arrow + "b.par"},
        {"no difference", [](TRunRecord&) {}, "Run 2"},
    };
    for (const TCase& c : cases) {
        TKeptRuns kept;
        const auto rows = Rows(2);
        EXPECT_EQ(kept.DefaultName(*M, first), "Run 1");
        kept.Keep(*M, *rows, first);
        TRunRecord other = first;
        c.Change(other);
        kept.Keep(*M, *rows, other);
        EXPECT_EQ(kept.At(1).Name, c.Expected) << c.Name;
    }
}

TEST_F(KeptRuns, KeepRenameShowAndRemove) {
    TKeptRuns kept;
    const auto rows = Rows(3, 5.0);
    TRunRecord second = Inputs();
    second.Time_Start = 2;
    EXPECT_EQ(kept.Keep(*M, *rows, Inputs()), 0u);
    EXPECT_EQ(kept.Keep(*M, *rows, second, "  warmer  "), 1u);
    EXPECT_EQ(kept.At(0).Name, "Run 1");
    EXPECT_EQ(kept.At(1).Name, "warmer");
    EXPECT_TRUE(kept.At(1).Shown);
    // The kept rows are a copy: the table may change.
    rows->ClearGrid();
    EXPECT_EQ(kept.At(0).Table->DataRowCount(), 3);
    // The states' columns follow the drivers', so NumDrive + 1 is the first state, which Rows set
    // to 5.
    EXPECT_EQ(kept.At(0).Table->Value(M->ModelDef.NumDrive + 1, TOutputTable::FirstRow), 5.0);
    EXPECT_EQ(kept.Bytes(), 2 * 3 * 208 * sizeof(double));

    kept.SetShown(1, false);
    EXPECT_FALSE(kept.At(1).Shown);
    kept.Rename(1, "cooler");
    EXPECT_EQ(kept.At(1).Name, "cooler");
    EXPECT_THROW(kept.Rename(1, " \t"), EKeepError);
    EXPECT_EQ(kept.At(1).Name, "cooler");
    EXPECT_EQ(Texts(kept.Differences(*M, 1)),
              std::vector<std::string>{"Start time 1 \u2192 2 (+100%)"});
    EXPECT_TRUE(kept.Differences(*M, 0).empty());

    // Removing the first: the differences are then against the new first, and the next
    // run's number still counts every run kept.
    kept.Remove(0);
    EXPECT_EQ(kept.Count(), 1u);
    EXPECT_TRUE(kept.Differences(*M, 0).empty());
    // Two runs were kept so far, so the next is number 3 although one is left; the text is now
    // against the run that starts at 2.
    EXPECT_EQ(kept.DefaultName(*M, Inputs()), "Run 3: Start time 2 \u2192 1");
    EXPECT_THROW(kept.At(1), ERangeError);
    EXPECT_THROW(kept.Remove(1), ERangeError);
    EXPECT_THROW(kept.Keep(*M, *rows, Inputs()), EKeepError) << "an empty table";
    EXPECT_EQ(kept.Count(), 1u);
}

TEST_F(KeptRuns, ARunThatWouldPassTheLimitIsRefusedAndNothingIsKept) {
    const auto rows = Rows(10); // 10 x 208 x 8 = 16 640 bytes
    // Room for two runs but not three: 33 280 bytes fit in 40 000, 49 920 do not.
    TKeptRuns kept(40000);
    kept.Keep(*M, *rows, Inputs());
    kept.Keep(*M, *rows, Inputs());
    EXPECT_EQ(kept.Bytes(), 33280u);
    try {
        kept.Keep(*M, *rows, Inputs());
        FAIL() << "a third run was kept";
    } catch (const EKeepError& e) {
        // 16 640 / 1024 = 16.25, 33 280 / 1024 = 32.5 and 40 000 / 1024 = 39.06, each shown with
        // one decimal.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot keep this run: its 10 rows need 16.2 KiB, and the kept runs already "
                  "hold 32.5 KiB of the 39.1 KiB they may hold together. Remove a kept run to "
                  "make room.");
    }
    EXPECT_EQ(kept.Count(), 2u);
    // Room again once one is removed.
    kept.Remove(0);
    kept.Keep(*M, *rows, Inputs());
    EXPECT_EQ(kept.Count(), 2u);
    // The limit of the program: 1 GiB.
    EXPECT_EQ(TKeptRuns().Limit(), std::size_t{1} << 30);
    EXPECT_EQ(MemoryText(TKeptRuns::DefaultLimit), "1 GiB");
    EXPECT_EQ(MemoryText(14260633), "13.6 MiB");
    EXPECT_EQ(MemoryText(100), "100 bytes");
}

TEST_F(KeptRuns, FitRunsGivesEachVariableForEveryRunAndReportsRowsOutOfOrder) {
    auto good = Rows(0);
    auto bad = Rows(0);
    const std::int32_t col = M->ModelDef.NumDrive + 1;
    for (const double t : {0.0, 1.0, 2.0}) {
        M->Stat[1].Value = 10 * t;
        good->StoreResults(t, M->Drive, M->Stat, M->Proc);
    }
    // Times that go backwards rule out interpolation between rows, so this run must be reported
    // and not fitted.
    for (const double t : {2.0, 1.0}) bad->StoreResults(t, M->Drive, M->Stat, M->Proc);
    TObservations obs;
    TObservedVariable v;
    v.Variable.Column = col;
    v.Variable.Name = M->Stat[1].Name;
    v.Times = {0.5, 2, 5};
    v.Values = {5, 21, 1};
    obs.Variables = {v};
    // One result per run and observed column: 2 runs x 1 column, as col + 1 has no observations.
    const std::vector<TRunFit> fits =
        FitRuns({{"good", good.get()}, {"bad", bad.get()}}, obs, {col + 1, col});
    ASSERT_EQ(fits.size(), 2u) << "the column not observed is skipped";
    EXPECT_EQ(fits[0].Run, "good");
    EXPECT_EQ(fits[0].Variable.Name, M->Stat[1].Name);
    EXPECT_EQ(fits[0].Fit.N, 2);
    EXPECT_EQ(fits[0].Fit.LeftOut, 1);
    // Model minus observation: 5 - 5 = 0 at time 0.5 and 20 - 21 = -1 at time 2, so the mean is
    // -0.5. Time 5 lies beyond the last row.
    EXPECT_DOUBLE_EQ(fits[0].Fit.Bias, -0.5);
    EXPECT_EQ(fits[0].Error, "");
    EXPECT_EQ(fits[1].Run, "bad");
    EXPECT_NE(fits[1].Error, "");
    // The run with the error keeps its place in the result, with the reason in Error and NaN for
    // what was not worked out; the good run's fit is unaffected.
    EXPECT_EQ(fits[1].Fit.N, 0);
    EXPECT_TRUE(std::isnan(fits[1].Fit.Rmse));
}

// ---------------------------------------------------------------------------------------
// Kept runs and observations in the session
// ---------------------------------------------------------------------------------------

class SessionKeptRuns : public ::testing::Test {
protected:
    // The session works on copies in the temporary folder, since runs write files beside them and
    // the examples must stay as they are.
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::copy_file(ORVANE_EXAMPLES "/temperate-forest.par", Dir.File("forest.par"));
        fs::copy_file(ORVANE_EXAMPLES "/seattle_2012_2015.drr", Dir.File("seattle.drr"));
        S->OpenParamFile(Dir.File("forest.par"));
        S->OpenDriverFile(Dir.File("seattle.drr"));
        S->NameOutputFile(Dir.File("run.out"));
        S->SetStartTime(1);
        S->SetStopTime(20);
        Listener = S->Subscribe([this](TChange c) {
            if (Touches(c, TChange::KeptRuns)) ++KeptChanges;
            if (Touches(c, TChange::Observed)) ++ObservationChanges;
        });
    }
    void Run() { ASSERT_FALSE(S->Run().Failed); }
    std::int32_t Index(const std::string& symbol) const {
        return GetArrayIndex(S->State(), TVarType::vtParameter, symbol);
    }

    test::TTempDir Dir;
    std::unique_ptr<TSession> S = std::make_unique<TSession>();
    std::size_t Listener = 0;
    int KeptChanges = 0;
    int ObservationChanges = 0;
};

TEST_F(SessionKeptRuns, AKeptRunHoldsWhatMadeItsRowsAndTellsTheListeners) {
    EXPECT_THROW(S->KeepRun(), EKeepError) << "no run yet";
    EXPECT_EQ(KeptChanges, 0);
    Run();
    const double resp = S->State().Par[Index("resp_mic")].Value;
    const std::string microbe = S->Table().Cell(S->Table().GetColumnNumber("microbeC"), 10);
    S->KeepRun();
    EXPECT_EQ(KeptChanges, 1);
    // A value edited after the run is not what made its rows.
    S->SetParameter(Index("resp_mic"), resp * 1.2);
    EXPECT_TRUE(S->KeptRuns().At(0).Inputs.FromRun);
    EXPECT_EQ(
        S->KeptRuns().At(0).Inputs.Parameters[static_cast<std::size_t>(Index("resp_mic")) - 1],
        resp);
    // As the display window's rerun does: the states from the parameter file again.
    S->Reload(false, true);
    // Without the reload this run would start where the first ended, and its states would show up
    // as further differences. The first argument of Reload is false so that the edited parameter
    // stays.
    Run();
    S->KeepRun();
    const TKeptRuns& kept = S->KeptRuns();
    ASSERT_EQ(kept.Count(), 2u);
    EXPECT_EQ(kept.At(1).Name, "Run 2: resp_mic " + FormatGeneral(resp, 15) + " \u2192 " +
                                   FormatGeneral(resp * 1.2, 15));
    ASSERT_EQ(kept.Differences(S->State(), 1).size(), 1u);
    EXPECT_EQ(kept.At(0).Table->Cell(kept.At(0).Table->GetColumnNumber("microbeC"), 10), microbe);
    EXPECT_NE(kept.At(1).Table->Cell(kept.At(1).Table->GetColumnNumber("microbeC"), 10), microbe);

    S->RenameKeptRun(1, "faster respiration");
    S->ShowKeptRun(1, false);
    S->ShowKeptRun(1, false); // no change, no notice
    S->RemoveKeptRun(0);
    // Two keeps, one rename, one hide and one removal make 5.
    EXPECT_EQ(KeptChanges, 5);
    EXPECT_EQ(kept.At(0).Name, "faster respiration");
    EXPECT_FALSE(kept.At(0).Shown);

    // Rows loaded from a file are kept as such.
    S->LoadOutputFile(Dir.File("run.out"));
    // The last run wrote run.out; loading it replaces the table's record, so the rows no longer
    // count as made by a run.
    EXPECT_FALSE(S->TableRecord().FromRun);
    S->KeepRun("from the file");
    EXPECT_EQ(Texts(kept.Differences(S->State(), 1)),
              std::vector<std::string>{"Rows from a run \u2192 output file run.out"});

    // The limit is set to what is already held, so even one more row is too much; the runs kept
    // before stay.
    S->SetKeptRunsLimit(kept.Bytes());
    EXPECT_THROW(S->KeepRun(), EKeepError);
    EXPECT_EQ(kept.Count(), 2u);
}

TEST_F(SessionKeptRuns, ObservationsFitTheCurrentRunAndTheShownKeptRuns) {
    const std::string file = Dir.File("site.csv");
    // Four columns but two variables: the sd column belongs to the one before it. Times 5 and 10
    // lie inside the run to 20, time 40 beyond it.
    test::WriteBytes(file, "time,MC,MC sd,NH4\n5,60,2,0.1\n10,61,,0.2\n40,62,1,\n");
    const std::int32_t mc = S->Table().GetColumnNumber("microbeC");
    EXPECT_EQ(S->Observations(), nullptr);
    EXPECT_TRUE(S->FitShownRuns({mc}).empty());
    S->LoadObservations(file);
    ASSERT_NE(S->Observations(), nullptr);
    EXPECT_EQ(S->Observations()->Variables.size(), 2u);
    EXPECT_EQ(ObservationChanges, 1);
    // No rows yet: nothing to fit.
    EXPECT_TRUE(S->FitShownRuns({mc}).empty());

    Run();
    S->KeepRun("first");
    // The next run differs from the first in this parameter and also in its start, since it
    // continues from the first one's final states.
    S->SetParameter(Index("resp_mic"), S->State().Par[Index("resp_mic")].Value * 2);
    Run();
    S->KeepRun("hidden");
    S->ShowKeptRun(1, false);
    // The current rows come first, then the shown kept runs; the hidden one is left out although
    // its rows are those of the current run.
    const std::vector<TRunFit> fits = S->FitShownRuns({mc});
    ASSERT_EQ(fits.size(), 2u);
    EXPECT_EQ(fits[0].Run, CurrentRunName);
    EXPECT_EQ(fits[1].Run, "first");
    EXPECT_EQ(fits[0].Fit.N, 2);
    EXPECT_EQ(fits[0].Fit.LeftOut, 1);
    // The same rows give the same fit as orvane-run's fit.
    const std::vector<TVariableFit> reference = FitObservations(S->Table(), *S->Observations());
    EXPECT_EQ(fits[0].Fit.Rmse, reference[0].Fit.Rmse);
    EXPECT_NE(fits[1].Fit.Rmse, fits[0].Fit.Rmse);

    // A file that cannot be read keeps the observations loaded.
    test::WriteBytes(Dir.File("bad.csv"), "time,no such variable\n1,2\n");
    EXPECT_THROW(S->LoadObservations(Dir.File("bad.csv")), EObservationError);
    EXPECT_EQ(S->Observations()->FileName, file);
    S->ClearObservations();
    S->ClearObservations();
    EXPECT_EQ(S->Observations(), nullptr);
    // One notice for the load and one for the first clearing; the failed load and the second
    // clearing change nothing and send none.
    EXPECT_EQ(ObservationChanges, 2);
}

} // namespace
} // namespace orvane
