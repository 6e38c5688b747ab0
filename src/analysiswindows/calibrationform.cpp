/*
 * Lets the user choose what to fit and how, runs the calibration as the shared window's job and
 * shows its course and outcome. BtnStartClick turns the controls into settings, copies the inputs
 * and observations into the work and empties the charts; ShowProgress adds points while the job
 * runs; KeepResult stores the outcome in FResult, from which ShowResult and DrawProfile fill the
 * tables and the profile chart. An empty FResult means that there is no outcome to show or apply.
 * FTraced ties the lines of the trace to the fitted values, and FUsed keeps the observations for
 * Apply to chart.
 */
#include "analysiswindows/calibrationform.h"

#include "analysis/results.h"
#include "analysiswindows/fitparameterpanel.h"
#include "model/numtext.h"
#include "run/runoptions.h"
#include "ui/savefiles.h"
#include "ui/uiutil.h"

#include <qcustomplot.h>

#include <QComboBox>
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
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Every number of the window's tables and lines, to the same significant digits.
QString Number(double value, int digits = 6) {
    // NaN and both infinities print as NA, so a quantity without a finite value is not mistaken
    // for a number.
    return std::isfinite(value) ? NumberText(value, digits) : QStringLiteral("NA");
}

// Clearing only the editable flag leaves the cell selectable, so it can still be copied. The table
// that the item is put into with setItem owns it.
QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The colours of the fitted values' lines, one each, repeating after eight.
QColor LineColour(std::size_t k) {
    static const QColor colours[] = {
        QColor(0, 90, 170),   QColor(220, 110, 0), QColor(0, 150, 70),   QColor(190, 30, 45),
        QColor(120, 70, 170), QColor(140, 90, 40), QColor(210, 80, 160), QColor(90, 90, 90)};
    return colours[k % std::size(colours)];
}

// The table starts without rows, and without columns when the headings are empty, as for the
// correlations, whose size is known only with a result.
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

// The base class has already made the shared controls; this constructor adds its own and lays out
// both. The layouts move the widgets to the panel they end up in, so the parent given at creation
// is only a first owner.
TFmCalibration::TFmCalibration(TAppContext& app, QWidget* parent)
    : TAnalysisWindow(app, parent, "calibration") {
    setObjectName(QStringLiteral("FmCalibration"));
    setWindowTitle(QStringLiteral("Calibrate"));

    // The base window is already subscribed to the session, and ShowCurrentValues uses this panel,
    // so the panel has to exist before the session reports a change.
    PnlParameters = new TFitParameterPanel(
        FSession.State(), QStringLiteral("&Values to fit (bounds and scale):"), this);

    LblAlgorithm = new QLabel(QStringLiteral("Algorithm:"), this);
    // Radio buttons exclude one another when they share a parent widget. The three have to stay in
    // one panel, because SelectedAlgorithm counts on a single one being ticked.
    RbLocal = new QRadioButton(QStringLiteral("Least s&quares (local)"), this);
    RbLocal->setObjectName(QStringLiteral("RbLocal"));
    RbLocal->setChecked(true);
    RbBobyqa = new QRadioButton(QStringLiteral("BOB&YQA (local)"), this);
    RbBobyqa->setObjectName(QStringLiteral("RbBobyqa"));
    RbGlobal = new QRadioButton(
        QStringLiteral("Differential evolution (global: e&xplores the whole range)"), this);
    RbGlobal->setObjectName(QStringLiteral("RbGlobal"));
    for (QRadioButton* b : {RbLocal, RbBobyqa, RbGlobal}) NameByCaption(b);
    // The boxes take their first values from a default settings object, as LoadOwnSettings does
    // for the number of runs, so those defaults are not written down a second time here.
    const TCalibrationSettings defaults;
    LblMaxRuns = new QLabel(QStringLiteral("Most r&uns:"), this);
    SpMaxRuns = new QSpinBox(this);
    SpMaxRuns->setObjectName(QStringLiteral("SpMaxRuns"));
    // The box lets 0 through; whether the settings as a whole are acceptable is left to
    // CheckCalibrationSettings at the start.
    SpMaxRuns->setRange(0, 10'000'000);
    SpMaxRuns->setValue(static_cast<int>(defaults.MaxRuns));
    SetBuddy(LblMaxRuns, SpMaxRuns);
    LblMaxSeconds = new QLabel(QStringLiteral("Time lim&it (s):"), this);
    SpMaxSeconds = new QDoubleSpinBox(this);
    SpMaxSeconds->setObjectName(QStringLiteral("SpMaxSeconds"));
    SpMaxSeconds->setRange(0.0, 1e7);
    SpMaxSeconds->setDecimals(0);
    // Shown in place of the minimum, 0, which is also the value that Settings passes on for no
    // time limit.
    SpMaxSeconds->setSpecialValueText(QStringLiteral("none"));
    SetBuddy(LblMaxSeconds, SpMaxSeconds);
    LblStarts = new QLabel(QStringLiteral("S&tarts:"), this);
    SpStarts = new QSpinBox(this);
    SpStarts->setObjectName(QStringLiteral("SpStarts"));
    SpStarts->setRange(0, 10'000);
    SpStarts->setValue(defaults.Starts);
    SetBuddy(LblStarts, SpStarts);
    LblProfiles = new QLabel(QStringLiteral("Profi&le points:"), this);
    SpProfiles = new QSpinBox(this);
    SpProfiles->setObjectName(QStringLiteral("SpProfiles"));
    SpProfiles->setRange(0, 1000);
    SpProfiles->setSpecialValueText(QStringLiteral("none"));
    SpProfiles->setToolTip(QStringLiteral(
        "After the search: for each fitted value, the objective minimised over the others at "
        "this many points across its range (a flat profile shows a value the observations do "
        "not determine)"));
    SetBuddy(LblProfiles, SpProfiles);

    BtnApply = new QPushButton(QStringLiteral("A&pply"), this);
    BtnApply->setObjectName(QStringLiteral("BtnApply"));
    BtnApply->setToolTip(QStringLiteral("Put the best values into the model, set the total "
                                        "residual and chart the run over the observations"));
    NameByCaption(BtnApply);
    BtnApply->setAutoDefault(false);
    // There is nothing to apply yet; SetRunning enables the button once a finished calibration has
    // found a best point.
    BtnApply->setEnabled(false);

    TabCharts = new QTabWidget(this);
    TabCharts->setObjectName(QStringLiteral("TabCharts"));
    ChObjective = new QCustomPlot(this);
    ChObjective->setObjectName(QStringLiteral("ChObjective"));
    ChObjective->setMinimumHeight(160);
    ChObjective->xAxis->setLabel(QStringLiteral("Runs"));
    ChObjective->yAxis->setLabel(QStringLiteral("Best objective"));
    // The objective falls by orders of magnitude: a logarithmic axis shows every stage.
    ChObjective->yAxis->setScaleType(QCPAxis::stLogarithmic);
    // The ticker has to change together with the scale type: the ordinary one spaces its ticks
    // evenly in value, which crowds them at one end of a logarithmic axis.
    ChObjective->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog));
    ChObjective->yAxis->setNumberFormat(QStringLiteral("gb"));
    FBestGraph = ChObjective->addGraph();
    // The best objective holds until the next improvement, so the line runs level from each point
    // and then steps down instead of sloping between them.
    FBestGraph->setLineStyle(QCPGraph::lsStepLeft);
    FBestGraph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 4));
    FBestGraph->setPen(QPen(QColor(0, 90, 170), 1.5));
    ChObjective->setAccessibleName(QStringLiteral("Best objective against runs"));
    ChTrace = new QCustomPlot(this);
    ChTrace->setObjectName(QStringLiteral("ChTrace"));
    ChTrace->setAccessibleName(QStringLiteral("Best values against runs"));
    ChTrace->xAxis->setLabel(QStringLiteral("Runs"));
    ChTrace->yAxis->setLabel(QStringLiteral("Best value within its range (0 low, 1 high)"));
    // The margin of 0.02 on each side keeps a line that lies exactly on a bound, at 0 or 1, clear
    // of the frame.
    ChTrace->yAxis->setRange(-0.02, 1.02);
    ChTrace->legend->setVisible(true);
    LblProfileOf = new QLabel(QStringLiteral("Sho&w profile of:"), this);
    CbProfileOf = new QComboBox(this);
    CbProfileOf->setObjectName(QStringLiteral("CbProfileOf"));
    SetBuddy(LblProfileOf, CbProfileOf);
    ChProfiles = new QCustomPlot(this);
    ChProfiles->setObjectName(QStringLiteral("ChProfiles"));
    ChProfiles->setAccessibleName(QStringLiteral("Profile of a fitted value"));
    ChProfiles->yAxis->setLabel(QStringLiteral("Objective"));
    ChProfiles->yAxis->setNumberFormat(QStringLiteral("gb"));
    // The choice box and the chart share one tab page. ShowResult finds that tab through the
    // chart's parent widget, so the chart has to remain a direct child of this page.
    auto* profilePage = new QWidget(this);
    auto* profileLayout = new QVBoxLayout(profilePage);
    profileLayout->setContentsMargins(0, 0, 0, 0);
    auto* profileChoice = new QHBoxLayout;
    profileChoice->addWidget(LblProfileOf);
    profileChoice->addWidget(CbProfileOf, 1);
    profileLayout->addLayout(profileChoice);
    profileLayout->addWidget(ChProfiles, 1);
    TabCharts->addTab(ChObjective, QStringLiteral("Best objective"));
    TabCharts->addTab(ChTrace, QStringLiteral("Best values"));
    TabCharts->addTab(profilePage, QStringLiteral("Profiles"));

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
    SgCorrelations = ResultTable(this, "SgCorrelations", {});
    SetAccessibleName(SgCorrelations, QStringLiteral("Correlations of the fitted values"));
    SgCorrelations->setToolTip(QStringLiteral(
        "The correlations of the fitted values at the best point: near 1 or -1, one value can "
        "stand in for the other"));
    SgFit = ResultTable(this, "SgFit",
                        {QStringLiteral("Variable"), QStringLiteral("n"),
                         QStringLiteral("RMSE before"), QStringLiteral("RMSE after"),
                         QStringLiteral("NSE before"), QStringLiteral("NSE after"),
                         QStringLiteral("KGE before"), QStringLiteral("KGE after"),
                         QStringLiteral("R\u00b2 before"), QStringLiteral("R\u00b2 after")});
    SetAccessibleName(SgFit, QStringLiteral("Fit before and after"));
    // Each chart and table saved from its context menu or with Ctrl+S.
    AddSaveChart(FApp, ChObjective, QStringLiteral("Best objective against runs"));
    AddSaveChart(FApp, ChTrace, QStringLiteral("Best values against runs"));
    AddSaveChart(FApp, ChProfiles, QStringLiteral("Profile"));
    AddSaveTable(FApp, SgResults, QStringLiteral("Save best values as"));
    AddSaveTable(FApp, SgCorrelations, QStringLiteral("Save correlations as"));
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
    algorithm->addWidget(RbBobyqa);
    algorithm->addWidget(RbGlobal);
    settings->addRow(LblAlgorithm, algorithm);
    settings->addRow(LblMaxRuns, SpMaxRuns);
    settings->addRow(LblMaxSeconds, SpMaxSeconds);
    settings->addRow(LblStarts, SpStarts);
    settings->addRow(LblProfiles, SpProfiles);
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
    progress->addWidget(TabCharts, 1);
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
    auto* results = new QSplitter(Qt::Horizontal, this);
    results->addWidget(SgResults);
    results->addWidget(SgCorrelations);
    // When the window grows, the best values take three parts of the extra width and the
    // correlations two.
    results->setStretchFactor(0, 3);
    results->setStretchFactor(1, 2);
    results->setChildrenCollapsible(false);
    lowerLayout->addWidget(results, 1);
    lowerLayout->addWidget(SgFit, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("SplCalibration"));
    split->addWidget(upper);
    split->addWidget(lower);
    // Dragging the handle to the end stops at a panel's minimum size instead of hiding the panel.
    split->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(900, 860);

    connect(BtnApply, &QPushButton::clicked, this, [this] { BtnApplyClick(); });
    // This signal also comes when the box is cleared or gets its first entry, not just when the
    // user picks one; ShowResult blocks it for that reason while it fills the box.
    connect(CbProfileOf, &QComboBox::currentIndexChanged, this, [this] { DrawProfile(); });
}

TFmCalibration::~TFmCalibration() = default;

// The current values are read again before the window appears, so that it opens with those of the
// model as it is now.
void TFmCalibration::ShowAnalysis() {
    PnlParameters->RefreshCurrent();
    TAnalysisWindow::ShowAnalysis();
}

// Least squares is what remains when neither of the other two is ticked.
TCalibrationAlgorithm TFmCalibration::SelectedAlgorithm() const {
    if (RbGlobal->isChecked()) return TCalibrationAlgorithm::Global;
    return RbBobyqa->isChecked() ? TCalibrationAlgorithm::Bobyqa : TCalibrationAlgorithm::Local;
}

// Collects the controls into one settings object and throws EOptionError when nothing is chosen to
// fit, so it has to be called inside Guard. The test for an empty choice comes before the general
// check so that the message can tell the user what to do in this window.
TCalibrationSettings TFmCalibration::Settings() const {
    TCalibrationSettings s;
    s.Naming = TOptionNaming::Window;
    s.Parameters = PnlParameters->Parameters(true);
    if (s.Parameters.empty())
        throw EOptionError("Choose the parameters or initial states to fit: search for them, "
                           "then Add.");
    s.Algorithm = SelectedAlgorithm();
    s.MaxRuns = SpMaxRuns->value();
    s.MaxSeconds = SpMaxSeconds->value();
    s.Starts = SpStarts->value();
    s.ProfilePoints = SpProfiles->value();
    s.Threads = SpThreads->value();
    s.Seed = static_cast<std::uint64_t>(SpSeed->value());
    CheckCalibrationSettings(s);
    return s;
}

void TFmCalibration::SaveOwnSettings(TProjectTexts& settings, TProjectTexts& results) const {
    settings.emplace_back("calibration/fit", ToStdString(PnlParameters->ChosenText()));
    settings.emplace_back("calibration/algorithm", AlgorithmKey(SelectedAlgorithm()));
    settings.emplace_back("calibration/most_runs", std::to_string(SpMaxRuns->value()));
    // Seventeen significant digits bring a double back exactly when the text is read again.
    settings.emplace_back("calibration/time_limit", FormatGeneral(SpMaxSeconds->value(), 17));
    settings.emplace_back("calibration/starts", std::to_string(SpStarts->value()));
    settings.emplace_back("calibration/profile_points", std::to_string(SpProfiles->value()));
    // The last result as orvane-run's JSON prints it: R, Python and the sqlite3 shell read it.
    if (FResult) results.emplace_back("calibration", ToJson(CalibrationRecord(*FResult)));
}

// Only the settings are read back. The result that SaveOwnSettings writes is not turned into
// FResult again, so loading a project fills no tables and enables no Apply.
void TFmCalibration::LoadOwnSettings(const TProjectTexts& settings, const TProjectTexts&) {
    const auto text = [&](const char* key, const char* otherwise) {
        return ProjectText(settings, key, otherwise);
    };
    PnlParameters->SetChosenText(ToQString(text("calibration/fit", "")));
    // A missing key reads as "local", and a key that AlgorithmFromKey does not know falls back to
    // Local as well, so one of the buttons gets ticked in either case.
    switch (AlgorithmFromKey(text("calibration/algorithm", "local"))
                .value_or(TCalibrationAlgorithm::Local)) {
    case TCalibrationAlgorithm::Local:
        RbLocal->setChecked(true);
        break;
    case TCalibrationAlgorithm::Bobyqa:
        RbBobyqa->setChecked(true);
        break;
    case TCalibrationAlgorithm::Global:
        RbGlobal->setChecked(true);
        break;
    }
    const TCalibrationSettings defaults;
    // toInt gives 0 for text that is empty, not a number or too large for an int, so these take
    // the default just as 0 and negative numbers do; "500" is taken as 500.
    SpMaxRuns->setValue(ToQString(text("calibration/most_runs", "")).toInt() > 0
                            ? ToQString(text("calibration/most_runs", "")).toInt()
                            : static_cast<int>(defaults.MaxRuns));
    SpMaxSeconds->setValue(ToQString(text("calibration/time_limit", "0")).toDouble());
    // At least one start: a stored 0 or unreadable text becomes 1, although the box itself allows
    // 0.
    SpStarts->setValue(std::max(1, ToQString(text("calibration/starts", "1")).toInt()));
    SpProfiles->setValue(ToQString(text("calibration/profile_points", "0")).toInt());
}

// Everything that can be refused comes first: the settings, the observation file and the start of
// the job. An exception from one of them goes to Guard before the previous result, tables and
// charts have been cleared, so they stay on display.
void TFmCalibration::BtnStartClick() {
    if (Running()) return;
    Guard([&] {
        const TCalibrationSettings settings = Settings();
        std::optional<TObservations> named = NamedObservations();
        if (!named)
            throw EOptionError("Name the observation file that the run is to fit (Browse...).");
        TObservations observations = std::move(*named);
        // Copied before the other copy is moved into the job, because Apply needs the observations
        // later.
        FUsed = observations;
        TRunInputs inputs = AnalysisInputs();
        // The work owns its inputs, observations and settings by value. It runs on another thread
        // and must not read the controls or the session's data, which can change meanwhile.
        StartAnalysis([inputs = std::move(inputs), observations = std::move(observations),
                       settings](const TAnalysisHooks& hooks) {
            return TAnalysisResult(Calibrate(inputs, observations, settings, hooks));
        });
        // The timer's ticks arrive through this thread's event loop, so none can come between the
        // start of the job and the end of this handler. The first ShowProgress therefore finds the
        // charts cleared and FTraced filled.
        FResult.reset();
        FBestGraph->data()->clear();
        ChObjective->xAxis->setRange(0.0, 1.0);
        ChObjective->replot();
        // A line of the trace for each fitted value.
        FTraced = settings.Parameters;
        // With the old graphs gone, graph k belongs to fitted value k; ShowProgress finds the
        // lines by that index.
        ChTrace->clearGraphs();
        for (std::size_t k = 0; k < FTraced.size(); ++k) {
            QCPGraph* graph = ChTrace->addGraph();
            graph->setName(ToQString(FTraced[k].Target.Symbol));
            graph->setLineStyle(QCPGraph::lsStepLeft);
            graph->setPen(QPen(LineColour(k), 1.5));
        }
        ChTrace->xAxis->setRange(0.0, 1.0);
        ChTrace->replot();
        SgResults->setRowCount(0);
        SgCorrelations->setRowCount(0);
        SgCorrelations->setColumnCount(0);
        SgFit->setRowCount(0);
        CbProfileOf->clear();
        // Called explicitly because clearing a box that was already empty sends no signal. With
        // FResult empty it leaves a blank chart.
        DrawProfile();
        LblSummary->clear();
    });
}

void TFmCalibration::BtnCancelClick() {
    // The base method has the same test but returns without telling, and the label would then get
    // its added line in an idle window.
    if (!Running()) return;
    TAnalysisWindow::BtnCancelClick();
    LblProgress->setText(LblProgress->text() +
                         QStringLiteral("\nCancelling: the runs in progress end after their "
                                        "current step."));
}

// Runs at the start and at the end of a job. Finish calls KeepResult before it, so the line for
// Apply sees the new result; after a failed calibration FResult is still empty and the button
// stays off.
void TFmCalibration::SetRunning(bool running) {
    TAnalysisWindow::SetRunning(running);
    PnlParameters->SetLocked(running);
    for (QWidget* w : std::initializer_list<QWidget*>{RbLocal, RbBobyqa, RbGlobal, SpMaxRuns,
                                                      SpMaxSeconds, SpStarts, SpProfiles})
        w->setEnabled(!running);
    BtnApply->setEnabled(!running && FResult && FResult->Found);
}

void TFmCalibration::ShowCurrentValues() {
    PnlParameters->RefreshCurrent();
}

void TFmCalibration::KeepResult(TAnalysisResult result) {
    // std::get throws when the job returned another kind of result; Finish catches that and
    // reports it as an error.
    FResult = std::get<TCalibrationResult>(std::move(result));
}

// Called at each tick and once more by Finish. TakeImprovements hands out each point once, so the
// points taken in a call have to be plotted in that call.
void TFmCalibration::ShowProgress() {
    const TAnalysisProgress p = Progress();
    const std::vector<TImprovement> points = TakeImprovements();
    QString text = ProgressText();
    // With a single start its line would only repeat the overall progress.
    if (p.Starts.size() > 1) {
        QStringList starts;
        for (std::size_t i = 0; i < p.Starts.size(); ++i) {
            const TStartProgress& s = p.Starts[i];
            // A start still waiting is left out, and the others keep their own numbers: with the
            // second of three waiting, the line names start 1 and start 3.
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
    for (const TImprovement& point : points) {
        // A logarithmic axis has no place for 0, so a best objective of 0 gets no point here; its
        // values are still added to the trace.
        if (point.Best > 0.0) FBestGraph->addData(point.Runs, point.Best);
        // The loop ends at the shorter of the two lists. Each value is put on the scale of its own
        // bounds, so that quantities of different units share one axis from 0 to 1.
        for (std::size_t k = 0; k < point.Values.size() && k < FTraced.size(); ++k)
            if (auto* graph = ChTrace->graph(static_cast<int>(k)))
                graph->addData(point.Runs, ToScaled(FTraced[k], point.Values[k]));
    }
    // Both charts span the runs done so far, the objective's axis its values.
    const double runs = std::max<double>(1.0, static_cast<double>(p.Runs));
    // The upper end is at least 1, which keeps the range from being empty before the first run is
    // counted.
    ChObjective->xAxis->setRange(0.0, runs);
    bool found = false;
    const QCPRange values = FBestGraph->data()->valueRange(found);
    // A factor gives equal margins on a logarithmic axis: values from 3 to 200 span 2 to 300, and
    // a single value of 6 spans 4 to 9. Without points the axis stays as it was.
    if (found)
        ChObjective->yAxis->setRange(values.lower / 1.5, values.upper > values.lower
                                                             ? values.upper * 1.5
                                                             : values.lower * 1.5);
    ChTrace->xAxis->setRange(0.0, runs);
    // A queued replot waits for the event loop, so several requests made before then are drawn
    // once.
    ChObjective->replot(QCustomPlot::rpQueuedReplot);
    ChTrace->replot(QCustomPlot::rpQueuedReplot);
}

// Fills the window from FResult when the job has ended without an exception. That includes
// cancelled calibrations and those that found nothing, so the parts below test what the result
// contains.
void TFmCalibration::ShowResult() {
    if (!FResult) return;
    const TCalibrationResult& r = *FResult;
    // "Done" only for a calibration that converged; otherwise how it ended.
    const TAnalysisEnd end = EndOf(r);
    QString how = ToQString(end.Message);
    // After "Done: " the message continues a sentence; otherwise it opens one and needs a capital.
    // The test for emptiness guards the access to its first character.
    if (!end.Success && !how.isEmpty()) how[0] = how[0].toUpper();
    LblProgress->setText(QStringLiteral("%1%2. %3 runs, %4 failed. Best objective: %5.")
                             .arg(end.Success ? QStringLiteral("Done: ") : QString(), how)
                             .arg(r.Runs)
                             .arg(r.FailedRuns)
                             .arg(Number(r.Objective)));
    // Column 6 is the standard error. Its heading is set for every result, because an earlier one
    // may have left the longer text; that text appears only when errors were computed at a point
    // where the search did not end successfully.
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

    // The rows follow r.Parameters. setItem deletes the cell it replaces, so the entries of an
    // earlier result need no separate removal.
    SgResults->setRowCount(static_cast<int>(r.Parameters.size()));
    for (std::size_t i = 0; i < r.Parameters.size(); ++i) {
        const TFittedParameter& f = r.Parameters[i];
        const TFitParameter& p = f.Parameter;
        const int row = static_cast<int>(i);
        QString note;
        if (f.AtBound) {
            // The nearer bound is named: with bounds 0 and 10 and a best value of 9.99 the
            // distances are 9.99 and 0.01, so it is the upper one. A tie counts as the lower.
            const bool low = std::fabs(f.Best - p.Low) <= std::fabs(f.Best - p.High);
            note = low ? QStringLiteral("at the lower bound: widen it")
                       : QStringLiteral("at the upper bound: widen it");
        }
        // The parameter's own note follows the one about the bound, with a semicolon only when
        // both are there.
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
            // The whole row turns red, not just the note, so a value stopped by its bound is seen
            // in whichever column is read.
            if (f.AtBound) item->setForeground(QColor(170, 0, 0));
            SgResults->setItem(row, c, item);
        }
    }
    // The correlations of the fitted values, as orvane-run prints them.
    const std::size_t p = r.Parameters.size();
    const TLeastSquaresSummary& statistics = r.Statistics;
    // clear() removes the headings along with the cells, so both sets of labels are written again
    // below.
    SgCorrelations->clear();
    // The matrix has to be p by p before it is indexed; a result without statistics, or with a
    // matrix of another size, leaves the table empty.
    if (statistics.Computed && statistics.Correlations.size() == p * p) {
        QStringList symbols;
        for (const TFittedParameter& f : r.Parameters)
            symbols << ToQString(f.Parameter.Target.Symbol);
        SgCorrelations->setRowCount(static_cast<int>(p));
        SgCorrelations->setColumnCount(static_cast<int>(p));
        SgCorrelations->setHorizontalHeaderLabels(symbols);
        SgCorrelations->setVerticalHeaderLabels(symbols);
        // ResultTable hides the row headings, but here they carry the symbols that say which value
        // a row belongs to.
        SgCorrelations->verticalHeader()->show();
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j) {
                // The matrix is stored row by row: with three values, row 1 and column 2 is
                // element 1 * 3 + 2 = 5. The sign does not matter for the colouring below, so
                // -0.95 stands out as 0.95 does.
                const double c = statistics.Correlations[i * p + j];
                QTableWidgetItem* item = Cell(NumberText(c, 3));
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // Strong correlations off the diagonal stand out.
                if (i != j && std::fabs(c) > 0.9) item->setBackground(QColor(250, 205, 200));
                SgCorrelations->setItem(static_cast<int>(i), static_cast<int>(j), item);
            }
    } else {
        SgCorrelations->setRowCount(0);
        SgCorrelations->setColumnCount(0);
    }

    // The two lists are paired by position, and the shorter one sets the number of rows so that
    // both can be indexed.
    const std::size_t variables = std::min(r.FitBefore.size(), r.FitAfter.size());
    // With sorting on, setItem would move a row as soon as its cell in the sorted column was set,
    // and the remaining cells would land in other rows.
    SgFit->setSortingEnabled(false);
    SgFit->setRowCount(static_cast<int>(variables));
    for (std::size_t v = 0; v < variables; ++v) {
        const TFitStatistics& b = r.FitBefore[v].Fit;
        const TFitStatistics& a = r.FitAfter[v].Fit;
        // The order has to match the headings given to SgFit in the constructor, each measure
        // before and then after. The variable's name and n come from the fit after.
        const std::vector<QTableWidgetItem*> cells{
            Cell(ToQString(TColumnCatalogue::Describe(r.FitAfter[v].Variable))),
            NumberItem(static_cast<double>(a.N), 12),
            NumberItem(b.Rmse),
            NumberItem(a.Rmse),
            NumberItem(b.Nse),
            NumberItem(a.Nse),
            NumberItem(b.Kge),
            NumberItem(a.Kge),
            NumberItem(b.R2),
            NumberItem(a.R2)};
        for (std::size_t c = 0; c < cells.size(); ++c)
            SgFit->setItem(static_cast<int>(v), static_cast<int>(c), cells[c]);
    }
    // In the order of the observations until a heading is clicked.
    SgFit->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the column of the indicator, which is why the indicator
    // is set to no column first.
    SgFit->setSortingEnabled(true);

    // The profiles, when they were asked for.
    {
        // Without the blocker the first addItem would select itself and draw a profile while the
        // box is still being filled. The inner braces end the block, and DrawProfile is then
        // called once.
        const QSignalBlocker block(CbProfileOf);
        CbProfileOf->clear();
        // The entries follow the order of the profiles, so the index in the box is the index that
        // DrawProfile uses. profile.Parameter in turn points into r.Parameters, since a profile's
        // position need not be that of its value.
        for (const TProfile& profile : r.Profiles.Profiles)
            CbProfileOf->addItem(
                ToQString(r.Parameters[profile.Parameter].Parameter.Target.Symbol));
    }
    DrawProfile();
    // The profiles come to the front only when there are some; otherwise the tab that the user was
    // looking at stays.
    if (!r.Profiles.Profiles.empty())
        TabCharts->setCurrentIndex(TabCharts->indexOf(ChProfiles->parentWidget()));
}

// Draws the chosen profile from scratch, with the best point and the threshold. It runs when the
// choice changes, when a calibration starts and when a result arrives.
void TFmCalibration::DrawProfile() {
    QCustomPlot* chart = ChProfiles;
    chart->clearGraphs();
    // The threshold's line and label are items, not graphs; clearGraphs would leave them behind
    // and they would pile up with each drawing.
    chart->clearItems();
    const int chosen = CbProfileOf->currentIndex();
    // An empty box has the index -1. It is tested before the cast, which would turn it into a huge
    // unsigned number.
    if (!FResult || chosen < 0 ||
        static_cast<std::size_t>(chosen) >= FResult->Profiles.Profiles.size()) {
        chart->xAxis->setLabel(QString());
        chart->replot();
        return;
    }
    const TCalibrationResult& r = *FResult;
    const TProfile& profile = r.Profiles.Profiles[static_cast<std::size_t>(chosen)];
    const TFittedParameter& fitted = r.Parameters[profile.Parameter];
    const TFitParameter& q = fitted.Parameter;
    QCPGraph* line = chart->addGraph();
    line->setPen(QPen(QColor(0, 90, 170), 1.5));
    line->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 5));
    line->setName(QStringLiteral("profile"));
    // The limits start the wrong way round, so the first finite point sets both. If there is none,
    // low stays infinite and the tests further down leave the vertical range alone.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const TProfilePoint& point : profile.Points) {
        // A point without a finite objective is left out, and the line joins its neighbours across
        // the gap.
        if (!std::isfinite(point.Objective)) continue;
        line->addData(point.Value, point.Objective);
        low = std::min(low, point.Objective);
        high = std::max(high, point.Objective);
    }
    // The best point itself.
    QCPGraph* best = chart->addGraph();
    best->setLineStyle(QCPGraph::lsNone);
    best->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(190, 30, 45), 8));
    best->addData(fitted.Best, r.Objective);
    best->setName(QStringLiteral("best point"));
    const double threshold = r.Profiles.Threshold;
    // The line and its label are drawn only for a finite threshold; otherwise the chart shows just
    // the profile and the best point.
    if (std::isfinite(threshold)) {
        auto* limit = new QCPItemStraightLine(chart);
        // A straight-line item extends without end through its two points. They share one height,
        // so it is level across the chart, and their horizontal positions only have to differ.
        limit->point1->setCoords(0.0, threshold);
        limit->point2->setCoords(1.0, threshold);
        limit->setPen(QPen(QColor(190, 30, 45), 1, Qt::DashLine));
        auto* label = new QCPItemText(chart);
        // The label is placed as a fraction of the axis rectangle, not in chart coordinates: it
        // stays at the top left, 1 % in, whatever ranges are set afterwards.
        label->position->setType(QCPItemPosition::ptAxisRectRatio);
        label->position->setAxisRect(chart->axisRect());
        label->position->setCoords(0.01, 0.0);
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setColor(QColor(190, 30, 45));
        label->setText(QStringLiteral("the others fitted; dashed: the 95 % threshold %1")
                           .arg(Number(threshold)));
        // Raised so that the dashed line stays in view even when every point of the profile lies
        // below it.
        high = std::max(high, threshold);
    }
    // A logarithmic axis needs a positive lower end, so the scale of the fitted value is followed
    // only when its lower bound is above 0.
    const bool log = q.Scale == TScale::Log && q.Low > 0.0;
    chart->xAxis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    // The chart is reused for values of either scale, so the scale type and the ticker are both
    // set for each drawing.
    chart->xAxis->setTicker(log ? QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog)
                                : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    // The axis spans the bounds of the value, not just the points drawn, so a profile with failed
    // ends shows where they are missing.
    chart->xAxis->setRange(q.Low, q.High);
    const QString units = ToQString(q.Target.Units);
    chart->xAxis->setLabel(ToQString(q.Target.Symbol) +
                           (units.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(units)));
    // The objective rises by orders of magnitude away from the best point: on a logarithmic
    // axis the threshold stays apart from the minimum.
    const bool logObjective = std::isfinite(low) && low > 0.0;
    chart->yAxis->setScaleType(logObjective ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    chart->yAxis->setTicker(logObjective ? QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog)
                                         : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    if (logObjective && std::isfinite(high)) {
        // The margin is a factor, as suits a logarithmic axis: values from 1.3 to 10 give a range
        // from 1 to 13.
        chart->yAxis->setRange(low / 1.3, high * 1.3);
    } else if (std::isfinite(low) && std::isfinite(high)) {
        // Reached when the lowest objective is not positive. The margin is 8 % of the span: 0 to
        // 50 gives -4 to 54. A flat profile has no span, so it takes a tenth of its height, and
        // the added 1e-12 keeps the range from being empty at 0.
        const double margin = high > low ? (high - low) * 0.08 : std::fabs(low) * 0.1 + 1e-12;
        chart->yAxis->setRange(low - margin, high + margin);
    }
    chart->replot();
}

// Puts the best values into the model, runs it and charts the result over the observations. It can
// stop after the first step, with the values already applied, when no run is possible.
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
        // The values are in the model at this point, so this is a message and not an error: only
        // the run and the chart are left out.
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
        // The names come from the session as it stands after the run, not from FUsed, because the
        // messages handled during the run may have changed the observations.
        QStringList names;
        for (const TObservedVariable& v : FSession.Observations()->Variables)
            names << ToQString(v.Variable.Name);
        FApp.Links.Display->ShowSeries(names);
    });
}

} // namespace orvane
