// Pictures of every window of the desktop program, as a user sees them, for looking at:
//
//   orvane_screenshots FOLDER
//
// writes one PNG per window (and per page, menu and state worth seeing) into FOLDER.
// scripts/screenshots builds and runs it offscreen.
#include "analysiswindows/calibrationform.h"
#include "analysiswindows/fitparameterpanel.h"
#include "analysiswindows/sensitivityform.h"
#include "app/application.h"
#include "display/display.h"
#include "display/fitmodel.h"
#include "display/paramlist.h"
#include "display/scaledlg.h"
#include "display/seriesform.h"
#include "editors/drivereditor.h"
#include "editors/parametereditor.h"
#include "editors/statewindow.h"
#include "shell/aboutbox.h"
#include "shell/mainwindow.h"
#include "shell/options.h"
#include "shell/progressbar.h"
#include "shell/reloaddlg.h"
#include "shell/trouble.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

using namespace orvane;

namespace {

QString Folder;

void Save(QWidget* widget, const QString& name) {
    widget->show();
    QApplication::processEvents();
    const QString file = QDir(Folder).filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    std::printf("%s\n", qPrintable(file));
}

void SaveMenu(QMenu* menu, const QString& name) {
    menu->popup(QPoint(0, 0));
    Save(menu, name);
    menu->hide();
}

// Two windows side by side in one picture, as they stand beside each other on the screen.
void SaveBeside(QWidget* left, QWidget* right, const QString& name) {
    const QPixmap a = left->grab();
    const QPixmap b = right->grab();
    QPixmap both(a.width() + 16 + b.width(), std::max(a.height(), b.height()));
    both.fill(QColor(90, 90, 90));
    QPainter painter(&both);
    painter.drawPixmap(0, 0, a);
    painter.drawPixmap(a.width() + 16, 0, b);
    painter.end();
    const QString file = QDir(Folder).filePath(name + QStringLiteral(".png"));
    if (!both.save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    std::printf("%s\n", qPrintable(file));
}

// The state window in both modes, the parameter editor with the process view beside it, and
// the driver editor with the current driver file.
void SaveEditors(TOrvaneApp& app, TSession& session) {
    auto* data = app.Window<TDataForm>();
    auto* parameters = app.Window<TFmParameter>();
    auto* drivers = app.Window<TFmNote>();
    if (!data || !parameters || !drivers) return;
    // Two states ticked, and the cell cursor in the grid.
    session.SetStateMarks(3, true, false);
    session.SetStateMarks(5, false, true);
    data->FillStates();
    data->show();
    data->activateWindow();
    data->StringGrid1->setFocus();
    Save(data, QStringLiteral("states"));
    data->BtnCancelClick();
    session.SetStateMarks(3, false, false);
    session.SetStateMarks(5, false, false);

    parameters->ShowParameters();
    parameters->show();
    parameters->BtnProcessVarClick();
    QApplication::processEvents();
    Save(data, QStringLiteral("processes"));
    SaveBeside(parameters, data, QStringLiteral("parameters-with-processes"));
    parameters->BtnCancelClick();

    drivers->ShowDriverEditor();
    Save(drivers, QStringLiteral("driver-editor"));
    drivers->hide();
}

// An observation file of microbial carbon (with standard deviations), DOC and NH4 every 91
// days, made from a run of the example with two parameters changed, as a site's measurements
// would differ from the model: the example's own observation file when there is one.
QString Observations(TSession& session, TFmShellMain& main, QTemporaryDir& work) {
    // A copy in the pictures' own folder, named without a folder in the windows' boxes.
    const QString example = QStringLiteral(ORVANE_EXAMPLES "/temperate-forest-observations.csv");
    const QString copy = work.filePath(QStringLiteral("temperate-forest-observations.csv"));
    if (QFile::exists(example) && (QFile::exists(copy) || QFile::copy(example, copy))) return copy;
    const TModelState& s = session.State();
    const ParamArray before = s.Par;
    const std::int32_t resp = GetArrayIndex(s, TVarType::vtParameter, "resp_mic");
    const std::int32_t mort = GetArrayIndex(s, TVarType::vtParameter, "mort");
    session.SetParameter(resp, s.Par[resp].Value * 1.3);
    session.SetParameter(mort, s.Par[mort].Value * 0.8);
    session.Reload(false, true);
    main.BtnRunClick();
    const TOutputTable& t = session.Table();
    const int mc = t.GetColumnNumber("microbeC");
    const int doc = t.GetColumnNumber("DOC");
    const int nh4 = t.GetColumnNumber("NH4");
    QString text = QStringLiteral("# Made from a run with resp_mic x 1.3 and mort x 0.8\n"
                                  "time,MC,MC sd,DOC,NH4\n");
    for (int day = 30; day + TOutputTable::FirstRow < t.RowCount(); day += 91) {
        const int row = TOutputTable::FirstRow + day;
        text += QStringLiteral("%1,%2,%3,%4,%5\n")
                    .arg(day)
                    .arg(NumberText(t.Value(mc, row), 5))
                    .arg(NumberText(0.05 * t.Value(mc, row), 3))
                    .arg(NumberText(t.Value(doc, row), 5))
                    .arg(NumberText(t.Value(nh4, row), 5));
    }
    const QString file = work.filePath(QStringLiteral("site-observations.csv"));
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) out.write(text.toUtf8());
    session.RestoreParameters(before);
    return file;
}

// The display window comparing runs: the example kept, then kept again with resp_mic
// raised by a fifth, observations over the series and the fit of both runs and the
// current one, drawn as markers and as lines.
void SaveComparison(TOrvaneApp& app, TFmShellMain& main, TFmDisplayOutput& display,
                    QTemporaryDir& work) {
    TSession& session = app.Session();
    const QString observations = Observations(session, main, work);
    session.Reload(false, true);
    main.BtnRunClick();
    session.KeepRun();
    const std::int32_t resp = GetArrayIndex(session.State(), TVarType::vtParameter, "resp_mic");
    session.SetParameter(resp, session.State().Par[resp].Value * 1.2);
    session.Reload(false, true);
    main.BtnRunClick();
    session.KeepRun();
    session.SetParameter(resp, session.State().Par[resp].Value * 1.5);
    session.Reload(false, true);
    main.BtnRunClick();
    session.LoadObservations(observations.toStdString());
    display.SetChartValues(0);
    display.LbxSeriesSelect->clearSelection();
    for (const char* name : {"microbeC", "DOC"})
        display.LbxSeriesSelect->findItems(QString::fromLatin1(name), Qt::MatchExactly)
            .first()
            ->setSelected(true);
    display.UpdateChart();
    Save(&display, QStringLiteral("display-kept-runs"));
    display.SetDrawStyle(TDrawStyle::Lines);
    Save(&display, QStringLiteral("display-kept-runs-lines"));
    display.SetDrawStyle(TDrawStyle::Markers);
    // Only the NH4 of the runs, drawn as lines and markers.
    display.LbxSeriesSelect->clearSelection();
    display.LbxSeriesSelect->findItems(QStringLiteral("NH4"), Qt::MatchExactly)
        .first()
        ->setSelected(true);
    display.SetDrawStyle(TDrawStyle::Both);
    display.UpdateChart();
    Save(&display, QStringLiteral("display-kept-runs-both"));
    display.SetDrawStyle(TDrawStyle::Markers);
}

// The example against its observations, as the README shows it: the base run with the fit
// table, the base run kept beside a run with the two parameters moved back to the values the
// observations were made with, the calibration window at its end and the run with the best
// values applied; then the sensitivity of the same parameters (local, then Morris).
void SaveAnalysis(TOrvaneApp& app, TFmShellMain& main, TFmDisplayOutput& display,
                  const QString& observations) {
    TSession& session = app.Session();
    session.Reload(true, true);
    while (session.KeptRuns().Count() > 0) session.RemoveKeptRun(0);
    session.LoadObservations(observations.toStdString());
    main.BtnRunClick();
    display.SetChartValues(0);
    display.SetDrawStyle(TDrawStyle::Lines);
    // Microbial carbon, whose fit the two parameters move most.
    const QStringList observed{QStringLiteral("microbeC")};
    display.QuickEdit->AssignParBox(1, QStringLiteral("resp_mic"));
    display.QuickEdit->AssignParBox(2, QStringLiteral("leafLitterRate"));
    display.ShowSeries(observed);
    Save(&display, QStringLiteral("display-observations-base"));
    session.KeepRun("Base run");
    const TModelState& s = session.State();
    session.SetParameter(GetArrayIndex(s, TVarType::vtParameter, "resp_mic"), 0.0205);
    session.SetParameter(GetArrayIndex(s, TVarType::vtParameter, "leafLitterRate"), 0.0068);
    session.Reload(false, true);
    main.BtnRunClick();
    display.ShowSeries(observed);
    Save(&display, QStringLiteral("display-observations-improved"));
    // The fit plots of the same: modelled against observed, and the residuals.
    display.Chart->TabFit->setCurrentIndex(1);
    Save(&display, QStringLiteral("display-fit-plots"));
    display.Chart->TabFit->setCurrentIndex(0);
    // The three observed variables, one panel each, both runs in their hues.
    display.MIPanels->setChecked(true);
    display.Chart->SetPanels(true);
    display.ShowSeries({QStringLiteral("microbeC"), QStringLiteral("DOC"), QStringLiteral("leafC")});
    Save(&display, QStringLiteral("display-panels"));
    display.MIPanels->setChecked(false);
    display.Chart->SetPanels(false);

    // The calibration from the parameter file's values and states, as the observations' run.
    session.Reload(true, true);
    session.ShowKeptRun(0, false);
    auto* calibration = dynamic_cast<TFmCalibration*>(app.Context().Links.Calibration);
    calibration->ShowAnalysis();
    // The file by its name: the main window's current folder is the pictures' folder.
    calibration->EdObservations->setText(QFileInfo(observations).fileName());
    for (const char* symbol : {"resp_mic", "leafLitterRate"})
        calibration->PnlParameters->AddSymbol(QString::fromLatin1(symbol));
    calibration->SpProfiles->setValue(8);
    calibration->BtnStartClick();
    calibration->WaitForEnd(600'000);
    Save(calibration, QStringLiteral("calibration"));
    calibration->BtnApplyClick();
    Save(&display, QStringLiteral("display-observations-calibrated"));
    calibration->hide();

    // The screening of the README: the file's values, the calibration's bounds and rUDOC.
    session.Reload(true, true);
    auto* sensitivity = dynamic_cast<TFmSensitivity*>(app.Context().Links.Sensitivity);
    sensitivity->ShowAnalysis();
    sensitivity->EdObservations->setText(QFileInfo(observations).fileName());
    sensitivity->EdOutputs->setText(QStringLiteral("objective, MC:mean"));
    TFitParameterPanel* panel = sensitivity->PnlParameters;
    const struct {
        const char* Symbol;
        const char* Low;
        const char* High;
        bool Log;
    } moved[] = {{"resp_mic", "0.01", "0.04", false},
                 {"leafLitterRate", "0.002", "0.03", true},
                 {"rUDOC", "0.8", "1.4", false}};
    for (const auto& m : moved) {
        panel->AddSymbol(QString::fromLatin1(m.Symbol));
        const int row = panel->SgChosen->rowCount() - 1;
        panel->SgChosen->item(row, TFitParameterPanel::colLow)->setText(QString::fromLatin1(m.Low));
        panel->SgChosen->item(row, TFitParameterPanel::colHigh)
            ->setText(QString::fromLatin1(m.High));
        panel->SgChosen->item(row, TFitParameterPanel::colLog)
            ->setCheckState(m.Log ? Qt::Checked : Qt::Unchecked);
    }
    sensitivity->BtnStartClick();
    sensitivity->WaitForEnd(600'000);
    Save(sensitivity, QStringLiteral("sensitivity-local"));
    sensitivity->RbMorris->setChecked(true);
    sensitivity->BtnStartClick();
    sensitivity->WaitForEnd(600'000);
    Save(sensitivity, QStringLiteral("sensitivity-morris"));
    sensitivity->hide();
    display.SetDrawStyle(TDrawStyle::Markers);
}

} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    if (argc != 2) {
        std::fputs("usage: orvane_screenshots FOLDER\n", stderr);
        return 2;
    }
    // The program moves to its own folder at start-up.
    Folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // The offscreen platform has no window manager to raise windows or grab the keyboard.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (!text.startsWith(QStringLiteral("This plugin does not support")))
            std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "",
                         qPrintable(text));
    });
    QDir().mkpath(Folder);
    QTemporaryDir work;
    const auto example = [&](const QString& name) {
        const QString copy = work.filePath(name);
        QFile::copy(QStringLiteral(ORVANE_EXAMPLES "/") + name, copy);
        return copy;
    };

    test::TScriptedDialogs dialogs;
    TOrvaneApp app(dialogs);
    TFmShellMain& main = app.MainWindow();
    const TShellWindows& w = app.Windows();
    CentreOver(&main, nullptr);
    Save(&main, QStringLiteral("main-window-start"));
    main.OpenFiles({example(QStringLiteral("temperate-forest.par")),
                    example(QStringLiteral("seattle_2012_2015.drr")),
                    work.filePath(QStringLiteral("forest.out"))});
    main.MEStopTime->setText(QStringLiteral("3650"));
    main.MEStopTimeExit();
    main.BtnRunClick();
    Save(&main, QStringLiteral("main-window-after-run"));
    for (QMenu* menu : {main.MIFiles, main.MIParamFile, main.MIDriverFile, main.MIOutput,
                        main.MIEdit, main.Run1, main.MIView, main.MIAnalysis, main.Help1})
        SaveMenu(menu, QStringLiteral("menu-") + menu->objectName());

    main.LastItem = main.MISpecialRun;
    w.FmOptions->show();
    w.FmOptions->RbSpecialRun->setChecked(true);
    Save(w.FmOptions, QStringLiteral("options-run"));
    w.FmOptions->PcOptions->setCurrentWidget(w.FmOptions->TsOutputOptions);
    Save(w.FmOptions, QStringLiteral("options-output"));
    w.FmOptions->PcOptions->setCurrentWidget(w.FmOptions->TsTimeSteps);
    Save(w.FmOptions, QStringLiteral("options-time-steps"));
    w.FmOptions->hide();

    Save(w.DlgReload, QStringLiteral("reload"));
    w.DlgReload->hide();
    w.FmAbout->FillModel(app.State().ModelDef);
    Save(w.FmAbout, QStringLiteral("about"));
    w.FmAbout->hide();
    w.FmProgress->LblBegin->setText(QStringLiteral("1"));
    w.FmProgress->LblEnd->setText(QStringLiteral("3650"));
    w.FmProgress->setWindowTitle(QStringLiteral("Fenwort run progress"));
    w.FmProgress->SetPosition(42);
    Save(w.FmProgress, QStringLiteral("progress"));
    w.FmProgress->hide();
    w.FmTrouble->MmError->setPlainText(
        QStringLiteral("Too many steps in Integrator. Error caused by state variable, microbeC."));
    Save(w.FmTrouble, QStringLiteral("error"));
    w.FmTrouble->hide();
    SaveEditors(app, app.Session());

    // The display window after a ten-year run with the weather repeated every 1461 days.
    const TModelState& state = app.State();
    TRunOptions options = state.RunOptions;
    options.NormalRun = false;
    options.RepeatDrivers = true;
    options.RepeatDriveTime = 1461;
    app.Session().SetRunOptions(options);
    w.DlgReload->OKBtnClick(); // the initial states from the parameter file again
    main.BtnRunClick();
    auto* display = app.Window<TFmDisplayOutput>();
    display->show();
    for (const char* name : {"microbeC", "rootN", "leafN", "microbeN", "DON", "DOC"})
        display->LbxSeriesSelect->findItems(QString::fromLatin1(name), Qt::MatchExactly)
            .first()
            ->setSelected(true);
    display->QuickEdit->AssignParBox(1, QString::fromStdString(state.Par[1].Symbol));
    display->QuickEdit->AssignParBox(2, QString::fromStdString(state.Par[5].Symbol));
    display->UpdateChart();
    Save(display, QStringLiteral("display-chart"));
    // The chart as Window > Save chart as... writes it.
    display->Chart->ChOutput->SaveAs(
        QDir(Folder).filePath(QStringLiteral("display-chart-saved.pdf")), true);
    display->SetChartValues(1);
    display->UpdateChart();
    Save(display, QStringLiteral("display-chart-relative"));
    display->MIShowChange(display->MIShowTable);
    Save(display, QStringLiteral("display-table"));
    display->MIShowChange(display->MIShowChart);
    for (QMenu* menu : {display->MIWindow, display->MIChart})
        SaveMenu(menu, QStringLiteral("menu-display-") + menu->objectName());
    display->Chart->FCurrentAxis = TAxis::axLeft;
    Save(display->FmSeries, QStringLiteral("series-y"));
    display->FmSeries->hide();
    display->Chart->FCurrentAxis = TAxis::axBottom;
    Save(display->FmSeries, QStringLiteral("series-x"));
    display->FmSeries->hide();
    display->Chart->FCurrentAxis = TAxis::axLeft;
    Save(display->DlgScale, QStringLiteral("scale"));
    display->DlgScale->hide();
    display->QuickEdit->FmParamList->WhichEdParSelected = 3;
    Save(display->QuickEdit->FmParamList, QStringLiteral("parameter-chooser"));
    display->QuickEdit->FmParamList->hide();
    SaveComparison(app, main, *display, work);
    SaveAnalysis(app, main, *display, Observations(app.Session(), main, work));
    display->hide();
    return 0;
}
