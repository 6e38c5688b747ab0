// Every window of the program can be read and driven by assistive technology and the
// keyboard.
#include "app/appfixture.h"
#include "ui/accessibility.h"

#include "analysiswindows/calibrationform.h"
#include "analysiswindows/sensitivityform.h"
#include "display/display.h"
#include "display/paramlist.h"
#include "display/scaledlg.h"
#include "display/seriesform.h"
#include "editors/drivereditor.h"
#include "editors/parametereditor.h"
#include "editors/statewindow.h"
#include "shell/aboutbox.h"
#include "shell/options.h"
#include "shell/progressbar.h"
#include "shell/reloaddlg.h"
#include "shell/trouble.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using namespace orvane;
using namespace orvane::test;

// Drives the windows as a screen reader or a keyboard user would and checks what comes back. Every
// test slot builds its own TAppFixture, so a setting changed in one test can't leak into another.
// The naming tests pass each window to AccessibilityProblems, which must return an empty list, and
// then compare selected names and descriptions word for word. The keyboard tests wait for the
// window to be active, send key events and look at which widget holds the focus, or at the model
// state the keys changed.
class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    // The problems found in one window are joined into a single failure message, so they show up
    // together. The exact names are compared afterwards because a control can have a name and
    // still have the wrong one.
    void everyControlHasAName() {
        TAppFixture f;
        const TShellWindows& w = f.Windows();
        for (QWidget* window : std::initializer_list<QWidget*>{
                 w.FmShellMain, w.FmOptions, w.FmAbout, w.FmTrouble, w.FmProgress, w.DlgReload}) {
            const QStringList problems = AccessibilityProblems(window);
            QVERIFY2(problems.isEmpty(),
                     qPrintable(window->objectName() + QStringLiteral(": ") + problems.join('\n')));
        }
        QCOMPARE(AccessibleName(w.FmShellMain->ParamBox), QStringLiteral("Parameter File"));
        QCOMPARE(AccessibleName(w.FmShellMain->BtnRun), QStringLiteral("Run"));
        QCOMPARE(AccessibleName(w.FmOptions->EdRepeatDriveTime),
                 QStringLiteral("Repeat drivers every"));
        QCOMPARE(AccessibleName(w.FmOptions->METimeStep), QStringLiteral("Integrator Time Step"));
    }

    void theDisplayWindowAndItsDialogsAreNamedAndRead() {
        TAppFixture f;
        auto* d = f.Window<TFmDisplayOutput>();
        QVERIFY(d);
        for (QWidget* window : std::initializer_list<QWidget*>{d, d->FmSeries, d->DlgScale,
                                                               d->QuickEdit->FmParamList}) {
            const QStringList problems = AccessibilityProblems(window);
            QVERIFY2(problems.isEmpty(),
                     qPrintable(window->objectName() + QStringLiteral(": ") + problems.join('\n')));
        }
        // The parameter boxes are named by their labels, the placeholder or the symbol.
        QCOMPARE(AccessibleName(d->QuickEdit->LblEdPar[0]), QStringLiteral("Parameter 1"));
        const QString symbol = QString::fromStdString(f.State().Par[3].Symbol);
        // AssignParBox counts the boxes from 1 while LblEdPar is indexed from 0, so box 2 is
        // LblEdPar[1]. Once it holds a symbol, that symbol replaces the numbered name an empty box
        // has, as box 1 showed above.
        d->QuickEdit->AssignParBox(2, symbol);
        QCOMPARE(AccessibleName(d->QuickEdit->LblEdPar[1]), symbol);
        QCOMPARE(AccessibleName(d->LbxSeriesSelect),
                 QStringLiteral("Select a maximum of 10 series to plot."));
        // The series list reads its items.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d->LbxSeriesSelect);
        // The child count must equal the item count for child(i) and item(i) to stand for the same
        // row.
        QCOMPARE(list->childCount(), d->LbxSeriesSelect->count());
        QCOMPARE(list->child(0)->text(QAccessible::Name), d->LbxSeriesSelect->item(0)->text());
        // The chart says which series it shows against which x series.
        const QString leaf = QString::fromStdString(f.State().Stat[1].Name);
        // Selecting the item is not enough: the chart's name and description are read after
        // UpdateChart has plotted the selection. An exact match is needed, as a partial one could
        // pick another series whose name contains this one.
        d->LbxSeriesSelect->findItems(leaf, Qt::MatchExactly).first()->setSelected(true);
        d->UpdateChart();
        QCOMPARE(AccessibleName(d->Chart->ChOutput),
                 QStringLiteral("Chart of 1 series against Time"));
        QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(d->Chart->ChOutput);
        // The expected text takes the value axis label from the chart itself, so this checks that
        // the description agrees with what is drawn and not a fixed unit.
        QCOMPARE(chart->text(QAccessible::Description),
                 QStringLiteral("Series shown against Time: ") + leaf +
                     QStringLiteral(". Values: ") + d->Chart->ChOutput->yAxis->label() + '.');
    }

    // DisplayOutput doesn't return until the window is closed, so the keystrokes are sent from a
    // handler registered beforehand. The handler copies what it sees into the locals declared
    // here, and the checks after DisplayOutput read them; chooserOpened also proves that the
    // handler got as far as F4.
    void theDisplayWindowIsDrivenFromTheKeyboard() {
        TAppFixture f;
        auto* d = f.Window<TFmDisplayOutput>();
        bool chooserOpened = false;
        QList<QWidget*> chain;
        int selected = -1;
        QString xTitle;
        OnNextModal<TFmDisplayOutput>([&](TFmDisplayOutput* w) {
            QVERIFY(QTest::qWaitForWindowActive(w));
            // Space picks a series in the list; Alt+U updates the chart.
            w->LbxSeriesSelect->setFocus();
            // NoUpdate makes row 0 current without selecting it. The selection counted below can
            // then only come from the Space key.
            w->LbxSeriesSelect->setCurrentRow(0, QItemSelectionModel::NoUpdate);
            QTest::keyClick(w->LbxSeriesSelect, Qt::Key_Space);
            selected = int(w->LbxSeriesSelect->selectedItems().size());
            QTest::keySequence(w, QKeySequence(QStringLiteral("Alt+U")));
            QTRY_VERIFY(
                !w->Chart->ChOutput->xAxis->label().isEmpty()); // a button clicks after a flash
            xTitle = w->Chart->ChOutput->xAxis->label();
            // The focused widget is recorded before each Tab, so the starting control is part of
            // the chain. Only membership is checked later, so passing a control twice does no harm
            // and the order is left open.
            for (int i = 0; i < 16; ++i) {
                chain << QApplication::focusWidget();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            // A label's accelerator leads to its box; F4 there opens the chooser.
            QTest::keySequence(w, QKeySequence(QStringLiteral("Alt+2")));
            QCOMPARE(QApplication::focusWidget(), w->QuickEdit->LblEdPar[1]);
            // The chooser's handler has to be registered before F4 is sent, because it must be
            // waiting when the chooser opens. Its Escape closes only the chooser; the Escape after
            // it goes to the display window and lets DisplayOutput return.
            OnNextModal<TFmParamList>([&](TFmParamList* chooser) {
                chooserOpened = true;
                QTest::keyClick(chooser, Qt::Key_Escape);
            });
            QTest::keyClick(w->QuickEdit->LblEdPar[1], Qt::Key_F4);
            QTest::keyClick(w, Qt::Key_Escape);
        });
        d->DisplayOutput(TDisplayStyle::dsChart);
        QVERIFY(chooserOpened);
        QCOMPARE(selected, 1);
        QCOMPARE(xTitle, QStringLiteral("Time [days]"));
        QVERIFY(!d->isVisible());
        // The casts give the braced list a single element type; the members are pointers to
        // different widget classes, from which the loop could not deduce one.
        for (QWidget* control :
             {static_cast<QWidget*>(d->LbxSeriesSelect), static_cast<QWidget*>(d->BtnUpdateChart),
              static_cast<QWidget*>(d->BtnClearSeries), static_cast<QWidget*>(d->BtnCloseDisplay),
              static_cast<QWidget*>(d->QuickEdit->LblEdPar[0]),
              static_cast<QWidget*>(d->QuickEdit->LblEdPar[3]),
              static_cast<QWidget*>(d->QuickEdit->CbxStates),
              static_cast<QWidget*>(d->QuickEdit->BtnRun)})
            QVERIFY2(chain.contains(control), qPrintable(control->objectName()));
    }

    void theMainWindowIsDrivenFromTheKeyboard() {
        TAppFixture f;
        TFmShellMain& m = f.Main();
        m.show();
        // Shortcuts and focusWidget() depend on the active window, so no key may be sent before
        // this wait succeeds.
        QVERIFY(QTest::qWaitForWindowActive(&m));
        // The labels' accelerators lead to their boxes, Tab through the rest.
        QTest::keySequence(&m, QKeySequence(QStringLiteral("Alt+D")));
        QCOMPARE(QApplication::focusWidget(), m.DriverBox);
        QTest::keySequence(&m, QKeySequence(QStringLiteral("Alt+T")));
        QCOMPARE(QApplication::focusWidget(), m.MEStopTime);
        QList<QWidget*> chain;
        // Focus is set explicitly because the accelerators above moved it to the stop time box;
        // the eight recorded steps then start from a known control.
        m.ParamBox->setFocus();
        for (int i = 0; i < 8; ++i) {
            chain << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (QWidget* control :
             {static_cast<QWidget*>(m.ParamBox), static_cast<QWidget*>(m.DriverBox),
              static_cast<QWidget*>(m.OutputBox), static_cast<QWidget*>(m.MEStartTime),
              static_cast<QWidget*>(m.MEStopTime), static_cast<QWidget*>(m.BtnReload),
              static_cast<QWidget*>(m.BtnCloseShell)})
            QVERIFY2(chain.contains(control), qPrintable(control->objectName()));

        // Every accelerator of the window leads to one place: its labels, buttons and menus.
        QMap<QChar, QString> taken;
        // Reads the character after the first ampersand in lower case, so "&Run" and "&reload"
        // would both claim r and clash. Captions with no ampersand, or with one at the very end,
        // claim nothing.
        const auto take = [&](const QString& caption, const QString& owner) {
            const qsizetype amp = caption.indexOf(QLatin1Char('&'));
            if (amp < 0 || amp + 1 >= caption.size()) return;
            const QChar key = caption.at(amp + 1).toLower();
            // On a clash this returns from the lambda alone, so the test is marked as failed but
            // the remaining captions are still compared. The first owner keeps the key.
            QVERIFY2(
                !taken.contains(key),
                qPrintable(QStringLiteral("Alt+%1: %2 and %3").arg(key, taken.value(key), owner)));
            taken.insert(key, owner);
        };
        for (QLabel* label : m.centralWidget()->findChildren<QLabel*>())
            take(label->text(), label->objectName());
        for (QPushButton* button : m.centralWidget()->findChildren<QPushButton*>())
            take(button->text(), button->objectName());
        // Only the menu bar's own entries share the Alt keys with the labels and buttons; items
        // inside a menu are left out, since their letters work only while that menu is open.
        for (QAction* menu : m.menuBar()->actions()) take(menu->text(), menu->objectName());
    }

    void tabFromATickLeadsToItsDaysBox() {
        TAppFixture f;
        TFmOptions* o = f.Windows().FmOptions;
        o->RbSpecialRun->setChecked(true);
        o->show();
        QVERIFY(QTest::qWaitForWindowActive(o));
        // A widget on a hidden tab page can't take the focus, so the page must be current before
        // setFocus is called on its tick boxes.
        o->PcOptions->setCurrentWidget(o->TsRunOptions);
        o->CbRepeatDrivers->setFocus();
        QTest::keyClick(o->CbRepeatDrivers, Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() == o->EdRepeatDriveTime,
                 qPrintable(QApplication::focusWidget()->objectName()));
        o->CbResetStates->setFocus();
        QTest::keyClick(o->CbResetStates, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), o->EdResetStateTime);
        o->BtnCancelClick();
    }

    void theAnalysisWindowsControlsHaveNames() {
        TAppFixture f;
        // The cast yields null if the link is empty or holds another class, which the check below
        // turns into a failure before either window is used.
        auto* calibration = dynamic_cast<TFmCalibration*>(f.App->Context().Links.Calibration);
        auto* sensitivity = dynamic_cast<TFmSensitivity*>(f.App->Context().Links.Sensitivity);
        QVERIFY(calibration && sensitivity);
        for (QWidget* window : std::initializer_list<QWidget*>{calibration, sensitivity}) {
            const QStringList problems = AccessibilityProblems(window);
            QVERIFY2(problems.isEmpty(),
                     qPrintable(window->objectName() + QStringLiteral(": ") + problems.join('\n')));
        }
        // The three algorithms are read by their captions.
        for (const char* name : {"RbLocal", "RbBobyqa", "RbGlobal"}) {
            // The buttons are looked up by object name, so a renamed one gives null and fails with
            // that name in the message. The expected text comes from each button's own caption
            // without its accelerator mark, so rewording a caption doesn't break the test.
            auto* button = calibration->findChild<QRadioButton*>(QString::fromLatin1(name));
            QVERIFY2(button, name);
            QCOMPARE(AccessibleName(button), StripAccelerator(button->text()).trimmed());
        }
    }

    void theEditorsControlsHaveNames() {
        TAppFixture f;
        auto* data = f.Window<TDataForm>();
        auto* parameters = f.Window<TFmParameter>();
        auto* drivers = f.Window<TFmNote>();
        // The pointers are checked first, since the loop and the name checks below dereference
        // them.
        QVERIFY(data && parameters && drivers);
        for (QWidget* window : std::initializer_list<QWidget*>{data, parameters, drivers}) {
            const QStringList problems = AccessibilityProblems(window);
            QVERIFY2(problems.isEmpty(),
                     qPrintable(window->objectName() + QStringLiteral(": ") + problems.join('\n')));
        }
        QCOMPARE(AccessibleName(parameters->BtnProcessVar), QStringLiteral("Show Processes"));
        QCOMPARE(AccessibleName(parameters->SgParameter), QStringLiteral("Parameters"));
        QCOMPARE(AccessibleName(drivers->BtnChooseFile), QStringLiteral("Choose Driver File"));
    }

    void theStateWindowIsDrivenFromTheKeyboard() {
        TAppFixture f;
        auto* data = f.Window<TDataForm>();
        QVERIFY(data);
        data->FillStates();
        data->show();
        QVERIFY(QTest::qWaitForWindowActive(data));
        data->StringGrid1->setFocus();
        // Space ticks the current mark; Tab leaves the grid for the buttons; Alt+C cancels.
        QTest::keyClick(data->StringGrid1, Qt::Key_Space);
        // The tick reaches the model at once, before any button is pressed. That makes the last
        // check meaningful: cancelling has to undo a change already made, not merely discard one.
        QVERIFY(f.State().Stat[1].Reset);
        QTest::keyClick(data->StringGrid1, Qt::Key_Tab);
        // Either button will do, as the point is that Tab leaves the grid instead of moving from
        // cell to cell.
        QVERIFY(QApplication::focusWidget() == data->BtnOK ||
                QApplication::focusWidget() == data->BtnCancel);
        QTest::keySequence(data, QKeySequence(QStringLiteral("Alt+C")));
        // The wait is needed because a button's accelerator clicks it after a short delay, so the
        // window is still visible just after the key is sent.
        QTRY_VERIFY(!data->isVisible());
        QVERIFY(!f.State().Stat[1].Reset);
    }
};

QTEST_MAIN(TestAccessibility)
#include "accessibility_test.moc"
