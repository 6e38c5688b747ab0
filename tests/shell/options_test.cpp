// The Run and Output Options window: its checks with their corrected values and messages,
// the special-run controls, the menu ticks, Defaults, OK, Cancel and the close box.
#include "app/appfixture.h"

#include "shell/options.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using namespace orvane;
using namespace orvane::test;

namespace {

// The trailing space belongs to each of these messages, because the tests compare texts exactly.
// The constants leave out the "Invalid output time step. " prefix: it appears when the output box
// itself is left, but not when a new integrator step causes the correction.
const QString LessThan = QStringLiteral(
    "Output time step is less than integrator time step. Output time step increased to time "
    "step. ");
const QString GreaterThan = QStringLiteral(
    "Output time step is greater than run length. Output time step decreased to run length. ");
const QString NotMultiple =
    QStringLiteral("Output time step must be a multiple of integrator time step. Output time "
                   "step changed to current integrator time_step. ");

} // namespace

// QTest runs init before and cleanup after each test function, and for a data-driven test around
// each row, so a value corrected in one row cannot reach the next.
class TestOptions : public QObject {
    Q_OBJECT

private:
    // O is a plain pointer taken from F's windows, so init fetches it again for every new fixture
    // and it must not be used once F is reset.
    std::unique_ptr<TAppFixture> F;
    TFmOptions* O = nullptr;
    // Returns a reference to the live options, so each call sees the latest values. A test that
    // needs the earlier ones has to copy them first.
    const TRunOptions& Options() { return F->State().RunOptions; }

    // Types into a box and leaves it.
    void Enter(QLineEdit* box, const QString& text, void (TFmOptions::*exit)()) {
        // Setting the text does not move the focus, so the exit handler is called by hand. The
        // test then does not depend on which window is active.
        box->setText(text);
        (O->*exit)();
        // The other windows show the change once the events waiting are handled.
        QCoreApplication::processEvents();
    }

private slots:
    void init() {
        F = std::make_unique<TAppFixture>();
        O = F->Windows().FmOptions;
        // Integrator step 1 and a run length of 10.
        F->SetTimes(QStringLiteral("1"), QStringLiteral("11"));
        O->show();
    }
    void cleanup() {
        O->hide();
        // A dialog recorded as unexpected fails the test even if its own checks passed. The list
        // belongs to the fixture, so it is read before the reset.
        QVERIFY2(F->Dialogs.Unexpected.isEmpty(), qPrintable(F->Dialogs.Unexpected.join('\n')));
        F.reset();
    }

    void theWindowStartsWithTheDefaults() {
        QCOMPARE(O->windowTitle(), QStringLiteral("Run and Output Options"));
        QCOMPARE(O->size(), QSize(740, 330));
        QCOMPARE(O->PcOptions->count(), 3);
        QVERIFY(O->RbNormalRun->isChecked());
        // The pointers have different widget types; the casts give the braced list the single
        // element type the loop needs.
        for (QWidget* w :
             {static_cast<QWidget*>(O->CbRepeatDrivers),
              static_cast<QWidget*>(O->EdRepeatDriveTime), static_cast<QWidget*>(O->CbResetStates),
              static_cast<QWidget*>(O->CbHoldStatesConstant),
              static_cast<QWidget*>(O->BtnOpenStates)})
            QVERIFY(!w->isEnabled());
        QCOMPARE(O->LblTimeUnit3->text(), QStringLiteral("days(s), beginning at days"));
        QCOMPARE(O->EdWriteEvery->text(), QStringLiteral("0"));
        QCOMPARE(O->METimeStep->text(), QStringLiteral("1"));
        // This also shows that setting the start and stop times in init leaves the run options
        // alone.
        QVERIFY(Options() == F->State().DefaultRunOptions);
        // With every option at its default, Output Options is ticked and Time Steps is not.
        QVERIFY(F->Main().MIOutOptions->isChecked());
        QVERIFY(!F->Main().MITimeSteps->isChecked());
        // None of the buttons is the default button.
        for (QPushButton* b : {O->BtnDefaults, O->BtnOK, O->BtnCancel})
            QVERIFY(!b->isDefault() && !b->autoDefault());
    }

    // The rows rest on init's times: integrator step 1 and run length 11 - 1 = 10. A step that is
    // not a multiple is not rounded to a near one: 2.5 becomes 1, neither 2 nor 3. One beyond the
    // run becomes the run length, so 12 gives 10.
    void theOutputStepIsCheckedAndCorrected_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("message");
        QTest::newRow("below the integrator step") << "0.5" << 1.0 << LessThan;
        QTest::newRow("not a multiple") << "2.5" << 1.0 << NotMultiple;
        QTest::newRow("beyond the run") << "12" << 10.0 << GreaterThan;
        QTest::newRow("the integrator step") << "1" << 1.0 << QString();
        QTest::newRow("the run length") << "10" << 10.0 << QString();
        // This row and the next bracket the tolerance of the multiple check. Being off by
        // 0.0000001 is refused, while being off by 0.000000001 passes, and the value is then
        // stored as typed, not rounded to 3.
        QTest::newRow("3.0000001") << "3.0000001" << 1.0 << NotMultiple;
        QTest::newRow("3.000000001") << "3.000000001" << 3.000000001 << QString();
        QTest::newRow("not a number")
            << "abc" << 1.0 << "Output every must be a number greater than 0: \"abc\"";
    }
    void theOutputStepIsCheckedAndCorrected() {
        QFETCH(QString, text);
        QFETCH(double, stored);
        QFETCH(QString, message);
        Enter(O->EdOutputTimeStep, text, &TFmOptions::EdOutputTimeStepExit);
        QCOMPARE(Options().OutputStep, stored);
        // The box must show the stored value after a correction: typing 0.5 leaves "1" in it.
        QCOMPARE(O->EdOutputTimeStep->text(), NumberText(stored));
        const QStringList texts = F->Dialogs.TakeTexts();
        // Two kinds of message are told apart by their start. A text that breaks a number rule is
        // reported with the box's label and no prefix; a number that does not fit the run gets the
        // prefix, so 0.5 expects "Invalid output time step. " followed by LessThan.
        if (message.isEmpty())
            QVERIFY(texts.isEmpty());
        else
            QCOMPARE(texts, QStringList{(message.startsWith(QStringLiteral("Output every"))
                                             ? QString()
                                             : QStringLiteral("Invalid output time step. ")) +
                                        message});
        if (!message.isEmpty()) QCOMPARE(F->Dialogs.Messages.size(), size_t{0});
        // The tick holds for every row: with the step still at 1 the output options are at their
        // defaults, and with 10 or 3.000000001 one of them differs.
        QVERIFY(F->Main().MIOutOptions->isChecked());
    }

    void aNewIntegratorStepChecksTheOutputStep() {
        TSession& s = F->Session();
        F->NameExampleFiles();
        QVERIFY(s.ReadyToRun());
        Enter(O->METimeStep, QStringLiteral("1"), &TFmOptions::METimeStepExit);
        QVERIFY2(s.ReadyToRun(), "the same step again changes nothing");
        // The output step is still 1 here, now below the new integrator step of 2, so it is raised
        // to 2 as well. The message comes without the prefix used when the output box is left.
        Enter(O->METimeStep, QStringLiteral("2"), &TFmOptions::METimeStepExit);
        QCOMPARE(Options().Time_Step, 2.0);
        QCOMPARE(Options().OutputStep, 2.0);
        QCOMPARE(O->EdOutputTimeStep->text(), QStringLiteral("2"));
        QCOMPARE(F->Dialogs.TakeTexts(), QStringList{LessThan});
        // Relies on Enter handling the waiting events before it returns.
        QVERIFY2(s.ReadyToRun(), "found ready again by the main window");
        QVERIFY(F->Main().MITimeSteps->isChecked());
        // A step that is not a number is reported and changes nothing.
        Enter(O->METimeStep, QStringLiteral("x"), &TFmOptions::METimeStepExit);
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral(
                     "Integrator Time Step must be a number greater than 0: \"x\"")});
        QCOMPARE(Options().Time_Step, 2.0);
        // The discrete step: checked against the integrator step, the message alone.
        Enter(O->MEDiscreteStep, QStringLiteral("3"), &TFmOptions::MEDiscreteStepExit);
        // 3 is not a multiple of the integrator step 2, so the discrete step falls back to 2.
        QCOMPARE(Options().DiscreteStep, 2.0);
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral(
                     "Discrete time step must be a multiple of integrator time step. Discrete "
                     "time step changed to current integrator time step. ")});
        // Both step boxes take five characters at most.
        O->METimeStep->clear();
        // The text has six characters, so the final 1 is dropped.
        QTest::keyClicks(O->METimeStep, QStringLiteral("0.0001"));
        QCOMPARE(O->METimeStep->text(), QStringLiteral("0.000"));
        QCOMPARE(O->MEDiscreteStep->maxLength(), 5);
    }

    // The limit is the stop time 11, not the run length 10, so 11 is accepted and 12 is not. Both
    // refused offsets end at the integrator step, 1, and unlike the output step rows these
    // messages already contain their prefix.
    void theOutputOffsetIsAWholeTimeUpToTheStop_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("message");
        QTest::newRow("a fraction")
            << "2.5" << 1.0
            << "Invalid output offset. \"2.5\" is an invalid integerOutput offset reset to "
               "simulation time step. ";
        QTest::newRow("the stop time") << "11" << 11.0 << QString();
        QTest::newRow("past the stop time")
            << "12" << 1.0
            << "Invalid output offset. Output offset is greater than simulation length. Output "
               "offset reset to simulation time step. ";
    }
    void theOutputOffsetIsAWholeTimeUpToTheStop() {
        QFETCH(QString, text);
        QFETCH(double, stored);
        QFETCH(QString, message);
        Enter(O->EdOutputOffset, text, &TFmOptions::EdOutputOffsetExit);
        QCOMPARE(Options().OutputOffset, stored);
        QCOMPARE(F->Dialogs.TakeTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void theRepeatAndResetTimesTurnTheirOptionsOn() {
        O->RbSpecialRun->click();
        QVERIFY(!Options().NormalRun);
        QVERIFY(O->CbRepeatDrivers->isEnabled() && O->BtnOpenStates->isEnabled());
        // While the option is off, 0 is taken quietly and leaves it off. The check for no messages
        // further down covers this entry too.
        Enter(O->EdRepeatDriveTime, QStringLiteral("0"), &TFmOptions::EdRepeatDriveTimeExit);
        QVERIFY(!Options().RepeatDrivers);
        Enter(O->EdRepeatDriveTime, QStringLiteral("365"), &TFmOptions::EdRepeatDriveTimeExit);
        QVERIFY(Options().RepeatDrivers);
        QVERIFY(O->CbRepeatDrivers->isChecked());
        QCOMPARE(Options().RepeatDriveTime, 365.0);
        // A reset time may have a fraction, whereas a repeat time must be a whole number of days:
        // 30.5 passes here and 1.5 is refused below.
        Enter(O->EdResetStateTime, QStringLiteral("30.5"), &TFmOptions::EdResetStateTimeExit);
        QVERIFY(Options().ResetStates);
        QCOMPARE(Options().ResetStateTime, 30.5);
        QVERIFY(F->Dialogs.Messages.empty());
        // A time that orvane-run refuses is refused with its message; the time kept stays, and
        // so does the special run.
        Enter(O->EdRepeatDriveTime, QStringLiteral("00"), &TFmOptions::EdRepeatDriveTimeExit);
        Enter(O->EdRepeatDriveTime, QStringLiteral("1.5"), &TFmOptions::EdRepeatDriveTimeExit);
        Enter(O->EdResetStateTime, QStringLiteral("soon"), &TFmOptions::EdResetStateTimeExit);
        // The three refusals are collected together and must come in the order the boxes were
        // left, each quoting the text as typed. The parentheses around the list keep its commas
        // from splitting the macro's arguments.
        QCOMPARE(
            F->Dialogs.TakeTexts(),
            (QStringList{QStringLiteral("Repeat drivers every must be a whole number of days, 1 or "
                                        "more: \"00\""),
                         QStringLiteral("Repeat drivers every must be a whole number of days, 1 or "
                                        "more: \"1.5\""),
                         QStringLiteral("Reset selected state variables every must be a number "
                                        "greater than 0: \"soon\"")}));
        QCOMPARE(Options().RepeatDriveTime, 365.0);
        QCOMPARE(O->EdRepeatDriveTime->text(), QStringLiteral("365"));
        QCOMPARE(Options().ResetStateTime, 30.5);
        QCOMPARE(O->EdResetStateTime->text(), QStringLiteral("30.5"));
        QVERIFY(!Options().NormalRun && Options().RepeatDrivers && Options().ResetStates);
    }

    void ticked0DaysIsRefusedThereAndAtTheRun() {
        // Ticking Repeat drivers leaves 0 days in its box: leaving the box says so, and a run
        // refuses to start with it (before anything is written).
        F->NameExampleFiles();
        // The special run has to come first: Repeat drivers is disabled during a normal run, and a
        // disabled check box ignores clicks.
        O->RbSpecialRun->click();
        O->CbRepeatDrivers->click();
        QVERIFY(Options().RepeatDrivers);
        QCOMPARE(O->EdRepeatDriveTime->text(), QStringLiteral("0"));
        Enter(O->EdRepeatDriveTime, QStringLiteral("0"), &TFmOptions::EdRepeatDriveTimeExit);
        const QString refusal =
            QStringLiteral("Repeat drivers every must be a whole number of days, 1 or more: \"0\"");
        QCOMPARE(F->Dialogs.TakeTexts(), QStringList{refusal});
        O->BtnOKClick();
        F->Main().BtnRunClick();
        // The first refusal has already been taken out, so exactly one text here means that OK
        // said nothing and the run itself refused.
        QCOMPARE(F->Dialogs.TakeTexts(), QStringList{refusal});
        QVERIFY(!F->Session().RunComplete());
        QVERIFY(!QFile::exists(F->Path(QStringLiteral("run.out"))));
    }

    // Every value orvane-run refuses, the window refuses with the same message, naming the
    // box by its label, and keeps the value it had.
    void theWindowRefusesWhatTheRunnerRefuses_data() {
        // Holds the object name of the box, by which the test finds it; the messages use the
        // visible label instead.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("time step 0")
            << "METimeStep"
            << "0"
            << "Integrator Time Step must be a number greater than 0: \"0\"";
        QTest::newRow("time step -1")
            << "METimeStep"
            << "-1"
            << "Integrator Time Step must be a number greater than 0: \"-1\"";
        QTest::newRow("discrete step 0")
            << "MEDiscreteStep"
            << "0"
            << "Discrete Time Step must be a number greater than 0: \"0\"";
        QTest::newRow("error multiplier 0")
            << "MeErrorMult"
            << "0"
            << "Error Multiplier must be a whole number of 1 or more: \"0\"";
        QTest::newRow("error multiplier -3")
            << "MeErrorMult"
            << "-3"
            << "Error Multiplier must be a whole number of 1 or more: \"-3\"";
        QTest::newRow("output step -1") << "EdOutputTimeStep"
                                        << "-1"
                                        << "Output every must be a number greater than 0: \"-1\"";
        // This box differs from the other steps in accepting 0, which switches periodic writing
        // off, so its message says "greater than or equal to 0".
        QTest::newRow("write every -5")
            << "EdWriteEvery"
            << "-5"
            << "Write output to file every must be a number greater than or equal to 0: \"-5\"";
    }
    void theWindowRefusesWhatTheRunnerRefuses() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // A copy, not a reference: compared with the live options, a reference would always be
        // equal to itself.
        const TRunOptions before = Options();
        auto* edit = O->findChild<QLineEdit*>(box);
        QVERIFY(edit);
        const QString shown = edit->text();
        edit->setText(text);
        // Exactly one of these conditions holds for each row. A row for another box needs its own
        // line here, or no handler runs and the expected message never arrives.
        if (box == QStringLiteral("METimeStep")) O->METimeStepExit();
        if (box == QStringLiteral("MEDiscreteStep")) O->MEDiscreteStepExit();
        if (box == QStringLiteral("MeErrorMult")) O->MeErrorMultExit();
        if (box == QStringLiteral("EdOutputTimeStep")) O->EdOutputTimeStepExit();
        if (box == QStringLiteral("EdWriteEvery")) O->EdWriteEveryExit();
        QCOMPARE(F->Dialogs.TakeTexts(), QStringList{message});
        QCOMPARE(F->Dialogs.Messages.size(), size_t{0});
        // Comparing the options as a whole also catches side effects: a refused "-5" must not make
        // the run special, although an accepted "0" in the same box does.
        QVERIFY(Options() == before);
        QCOMPARE(edit->text(), shown);
    }

    void leavingTheWriteEveryBoxMakesTheRunSpecial() {
        Enter(O->EdWriteEvery, QStringLiteral("0"), &TFmOptions::EdWriteEveryExit);
        // Even the unchanged value 0 switches to a special run; the tick depends on the value and
        // appears once it is above 0.
        QVERIFY(!Options().NormalRun);
        QVERIFY(O->RbSpecialRun->isChecked() && O->CbRepeatDrivers->isEnabled());
        QVERIFY(!O->CbxWriteEvery->isChecked());
        Enter(O->EdWriteEvery, QStringLiteral("30"), &TFmOptions::EdWriteEveryExit);
        QCOMPARE(Options().WriteEvery, 30.0);
        QVERIFY(O->CbxWriteEvery->isChecked());
        Enter(O->EdWriteEvery, QStringLiteral("often"), &TFmOptions::EdWriteEveryExit);
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("Write output to file every must be a number greater "
                                            "than or equal to 0: \"often\"")});
        QCOMPARE(Options().WriteEvery, 30.0);
        // Unticking the box does not switch periodic writing off; "0" does.
        O->CbxWriteEvery->click();
        QCOMPARE(Options().WriteEvery, 30.0);
        Enter(O->EdWriteEvery, QStringLiteral("0"), &TFmOptions::EdWriteEveryExit);
        QCOMPARE(Options().WriteEvery, 0.0);
    }

    void normalRunClearsTheResetMarksAndCancelDoesNotBringThemBack() {
        const TModelState& s = F->State();
        O->RbSpecialRun->click();
        O->CbResetStates->click();
        O->CbHoldStatesConstant->click();
        // The second argument is the hold mark and the third the reset mark, as the checks on
        // Stat[3] and Stat[4] show.
        F->Session().SetStateMarks(3, false, true);
        F->Session().SetStateMarks(4, true, false);
        O->BtnOKClick();
        // Reopening makes the options just accepted the ones Cancel returns to. Without this,
        // Cancel would go back to the state before the special run, with ResetStates off.
        O->show();
        QVERIFY(Options().ResetStates && Options().HoldStatesConstant);
        // Used while the window is open, so that the Cancel below has a change from outside to
        // undo.
        F->Main().MINormalRunClick();
        QVERIFY(!Options().ResetStates && !Options().HoldStatesConstant);
        QVERIFY(!s.Stat[3].Reset);
        QVERIFY2(s.Stat[4].HoldConstant, "hold marks stay");
        O->BtnCancelClick();
        QVERIFY(!O->isVisible());
        // Cancel restores the options but not the marks on the states: ResetStates is on again
        // while state 3 stays unmarked.
        QVERIFY(Options().ResetStates);
        QVERIFY(!s.Stat[3].Reset);
    }

    void endOfRunOutputDisablesTheIntervalBoxes() {
        O->RbOutEndofRunOnly->click();
        QVERIFY(Options().OutputEORonly);
        QVERIFY(!O->EdOutputTimeStep->isEnabled() && !O->EdOutputOffset->isEnabled());
        O->RbOutputIntervals->click();
        QVERIFY(!Options().OutputEORonly);
        QVERIFY(O->EdOutputTimeStep->isEnabled());
    }

    void theOutputOptionsTickFollowsTheOutputOptions() {
        O->CbNoOutputFile->click();
        QVERIFY(!Options().OutputFile);
        QVERIFY2(!F->Main().MIOutOptions->isChecked(),
                 "without an output file and with every other output option at its default");
        // One output option away from its default is enough for the tick, even with the output
        // file still off.
        Enter(O->EdOutputOffset, QStringLiteral("5"), &TFmOptions::EdOutputOffsetExit);
        QVERIFY(F->Main().MIOutOptions->isChecked());
    }

    void defaultsAsksFirst() {
        Enter(O->METimeStep, QStringLiteral("0.5"), &TFmOptions::METimeStepExit);
        // Drops whatever the change to 0.5 reported, so that the question is the first message
        // below.
        F->Dialogs.TakeTexts();
        // Typed but not left, so 7 is never stored. Answering No must still put the stored 0.5
        // back into the box.
        O->METimeStep->setText(QStringLiteral("7"));
        // The reply is set up before the click because the question is asked and answered during
        // it.
        F->Dialogs.Reply(TMsgResult::No);
        O->BtnDefaults->click();
        // Read before TakeTexts, which empties the list of messages.
        QCOMPARE(F->Dialogs.Messages.at(0).Kind, TMsgKind::Warning);
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("Reset ALL options (Run, Output and Time step "
                                            "options) to the default values?")});
        QCOMPARE(Options().Time_Step, 0.5);
        QCOMPARE(O->METimeStep->text(), QStringLiteral("0.5"));
        F->Dialogs.Reply(TMsgResult::Yes);
        O->BtnDefaults->click();
        QVERIFY(Options() == F->State().DefaultRunOptions);
        QCOMPARE(O->METimeStep->text(), QStringLiteral("1"));
    }

    void cancelAndEscapeRestoreButTheCloseBoxKeeps() {
        O->RbSpecialRun->click();
        O->BtnCancel->click();
        QVERIFY(Options().NormalRun);
        QVERIFY(!O->isVisible());
        // Each way of closing starts from a newly shown window, since the one before has hidden
        // it.
        O->show();
        O->RbSpecialRun->click();
        QTest::keyClick(O, Qt::Key_Escape);
        QVERIFY(Options().NormalRun);
        O->show();
        O->RbSpecialRun->click();
        // In a plain QDialog the close box and Escape both end in reject(). Here they must differ:
        // closing keeps the special run that Escape would undo.
        O->close();
        QVERIFY(!Options().NormalRun);
    }

    void theMenuItemChoosesThePage_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("page");
        QTest::newRow("time steps") << "MITimeSteps"
                                    << "TsTimeSteps";
        QTest::newRow("special run") << "MISpecialRun"
                                     << "TsRunOptions";
        QTest::newRow("output options") << "MIOutOptions"
                                        << "TsOutputOptions";
    }
    void theMenuItemChoosesThePage() {
        QFETCH(QString, item);
        QFETCH(QString, page);
        // init has already shown the window; it is hidden so that the menu item can open it
        // itself, as a modal window.
        O->hide();
        QString shown;
        // Has to be set up before the menu call, which does not return until the modal window
        // closes. The callback notes the page while the window is open and then clicks OK, without
        // which the test would wait forever.
        OnNextModal<TFmOptions>([&](TFmOptions* o) {
            shown = o->PcOptions->currentWidget()->objectName();
            o->BtnOK->click();
        });
        // The action is passed along because all three items share this handler, which picks the
        // page from the item it receives.
        F->Main().MIOpenOptionsClick(F->Main().findChild<QAction*>(item));
        QCOMPARE(shown, page);
        QCOMPARE(F->Main().LastItem->objectName(), item);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the generated moc code is included after
// it, where the full declaration is visible.
QTEST_MAIN(TestOptions)
#include "options_test.moc"
