// The Analysis menu's windows: a calibration started from the window runs off the window's
// thread while no other run can start, ends with the best values, their standard errors and
// the fit before and after, and Apply puts them into the model and charts the run over the
// observations; refused settings are named and start nothing; Cancel and closing the window
// stop it. The sensitivity window draws the local effects as a tornado and the Morris
// screening as mu* against sigma, with the table beside them.
#include "app/appfixture.h"
#include "ui/windowfiles.h"

#include "analysis/fit.h"
#include "analysiswindows/calibrationform.h"
#include "analysiswindows/fitparameterpanel.h"
#include "analysiswindows/sensitivityform.h"
#include "display/display.h"
#include "shell/mainwindow.h"

#include <qcustomplot.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int Wait = 300'000; // ms: the sanitizer build runs the model slowly

void SetCell(QTableWidget* table, int row, int column, const QString& text) {
    table->item(row, column)->setText(text);
}

} // namespace

class TestAnalysisWindows : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TAppFixture> F;
    TFmCalibration* C = nullptr;
    TFmSensitivity* S = nullptr;

    TSession& Session() { return F->Session(); }
    double Parameter(const char* symbol) {
        const TModelState& s = F->State();
        return s.Par[GetArrayIndex(s, TVarType::vtParameter, symbol)].Value;
    }
    // The example forest for two years, and its observations named in the window.
    void Example() {
        F->NameExampleFiles();
        F->SetTimes(QStringLiteral("1"), QStringLiteral("730"));
        F->Main().MICalibrateClick();
        QCoreApplication::processEvents();
        C->EdObservations->setText(F->Example(QStringLiteral("temperate-forest-observations.csv")));
    }
    void ChooseTwo(TFitParameterPanel* panel) {
        panel->EdSearch->setText(QStringLiteral("resp_mic"));
        QVERIFY(panel->AddSymbol(QStringLiteral("resp_mic")));
        QVERIFY(panel->AddSymbol(QStringLiteral("leafLitterRate")));
        QVERIFY(!panel->AddSymbol(QStringLiteral("resp_mic"))); // once only
        QVERIFY(!panel->AddSymbol(QStringLiteral("no_such_symbol")));
    }

private slots:
    void init() {
        F = std::make_unique<TAppFixture>();
        C = dynamic_cast<TFmCalibration*>(F->App->Context().Links.Calibration);
        S = dynamic_cast<TFmSensitivity*>(F->App->Context().Links.Sensitivity);
        QVERIFY(C && S);
    }
    void cleanup() {
        QVERIFY2(F->Dialogs.Unexpected.isEmpty(), qPrintable(F->Dialogs.Unexpected.join('\n')));
        C = nullptr;
        S = nullptr;
        F.reset();
    }

    void theSearchFindsBySymbolOrNameAndTheBoundsDefaultToHalfAndTwice() {
        TFitParameterPanel* panel = C->PnlParameters;
        panel->Filter(QStringLiteral("RESP_MIC"));
        int shown = 0;
        for (int i = 0; i < panel->LbxCandidates->count(); ++i)
            if (!panel->LbxCandidates->item(i)->isHidden()) ++shown;
        QCOMPARE(shown, 1);
        // The search's Enter adds the only match.
        panel->EdSearch->setText(QStringLiteral("resp_mic"));
        QTest::keyClick(panel->EdSearch, Qt::Key_Return);
        QCOMPARE(panel->SgChosen->rowCount(), 1);
        const double value = Parameter("resp_mic");
        QCOMPARE(panel->SgChosen->item(0, TFitParameterPanel::colLow)->text().toDouble(),
                 value / 2);
        QCOMPARE(panel->SgChosen->item(0, TFitParameterPanel::colHigh)->text().toDouble(),
                 value * 2);
        QCOMPARE(DefaultBounds(-4.0), std::make_pair(QStringLiteral("-8"), QStringLiteral("-2")));
        QCOMPARE(DefaultBounds(0.0), std::make_pair(QString(), QString()));
    }

    void eachAcceleratorOfAnAnalysisWindowLeadsToOnePlace() {
        for (QWidget* window : {static_cast<QWidget*>(C), static_cast<QWidget*>(S)}) {
            QMap<QChar, QString> taken;
            const auto take = [&](const QString& caption, const QString& owner) {
                const qsizetype amp = caption.indexOf(QLatin1Char('&'));
                if (amp < 0 || amp + 1 >= caption.size()) return;
                const QChar key = caption.at(amp + 1).toLower();
                QVERIFY2(!taken.contains(key),
                         qPrintable(QStringLiteral("%1 Alt+%2: %3 and %4")
                                        .arg(window->objectName(), key, taken.value(key), owner)));
                taken.insert(key, owner);
            };
            for (QLabel* label : window->findChildren<QLabel*>())
                take(label->text(), label->objectName());
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                take(button->text(), button->objectName());
            QVERIFY(taken.size() > 10);
        }
    }

    void aCalibrationIsChosenStartedAndAppliedFromTheKeyboardAlone() {
        Example();
        QVERIFY(QTest::qWaitForWindowActive(C));
        const auto alt = [](Qt::Key key) {
            QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        };
        alt(Qt::Key_R);
        QCOMPARE(QApplication::focusWidget(), C->PnlParameters->EdSearch);
        QTest::keyClicks(C->PnlParameters->EdSearch, QStringLiteral("resp_mic"));
        QTest::keyClick(C->PnlParameters->EdSearch, Qt::Key_Return);
        QCOMPARE(C->PnlParameters->Symbols(), QStringList{QStringLiteral("resp_mic")});
        alt(Qt::Key_U);
        QCOMPARE(QApplication::focusWidget(), C->SpMaxRuns);
        QTest::keyClick(C->SpMaxRuns, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(C->SpMaxRuns, QStringLiteral("15"));
        // Each algorithm by its accelerator, back to the default least squares.
        alt(Qt::Key_Y);
        QTRY_VERIFY(C->RbBobyqa->isChecked());
        alt(Qt::Key_X);
        QTRY_VERIFY(C->RbGlobal->isChecked());
        alt(Qt::Key_Q);
        QTRY_VERIFY(C->RbLocal->isChecked());
        // A button's accelerator clicks it a moment later, as a mouse click shows.
        alt(Qt::Key_S);
        QTRY_VERIFY(C->LblProgress->text() != QStringLiteral("Not started."));
        QVERIFY(C->WaitForEnd(Wait));
        QCOMPARE(C->SpMaxRuns->value(), 15); // the budget typed
        QVERIFY(C->Result()->Found);
        QVERIFY(C->Result()->SearchRuns <= 15);
        OnNextModal<TFmDisplayOutput>([](TFmDisplayOutput* d) { d->reject(); });
        alt(Qt::Key_P);
        QTRY_COMPARE_WITH_TIMEOUT(Session().CurrentResid(), C->Result()->Objective, Wait);
        F->Dialogs.Clear();
    }

    void refusedSettingsAreNamedAndStartNothing() {
        Example();
        struct TCase {
            const char* Name;
            std::function<void()> Set;
            QString Message;
        };
        const std::vector<TCase> cases = {
            {"no parameter", [] {}, QStringLiteral("Choose the parameters")},
            {"a bound that is not a number",
             [&] {
                 ChooseTwo(C->PnlParameters);
                 SetCell(C->PnlParameters->SgChosen, 0, TFitParameterPanel::colLow,
                         QStringLiteral("abc"));
             },
             QStringLiteral("Parameters resp_mic: Low must be a number: \"abc\"")},
            {"bounds in the wrong order",
             [&] {
                 SetCell(C->PnlParameters->SgChosen, 0, TFitParameterPanel::colLow,
                         QStringLiteral("0.05"));
             },
             QStringLiteral("resp_mic")},
            {"a zero budget",
             [&] {
                 SetCell(C->PnlParameters->SgChosen, 0, TFitParameterPanel::colLow,
                         QStringLiteral("0.01"));
                 C->SpMaxRuns->setValue(0);
             },
             QStringLiteral("Most runs must be a whole number of 1 or more")},
            {"no observation file",
             [&] {
                 C->SpMaxRuns->setValue(20);
                 C->EdObservations->clear();
             },
             QStringLiteral("Name the observation file")},
            {"a missing observation file",
             [&] { C->EdObservations->setText(F->Path(QStringLiteral("none.csv"))); },
             QStringLiteral("none.csv")},
        };
        for (const TCase& c : cases) {
            c.Set();
            F->Dialogs.Clear();
            C->BtnStartClick();
            QVERIFY2(!C->Running(), c.Name);
            QVERIFY2(Session().AnalysisInProgress().empty(), c.Name);
            QCOMPARE(F->Dialogs.Messages.size(), std::size_t{1});
            QVERIFY2(F->Dialogs.Messages[0].Text.contains(c.Message),
                     qPrintable(QString::fromLatin1(c.Name) + ": " + F->Dialogs.Messages[0].Text));
        }
        F->Dialogs.Clear();
    }

    void aCalibrationRunsOffTheWindowsThreadAndApplyChartsTheBestRun() {
        Example();
        ChooseTwo(C->PnlParameters);
        C->SpMaxRuns->setValue(60);
        C->SpProfiles->setValue(3);
        const double before = Parameter("resp_mic");
        // A run first: the next Run would start from its end, the calibration (ticked) from
        // the parameter file's states.
        F->Main().BtnRunClick();
        QVERIFY(C->CbxFileStates->isChecked());
        QVERIFY2(C->LblRuns->text().contains(QStringLiteral("parameter file's initial states")),
                 qPrintable(C->LblRuns->text()));
        C->BtnStartClick();
        QVERIFY(C->Running());
        // Nothing else runs meanwhile: the Run buttons wait and a run is refused.
        QVERIFY(!F->Main().BtnRun->isEnabled());
        QVERIFY_THROWS_EXCEPTION(EBusyError, Session().Run());
        F->Main().BtnRunClick();
        QCOMPARE(F->Dialogs.TakeTexts(),
                 QStringList{QStringLiteral(
                     "A calibration is running: wait for it to end, or cancel it.")});
        // The parameter file and another parameter change while it runs: Apply charts the
        // calibration's best run all the same.
        {
            TSession other;
            other.OpenParamFile(F->State().ParamFilename);
            other.SetState(GetArrayIndex(other.State(), TVarType::vtState, "MC"), 99.0);
            other.SaveParamFile();
        }
        Session().SetParameter(GetArrayIndex(F->State(), TVarType::vtParameter, "rUDOC"), 1.3);
        QVERIFY(C->WaitForEnd(Wait));
        QVERIFY(F->Main().BtnRun->isEnabled());
        QVERIFY(Session().AnalysisInProgress().empty());

        QVERIFY(C->Result() && C->Result()->Found);
        const TCalibrationResult& r = *C->Result();
        QVERIFY2(
            r.Objective < 0.5 * r.StartObjective,
            qPrintable(QString::number(r.Objective) + " " + QString::number(r.StartObjective)));
        QCOMPARE(C->SgResults->rowCount(), 2);
        QCOMPARE(C->SgResults->item(0, 0)->text(), QStringLiteral("resp_mic"));
        QVERIFY(std::isfinite(C->SgResults->item(0, 6)->text().toDouble())); // standard error
        QCOMPARE(C->SgFit->rowCount(), 3);
        QVERIFY(C->ChObjective->graph(0)->dataCount() > 0);
        // The trace: a line per fitted value, within its range.
        QCOMPARE(C->ChTrace->graphCount(), 2);
        for (int k = 0; k < 2; ++k) {
            QVERIFY(C->ChTrace->graph(k)->dataCount() > 0);
            const double last = (C->ChTrace->graph(k)->data()->constEnd() - 1)->value;
            QVERIFY(last >= 0.0 && last <= 1.0);
        }
        // The correlations, as a matrix with its unit diagonal.
        QCOMPARE(C->SgCorrelations->rowCount(), 2);
        QCOMPARE(C->SgCorrelations->horizontalHeaderItem(1)->text(),
                 QStringLiteral("leafLitterRate"));
        QCOMPARE(C->SgCorrelations->item(1, 1)->text(), QStringLiteral("1"));
        // The profiles: three points across each range and the best point, the threshold
        // above the best objective.
        QCOMPARE(r.Profiles.Profiles.size(), std::size_t{2});
        QCOMPARE(C->CbProfileOf->count(), 2);
        QCOMPARE(C->ChProfiles->graph(0)->dataCount(), 4);
        QVERIFY(r.Profiles.Threshold > r.Objective);
        QVERIFY(C->ChProfiles->itemCount() == 2); // the threshold and its name
        C->CbProfileOf->setCurrentIndex(1);
        QVERIFY(C->ChProfiles->xAxis->label().startsWith(QStringLiteral("leafLitterRate")));
        QCOMPARE(C->ChProfiles->xAxis->scaleType(), r.Parameters[1].Parameter.Scale == TScale::Log
                                                        ? QCPAxis::stLogarithmic
                                                        : QCPAxis::stLinear);
        QVERIFY(C->BtnApply->isEnabled());
        // The results table copies whole.
        C->SgResults->setFocus();
        QTest::keySequence(C->SgResults, QKeySequence::Copy);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Symbol\tStart")));
        // Each table and chart saves from its context menu: CSV, PNG or PDF.
        const QString table = F->Path(QStringLiteral("best.csv"));
        F->Dialogs.ChooseNext(table);
        C->SgResults->findChild<QAction*>(QStringLiteral("MISaveTable"))->trigger();
        QVERIFY(
            FileBytes(table).startsWith("Symbol,Start,Best,Low,High,Scale,Std. error,Note\r\n"));
        const QString chart = F->Path(QStringLiteral("objective.pdf"));
        F->Dialogs.ChooseNext(chart);
        C->ChObjective->findChild<QAction*>(QStringLiteral("MISaveChart"))->trigger();
        QVERIFY(FileBytes(chart).startsWith("%PDF"));

        // Apply: the values, the total residual, a save needed, and the chart of the run.
        QStringList shown;
        OnNextModal<TFmDisplayOutput>([&shown](TFmDisplayOutput* d) {
            shown = d->Chart->SeriesToPlot();
            d->reject();
        });
        C->BtnApplyClick();
        QCOMPARE(Parameter("resp_mic"), r.Parameters[0].Best);
        QVERIFY(Parameter("resp_mic") != before);
        QCOMPARE(Session().CurrentResid(), r.Objective);
        QVERIFY(Session().NeedToSavePar());
        QVERIFY(Session().RunComplete());
        shown.sort();
        QCOMPARE(shown, (QStringList{QStringLiteral("DOC"), QStringLiteral("leafC"),
                                     QStringLiteral("microbeC")}));
        // The run charted is the calibration's best run, bit for bit.
        const std::vector<TVariableFit> charted =
            FitObservations(Session().Table(), *Session().Observations());
        QCOMPARE(charted.size(), r.FitAfter.size());
        for (std::size_t v = 0; v < charted.size(); ++v)
            for (const TFitStatisticField& field : FitStatisticFields)
                QVERIFY2(std::memcmp(&(charted[v].Fit.*field.Member),
                                     &(r.FitAfter[v].Fit.*field.Member), sizeof(double)) == 0,
                         field.Key);
        F->Dialogs.Clear();
    }

    void theChartOpenedDuringACalibrationLeavesItsCancelWithinReach() {
        Example();
        ChooseTwo(C->PnlParameters);
        C->RbGlobal->setChecked(true);
        C->SpMaxRuns->setValue(100'000);
        C->show();
        QVERIFY(QTest::qWaitForWindowExposed(C));
        C->BtnStartClick();
        QVERIFY(C->Running());
        // The chart is modal to the main window only: a click on Cancel still reaches it.
        bool clicked = false;
        OnNextModal<TFmDisplayOutput>([&](TFmDisplayOutput* d) {
            QTest::mouseClick(C->BtnCancel, Qt::LeftButton);
            clicked = true;
            d->reject();
        });
        F->Main().DisplayOutput(F->Main().MIShowChart);
        QVERIFY(clicked);
        QVERIFY(C->WaitForEnd(Wait));
        QVERIFY(C->Result()->Cancelled);
        F->Dialogs.Clear();
    }

    void cancelAndClosingStopTheCalibrationWithTheBestSoFar() {
        Example();
        ChooseTwo(C->PnlParameters);
        C->RbGlobal->setChecked(true);
        C->SpMaxRuns->setValue(100'000);
        C->BtnStartClick();
        QVERIFY(C->Running());
        QTRY_VERIFY_WITH_TIMEOUT(std::isfinite(C->Progress().Best), Wait);
        // Closing asks; No keeps it running.
        F->Dialogs.Reply(TMsgResult::No);
        QVERIFY(!C->close());
        QVERIFY(C->Running());
        C->BtnCancelClick();
        QVERIFY(C->WaitForEnd(Wait));
        QVERIFY(C->Result()->Cancelled);
        QVERIFY(C->Result()->Found);
        QVERIFY(Session().AnalysisInProgress().empty());

        // Yes cancels and closes.
        C->BtnStartClick();
        QVERIFY(C->Running());
        F->Dialogs.Reply(TMsgResult::Yes);
        QVERIFY(C->close());
        QVERIFY(!C->Running());
        QVERIFY(Session().AnalysisInProgress().empty());
        F->Dialogs.Clear();
    }

    void theSensitivityWindowDrawsATornadoAndAMorrisChartWithItsTable() {
        Example();
        F->Main().MISensitivityClick();
        QCoreApplication::processEvents();
        S->EdObservations->setText(C->EdObservations->text());
        ChooseTwo(S->PnlParameters);
        // An unknown output is named.
        S->EdOutputs->setText(QStringLiteral("objective, NOPE"));
        S->BtnStartClick();
        QVERIFY(!S->Running());
        const QStringList refused = F->Dialogs.TakeTexts();
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused[0].contains(QStringLiteral("Outputs")) &&
                     refused[0].contains(QStringLiteral("NOPE")),
                 qPrintable(refused[0]));

        S->EdOutputs->setText(QStringLiteral("objective, MC:mean"));
        S->BtnStartClick();
        QVERIFY(S->WaitForEnd(Wait));
        QVERIFY(S->Result());
        QCOMPARE(S->SgSensitivity->rowCount(), 4); // 2 values x 2 outputs
        QCOMPARE(S->LbxShowOutput->count(), 2);
        QCOMPARE(S->ChSensitivity->plottableCount(), 2); // lowered and raised
        QVERIFY(S->ChSensitivity->plottable(0)->interface1D()->dataCount() == 2);
        QCOMPARE(S->ChSensitivity->itemCount(), 4); // each bar's number at its end
        // The table output after output, the largest effect first; a click on a heading
        // sorts by that column, numbers as numbers.
        const auto column = [&](int c) {
            QStringList cells;
            for (int row = 0; row < S->SgSensitivity->rowCount(); ++row)
                cells << S->SgSensitivity->item(row, c)->text();
            return cells;
        };
        QCOMPARE(column(1), (QStringList{"objective", "objective", "MC mean", "MC mean"}));
        const auto normalised = [&](int row) {
            return std::fabs(S->SgSensitivity->item(row, 7)->text().toDouble());
        };
        QVERIFY(normalised(0) >= normalised(1) && normalised(2) >= normalised(3));
        S->SgSensitivity->sortByColumn(4, Qt::AscendingOrder); // output at value
        for (int row = 1; row < 4; ++row)
            QVERIFY(S->SgSensitivity->item(row - 1, 4)->text().toDouble() <=
                    S->SgSensitivity->item(row, 4)->text().toDouble());

        S->RbMorris->setChecked(true);
        S->SpTrajectories->setValue(2);
        S->BtnStartClick();
        QVERIFY(S->WaitForEnd(Wait));
        QCOMPARE(S->Result()->Method, TSensitivityMethod::Morris);
        QCOMPARE(S->Result()->Runs, 2 * (2 + 1));
        QCOMPARE(S->SgSensitivity->horizontalHeaderItem(2)->text(), QStringLiteral("\u03bc*"));
        // Each value named beside its point, and the three sigma/mu* lines with their names.
        QStringList texts;
        for (int i = 0; i < S->ChSensitivity->itemCount(); ++i)
            if (auto* text = qobject_cast<QCPItemText*>(S->ChSensitivity->item(i)))
                texts << text->text();
        QCOMPARE(texts.size(), 5);
        QVERIFY(texts.contains(QStringLiteral("\u03c3/\u03bc* = 0.5")));
        S->LbxShowOutput->setCurrentRow(1);
        QCOMPARE(S->ChSensitivity->xAxis->label(), QStringLiteral("\u03bc* of MC mean"));
        // mu* in parts of the output's mean: the points move by 1 / |mean|.
        const double mean = S->Result()->OutputMeans[1];
        const double x =
            qobject_cast<QCPGraph*>(S->ChSensitivity->plottable(0))->data()->at(0)->key;
        S->CbxRelativeMean->setChecked(true);
        QCOMPARE(S->ChSensitivity->xAxis->label(), QStringLiteral("\u03bc* / |mean| of MC mean"));
        QCOMPARE(qobject_cast<QCPGraph*>(S->ChSensitivity->plottable(0))->data()->at(0)->key,
                 x / std::fabs(mean));
        F->Dialogs.Clear();
    }
};

QTEST_MAIN(TestAnalysisWindows)
#include "analysis_test.moc"
