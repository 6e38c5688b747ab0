// The main window: when Run is ready, the files it names, runs from the Run button with their
// progress, Cancel and errors, Reload, and the end of the program.
#include "app/appfixture.h"
#include "ui/windowfiles.h"

#include "run/runrequest.h"

#include "files/fileio.h"
#include "model/numtext.h"
#include "shell/aboutbox.h"
#include "shell/options.h"
#include "shell/progressbar.h"
#include "shell/reloaddlg.h"
#include "shell/trouble.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace orvane;
using namespace orvane::test;

namespace {

// A driver file of `days` daily rows whose temperature on day `badDay` is not a number.
QByteArray DailyDrivers(int days, int badDay = 0) {
    QByteArray text = "Time, Temperature, Julian day, DON driver, DIN driver, plantDOC driver, "
                      "PO4driver\r\ndays, oC, Jul, gNm-2, gNm-2, gCm-2, gPm-2\r\n";
    // Days count from 1, so the default badDay of 0 matches no row and gives a file without
    // errors.
    for (int d = 1; d <= days; ++d)
        text += QByteArray::number(d) + (d == badDay ? ", abc" : ", 12") + ", " +
                QByteArray::number(170 + d) + ", 0.001, 0.002, 0.01, 0.0005\r\n";
    return text;
}

// Runs orvane-run on the same files and returns its output file's bytes.
QByteArray RunnerOutput(const QStringList& arguments, const QString& output) {
    // The runner is a separate process that shares only the files with the test, so its output can
    // serve as the reference for a run from the window.
    QProcess runner;
    runner.start(QStringLiteral(ORVANE_RUN_PATH),
                 QStringList{QStringLiteral("run"), QStringLiteral("--quiet"),
                             QStringLiteral("--output"), output} +
                     arguments);
    // A timeout after 60 seconds or a non-zero exit code gives an empty array, so callers check
    // for empty before comparing; the runner's error text goes to the test log.
    if (!runner.waitForFinished(60000) || runner.exitCode() != 0) {
        qWarning() << runner.readAllStandardError();
        return {};
    }
    return FileBytes(output);
}

} // namespace

// Drives the main window through TAppFixture, whose Dialogs object answers questions and file
// choosers and records their texts. An answer is queued with Reply, ChooseNext or OnNextModal
// before the action that needs it, because a modal dialog holds up the calling line until it
// closes. After the action the tests compare the recorded texts, the session's flags, the model
// state and the files on disk. A slot ending in _data supplies the rows for the slot of the same
// name.
class TestFrontend : public QObject {
    Q_OBJECT

private:
    // Built by init and released by cleanup around each test or data row, so edits, files and
    // queued answers do not carry over.
    std::unique_ptr<TAppFixture> F;

    // Brings the session to the point where Run can be pressed: example files named, start day 1
    // and the given stop day. A run from here goes one day past the stop, so stop 30 ends at day
    // 31 with 31 daily rows.
    void Ready(const QString& stop = QStringLiteral("30")) {
        F->NameExampleFiles();
        F->SetTimes(QStringLiteral("1"), stop);
        QVERIFY(F->Session().ReadyToRun());
    }

private slots:
    void init() { F = std::make_unique<TAppFixture>(); }
    void cleanup() {
        // Makes any dialog that a test did not expect a failure, so tests need not assert that
        // nothing else was asked. It has to come before the reset, which destroys the record.
        QVERIFY2(F->Dialogs.Unexpected.isEmpty(), qPrintable(F->Dialogs.Unexpected.join('\n')));
        F.reset();
    }

    void theWindowStartsAsTheModelsHub() {
        TFmShellMain& m = F->Main();
        // Qt puts an asterisk in place of [*] while the window is marked as modified;
        // windowTitle() returns the text with the placeholder still in it.
        QCOMPARE(m.windowTitle(), QStringLiteral("Fenwort[*]")); // shown as "Fenwort"
        QVERIFY(!m.isWindowModified());
        QCOMPARE(m.centralWidget()->size(), QSize(614, 276));
        QCOMPARE(m.centralWidget()->palette().color(QPalette::Window), QColor(2, 157, 21));
        QVERIFY(m.centralWidget()->font().bold());
        QCOMPARE(m.MEStartTime->text(), QStringLiteral("1"));
        QCOMPARE(m.MEStopTime->text(), QStringLiteral("2"));
        QCOMPARE(m.PresentBox->text(), QStringLiteral("0"));
        QVERIFY(!m.PresentBox->isEnabled());
        // The boxes and the model state have to agree from the start, since a box that is left
        // unchanged does not write its value.
        QCOMPARE(F->State().Time_Start, 1.0);
        QCOMPARE(F->State().Time_Stop, 2.0);
        QVERIFY(!m.BtnRun->isEnabled());
        QVERIFY(!m.MISaveParam->isEnabled());
        QCOMPARE(m.MISaveParam->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        QVERIFY(m.MINormalRun->isChecked());
        QVERIFY(!m.MIAutoChart->isChecked());
        QVERIFY(!m.MICalculate->menuAction()->isVisible());
        QCOMPARE(m.MEStartTime->maxLength(), 7);
        // Only digits go into the time boxes.
        m.MEStartTime->clear();
        // The letter, the point and the minus sign are dropped, leaving 12534567890; the limit of
        // seven characters then cuts that to 1253456.
        QTest::keyClicks(m.MEStartTime, QStringLiteral("12a.5-34567890"));
        QCOMPARE(m.MEStartTime->text(), QStringLiteral("1253456"));
    }

    // Adds the conditions one at a time, so that Run is seen to stay disabled until the last one
    // is met.
    void runIsReadyOnlyWithThreeFilesAndAStopAfterTheStart() {
        TFmShellMain& m = F->Main();
        F->NameParamFile(F->Example(QStringLiteral("temperate-forest.par")));
        QVERIFY2(F->Dialogs.Messages.empty(), "a first parameter file is read without a question");
        QVERIFY(F->State().Par[1].Value != 0.0);
        QVERIFY(m.MISaveParam->isEnabled());
        F->NameDriverFile(F->Example(QStringLiteral("seattle_2012_2015.drr")));
        QVERIFY(!m.BtnRun->isEnabled());
        // Equal times are not enough: with start and stop both 5, naming the third file still
        // leaves the session not ready.
        F->SetTimes(QStringLiteral("5"), QStringLiteral("5"));
        F->NameOutputFile(F->Path(QStringLiteral("run.out")));
        QVERIFY(!F->Session().ReadyToRun());
        QVERIFY(!m.BtnRun->isEnabled());
        // Leading zeros are accepted, and "0010" is read as 10.
        F->SetTimes(QStringLiteral("1"), QStringLiteral("0010"));
        QVERIFY(F->Session().ReadyToRun());
        QVERIFY(m.BtnRun->isEnabled());
        QCOMPARE(F->State().Time_Stop, 10.0);
        // Leaving a time box unchanged ("10" is the stop time) or empty changes nothing.
        F->SetTimes(QStringLiteral("1"), QStringLiteral("10"));
        QVERIFY(F->Session().ReadyToRun());
        // Empty boxes leave the earlier times of 1 and 10 in force, so the session stays ready.
        F->SetTimes(QString(), QString());
        QVERIFY(F->Session().ReadyToRun());
        QCOMPARE(F->State().Time_Start, 1.0);
    }

    // The action number is an index into the actions array of the test below, so the rows and the
    // array have to be changed together.
    void actionsThatChangeTheInputsClearTheFlags_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("clearsReady");
        QTest::newRow("new parameter file") << 0 << true;
        QTest::newRow("new driver file") << 1 << true;
        QTest::newRow("output file chooser, cancelled") << 2 << true;
        QTest::newRow("changed start time") << 3 << true;
        QTest::newRow("save as") << 4 << true;
        QTest::newRow("normal run") << 5 << true;
        QTest::newRow("save") << 6 << false;
        QTest::newRow("reload") << 7 << false;
        QTest::newRow("same parameter file again") << 8 << false;
    }
    void actionsThatChangeTheInputsClearTheFlags() {
        QFETCH(int, action);
        QFETCH(bool, clearsReady);
        Ready();
        const TModelState& s = F->State();
        TSession& session = F->Session();
        TFmShellMain& m = F->Main();
        m.BtnRunClick();
        // A completed run comes first, because only then can an action be seen to clear
        // RunComplete and disable the saving of the output.
        QVERIFY(session.RunComplete());
        QVERIFY(m.MISaveMemOutput->isEnabled());
        // A refresh after the ready flag was cleared checks the boxes again.
        bool readyCleared = false;
        // The flag is sampled at each notification. By the time an action returns, the refresh may
        // have set it again, and a check made only afterwards would miss that it was cleared.
        const std::size_t listener = session.Subscribe([&](TChange) {
            if (!session.ReadyToRun()) readyCleared = true;
        });
        // The position in this array is the action number of the data rows, from 0 for a new
        // parameter file to 8 for the same file again.
        const std::function<void()> actions[] = {
            [&] { F->NameParamFile(F->Path(QStringLiteral("new.par"))); },
            [&] { F->NameDriverFile(F->Path(QStringLiteral("new.drr"))); },
            [&] {
                // An empty name stands for a cancelled chooser; the ready flag is expected to be
                // cleared even so.
                F->Dialogs.ChooseNext(QString());
                m.ChooseOutputFile(m.MIChooseOutput);
            },
            [&] { F->SetTimes(QStringLiteral("2"), QStringLiteral("30")); },
            [&] {
                F->Dialogs.ChooseNext(F->Path(QStringLiteral("saved.par")));
                m.MISaveAsParamClick();
            },
            [&] { m.MINormalRunClick(); },
            [&] { m.MISaveParamClick(); },
            [&] {
                // The handler is set before the click, since BtnReloadClick does not return until
                // the dialog has been closed.
                OnNextModal<TDlgReload>([](TDlgReload* d) { d->OKBtn->click(); });
                m.BtnReloadClick();
            },
            [&] { F->NameParamFile(QString::fromStdString(s.ParamFilename)); },
        };
        actions[action]();
        // The listener refers to local variables, while the session lives on until cleanup, so it
        // must be removed before this function ends.
        session.Unsubscribe(listener);
        QCOMPARE(readyCleared, clearsReady);
        // Only naming the file already in use keeps the completed run. Save and reload leave the
        // ready flag alone but still clear this one.
        QCOMPARE(session.RunComplete(), action == 8);
        // Clearing the ready flag never disables Run.
        QVERIFY(m.BtnRun->isEnabled());
        if (action != 5) { // Normal Run does not refresh the main window
            QCOMPARE(m.MISaveMemOutput->isEnabled(), action == 8);
            if (action != 8) QCOMPARE(m.PresentBox->text(), QStringLiteral("0"));
        }
    }

    // Takes the question through No and Yes for a parameter file, then through Yes for a driver
    // file when no driver lines are in memory.
    void namingMissingFilesAsksBeforeCreatingThem() {
        Ready();
        TFmShellMain& m = F->Main();
        const QString first = QString::fromStdString(F->State().ParamFilename);
        // No: nothing is written, and the box names the file in use again.
        const QString par = F->Path(QStringLiteral("copy.par"));
        // The reply is queued before the name is typed, because the question appears while the
        // box's handler is running.
        F->Dialogs.Reply(TMsgResult::No);
        F->Type(m.ParamBox, par, [&] { m.ChooseParamFile(m.ParamBox); });
        QCOMPARE(F->Dialogs.Messages.size(), size_t{1});
        QCOMPARE(F->Dialogs.Messages[0].Text, QString::fromLatin1(CreateFileQuestion));
        QCOMPARE(F->Dialogs.Messages[0].Buttons, TMsgButtons::YesNo);
        QVERIFY(!QFile::exists(par));
        QCOMPARE(m.ParamBox->text(), first);
        // Yes: the file is written from the current values.
        F->Dialogs.Clear();
        F->Dialogs.Reply(TMsgResult::Yes);
        F->Type(m.ParamBox, par, [&] { m.ChooseParamFile(m.ParamBox); });
        QCOMPARE(F->Dialogs.TakeTexts(), QStringList{QString::fromLatin1(CreateFileQuestion)});
        // The values have not been edited since they were read, so writing them again must give
        // the example file byte for byte.
        QCOMPARE(FileBytes(par), FileBytes(F->Path(QStringLiteral("temperate-forest.par"))));
        // A missing driver file before any driver file was loaded: the two header lines.
        TAppFixture fresh;
        // The second fixture has its own dialogs, which cleanup does not look at, so its texts are
        // taken and compared here.
        const QString drr = fresh.Path(QStringLiteral("new.drr"));
        fresh.Dialogs.Reply(TMsgResult::Yes);
        fresh.Type(fresh.Main().DriverBox, drr,
                   [&] { fresh.Main().ChooseDriver(fresh.Main().DriverBox); });
        QCOMPARE(fresh.Dialogs.TakeTexts(), QStringList{QString::fromLatin1(CreateFileQuestion)});
        const QList<QByteArray> lines = FileBytes(drr).split('\n');
        // Both header lines end in a line break, so splitting gives a third, empty part. The split
        // is at the line feed alone, which is why the first line still ends in a carriage return.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QByteArray("Time, Temperature, Julian day, DON driver, DIN driver, "
                                      "plantDOC driver, PO4driver\r"));
        QVERIFY(lines[1].startsWith("days, "));
    }

    void aRelativeNameCountsFromTheFolderTheProgramStartedIn() {
        // The program moves to its own folder at start-up; a name typed without a folder is
        // still the one in the folder it was started in.
        const QString started = QDir::currentPath();
        TFmShellMain& m = F->Main();
        // An output file elsewhere moves the current folder there.
        F->NameOutputFile(F->Path(QStringLiteral("run.out")));
        // From here the current folder and the starting folder differ, so a name resolved against
        // the wrong one would show in the comparison below.
        QCOMPARE(QDir::currentPath(), QDir(F->Dir.path()).absolutePath());
        // A file left behind by an earlier run would exist already, and the question answered
        // below would not be asked.
        QDir(started).remove(QStringLiteral("orvane-relative-test.par"));
        F->Dialogs.Reply(TMsgResult::Yes);
        F->Type(m.ParamBox, QStringLiteral("orvane-relative-test.par"),
                [&] { m.ChooseParamFile(m.ParamBox); });
        const QString expected =
            QDir(started).absoluteFilePath(QStringLiteral("orvane-relative-test.par"));
        QCOMPARE(QString::fromStdString(F->State().ParamFilename), expected);
        QCOMPARE(m.ParamBox->text(), expected);
        // Tidies up the starting folder, which no fixture deletes, and at the same time proves
        // that the file was created there.
        QVERIFY(QFile::remove(expected));
    }

    void anotherParameterFileAsksBeforeReplacingTheValues_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void anotherParameterFileAsksBeforeReplacingTheValues() {
        QFETCH(bool, yes);
        Ready();
        const TModelState& s = F->State();
        const QString first = QString::fromStdString(s.ParamFilename);
        const QString second = F->Path(QStringLiteral("second.par"));
        // The second file is made from a copy of the state, so the live values stay as they are
        // while it is written.
        auto other = std::make_unique<TModelState>(s);
        other->Par[1].Value = 42.0;
        WriteParamFile(*other, second.toStdString(), 0.0);
        // The file holds 42 and memory holds 7, so the value found after the answer tells which of
        // the two was kept.
        F->Session().SetParameter(1, 7.0);
        F->Dialogs.Reply(yes ? TMsgResult::Yes : TMsgResult::No);
        F->NameParamFile(second);
        QCOMPARE(F->Dialogs.Messages.size(), size_t{1});
        QCOMPARE(F->Dialogs.Messages[0].Text,
                 QStringLiteral("Replace current values with those in file, ") + second +
                     QStringLiteral(" ?"));
        QCOMPARE(F->Dialogs.Messages[0].Kind, TMsgKind::Confirmation);
        QCOMPARE(F->Dialogs.Messages[0].Buttons, TMsgButtons::YesNo);
        QCOMPARE(s.Par[1].Value, yes ? 42.0 : 7.0);
        QCOMPARE(F->Main().ParamBox->text(), yes ? second : first);
    }

    // The damaged file is accepted at the question and fails only while it is being read, so the
    // test shows that a load that breaks off leaves neither its name nor part of its values
    // behind.
    void anUnreadableParameterFileKeepsTheOldNameAndValues() {
        Ready();
        const TModelState& s = F->State();
        const std::string first = s.ParamFilename;
        const QString bad = F->Path(QStringLiteral("bad.par"));
        auto other = std::make_unique<TModelState>(s);
        other->Par[1].Value = 42.0;
        WriteParamFile(*other, bad.toStdString(), 0.0);
        QByteArray text = FileBytes(bad);
        // 42.0 is written in this form, so the replacement spoils exactly that number and leaves
        // the rest of the file as written.
        text.replace("4.20000000000000E+001", "4.2000000000000abc+001");
        QVERIFY(WriteFileBytes(bad, text));
        // These are copies, because s refers to the live state and would be compared with itself
        // later on.
        const StateArray stat = s.Stat;
        const ParamArray par = s.Par;
        F->Dialogs.Reply(TMsgResult::Yes);
        F->NameParamFile(bad);
        const QStringList texts = F->Dialogs.TakeTexts();
        // The first text is the question about replacing the values, answered with Yes; the second
        // is the read error.
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[1].contains(QStringLiteral("is an invalid float")), qPrintable(texts[1]));
        QCOMPARE(s.ParamFilename, first);
        QVERIFY(s.Stat == stat);
        QVERIFY(s.Par == par);
        // The box names the file whose values are in use.
        QCOMPARE(F->Main().ParamBox->text(), QString::fromStdString(first));
    }

    void anOutputFileThatIsAnInputFileIsRefusedBeforeAnythingIsWritten_data() {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("parameterFile");
        QTest::newRow("typed, the parameter file") << true << true;
        QTest::newRow("chosen, the driver file") << false << false;
    }
    // Covers both ways of naming an output file, typing and the chooser. The name itself is
    // accepted, and the refusal comes when Run is clicked.
    void anOutputFileThatIsAnInputFileIsRefusedBeforeAnythingIsWritten() {
        QFETCH(bool, typed);
        QFETCH(bool, parameterFile);
        Ready();
        TFmShellMain& m = F->Main();
        const QString input = QString::fromStdString(parameterFile ? F->State().ParamFilename
                                                                   : F->State().DriverFilename);
        // Read before the name is given, so that a write at any later step would show in the
        // comparison.
        const QByteArray before = FileBytes(input);
        if (typed) {
            F->NameOutputFile(input);
        } else {
            F->Dialogs.ChooseNext(input);
            m.ChooseOutputFile(m.MIChooseOutput);
        }
        // The spy has to exist before the click to catch the signal; a count of 0 shows that the
        // run was refused before it began.
        QSignalSpy started(&m, &TFmShellMain::RunStarted);
        m.BtnRunClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("the output file \"") + input +
                             QStringLiteral("\" is the input file \"") + input +
                             QStringLiteral("\"; the run would overwrite it")});
        QCOMPARE(started.count(), 0);
        QVERIFY(FileBytes(input) == before);
        QVERIFY(m.isEnabled());
    }

    void anOutputFileChosenAtTheRootGoesToTheCurrentFolder() {
        TFmShellMain& m = F->Main();
        // The folder part is dropped and only the file name is kept, so "/x.out" becomes x.out in
        // CurrentPath. CurrentPath ends in a separator, as the plain joining below requires.
        F->Dialogs.ChooseNext(QStringLiteral("/x.out"));
        m.ChooseOutputFile(m.MIChooseOutput);
        QCOMPARE(QString::fromStdString(F->State().OutFilename),
                 m.CurrentPath + QStringLiteral("x.out"));
        QCOMPARE(F->Dialogs.FileDialogs.back().Title, QStringLiteral("Save Output File as"));
        QVERIFY2(F->Session().TableFile() == "Memory", "nothing is written there yet");
    }

    void aRunFromTheButtonWritesTheRunnersOutputFile() {
        // The driver file ends at day 1461, so a run to day 3650 needs the repeat option set below
        // and passes through the file more than twice.
        Ready(QStringLiteral("3650"));
        TFmShellMain& m = F->Main();
        F->ChangeOptions([](TRunOptions& o) {
            // Repeating drivers belongs to a special run, so NormalRun is switched off together
            // with setting the period.
            o.NormalRun = false;
            o.RepeatDrivers = true;
            o.RepeatDriveTime = 1461;
        });
        // The progress window shows the model's name while the run goes on.
        TFmProgress* progress = F->Windows().FmProgress;
        QString title;
        bool wasVisible = false;
        QSignalSpy started(&m, &TFmShellMain::RunStarted);
        // Title and visibility are noted while the signal is being handled. After click() returns
        // the run is over, the progress window is hidden and the main window is enabled again.
        connect(&m, &TFmShellMain::RunStarted, this, [&] {
            title = progress->windowTitle();
            wasVisible = progress->isVisible() && !m.isEnabled();
        });
        m.BtnRun->click();
        QCOMPARE(started.count(), 1);
        QCOMPARE(title, QStringLiteral("Fenwort run progress"));
        QVERIFY(wasVisible);
        QCOMPARE(progress->LblBegin->text(), QStringLiteral("1"));
        QCOMPARE(progress->LblEnd->text(), QStringLiteral("3650"));
        QCOMPARE(progress->PbRunStatus->value(), 100);
        QVERIFY(!progress->isVisible());
        QVERIFY(m.isEnabled());
        QVERIFY(F->Session().RunComplete());
        QVERIFY(m.MISaveMemOutput->isEnabled());
        // The run starts at day 1 and ends one day past the stop, at 3651, with one row for each
        // day from 1 to 3651.
        QCOMPARE(m.PresentBox->text(), QStringLiteral("3651"));
        QCOMPARE(F->Session().Table().DataRowCount(), 3651);

        // The runner gets the same input files, times and repeat period but its own output name,
        // so that it does not replace the file it is compared with.
        const QByteArray expected = RunnerOutput(
            {QStringLiteral("--params"), F->Path(QStringLiteral("temperate-forest.par")),
             QStringLiteral("--drivers"), F->Path(QStringLiteral("seattle_2012_2015.drr")),
             QStringLiteral("--start"), QStringLiteral("1"), QStringLiteral("--stop"),
             QStringLiteral("3650"), QStringLiteral("--repeat-drivers"), QStringLiteral("1461")},
            F->Path(QStringLiteral("runner.out")));
        // RunnerOutput returns nothing when the runner fails; checking that first keeps such a
        // failure apart from a real difference in the bytes.
        QVERIFY(!expected.isEmpty());
        QVERIFY(FileBytes(F->Path(QStringLiteral("run.out"))) == expected);
    }

    void cancelAsksAndEndsTheRunAfterThePass() {
        // The stop day is far off, so that the run is still going when the buttons are clicked
        // from inside it.
        Ready(QStringLiteral("100000"));
        const TModelState& s = F->State();
        const TOutputTable& table = F->Session().Table();
        F->ChangeOptions([](TRunOptions& o) {
            o.NormalRun = false;
            o.RepeatDrivers = true;
            o.RepeatDriveTime = 1461;
        });
        // As a user chooses it: the menu item, whose handler runs from the event loop.
        F->Main().MIAutoChart->trigger();
        QCoreApplication::processEvents();
        QVERIFY(F->App->Context().AutoShowChart);
        bool secondRunRefused = false;
        // This handler runs in the middle of the run, while BtnRunClick below has not yet
        // returned.
        OnNextModal<TFmProgress>([&](TFmProgress* progress) {
            // A second run cannot start while this one goes on.
            const int rows = table.DataRowCount();
            // The nested call has to return without starting anything: the first run is still in
            // progress and its rows are not thrown away.
            F->Main().BtnRunClick();
            secondRunRefused = F->Main().RunInProgress() && table.DataRowCount() >= rows;
            F->Dialogs.Reply(TMsgResult::No);
            progress->BtnCancel->click();
            // After No the stop flag must still be unset, or the run would end although the user
            // chose to go on.
            QVERIFY(!s.StopRun);
            F->Dialogs.Reply(TMsgResult::Yes);
            progress->BtnCancel->click();
        });
        F->Main().BtnRunClick();
        QVERIFY(secondRunRefused);
        const QStringList texts = F->Dialogs.TakeTexts();
        QCOMPARE(texts, QStringList(2, QString::fromLatin1(AbortRunQuestion)));
        QVERIFY(F->Session().RunComplete());
        // The flag is cleared again once the run has ended, so that it cannot stop the next one.
        QVERIFY(!s.StopRun);
        QVERIFY(s.Time > 1 && s.Time < 100001);
        QVERIFY2(!F->App->Context().AutoShowChart, "a cancelled run switches the chart off");
        // The menu item keeps its tick although the setting behind it is now off, so the two
        // differ after a cancelled run.
        QVERIFY(F->Main().MIAutoChart->isChecked());
        // The rows so far are in the table and in the file.
        const int rows = table.DataRowCount();
        // The file has two lines more than there are data rows, and each line ends in one line
        // feed.
        QCOMPARE(FileBytes(F->Path(QStringLiteral("run.out"))).count('\n'), rows + 2);
        QCOMPARE(F->Main().PresentBox->text(), NumberText(s.Time, 5));
    }

    void aFailedRunShowsItsErrorInTheErrorWindow() {
        Ready(QStringLiteral("20"));
        QVERIFY(
            WriteFileBytes(QString::fromStdString(F->State().DriverFilename), DailyDrivers(30, 6)));
        QString shown;
        QString contact;
        OnNextModal<TFmTrouble>([&](TFmTrouble* trouble) {
            shown = trouble->MmError->toPlainText();
            contact = trouble->MoContact->toPlainText();
            // The icon comes first, because OK closes the window.
            trouble->Image1->click();
            trouble->BtnOK->click();
        });
        F->Main().BtnRunClick();
        // As orvane-run says it: the driver file and the line of the bad row.
        QCOMPARE(shown, QStringLiteral("driver file \"") +
                            QString::fromStdString(F->State().DriverFilename) +
                            QStringLiteral("\", line 8: \" abc\" is an invalid float"));
        QCOMPARE(contact,
                 QStringLiteral("Having trouble \nparameterizing?\nClick the icon on the left."));
        QCOMPARE(F->Windows().FmTrouble->windowTitle(), QStringLiteral("Error"));
        QCOMPARE(F->Dialogs.TakeTexts(), QStringList{QString::fromLatin1(TroubleIconMessage)});
        // A failed run counts as complete too, and the main window has to be usable again.
        QVERIFY(F->Session().RunComplete());
        QVERIFY(F->Main().isEnabled());
    }

    void aMissingDriverFileIsReportedAndAnUnreadableOneStopsTheRun() {
        Ready();
        // The file vanishes after the session became ready, which is why the loss is noticed only
        // when Run is pressed.
        QFile::remove(QString::fromStdString(F->State().DriverFilename));
        // No driver lines were loaded yet: the run goes on with the template and fails.
        OnNextModal<TFmTrouble>([](TFmTrouble* trouble) { trouble->BtnOK->click(); });
        F->Main().BtnRunClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QString::fromLatin1(DriverFileMissingMessage)});
        // A folder cannot be read: the run does not start.
        F->NameDriverFile(F->Dir.path());
        F->Main().BtnRunClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QString::fromLatin1(DriverFileUnreadableMessage)});
        // Naming the folder cleared the flag that the failed run had set, and a run that does not
        // start must not set it again.
        QVERIFY(!F->Session().RunComplete());
        QVERIFY(F->Main().isEnabled());
        QVERIFY(!F->Windows().FmProgress->isVisible());
    }

    void aRunThatFillsTheTableEndsWithTheLargeOutputWarning() {
        Ready(QStringLiteral("391"));
        F->ChangeOptions([](TRunOptions& o) {
            // The step is 1/256 of a day, so 391 days would give 391 x 256 = 100096 rows. That is
            // above the 99997 checked below, while 390 days, with 99840 rows, would stay under it.
            // The three steps are set alike so that each step of the integrator can give a row.
            o.Time_Step = 0.00390625;
            o.OutputStep = 0.00390625;
            o.DiscreteStep = 0.00390625;
        });
        F->Main().BtnRunClick();
        QCOMPARE(F->Dialogs.TakeTexts(), QStringList{QString::fromLatin1(LargeOutputMessage)});
        QVERIFY(F->Session().LargeOutput());
        QVERIFY(F->Session().Table().DataRowCount() < 99997);
    }

    // A run past the last day of the driver file held that day's drivers: one warning after
    // the run says so, naming the day and the option that repeats the drivers. Repeating them
    // with the file's period ends the warning; a longer period does not.
    void aRunPastTheDriverFilesEndSaysSoOnceAfterTheRun_data() {
        QTest::addColumn<double>("repeat"); // 0: drivers not repeated
        QTest::addColumn<bool>("warned");
        // The run goes on to day 1600, which is 139 days past the last driver row.
        QTest::newRow("not repeated") << 0.0 << true;
        QTest::newRow("repeated with the file's period") << 1461.0 << false;
        // With a period of 1500, days 1462 to 1500 still have no row of their own and hold the
        // drivers of day 1461, so the warning stays.
        QTest::newRow("repeated with a longer period") << 1500.0 << true;
    }
    void aRunPastTheDriverFilesEndSaysSoOnceAfterTheRun() {
        QFETCH(double, repeat);
        QFETCH(bool, warned);
        Ready(QStringLiteral("1600"));
        // A repeat of 0 leaves the default options in place, so the drivers are not repeated.
        if (repeat > 0)
            F->ChangeOptions([repeat](TRunOptions& o) {
                o.NormalRun = false;
                o.RepeatDrivers = true;
                o.RepeatDriveTime = repeat;
            });
        F->Main().BtnRunClick();
        // The advice names the file's own period of 1461 even when the user has set 1500.
        const QString message = QString::fromStdString(
            PastDriverEndMessage(1461, "Options > Special Run > Repeat drivers every 1461"));
        // Comparing the whole list shows that the warning comes once, not once for each day
        // without drivers.
        QCOMPARE(F->Dialogs.TakeTexts(), warned ? QStringList{message} : QStringList());
        // The expected text comes from PastDriverEndMessage itself, so this separate check makes
        // sure that it does name the day.
        QVERIFY(message.contains(QStringLiteral("(day 1461)")));
        QVERIFY(F->Session().RunComplete());
        // The warning does not shorten the run: days 1 to 1601 each have their row.
        QCOMPARE(F->Session().Table().DataRowCount(), 1601);
    }

    // Rows with another number of fields than the names line (a decimal comma) are read as
    // before, and one warning after the run lists their lines.
    void driverRowsWithOtherFieldCountsAreNamedAfterTheRun() {
        Ready(QStringLiteral("20"));
        QByteArray text = DailyDrivers(30);
        text.replace("\r\n5, 12, 175, 0.001, 0.002, 0.01, 0.0005\r\n",
                     "\r\n5, 12, 175, 0,001, 0,002, 0,01, 0,0005\r\n\r\n");
        text.replace("\r\n9, 12, 179, ", "\r\n9, 12,5, 179, ");
        QVERIFY(WriteFileBytes(QString::fromStdString(F->State().DriverFilename), text));
        F->Main().BtnRunClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("driver file \"") +
                             QString::fromStdString(F->State().DriverFilename) +
                             QStringLiteral("\": 2 data rows have another number of fields than "
                                            "the names line, which has 7: line 7 has 11, line 12 "
                                            "has 8. A comma always separates fields (it is never "
                                            "a decimal comma), so the values of such a row may be "
                                            "read from the wrong fields.")});
        QVERIFY(F->Session().RunComplete());
        QCOMPARE(F->Session().Table().DataRowCount(), 21);
    }

    // An output file that cannot be written stops the run before it starts, with the reason,
    // as an unreadable driver file does: no rows are computed to be lost at the end.
    void anOutputFileThatCannotBeWrittenIsRefusedBeforeTheRun() {
        Ready();
        // The session is given the name directly, without the box or the chooser, so the window
        // has to be refreshed by hand on the next line. Files cannot be created in /proc, whatever
        // rights the user has.
        F->Session().NameOutputFile("/proc/orvane-frontend-test.out");
        F->Main().UpdateFmShellMain();
        // Readiness does not depend on whether the file can be written; that is found out only
        // when Run is pressed.
        QVERIFY(F->Session().ReadyToRun());
        QSignalSpy started(&F->Main(), &TFmShellMain::RunStarted);
        F->Main().BtnRunClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("output file \"/proc/orvane-frontend-test.out\": "
                                            "cannot be written: no file can be created in its "
                                            "folder (No such file or directory)")});
        QCOMPARE(started.count(), 0);
        QVERIFY(!F->Session().RunComplete());
        // An empty table shows that the refusal came before the first row was computed.
        QCOMPARE(F->Session().Table().DataRowCount(), 0);
        QVERIFY(F->Main().isEnabled());
        QVERIFY(!F->Windows().FmProgress->isVisible());
    }

    void reloadCopiesTheTickedTables_data() {
        QTest::addColumn<bool>("params");
        QTest::addColumn<bool>("states");
        QTest::newRow("states (the first setting)") << false << true;
        QTest::newRow("parameters") << true << false;
        QTest::newRow("both") << true << true;
        QTest::newRow("neither") << false << false;
    }
    // Tries the four combinations of ticks against edited values, and checks that the question
    // names just the tables that would be replaced.
    void reloadCopiesTheTickedTables() {
        QFETCH(bool, params);
        QFETCH(bool, states);
        Ready();
        const TModelState& s = F->State();
        // Both values are taken before the run, because the run moves the states away from those
        // in the file.
        const double par1 = s.Par[1].Value;
        const double stat1 = s.Stat[1].Value;
        F->Main().BtnRunClick();
        // The edits give -1 and -2, so a table that was copied can be told from one that was left
        // alone.
        F->Session().SetParameter(1, -1);
        F->Session().SetState(1, -2);
        // Editing a value does not clear the flag, so it is the reload that clears it further
        // down.
        QVERIFY(F->Session().RunComplete());
        TDlgReload* reload = F->Windows().DlgReload;
        QCOMPARE(reload->windowTitle(), QStringLiteral("Dialog"));
        OnNextModal<TDlgReload>([&](TDlgReload* d) {
            d->CbParams->setChecked(params);
            d->CbState->setChecked(states);
            d->OKBtn->click();
        });
        // The edited values are replaced only when the user says so.
        if (params || states) F->Dialogs.Reply(TMsgResult::Yes);
        F->Main().BtnReloadClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 params || states ? QStringList{QString::fromStdString(ReloadQuestion(params, states))}
                                  : QStringList{});
        QCOMPARE(s.Par[1].Value, params ? par1 : -1.0);
        QCOMPARE(s.Stat[1].Value, states ? stat1 : -2.0);
        // This holds for the row with no ticks as well: confirming the dialog is enough to clear
        // the flag.
        QVERIFY(!F->Session().RunComplete());
        // The ticks stay for the next time.
        QCOMPARE(reload->CbParams->isChecked(), params);
    }

    void reloadWithoutAReadableFileChangesNothing() {
        const TModelState& s = F->State();
        // No parameter file has been named yet, so the message comes at once and the reload dialog
        // does not open.
        F->Main().BtnReloadClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("Invalid parameter file. No values reloaded.")});
        Ready();
        F->Main().BtnRunClick();
        // The first line now names another model, which makes the file unfit for this one although
        // it can be read.
        QVERIFY(WriteFileBytes(QString::fromStdString(s.ParamFilename), "Another model 1.0\r\n"));
        F->Session().SetState(1, -2);
        OnNextModal<TDlgReload>([](TDlgReload* d) { d->OKBtn->click(); });
        F->Main().BtnReloadClick();
        // Only the refusal appears, although a state was edited: the question about replacing
        // edited values is not asked for a file that cannot be used.
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QString::fromLatin1(IncompatibleParamFileMessage)});
        QCOMPARE(s.Stat[1].Value, -2.0);
        QVERIFY2(F->Session().RunComplete(), "a reload that failed is not done");
    }

    void exitAsksToSaveChangedParameters_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closeBox");
        QTest::addColumn<bool>("ends");
        QTest::newRow("cancel") << int(TMsgResult::Cancel) << false << false;
        QTest::newRow("no") << int(TMsgResult::No) << false << true;
        // Yes saves the file but does not end the program; a second Exit is needed, which the test
        // makes at its end.
        QTest::newRow("yes") << int(TMsgResult::Yes) << false << false;
        QTest::newRow("close box, cancel") << int(TMsgResult::Cancel) << true << false;
        QTest::newRow("close box, no") << int(TMsgResult::No) << true << true;
    }
    void exitAsksToSaveChangedParameters() {
        QFETCH(int, answer);
        QFETCH(bool, closeBox);
        QFETCH(bool, ends);
        Ready();
        const TModelState& s = F->State();
        TFmShellMain& m = F->Main();
        QSignalSpy closed(&m, &TFmShellMain::Closed);
        F->Session().SetParameter(1, 99);
        // Exit asks only while there are unsaved parameters, so this condition must hold before
        // the window is closed.
        QVERIFY(F->Session().NeedToSavePar());
        F->Dialogs.Reply(TMsgResult(answer));
        const QString saved = F->Path(QStringLiteral("saved.par"));
        // Yes leads on to a file chooser, so a name is queued for that answer only.
        if (answer == int(TMsgResult::Yes)) F->Dialogs.ChooseNext(saved);
        if (closeBox)
            m.close();
        else
            m.BtnCloseShell->click();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("Save parameter file before exiting?")});
        QCOMPARE(closed.count(), ends ? 1 : 0);
        if (answer == int(TMsgResult::Yes)) {
            QCOMPARE(F->Dialogs.FileDialogs.back().Title, QStringLiteral("Save Parameter File"));
            QCOMPARE(QString::fromStdString(s.ParamFilename), saved);
            QVERIFY(!F->Session().NeedToSavePar());
            // The value 99 set above is written in exponent form as 9.9 times ten to the power of
            // one.
            QVERIFY(FileBytes(saved).contains("9.90000000000000E+001"));
            // Saved: a further Exit ends without a question.
            m.MIExitClick();
            QCOMPARE(closed.count(), 1);
            QVERIFY(F->Dialogs.Messages.empty());
        }
    }

    void saveWritesTheParameterFile() {
        Ready();
        const TModelState& s = F->State();
        // 0.125 has an exact binary form, so the digits looked for in the file do not depend on
        // rounding.
        F->Session().SetParameter(2, 0.125);
        QVERIFY(F->Session().NeedToSavePar());
        // Save writes to the file already in use and asks for no name; a chooser would count as an
        // unexpected dialog in cleanup.
        F->Main().MISaveParamClick();
        QVERIFY(!F->Session().NeedToSavePar());
        QVERIFY(
            FileBytes(QString::fromStdString(s.ParamFilename)).contains("1.25000000000000E-001"));
    }

    void startUpArgumentsNameTheFiles() {
        // The names are given in the order parameters, drivers, output. No times are set: the
        // first values, 1 and 2, already satisfy the rule that the stop comes after the start.
        F->Main().OpenFiles({F->Example(QStringLiteral("temperate-forest.par")),
                             F->Example(QStringLiteral("seattle_2012_2015.drr")),
                             F->Path(QStringLiteral("run.out"))});
        QVERIFY(F->Session().ReadyToRun());
        QVERIFY(F->Main().BtnRun->isEnabled());
        QCOMPARE(F->Main().OutputBox->text(), F->Path(QStringLiteral("run.out")));
        QVERIFY(F->Dialogs.Messages.empty());
    }

    void theCommandLinesRunOptionsAreShownAsIfTyped() {
        TRunRequest request;
        request.Start = "1";
        request.Stop = "3650";
        // Only the repeat period is given, yet the window must show a special run with the repeat
        // box ticked, because the period has no effect in a normal run.
        request.RepeatDrivers = "1461";
        TFmShellMain& m = F->Main();
        // The settings are applied before the files are opened, and opening the files must leave
        // them in place.
        m.ApplyRunSettings(ReadRunRequest(request, F->State().DefaultRunOptions));
        m.OpenFiles({F->Example(QStringLiteral("temperate-forest.par")),
                     F->Example(QStringLiteral("seattle_2012_2015.drr")),
                     F->Path(QStringLiteral("run.out"))});
        QVERIFY(F->Session().ReadyToRun() && m.BtnRun->isEnabled());
        QCOMPARE(m.MEStartTime->text(), QStringLiteral("1"));
        QCOMPARE(m.MEStopTime->text(), QStringLiteral("3650"));
        QVERIFY(m.MISpecialRun->isChecked());
        TFmOptions* o = F->Windows().FmOptions;
        QVERIFY(o->RbSpecialRun->isChecked() && o->CbRepeatDrivers->isChecked());
        QCOMPARE(o->EdRepeatDriveTime->text(), QStringLiteral("1461"));
        QCOMPARE(F->State().RunOptions.RepeatDriveTime, 1461.0);
        QVERIFY(F->Dialogs.Messages.empty());
    }

    void theWindowSaysWhereTheInitialStatesComeFrom() {
        TFmShellMain& m = F->Main();
        QCOMPARE(m.LblInitialStates->text(),
                 QStringLiteral("Initial states: all 0 (no parameter file read)"));
        Ready();
        QCOMPARE(m.LblInitialStates->text(),
                 QStringLiteral("Initial states: from the parameter file"));
        m.BtnRunClick();
        // The stop is day 30 and the run ends one day later, so the label says 31.
        QCOMPARE(m.LblInitialStates->text(),
                 QStringLiteral("Initial states: from the end of the last run, day 31"));
        // The ticks are left at their first setting, which reloads the states. The run changed
        // them but no one edited them, so no question is expected.
        OnNextModal<TDlgReload>([](TDlgReload* d) { d->OKBtn->click(); });
        m.BtnReloadClick();
        QCOMPARE(m.LblInitialStates->text(),
                 QStringLiteral("Initial states: from the parameter file"));
    }

    void enterInABoxIsLeavingIt() {
        // setText alone does not take the name over; the key press on the next line does.
        F->Main().ParamBox->setText(F->Example(QStringLiteral("temperate-forest.par")));
        QTest::keyClick(F->Main().ParamBox, Qt::Key_Return);
        QCOMPARE(QString::fromStdString(F->State().ParamFilename),
                 F->Path(QStringLiteral("temperate-forest.par")));
        F->Main().MEStopTime->setText(QStringLiteral("40"));
        // Return above and Enter on the number pad here are different key codes, and both have to
        // work.
        QTest::keyClick(F->Main().MEStopTime, Qt::Key_Enter);
        QCOMPARE(F->State().Time_Stop, 40.0);
    }

    void menuItemsRunTheirHandlersFromTheEventLoop() {
        TFmShellMain& m = F->Main();
        // trigger() changes the tick at once, but the handler waits for the event loop, so the
        // setting is checked only after processEvents().
        m.MIAutoChart->trigger();
        QVERIFY(m.MIAutoChart->isChecked());
        QCoreApplication::processEvents();
        QVERIFY(F->App->Context().AutoShowChart);
        m.MIAutoChart->trigger();
        QCoreApplication::processEvents();
        QVERIFY(!F->App->Context().AutoShowChart);
        bool shown = false;
        OnNextModal<TFmAbout>([&](TFmAbout* a) {
            shown = true;
            a->BtnOK->click();
        });
        m.MIAbout->trigger();
        // If the handler ran directly, the dialog would already have been shown and closed by the
        // time trigger() returned.
        QVERIFY(!shown);
        QTRY_VERIFY(shown);
    }

    void aboutShowsTheModelOnce() {
        TFmAbout* about = F->Windows().FmAbout;
        // The same window is opened twice, so that text added anew at each opening would show up
        // as a repeated heading below.
        for (int i = 0; i < 2; ++i) {
            OnNextModal<TFmAbout>([](TFmAbout* a) { a->BtnOK->click(); });
            F->Main().MIAboutClick();
        }
        QCOMPARE(about->windowTitle(), QStringLiteral("About Fenwort"));
        QCOMPARE(about->LblModel->text(), QStringLiteral("Fenwort"));
        QCOMPARE(about->LblVersion->text(), QStringLiteral("13.1"));
        const QString contact = about->MoContact->toPlainText();
        QVERIFY(contact.startsWith(QStringLiteral("For more information contact:\n")));
        // One heading after two openings means the text was replaced or left alone and not
        // appended; the line count below confirms it.
        QCOMPARE(contact.count(QStringLiteral("For more information")), 1);
        QCOMPARE(contact.split('\n').size(), 5);
    }
};

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestFrontend)
#include "mainwindow_test.moc"
