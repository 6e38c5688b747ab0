// The state and process variable window: the hold-constant and reset marks and the values
// with OK, Cancel and a value that is not a number, the process view, and the cells as
// assistive technology reads and works them.
#include "app/appfixture.h"
#include "gridinput.h"
#include "ui/accessibility.h"

#include "editors/statewindow.h"
#include "files/fileio.h"
#include "model/numtext.h"
#include "shell/options.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>

#include <functional>

using namespace orvane;
using namespace orvane::test;

namespace {

// The three input routes by which a mark can be changed. The tests carry the route as a data
// column, so one test body serves every route through Toggle.
enum class TToggle { Space, Click, Accessibility };
// The ways out of the window. OK is the one expected to keep changes; the other three have to
// discard them, which is why tests compare against TClose::OK alone.
enum class TClose { OK, Cancel, Escape, CloseBox };

// Row and column are zero-based, as in the grid's model. The result is null when the grid has no
// accessible interface or that interface offers no table, so a caller that can't be sure has to
// check it first.
QAccessibleInterface* Cell(TGridView* grid, int row, int column) {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
    // The interface is asked for again on each call, so a cell fetched after a change doesn't
    // depend on a pointer obtained before it.
    return table && table->tableInterface() ? table->tableInterface()->cellAt(row, column)
                                            : nullptr;
}

// Ticks or unticks a flag cell as a user does.
void Toggle(TGridView* grid, int row, int column, TToggle how) {
    const QModelIndex cell = grid->model()->index(row, column);
    switch (how) {
    case TToggle::Space:
        // A key press carries no position: it goes to the grid and acts on the current cell. The
        // target must therefore be made current before the space bar is sent.
        grid->setFocus();
        grid->SetCurrentCell(row, column);
        QTest::keyClick(grid, Qt::Key_Space);
        break;
    case TToggle::Click:
        // visualRect gives viewport coordinates, and for a row scrolled out of sight they lie
        // outside the viewport. Without the scroll a click on a low row such as 30 would miss in a
        // window 300 pixels high.
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        break;
    case TToggle::Accessibility:
        // Nothing here is checked for null, so the cell must exist and offer an action interface.
        // The action goes straight to the cell, with no need for focus, scrolling or a current
        // cell.
        Cell(grid, row, column)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::toggleAction());
        break;
    }
}

// Starts the chosen way out but doesn't check that the window went. OK leaves it open when a value
// is not a number, so a caller that types values has to look at isVisible afterwards.
void Close(TDataForm* d, TClose how) {
    switch (how) {
    case TClose::OK:
        d->BtnOK->click();
        break;
    case TClose::Cancel:
        d->BtnCancel->click();
        break;
    case TClose::Escape:
        // The key is sent to the grid, which holds the focus when the window opens, so the press
        // has to find its way from there to the window as it does for a user.
        QTest::keyClick(d->StringGrid1, Qt::Key_Escape);
        break;
    case TClose::CloseBox:
        d->close();
        break;
    }
}

} // namespace

// QTest::addColumn and QFETCH store these enums in a QVariant, which needs them declared as
// metatypes. The macro specialises a Qt template and so has to stand outside any namespace.
Q_DECLARE_METATYPE(TToggle)
Q_DECLARE_METATYPE(TClose)

class TestDataForm : public QObject {
    Q_OBJECT

private:
    // Made anew in init and dropped in cleanup, so marks, values and messages left by one test
    // can't reach the next.
    std::unique_ptr<TAppFixture> F;
    // Fetched again in init for each new fixture. It belongs to the application in F and must not
    // be used once cleanup has reset that.
    TDataForm* D = nullptr;

    // A reference to the live array, so a read inside an open window sees changes as they happen,
    // and a test that wants the earlier values has to copy them. State i is shown in grid row i -
    // 1.
    const StateArray& Stat() { return F->State().Stat; }
    TSession& Session() { return F->Session(); }

    // Opens the state window from the Edit menu and lets `act` work it. A window that `act`
    // leaves open is cancelled, so that no test waits for it.
    void WithStateWindow(const std::function<void(TDataForm*)>& act) {
        // Proves that the handler ran. Without it, a menu command that opened nothing would pass,
        // since none of the checks in `act` would have been made.
        bool opened = false;
        OnNextModal<TDataForm>([&](TDataForm* d) {
            opened = true;
            // A failed QVERIFY or QCOMPARE returns from the lambda it stands in, leaving the
            // window open. The guard runs on that path too, and does nothing if `act` has already
            // closed the window.
            const auto cancel = qScopeGuard([d] {
                if (d->isVisible()) d->BtnCancelClick();
            });
            act(d);
        });
        // The handler has to be in place before this call, because the window is modal and the
        // call comes back only after it is closed. The two checks below rely on that order.
        F->Main().MIEditStatesClick();
        QVERIFY(opened);
        QVERIFY(!D->isVisible());
    }

private slots:
    void init() {
        F = std::make_unique<TAppFixture>();
        // After a run, with the values as the parameter file holds them.
        F->NameExampleFiles();
        D = F->Window<TDataForm>();
        QVERIFY(D);
        F->Main().BtnRunClick();
        // The common starting point: a complete run and nothing to save. Later checks recognise a
        // stored change by both flags turning over, so a test that changes the session in its
        // setup must restore them.
        QVERIFY(Session().RunComplete() && !Session().NeedToSavePar());
    }
    void cleanup() {
        // A message box that no test asked for fails the test here, with its text. The list lives
        // in the fixture, so it has to be read before the reset.
        QVERIFY2(F->Dialogs.Unexpected.isEmpty(), qPrintable(F->Dialogs.Unexpected.join('\n')));
        F.reset();
    }

    void stateModeShowsEveryStateWithItsMarks() {
        // One value for each form a number can take: a fraction cut to 15 digits, a plain decimal,
        // and a small and a large exponent written without padding, as in 1E-7 and -2.5E20.
        Session().SetState(1, 1.0 / 3.0);
        Session().SetState(2, 1234.5);
        Session().SetState(3, 1e-7);
        Session().SetState(4, -2.5e20);
        // States 5 and 6 each get just one of the two marks, and not the same one, so swapped mark
        // columns would show up in rows 4 and 5.
        Session().SetStateMarks(5, true, false);
        Session().SetStateMarks(6, false, true);
        // The second opening shows the titles and rows again after the first one emptied
        // the table.
        WithStateWindow([](TDataForm* d) { d->BtnCancel->click(); });
        WithStateWindow([&](TDataForm* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("State Variables"));
            QCOMPARE(d->size(), QSize(733, 300));
            QCOMPARE(d->PnlTop->height(), 49);
            QVERIFY(d->BtnOK->isVisible() && d->BtnOK->isEnabled() && d->BtnOK->isDefault());
            QCOMPARE(d->BtnOK->text(), QStringLiteral("&OK"));
            QCOMPARE(d->BtnCancel->text(), QStringLiteral("&Cancel"));
            QCOMPARE(d->BtnCancel->x(), 480);
            QCOMPARE(QApplication::focusWidget(), d->StringGrid1);
            TGridView* grid = d->StringGrid1;
            QAbstractItemModel* m = grid->model();
            const QStringList titles = {"HoldConstant?", "Reset?",         "Variable Symbol",
                                        "Variable Name", "Variable Value", "Variable Units"};
            QCOMPARE(m->columnCount(), 6);
            for (int c = 0; c < 6; ++c)
                QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), titles[c]);
            QCOMPARE(m->rowCount(), 33);
            // The cell cursor starts in the first row but in the second column, Reset?, not in the
            // first.
            QCOMPARE(grid->currentIndex(), m->index(0, 1));
            for (int c : {0, 1}) QCOMPARE(grid->columnWidth(c), 150);
            const QStringList values = {"0.333333333333333", "1234.5", "1E-7", "-2.5E20"};
            for (int r = 0; r < 4; ++r) QCOMPARE(CellText(grid, r, 4), values[r]);
            // Row 6 is state 7, whose value this test didn't set, so the expected text is
            // formatted from the live array.
            QCOMPARE(CellText(grid, 6, 4), NumberText(Stat()[7].Value));
            QCOMPARE(CellText(grid, 32, 2), ToQString(Stat()[33].Symbol));
            QCOMPARE(CellText(grid, 32, 3), ToQString(Stat()[33].Name));
            QCOMPARE(CellText(grid, 32, 5), ToQString(Stat()[33].Units));
            QCOMPARE(CellText(grid, 4, 0), QStringLiteral("True"));
            QCOMPARE(CellText(grid, 4, 1), QStringLiteral("False"));
            QCOMPARE(CellText(grid, 5, 1), QStringLiteral("True"));
            // Only the values take typed text and only the marks are ticked; every cell but
            // the values is grey, titles included.
            for (int c = 0; c < 6; ++c) {
                const Qt::ItemFlags flags = m->index(7, c).flags();
                QCOMPARE(flags.testFlag(Qt::ItemIsUserCheckable), c < 2);
                QCOMPARE(flags.testFlag(Qt::ItemIsEditable), c == 4);
                const bool grey = c != 4;
                // A valid background means the model supplies its own colour. Where it is invalid,
                // as for the values, the view paints with the colours of its palette.
                QCOMPARE(m->index(7, c).data(Qt::BackgroundRole).isValid(), grey);
                QCOMPARE(m->headerData(c, Qt::Horizontal, Qt::BackgroundRole).isValid(), grey);
            }
            // TypeInto reports whether the cell took the text, so false is the right answer for
            // the name column.
            QVERIFY(!TypeInto(grid, 7, 3, QStringLiteral("x")));
            d->BtnCancel->click();
        });
    }

    // Each input route is paired once with OK and once with a way out that discards, so six rows
    // cover all three routes and all four ways out without every combination.
    void marksChangeAtOnceAndOnlyOkKeepsThem_data() {
        QTest::addColumn<TToggle>("how");
        QTest::addColumn<TClose>("close");
        QTest::newRow("space bar, OK") << TToggle::Space << TClose::OK;
        QTest::newRow("click, OK") << TToggle::Click << TClose::OK;
        QTest::newRow("assistive technology, OK") << TToggle::Accessibility << TClose::OK;
        QTest::newRow("space bar, Cancel") << TToggle::Space << TClose::Cancel;
        QTest::newRow("click, Escape") << TToggle::Click << TClose::Escape;
        QTest::newRow("assistive technology, close box")
            << TToggle::Accessibility << TClose::CloseBox;
    }
    void marksChangeAtOnceAndOnlyOkKeepsThem() {
        QFETCH(TToggle, how);
        QFETCH(TClose, close);
        // State 7 starts held so that unticking is tested as well as ticking. Saving and running
        // again then brings back the starting point of init, on which the flag checks at the end
        // depend.
        Session().SetStateMarks(7, true, false);
        Session().SaveParamFile();
        F->Main().BtnRunClick();
        // Has to be a copy: Stat() refers to the live array, which the toggles below change while
        // the window is still open.
        const auto before = std::make_unique<StateArray>(Stat());
        WithStateWindow([&](TDataForm* d) {
            TGridView* grid = d->StringGrid1;
            Toggle(grid, 2, 0, how);  // hold state 3 constant
            Toggle(grid, 4, 1, how);  // reset state 5
            Toggle(grid, 6, 0, how);  // state 7 no longer held
            Toggle(grid, 30, 1, how); // twice: state 31 stays as it was
            Toggle(grid, 30, 1, how);
            // Checked before the window closes: the marks are already in the session's array, not
            // in a copy held by the window. Cancel therefore has to put the old ones back.
            QVERIFY(Stat()[3].HoldConstant && Stat()[5].Reset && !Stat()[7].HoldConstant);
            QVERIFY(!Stat()[31].Reset);
            QCOMPARE(CellText(grid, 2, 0), QStringLiteral("True"));
            QCOMPARE(CellText(grid, 6, 0), QStringLiteral("False"));
            Close(d, close);
        });
        // States 3 and 5 start unmarked and state 7 starts held, so the expectation for state 7 is
        // the inverse. After OK the three are true, true and false; after any other way out false,
        // false and true.
        const bool kept = close == TClose::OK;
        QCOMPARE(Stat()[3].HoldConstant, kept);
        QCOMPARE(Stat()[5].Reset, kept);
        QCOMPARE(Stat()[7].HoldConstant, !kept);
        QCOMPARE(Session().NeedToSavePar(), kept);
        QCOMPARE(Session().RunComplete(), !kept);
        // Comparing the whole array also catches a discard that disturbs a state the test never
        // touched.
        if (!kept) QVERIFY(Stat() == *before);

        // The parameter file written next holds the marks.
        F->Main().MISaveParamClick();
        // This runs after a discard too. The file is compared with the session and not with
        // `kept`, so in that case it must hold the old marks.
        const auto read = std::make_unique<TModelState>();
        double resid = 0;
        QVERIFY(ReadParamFile(*read, F->State().ParamFilename, resid));
        for (std::int32_t i = 1; i <= read->ModelDef.NumState; ++i) {
            QCOMPARE(read->Stat[i].HoldConstant, Stat()[i].HoldConstant);
            QCOMPARE(read->Stat[i].Reset, Stat()[i].Reset);
        }
    }

    void onlyOkStoresValuesAndOnlyWhenAllAreNumbers_data() {
        QTest::addColumn<TTyped>("typed");
        // When false, the last cell is left in its editor without Enter, and OK itself has to take
        // in the text still being typed.
        QTest::addColumn<bool>("confirmLast");
        QTest::addColumn<TClose>("close");
        // Each bad cell as "<grid row>:<message>"; the box names every one by its state.
        QTest::addColumn<QStringList>("errors");
        // Zero-based grid row of the first bad cell, where the cursor must land after OK, or -1
        // when OK is expected to accept everything or isn't pressed.
        QTest::addColumn<int>("badRow");
        // The second text has blanks around it, and OK must accept it all the same: 0.001 goes to
        // state 4, which is grid row 3.
        const TTyped good = {{1, "12.5"}, {3, " 1e-3 "}};
        QTest::newRow("OK") << good << true << TClose::OK << QStringList() << -1;
        QTest::newRow("OK while typing") << good << false << TClose::OK << QStringList() << -1;
        QTest::newRow("Cancel") << good << true << TClose::Cancel << QStringList() << -1;
        QTest::newRow("Escape") << good << true << TClose::Escape << QStringList() << -1;
        // Two bad cells with a good one above them, so the message must list both and the cursor
        // has to go to row 5, not to the first or last cell typed.
        QTest::newRow("not numbers")
            << TTyped{{1, "12.5"}, {5, "abc"}, {8, "x"}} << true << TClose::OK
            << QStringList{QStringLiteral("5:\"abc\" is an invalid float"),
                           QStringLiteral("8:\"x\" is an invalid float")}
            << 5;
        QTest::newRow("empty") << TTyped{{2, ""}} << true << TClose::OK
                               << QStringList{QStringLiteral("2:\"\" is an invalid float")} << 2;
    }
    void onlyOkStoresValuesAndOnlyWhenAllAreNumbers() {
        QFETCH(TTyped, typed);
        QFETCH(bool, confirmLast);
        QFETCH(TClose, close);
        QFETCH(QStringList, errors);
        QFETCH(int, badRow);
        QStringList named;
        for (const QString& e : errors) {
            // The part before the first colon is the grid row, and adding 1 gives the state:
            // "5:..." names Stat()[6]. Everything after that colon is the message, so the message
            // may contain colons itself.
            const TStateVariable& v = Stat()[e.section(QLatin1Char(':'), 0, 0).toInt() + 1];
            named << ToQString(v.Symbol) + QStringLiteral(" (") + ToQString(v.Name) +
                         QStringLiteral("): ") + e.section(QLatin1Char(':'), 1);
        }
        // A single error stands alone; two give "2 values are not numbers:" followed by one line
        // each. For the rows without errors this text is built too, but it is compared only when
        // badRow is set.
        const QString error =
            named.size() == 1 ? named.front()
                              : QStringLiteral("%1 values are not numbers:\n").arg(named.size()) +
                                    named.join(QLatin1Char('\n'));
        // A cell that is not a number is put right with 7 after the error.
        const auto number = [](const QString& text) {
            // Turns "12.5" into 12.5 and "abc" into 7. A result of 7 is also how the loop below
            // recognises a bad cell, so no data row should type a valid 7.
            double value = 7.0;
            return TryStrToFloat(ToStdString(text), value) ? value : 7.0;
        };
        const auto before = std::make_unique<StateArray>(Stat());
        bool stayedOpen = false;
        QPoint cursor; // column, row of the cell cursor after OK
        WithStateWindow([&](TDataForm* d) {
            TGridView* grid = d->StringGrid1;
            // Every entry but the last is always confirmed with Enter. With "OK while typing", row
            // 1 is confirmed and row 3 is still in its editor when OK is pressed.
            for (auto it = typed.begin(); it != typed.end(); ++it)
                QVERIFY(TypeInto(grid, it->first, 4, it->second,
                                 confirmLast || std::next(it) != typed.end()));
            // Enter moves the cell cursor down.
            if (confirmLast) QCOMPARE(grid->currentIndex().row(), typed.rbegin()->first + 1);
            QVERIFY(Stat() == *before); // nothing is stored before OK
            Close(d, close);
            // Both results are noted at once, because correcting the cells below moves the cursor
            // and then closes the window. They are checked after it has gone.
            stayedOpen = d->isVisible();
            cursor = {grid->currentIndex().column(), grid->currentIndex().row()};
            if (!stayedOpen) return;
            for (const auto& [row, text] : typed)
                if (number(text) == 7.0) QVERIFY(TypeInto(grid, row, 4, QStringLiteral("7")));
            // The second OK finds only numbers and must close the window, so the rows with errors
            // end up storing values too.
            d->BtnOK->click();
            QVERIFY(!d->isVisible());
        });
        if (badRow < 0) {
            QVERIFY(!stayedOpen);
            QVERIFY(F->Dialogs.Messages.empty());
        } else {
            // Reported once in an error box, the window stays open with the cursor on the
            // first bad cell, and nothing was stored until the cells were put right.
            QVERIFY(stayedOpen);
            // Counted after both presses of OK, so it also shows that the second one raised no
            // message.
            QCOMPARE(int(F->Dialogs.Messages.size()), 1);
            QCOMPARE(F->Dialogs.Messages[0].Kind, TMsgKind::Error);
            QCOMPARE(F->Dialogs.Messages[0].Text, error);
            QCOMPARE(cursor, QPoint(4, badRow));
        }
        // Also true for the rows with errors, as their cells were corrected and OK pressed again.
        // For "not numbers", state 2 then holds 12.5 and states 6 and 9 hold 7.
        const bool stored = close == TClose::OK;
        // Goes through every state, not just those typed, so a value written to the wrong row is
        // found as well.
        for (std::int32_t i = 1; i <= 33; ++i) {
            const auto it = typed.find(i - 1);
            const double expected =
                stored && it != typed.end() ? number(it->second) : (*before)[i].Value;
            QCOMPARE(Stat()[i].Value, expected);
        }
        QCOMPARE(Session().NeedToSavePar(), stored);
        QCOMPARE(Session().RunComplete(), !stored);
    }

    void theOptionsWindowOpensItAboveItself() {
        bool opened = false;
        // Two modal windows are nested here. The inner handler has to be set before BtnOpenStates
        // is clicked, since that click doesn't return until the state window is closed.
        OnNextModal<TFmOptions>([&](TFmOptions* o) {
            o->RbSpecialRun->setChecked(true);
            OnNextModal<TDataForm>([&](TDataForm* d) {
                opened = true;
                const auto cancel = qScopeGuard([d] {
                    if (d->isVisible()) d->BtnCancelClick();
                });
                // Clicks reach it through the window system although the options window is
                // modal too.
                TGridView* grid = d->StringGrid1;
                const QRect cell = grid->visualRect(grid->model()->index(3, 0));
                // A click on the window handle takes window coordinates, so the cell's centre is
                // mapped from the viewport to the form first. Row 3, column 0 is the hold mark of
                // state 4.
                QTest::mouseClick(d->windowHandle(), Qt::LeftButton, {},
                                  grid->viewport()->mapTo(d, cell.center()));
                QTest::mouseClick(d->windowHandle(), Qt::LeftButton, {},
                                  d->BtnOK->mapTo(d, d->BtnOK->rect().center()));
            });
            o->BtnOpenStates->click();
            o->BtnOK->click();
        });
        F->Main().MIOpenOptionsClick(F->Main().MISpecialRun);
        QVERIFY(opened);
        // Had either click missed, the guard would have cancelled the window and this mark would
        // be unset.
        QVERIFY(Stat()[4].HoldConstant);
        QVERIFY(Session().NeedToSavePar());
        QVERIFY(!Session().RunComplete());
    }

    void processModeIsAReadOnlyViewOfEveryProcess() {
        // The state window used before leaves nothing for the process view to restore.
        WithStateWindow([](TDataForm* d) {
            QVERIFY(TypeInto(d->StringGrid1, 0, 4, QStringLiteral("5")));
            d->BtnOK->click();
        });
        // Gives the process variables their values for time 180. The refresh below evaluates time
        // 20 and needs the first process to differ between the two.
        Session().Evaluate(180);
        // The process view isn't modal, so the call returns with the window open and needs no
        // handler.
        D->ShowProcess(&F->Main());
        QVERIFY(D->isVisible());
        QVERIFY(!D->isModal() && !QApplication::activeModalWidget());
        QCOMPARE(D->windowTitle(), QStringLiteral("Process Variables"));
        QVERIFY(!D->BtnOK->isVisible() && !D->BtnOK->isEnabled());
        QCOMPARE(D->BtnCancel->text(), QStringLiteral("&Close"));
        QCOMPARE(D->BtnCancel->x(), 20);
        TGridView* grid = D->StringGrid1;
        QAbstractItemModel* m = grid->model();
        QCOMPARE(m->rowCount(), 201);
        QCOMPARE(m->columnCount(), 4); // no mark columns
        const QStringList titles = {"Variable Symbol", "Variable Name", "Variable Value",
                                    "Variable Units"};
        for (int c = 0; c < 4; ++c)
            QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), titles[c]);
        // Rows are offset by one here too: row 0 is Proc[1] and row 200 is Proc[201].
        QCOMPARE(CellText(grid, 0, 2), NumberText(F->State().Proc[1].Value));
        QCOMPARE(CellText(grid, 200, 2), NumberText(F->State().Proc[201].Value));
        QCOMPARE(CellText(grid, 200, 0), ToQString(F->State().Proc[201].Symbol));
        QCOMPARE(CellText(grid, 33, 1), ToQString(F->State().Proc[34].Name));
        for (int r = 0; r < 201; ++r)
            for (int c = 0; c < 4; ++c) {
                const QModelIndex cell = m->index(r, c);
                QVERIFY(!(cell.flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)));
                QVERIFY(cell.data(Qt::BackgroundRole).isValid());
            }
        QVERIFY(!TypeInto(grid, 3, 2, QStringLiteral("1")));

        // A later refresh shows the new values; closing touches neither Stat nor Proc.
        const QString first = CellText(grid, 0, 2);
        Session().Evaluate(20);
        D->UpdateProcess();
        QVERIFY(CellText(grid, 0, 2) != first);
        QCOMPARE(CellText(grid, 0, 2), NumberText(F->State().Proc[1].Value));
        // Changes a state while the process view is open. If closing put back old states, as
        // Cancel does for the state window, the 99 would be lost.
        Session().SetState(1, 99);
        const auto proc = std::make_unique<ProcessArray>(F->State().Proc);
        D->BtnCancel->click();
        QVERIFY(!D->isVisible());
        QCOMPARE(Stat()[1].Value, 99.0);
        QVERIFY(F->State().Proc == *proc);
        // The close box closes it too.
        D->ShowProcess(&F->Main());
        D->close();
        QVERIFY(!D->isVisible());
        QCOMPARE(Stat()[1].Value, 99.0);
    }

    void greyCellsCoverTheSelectionAndOnlyStateValuesKeepTheGridsColours_data() {
        QTest::addColumn<bool>("states");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("colour"); // grey, base or highlight
        QTest::newRow("state mark") << true << 2 << 0 << false << "grey";
        QTest::newRow("state mark, selected") << true << 2 << 0 << true << "grey";
        QTest::newRow("state name, selected") << true << 2 << 3 << true << "grey";
        QTest::newRow("state value") << true << 2 << 4 << false << "base";
        QTest::newRow("state value, selected") << true << 2 << 4 << true << "highlight";
        QTest::newRow("process value") << false << 2 << 2 << false << "grey";
        QTest::newRow("process value, selected") << false << 2 << 2 << true << "grey";
    }
    void greyCellsCoverTheSelectionAndOnlyStateValuesKeepTheGridsColours() {
        QFETCH(bool, states);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, selected);
        QFETCH(QString, colour);
        if (states) {
            // Filled and shown directly instead of through the menu, so the window isn't modal and
            // the picture can be taken in the test body.
            D->FillStates();
            D->show();
        } else {
            D->ShowProcess(&F->Main());
        }
        const auto close = qScopeGuard([this] { D->BtnCancelClick(); });
        TGridView* grid = D->StringGrid1;
        QVERIFY(QTest::qWaitForWindowExposed(D));
        const QModelIndex cell = grid->model()->index(row, column);
        // Moves the cursor away from the tested cell, so that it isn't drawn there. The selection
        // is cleared after this, because moving the cursor can itself select a cell.
        grid->SetCurrentCell(0, 0);
        grid->Programmatic([&] {
            grid->clearSelection();
            if (selected) grid->selectionModel()->select(cell, QItemSelectionModel::Select);
        });
        // A point of the cell below its text, away from the grid lines.
        const QRect rect = grid->visualRect(cell);
        // The viewport is grabbed, not the grid, so that the picture has the same origin as
        // visualRect, with no header or frame to add.
        const QImage image = grid->viewport()->grab().toImage();
        const QColor seen = image.pixelColor(rect.left() + 6, rect.bottom() - 3);
        const QPalette palette = grid->palette();
        const QColor expected = colour == QStringLiteral("grey") ? ScrollBarGrey
                                : colour == QStringLiteral("base")
                                    ? palette.color(QPalette::Base)
                                    : palette.color(QPalette::Active, QPalette::Highlight);
        // Comparing the rgb values leaves out how each QColor stores its colour, which could
        // differ between a pixel and a palette entry of the same shade.
        QCOMPARE(seen.rgb(), expected.rgb());
    }

    void assistiveTechnologyReadsEveryCell() {
        // State 2 is held but not reset, so row 1 offers a ticked and an unticked cell side by
        // side.
        Session().SetStateMarks(2, true, false);
        Session().SetState(2, 0.125);
        WithStateWindow([&](TDataForm* d) {
            TGridView* grid = d->StringGrid1;
            QCOMPARE(AccessibleName(grid), QStringLiteral("State Variables"));
            QAccessibleInterface* held = Cell(grid, 1, 0);
            QAccessibleInterface* free = Cell(grid, 1, 1);
            QVERIFY(held && free);
            QCOMPARE(held->text(QAccessible::Name), QStringLiteral("True"));
            QVERIFY(held->state().checkable && held->state().checked);
            QCOMPARE(free->text(QAccessible::Name), QStringLiteral("False"));
            QVERIFY(free->state().checkable && !free->state().checked);
            // The header cell is made for the caller, who hands it to the cache to be freed.
            const QList<QAccessibleInterface*> headers =
                held->tableCellInterface()->columnHeaderCells();
            QCOMPARE(headers.size(), 1);
            const QAccessible::Id headerId = QAccessible::registerAccessibleInterface(headers[0]);
            const QString header = headers[0]->text(QAccessible::Name);
            QAccessible::deleteAccessibleInterface(headerId);
            QCOMPARE(header, QStringLiteral("HoldConstant?"));
            QCOMPARE(Cell(grid, 1, 4)->text(QAccessible::Name), QStringLiteral("0.125"));
            QCOMPARE(Cell(grid, 1, 3)->text(QAccessible::Name), ToQString(Stat()[2].Name));
            QVERIFY(!Cell(grid, 1, 4)->state().checkable);
            // The cell is looked up again afterwards, so the new state and name are read through a
            // fresh query and not through the earlier pointer.
            Toggle(grid, 1, 1, TToggle::Accessibility);
            QVERIFY(Stat()[2].Reset);
            QVERIFY(Cell(grid, 1, 1)->state().checked);
            QCOMPARE(Cell(grid, 1, 1)->text(QAccessible::Name), QStringLiteral("True"));
            // Selecting a value cell changes nothing.
            Toggle(grid, 1, 4, TToggle::Accessibility);
            QCOMPARE(CellText(grid, 1, 4), QStringLiteral("0.125"));
            d->BtnCancel->click();
        });
    }
};

// The test class is declared in this source file, so its moc code has to be included after it;
// without that the Q_OBJECT members would be undefined at link time.
QTEST_MAIN(TestDataForm)
#include "statewindow_test.moc"
