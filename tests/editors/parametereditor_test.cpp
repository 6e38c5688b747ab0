// The parameter editor: its grid, Show/Update Processes in the process view beside it with a
// good, a missing and a malformed driver file, OK and Cancel, and values that are not
// numbers.
#include "app/appfixture.h"
#include "gridinput.h"

#include "editors/parametereditor.h"
#include "editors/statewindow.h"
#include "files/fileio.h"
#include "model/equations.h"
#include "model/numtext.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <cstring>
#include <functional>

using namespace orvane;
using namespace orvane::test;

namespace {

// Missing alone means that the calculation went on with drivers loaded earlier; followed by
// NotCalculated it means that there were none to fall back on.
const QString Missing = QStringLiteral("Cannot read driver file. File does not exist.");
const QString NotCalculated =
    QStringLiteral("Invalid Parameter. Process values were not calculated.");

// Compares elements 1 to count, as the arrays are used from index 1. The comparison is by bits: a
// NaN equals the same NaN, while 0.0 and -0.0 differ, so a pass means exactly the same result.
bool SameValues(const ProcessArray& a, const ProcessArray& b, int count) {
    for (int i = 1; i <= count; ++i)
        if (std::memcmp(&a[i].Value, &b[i].Value, sizeof(double)) != 0) return false;
    return true;
}

} // namespace

// Each test works the modal editor through WithEditor and then checks the session, because what OK
// and Cancel leave behind shows only after the editor has closed.
class TestParameterEditor : public QObject {
    Q_OBJECT

private:
    // Owns the application under test. P and D, the editor and the process view, are borrowed from
    // it and are renewed by init for each test and data row.
    std::unique_ptr<TAppFixture> F;
    TFmParameter* P = nullptr;
    TDataForm* D = nullptr;

    const TModelState& S() { return F->State(); }
    TSession& Session() { return F->Session(); }

    // Opens the editor from the Edit menu and lets `act` work it. An editor that `act`
    // leaves open is cancelled, so that no test waits for it.
    void WithEditor(const std::function<void(TFmParameter*)>& act) {
        // The menu call returns only when the modal editor has closed, so the work on it is
        // registered beforehand and runs while the editor is open. The flag catches an editor that
        // never appeared; without it a test could pass without checking anything.
        bool opened = false;
        OnNextModal<TFmParameter>([&](TFmParameter* p) {
            opened = true;
            // A failed QVERIFY inside act returns from act early. The guard still runs then and
            // closes the editor, so that the menu call can return.
            const auto cancel = qScopeGuard([p] {
                if (p->isVisible()) p->BtnCancelClick();
            });
            act(p);
        });
        F->Main().MIEditParamClick();
        QVERIFY(opened);
        QVERIFY(!P->isVisible());
    }

    // The processes the editor should show: the drivers of the driver file at CalTime, the
    // states as they are and the parameters given.
    std::unique_ptr<ProcessArray> Expected(const ParamArray& par) {
        // Calculates in a state of its own, so that the session's Proc, which the result is
        // compared with, is not touched. The result is null when the driver file cannot be opened,
        // hence the callers' check before they use it.
        auto s = std::make_unique<TModelState>();
        s->Par = par;
        s->Stat = S().Stat;
        TDriverList lines;
        if (!OpenDriverFile(S().DriverFilename, lines)) return nullptr;
        TDriverLookup lookup(lines, s->ModelDef.NumDrive);
        // Reads the drivers from the file again instead of taking the session's, so that the
        // comparison also covers the editor's own lookup at CalTime.
        lookup.GetCurrentDrivers(S().CalTime, s->Drive);
        Processes(S().CalTime, S().CalTime, s->Drive, s->Par, s->Stat, s->Proc, false, false);
        // A copy, because the state it comes from ends with this function.
        return std::make_unique<ProcessArray>(s->Proc);
    }

private slots:
    void init() {
        F = std::make_unique<TAppFixture>();
        P = F->Window<TFmParameter>();
        D = F->Window<TDataForm>();
        QVERIFY(P && D);
    }
    void cleanup() {
        // Reports dialogs that no test expected. It has to come before the reset, since the record
        // belongs to the fixture.
        QVERIFY2(F->Dialogs.Unexpected.isEmpty(), qPrintable(F->Dialogs.Unexpected.join('\n')));
        F.reset();
    }

    // Show Processes needs both a parameter file and a driver file. The grid itself must be
    // complete in all three cases, even with no file named.
    void theGridShowsEveryParameter_data() {
        QTest::addColumn<bool>("paramFile");
        QTest::addColumn<bool>("driverFile");
        QTest::newRow("both files") << true << true;
        QTest::newRow("no driver file") << true << false;
        QTest::newRow("no files") << false << false;
    }
    void theGridShowsEveryParameter() {
        QFETCH(bool, paramFile);
        QFETCH(bool, driverFile);
        if (paramFile) F->NameParamFile(F->Example(QStringLiteral("temperate-forest.par")));
        if (driverFile) F->NameDriverFile(F->Example(QStringLiteral("seattle_2012_2015.drr")));
        // Values that try the number format: a plain fraction, a larger number, one small enough
        // for an exponent (1E-7) and a third, which is cut at 15 digits.
        Session().SetParameter(1, 0.5);
        Session().SetParameter(2, 1234.5);
        Session().SetParameter(3, 1e-7);
        Session().SetParameter(4, 1.0 / 3.0);
        WithEditor([&](TFmParameter* p) {
            QCOMPARE(p->windowTitle(), QStringLiteral("Edit Parameters - File: ") +
                                           (paramFile ? ToQString(S().ParamFilename)
                                                      : QStringLiteral("None Specified")));
            QCOMPARE(p->BtnProcessVar->isEnabled(), paramFile && driverFile);
            QCOMPARE(p->BtnProcessVar->text(), QStringLiteral("&Show Processes"));
            QCOMPARE(p->BtnOK->text(), QStringLiteral("&OK"));
            QCOMPARE(p->BtnCancel->text(), QStringLiteral("&Cancel"));
            QCOMPARE(p->size(), QSize(626, 371));
            QCOMPARE(p->minimumSize(), QSize(500, 50));
            TGridView* grid = p->SgParameter;
            QAbstractItemModel* m = grid->model();
            // Grid rows count from 0 and parameters from 1, so row 108 shows Par[109], the last
            // one. The same shift applies wherever a test types into a row and then looks at Par.
            QCOMPARE(m->rowCount(), 109);
            const QStringList titles = {"Parameter Symbol", "Parameter Name", "Parameter Value",
                                        "Parameter Units"};
            QCOMPARE(m->columnCount(), 4);
            for (int c = 0; c < 4; ++c)
                QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), titles[c]);
            const QStringList values = {"0.5", "1234.5", "1E-7", "0.333333333333333"};
            for (int r = 0; r < 4; ++r) QCOMPARE(CellText(grid, r, 2), values[r]);
            QCOMPARE(CellText(grid, 108, 0), ToQString(S().Par[109].Symbol));
            QCOMPARE(CellText(grid, 108, 1), ToQString(S().Par[109].Name));
            QCOMPARE(CellText(grid, 108, 3), ToQString(S().Par[109].Units));
            // The editor opens on the first value, so that a user can start typing without
            // choosing a cell.
            QCOMPARE(grid->currentIndex(), m->index(0, 2));
            for (int c = 0; c < 4; ++c) {
                // Only the value column can be edited. The other three and their headers carry a
                // background colour that sets them apart.
                QCOMPARE(m->index(5, c).flags().testFlag(Qt::ItemIsEditable), c == 2);
                QCOMPARE(m->index(5, c).data(Qt::BackgroundRole).isValid(), c != 2);
                QCOMPARE(m->headerData(c, Qt::Horizontal, Qt::BackgroundRole).isValid(), c != 2);
            }
            // Other cells can be selected but offer no editor.
            QVERIFY(!TypeInto(grid, 5, 1, QStringLiteral("x")));
            QCOMPARE(grid->currentIndex(), m->index(5, 1));
            // The columns fill the grid's width, each at least as wide as its texts.
            int width = 0;
            for (int c = 0; c < 4; ++c) {
                // One pixel of tolerance is allowed when the width is shared out among the
                // columns.
                QVERIFY(grid->columnWidth(c) >= grid->ContentWidth(c) - 1);
                width += grid->columnWidth(c);
            }
            QVERIFY(width >= grid->viewport()->width());
            // An edit that is cancelled is not there at the next opening.
            QVERIFY(TypeInto(grid, 0, 2, QStringLiteral("9")));
            p->BtnCancel->click();
        });
        // Set between the two openings, so the second must read the session afresh: "2" is neither
        // the cancelled 9 nor the 0.5 shown at first.
        Session().SetParameter(1, 2);
        WithEditor([&](TFmParameter* p) {
            QCOMPARE(CellText(p->SgParameter, 0, 2), QStringLiteral("2"));
            p->BtnCancel->click();
        });
        QVERIFY(F->Dialogs.Messages.empty());
    }

    void theFindBoxShowsOnlyTheParametersItNames() {
        F->NameParamFile(F->Example(QStringLiteral("temperate-forest.par")));
        WithEditor([&](TFmParameter* p) {
            // The box hides rows instead of removing them, so a row number still leads to the same
            // parameter while the grid is filtered. This collects the symbols of the rows left
            // visible.
            const auto shown = [p] {
                QStringList symbols;
                for (int row = 0; row < p->SgParameter->model()->rowCount(); ++row)
                    if (!p->SgParameter->isRowHidden(row))
                        symbols << p->SgParameter->model()->index(row, 0).data().toString();
                return symbols;
            };
            // Part of a symbol is enough and case does not matter: "RESP_m" finds resp_mic.
            QTest::keyClicks(p->EdSearch, QStringLiteral("RESP_m"));
            QCOMPARE(shown(), QStringList{QStringLiteral("resp_mic")});
            // By name too: "activation energy" names two parameters.
            p->EdSearch->setText(QStringLiteral("activation energy"));
            QCOMPARE(shown(), (QStringList{QStringLiteral("Ea"), QStringLiteral("Eaphos")}));
            p->EdSearch->clear();
            QCOMPARE(shown().size(), 109);
        });
    }

    // Follows one editing session: show the processes, update them after another edit, close and
    // reopen the view, then cancel. The session must end as it was before the editor opened.
    void processesAreComputedWithTheEditedValuesBesideTheEditor() {
        F->NameExampleFiles();
        F->SetTimes(QStringLiteral("40"), QStringLiteral("50"));
        // After a run, with the states of the parameter file again.
        const auto start = std::make_unique<StateArray>(S().Stat);
        F->Main().BtnRunClick();
        Session().RestoreStates(*start);
        QVERIFY(Session().RunComplete());
        const auto original = std::make_unique<ParamArray>(S().Par);
        const double resid = Session().CurrentResid();
        WithEditor([&](TFmParameter* p) {
            // The drivers are looked up at this time, so the start time set above decides which
            // ones both the editor and Expected use.
            QCOMPARE(S().CalTime, 40.0);
            TGridView* grid = p->SgParameter;
            // Row 10 is Par[11], checked below.
            QVERIFY(TypeInto(grid, 10, 2, QStringLiteral("0.75")));
            p->BtnProcessVar->click();
            // The process view is open beside the modal editor and shows the processes of
            // the edited parameters.
            QVERIFY(D->isVisible());
            QCOMPARE(D->DataShowing, TDataType::dtProcess);
            // The view must open without taking over: the editor stays the modal window while both
            // are on the screen.
            QCOMPARE(QApplication::activeModalWidget(), p);
            QCOMPARE(p->BtnProcessVar->text(), QStringLiteral("&Update Processes"));
            QCOMPARE(p->BtnProcessVar->accessibleName(), QStringLiteral("Update Processes"));
            // Show Processes puts the edited values into the session while the editor is still
            // open. That is why Cancel later has to bring the old ones back, not just close the
            // window.
            QCOMPARE(S().Par[11].Value, 0.75);
            auto expected = Expected(S().Par);
            QVERIFY(expected && SameValues(S().Proc, *expected, 201));
            QCOMPARE(CellText(D->StringGrid1, 150, 2), NumberText(S().Proc[151].Value));
            // The two windows must not cover each other, unless the screen is too narrow to hold
            // them side by side.
            QVERIFY(!D->geometry().intersects(p->geometry()) ||
                    D->screen()->availableGeometry().width() <
                        D->frameGeometry().width() + p->frameGeometry().width());

            // Update Processes takes the next edit.
            QVERIFY(TypeInto(grid, 20, 2, QStringLiteral("2.5e-1")));
            // The first edit stays in force: Expected takes the whole of Par, with both 0.75 and
            // 0.25 in it.
            p->BtnProcessVar->click();
            QCOMPARE(S().Par[21].Value, 0.25);
            expected = Expected(S().Par);
            QVERIFY(expected && SameValues(S().Proc, *expected, 201));
            QVERIFY(F->Dialogs.Messages.empty());

            // The process view takes a click while the editor is modal: its Close button
            // closes it, and Show Processes opens it again.
            QWindow* view = D->windowHandle();
            QVERIFY(view);
            QTest::mouseClick(view, Qt::LeftButton, {},
                              D->BtnCancel->mapTo(D, D->BtnCancel->rect().center()));
            // The click is handled through the event loop, so the view may close a little later.
            QTRY_VERIFY(!D->isVisible());
            p->BtnProcessVar->click();
            QVERIFY(D->isVisible());
            p->BtnCancel->click();
        });
        // Cancel brings back the parameters and closes the process view; the main window
        // changes nothing.
        QVERIFY(!D->isVisible());
        // Both edits had been stored by the button, so equal parameters here show that Cancel
        // undid them.
        QVERIFY(S().Par == *original);
        QCOMPARE(P->BtnProcessVar->text(), QStringLiteral("&Show Processes"));
        // Values that were tried and taken back leave nothing to save, and the finished run and
        // its residual still belong to the parameters.
        QVERIFY(!Session().NeedToSavePar());
        QVERIFY(Session().RunComplete());
        QCOMPARE(Session().CurrentResid(), resid);
    }

    // The outcome depends on whether drivers were loaded earlier in the same editor. If so, a
    // missing file is reported but the calculation goes on with them; if not, Proc stays as it
    // was. A file that is there but unusable gives only the second message.
    void aMissingOrBadDriverFileIsReported_data() {
        QTest::addColumn<QByteArray>("drivers"); // the file's text; empty: no file
        QTest::addColumn<bool>("loadedBefore");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("calculated");
        QTest::newRow("missing, nothing loaded before")
            << QByteArray() << false << QStringList{Missing, NotCalculated} << false;
        QTest::newRow("missing, loaded before")
            << QByteArray() << true << QStringList{Missing} << true;
        QTest::newRow("a value that is not a number")
            << QByteArray("Time, a, b, c, d, e, f\r\ndays, u, u, u, u, u, u\r\n"
                          "1, 8.9, 1, abc, 0, 0, 0\r\n")
            << false << QStringList{NotCalculated} << false;
        // Two header lines alone hold no time to look up drivers for, so nothing can be
        // calculated.
        QTest::newRow("no data row") << QByteArray("Time, a, b, c, d, e, f\r\ndays, u\r\n") << false
                                     << QStringList{NotCalculated} << false;
    }
    void aMissingOrBadDriverFileIsReported() {
        QFETCH(QByteArray, drivers);
        QFETCH(bool, loadedBefore);
        QFETCH(QStringList, messages);
        QFETCH(bool, calculated);
        F->NameExampleFiles();
        const QString driverFile = ToQString(S().DriverFilename);
        WithEditor([&](TFmParameter* p) {
            // A first calculation with the good file loads the drivers; it has to succeed
            // silently, so that the messages compared below come from the second click alone.
            if (loadedBefore) {
                p->BtnProcessVar->click();
                QVERIFY(F->Dialogs.Messages.empty());
                // A new value, so that a computation shows in the processes.
                QVERIFY(TypeInto(p->SgParameter, 10, 2, QStringLiteral("0.5")));
            }
            QFile::remove(driverFile);
            if (!drivers.isEmpty()) {
                // The file object ends with this block, which closes the file and writes out its
                // bytes before the editor reads it.
                QFile file(driverFile);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(drivers);
            }
            const auto before = std::make_unique<ProcessArray>(S().Proc);
            p->BtnProcessVar->click();
            QCOMPARE(F->Dialogs.TakeTexts(), messages);
            QCOMPARE(F->Dialogs.Unexpected, QStringList());
            QVERIFY(D->isVisible());
            // With the parameter changed a calculation must alter some process, so a difference
            // from the earlier copy shows whether one took place.
            QCOMPARE(!SameValues(S().Proc, *before, 201), calculated);
            // The view shows Proc as it is, computed or not.
            QCOMPARE(CellText(D->StringGrid1, 0, 2), NumberText(S().Proc[1].Value));
            p->BtnCancel->click();
        });
    }

    // Rows of the grid from 0 with the text typed into them; "shown" stands for whatever the cell
    // displays. In the last row no Enter follows, so the cell's editor is still open and OK itself
    // has to take its text.
    void okKeepsTheValues_data() {
        QTest::addColumn<TTyped>("typed");
        QTest::addColumn<bool>("confirm"); // Enter after each text
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("changed");
        QTest::newRow("nothing typed") << TTyped{} << true << false << false;
        QTest::newRow("the value shown typed again")
            << TTyped{{3, "shown"}} << true << false << false;
        QTest::newRow("new values") << TTyped{{0, "1e-3"}, {108, "42"}} << true << false << true;
        QTest::newRow("new values, Update Processes")
            << TTyped{{0, "1e-3"}, {5, "0.5"}} << true << true << true;
        QTest::newRow("typing when OK is pressed") << TTyped{{7, "-3"}} << false << false << true;
    }
    void okKeepsTheValues() {
        QFETCH(TTyped, typed);
        QFETCH(bool, confirm);
        QFETCH(bool, update);
        QFETCH(bool, changed);
        F->NameExampleFiles();
        // A parameter file whose total residual is known (12), to see OK make it unknown.
        QFile example(ToQString(S().ParamFilename));
        QVERIFY(example.open(QIODevice::ReadOnly));
        QByteArray text = example.readAll();
        // The new text is as long as the old one, so the columns of the line keep their places.
        // The check for 12 below also proves that the replacement found its target.
        text.replace("Total Residual            999 ", "Total Residual            12  ");
        const QString residual = F->Path(QStringLiteral("residual.par"));
        QFile file(residual);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        // Closed before it is named, so that the whole text is on disk when the session reads it.
        file.close();
        F->Dialogs.Reply(TMsgResult::Yes);
        F->NameParamFile(residual);
        // Discards the texts raised by naming the file, so that the check for no messages at the
        // end concerns the editor only.
        F->Dialogs.TakeTexts();
        QCOMPARE(Session().CurrentResid(), 12.0);
        F->Main().BtnRunClick();
        QVERIFY(Session().RunComplete() && !Session().NeedToSavePar());
        // Starts from the current values and receives the same numbers as the grid, so that a
        // change to a parameter nobody typed into would show as well.
        auto expected = std::make_unique<ParamArray>(S().Par);
        WithEditor([&](TFmParameter* p) {
            TGridView* grid = p->SgParameter;
            for (auto [row, text] : typed) {
                // Typing the displayed text again must not count as a change, although the cell
                // was edited.
                if (text == QStringLiteral("shown")) text = CellText(grid, row, 2);
                QVERIFY(TypeInto(grid, row, 2, text, confirm));
                (*expected)[row + 1].Value = TextToNumber(text);
            }
            if (update) p->BtnProcessVar->click();
            p->BtnOK->click();
            QVERIFY(!p->isVisible());
        });
        QVERIFY(S().Par == *expected);
        // Only a real change of a value makes the parameters need saving. The completed run and
        // the residual are given up by OK in any case, even with nothing typed: 12 turns into 999,
        // the value that marks it as unknown.
        QCOMPARE(Session().NeedToSavePar(), changed);
        QVERIFY(!Session().RunComplete());
        QCOMPARE(Session().CurrentResid(), 999.0);
        QVERIFY(!D->isVisible());
        QCOMPARE(P->BtnProcessVar->text(), QStringLiteral("&Show Processes"));
        QVERIFY(F->Dialogs.Messages.empty());
    }

    // OK and Update Processes both read the whole grid, so both must refuse it in the same way.
    void aValueThatIsNotANumberChangesNothing_data() {
        QTest::addColumn<bool>("update");
        QTest::newRow("OK") << false;
        QTest::newRow("Update Processes") << true;
    }
    void aValueThatIsNotANumberChangesNothing() {
        QFETCH(bool, update);
        F->NameExampleFiles();
        F->Main().BtnRunClick();
        // Copies made after a run, so that Proc holds calculated values and a partial store or
        // calculation would show against them.
        const auto par = std::make_unique<ParamArray>(S().Par);
        const auto proc = std::make_unique<ProcessArray>(S().Proc);
        WithEditor([&](TFmParameter* p) {
            TGridView* grid = p->SgParameter;
            // One good value stands before the two bad ones. It must not be stored either: the
            // grid is taken as a whole or not at all.
            QVERIFY(TypeAll(grid, 2, {{1, "12.5"}, {3, "abc"}, {6, "x"}}));
            (update ? p->BtnProcessVar : p->BtnOK)->click();
            // Reported once in an error box; the editor stays open with the cursor on the
            // first bad cell, and nothing is stored or computed.
            QVERIFY(p->isVisible());
            QCOMPARE(int(F->Dialogs.Messages.size()), 1);
            QCOMPARE(F->Dialogs.Messages[0].Kind, TMsgKind::Error);
            // Every bad cell, each named by its parameter.
            const auto named = [&](int row, const char* text) {
                const TParamVariable& p = S().Par[row + 1];
                return ToQString(p.Symbol) + QStringLiteral(" (") + ToQString(p.Name) +
                       QStringLiteral("): \"") + QLatin1String(text) +
                       QStringLiteral("\" is an invalid float");
            };
            QCOMPARE(F->Dialogs.Messages[0].Text, QStringLiteral("2 values are not numbers:\n") +
                                                      named(3, "abc") + QLatin1Char('\n') +
                                                      named(6, "x"));
            // Of the bad cells in rows 3 and 6 the first one becomes current, ready to be
            // corrected.
            QCOMPARE(grid->currentIndex(), grid->model()->index(3, 2));
            QVERIFY(S().Par == *par);
            QVERIFY(SameValues(S().Proc, *proc, 201));
            p->BtnCancel->click();
        });
        // Cancelling after a refused entry leaves the parameters, the saved mark and the completed
        // run as they were.
        QVERIFY(S().Par == *par);
        QVERIFY(!Session().NeedToSavePar());
        QVERIFY(Session().RunComplete());
    }
};

// The grids and windows need a QApplication, which this creates before it runs the tests.
QTEST_MAIN(TestParameterEditor)
#include "parametereditor_test.moc"
