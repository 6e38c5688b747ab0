// Every window of the program can be read and driven by assistive technology and the
// keyboard.
#include "accessibility.h"
#include "shellfixture.h"

#include "editors/data.h"
#include "editors/note.h"
#include "editors/parameter.h"
#include "shell/aboutbox.h"
#include "shell/options.h"
#include "shell/progressbar.h"
#include "shell/reloaddlg.h"
#include "shell/trouble.h"

#include <QPushButton>
#include <QTest>

using namespace orvane;
using namespace orvane::test;

// Checks with AccessibilityProblems that the controls of the shell windows and the editors carry
// names, then works the main window and the state window by key presses alone. Each test builds
// its own TShellFixture, so focus, marks and model state do not pass from one test to the next.
// The keyboard tests show a window, wait until it is active, set a starting focus and then follow
// where the keys lead.
class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void everyControlHasAName() {
        TShellFixture f;
        const TShellWindows& w = f.Windows();
        for (QWidget* window : std::initializer_list<QWidget*>{
                 w.FmShellMain, w.FmOptions, w.FmAbout, w.FmTrouble, w.FmProgress, w.DlgReload}) {
            // The problems come back as a list and are joined into the failure message, so one
            // failure names all that was found in that window.
            const QStringList problems = AccessibilityProblems(window);
            QVERIFY2(problems.isEmpty(),
                     qPrintable(window->objectName() + QStringLiteral(": ") + problems.join('\n')));
        }
        // A name can be present and still be wrong, so a few are compared with their exact text.
        QCOMPARE(AccessibleName(w.FmShellMain->ParamBox), QStringLiteral("Parameter File"));
        QCOMPARE(AccessibleName(w.FmShellMain->BtnRun), QStringLiteral("Run"));
        QCOMPARE(AccessibleName(w.FmOptions->EdRepeatDriveTime),
                 QStringLiteral("Repeat drivers every"));
        QCOMPARE(AccessibleName(w.FmOptions->METimeStep), QStringLiteral("Integrator Time Step"));
    }

    void theMainWindowIsDrivenFromTheKeyboard() {
        TShellFixture f;
        TFmShellMain& m = f.Main();
        m.show();
        // Key sequences and focusWidget() depend on the active window, so no key is sent before
        // this wait succeeds.
        QVERIFY(QTest::qWaitForWindowActive(&m));
        // The labels' accelerators lead to their boxes, Tab through the rest.
        QTest::keySequence(&m, QKeySequence(QStringLiteral("Alt+D")));
        QCOMPARE(QApplication::focusWidget(), m.DriverBox);
        QTest::keySequence(&m, QKeySequence(QStringLiteral("Alt+T")));
        QCOMPARE(QApplication::focusWidget(), m.MEStopTime);
        QList<QWidget*> chain;
        m.ParamBox->setFocus();
        // The focused widget is noted before each Tab, so ParamBox is the first entry. Eight
        // entries for the seven controls below leave room for one other stop, and the order of the
        // stops is not checked.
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
    }

    void theEditorsControlsHaveNames() {
        TShellFixture f;
        const TShellWindows& w = f.Windows();
        auto* data = dynamic_cast<TDataForm*>(w.StateWindow);
        auto* parameters = dynamic_cast<TFmParameter*>(w.ParameterEditor);
        auto* drivers = dynamic_cast<TFmNote*>(w.DriverEditor);
        // A failed cast gives null, so the three pointers are checked before they are used.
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
        TShellFixture f;
        auto* data = dynamic_cast<TDataForm*>(f.Windows().StateWindow);
        QVERIFY(data);
        data->FillStates();
        data->show();
        QVERIFY(QTest::qWaitForWindowActive(data));
        data->StringGrid1->setFocus();
        // Space ticks the current mark; Tab leaves the grid for the buttons; Alt+C cancels.
        QTest::keyClick(data->StringGrid1, Qt::Key_Space);
        // The tick reaches the model state at once, before OK, so Cancel has to take it back.
        QVERIFY(f.State().Stat[1].Reset);
        QTest::keyClick(data->StringGrid1, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() == data->BtnOK ||
                QApplication::focusWidget() == data->BtnCancel);
        QTest::keySequence(data, QKeySequence(QStringLiteral("Alt+C")));
        // The window may close only after further events, so this waits for it before the mark is
        // read again.
        QTRY_VERIFY(!data->isVisible());
        QVERIFY(!f.State().Stat[1].Reset);
    }
};

QTEST_MAIN(TestAccessibility)
#include "accessibility_test.moc"
