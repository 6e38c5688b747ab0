// Every window of the program can be read and driven by assistive technology and the
// keyboard.
#include "accessibility.h"
#include "shellfixture.h"

#include "shell/aboutbox.h"
#include "shell/options.h"
#include "shell/progressbar.h"
#include "shell/reloaddlg.h"
#include "shell/trouble.h"

#include <QPushButton>
#include <QTest>

using namespace orvane;
using namespace orvane::test;

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void everyControlHasAName() {
        TShellFixture f;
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

    void theMainWindowIsDrivenFromTheKeyboard() {
        TShellFixture f;
        TFmShellMain& m = f.Main();
        m.show();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        // The labels' accelerators lead to their boxes, Tab through the rest.
        QTest::keySequence(&m, QKeySequence(QStringLiteral("Alt+D")));
        QCOMPARE(QApplication::focusWidget(), m.DriverBox);
        QTest::keySequence(&m, QKeySequence(QStringLiteral("Alt+T")));
        QCOMPARE(QApplication::focusWidget(), m.MEStopTime);
        QList<QWidget*> chain;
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
    }
};

QTEST_MAIN(TestAccessibility)
#include "accessibility_test.moc"
