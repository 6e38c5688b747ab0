// The output display window: the chart of up to ten series as actual, relative or
// cumulative values against any x series, the table view, loading and saving output files,
// the series and scale dialogs, the parameter boxes with their chooser, and the rerun.
// Runs on an offscreen screen of 1000 x 800 pixels (see CMakeLists.txt).
#include "app/appfixture.h"
#include "ui/windowfiles.h"

#include "display/display.h"
#include "display/outputmodel.h"
#include "display/paramlist.h"
#include "display/scaledlg.h"
#include "display/seriesform.h"
#include "files/fileio.h"
#include "model/numtext.h"
#include "shell/reloaddlg.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::test;

namespace {

// The points of a chart series as (x, y).
QList<QPointF> Points(const TOutputChart* chart, int k) {
    // The data container of a QCustomPlot graph is kept sorted by key, so the points come back in
    // ascending x, not in the order of the table's rows. The number k counts from 1, like the
    // series slots of the chart.
    QList<QPointF> points;
    for (const QCPGraphData& p : *chart->Series(k)->data()) points << QPointF(p.key, p.value);
    return points;
}

// Inactive slots are skipped, so a title's index plus 1 is its slot number only while the active
// slots run from 1 without a gap. Tests below rely on that when they turn indexOf into a series
// number.
QStringList LegendTitles(const TOutputChart* chart) {
    QStringList titles;
    for (int k = 1; k <= TOutputChart::MaxSeries; ++k)
        if (chart->SeriesActive(k)) titles << chart->Series(k)->name();
    return titles;
}

} // namespace

// Qt Test runs the private slots as tests: a slot ending in _data supplies the rows for the test
// of the same name. Around each row init builds a fresh application and cleanup checks and
// destroys it, so no test sees the session, table or window settings of another. The helpers above
// the slots drive the window's own lists and the session behind it.
class TestDisplay : public QObject {
    Q_OBJECT

private:
    // F owns the application under test and D points at the output window obtained from it, so D
    // is valid only between init and cleanup.
    std::unique_ptr<TAppFixture> F;
    TFmDisplayOutput* D = nullptr;

    // These accessors ask the fixture anew at each call and return references, so a value held
    // through them follows later runs and edits. A test that needs the old values must copy them,
    // as the rerun tests do with the state array.
    const TModelState& S() { return F->State(); }
    TSession& Session() { return F->Session(); }
    const TOutputTable& Table() { return F->Session().Table(); }
    // States are numbered from 1, so StateName(1) is the state that StoreRows fills from its first
    // value list.
    QString StateName(int i) { return QString::fromStdString(S().Stat[i].Name); }
    // Gives nullptr when no item has exactly this text. Callers use the result without a check, so
    // they must pass names that are in the list.
    QListWidgetItem* Item(QListWidget* list, const QString& name) {
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Clearing first makes the selection exactly the given names. Their order here has no effect
    // on the chart, which takes the selected series in list order.
    void Select(const QStringList& names) {
        D->LbxSeriesSelect->clearSelection();
        for (const QString& name : names) Item(D->LbxSeriesSelect, name)->setSelected(true);
    }
    // Fills the output table with rows of the given times, state i taking the i-th value
    // list's values (through an output file of those rows, loaded as From File loads it); the
    // table is then in memory only.
    void StoreRows(const QList<double>& times, const QList<QList<double>>& states) {
        // The values are set in a copy of the session's state, so building the rows leaves the
        // session's own states alone. States beyond the given lists keep the values they had in
        // the session.
        auto state = std::make_unique<TModelState>(S());
        TOutputTable rows(state->ModelDef, state->Drive, state->Stat, state->Proc);
        for (qsizetype r = 0; r < times.size(); ++r) {
            // The lists are per state and the loop goes by row, hence states[i][r]: with times {1,
            // 2} and states {{1, 2}}, row 0 stores state 1 as 1 and row 1 stores it as 2. Each
            // list needs at least as many values as there are times.
            for (qsizetype i = 0; i < states.size(); ++i)
                state->Stat[static_cast<int>(i) + 1].Value = states[i][r];
            rows.StoreResults(times[r], state->Drive, state->Stat, state->Proc);
        }
        // The name has to be set before WriteOutputFromMem, which takes no path, and the same name
        // is then used for loading. Values thus pass through the file's text, so a test must
        // expect them at the precision of the file and not as full doubles.
        rows.OutFilename = RowsDir.filePath(QStringLiteral("rows.out")).toStdString();
        rows.WriteOutputFromMem();
        Session().LoadOutputFile(rows.OutFilename);
        Session().NameOutputFile("");
    }
    // Separate from the fixture's directory, so rows.out never turns up when a test lists the
    // files there. It lives as long as the test object, and each StoreRows call reuses the same
    // file name in it.
    QTemporaryDir RowsDir;
    // Sets up a run with the example files from time 1 to the given stop. Such a run gives stop +
    // 1 data rows: 31 for the default of 30, and 3 for a stop of 2.
    void Ready(const QString& stop = QStringLiteral("30")) {
        F->NameExampleFiles();
        F->SetTimes(QStringLiteral("1"), stop);
        // A failing QVERIFY leaves only this helper: the test is marked as failed, but the calling
        // test function goes on with its next statement.
        QVERIFY(Session().ReadyToRun());
    }

private slots:
    // Runs once before all tests. A failure here makes Qt Test skip the tests, which keeps a wrong
    // screen size from showing up as many unrelated geometry errors.
    void initTestCase() {
        // The window sizes itself from the work area: these tests expect 1000 x 800.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1000, 800));
    }
    // Runs before every test and before every data row, but after the _data function, so the _data
    // functions can't use F or D.
    void init() {
        F = std::make_unique<TAppFixture>();
        D = F->Window<TFmDisplayOutput>();
        QVERIFY(D);
    }
    // Any entry the fixture has collected in Unexpected fails the test, with the entries joined as
    // the message, so a test must prepare for each dialog it causes. D is cleared before the
    // fixture goes, so that it doesn't point into a destroyed application.
    void cleanup() {
        QVERIFY2(F->Dialogs.Unexpected.isEmpty(), qPrintable(F->Dialogs.Unexpected.join('\n')));
        D = nullptr;
        F.reset();
    }

    // Checks the window as init leaves it, before any run, loaded file or selection; later tests
    // start from these defaults, such as Time as the x series and states as the box that is
    // checked.
    void theWindowStartsReadyToChart() {
        QCOMPARE(D->windowTitle(), QStringLiteral("Model Output - File: Memory"));
        QCOMPARE(D->Chart->ChOutput->Title()->text(), QStringLiteral("Fenwort"));
        QCOMPARE(D->Chart->FXAxis, QStringLiteral("Time"));
        QCOMPARE(D->ChartValues(), 0);
        QVERIFY(D->DisplayStyle == TDisplayStyle::dsChart);
        // Every series once, sorted alphabetically.
        QCOMPARE(D->LbxSeriesSelect->count(), Table().ColCount());
        QStringList items;
        for (int i = 0; i < D->LbxSeriesSelect->count(); ++i)
            items << D->LbxSeriesSelect->item(i)->text();
        QStringList sorted = items;
        // The comparison ignores case as the list does. A plain string sort would put all capitals
        // before the small letters and give another order.
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        QCOMPARE(items, sorted);
        QVERIFY(items.contains(QStringLiteral("Time")));
        QVERIFY(D->QuickEdit->CbxStates->isChecked());
        QVERIFY(!D->QuickEdit->CbxParameters->isChecked());
        // Until a parameter is assigned, a box is labelled with its number, and the ampersand that
        // marks the shortcut key is part of the text compared. The same label later turns up in
        // the message for an unassigned box.
        for (int box = 1; box <= 4; ++box)
            QCOMPARE(D->QuickEdit->ParLabelText(box), QStringLiteral("Parameter &%1").arg(box));
        QVERIFY(!D->MIPrintChart->isVisible() && !D->MIPrintChart->isEnabled());
        // Markers only, in the shapes that tell the series apart.
        const QList<QPair<int, QCPScatterStyle::ScatterShape>> shapes{
            {1, QCPScatterStyle::ssCircle},   {2, QCPScatterStyle::ssSquare},
            {3, QCPScatterStyle::ssPlus},     {4, QCPScatterStyle::ssCross},
            {5, QCPScatterStyle::ssTriangle}, {7, QCPScatterStyle::ssDiamond},
            {8, QCPScatterStyle::ssCustom},   {9, QCPScatterStyle::ssStar}};
        // Besides the shape, each of these series must have no connecting line, since points from
        // an arbitrary x series would otherwise be joined in a meaningless way.
        for (const auto& [k, shape] : shapes) {
            QCOMPARE(TOutputChart::MarkerStyle(k).shape(), shape);
            QCOMPARE(D->Chart->ChOutput->Series(k)->lineStyle(), QCPGraph::lsNone);
        }
        // No brush means an open circle, while the square is filled, so the first two series
        // differ by fill as well as by shape.
        QCOMPARE(TOutputChart::MarkerStyle(1).brush().style(), Qt::NoBrush);
        QCOMPARE(TOutputChart::MarkerStyle(2).brush().color(), QColor(Qt::red));
        QCOMPARE(TOutputChart::MarkerStyle(8).brush().color(), QColor(0, 255, 255));
    }

    // The expected number of messages is the number of selected series less ten, and none up to
    // the limit: 10 gives 0, 11 gives 1 and 12 gives 2.
    void aSeriesLimitOfTen_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("messages");
        QTest::newRow("ten") << 10 << 0;
        QTest::newRow("eleven") << 11 << 1;
        QTest::newRow("twelve, a message for each beyond ten") << 12 << 2;
    }
    void aSeriesLimitOfTen() {
        QFETCH(int, selected);
        QFETCH(int, messages);
        StoreRows({1, 2}, {{1, 2}});
        QStringList names;
        // The names are taken from the top of the list, so they are already in list order and the
        // first ten of them are the ones expected in the chart.
        for (int i = 0; i < selected; ++i) names << D->LbxSeriesSelect->item(i)->text();
        Select(names);
        D->UpdateChart();
        for (const TAskedMessage& m : F->Dialogs.Messages) QVERIFY(m.Kind == TMsgKind::Error);
        QCOMPARE(
            F->Dialogs.TakeTexts(),
            QStringList(messages, QStringLiteral("Cannot display series. Maximum is 10 series.")));
        // The ten that come first in the list are plotted, in list order.
        QCOMPARE(LegendTitles(D->Chart->ChOutput), names.mid(0, 10));
        // The list of series to plot must drop the surplus names too; otherwise it would disagree
        // with the legend after the messages.
        QCOMPARE(D->Chart->SeriesToPlot(), names.mid(0, 10));
    }

    // Mode 0 plots the values, mode 1 divides them by the first value and mode 2 subtracts the
    // first value. For 2, 4, 2/3 relative gives 1, 2, 1/3 and cumulative gives 0, 2, -4/3, so
    // cumulative is the change since the first row and not a running sum.
    void valuesActualRelativeOrCumulative_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QStringList>("series");
        QTest::addColumn<int>("modeAfter");
        QTest::addColumn<QList<QList<double>>>("ys");
        const QString a = QStringLiteral("A"), b = QStringLiteral("B");
        // A: 2, 4, 2/3; B starts at 0.
        const double third = StrToFloat("0.66666667");
        QTest::newRow("actual, as the table shows them")
            << 0 << false << QStringList{a} << 0 << QList<QList<double>>{{2, 4, third}};
        QTest::newRow("relative") << 1 << false << QStringList{a} << 1
                                  << QList<QList<double>>{{1, 2, third / 2}};
        // One series that starts at zero makes the whole chart fall back, so A is expected as 2,
        // 4, 2/3 although it could be divided by its own first value. The mode itself goes back to
        // 0 as well.
        QTest::newRow("relative with y0 = 0: actual values for all")
            << 1 << false << QStringList{a, b} << 0
            << QList<QList<double>>{{2, 4, third}, {0, 1, 3}};
        QTest::newRow("cumulative")
            << 2 << false << QStringList{a} << 2 << QList<QList<double>>{{0, 2, third - 2}};
        // Subtracting a first value of zero changes nothing, so unlike the relative mode this
        // needs neither a message nor a change of mode.
        QTest::newRow("cumulative with y0 = 0: unchanged")
            << 2 << false << QStringList{b} << 2 << QList<QList<double>>{{0, 1, 3}};
        // Without rows there is no first value that could be zero, so the relative mode stays set
        // and each series is active with no points.
        QTest::newRow("relative, empty table")
            << 1 << true << QStringList{a, b} << 1 << QList<QList<double>>{{}, {}};
        QTest::newRow("actual, empty table")
            << 0 << true << QStringList{a} << 0 << QList<QList<double>>{{}};
    }
    void valuesActualRelativeOrCumulative() {
        QFETCH(int, mode);
        QFETCH(bool, empty);
        QFETCH(QStringList, series);
        QFETCH(int, modeAfter);
        QFETCH(QList<QList<double>>, ys);
        // A and B are the first two states, whatever their names.
        for (QString& name : series) name = StateName(name == QStringLiteral("A") ? 1 : 2);
        // The times and the first state hold fractions that don't end, so the test shows which
        // precision the chart uses: the expected points are parsed from rounded decimal text, not
        // computed from 1.0 / 3.0 and 2.0 / 3.0.
        if (!empty) StoreRows({1.0 / 3.0, 2, 3}, {{2, 4, 2.0 / 3.0}, {0, 1, 3}});
        Select(series);
        // The mode is set before the update, and the messages are collected after both calls, so
        // the check holds whichever of the two reports the zero first value.
        D->SetChartValues(mode);
        D->UpdateChart();
        const QStringList texts = F->Dialogs.TakeTexts();
        // The message names the series whose first value is zero.
        if (mode == 1 && modeAfter == 0)
            QCOMPARE(texts, QStringList{QStringLiteral("Unable to display relative values because "
                                                       "y0 is zero for ") +
                                        StateName(2) +
                                        QStringLiteral(". Displaying actual values instead.")});
        else
            QCOMPARE(texts, QStringList());
        QCOMPARE(D->ChartValues(), modeAfter);
        QStringList sortedSeries = series;
        // The chart numbers its series in list order, while the rows name them as A and B. The
        // expected titles are therefore sorted by the row each name has in the list, so the test
        // doesn't depend on which state comes first alphabetically.
        std::sort(sortedSeries.begin(), sortedSeries.end(),
                  [&](const QString& x, const QString& y) {
                      return D->LbxSeriesSelect->row(Item(D->LbxSeriesSelect, x)) <
                             D->LbxSeriesSelect->row(Item(D->LbxSeriesSelect, y));
                  });
        QCOMPARE(LegendTitles(D->Chart->ChOutput), sortedSeries);
        for (qsizetype s = 0; s < series.size(); ++s) {
            // ys stays in the order of series, so the slot has to be looked up for each name: if B
            // comes before A in the list, B is series 1 and A is series 2.
            const int k = static_cast<int>(sortedSeries.indexOf(series[s])) + 1;
            QList<QPointF> expected;
            const double times[] = {StrToFloat("0.333333333333333"), 2, 3};
            for (qsizetype r = 0; r < ys[s].size(); ++r) expected << QPointF(times[r], ys[s][r]);
            QCOMPARE(Points(D->Chart->ChOutput, k), expected);
        }
    }

    void xSetToAStateDrawsThePointsInXOrder() {
        // The rows are (1, 3), (2, 1) and (3, 2) as time and state. With the state on the x axis,
        // Time gives (3, 1), (1, 2) and (2, 3), which in ascending x is (1, 2), (2, 3), (3, 1).
        StoreRows({1, 2, 3}, {{3, 1, 2}});
        D->Chart->FXAxis = StateName(1);
        Select({QStringLiteral("Time"), StateName(1)});
        D->UpdateChart();
        // The axis names the x series and its units.
        QCOMPARE(D->Chart->ChOutput->xAxis->label(), StateName(1) + QStringLiteral(" [") +
                                                         QString::fromStdString(S().Stat[1].Units) +
                                                         ']');
        // Two series are plotted and their order depends on the state's name, so Time is 1 or 2
        // and 3 - time is the slot of the other one.
        const int time = LegendTitles(D->Chart->ChOutput).indexOf(QStringLiteral("Time")) + 1;
        QCOMPARE(Points(D->Chart->ChOutput, time), (QList<QPointF>{{1, 2}, {2, 3}, {3, 1}}));
        // The x series against itself: a diagonal.
        QCOMPARE(Points(D->Chart->ChOutput, 3 - time), (QList<QPointF>{{1, 1}, {2, 2}, {3, 3}}));
        // The chart is a drawn picture, so its x series and plotted series must also be given as
        // accessible text for a screen reader.
        QVERIFY(D->Chart->ChOutput->accessibleName().contains(StateName(1)));
        QVERIFY(D->Chart->ChOutput->accessibleDescription().contains(QStringLiteral("Time")));
        // Ranges follow the data with a margin that keeps the edge markers whole.
        QVERIFY(D->Chart->ChOutput->xAxis->range().lower < 1 &&
                D->Chart->ChOutput->xAxis->range().upper > 3);
    }

    void aRunMarksTheProcessesTheModelNeverComputedAndChartsNoMarker() {
        Ready();
        F->Main().BtnRunClick();
        const TOutputTable& table = Table();
        QCOMPARE(table.DataRowCount(), 31);
        // The columns in which every cell shows -999, read from the table's text.
        QStringList never;
        // The scan of a column stops at its first other value. A table without rows would leave
        // every column counted as never computed; the row count checked above rules that out.
        for (int col = 0; col < table.ColCount(); ++col) {
            bool all = true;
            for (int row = TOutputTable::FirstRow; row < table.RowCount() && all; ++row)
                all = table.Cell(col, row) == "-999";
            if (all) never << QString::fromStdString(table.Cell(col, 1));
        }
        QCOMPARE(never.size(), 11);
        // The items noted "not computed", each still named by its text and selectable.
        const auto marked = [](QListWidget* list) {
            // A name is collected when the shown text differs from the item's text. If the suffix,
            // the accessible text or the selectable flag is wrong, an extra entry joins the list,
            // so the comparison with the expected names fails and points at the marking.
            QStringList names;
            for (int i = 0; i < list->count(); ++i) {
                const QListWidgetItem* item = list->item(i);
                const QString shown = TColumnList::ShownText(item);
                if (shown == item->text()) continue;
                names << item->text();
                if (shown != item->text() + QStringLiteral(" (not computed)") ||
                    item->data(Qt::AccessibleTextRole).toString() != shown ||
                    !(item->flags() & Qt::ItemIsSelectable))
                    names << QStringLiteral("(badly marked)");
            }
            // Both sides are put in the same plain order, because the list widget orders names
            // without regard to case and the table by column.
            names.sort();
            return names;
        };
        never.sort();
        QCOMPARE(marked(D->LbxSeriesSelect), never);
        // A screen reader hears the note too.
        QListWidgetItem* first = Item(D->LbxSeriesSelect, never[0]);
        // The accessible children of the list are addressed by row, so this reads the name that
        // assistive software gets and not just the data stored in the item.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(D->LbxSeriesSelect);
        QVERIFY(list && list->child(D->LbxSeriesSelect->row(first)));
        QCOMPARE(list->child(D->LbxSeriesSelect->row(first))->text(QAccessible::Name),
                 never[0] + QStringLiteral(" (not computed)"));
        QStringList chosen;
        // The callback has to be registered before the call that opens the dialog, since that call
        // does not return until the dialog closes. Results are carried out in captured variables
        // and compared afterwards, because a failed check inside the callback would leave only the
        // callback.
        OnNextModal<TFmSeries>([&](TFmSeries* dlg) {
            chosen = marked(dlg->LbxChooseSeries);
            dlg->CancelBtn->click();
        });
        D->MISelectAxisClick(D->MIYSelect);
        QCOMPARE(chosen, never);

        // Two of them with two computed processes: the first two have no point, and no
        // series has a point at -999.
        const QString computed1 = QString::fromStdString(S().Proc[S().ModelDef.NumState + 1].Name);
        const QString computed2 = QString::fromStdString(S().Proc[S().ModelDef.NumProcess].Name);
        QVERIFY(!never.contains(computed1) && !never.contains(computed2));
        // The two marked series still take up slots, which is why four series are counted below
        // although two of them have no points.
        Select({never[0], never[1], computed1, computed2});
        D->UpdateChart();
        QCOMPARE(F->Dialogs.TakeTexts(), QStringList());
        QCOMPARE(D->Chart->FNumberOfSeries, 4);
        for (int k = 1; k <= 4; ++k) {
            const QString name = D->Chart->ChOutput->Series(k)->name();
            const QList<QPointF> points = Points(D->Chart->ChOutput, k);
            // A never computed series must be empty, and a computed one must keep a point for each
            // of the 31 rows, so leaving out -999 may not cost any real value.
            QCOMPARE(points.size(), never.contains(name) ? 0 : 31);
            for (const QPointF& p : points) QVERIFY2(p.y() != -999.0, qPrintable(name));
        }

        // An emptied table holds no computed value, and no column is marked.
        Session().ClearOutput();
        // The window is not told to update here: the marks have to follow the table when it is
        // cleared.
        QCOMPARE(marked(D->LbxSeriesSelect), QStringList());
    }

    void loadingReplacesTheTable() {
        // A fraction that doesn't end, a very large number and a small negative one go through the
        // table's text form, so the comparison of cells after loading would show a loss in any of
        // the two conversions.
        StoreRows({1, 2.5, 4}, {{1.0 / 3.0, 1e20, -2.5e-7}});
        const TOutputTable& table = Table();
        const QString file = F->Path(QStringLiteral("saved.out"));
        Session().NameOutputFile(file.toStdString());
        Session().SaveOutput();
        const std::string cell = table.Cell(5, 4);

        // A cancelled dialog loses nothing: the rows in memory stay.
        F->Dialogs.ChooseNext(QString());
        D->MILoadFileClick();
        QCOMPARE(table.DataRowCount(), 3);
        QCOMPARE(table.Cell(5, 4), cell);
        QCOMPARE(F->Dialogs.FileDialogs.back().Title, QStringLiteral("Open Output File"));
        QCOMPARE(F->Dialogs.FileDialogs.back().Filter,
                 QStringLiteral("Output Files (*.out)|*.out|All Files (*.*)|*.*"));

        F->Dialogs.ChooseNext(file);
        F->Main().MIViewOutFileClick(); // the main window's From File
        QCOMPARE(table.DataRowCount(), 3);
        QCOMPARE(table.Cell(5, 4), cell);
        QCOMPARE(Session().TableFile(), file.toStdString());
        QCOMPARE(D->windowTitle(), QStringLiteral("Model Output - File: ") + file);
        // The table view reads the cells it shows; its headers are the names and units.
        TOutputTableModel* model = D->OutputModel;
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->columnCount(), table.ColCount());
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("2.5"));
        // Table row 5 is row 2 of the model: three rows come before the data in the table, while
        // the model counts data rows only and gives names and units as headers. Columns have the
        // same numbers in both.
        QCOMPARE(model->index(2, 5).data().toString(), QString::fromStdString(table.Cell(5, 5)));
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Time\ndays"));
        QVERIFY(D->SgModelOutput->accessibleDescription().startsWith(QStringLiteral("3 rows of ")));
        QVERIFY(F->Dialogs.Messages.empty());
    }

    void savingWritesOnlyWhatIsInMemory_data() {
        QTest::addColumn<int>("before"); // 0 rows in memory, 1 an output file named,
                                         // 2 rows saved in run.out, 3 a run without a file
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("from memory") << 0 << "mem.out"
                                     << "mem.out";
        QTest::newRow("from memory, dialog cancelled") << 0 << ""
                                                       << "";
        QTest::newRow("output file named, dialog cancelled") << 1 << ""
                                                             << "";
        QTest::newRow("already in a file") << 2 << ""
                                           << "run.out";
        QTest::newRow("a run that wrote no file") << 3 << "kept.out"
                                                  << "kept.out";
    }
    void savingWritesOnlyWhatIsInMemory() {
        QFETCH(int, before);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        // Three rows in memory only, from a run without an output file.
        Ready(QStringLiteral("2"));
        // With the output file switched off, the run leaves its rows in memory only, which is the
        // starting point for every case; the cases below then name or write a file.
        F->ChangeOptions([](TRunOptions& o) { o.OutputFile = false; });
        F->Main().BtnRunClick();
        const int rows = 3;
        // The input files are gone before anything is saved, so saving has to work from what the
        // application already holds in memory.
        QFile::remove(F->Path(QStringLiteral("temperate-forest.par")));
        QFile::remove(F->Path(QStringLiteral("seattle_2012_2015.drr")));
        if (before == 1)
            Session().NameOutputFile(F->Path(QStringLiteral("named.out")).toStdString());
        if (before == 2) {
            Session().NameOutputFile(F->Path(QStringLiteral("run.out")).toStdString());
            Session().SaveOutput();
        }
        // Naming an output file is not enough to count as saved: in case 1 the table still reports
        // Memory, and only case 2, which also writes the rows, reports a file.
        const bool saved = Session().TableFile() != "Memory";
        QCOMPARE(saved, before == 2);
        // A choice is prepared only when a file dialog is due. An already saved table must lead to
        // the message alone, without asking for a name.
        if (!saved) F->Dialogs.ChooseNext(chosen.isEmpty() ? QString() : F->Path(chosen));
        D->MISaveOutputClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 saved ? QStringList{QStringLiteral("Data already saved in file ") +
                                     F->Path(QStringLiteral("run.out"))}
                       : QStringList());
        QStringList files = QDir(F->Dir.path()).entryList({QStringLiteral("*.out")}, QDir::Files);
        QCOMPARE(files, written.isEmpty() ? QStringList() : QStringList{written});
        if (!written.isEmpty()) {
            // The file has two heading lines and then one line for each row, so three rows give
            // five line ends.
            QCOMPARE(FileBytes(F->Path(written)).count('\n'), rows + 2);
            QCOMPARE(D->windowTitle(), QStringLiteral("Model Output - File: ") + F->Path(written));
            QCOMPARE(Session().TableFile(), F->Path(written).toStdString());
        } else {
            QCOMPARE(Session().TableFile(), std::string("Memory"));
        }
    }

    void theSeriesDialogChoosesOnOK_data() {
        QTest::addColumn<bool>("xAxis");
        QTest::addColumn<bool>("ok");
        QTest::newRow("x, OK") << true << true;
        QTest::newRow("x, Cancel") << true << false;
        QTest::newRow("y, OK") << false << true;
        QTest::newRow("y, Cancel") << false << false;
    }
    void theSeriesDialogChoosesOnOK() {
        QFETCH(bool, xAxis);
        QFETCH(bool, ok);
        const QString a = StateName(1), b = StateName(2);
        Select({a});
        QString caption, shownSelected;
        bool clearShown = true;
        // The callback records how the dialog opened before it changes the selection, and then
        // closes it with the button of this data row. What was shown must be right for Cancel as
        // well as for OK.
        OnNextModal<TFmSeries>([&](TFmSeries* dlg) {
            caption = dlg->windowTitle();
            clearShown = dlg->BtnClearSelection->isVisible();
            const QList<QListWidgetItem*> selected = dlg->LbxChooseSeries->selectedItems();
            // The name is kept only if exactly one item is selected; with none or several the text
            // stays empty and the comparison below fails.
            shownSelected = selected.size() == 1 ? selected.first()->text() : QString();
            Item(dlg->LbxChooseSeries, b)->setSelected(true);
            (ok ? dlg->OKBtn : dlg->CancelBtn)->click();
        });
        // The menu item passed in tells the handler which axis is meant, so both axes share one
        // handler and one dialog.
        D->MISelectAxisClick(xAxis ? D->MIXSelect : D->MIYSelect);
        QVERIFY(D->Chart->FCurrentAxis == (xAxis ? TAxis::axBottom : TAxis::axLeft));
        QCOMPARE(caption, xAxis
                              ? QStringLiteral("Independent Axis - Choose one series.")
                              : QStringLiteral("Dependent Axis - Choose a maximum of 10 series."));
        QCOMPARE(clearShown, !xAxis);
        QCOMPARE(shownSelected, xAxis ? QStringLiteral("Time") : a);
        if (xAxis) {
            QCOMPARE(D->Chart->FXAxis, ok ? b : QStringLiteral("Time"));
            // Choosing the x series must leave the y selection alone, whichever button closed the
            // dialog.
            QCOMPARE(D->LbxSeriesSelect->selectedItems().size(), 1);
        } else {
            QStringList selected;
            for (QListWidgetItem* item : D->LbxSeriesSelect->selectedItems())
                selected << item->text();
            // Which of the two names comes first in the list depends on the model, so both lists
            // are sorted before they are compared.
            selected.sort();
            QStringList expected = ok ? QStringList{a, b} : QStringList{a};
            expected.sort();
            QCOMPARE(selected, expected);
        }
    }

    void theSeriesDialogsClearSelectionForgetsTheSeries() {
        StoreRows({1}, {{1}, {2}});
        Select({StateName(1), StateName(2)});
        D->UpdateChart();
        QCOMPARE(D->Chart->FNumberOfSeries, 2);
        OnNextModal<TFmSeries>([&](TFmSeries* dlg) {
            // Both series are plotted, then the second is deselected and the button pressed. The
            // button drops the series still selected at that moment, the first one, so only the
            // second remains to be plotted, and Cancel does not bring the first back.
            Item(dlg->LbxChooseSeries, StateName(2))->setSelected(false);
            dlg->BtnClearSelection->click();
            QVERIFY(dlg->LbxChooseSeries->selectedItems().isEmpty());
            dlg->CancelBtn->click();
        });
        D->MISelectAxisClick(D->MIYSelect);
        QCOMPARE(D->Chart->SeriesToPlot(), QStringList{StateName(2)});
    }

    // The rows cover both axes, a negative limit and an exponent (2E3 is 2000), a text that is no
    // number in either box, and the two orders that are refused. The comparison is strict, so
    // equal limits are an error too.
    void theScaleDialogFixesOrFreesAnAxis_data() {
        QTest::addColumn<bool>("xAxis");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<QString>("error");
        QTest::newRow("x fixed") << true << "5"
                                 << "10"
                                 << "";
        QTest::newRow("y fixed") << false << "-1.5"
                                 << "2E3"
                                 << "";
        QTest::newRow("bad minimum") << false << "abc"
                                     << "10"
                                     << "\"abc\" is an invalid float";
        QTest::newRow("bad maximum") << true << "5"
                                     << "1x"
                                     << "\"1x\" is an invalid float";
        QTest::newRow("minimum at the maximum")
            << false << "5"
            << "5"
            << "The minimum must be less than the maximum: 5 is not less than 5.";
        QTest::newRow("minimum above the maximum")
            << true << "10"
            << "-2.5"
            << "The minimum must be less than the maximum: 10 is not less than -2.5.";
    }
    void theScaleDialogFixesOrFreesAnAxis() {
        QFETCH(bool, xAxis);
        QFETCH(QString, minimum);
        QFETCH(QString, maximum);
        QFETCH(QString, error);
        StoreRows({1, 2, 3}, {{10, 20, 30}});
        Select({StateName(1)});
        D->UpdateChart();
        QCPAxis* axis = xAxis ? D->Chart->ChOutput->xAxis : D->Chart->ChOutput->yAxis;
        // Copied before the dialog opens: the dialog must show this range, and the axis must
        // return to it at the end, both after a fixed range is freed and after a refused input.
        const QCPRange automatic = axis->range();
        const TAxis which = xAxis ? TAxis::axBottom : TAxis::axLeft;
        bool stayedOpen = false;
        OnNextModal<TDlgScale>([&](TDlgScale* dlg) {
            QCOMPARE(dlg->windowTitle(),
                     xAxis ? QStringLiteral("Independent Axis") : QStringLiteral("Dependent Axis"));
            // Before any fixing: Auto Scale, and the range the axis shows.
            QVERIFY(dlg->CBAuto->isChecked());
            QCOMPARE(dlg->EdMinValue->text(), NumberText(automatic.lower, 6));
            QCOMPARE(dlg->EdMaxValue->text(), NumberText(automatic.upper, 6));
            // The automatic range must lie strictly outside the data, which runs from 1 to 3 in
            // time and from 10 to 30 in the state.
            QVERIFY(automatic.lower < (xAxis ? 1 : 10) && automatic.upper > (xAxis ? 3 : 30));
            dlg->EdMinValue->clear();
            QTest::keyClicks(dlg->EdMinValue, minimum);
            QTest::keyClick(dlg->EdMinValue, Qt::Key_Tab);
            dlg->EdMaxValue->clear();
            QTest::keyClicks(dlg->EdMaxValue, maximum);
            // Leaving a changed box unchecks Auto Scale; Enter leaves it and presses OK.
            QTest::keyClick(dlg->EdMaxValue, Qt::Key_Return);
            QVERIFY(!dlg->CBAuto->isChecked());
            stayedOpen = dlg->isVisible();
            // After an error the dialog is still open and has to be closed here, or the call that
            // opened it would never return.
            if (stayedOpen) dlg->CancelBtn->click();
        });
        D->MIScaleClick(xAxis ? D->MIXScale : D->MIYScale);
        QCOMPARE(F->Dialogs.TakeTexts(), error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(stayedOpen, !error.isEmpty());
        // A reference and not a copy, so the checks after the second dialog see the bounds as they
        // are by then.
        const TAxisBounds& b = D->Chart->ChOutput->Bounds(which);
        if (error.isEmpty()) {
            QVERIFY(b.MinimumFixed && b.MaximumFixed);
            QCOMPARE(axis->range().lower, TextToNumber(minimum));
            QCOMPARE(axis->range().upper, TextToNumber(maximum));
            // The range stays through a rebuild; Auto Scale frees it again.
            D->UpdateChart();
            QCOMPARE(axis->range().lower, TextToNumber(minimum));
            OnNextModal<TDlgScale>([&](TDlgScale* dlg) {
                QVERIFY(!dlg->CBAuto->isChecked());
                // The dialog shows the number in its own format and not the typed text, so the
                // expected text is made by converting the input to a number and back.
                QCOMPARE(dlg->EdMinValue->text(), NumberText(TextToNumber(minimum)));
                dlg->CBAuto->setChecked(true);
                dlg->OKBtn->click();
            });
            D->MIScaleClick(xAxis ? D->MIXScale : D->MIYScale);
            QVERIFY(!b.MinimumFixed && !b.MaximumFixed);
        } else {
            QVERIFY(!b.MinimumFixed && !b.MaximumFixed);
        }
        QCOMPARE(axis->range(), automatic);
    }

    void theChooserFillsABoxOnce() {
        TFmParamList* chooser = D->QuickEdit->FmParamList;
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Choose a parameter to display"));
        QCOMPARE(chooser->lbParamSymbols->count(), S().ModelDef.NumParam);
        QCOMPARE(chooser->lbParamSymbols->currentRow(), 0);
        // Parameters count from 1 and list rows from 0, so parameter 6 is row 5 in both lists of
        // the chooser. The value is set first so that the box has a known number to show.
        Session().SetParameter(6, 0.25);
        const QString sixth = QString::fromStdString(S().Par[6].Symbol);
        OnNextModal<TFmParamList>([&](TFmParamList* dlg) {
            QCOMPARE(dlg->WhichEdParSelected, 3);
            dlg->rbParameterName->click();
            QVERIFY(dlg->lbParamNames->isVisible() && !dlg->lbParamSymbols->isVisible());
            dlg->lbParamNames->setCurrentRow(5); // the two lists keep in step
            QCOMPARE(dlg->lbParamSymbols->currentRow(), 5);
            dlg->btnSelect->click();
        });
        // The boxes are an array from 0 while the chooser and the labels count from 1: the element
        // at index 2 is box 3, which the callback checks in WhichEdParSelected.
        D->QuickEdit->lblParClick(D->QuickEdit->LblEdPar[2]);
        QCOMPARE(D->QuickEdit->ParLabelText(3), sixth);
        QCOMPARE(D->QuickEdit->LblEdPar[2]->text(), QStringLiteral("0.25"));
        QCOMPARE(D->QuickEdit->LblEdPar[2]->accessibleName(), sixth);

        // The same parameter for another box: a warning, and the chooser stays open.
        bool stayedOpen = false;
        OnNextModal<TFmParamList>([&](TFmParamList* dlg) {
            dlg->lbParamSymbols->setCurrentRow(5);
            dlg->btnSelect->click();
            stayedOpen = dlg->isVisible();
            dlg->btnCancel->click();
        });
        D->QuickEdit->lblParClick(D->QuickEdit->LblEdPar[0]);
        QVERIFY(stayedOpen);
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("That parameter is already displayed")});
        QCOMPARE(D->QuickEdit->ParLabelText(1), QStringLiteral("Parameter &1"));

        // A box number out of 1..4 changes no box.
        chooser->WhichEdParSelected = 7;
        chooser->lbParamSymbols->setCurrentRow(0);
        chooser->btnSelectClick();
        QCOMPARE(
            F->Dialogs.TakeTexts(),
            QStringList{QStringLiteral("There`s a problem with the selection of a parameter")});
        // Box 3 is left out because it now shows the symbol of the sixth parameter; the others
        // must still have their numbered labels.
        for (int box : {1, 2, 4})
            QVERIFY(D->QuickEdit->ParLabelText(box).contains(QStringLiteral("Parameter")));
    }

    // A refused number puts the stored value of 3 back into the box, while a box without a
    // parameter has no value to go back to and keeps what was typed.
    void editingABox_data() {
        QTest::addColumn<bool>("assigned");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a number") << true << "0.125"
                                  << ""
                                  << "0.125";
        QTest::newRow("not a number") << true << "abc"
                                      << "Please choose a number"
                                      << "3";
        QTest::newRow("unassigned box") << false << "4"
                                        << "Could not find symbol, Parameter &1 in array."
                                        << "4";
    }
    void editingABox() {
        QFETCH(bool, assigned);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // The value is changed and then saved, so that no unsaved change is left from the setup.
        // Without the saving, the check of NeedToSavePar below could not tell whether the edit in
        // the box had set it.
        Session().SetParameter(2, 3.0);
        Session().SaveParamFileAs(F->Path(QStringLiteral("saved.par")).toStdString());
        if (assigned) D->QuickEdit->AssignParBox(1, QString::fromStdString(S().Par[2].Symbol));
        // A copy by value, because S() refers to the live state; the comparison at the end shows
        // that a refused input changed none of the parameters.
        const ParamArray before = S().Par;
        QLineEdit* box = D->QuickEdit->LblEdPar[0];
        box->clear();
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(F->Dialogs.TakeTexts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(box->text(), shown);
        const bool changed = message.isEmpty();
        QCOMPARE(S().Par[2].Value, changed ? 0.125 : 3.0);
        QCOMPARE(Session().NeedToSavePar(), changed);
        if (!changed) QVERIFY(S().Par == before);
    }

    void theRerunReloadsWhatTheBoxesAskFor_data() {
        QTest::addColumn<bool>("states");
        QTest::addColumn<bool>("params");
        QTest::newRow("states (the first setting)") << true << false;
        QTest::newRow("parameters") << false << true;
        QTest::newRow("both") << true << true;
        QTest::newRow("neither") << false << false;
    }
    void theRerunReloadsWhatTheBoxesAskFor() {
        QFETCH(bool, states);
        QFETCH(bool, params);
        Ready();
        F->Main().BtnRunClick();
        const TModelState& s = S();
        // The file is read into a state of its own, which gives the values a reload should bring
        // back without touching the session.
        auto file = std::make_unique<TModelState>();
        double resid = 0.0;
        ReadParamFile(*file, s.ParamFilename, resid);
        // This copy keeps the states at the end of the first run, since the rerun changes those
        // behind s. The check that follows makes sure they differ from the file; if they were
        // equal, a reload could not be told from carrying on.
        const StateArray ended = s.Stat;
        QVERIFY(ended[1].Value != file->Stat[1].Value);
        // An edited parameter, and the boxes set as a user clicks them.
        D->QuickEdit->AssignParBox(1, QString::fromStdString(s.Par[1].Symbol));
        D->QuickEdit->LblEdPar[0]->clear();
        QTest::keyClicks(D->QuickEdit->LblEdPar[0], QStringLiteral("0.5"));
        QTest::keyClick(D->QuickEdit->LblEdPar[0], Qt::Key_Return);
        // A click toggles the box, so it is made only where the wanted setting differs from the
        // present one. Clicking, rather than setting the value, goes through the same path as a
        // user's action.
        if (D->QuickEdit->CbxStates->isChecked() != states) D->QuickEdit->CbxStates->click();
        if (D->QuickEdit->CbxParameters->isChecked() != params)
            D->QuickEdit->CbxParameters->click();
        QCOMPARE(F->App->Context().Reload.States, states);
        QCOMPARE(F->App->Context().Reload.Parameters, params);

        // Created after the first run, so a count of 1 means the rerun alone.
        QSignalSpy started(&F->Main(), &TFmShellMain::RunStarted);
        // The answers are used in the order they are given: first for the rerun question, then for
        // the question about the reload, which comes only when the parameters are to be reloaded.
        F->Dialogs.Reply(TMsgResult::Yes);
        // Reloading the parameters would replace the edited one: the rerun asks first.
        if (params) F->Dialogs.Reply(TMsgResult::Yes);
        D->QuickEdit->BtnRun->click();
        QStringList asked{QStringLiteral("Rerun model using current run options?")};
        if (params) asked << QString::fromStdString(ReloadQuestion(true, false));
        QCOMPARE(F->Dialogs.TakeTexts(), asked);
        QCOMPARE(started.count(), 1);
        QCOMPARE(Table().DataRowCount(), 31);
        // A reload overwrites the edited 0.5 with the file's value; without it the edit stays in
        // force for the rerun.
        QCOMPARE(s.Par[1].Value, params ? file->Par[1].Value : 0.5);
        // With states reloaded, the rerun starts from the file's values. Otherwise it carries on
        // from where the first run ended.
        QCOMPARE(Session().InitialStates()[1].Value, states ? file->Stat[1].Value : ended[1].Value);
        QVERIFY(D->isEnabled());
    }

    void aRerunThatIsRefusedOrCannotReloadDoesNotRun_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("answered no") << false;
        QTest::newRow("unreadable parameter file") << true;
    }
    void aRerunThatIsRefusedOrCannotReloadDoesNotRun() {
        QFETCH(bool, yes);
        Ready();
        if (yes) {
            // The content is replaced by the heading of a different model, which the reader
            // refuses. The file object ends with this block, so the text is written out and the
            // file closed before the rerun reads it.
            QFile file(QString::fromStdString(S().ParamFilename));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("Another model 1.0\r\n");
        }
        const StateArray stat = S().Stat;
        QSignalSpy started(&F->Main(), &TFmShellMain::RunStarted);
        F->Dialogs.Reply(yes ? TMsgResult::Yes : TMsgResult::No);
        // The states box is checked from the start, so a rerun answered with yes has to read the
        // parameter file before it can run, and that is where it stops.
        D->QuickEdit->BtnRunClick();
        QStringList expected{QStringLiteral("Rerun model using current run options?")};
        if (yes) expected << QString::fromLatin1(IncompatibleParamFileMessage);
        QCOMPARE(F->Dialogs.TakeTexts(), expected);
        QCOMPARE(started.count(), 0);
        // A reload that fails must leave the states as they were, with nothing half read in.
        QVERIFY(S().Stat == stat);
        // The table view must still redraw after the early exit, or it would show old cells from
        // then on.
        QVERIFY(D->SgModelOutput->updatesEnabled());
    }

    void theFirstShowingSizesTheWindowToTheWorkArea() {
        // The box in this window and the one in the Reload dialog are set to opposite values, so
        // the check inside the callback shows which of them wins when the window opens.
        D->QuickEdit->CbxParameters->setChecked(false);
        F->Windows().DlgReload->CbParams->setChecked(true);
        QRect frame, geometry;
        int lowerChart = 0, lowerTable = 0, columns = 0, listWidth = 0;
        bool tableView = false;
        // Sizes are read while the window is open, because they are settled only when it is shown,
        // and are compared after it has closed.
        OnNextModal<TFmDisplayOutput>([&](TFmDisplayOutput* d) {
            frame = d->frameGeometry();
            geometry = d->geometry();
            lowerChart = d->PnlLower->height();
            columns = d->LbxSeriesSelect->Columns();
            listWidth = d->LbxSeriesSelect->viewport()->width();
            d->MIShowChange(d->MIShowTable);
            // Lets the pending layout and show events run, so that the height read below belongs
            // to the table view and not still to the chart.
            QApplication::processEvents();
            tableView = d->SgModelOutput->isVisible() && !d->Chart->ChOutput->isVisible() &&
                        !d->BtnUpdateChart->isVisible() && d->BtnCloseDisplay->isVisible();
            lowerTable = d->PnlLower->height();
            QVERIFY(d->QuickEdit->CbxParameters->isChecked()); // from the Reload dialog
            d->QuickEdit->CbxParameters->setChecked(false);
            d->BtnCloseDisplay->click();
        });
        F->Main().DisplayOutput(F->Main().MIShowChart);
        // That is 80% of the 1000 x 800 work area each way, and the lower panel of the chart view,
        // 256 high, is 40% of the window's 640.
        QCOMPARE(geometry.size(), QSize(800, 640));
        QCOMPARE(frame.top(), 20);
        QCOMPARE(lowerChart, 256);
        // One column for about every 200 pixels, and at least one: a width of 500 gives 2.5, which
        // rounds to the even 2, and a width of 90 gives 0.45, which rounds to 0 and is raised to
        // 1.
        QCOMPARE(columns, std::max(1, RoundHalfEven(listWidth / 200.0)));
        QVERIFY(tableView);
        // In the table view the lower panel shrinks to three button heights, since the chart's
        // controls are hidden and the rest of the room goes to the table.
        QCOMPARE(lowerTable, 3 * D->BtnCloseDisplay->sizeHint().height());
        QVERIFY(!D->isVisible());
        // Closing hands the boxes back to the Reload dialog's choice.
        QVERIFY(!F->App->Context().Reload.Parameters);
        // The next showing keeps the size the window has.
        OnNextModal<TFmDisplayOutput>([&](TFmDisplayOutput* d) {
            tableView = d->SgModelOutput->isVisible();
            d->close();
        });
        F->Main().DisplayOutput(F->Main().MIShowTable);
        QVERIFY(tableView);
        QCOMPARE(D->size(), QSize(800, 640));
    }

    void aRunWithAutoChartOpensTheChart() {
        Ready();
        // As a user chooses it: the menu item, whose handler runs from the event loop.
        F->Main().MIAutoChart->trigger();
        QCoreApplication::processEvents();
        QVERIFY(F->App->Context().AutoShowChart);
        bool chart = false;
        // Registered before the run, because the run itself opens the window and does not return
        // until it is closed. The window must be enabled by then, or a user could not work with
        // the chart.
        OnNextModal<TFmDisplayOutput>([&](TFmDisplayOutput* d) {
            chart = d->DisplayStyle == TDisplayStyle::dsChart && d->isEnabled();
            d->close();
        });
        F->Main().BtnRunClick();
        QVERIFY(chart);
        QCOMPARE(D->OutputModel->rowCount(), 31);
    }

    void theChartAnswersTheMouseAndSavesItself() {
        StoreRows({1, 2, 3}, {{10, 20, 30}});
        Select({StateName(1)});
        // The window is given a size and shown before the chart is updated, so that the axes have
        // real pixel positions; the tooltip and mouse checks convert between values and pixels.
        D->resize(800, 600);
        D->show();
        D->UpdateChart();
        TOutputChart* chart = D->Chart->ChOutput;
        // The tooltip names the point under the mouse.
        const QPointF at(chart->xAxis->coordToPixel(2), chart->yAxis->coordToPixel(20));
        // Two pixels away from the marker still counts as on the point, while 30 pixels away each
        // way gives no tooltip.
        QCOMPARE(chart->ToolTipAt(at + QPointF(2, -2)),
                 StateName(1) + QStringLiteral("\nTime: 2\ny: 20"));
        QCOMPARE(chart->ToolTipAt(at + QPointF(30, 30)), QString());
        // Zoomed with the wheel, back to the automatic range with a double click.
        const QCPRange automatic = chart->xAxis->range();
        // A vertical angle of 120 is one notch of a standard wheel. Turned this way it zooms in,
        // so the x range must get smaller.
        QWheelEvent wheel(at, chart->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &wheel);
        QVERIFY(chart->xAxis->range().size() < automatic.size());
        // Fixed by hand so that the double click has something to free: it must reset the zoomed
        // range and the fixed bounds of the axes as well.
        chart->Bounds(TAxis::axLeft).MinimumFixed = true;
        QTest::mouseDClick(chart, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        QCOMPARE(chart->xAxis->range(), automatic);
        QVERIFY(!chart->Bounds(TAxis::axLeft).MinimumFixed);

        // Save chart as: PNG or PDF by the extension, at the size shown.
        const QString png = F->Path(QStringLiteral("chart.png"));
        // The capitals check that the extension is compared without regard to case.
        const QString pdf = F->Path(QStringLiteral("chart.PDF"));
        F->Dialogs.ChooseNext(png);
        D->MISaveChartClick();
        F->Dialogs.ChooseNext(pdf);
        D->MISaveChartClick();
        // An extension that is neither of the two gives one message and writes no file, instead of
        // a file whose content doesn't match its name.
        F->Dialogs.ChooseNext(F->Path(QStringLiteral("chart.jpg")));
        D->MISaveChartClick();
        QCOMPARE(F->Dialogs.TakeTexts().size(), 1);
        QCOMPARE(QImage(png).size(), chart->size());
        // The first bytes show the real format, whatever the name says. The hex escape ends before
        // the P, which is not a hex digit, so the literal is the byte 0x89 followed by PNG.
        QVERIFY(FileBytes(png).startsWith("\x89PNG"));
        QVERIFY(FileBytes(pdf).startsWith("%PDF"));
        QVERIFY(!QFile::exists(F->Path(QStringLiteral("chart.jpg"))));
        // The two saved charts are the only files in the fixture's directory: this test names no
        // example files, and StoreRows writes to a directory of its own.
        QCOMPARE(QDir(F->Dir.path()).entryList(QDir::Files).size(), 2);
        D->hide();
    }

    void copyingCellsGivesTabSeparatedTextWithTheNames() {
        StoreRows({1, 2, 3}, {{10, 20, 30}});
        D->OutputModel->Refresh();
        QTableView* view = D->SgModelOutput;
        const int col = Table().GetColumnNumber(S().Stat[1].Name);
        // The selection has a gap: the times in model rows 1 and 2, but the state only in row 2.
        // The copied text must keep the shape, so the row for time 2 ends in a tab with an empty
        // cell, and the columns between the two are left out.
        view->selectionModel()->select(
            QItemSelection(D->OutputModel->index(1, 0), D->OutputModel->index(2, 0)),
            QItemSelectionModel::Select);
        view->selectionModel()->select(D->OutputModel->index(2, col), QItemSelectionModel::Select);
        // Emptied first, so that text left from before can't be taken for the result of the copy.
        QApplication::clipboard()->clear();
        QTest::keySequence(view, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("Time\t") + StateName(1) + QStringLiteral("\n2\t\n3\t30\n"));
    }
};

// Makes the main function that creates the application object and runs the slots. The moc output
// has to be included after it, because a Q_OBJECT class defined in a .cpp file has no header from
// which it would be compiled on its own.
QTEST_MAIN(TestDisplay)
#include "display_test.moc"
