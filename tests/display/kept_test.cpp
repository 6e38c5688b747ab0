// The display window compares runs: runs kept beside the chart with what differs between
// them, observations drawn over the series they name with the fit of every run drawn, the
// choice of markers or lines, the export of the series shown; and the quick-edit boxes and
// every box that acts on leaving take a value that assistive technology typed, or that was
// typed and not yet left. Runs on an offscreen screen of 1000 x 800 pixels, as the other
// display window tests do.
#include "app/appfixture.h"
#include "ui/accessibility.h"
#include "ui/observationsdialog.h"
#include "ui/windowfiles.h"

#include "display/display.h"
#include "display/fitmodel.h"
#include "display/scaledlg.h"
#include "model/numtext.h"
#include "shell/mainwindow.h"

#include <QAccessible>
#include <QActionGroup>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <memory>

using namespace orvane;
using namespace orvane::test;

namespace {

const QString Dash = QStringLiteral(" \u2014 ");
const QString Arrow = QStringLiteral(" \u2192 ");

QStringList LegendNames(TOutputChart* chart) {
    QStringList names;
    for (int i = 0; i < chart->legend->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(chart->legend->item(i)))
            names << item->plottable()->name();
    return names;
}

} // namespace

class TestKeptRuns : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TAppFixture> F;
    TFmDisplayOutput* D = nullptr;

    const TModelState& S() { return F->State(); }
    TSession& Session() { return F->Session(); }
    std::int32_t Index(const char* symbol) {
        return GetArrayIndex(S(), TVarType::vtParameter, symbol);
    }
    void Select(const QStringList& names) {
        D->LbxSeriesSelect->clearSelection();
        for (const QString& name : names)
            D->LbxSeriesSelect->findItems(name, Qt::MatchExactly).first()->setSelected(true);
    }
    // The example for 30 days, run from the main window.
    void FirstRun() {
        F->NameExampleFiles();
        F->SetTimes(QStringLiteral("1"), QStringLiteral("30"));
        F->Main().BtnRunClick();
        QCOMPARE(Session().Table().DataRowCount(), 31);
    }
    // Types a value into parameter box 1 (showing resp_mic) and reruns from the window.
    void Rerun(const QString& respMic) {
        D->QuickEdit->AssignParBox(1, QStringLiteral("resp_mic"));
        D->QuickEdit->LblEdPar[0]->clear();
        QTest::keyClicks(D->QuickEdit->LblEdPar[0], respMic);
        QTest::keyClick(D->QuickEdit->LblEdPar[0], Qt::Key_Return);
        F->Dialogs.Reply(TMsgResult::Yes);
        D->QuickEdit->BtnRunClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("Rerun model using current run options?")});
    }
    // Two runs kept: the example, then with resp_mic 0.0228 (+20 %); the current run has
    // resp_mic 0.0228 too.
    void KeepTwoRuns() {
        FirstRun();
        D->KeptRuns->BtnKeepRun->click();
        Rerun(QStringLiteral("0.0228"));
        D->KeptRuns->BtnKeepRun->click();
        QCOMPARE(Session().KeptRuns().Count(), 2u);
    }
    // An observation file of microbeC (with standard deviations) and DOC at days 5, 10 and
    // 40, from the current run's values times 1.1 (day 40 lies after the rows).
    QString ObservationFile() {
        const TOutputTable& t = Session().Table();
        const int mc = t.GetColumnNumber("microbeC");
        const int doc = t.GetColumnNumber("DOC");
        QString text = QStringLiteral("time,MC,MC sd,DOC\n");
        for (const int day : {5, 10}) {
            const int row = TOutputTable::FirstRow + day; // the first row is day 0
            text += QStringLiteral("%1,%2,%3,%4\n")
                        .arg(day)
                        .arg(NumberText(1.1 * t.Value(mc, row)))
                        .arg(day == 5 ? QStringLiteral("2") : QString())
                        .arg(NumberText(1.1 * t.Value(doc, row)));
        }
        text += QStringLiteral("40,70,1,NA\n");
        const QString file = F->Path(QStringLiteral("site.csv"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) out.write(text.toUtf8());
        return file;
    }
    QTreeWidgetItem* KeptItem(int i) { return D->KeptRuns->TvKeptRuns->topLevelItem(i); }

private slots:
    void init() {
        F = std::make_unique<TAppFixture>();
        D = F->Window<TFmDisplayOutput>();
        QVERIFY(D);
    }
    void cleanup() {
        QVERIFY2(F->Dialogs.Unexpected.isEmpty(), qPrintable(F->Dialogs.Unexpected.join('\n')));
        D = nullptr;
        F.reset();
    }

    void aKeptRunIsNamedByItsDifferenceAndListsIt() {
        QCOMPARE(D->KeptRuns->TvKeptRuns->topLevelItemCount(), 0);
        QCOMPARE(D->KeptRuns->LblKeptMemory->text(),
                 QStringLiteral("No run kept; kept runs may hold 1 GiB."));
        KeepTwoRuns();
        QCOMPARE(D->KeptRuns->TvKeptRuns->topLevelItemCount(), 2);
        QCOMPARE(KeptItem(0)->text(0), QStringLiteral("Run 1"));
        const QString change = QStringLiteral("resp_mic 0.019") + Arrow + QStringLiteral("0.0228");
        QCOMPARE(KeptItem(1)->text(0), QStringLiteral("Run 2: ") + change);
        // Below it, what differs from the first, with both values and the change in percent.
        QCOMPARE(KeptItem(1)->childCount(), 1);
        QCOMPARE(KeptItem(1)->child(0)->text(0), change + QStringLiteral(" (+20%)"));
        QCOMPARE(KeptItem(0)->childCount(), 0);
        QCOMPARE(KeptItem(1)->checkState(0), Qt::Checked);
        // A screen reader reads each run's name and its differences, in the window shown.
        D->show();
        QVERIFY(QTest::qWaitForWindowExposed(D));
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(D->KeptRuns->TvKeptRuns);
        QVERIFY(tree);
        QStringList read;
        for (int i = 0; i < tree->childCount(); ++i)
            read << tree->child(i)->text(QAccessible::Name);
        QVERIFY2(read.contains(QStringLiteral("Run 2: ") + change +
                               QStringLiteral(", drawn. Differs from Run 1: ") + change +
                               QStringLiteral(" (+20%).")),
                 qPrintable(read.join('\n')));
        QVERIFY2(read.contains(QStringLiteral("Run 1, drawn. The other kept runs are compared "
                                              "with this one.")),
                 qPrintable(read.join('\n')));
        QCOMPARE(AccessibleName(D->KeptRuns->TvKeptRuns),
                 QStringLiteral("Kept runs (tick to draw)"));
        // The memory they hold.
        const std::size_t bytes = 2 * 31 * 208 * sizeof(double);
        QCOMPARE(Session().KeptRuns().Bytes(), bytes);
        QCOMPARE(D->KeptRuns->LblKeptMemory->text(), QStringLiteral("2 kept, holding ") +
                                                         QString::fromStdString(MemoryText(bytes)) +
                                                         QStringLiteral(" of 1 GiB."));
        // Ctrl+K in the window keeps the current run too.
        QTest::keySequence(D, QKeySequence(QStringLiteral("Ctrl+K")));
        QTRY_COMPARE(Session().KeptRuns().Count(), 3u);
        QCOMPARE(KeptItem(2)->text(0), QStringLiteral("Run 3: ") + change);
        D->hide();
    }

    void theChartDrawsEveryShownRunAndTheLegendNamesBoth() {
        KeepTwoRuns();
        Select({QStringLiteral("microbeC"), QStringLiteral("DOC")});
        D->UpdateChart();
        const QString current = QString::fromLatin1(CurrentRunName);
        const QString run2 = KeptItem(1)->text(0);
        QCOMPARE(LegendNames(D->Chart->ChOutput),
                 (QStringList{QStringLiteral("DOC") + Dash + current,
                              QStringLiteral("DOC") + Dash + QStringLiteral("Run 1"),
                              QStringLiteral("DOC") + Dash + run2,
                              QStringLiteral("microbeC") + Dash + current,
                              QStringLiteral("microbeC") + Dash + QStringLiteral("Run 1"),
                              QStringLiteral("microbeC") + Dash + run2}));
        // One hue a run, the same in every series; the series told apart by their shapes and
        // line styles.
        TOutputChart* c = D->Chart->ChOutput;
        QVERIFY(c->RunHues());
        QVERIFY(c->RunSeriesActive(2, 1));
        QCOMPARE(c->RunSeries(0, 1)->data()->size(), 31);
        QCOMPARE(c->RunSeries(2, 1)->data()->size(), 31);
        QVERIFY(TOutputChart::RunHue(1) != TOutputChart::RunHue(0));
        for (int run = 0; run < 3; ++run) {
            QCOMPARE(c->RunSeries(run, 1)->pen().style(), Qt::SolidLine);
            QCOMPARE(c->RunSeries(run, 2)->pen().style(), Qt::DashLine);
        }
        // The current run and Run 2 had the same values: their points are the same; Run 1's
        // differ.
        const auto y = [&](int run) { return (c->RunSeries(run, 2)->data()->end() - 1)->value; };
        QCOMPARE(y(0), y(2));
        QVERIFY(y(0) != y(1));
        QVERIFY(c->accessibleDescription().contains(QStringLiteral("Runs: ") + current +
                                                    QStringLiteral("; Run 1; ") + run2 + '.'));

        // Hiding a run takes it off at once; the tick and the session agree.
        KeptItem(0)->setCheckState(0, Qt::Unchecked);
        QVERIFY(!Session().KeptRuns().At(0).Shown);
        QVERIFY(!LegendNames(c).join(',').contains(QStringLiteral("Run 1")));
        QCOMPARE(LegendNames(c).size(), 4);
        // Renamed in place, the legend follows.
        KeptItem(1)->setText(0, QStringLiteral("faster respiration"));
        QCOMPARE(Session().KeptRuns().At(1).Name, std::string("faster respiration"));
        QVERIFY(LegendNames(c).contains(QStringLiteral("DOC") + Dash +
                                        QStringLiteral("faster respiration")));
        // A name of blanks is refused and the old name comes back.
        KeptItem(1)->setText(0, QStringLiteral("  "));
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("A kept run needs a name: type at least one letter.")});
        QCOMPARE(KeptItem(1)->text(0), QStringLiteral("faster respiration"));

        // Delete removes the current run after asking; No keeps it.
        D->KeptRuns->TvKeptRuns->setCurrentItem(KeptItem(0));
        F->Dialogs.Reply(TMsgResult::No);
        QTest::keyClick(D->KeptRuns->TvKeptRuns, Qt::Key_Delete);
        QCOMPARE(Session().KeptRuns().Count(), 2u);
        F->Dialogs.Reply(TMsgResult::Yes);
        QTest::keyClick(D->KeptRuns->TvKeptRuns, Qt::Key_Delete);
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList(2, QStringLiteral("Remove the kept run \"Run 1\"?")));
        QCOMPARE(Session().KeptRuns().Count(), 1u);
        QCOMPARE(D->KeptRuns->TvKeptRuns->topLevelItemCount(), 1);
        // The first kept run now: nothing to differ from.
        QCOMPARE(KeptItem(0)->childCount(), 0);
        QCOMPARE(LegendNames(c).size(), 4);
    }

    void theKeptRunsAreDrivenFromTheKeyboard() {
        KeepTwoRuns();
        D->show();
        QVERIFY(QTest::qWaitForWindowActive(D));
        // The label's accelerator leads to the list; Space unticks the current run, F2
        // renames it.
        QTest::keySequence(D, QKeySequence(QStringLiteral("Alt+E")));
        QCOMPARE(QApplication::focusWidget(), D->KeptRuns->TvKeptRuns);
        D->KeptRuns->TvKeptRuns->setCurrentItem(KeptItem(0));
        QTest::keyClick(D->KeptRuns->TvKeptRuns, Qt::Key_Space);
        QVERIFY(!Session().KeptRuns().At(0).Shown);
        QTest::keyClick(D->KeptRuns->TvKeptRuns, Qt::Key_Space);
        QVERIFY(Session().KeptRuns().At(0).Shown);
        QTest::keyClick(D->KeptRuns->TvKeptRuns, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("baseline"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(Session().KeptRuns().At(0).Name, std::string("baseline"));
        QVERIFY(KeptItem(1)
                    ->data(0, Qt::AccessibleTextRole)
                    .toString()
                    .contains(QStringLiteral("Differs from baseline: ")));
        D->hide();
    }

    void aRunPastTheLimitIsRefusedWithTheReason() {
        FirstRun();
        Session().SetKeptRunsLimit(100000); // room for one run of 31 rows (51 584 bytes)
        D->KeptRuns->BtnKeepRunClick();
        D->KeptRuns->BtnKeepRunClick();
        QCOMPARE(F->Dialogs.Messages.size(), 1u);
        QCOMPARE(F->Dialogs.Messages.back().Kind, TMsgKind::Error);
        const QStringList texts = F->Dialogs.TakeTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].startsWith(QStringLiteral("Cannot keep this run: its 31 rows need ")),
                 qPrintable(texts[0]));
        QVERIFY(texts[0].endsWith(QStringLiteral("Remove a kept run to make room.")));
        QCOMPARE(Session().KeptRuns().Count(), 1u);
        // Nothing to keep before a run.
        Session().ClearOutput();
        D->KeptRuns->BtnKeepRunClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("There is no run to keep: the output table holds no "
                                            "rows.")});
    }

    void observationsAreDrawnAndFittedForEveryRun() {
        FirstRun();
        D->KeptRuns->BtnKeepRun->click();
        const QString file = ObservationFile();
        QVERIFY(!D->Chart->PnlFit->isVisibleTo(D));
        QVERIFY(!D->MIClearObservations->isEnabled());
        // The dialog's Browse names the file; OK loads it.
        OnNextModal<TDlgObservations>([&](TDlgObservations* d) {
            F->Dialogs.ChooseNext(file);
            d->Boxes.BtnBrowse->click();
            d->OKBtn->click();
        });
        D->MILoadObservationsClick();
        QCOMPARE(F->Dialogs.FileDialogs.back().Title, QStringLiteral("Load Observations"));
        QVERIFY(Session().Observations());
        QVERIFY(D->Chart->PnlFit->isVisibleTo(D));
        QCOMPARE(D->Chart->LblFit->text(), QStringLiteral("F&it to observations: site.csv"));
        Select({QStringLiteral("microbeC"), QStringLiteral("DOC"), QStringLiteral("NH4")});
        D->UpdateChart();

        // Open markers over the series, in its colour, with error bars where sd is given.
        TOutputChart* c = D->Chart->ChOutput;
        const int doc = 1, mc = 2, nh4 = 3; // in list order
        QVERIFY(c->ObservedActive(mc) && c->ObservedActive(doc) && !c->ObservedActive(nh4));
        QCOMPARE(c->Observed(mc)->data()->size(), 3);
        QCOMPARE(c->Observed(doc)->data()->size(), 2);
        QCOMPARE(TOutputChart::ObservedStyle(mc).shape(), QCPScatterStyle::ssCircle);
        QCOMPARE(TOutputChart::ObservedStyle(mc).pen().color(), TOutputChart::SeriesColour(mc));
        QCOMPARE(TOutputChart::ObservedStyle(mc).brush().style(), Qt::NoBrush);
        QCOMPARE(c->Observed(mc)->scatterStyle().shape(), QCPScatterStyle::ssPixmap);
        QVERIFY(c->ObservedErrors(mc)->visible());
        QCOMPARE(c->ObservedErrors(mc)->dataCount(), 3);
        QCOMPARE(c->ObservedErrors(mc)->data()->at(0).errorPlus, 2.0);
        QVERIFY(std::isnan(c->ObservedErrors(mc)->data()->at(1).errorPlus));
        QVERIFY(!c->ObservedErrors(doc)->visible());
        QVERIFY(LegendNames(c).contains(QStringLiteral("microbeC") + Dash +
                                        QStringLiteral("observed")));
        QVERIFY(c->accessibleDescription().contains(
            QStringLiteral("Observations of DOC, microbeC, as open circles.")));
        // The observation past the rows stays in the y range.
        QVERIFY(c->xAxis->range().upper >= 40);
        // Under observations the model's series are lines, though markers are chosen.
        QVERIFY(D->MIDrawMarkers->isChecked());
        QCOMPARE(c->EffectiveDrawStyle(), TDrawStyle::Lines);
        QCOMPARE(c->RunSeries(1, mc)->lineStyle(), QCPGraph::lsLine);
        // A legend entry's tooltip names it whole.
        D->resize(1000, 700);
        D->show();
        QCoreApplication::processEvents();
        c->replot();
        const QPointF entry = c->legend->item(0)->outerRect().center();
        QCOMPARE(c->ToolTipAt(entry), LegendNames(c).first());

        // One panel per series: each with its own y axis and units, sharing x.
        D->MIPanels->trigger();
        QTRY_COMPARE(c->PanelRects().size(), 3);
        QCPAxis* docAxis = c->RunSeries(0, doc)->valueAxis();
        QCPAxis* mcAxis = c->RunSeries(1, mc)->valueAxis();
        QVERIFY(docAxis != mcAxis);
        QCOMPARE(c->Observed(mc)->valueAxis(), mcAxis);
        QCOMPARE(docAxis->label(), QStringLiteral("DOC\n[gCm-2]"));
        QCOMPARE(c->RunSeries(0, nh4)->valueAxis(), c->yAxis); // the last, on the main panel
        QVERIFY(mcAxis->range().contains(c->Observed(mc)->data()->at(0)->value));
        c->xAxis->setRange(5.0, 20.0);
        QCOMPARE(c->RunSeries(0, doc)->keyAxis()->range(), QCPRange(5.0, 20.0));
        D->MIPanels->trigger();
        QTRY_COMPARE(c->PanelRects().size(), 1);
        QCOMPARE(c->RunSeries(1, mc)->valueAxis(), c->yAxis);
        D->hide();

        // The fit table: each drawn series with observations, for the current run and each
        // shown kept run, as the core computes it.
        TFitTableModel* fit = D->Chart->FitModel;
        QCOMPARE(fit->rowCount(), 4);
        const std::vector<TVariableFit> core =
            FitObservations(Session().Table(), *Session().Observations());
        QCOMPARE(core.size(), 2u);
        QCOMPARE(fit->CellText(0, 0), QStringLiteral("DOC [gCm-2]"));
        QCOMPARE(fit->CellText(0, 1), QString::fromLatin1(CurrentRunName));
        QCOMPARE(fit->CellText(1, 1), QStringLiteral("Run 1"));
        QCOMPARE(fit->CellText(2, 0), QStringLiteral("microbeC [gCm-2]"));
        QCOMPARE(fit->CellText(2, 2), QStringLiteral("2"));
        QCOMPARE(fit->CellText(2, 9), QStringLiteral("1"));
        QCOMPARE(fit->CellText(2, 4), QString::fromStdString(FormatGeneral(core[0].Fit.Rmse, 6)));
        QCOMPARE(fit->CellText(0, 3), QString::fromStdString(FormatGeneral(core[1].Fit.Bias, 6)));
        // NA exactly where the core finds a statistic not defined.
        QCOMPARE(fit->CellText(0, 6),
                 std::isnan(core[1].Fit.Nse)
                     ? QStringLiteral("NA")
                     : QString::fromStdString(FormatGeneral(core[1].Fit.Nse, 6)));
        // A screen reader reads a cell with its heading.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(D->Chart->SgFit);
        QVERIFY(table && table->tableInterface());
        QAccessibleInterface* cell = table->tableInterface()->cellAt(2, 4);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("RMSE ") + fit->CellText(2, 4));

        // Copied as tab-separated text, with Ctrl+C or the menu item.
        QApplication::clipboard()->clear();
        QTest::keySequence(D->Chart->SgFit, QKeySequence::Copy);
        const QStringList lines = QApplication::clipboard()->text().split('\n');
        QCOMPARE(lines.size(), 6); // headings, 4 rows, the last line's end
        QCOMPARE(lines[0], QStringLiteral(
                               "Variable\tRun\tn\tBias\tRMSE\tNRMSE\tNSE\tKGE\tR\u00B2\tLeft out"));
        QCOMPARE(lines[3].split('\t').mid(0, 3),
                 (QStringList{QStringLiteral("microbeC [gCm-2]"),
                              QString::fromLatin1(CurrentRunName), QStringLiteral("2")}));
        QApplication::clipboard()->clear();
        D->Chart->CopyFitTable();
        QCOMPARE(QApplication::clipboard()->text(), lines.join('\n'));

        // The table sorts by any column, numbers as numbers.
        D->Chart->SgFit->sortByColumn(4, Qt::DescendingOrder);
        const QAbstractItemModel* sorted = D->Chart->SgFit->model();
        for (int row = 1; row < 4; ++row)
            QVERIFY(sorted->index(row - 1, 4).data(TFitTableModel::SortRole).toDouble() >=
                    sorted->index(row, 4).data(TFitTableModel::SortRole).toDouble());
        // The fit plots of one variable: each run's pairs in its hue, the 1:1 line, and the
        // residuals (modelled - observed) at the observations' times.
        QCOMPARE(D->Chart->CbFitVariable->count(), 2);
        D->Chart->CbFitVariable->setCurrentIndex(1);
        QCOMPARE(D->Chart->CbFitVariable->currentText(), QStringLiteral("microbeC"));
        QCustomPlot* scatter = D->Chart->ChFitScatter;
        QCustomPlot* residuals = D->Chart->ChFitResiduals;
        QCOMPARE(scatter->graphCount(), 2);
        QCOMPARE(scatter->graph(0)->dataCount(), 2); // n of microbeC
        QCOMPARE(scatter->graph(1)->scatterStyle().pen().color(), TOutputChart::RunHue(1));
        QCOMPARE(scatter->itemCount(), 1);
        double differences = 0.0, residualSum = 0.0;
        for (int i = 0; i < 2; ++i) {
            differences +=
                scatter->graph(0)->data()->at(i)->value - scatter->graph(0)->data()->at(i)->key;
            residualSum += residuals->graph(0)->data()->at(i)->value;
        }
        QCOMPARE(residualSum, differences);
        QVERIFY(scatter->xAxis->range() == scatter->yAxis->range());

        // A rerun with resp_mic changed: the current run's fit follows without a chart update.
        const QString before = fit->CellText(2, 4);
        const QString kept = fit->CellText(3, 4);
        Rerun(QStringLiteral("0.04"));
        QCOMPARE(fit->rowCount(), 4);
        QVERIFY(fit->CellText(2, 4) != before);
        QCOMPARE(fit->CellText(3, 1), QStringLiteral("Run 1"));
        QCOMPARE(fit->CellText(3, 4), kept); // Run 1 kept its rows

        // A file that cannot be read is reported with its line; the observations stay.
        const QString bad = F->Path(QStringLiteral("bad.csv"));
        QFile out(bad);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("time,MC\n1,2\n1,3\n");
        out.close();
        OnNextModal<TDlgObservations>([&](TDlgObservations* d) {
            d->Boxes.EdFiles->setText(bad);
            d->OKBtn->click();
            QVERIFY(d->isVisible()); // the dialog stays for another name
            d->reject();
        });
        D->MILoadObservationsClick();
        const QStringList texts = F->Dialogs.TakeTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].contains(QStringLiteral("line 3")), qPrintable(texts[0]));
        QCOMPARE(Session().Observations()->FileName, file.toStdString());

        // Cleared: no table, no open markers.
        D->MIClearObservationsClick();
        QVERIFY(!D->Chart->PnlFit->isVisibleTo(D));
        QVERIFY(!c->ObservedActive(mc));
        QCOMPARE(fit->rowCount(), 0);
    }

    void theLoadDialogTakesAnOriginMissingCodesAndSeveralFiles() {
        const QString dates = F->Path(QStringLiteral("dates.csv"));
        const QString plant = F->Path(QStringLiteral("plant.csv"));
        QVERIFY(WriteFileBytes(dates, "date;MC [mgC m-2]\n2012-01-15;55,5\n2012-02-14;-9999\n"));
        QVERIFY(WriteFileBytes(plant, "time,leafC\n30,400\n"));
        OnNextModal<TDlgObservations>([&](TDlgObservations* d) {
            d->Boxes.EdFiles->setText(dates + QStringLiteral("; ") + plant);
            d->Boxes.EdOrigin->setText(QStringLiteral("2012-01-01"));
            d->Boxes.EdMissing->setText(QStringLiteral("-9999"));
            d->OKBtn->click();
        });
        D->MILoadObservationsClick();
        const TObservations* obs = Session().Observations();
        QVERIFY(obs != nullptr);
        QCOMPARE(obs->Variables.size(), std::size_t{2});
        QCOMPARE(obs->Variables[0].Times, std::vector<double>{15.0});
        QCOMPARE(obs->Variables[0].Values, std::vector<double>{55.5});
        // What the reader noticed is said: units other than the model's.
        const QStringList texts = F->Dialogs.TakeTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].contains(QStringLiteral("gives microbeC (MC) in mgC m-2")),
                 qPrintable(texts[0]));
    }

    void exportWritesEveryShownSeriesOfEveryShownRun() {
        FirstRun();
        D->MIExportSeriesClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("No series is shown: choose the series and update "
                                            "the chart, then export them.")});
        D->KeptRuns->BtnKeepRun->click();
        Select({QStringLiteral("microbeC"), QStringLiteral("Temperature")});
        D->UpdateChart();
        const QString file = F->Path(QStringLiteral("shown.csv"));
        F->Dialogs.ChooseNext(file);
        D->MIExportSeriesClick();
        QCOMPARE(F->Dialogs.FileDialogs.back().DefaultExt, QStringLiteral("csv"));
        const QByteArray bytes = FileBytes(file);
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 33); // the header, 31 rows, the last line's end
        const QString current = QString::fromLatin1(CurrentRunName);
        QCOMPARE(QString::fromUtf8(lines[0]),
                 QStringLiteral("Time [days],microbeC [gCm-2] (") + current +
                     QStringLiteral("),microbeC [gCm-2] (Run 1),Temperature [oC] (") + current +
                     QStringLiteral("),Temperature [oC] (Run 1)\r"));
        // Every value in full: it reads back as the number the table holds.
        const TOutputTable& t = Session().Table();
        const QList<QByteArray> last = lines[31].trimmed().split(',');
        QCOMPARE(last.size(), 5);
        QCOMPARE(StrToFloat(last[0].toStdString()), t.Value(0, t.RowCount() - 1));
        QCOMPARE(StrToFloat(last[1].toStdString()),
                 t.Value(t.GetColumnNumber("microbeC"), t.RowCount() - 1));
        QCOMPARE(last[1], last[2]);
        QCOMPARE(bytes, QByteArray::fromStdString(
                            ShownSeriesCsv(D->Chart->ChartRuns(), {"microbeC", "Temperature"})));
    }

    void markersLinesOrBothAndTheUnitsInTheAxisTitles() {
        KeepTwoRuns();
        QVERIFY(D->MIDrawMarkers->isChecked());
        QVERIFY(D->MIDrawStyle->isExclusive());
        // Drivers are series too; the axes name the units of what they show.
        Select({QStringLiteral("microbeC"), QStringLiteral("NH4"), QStringLiteral("Temperature")});
        D->UpdateChart();
        TOutputChart* c = D->Chart->ChOutput;
        QCOMPARE(c->xAxis->label(), QStringLiteral("Time [days]"));
        // The series in list order: microbeC, NH4, Temperature (a driver).
        QCOMPARE(c->yAxis->label(), QStringLiteral("Actual Values (y) [gCm-2, gNm-2, oC]"));
        QCOMPARE(c->RunSeries(0, 3)->data()->size(), 31);
        QCOMPARE(c->RunSeries(0, 3)->name(),
                 QStringLiteral("Temperature") + Dash + QString::fromLatin1(CurrentRunName));
        for (int run = 0; run < 3; ++run) {
            QCOMPARE(c->RunSeries(run, 1)->lineStyle(), QCPGraph::lsNone);
            QVERIFY(c->RunSeries(run, 1)->scatterStyle().shape() != QCPScatterStyle::ssNone);
        }
        D->MIDrawLines->trigger();
        QTRY_VERIFY(D->MIDrawLines->isChecked());
        QTRY_COMPARE(c->DrawStyle(), TDrawStyle::Lines);
        for (int run = 0; run < 3; ++run) {
            QCOMPARE(c->RunSeries(run, 1)->lineStyle(), QCPGraph::lsLine);
            QCOMPARE(c->RunSeries(run, 1)->scatterStyle().shape(), QCPScatterStyle::ssNone);
            QCOMPARE(c->RunSeries(run, 1)->pen().style(), TOutputChart::RunPenStyle(0));
            // The run's hue in every series.
            QCOMPARE(c->RunSeries(run, 1)->pen().color(), TOutputChart::RunHue(run));
            QCOMPARE(c->RunSeries(run, 3)->pen().color(), TOutputChart::RunHue(run));
        }
        D->SetDrawStyle(TDrawStyle::Both);
        QVERIFY(D->MIDrawBoth->isChecked());
        QCOMPARE(c->RunSeries(1, 3)->lineStyle(), QCPGraph::lsLine);
        QVERIFY(c->RunSeries(1, 3)->scatterStyle().shape() != QCPScatterStyle::ssNone);
        // The choice stays through an update.
        D->UpdateChart();
        QCOMPARE(c->RunSeries(2, 3)->lineStyle(), QCPGraph::lsLine);
        // Relative values have no units.
        D->SetChartValues(1);
        D->UpdateChart();
        QCOMPARE(c->yAxis->label(), QStringLiteral("Relative Change (y/y0)"));
    }

    void aValueTypedAndNotLeftIsTheOneTheRerunTakes() {
        FirstRun();
        D->QuickEdit->AssignParBox(2, QStringLiteral("resp_mic"));
        QLineEdit* box = D->QuickEdit->LblEdPar[1];
        box->clear();
        QTest::keyClicks(box, QStringLiteral("0.05"));
        QVERIFY(box->isModified());
        // Run pressed through assistive technology: the focus never leaves the box.
        QSignalSpy started(&F->Main(), &TFmShellMain::RunStarted);
        F->Dialogs.Reply(TMsgResult::Yes);
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(D->QuickEdit->BtnRun);
        QVERIFY(button && button->actionInterface());
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(started.count(), 1);
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral("Rerun model using current run options?")});
        QCOMPARE(S().Par[Index("resp_mic")].Value, 0.05);
        QCOMPARE(
            Session().TableRecord().Parameters[static_cast<std::size_t>(Index("resp_mic")) - 1],
            0.05);
        QVERIFY(!box->isModified());

        // A value that is no number: reported, and no run.
        QTest::keyClicks(box, QStringLiteral("x"));
        D->QuickEdit->BtnRunClick();
        QCOMPARE(F->Dialogs.TakeTexts(), QStringList{QStringLiteral("Please choose a number")});
        QCOMPARE(started.count(), 1);
        QCOMPARE(box->text(), QStringLiteral("0.05"));
    }

    void textSetByAssistiveTechnologyCountsAsTyped() {
        FirstRun();
        D->QuickEdit->AssignParBox(1, QStringLiteral("resp_mic"));
        QLineEdit* box = D->QuickEdit->LblEdPar[0];
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
        QVERIFY(face && face->editableTextInterface() && face->textInterface());
        QCOMPARE(face->text(QAccessible::Value), QStringLiteral("0.019"));
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("resp_mic"));
        QCOMPARE(face->role(), QAccessible::EditableText);
        // Dictation replaces the text; leaving the box stores it.
        face->editableTextInterface()->replaceText(0, face->textInterface()->characterCount(),
                                                   QStringLiteral("0.03"));
        QCOMPARE(box->text(), QStringLiteral("0.03"));
        QVERIFY(box->isModified());
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(S().Par[Index("resp_mic")].Value, 0.03);
        // A screen reader sets the value of a box that never had the focus; Run takes it.
        face->setText(QAccessible::Value, QStringLiteral("0.031"));
        QVERIFY(box->isModified());
        QSignalSpy started(&F->Main(), &TFmShellMain::RunStarted);
        F->Dialogs.Reply(TMsgResult::Yes);
        D->QuickEdit->BtnRunClick();
        QCOMPARE(started.count(), 1);
        QCOMPARE(
            Session().TableRecord().Parameters[static_cast<std::size_t>(Index("resp_mic")) - 1],
            0.031);
        F->Dialogs.TakeTexts();

        // Every box that acts on leaving: the scale dialog's boxes uncheck Auto Scale.
        bool autoAfter = true;
        OnNextModal<TDlgScale>([&](TDlgScale* dlg) {
            QAccessibleInterface* min = QAccessible::queryAccessibleInterface(dlg->EdMinValue);
            min->editableTextInterface()->insertText(0, QStringLiteral("1"));
            QTest::keyClick(dlg->EdMinValue, Qt::Key_Tab);
            autoAfter = dlg->CBAuto->isChecked();
            dlg->CancelBtn->click();
        });
        D->MIScaleClick(D->MIYScale);
        QVERIFY(!autoAfter);
        // And the main window's boxes read and take it alike.
        QAccessibleInterface* stop = QAccessible::queryAccessibleInterface(F->Main().MEStopTime);
        QVERIFY(stop && stop->editableTextInterface());
        stop->setText(QAccessible::Value, QStringLiteral("12"));
        QVERIFY(F->Main().MEStopTime->isModified());
        F->Main().MEStopTimeExit();
        QCOMPARE(S().Time_Stop, 12.0);
    }

    void theWindowsComparisonControlsAreNamedAndReachable() {
        const QStringList problems = AccessibilityProblems(D);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(AccessibleName(D->KeptRuns->BtnKeepRun), QStringLiteral("Keep this run"));
        QCOMPARE(AccessibleName(D->Chart->SgFit), QStringLiteral("Fit to observations"));
        QCOMPARE(D->MIKeepRun->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));
        // The window at its first size on the 1000 x 800 work area keeps every control of the
        // comparison whole and apart.
        OnNextModal<TFmDisplayOutput>([&](TFmDisplayOutput* d) {
            QApplication::processEvents();
            for (QWidget* w : std::initializer_list<QWidget*>{
                     d->KeptRuns->TvKeptRuns, d->KeptRuns->BtnKeepRun, d->KeptRuns->BtnRenameRun,
                     d->KeptRuns->BtnRemoveRun, d->KeptRuns->LblKeptMemory, d->LbxSeriesSelect,
                     d->BtnCloseDisplay, d->Chart->ChOutput}) {
                QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
                QVERIFY2(w->width() >= w->minimumSizeHint().width() ||
                             w == d->KeptRuns->LblKeptMemory,
                         qPrintable(w->objectName()));
                const QRect inWindow(w->mapTo(d, QPoint(0, 0)), w->size());
                QVERIFY2(d->rect().contains(inWindow), qPrintable(w->objectName()));
            }
            for (QPushButton* b :
                 {d->KeptRuns->BtnKeepRun, d->KeptRuns->BtnRenameRun, d->KeptRuns->BtnRemoveRun})
                QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->objectName()));
            d->close();
        });
        F->Main().DisplayOutput(F->Main().MIShowChart);
    }
};

QTEST_MAIN(TestKeptRuns)
#include "kept_test.moc"
