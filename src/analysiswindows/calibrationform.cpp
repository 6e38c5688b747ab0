#include "analysiswindows/calibrationform.h"

#include "analysis/results.h"
#include "analysiswindows/fitparameterpanel.h"
#include "model/numtext.h"
#include "run/runoptions.h"
#include "ui/savefiles.h"
#include "ui/uiutil.h"

#include <qcustomplot.h>

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Every number of the window's tables and lines, to the same significant digits.
QString Number(double value, int digits = 6) {
    return std::isfinite(value) ? NumberText(value, digits) : QStringLiteral("NA");
}

QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QTableWidget* ResultTable(QWidget* parent, const char* name, const QStringList& headings) {
    auto* table = new QTableWidget(0, static_cast<int>(headings.size()), parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setHorizontalHeaderLabels(headings);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    CopyWholeTable(table);
    return table;
}

} // namespace

TFmCalibration::TFmCalibration(TAppContext& app, QWidget* parent)
    : TAnalysisWindow(app, parent, "calibration") {
    setObjectName(QStringLiteral("FmCalibration"));
    setWindowTitle(QStringLiteral("Calibrate"));

    PnlParameters = new TFitParameterPanel(
        FSession.State(), QStringLiteral("&Values to fit (bounds and scale):"), this);

    LblAlgorithm = new QLabel(QStringLiteral("Algorithm:"), this);
    RbLocal = new QRadioButton(QStringLiteral("BOB&YQA (local)"), this);
    RbLocal->setObjectName(QStringLiteral("RbLocal"));
    RbLocal->setChecked(true);
    RbGlobal = new QRadioButton(QStringLiteral("CRS&2-LM (global)"), this);
    RbGlobal->setObjectName(QStringLiteral("RbGlobal"));
    for (QRadioButton* b : {RbLocal, RbGlobal}) NameByCaption(b);
    const TCalibrationSettings defaults;
    LblMaxRuns = new QLabel(QStringLiteral("Most r&uns:"), this);
    SpMaxRuns = new QSpinBox(this);
    SpMaxRuns->setObjectName(QStringLiteral("SpMaxRuns"));
    SpMaxRuns->setRange(0, 10'000'000);
    SpMaxRuns->setValue(static_cast<int>(defaults.MaxRuns));
    SetBuddy(LblMaxRuns, SpMaxRuns);
    LblMaxSeconds = new QLabel(QStringLiteral("Time lim&it (s):"), this);
    SpMaxSeconds = new QDoubleSpinBox(this);
    SpMaxSeconds->setObjectName(QStringLiteral("SpMaxSeconds"));
    SpMaxSeconds->setRange(0.0, 1e7);
    SpMaxSeconds->setDecimals(0);
    SpMaxSeconds->setSpecialValueText(QStringLiteral("none"));
    SetBuddy(LblMaxSeconds, SpMaxSeconds);
    LblStarts = new QLabel(QStringLiteral("S&tarts:"), this);
    SpStarts = new QSpinBox(this);
    SpStarts->setObjectName(QStringLiteral("SpStarts"));
    SpStarts->setRange(0, 10'000);
    SpStarts->setValue(defaults.Starts);
    SetBuddy(LblStarts, SpStarts);

    BtnApply = new QPushButton(QStringLiteral("A&pply"), this);
    BtnApply->setObjectName(QStringLiteral("BtnApply"));
    BtnApply->setToolTip(QStringLiteral("Put the best values into the model, set the total "
                                        "residual and chart the run over the observations"));
    NameByCaption(BtnApply);
    BtnApply->setAutoDefault(false);
    BtnApply->setEnabled(false);

    ChObjective = new QCustomPlot(this);
    ChObjective->setObjectName(QStringLiteral("ChObjective"));
    ChObjective->setMinimumHeight(160);
    ChObjective->xAxis->setLabel(QStringLiteral("Runs"));
    ChObjective->yAxis->setLabel(QStringLiteral("Best objective"));
    FBestGraph = ChObjective->addGraph();
    FBestGraph->setLineStyle(QCPGraph::lsStepLeft);
    FBestGraph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 4));
    FBestGraph->setPen(QPen(QColor(0, 90, 170), 1.5));
    ChObjective->setAccessibleName(QStringLiteral("Best objective against runs"));

    LblSummary = new QLabel(this);
    LblSummary->setObjectName(QStringLiteral("LblSummary"));
    LblSummary->setWordWrap(true);
    LblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SgResults =
        ResultTable(this, "SgResults",
                    {QStringLiteral("Symbol"), QStringLiteral("Start"), QStringLiteral("Best"),
                     QStringLiteral("Low"), QStringLiteral("High"), QStringLiteral("Scale"),
                     QStringLiteral("Std. error"), QStringLiteral("Note")});
    SetAccessibleName(SgResults, QStringLiteral("Best values"));
    SgFit = ResultTable(this, "SgFit",
                        {QStringLiteral("Variable"), QStringLiteral("n"),
                         QStringLiteral("RMSE before"), QStringLiteral("RMSE after"),
                         QStringLiteral("NSE before"), QStringLiteral("NSE after"),
                         QStringLiteral("KGE before"), QStringLiteral("KGE after"),
                         QStringLiteral("R\u00b2 before"), QStringLiteral("R\u00b2 after")});
    SetAccessibleName(SgFit, QStringLiteral("Fit before and after"));
    // Each chart and table saved from its context menu or with Ctrl+S.
    AddSaveChart(FApp, ChObjective, QStringLiteral("Best objective against runs"));
    AddSaveTable(FApp, SgResults, QStringLiteral("Save best values as"));
    AddSaveTable(FApp, SgFit, QStringLiteral("Save fit before and after as"));

    // Layout: the choices on top, the settings and buttons beside the progress, the chart,
    // and the results below.
    auto* observations = new QHBoxLayout;
    observations->addWidget(LblObservations);
    observations->addWidget(EdObservations, 1);
    observations->addWidget(BtnBrowse);
    observations->addWidget(Observations.LblOrigin);
    observations->addWidget(Observations.EdOrigin);
    observations->addWidget(Observations.LblMissing);
    observations->addWidget(Observations.EdMissing);
    auto* settings = new QFormLayout;
    auto* algorithm = new QVBoxLayout;
    algorithm->addWidget(RbLocal);
    algorithm->addWidget(RbGlobal);
    settings->addRow(LblAlgorithm, algorithm);
    settings->addRow(LblMaxRuns, SpMaxRuns);
    settings->addRow(LblMaxSeconds, SpMaxSeconds);
    settings->addRow(LblStarts, SpStarts);
    settings->addRow(LblThreads, SpThreads);
    settings->addRow(LblSeed, SpSeed);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {BtnStart, BtnCancel, BtnApply}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(BtnClose);
    auto* settingsBox = new QVBoxLayout;
    settingsBox->addLayout(settings);
    settingsBox->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addLayout(settingsBox);
    auto* progress = new QVBoxLayout;
    progress->addWidget(LblProgress);
    progress->addWidget(ChObjective, 1);
    middle->addLayout(progress, 1);

    auto* upper = new QWidget(this);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addWidget(PnlParameters, 1);
    upperLayout->addLayout(observations);
    upperLayout->addWidget(CbxFileStates);
    upperLayout->addWidget(LblRuns);
    upperLayout->addLayout(middle, 1);
    auto* lower = new QWidget(this);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(LblSummary);
    lowerLayout->addWidget(SgResults, 1);
    lowerLayout->addWidget(SgFit, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("SplCalibration"));
    split->addWidget(upper);
    split->addWidget(lower);
    split->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(900, 860);

    connect(BtnApply, &QPushButton::clicked, this, [this] { BtnApplyClick(); });
}

TFmCalibration::~TFmCalibration() = default;

void TFmCalibration::ShowAnalysis() {
    PnlParameters->RefreshCurrent();
    TAnalysisWindow::ShowAnalysis();
}

TCalibrationSettings TFmCalibration::Settings() const {
    TCalibrationSettings s;
    s.Naming = TOptionNaming::Window;
    s.Parameters = PnlParameters->Parameters(true);
    if (s.Parameters.empty())
        throw EOptionError("Choose the parameters or initial states to fit: search for them, "
                           "then Add.");
    s.Algorithm =
        RbGlobal->isChecked() ? TCalibrationAlgorithm::Global : TCalibrationAlgorithm::Local;
    s.MaxRuns = SpMaxRuns->value();
    s.MaxSeconds = SpMaxSeconds->value();
    s.Starts = SpStarts->value();
    s.Threads = SpThreads->value();
    s.Seed = static_cast<std::uint64_t>(SpSeed->value());
    CheckCalibrationSettings(s);
    return s;
}

void TFmCalibration::BtnStartClick() {
    if (Running()) return;
    Guard([&] {
        const TCalibrationSettings settings = Settings();
        std::optional<TObservations> named = NamedObservations();
        if (!named)
            throw EOptionError("Name the observation file that the run is to fit (Browse...).");
        TObservations observations = std::move(*named);
        FUsed = observations;
        TRunInputs inputs = AnalysisInputs();
        StartAnalysis([inputs = std::move(inputs), observations = std::move(observations),
                       settings](const TAnalysisHooks& hooks) {
            return TAnalysisResult(Calibrate(inputs, observations, settings, hooks));
        });
        FResult.reset();
        FBestGraph->data()->clear();
        ChObjective->replot();
        SgResults->setRowCount(0);
        SgFit->setRowCount(0);
        LblSummary->clear();
    });
}

void TFmCalibration::BtnCancelClick() {
    if (!Running()) return;
    TAnalysisWindow::BtnCancelClick();
    LblProgress->setText(LblProgress->text() +
                         QStringLiteral("\nCancelling: the runs in progress end after their "
                                        "current step."));
}

void TFmCalibration::SetRunning(bool running) {
    TAnalysisWindow::SetRunning(running);
    PnlParameters->SetLocked(running);
    for (QWidget* w :
         std::initializer_list<QWidget*>{RbLocal, RbGlobal, SpMaxRuns, SpMaxSeconds, SpStarts})
        w->setEnabled(!running);
    BtnApply->setEnabled(!running && FResult && FResult->Found);
}

void TFmCalibration::ShowCurrentValues() {
    PnlParameters->RefreshCurrent();
}

void TFmCalibration::KeepResult(TAnalysisResult result) {
    FResult = std::get<TCalibrationResult>(std::move(result));
}

void TFmCalibration::ShowProgress() {
    const TAnalysisProgress p = Progress();
    const std::vector<std::pair<double, double>> points = TakeImprovements();
    QString text = ProgressText();
    if (p.Starts.size() > 1) {
        QStringList starts;
        for (std::size_t i = 0; i < p.Starts.size(); ++i) {
            const TStartProgress& s = p.Starts[i];
            if (!s.Started) continue;
            starts << QStringLiteral("start %1: %2 runs, best %3%4")
                          .arg(i + 1)
                          .arg(s.Runs)
                          .arg(Number(s.Best))
                          .arg(s.Finished ? QStringLiteral(" (done)") : QString());
        }
        if (!starts.isEmpty()) text += '\n' + starts.join(QStringLiteral("; "));
    }
    LblProgress->setText(text);
    if (points.empty()) return;
    for (const auto& [runs, best] : points) FBestGraph->addData(runs, best);
    // The step to the latest run, so the line reaches the runs done so far.
    ChObjective->rescaleAxes();
    ChObjective->xAxis->setRangeLower(0.0);
    ChObjective->replot(QCustomPlot::rpQueuedReplot);
}

void TFmCalibration::ShowResult() {
    if (!FResult) return;
    const TCalibrationResult& r = *FResult;
    // "Done" only for a calibration that converged; otherwise how it ended.
    const TAnalysisEnd end = EndOf(r);
    QString how = ToQString(end.Message);
    if (!end.Success && !how.isEmpty()) how[0] = how[0].toUpper();
    LblProgress->setText(QStringLiteral("%1%2. %3 runs, %4 failed. Best objective: %5.")
                             .arg(end.Success ? QStringLiteral("Done: ") : QString(), how)
                             .arg(r.Runs)
                             .arg(r.FailedRuns)
                             .arg(Number(r.Objective)));
    SgResults->horizontalHeaderItem(6)->setText(end.Success || !r.Statistics.Computed
                                                    ? QStringLiteral("Std. error")
                                                    : QStringLiteral("Std. error (not converged)"));
    QStringList summary;
    summary << QStringLiteral("Objective (the total residual): %1 before, %2 after. %3 runs "
                              "(%4 failed) in %5 s, %6.")
                   .arg(Number(r.StartObjective), Number(r.Objective))
                   .arg(r.Runs)
                   .arg(r.FailedRuns)
                   .arg(NumberText(r.Seconds, 3), ToQString(r.Algorithm));
    if (r.Cancelled) summary << QStringLiteral("Cancelled: the best point found so far.");
    if (r.TimeLimitReached) summary << QStringLiteral("The time limit ended the search.");
    if (!r.Found) summary << QStringLiteral("No run succeeded: there is no best point.");
    for (const QString& w : ObservationNotes()) summary << QStringLiteral("Warning: ") + w;
    for (const std::string& w : r.Warnings) summary << QStringLiteral("Warning: ") + ToQString(w);
    LblSummary->setText(summary.join('\n'));

    SgResults->setRowCount(static_cast<int>(r.Parameters.size()));
    for (std::size_t i = 0; i < r.Parameters.size(); ++i) {
        const TFittedParameter& f = r.Parameters[i];
        const TFitParameter& p = f.Parameter;
        const int row = static_cast<int>(i);
        QString note;
        if (f.AtBound) {
            const bool low = std::fabs(f.Best - p.Low) <= std::fabs(f.Best - p.High);
            note = low ? QStringLiteral("at the lower bound: widen it")
                       : QStringLiteral("at the upper bound: widen it");
        }
        if (!p.Note.empty())
            note += (note.isEmpty() ? QString() : QStringLiteral("; ")) + ToQString(p.Note);
        const QStringList cells{ToQString(p.Target.Symbol),
                                Number(p.Start),
                                Number(f.Best),
                                Number(p.Low),
                                Number(p.High),
                                p.Scale == TScale::Log ? QStringLiteral("log")
                                                       : QStringLiteral("linear"),
                                Number(f.StandardError),
                                note};
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            QTableWidgetItem* item = Cell(cells[c]);
            if (f.AtBound) item->setForeground(QColor(170, 0, 0));
            SgResults->setItem(row, c, item);
        }
    }
    const std::size_t variables = std::min(r.FitBefore.size(), r.FitAfter.size());
    SgFit->setRowCount(static_cast<int>(variables));
    for (std::size_t v = 0; v < variables; ++v) {
        const TFitStatistics& b = r.FitBefore[v].Fit;
        const TFitStatistics& a = r.FitAfter[v].Fit;
        const QStringList cells{ToQString(TColumnCatalogue::Describe(r.FitAfter[v].Variable)),
                                QString::number(a.N),
                                Number(b.Rmse),
                                Number(a.Rmse),
                                Number(b.Nse),
                                Number(a.Nse),
                                Number(b.Kge),
                                Number(a.Kge),
                                Number(b.R2),
                                Number(a.R2)};
        for (int c = 0; c < static_cast<int>(cells.size()); ++c)
            SgFit->setItem(static_cast<int>(v), c, Cell(cells[c]));
    }
}

void TFmCalibration::BtnApplyClick() {
    if (Running() || !FResult || !FResult->Found) return;
    Guard([&] {
        // The values the calibration started from come back with the best ones: the run
        // charted is the calibration's best run.
        FSession.ApplyCalibration(*FResult);
        // The chart shows the observations the calibration fitted.
        if (FUsed && (FSession.Observations() == nullptr ||
                      FSession.Observations()->FileName != FUsed->FileName))
            FSession.SetObservations(*FUsed);
        if (!FSession.UpdateReadiness() || FApp.Links.Main == nullptr) {
            FDialogs.Inform(this, QStringLiteral("The best values are in the model. Name the "
                                                 "three files and run to see them over the "
                                                 "observations."));
            return;
        }
        FApp.Links.Main->RunModel();
        // The run processes the window system's messages: what it shows is read afterwards.
        if (!FSession.RunComplete() || FApp.Links.Display == nullptr ||
            FSession.Observations() == nullptr)
            return;
        QStringList names;
        for (const TObservedVariable& v : FSession.Observations()->Variables)
            names << ToQString(v.Variable.Name);
        FApp.Links.Display->ShowSeries(names);
    });
}

} // namespace orvane
