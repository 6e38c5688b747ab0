/*
 * Checks the session's transitions: what naming files, editing values, running, loading and saving
 * do to the run flags, the values, the listeners and the files on disk. The fixture copies the
 * example files to a temporary folder, and NameExampleFiles brings a fresh session to the point
 * where a run can start. TAnswers plays the user where the session asks a question. Several tests
 * make a call fail and then compare names, values or bytes with those from before, since a refused
 * action must leave things as they were.
 */
#include "session/session.h"

#include "run/runrequest.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Answers every question the same way and remembers them.
class TAnswers : public TSessionPrompts {
public:
    explicit TAnswers(bool yes) : FYes(yes) {}
    bool Confirm(const std::string& question) override {
        // Recorded before the answer is given, so a test can tell a question that was declined
        // from one that was not asked.
        Questions.push_back(question);
        return FYes;
    }
    std::vector<std::string> Questions;

private:
    bool FYes;
};

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::copy_file(ORVANE_EXAMPLES "/temperate-forest.par", Dir.File("forest.par"));
        fs::copy_file(ORVANE_EXAMPLES "/seattle_2012_2015.drr", Dir.File("seattle.drr"));
    }

    // The example files named as a user names them, times 1 to 2, and ready to run.
    void NameExampleFiles() {
        TAnswers yes(true);
        S->NameParamFile(Dir.File("forest.par"), yes);
        S->NameDriverFile(Dir.File("seattle.drr"), yes);
        S->NameOutputFile(Dir.File("run.out"));
        S->SetStartTime(1);
        S->SetStopTime(2);
        // Setting names and times leaves ReadyToRun off; UpdateReadiness works it out and returns
        // it.
        ASSERT_TRUE(S->UpdateReadiness());
    }

    test::TTempDir Dir;
    std::unique_ptr<TSession> S = std::make_unique<TSession>();
};

TEST_F(Session, ReadinessNeedsTheThreeFilesAndAStopAfterTheStart) {
    EXPECT_FALSE(S->UpdateReadiness());
    TAnswers yes(true);
    S->NameParamFile(Dir.File("forest.par"), yes);
    S->NameDriverFile(Dir.File("seattle.drr"), yes);
    // The times are equal on purpose: with the third file named, they become the one thing still
    // in the way.
    S->SetStartTime(5);
    S->SetStopTime(5);
    EXPECT_FALSE(S->UpdateReadiness()) << "no output file";
    S->NameOutputFile(Dir.File("run.out"));
    EXPECT_FALSE(S->UpdateReadiness()) << "the stop time does not lie after the start";
    S->SetStopTime(6);
    EXPECT_TRUE(S->UpdateReadiness());
    EXPECT_TRUE(S->ReadyToRun());
}

// Which transitions make a run necessary again: ReadyToRun is worked out afresh, RunComplete
// waits for the next run.
TEST_F(Session, TransitionsClearTheRunFlagsTheyChange) {
    // The two flags fall separately: new names, times and steps clear both, while Save, Reload and
    // the editors' OK leave the session ready but ask for a new run. A quick edit of one parameter
    // clears neither.
    struct Case {
        const char* Name;
        std::function<void(TSession&, const test::TTempDir&)> Action;
        bool ClearsReady;
        bool ClearsComplete;
    };
    TAnswers yes(true);
    const Case cases[] = {
        {"a new parameter file",
         [&](TSession& s, const test::TTempDir& d) { s.NameParamFile(d.File("new.par"), yes); },
         true, true},
        {"the same parameter file",
         [&](TSession& s, const test::TTempDir& d) { s.NameParamFile(d.File("forest.par"), yes); },
         false, false},
        {"a new driver file",
         [&](TSession& s, const test::TTempDir& d) { s.NameDriverFile(d.File("new.drr"), yes); },
         true, true},
        {"the output file, even the same",
         [](TSession& s, const test::TTempDir& d) { s.NameOutputFile(d.File("run.out")); }, true,
         true},
        {"a changed start time", [](TSession& s, const test::TTempDir&) { s.SetStartTime(0); },
         true, true},
        {"the same stop time", [](TSession& s, const test::TTempDir&) { s.SetStopTime(2); }, false,
         false},
        {"Save As",
         [](TSession& s, const test::TTempDir& d) { s.SaveParamFileAs(d.File("copy.par")); }, true,
         true},
        {"Normal Run", [](TSession& s, const test::TTempDir&) { s.SetNormalRun(); }, true, true},
        {"a changed time step", [](TSession& s, const test::TTempDir&) { s.SetTimeStep(0.5); },
         true, true},
        {"a changed discrete step",
         [](TSession& s, const test::TTempDir&) { s.SetDiscreteStep(2); }, true, true},
        {"Save", [](TSession& s, const test::TTempDir&) { s.SaveParamFile(); }, false, true},
        {"the parameter editor's OK",
         [](TSession& s, const test::TTempDir&) { s.AcceptParameterEdit(s.State().Par); }, false,
         true},
        {"the state editor's OK", [](TSession& s, const test::TTempDir&) { s.AcceptStateEdit(s.State().Stat); },
         false, true},
        {"Reload", [](TSession& s, const test::TTempDir&) { s.Reload(true, true); }, false, true},
        {"other run options",
         [](TSession& s, const test::TTempDir&) {
             // SetRunOptions takes the whole set, so the test changes a copy of the current one; a
             // new output step given this way keeps both flags, unlike a time step set by
             // SetTimeStep.
             TRunOptions o = s.Options();
             o.OutputStep = 2;
             s.SetRunOptions(o);
         },
         false, false},
        {"a quick edit", [](TSession& s, const test::TTempDir&) { s.SetParameter(3, 0.5); }, false,
         false},
    };
    for (const Case& c : cases) {
        // A fresh session for each case, since a flag cleared by one case would hide what the next
        // one does. The folder stays the same, so files written by an earlier case are still
        // there.
        S = std::make_unique<TSession>();
        NameExampleFiles();
        ASSERT_FALSE(S->Run().Failed);
        ASSERT_TRUE(S->RunComplete());
        c.Action(*S, Dir);
        EXPECT_EQ(S->ReadyToRun(), !c.ClearsReady) << c.Name;
        EXPECT_EQ(S->RunComplete(), !c.ClearsComplete) << c.Name;
    }
}

TEST_F(Session, NeedToSaveParFollowsTheValuesAgainstTheFile) {
    NameExampleFiles();
    EXPECT_FALSE(S->NeedToSavePar()) << "read from the file";
    S->SetParameter(3, S->State().Par[3].Value);
    EXPECT_FALSE(S->NeedToSavePar()) << "the same value is no change";
    S->SetParameter(3, 0.25);
    EXPECT_TRUE(S->NeedToSavePar());
    S->SaveParamFile();
    EXPECT_FALSE(S->NeedToSavePar());

    // The editors store values in place; OK marks them when they differ from the start.
    const auto before = std::make_unique<ParamArray>(S->State().Par);
    // Storing and restoring change the model's own values; AcceptParameterEdit then compares them
    // with the copy taken at the start, so an edit that was undone needs no save.
    S->StoreParameterValues({{5, 1.5}});
    S->RestoreParameters(*before);
    S->AcceptParameterEdit(*before);
    EXPECT_FALSE(S->NeedToSavePar()) << "the values came back";
    EXPECT_EQ(S->CurrentResid(), 999.0) << "the editor's OK makes the residual unknown";
    S->StoreParameterValues({{5, 1.5}});
    S->AcceptParameterEdit(*before);
    EXPECT_TRUE(S->NeedToSavePar());

    S->SaveParamFileAs(Dir.File("saved.par"));
    EXPECT_FALSE(S->NeedToSavePar());
    EXPECT_EQ(S->State().ParamFilename, Dir.File("saved.par"));
    // Unlike the parameter editor's OK, this one does not compare: the current states are handed
    // in as the start and the mark is still set.
    S->AcceptStateEdit(S->State().Stat);
    EXPECT_TRUE(S->NeedToSavePar()) << "the state editor's OK always counts";
}

TEST_F(Session, NamingAParameterFile) {
    TAnswers yes(true), no(false);
    // A file that does not exist is created from the current values (all 0 at first), once
    // the user says so.
    EXPECT_FALSE(S->NameParamFile(Dir.File("fresh.par"), no));
    EXPECT_FALSE(std::filesystem::exists(Dir.File("fresh.par")));
    EXPECT_EQ(S->State().ParamFilename, "");
    EXPECT_TRUE(S->NameParamFile(Dir.File("fresh.par"), yes));
    EXPECT_TRUE(std::filesystem::exists(Dir.File("fresh.par")));
    // Exactly one question: a file just created from the current values has nothing to replace
    // them with.
    EXPECT_EQ(yes.Questions, std::vector<std::string>{CreateFileQuestion});
    EXPECT_EQ(no.Questions, std::vector<std::string>{CreateFileQuestion});

    // An existing one replaces the values after the question, once a file was named.
    yes.Questions.clear();
    EXPECT_TRUE(S->NameParamFile(Dir.File("forest.par"), yes));
    ASSERT_EQ(yes.Questions.size(), 1u);
    EXPECT_EQ(yes.Questions[0],
              "Replace current values with those in file, " + Dir.File("forest.par") + " ?");
    EXPECT_NE(S->State().Par[1].Value, 0.0);

    // No keeps the old name and the values.
    const double value = S->State().Par[1].Value;
    EXPECT_FALSE(S->NameParamFile(Dir.File("fresh.par"), no));
    EXPECT_EQ(S->State().ParamFilename, Dir.File("forest.par"));
    EXPECT_EQ(S->State().Par[1].Value, value);

    // A file that cannot be read keeps the old name and every value, and says why.
    test::WriteBytes(Dir.File("other.par"), "Other model\r\n");
    // The user agrees here, so it is the reading that fails. Neither the name nor a value may have
    // changed by then, or the model would mix two files.
    EXPECT_THROW(S->NameParamFile(Dir.File("other.par"), yes), std::exception);
    EXPECT_EQ(S->State().ParamFilename, Dir.File("forest.par"));
    EXPECT_EQ(S->State().Par[1].Value, value);
}

TEST_F(Session, NamingADriverFileThatDoesNotExistCreatesItFromTheTemplate) {
    TAnswers yes(true), no(false);
    EXPECT_FALSE(S->NameDriverFile(Dir.File("new.drr"), no));
    EXPECT_FALSE(std::filesystem::exists(Dir.File("new.drr")));
    EXPECT_TRUE(S->NameDriverFile(Dir.File("new.drr"), yes));
    EXPECT_EQ(yes.Questions, std::vector<std::string>{CreateFileQuestion});
    const std::vector<std::string> lines = test::SplitCrLf(test::ReadBytes(Dir.File("new.drr")));
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 can match at the start alone, so a result of 0 means that the heading
    // begins with this text.
    EXPECT_EQ(lines[0].rfind("Time, ", 0), 0u);
    // False stands for no change of name, whether the user declined or the name was the current
    // one.
    EXPECT_FALSE(S->NameDriverFile(Dir.File("new.drr"), yes)) << "the same name is no change";
    // A file that cannot be created is not the driver file.
    EXPECT_THROW(S->NameDriverFile(Dir.File("no-folder/x.drr"), yes), std::exception);
    // The error arises while the file is being created, so the name must be taken over after that
    // step and not before.
    EXPECT_EQ(S->State().DriverFilename, Dir.File("new.drr"));
}

TEST_F(Session, ARunRefusesAnOutputFileThatIsAnInputFile) {
    NameExampleFiles();
    for (const std::string& input : {Dir.File("forest.par"), Dir.File("seattle.drr")}) {
        const std::string before = test::ReadBytes(input);
        // The name is accepted at this point; the clash is found when the run is asked for, so the
        // order in which the files were named does not matter.
        S->NameOutputFile(input);
        try {
            S->Run();
            ADD_FAILURE() << "the run started";
        } catch (const EOptionError& e) {
            EXPECT_EQ(std::string(e.what()), "the output file \"" + input +
                                                 "\" is the input file \"" + input +
                                                 "\"; the run would overwrite it");
        }
        // Compares the bytes as well, since an error raised after the file was opened for writing
        // would come too late.
        EXPECT_EQ(test::ReadBytes(input), before);
        EXPECT_FALSE(S->RunComplete());
    }
}

TEST_F(Session, ARunContinuesFromTheEndOfTheLastUntilReload) {
    NameExampleFiles();
    const double start = S->State().Stat[1].Value;
    const TRunOutcome first = S->Run();
    ASSERT_FALSE(first.Failed);
    EXPECT_EQ(S->Table().DataRowCount(), 3);
    EXPECT_TRUE(S->RunComplete());
    const double end = S->State().Stat[1].Value;
    EXPECT_NE(end, start);
    // InitialStates keeps what the run began with; State has moved on to the end values by now.
    EXPECT_EQ(S->InitialStates()[1].Value, start);
    S->Run();
    EXPECT_EQ(S->InitialStates()[1].Value, end) << "the second run starts where the first ended";
    S->Reload(false, true);
    EXPECT_EQ(S->State().Stat[1].Value, start);
    EXPECT_FALSE(S->RunComplete());
}

TEST_F(Session, AStepThatNoLongerFitsIsCorrectedAndTheCorrectionSaid) {
    S->SetStartTime(1);
    S->SetStopTime(11);
    // The output step 1 no longer fits an integrator step of 2: it becomes 2.
    const TStepCheck check = S->SetTimeStep(2);
    // The requested step itself is taken unchanged; the message is about the output step that had
    // to follow it.
    EXPECT_EQ(check.Value, 2.0);
    EXPECT_FALSE(check.Message.empty());
    EXPECT_EQ(S->Options().Time_Step, 2.0);
    EXPECT_EQ(S->Options().OutputStep, 2.0);
    // The rule orvane-run refuses by, and the same value again changes nothing.
    EXPECT_FALSE(S->SetTimeStep(2).Corrected());
    // 3 and 5 are not multiples of the step 2 and become 2; 4 = 2 x 2 is one and stays.
    EXPECT_TRUE(S->SetDiscreteStep(3).Corrected());
    EXPECT_EQ(S->Options().DiscreteStep, 2.0);
    EXPECT_TRUE(S->SetOutputStep(5).Corrected());
    EXPECT_EQ(S->Options().OutputStep, 2.0);
    EXPECT_FALSE(S->SetOutputStep(4).Corrected());
    EXPECT_EQ(S->Options().OutputStep, 4.0);
}

TEST_F(Session, ARunAskedForWhileAnotherIsInProgressRaisesTheBusyError) {
    NameExampleFiles();
    S->SetStopTime(20);
    int nested = 0;
    TRunHooks hooks;
    hooks.ProcessMessages = [&] {
        // The hook may be called more than once; the counter limits the attempt to the first call.
        // EXPECT_THROW catches the refusal here, so the outer run goes on.
        if (nested++ == 0) {
            EXPECT_TRUE(S->RunInProgress());
            EXPECT_THROW(S->Run(), EBusyError);
        }
    };
    const TRunOutcome outcome = S->Run(hooks);
    EXPECT_EQ(outcome.Passes, 20);
    EXPECT_FALSE(S->RunInProgress());
}

// An output file that cannot be written stops the run before anything starts, as an
// unreadable driver file does: no pass, no rows, the states as they were, no listener told
// of a run. Without an output file (RunOptions.OutputFile off) its name does not matter.
TEST_F(Session, AnOutputFileThatCannotBeWrittenIsRefusedBeforeTheRun) {
    NameExampleFiles();
    // On Linux /proc exists but takes no new files, so the first name passes the folder test and
    // fails at the creation.
    const struct {
        std::string Name;
        std::string Message;
    } cases[] = {
        {"/proc/orvane-session-test.out",
         "output file \"/proc/orvane-session-test.out\": cannot be written: no file can be "
         "created in its folder (No such file or directory)"},
        {Dir.File("no/such/folder/run.out"),
         "output file \"" + Dir.File("no/such/folder/run.out") + "\": its folder does not exist"},
        {Dir.Path().string(), "output file \"" + Dir.Path().string() + "\": is a folder"},
        {"", "no output file is named"},
    };
    for (const auto& c : cases) {
        S->NameOutputFile(c.Name);
        const StateArray before = S->State().Stat;
        std::vector<TChange> heard;
        // Subscribed after the file is named, so that a notice from the naming is not counted.
        const std::size_t id = S->Subscribe([&](TChange change) { heard.push_back(change); });
        try {
            S->Run();
            ADD_FAILURE() << "ran with " << c.Name;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
        // heard is local to this pass of the loop and captured by reference, so the listener must
        // be gone before it ends.
        S->Unsubscribe(id);
        EXPECT_TRUE(heard.empty()) << c.Name;
        EXPECT_FALSE(S->RunInProgress());
        EXPECT_FALSE(S->RunComplete());
        EXPECT_TRUE(S->State().Stat == before);
        EXPECT_EQ(S->Table().DataRowCount(), 0);
    }
    TRunOptions o = S->Options();
    o.OutputFile = false;
    S->SetRunOptions(o);
    // The name is still empty from the last case; with the output file off, the run goes through
    // its 2 passes.
    EXPECT_EQ(S->Run().Passes, 2);
}

TEST_F(Session, ListenersHearWhatEachTransitionChanged) {
    std::vector<TChange> heard;
    const std::size_t id = S->Subscribe([&](TChange c) { heard.push_back(c); });
    S->SetStartTime(3);
    // One call gives one notice, even though it touches both times and flags: a change is a set of
    // parts, and Touches asks for one of them.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(Touches(heard[0], TChange::Times));
    EXPECT_TRUE(Touches(heard[0], TChange::Flags));
    EXPECT_FALSE(Touches(heard[0], TChange::Files));
    S->SetParameter(2, 7.0);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_TRUE(Touches(heard[1], TChange::Parameters));
    S->Unsubscribe(id);
    S->SetStartTime(4);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(Session, ANormalRunClearsTheSpecialOptionsAndTheResetMarks) {
    NameExampleFiles();
    S->SetStateMarks(2, false, true);
    TRunOptions o = S->Options();
    o.NormalRun = false;
    o.ResetStates = true;
    o.ResetStateTime = 30;
    S->SetRunOptions(o);
    // Setting the options leaves the marks alone, so it is SetNormalRun below that takes them
    // away.
    EXPECT_TRUE(S->State().Stat[2].Reset);
    S->SetNormalRun();
    EXPECT_FALSE(S->Options().ResetStates);
    EXPECT_FALSE(S->State().Stat[2].Reset);
}

TEST_F(Session, AnEvaluationIsTheOneOfOrvaneRunEval) {
    NameExampleFiles();
    S->Evaluate(180);
    // The expected values are worked out on a copy of the session's model, with the driver lines
    // read again from the file, so the session's own values are not touched by the comparison.
    auto state = std::make_unique<TModelState>(S->State());
    TDriverList lines;
    LoadDriverFile(*state, Dir.File("seattle.drr"), lines);
    EvaluateOnce(*state, lines, Dir.File("seattle.drr"), 180, false);
    for (std::int32_t i = 1; i <= state->ModelDef.NumProcess; ++i)
        EXPECT_EQ(S->State().Proc[i].Value, state->Proc[i].Value) << i;
}

TEST_F(Session, NoRunStartsWhileAnAnalysisGoesOn) {
    NameExampleFiles();
    std::vector<TChange> changes;
    S->Subscribe([&](TChange c) { changes.push_back(c); });
    S->BeginAnalysis("calibration");
    EXPECT_EQ(S->AnalysisInProgress(), "calibration");
    // Gives the text of the refusal, or an empty text when the action went through, which then
    // fails the comparison.
    const auto refused = [&](const std::function<void()>& action) {
        try {
            action();
        } catch (const EBusyError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(refused([&] { S->Run(); }),
              "A calibration is running: wait for it to end, or cancel it.");
    // The message names the analysis that is going on, not the one asked for.
    EXPECT_EQ(refused([&] { S->BeginAnalysis("sensitivity analysis"); }),
              "A calibration is running: wait for it to end, or cancel it.");
    EXPECT_EQ(S->Table().DataRowCount(), 0);
    S->EndAnalysis();
    EXPECT_TRUE(S->AnalysisInProgress().empty());
    // Counted before the run below adds its own notices; the two refused calls sent none.
    ASSERT_EQ(changes.size(), 2u); // the beginning and the end
    EXPECT_TRUE(Touches(changes[0], TChange::Run));
    EXPECT_FALSE(S->Run().Failed);
    EXPECT_GT(S->Table().DataRowCount(), 0);
}

TEST_F(Session, AnAnalysisStartsFromTheCurrentStatesOrTheParameterFiles) {
    NameExampleFiles();
    const StateArray file = S->State().Stat;
    ASSERT_FALSE(S->Run().Failed);
    const std::int32_t mc = GetArrayIndex(S->State(), TVarType::vtState, "MC");
    ASSERT_NE(S->State().Stat[mc].Value, file[mc].Value); // the run moved the states
    EXPECT_EQ(S->RunInputs().State->Stat[mc].Value, S->State().Stat[mc].Value);
    // With true the states come from the parameter file; the next check shows that fetching them
    // did not put them into the session.
    EXPECT_EQ(S->RunInputs(true).State->Stat[mc].Value, file[mc].Value);
    // The session's own states stay where the run ended.
    EXPECT_NE(S->State().Stat[mc].Value, file[mc].Value);
}

TEST_F(Session, ScriptsChangeNothingWhenAnInputIsBad) {
    S->OpenParamFile(Dir.File("forest.par"));
    const double value = S->State().Par[1].Value;
    // The unknown name comes second, so a valid setting must not be applied before the rest of the
    // list is checked.
    EXPECT_THROW(S->ApplySets({"resp_mic=0.4", "nosuch=1"}), EOptionError);
    EXPECT_EQ(S->State().Par[1].Value, value);
    // The first 900 bytes of a good file: reading can start but runs out of data, which shows that
    // no half-read values stay behind.
    test::WriteBytes(Dir.File("short.par"), test::ReadBytes(Dir.File("forest.par")).substr(0, 900));
    EXPECT_THROW(S->OpenParamFile(Dir.File("short.par")), std::exception);
    EXPECT_EQ(S->State().ParamFilename, Dir.File("forest.par"));
    EXPECT_EQ(S->State().Par[1].Value, value);
}

// "Data already saved in file X" is said from TableFile: it must name a file that holds the
// table's rows, and nothing else.
TEST_F(Session, TheTableFileNamesOnlyAFileThatHoldsTheRows) {
    NameExampleFiles();
    EXPECT_EQ(S->TableFile(), "Memory") << "naming an output file writes nothing";
    S->Run();
    EXPECT_EQ(S->TableFile(), Dir.File("run.out"));
    S->NameOutputFile(Dir.File("other.out"));
    EXPECT_EQ(S->TableFile(), Dir.File("run.out")) << "the rows are still in run.out";
    TRunOptions o = S->Options();
    o.OutputFile = false;
    S->SetRunOptions(o);
    S->Run();
    // other.out is named but the output file is off, so the new rows are in no file; run.out still
    // holds those of the first run.
    EXPECT_EQ(S->TableFile(), "Memory");
    EXPECT_FALSE(std::filesystem::exists(Dir.File("other.out")));
    S->SaveOutput();
    EXPECT_EQ(S->TableFile(), Dir.File("other.out"));
    EXPECT_EQ(S->LoadOutputFile(Dir.File("run.out")).RowsLoaded, 3);
    EXPECT_EQ(S->TableFile(), Dir.File("run.out"));
}

TEST_F(Session, ItSaysWhereTheNextRunsStatesComeFrom) {
    EXPECT_EQ(Describe(S->InitialStatesSource()), "all 0 (no parameter file read)");
    NameExampleFiles();
    EXPECT_EQ(Describe(S->InitialStatesSource()), "from the parameter file");
    S->Run();
    // The last day run is 2, so its final states belong to the start of day 3.
    EXPECT_EQ(Describe(S->InitialStatesSource()), "from the end of the last run, day 3");
    S->Reload(true, false);
    EXPECT_EQ(S->InitialStatesSource().Kind, TInitialStatesSource::TKind::LastRun)
        << "the parameters alone leave the states";
    S->Reload(false, true);
    EXPECT_EQ(Describe(S->InitialStatesSource()), "from the parameter file");
    S->StoreStateValues({{2, S->State().Stat[2].Value}});
    EXPECT_EQ(S->InitialStatesSource().Kind, TInitialStatesSource::TKind::ParameterFile)
        << "the same value stored is no edit";
    S->StoreStateValues({{2, 1.5}});
    EXPECT_EQ(Describe(S->InitialStatesSource()), "as edited");
}

} // namespace
} // namespace orvane
