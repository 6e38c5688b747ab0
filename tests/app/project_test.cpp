// Projects in the desktop program: an afternoon's work saved and opened again, the recovery
// copy after the program ended without closing, the question on closing, and undo.
#include "app/appfixture.h"

#include "display/chartpanel.h"
#include "display/display.h"
#include "display/fitmodel.h"
#include "display/keptrunspanel.h"
#include "display/quickedit.h"
#include "shell/projectfiles.h"

#include <QAction>
#include <QListWidget>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <bit>
#include <memory>

using namespace orvane;
using namespace orvane::test;

// These tests drive the real windows and session of a fresh program, one fixture per test slot,
// with init building it and cleanup rejecting unexpected dialogs before destroying it. Most tests
// start from Afternoon, which leaves unsaved work behind. Answers to questions are queued before
// the action that asks them, in the order the questions come, and the recorded texts are taken
// afterwards to check what was asked.
class TestProjects : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TAppFixture> F;

    // Takes the fixture as an argument because one test has two programs alive at once.
    TFmDisplayOutput* Display(TAppFixture& f) { return f.Window<TFmDisplayOutput>(); }
    // Two kept runs, observations, and a chart of two series.
    void Afternoon() {
        F->NameExampleFiles();
        F->SetTimes(QStringLiteral("1"), QStringLiteral("60"));
        F->Main().BtnRunClick();
        F->Session().KeepRun("base");
        // Changing one parameter between the runs gives the two kept runs something to differ in,
        // so a mix-up between them can show after reopening.
        F->Session().SetParameter(GetArrayIndex(F->State(), TVarType::vtParameter, "resp_mic"),
                                  0.0228);
        F->Main().BtnRunClick();
        F->Session().KeepRun("");
        F->Session().LoadObservations(
            ToStdString(F->Example(QStringLiteral("temperate-forest-observations.csv"))));
        TFmDisplayOutput* d = Display(*F);
        d->SelectSeries({QStringLiteral("microbeC"), QStringLiteral("DOC")});
        d->QuickEdit->AssignParBox(1, QStringLiteral("resp_mic"));
        d->UpdateChart();
    }
    // Compares the bit patterns of the values, so saving must lose no digit: 0.0 and -0.0 count as
    // different, while a NaN equals a NaN with the same bits. The sizes are checked first, so the
    // indexes hold for both tables.
    static bool SameRows(const TOutputTable& a, const TOutputTable& b) {
        if (a.DataRowCount() != b.DataRowCount() || a.ColCount() != b.ColCount()) return false;
        for (std::int32_t row = TOutputTable::FirstRow; row < a.RowCount(); ++row)
            for (std::int32_t c = 0; c < a.ColCount(); ++c)
                if (std::bit_cast<std::uint64_t>(a.Value(c, row)) !=
                    std::bit_cast<std::uint64_t>(b.Value(c, row)))
                    return false;
        return true;
    }

private slots:
    void init() {
        F = std::make_unique<TAppFixture>();
        // The folder comes from the fixture, so this can only follow its construction. The
        // variable belongs to the whole process, and each init overwrites the previous test's
        // value.
        qputenv("ORVANE_RECOVERY_FOLDER", F->Path(QStringLiteral("state")).toUtf8());
    }
    void cleanup() {
        QVERIFY2(F->Dialogs.Unexpected.isEmpty(), qPrintable(F->Dialogs.Unexpected.join('\n')));
        F.reset();
    }

    void savedWorkOpensAsItWasInAnotherProgram() {
        Afternoon();
        TProjectFiles& p = *F->Main().Project;
        QVERIFY(F->Main().isWindowModified());
        const QString file = F->Path(QStringLiteral("afternoon.orvane"));
        F->Dialogs.ChooseNext(file);
        QVERIFY(p.SaveAs());
        // windowTitle returns Qt's [*] placeholder as it stands, whether or not the window is
        // modified, so the modified state needs its own check.
        QCOMPARE(F->Main().windowTitle(), QStringLiteral("afternoon.orvane[*] - Fenwort"));
        QVERIFY(!F->Main().isWindowModified());

        // The second program runs while the first stays open, so the restored work can be compared
        // with the live original.
        TAppFixture g;
        QVERIFY(g.Main().Project->OpenProject(file));
        QCOMPARE(g.Dialogs.TakeTexts(), QStringList{});
        QCOMPARE(g.Main().ParamBox->text(), F->Main().ParamBox->text());
        QCOMPARE(g.Main().MEStopTime->text(), QStringLiteral("60"));
        const TKeptRuns& a = F->Session().KeptRuns();
        const TKeptRuns& b = g.Session().KeptRuns();
        QCOMPARE(b.Count(), a.Count());
        for (std::size_t i = 0; i < a.Count(); ++i) {
            QCOMPARE(b.At(i).Name, a.At(i).Name);
            QVERIFY(SameRows(*a.At(i).Table, *b.At(i).Table));
            // Only the number of differences is compared, each run being set against its own
            // program's current state.
            QCOMPARE(b.Differences(g.State(), i).size(), a.Differences(F->State(), i).size());
        }
        TFmDisplayOutput* d = Display(g);
        QCOMPARE(d->SelectedSeries(), Display(*F)->SelectedSeries());
        QCOMPARE(d->QuickEdit->BoxSymbol(1), QStringLiteral("resp_mic"));
        QCOMPARE(d->KeptRuns->TvKeptRuns->topLevelItemCount(), 2);
        QCOMPARE(d->Chart->FitModel->rowCount(), Display(*F)->Chart->FitModel->rowCount());
        // Equal row counts alone would also pass with two empty tables.
        QVERIFY(d->Chart->FitModel->rowCount() >= 4); // two variables, two kept runs each
        QVERIFY(!g.Main().isWindowModified());
        // Opening a project must not itself become a step to undo.
        QVERIFY(!g.Session().CanUndo());
    }

    void workIsRecoveredAfterTheProgramEndedWithoutClosing() {
        Afternoon();
        TProjectFiles& p = *F->Main().Project;
        // The copy follows the change within seconds, in the background.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(TProjectFiles::RecoveryFile()), 10000);
        p.WaitForRecovery();
        // Read now, because the session goes away with the program.
        const auto kept = F->Session().KeptRuns().Count();
        // Killed: no Exit, no question.
        F->App.reset();
        // The old program is already destroyed here; assigning the new one directly would have
        // built it while the old one still existed. The dialogs and the temporary folder belong to
        // the fixture and outlast both.
        F->App = std::make_unique<TOrvaneApp>(F->Dialogs);
        F->Dialogs.Reply(TMsgResult::Yes);
        F->Main().Project->OfferRecovery();
        const QStringList texts = F->Dialogs.TakeTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].startsWith(QStringLiteral("Orvane ended without closing")),
                 qPrintable(texts[0]));
        QCOMPARE(F->Session().KeptRuns().Count(), kept);
        // Recovered work still counts as unsaved.
        QVERIFY(F->Main().isWindowModified());
        // A normal end takes the copy away.
        F->Dialogs.Reply(TMsgResult::No); // the parameter file's question
        F->Dialogs.Reply(TMsgResult::No); // the project's: Don't Save
        F->Main().MIExitClick();
        F->Dialogs.TakeTexts();
        QVERIFY(!QFileInfo::exists(TProjectFiles::RecoveryFile()));
    }

    void closingUnsavedWorkAsksSaveDontSaveOrCancel() {
        Afternoon();
        // The spy must be connected before the exit is tried, or a Closed signal would go
        // unnoticed.
        QSignalSpy closed(&F->Main(), &TFmShellMain::Closed);
        F->Dialogs.Reply(TMsgResult::No);     // the parameter file
        F->Dialogs.Reply(TMsgResult::Cancel); // the project
        F->Main().MIExitClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 (QStringList{QStringLiteral("Save parameter file before exiting?"),
                              QStringLiteral("Save the changes to the untitled project before "
                                             "closing?")}));
        QCOMPARE(F->Dialogs.Messages.size(), 0u);
        // Cancel at the second question stops the closing, although the first was answered No.
        QCOMPARE(closed.count(), 0);
    }

    void editsAreUndoneAndRedoneFromTheEditMenu() {
        F->NameExampleFiles();
        TFmShellMain& m = F->Main();
        const std::int32_t i = GetArrayIndex(F->State(), TVarType::vtParameter, "resp_mic");
        const double before = F->State().Par[i].Value;
        // Naming the example files must leave nothing to undo, so the edit below is the first
        // step.
        QVERIFY(!m.MIUndo->isEnabled());
        F->Session().SetParameter(i, 0.5);
        QCOMPARE(m.MIUndo->text(), QStringLiteral("&Undo \"Edit resp_mic\""));
        m.MIUndo->trigger(); // menu items run their handlers from the event loop
        // Keeps running the event loop until the value is back or the wait times out; a plain
        // comparison could run before the handler.
        QTRY_COMPARE(F->State().Par[i].Value, before);
        QCOMPARE(m.MIRedo->text(), QStringLiteral("&Redo \"Edit resp_mic\""));
        m.MIRedo->trigger();
        QTRY_COMPARE(F->State().Par[i].Value, 0.5);
    }

    void aFileThatIsNoProjectIsRefusedAndChangesNothing() {
        Afternoon();
        const QString bad = F->Path(QStringLiteral("bad.orvane"));
        QFile out(bad);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Plain table text under a project's file extension, so the name alone cannot give it
        // away.
        out.write("time,MC\n1,2\n");
        out.close();
        const auto kept = F->Session().KeptRuns().Count();
        F->Dialogs.Reply(TMsgResult::No); // Don't Save the work first
        F->Main().OpenFiles({bad});
        const QStringList texts = F->Dialogs.TakeTexts();
        // The first text is the question about the unsaved work, the second the refusal.
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[1].contains(QStringLiteral("not an Orvane project")), qPrintable(texts[1]));
        QCOMPARE(F->Session().KeptRuns().Count(), kept);
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestProjects)
#include "project_test.moc"
