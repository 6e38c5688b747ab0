// The undo history: each step puts back what it changed, and only that.
#include "session/session.h"

#include "analysis/analysisrun.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace orvane {
namespace {

class History : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::copy_file(ORVANE_EXAMPLES "/temperate-forest.par", Dir.File("forest.par"));
        fs::copy_file(ORVANE_EXAMPLES "/seattle_2012_2015.drr", Dir.File("seattle.drr"));
        S->OpenParamFile(Dir.File("forest.par"));
        S->OpenDriverFile(Dir.File("seattle.drr"));
        S->NameOutputFile(Dir.File("run.out"));
        S->SetStartTime(1);
        S->SetStopTime(30);
        S->ClearHistory();
    }
    double Par(int i) const { return S->State().Par[i].Value; }

    test::TTempDir Dir;
    std::unique_ptr<TSession> S = std::make_unique<TSession>();
};

TEST_F(History, UndoAndRedoAnEditWithItsNameAndTheSaveMark) {
    const double before = Par(1);
    EXPECT_FALSE(S->CanUndo());
    S->SetParameter(1, 42.0);
    ASSERT_TRUE(S->CanUndo());
    EXPECT_EQ(S->UndoLabel(), "Edit " + S->State().Par[1].Symbol);
    EXPECT_TRUE(S->NeedToSavePar());
    S->Undo();
    EXPECT_EQ(Par(1), before);
    // Back to the parameter file's values: nothing to save.
    EXPECT_FALSE(S->NeedToSavePar());
    EXPECT_FALSE(S->CanUndo());
    ASSERT_TRUE(S->CanRedo());
    S->Redo();
    EXPECT_EQ(Par(1), 42.0);
    EXPECT_TRUE(S->NeedToSavePar());
    // A new step forgets what could be redone.
    S->Undo();
    S->SetParameter(2, 7.0);
    EXPECT_FALSE(S->CanRedo());
}

TEST_F(History, UndoPutsBackOnlyWhatTheStepChanged) {
    S->SetParameter(1, 42.0);
    S->SetStopTime(60);
    // A run moves the initial states to its end: no step, and undo leaves them.
    S->Run();
    const double endState = S->State().Stat[1].Value;
    S->Undo(); // the stop time
    EXPECT_EQ(S->State().Time_Stop, 30.0);
    EXPECT_EQ(Par(1), 42.0);
    EXPECT_EQ(S->State().Stat[1].Value, endState);
    EXPECT_FALSE(S->RunComplete());
    S->Undo(); // the edit
    EXPECT_NE(Par(1), 42.0);
    EXPECT_EQ(S->State().Stat[1].Value, endState);
}

TEST_F(History, KeptRunsRemovedComeBackWithTheirRowsAndLaterRunsStay) {
    S->Run();
    S->KeepRun("first");
    S->SetParameter(1, 2 * Par(1));
    S->Run();
    S->KeepRun("second");
    const auto* rows = S->KeptRuns().At(0).Table.get();
    S->RenameKeptRun(0, "base");
    S->RemoveKeptRun(0);
    ASSERT_EQ(S->KeptRuns().Count(), 1u);
    S->Run();
    // Kept after the removal (its own step), then the removal undone past it.
    S->KeepRun("third");
    S->Undo(); // "third" kept
    S->Undo(); // "base" removed
    ASSERT_EQ(S->KeptRuns().Count(), 2u);
    EXPECT_EQ(S->KeptRuns().At(0).Name, "base");
    EXPECT_EQ(S->KeptRuns().At(0).Table.get(), rows); // the same rows, not a copy
    EXPECT_EQ(S->UndoLabel(), "Rename kept run");
    S->Undo();
    EXPECT_EQ(S->KeptRuns().At(0).Name, "first");
}

TEST_F(History, TheStateEditorsWholeEditIsOneStep) {
    const StateArray before = S->State().Stat;
    // As the editor works: marks and values stored while it is open, then OK.
    S->SetStateMarks(1, true, true);
    S->StoreStateValues({{2, 99.0}});
    S->AcceptStateEdit(before);
    EXPECT_EQ(S->UndoLabel(), "Edit initial states");
    S->Undo();
    EXPECT_FALSE(S->CanUndo());
    EXPECT_EQ(S->State().Stat[1].HoldConstant, before[1].HoldConstant);
    EXPECT_EQ(S->State().Stat[1].Reset, before[1].Reset);
    EXPECT_EQ(S->State().Stat[2].Value, before[2].Value);
}

TEST_F(History, ApplyOfACalibrationIsOneStep) {
    TCalibrationResult result;
    result.Found = true;
    result.Objective = 0.5;
    TFittedParameter p;
    p.Parameter.Target = *FindValueTarget(S->State(), S->State().Par[1].Symbol);
    p.Best = 1.25;
    result.Parameters.push_back(p);
    const double before = Par(1);
    const double resid = S->CurrentResid();
    S->ApplyCalibration(result);
    EXPECT_EQ(S->UndoLabel(), "Apply calibration");
    S->Undo();
    EXPECT_EQ(Par(1), before);
    EXPECT_EQ(S->CurrentResid(), resid);
    S->Redo();
    EXPECT_EQ(Par(1), 1.25);
    EXPECT_EQ(S->CurrentResid(), 0.5);
}

} // namespace
} // namespace orvane
