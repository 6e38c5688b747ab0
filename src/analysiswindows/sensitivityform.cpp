/*
 * Runs a sensitivity analysis from a window and shows its effects as a table and a chart. Settings
 * turns the controls into one settings object, which BtnStartClick checks and hands, with its own
 * copies of the inputs, to the analysis started by the base class. KeepResult stores the outcome
 * in FResult, and ShowResult fills the text, the table and the output list from it. DrawChart then
 * reads FResult and the selected output, drawing a tornado for the local method or mu* against
 * sigma for Morris. An empty FResult means nothing to draw or save, so a new start resets it
 * before the views are cleared.
 */
#include "analysiswindows/sensitivityform.h"

#include "analysis/results.h"
#include "analysiswindows/fitparameterpanel.h"
#include "files/observations.h"
#include "model/numtext.h"
#include "run/runoptions.h"
#include "ui/savefiles.h"
#include "ui/uiutil.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

// The change of an output from its value at the current parameter values, in percent of it
// (or as it is, when the output there is 0).
double Change(double at, double base) {
    // A run that gave no finite output yields NaN here, which the table sort and the chart test
    // for before they use the number.
    if (!std::isfinite(at) || !std::isfinite(base)) return std::numeric_limits<double>::quiet_NaN();
    // Dividing by the size of the base keeps the sign as the direction of the change: from -4 to
    // -5 is (-1) / 4 * 100 = -25, a fall. From a base of 0 to 0.3 the result is the plain
    // difference 0.3, so callers that write a percent sign must check for that case.
    return base == 0.0 ? at - base : (at - base) / std::fabs(base) * 100.0;
}

// The larger of a local effect's two changes (by size), the length of its tornado bar.
double LocalSpan(const TLocalEffect& e) {
    const double minus = Change(e.AtMinus, e.AtValue);
    const double plus = Change(e.AtPlus, e.AtValue);
    // One side without a finite change counts as 0, so the other decides the span: NaN and 12 give
    // 12, while -8 and 5 give 8. The test below keeps two missing sides apart from a true span of
    // 0.
    const double m = std::isfinite(minus) ? std::fabs(minus) : 0.0;
    const double p = std::isfinite(plus) ? std::fabs(plus) : 0.0;
    if (!std::isfinite(minus) && !std::isfinite(plus))
        return std::numeric_limits<double>::quiet_NaN();
    return std::max(m, p);
}

// An effect in parts of its output's mean over the runs (NA where the mean is 0 or unknown).
double RelativeToMean(double value, const TSensitivityResult& r, std::size_t response) {
    // An output without a stored mean is treated like one whose mean is 0: the result is NaN and
    // not a division. With a mean of -40, an effect of 6 becomes 6 / 40 = 0.15, since the mean's
    // sign is dropped.
    if (response >= r.OutputMeans.size()) return std::numeric_limits<double>::quiet_NaN();
    const double mean = r.OutputMeans[response];
    if (!std::isfinite(mean) || mean == 0.0) return std::numeric_limits<double>::quiet_NaN();
    return value / std::fabs(mean);
}

} // namespace

// Creates the controls of this analysis, lays them out together with those of the base class and
// connects the signals last. Because the connections come after the first values are set, nothing
// reacts to those values, and the closing call of MethodChanged brings the enabled state in line.
TFmSensitivity::TFmSensitivity(TAppContext& app, QWidget* parent)
    : TAnalysisWindow(app, parent, "sensitivity analysis") {
    setObjectName(QStringLiteral("FmSensitivity"));
    setWindowTitle(QStringLiteral("Sensitivity"));

    // The panel works on the session's own state by reference, so that state has to outlive the
    // panel. RefreshCurrent is what brings later changes of the values into its grid.
    PnlParameters = new TFitParameterPanel(
        FSession.State(), QStringLiteral("&Parameters and states to move (bounds for Morris):"),
        this);
    LblOutputs = new QLabel(QStringLiteral("O&utputs:"), this);
    EdOutputs = new QLineEdit(this);
    EdOutputs->setObjectName(QStringLiteral("EdOutputs"));
    EdOutputs->setPlaceholderText(QStringLiteral("SYMBOL, SYMBOL:mean, objective"));
    EdOutputs->setToolTip(QStringLiteral(
        "Drivers, states or processes by symbol or name, separated by commas: the final value "
        "(SYMBOL or SYMBOL:final), the mean over the run (SYMBOL:mean), or the objective of "
        "the observations (objective)"));
    SetBuddy(LblOutputs, EdOutputs);
    EdObservations->setPlaceholderText(QStringLiteral("for the objective"));

    const TSensitivitySettings defaults;
    LblMethod = new QLabel(QStringLiteral("Method:"), this);
    RbLocal = new QRadioButton(QStringLiteral("&Local (each value moved by \u00b1p %)"), this);
    RbLocal->setObjectName(QStringLiteral("RbLocal"));
    RbLocal->setChecked(true);
    RbMorris = new QRadioButton(QStringLiteral("Morr&is screening (over the bounds)"), this);
    RbMorris->setObjectName(QStringLiteral("RbMorris"));
    for (QRadioButton* b : {RbLocal, RbMorris}) NameByCaption(b);
    LblPercent = new QLabel(QStringLiteral("Move b&y (%):"), this);
    SpPercent = new QDoubleSpinBox(this);
    SpPercent->setObjectName(QStringLiteral("SpPercent"));
    // Range and decimals come before the value, because a QDoubleSpinBox clamps and rounds a value
    // at the moment it is set. Set the other way round, a default with three decimals would be cut
    // to the two a new box has.
    SpPercent->setRange(0.0, 100.0);
    SpPercent->setDecimals(3);
    SpPercent->setValue(defaults.Percent);
    SetBuddy(LblPercent, SpPercent);
    LblTrajectories = new QLabel(QStringLiteral("Tra&jectories:"), this);
    SpTrajectories = new QSpinBox(this);
    SpTrajectories->setObjectName(QStringLiteral("SpTrajectories"));
    SpTrajectories->setRange(0, 100'000);
    SpTrajectories->setValue(defaults.Trajectories);
    SetBuddy(LblTrajectories, SpTrajectories);
    LblLevels = new QLabel(QStringLiteral("Le&vels:"), this);
    SpLevels = new QSpinBox(this);
    SpLevels->setObjectName(QStringLiteral("SpLevels"));
    SpLevels->setRange(0, 1000);
    SpLevels->setValue(defaults.Levels);
    SetBuddy(LblLevels, SpLevels);

    LblShowOutput = new QLabel(QStringLiteral("Sho&w output:"), this);
    LbxShowOutput = new QListWidget(this);
    LbxShowOutput->setObjectName(QStringLiteral("LbxShowOutput"));
    // The outputs flow from left to right and wrap, and the height is capped at two text lines
    // plus 16 pixels: a font 15 pixels high gives 46. A longer list scrolls and does not take
    // height from the chart.
    LbxShowOutput->setFlow(QListView::LeftToRight);
    LbxShowOutput->setWrapping(true);
    LbxShowOutput->setSpacing(2);
    LbxShowOutput->setMaximumHeight(2 * LbxShowOutput->fontMetrics().height() + 16);
    SetBuddy(LblShowOutput, LbxShowOutput);
    CbxRelativeMean = new QCheckBox(QStringLiteral("\u03bc* relative to &the output's mean"), this);
    CbxRelativeMean->setObjectName(QStringLiteral("CbxRelativeMean"));
    CbxRelativeMean->setToolTip(QStringLiteral(
        "Morris: \u03bc* and \u03c3 divided by the output's mean over the runs, so outputs of "
        "any size compare"));
    ChSensitivity = new QCustomPlot(this);
    ChSensitivity->setObjectName(QStringLiteral("ChSensitivity"));
    ChSensitivity->setMinimumSize(320, 240);
    ChSensitivity->setAccessibleName(QStringLiteral("Sensitivity chart"));
    SgSensitivity = new QTableWidget(0, 0, this);
    SgSensitivity->setObjectName(QStringLiteral("SgSensitivity"));
    SgSensitivity->verticalHeader()->hide();
    SgSensitivity->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SgSensitivity->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    SetAccessibleName(SgSensitivity, QStringLiteral("Sensitivity table"));
    CopyWholeTable(SgSensitivity);
    // The chart and the table saved from their context menus or with Ctrl+S.
    AddSaveChart(FApp, ChSensitivity, QStringLiteral("Sensitivity"));
    AddSaveTable(FApp, SgSensitivity, QStringLiteral("Save sensitivity table as"));

    // LblObservations, EdObservations, the Observations fields, SpThreads, SpSeed, LblProgress and
    // the buttons are not created in this constructor; they must exist before its body runs, and
    // here they just get their place.
    auto* observations = new QHBoxLayout;
    observations->addWidget(LblObservations);
    observations->addWidget(EdObservations, 1);
    observations->addWidget(BtnBrowse);
    observations->addWidget(Observations.LblOrigin);
    observations->addWidget(Observations.EdOrigin);
    observations->addWidget(Observations.LblMissing);
    observations->addWidget(Observations.EdMissing);
    auto* outputs = new QHBoxLayout;
    outputs->addWidget(LblOutputs);
    outputs->addWidget(EdOutputs, 1);
    auto* settings = new QFormLayout;
    auto* method = new QVBoxLayout;
    method->addWidget(RbLocal);
    method->addWidget(RbMorris);
    settings->addRow(LblMethod, method);
    settings->addRow(LblPercent, SpPercent);
    settings->addRow(LblTrajectories, SpTrajectories);
    settings->addRow(LblLevels, SpLevels);
    settings->addRow(LblThreads, SpThreads);
    settings->addRow(LblSeed, SpSeed);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnStart);
    buttons->addWidget(BtnCancel);
    buttons->addStretch();
    buttons->addWidget(BtnClose);

    // Two nested splitters share the window: inputs above results, and within the results the
    // chart beside the table. The parameter panel has the stretch factor, so it takes the spare
    // height of the upper part.
    auto* upper = new QWidget(this);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addWidget(PnlParameters, 1);
    upperLayout->addLayout(outputs);
    upperLayout->addLayout(observations);
    upperLayout->addWidget(CbxFileStates);
    upperLayout->addWidget(LblRuns);
    auto* middle = new QHBoxLayout;
    middle->addLayout(settings);
    middle->addWidget(LblProgress, 1, Qt::AlignTop);
    upperLayout->addLayout(middle);

    auto* chartSide = new QWidget(this);
    auto* chartLayout = new QVBoxLayout(chartSide);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    auto* show = new QHBoxLayout;
    show->addWidget(LblShowOutput);
    show->addWidget(LbxShowOutput, 1);
    show->addWidget(CbxRelativeMean);
    chartLayout->addLayout(show);
    chartLayout->addWidget(ChSensitivity, 1);
    auto* results = new QSplitter(Qt::Horizontal, this);
    results->addWidget(chartSide);
    results->addWidget(SgSensitivity);
    results->setChildrenCollapsible(false);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("SplSensitivity"));
    split->addWidget(upper);
    split->addWidget(results);
    split->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(1000, 860);

    // The two radio buttons exclude each other, so a switch in either direction toggles RbLocal
    // and one connection is enough.
    connect(RbLocal, &QRadioButton::toggled, this, [this] { MethodChanged(); });
    connect(LbxShowOutput, &QListWidget::currentRowChanged, this, [this] { DrawChart(); });
    connect(CbxRelativeMean, &QCheckBox::toggled, this, [this] { DrawChart(); });
    MethodChanged();
}

TFmSensitivity::~TFmSensitivity() = default;

void TFmSensitivity::ShowAnalysis() {
    PnlParameters->RefreshCurrent();
    // With observations loaded in the session, the objective is offered as the output, but just
    // into an empty field, so names already typed stay.
    if (EdOutputs->text().isEmpty() && FSession.Observations() != nullptr)
        EdOutputs->setText(QStringLiteral("objective"));
    TAnalysisWindow::ShowAnalysis();
}

// Enables the fields of the chosen method and disables those of the other; while an analysis runs,
// both groups are off. It sets each widget from the present state and not from the previous one,
// so it may be called at any time and repeatedly.
void TFmSensitivity::MethodChanged() {
    const bool local = RbLocal->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{LblPercent, SpPercent})
        w->setEnabled(local && !Running());
    for (QWidget* w :
         std::initializer_list<QWidget*>{LblTrajectories, SpTrajectories, LblLevels, SpLevels})
        w->setEnabled(!local && !Running());
}

// Builds the settings from the controls and raises EOptionError at the first thing that is
// missing, values before outputs. It changes nothing in the window, so a failed call leaves the
// entries as they were.
TSensitivitySettings TFmSensitivity::Settings() const {
    TSensitivitySettings s;
    s.Naming = TOptionNaming::Window;
    s.Method = RbLocal->isChecked() ? TSensitivityMethod::Local : TSensitivityMethod::Morris;
    // Morris needs a range for each value, so its rows must have bounds. The local method moves
    // values by a percentage, so there a row may leave both bounds empty.
    s.Parameters = PnlParameters->Parameters(s.Method == TSensitivityMethod::Morris);
    if (s.Parameters.empty())
        throw EOptionError("Choose the parameters or initial states to move: search for them, "
                           "then Add.");
    const TColumnCatalogue catalogue(FSession.State());
    // Empty parts vanish in the split, and parts of blanks alone after trimming, so stray commas
    // do no harm: "A, ,B:mean," gives the two outputs A and B:mean. A field with commas and blanks
    // alone ends in the error below.
    for (const QString& part : EdOutputs->text().split(',', Qt::SkipEmptyParts)) {
        const QString text = part.trimmed();
        if (!text.isEmpty())
            s.Responses.push_back(
                ParseResponse(ToStdString(text), catalogue, TOptionNaming::Window));
    }
    if (s.Responses.empty())
        throw EOptionError("Name the outputs to watch in Outputs: symbols or names of drivers, "
                           "states or processes (SYMBOL:mean for the mean over the run), or "
                           "objective.");
    s.Percent = SpPercent->value();
    s.Trajectories = SpTrajectories->value();
    s.Levels = SpLevels->value();
    s.Threads = SpThreads->value();
    s.Seed = static_cast<std::uint64_t>(SpSeed->value());
    return s;
}

// The keys written here are the ones LoadOwnSettings reads, so a key or a stored word such as
// "morris" has to change in both. The result is added just when there is one.
void TFmSensitivity::SaveOwnSettings(TProjectTexts& settings, TProjectTexts& results) const {
    settings.emplace_back("sensitivity/values", ToStdString(PnlParameters->ChosenText()));
    settings.emplace_back("sensitivity/outputs", ToStdString(EdOutputs->text()));
    settings.emplace_back("sensitivity/method", RbMorris->isChecked() ? "morris" : "local");
    // Seventeen significant digits are enough to bring any double back unchanged from its text.
    settings.emplace_back("sensitivity/percent", FormatGeneral(SpPercent->value(), 17));
    settings.emplace_back("sensitivity/trajectories", std::to_string(SpTrajectories->value()));
    settings.emplace_back("sensitivity/levels", std::to_string(SpLevels->value()));
    settings.emplace_back("sensitivity/relative_to_mean", CbxRelativeMean->isChecked() ? "1" : "0");
    if (FResult) results.emplace_back("sensitivity", ToJson(SensitivityRecord(*FResult)));
}

void TFmSensitivity::LoadOwnSettings(const TProjectTexts& settings, const TProjectTexts&) {
    const auto text = [&](const char* key) { return ToQString(ProjectText(settings, key)); };
    PnlParameters->SetChosenText(text("sensitivity/values"));
    EdOutputs->setText(text("sensitivity/outputs"));
    (text("sensitivity/method") == QLatin1String("morris") ? RbMorris : RbLocal)->setChecked(true);
    // A text that is no number converts to 0, so the tests for more than 0 here and below leave
    // the box as it is when an entry is absent or unreadable. A larger value than the box allows
    // is clamped by it: 250 percent becomes 100.
    if (const double percent = text("sensitivity/percent").toDouble(); percent > 0)
        SpPercent->setValue(percent);
    if (const int t = text("sensitivity/trajectories").toInt(); t > 0) SpTrajectories->setValue(t);
    if (const int l = text("sensitivity/levels").toInt(); l > 0) SpLevels->setValue(l);
    CbxRelativeMean->setChecked(text("sensitivity/relative_to_mean") == QLatin1String("1"));
    // If the method loaded is the one already checked, no toggled signal comes, so the enabled
    // state is set here directly.
    MethodChanged();
}

// The settings, the observations and the inputs are gathered and checked before anything is
// cleared. An exception on the way leaves the previous result and its chart on display.
void TFmSensitivity::BtnStartClick() {
    if (Running()) return;
    Guard([&] {
        const TSensitivitySettings settings = Settings();
        std::optional<TObservations> observations = NamedObservations();
        CheckSensitivitySettings(settings, observations.has_value());
        TRunInputs inputs = AnalysisInputs();
        // The job owns its inputs, observations and settings and reads nothing from the window, so
        // later edits cannot reach a run under way. The pointer to the observations refers to the
        // job's own copy and is null when there are none, which an analysis without the objective
        // allows.
        StartAnalysis([inputs = std::move(inputs), observations = std::move(observations),
                       settings](const TAnalysisHooks& hooks) {
            return TAnalysisResult(
                Sensitivity(inputs, observations ? &*observations : nullptr, settings, hooks));
        });
        // The result goes first: clearing the list below can signal a row change, and the
        // DrawChart this calls must find no result. The chart is still cleared directly, because
        // no signal comes if no row was selected.
        FResult.reset();
        SgSensitivity->setRowCount(0);
        LbxShowOutput->clear();
        ChSensitivity->clearPlottables();
        ChSensitivity->clearItems();
        ChSensitivity->replot();
    });
}

void TFmSensitivity::SetRunning(bool running) {
    // The base class takes the new state first, since MethodChanged at the end asks Running() to
    // decide which method fields to enable.
    TAnalysisWindow::SetRunning(running);
    PnlParameters->SetLocked(running);
    for (QWidget* w : std::initializer_list<QWidget*>{EdOutputs, RbLocal, RbMorris})
        w->setEnabled(!running);
    MethodChanged();
}

void TFmSensitivity::ShowCurrentValues() {
    PnlParameters->RefreshCurrent();
}

void TFmSensitivity::KeepResult(TAnalysisResult result) {
    // The result must hold the sensitivity kind, or std::get throws. Nothing is drawn here;
    // ShowResult does that from the stored result.
    FResult = std::get<TSensitivityResult>(std::move(result));
}

void TFmSensitivity::ShowProgress() {
    LblProgress->setText(ProgressText());
}

// Rebuilds the text, the table and the output list from FResult, then draws the chart once. The
// method is taken from the result and not from the radio buttons, which may have been changed
// since the run.
void TFmSensitivity::ShowResult() {
    if (!FResult) return;
    const TSensitivityResult& r = *FResult;
    QStringList text{QStringLiteral("%1 runs (%2 failed) in %3 s.")
                         .arg(r.Runs)
                         .arg(r.FailedRuns)
                         .arg(NumberText(r.Seconds, 3))};
    if (r.Cancelled) text << QStringLiteral("Cancelled: the effects of the runs done.");
    for (const QString& w : ObservationNotes()) text << QStringLiteral("Warning: ") + w;
    for (const std::string& w : r.Warnings) text << QStringLiteral("Warning: ") + ToQString(w);
    LblProgress->setText(text.join('\n'));

    const bool local = r.Method == TSensitivityMethod::Local;
    const QStringList headings =
        local ? QStringList{QStringLiteral("Parameter"),       QStringLiteral("Output"),
                            QStringLiteral("Value"),           QStringLiteral("Output at -p %"),
                            QStringLiteral("Output at value"), QStringLiteral("Output at +p %"),
                            QStringLiteral("Derivative"),      QStringLiteral("Normalised")}
              : QStringList{QStringLiteral("Parameter"), QStringLiteral("Output"),
                            QStringLiteral("\u03bc*"),   QStringLiteral("\u03bc"),
                            QStringLiteral("\u03c3"),    QStringLiteral("\u03bc* / |output mean|"),
                            QStringLiteral("Effects")};
    // The rows output after output, each output's values from the largest effect down; a
    // click on a heading sorts by that column instead.
    const std::size_t rows = local ? r.Local.size() : r.Morris.size();
    // Row numbers are sorted in place of the effects, so the result itself stays untouched and the
    // same code serves both methods. The sort is stable: equal effects of one output keep the
    // order of the result.
    std::vector<std::size_t> order(rows);
    for (std::size_t i = 0; i < rows; ++i) order[i] = i;
    const auto effect = [&](std::size_t i) {
        const double size = local ? LocalSpan(r.Local[i]) : r.Morris[i].Statistics.MuStar;
        // A size that is not finite becomes -1 and lands last within its output. NaN itself must
        // not reach the comparison, as it compares false with everything and would break the
        // ordering std::stable_sort relies on.
        return std::isfinite(size) ? size : -1.0;
    };
    const auto output = [&](std::size_t i) {
        return local ? r.Local[i].Response : r.Morris[i].Response;
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (output(a) != output(b)) return output(a) < output(b);
        return effect(a) > effect(b);
    });
    // Sorting is off while the table is filled. Otherwise a row could move as soon as its cell in
    // the sorted column is set, and its remaining cells would land in another row.
    SgSensitivity->setSortingEnabled(false);
    // This removes the headings along with the cells, which matters when the method changes: the
    // local table has eight columns, the Morris table seven. The cells below must follow the order
    // of the headings.
    SgSensitivity->clear();
    SgSensitivity->setColumnCount(static_cast<int>(headings.size()));
    SgSensitivity->setHorizontalHeaderLabels(headings);
    SgSensitivity->setRowCount(static_cast<int>(rows));
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t i = order[row];
        std::vector<QTableWidgetItem*> cells;
        const auto text = [](const std::string& s) {
            auto* item = new QTableWidgetItem(ToQString(s));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            return item;
        };
        if (local) {
            const TLocalEffect& e = r.Local[i];
            // Parameter and Response are indices into the lists kept in the result, so the names
            // belong to the run shown even if the panel has been edited since.
            cells = {text(r.Parameters[e.Parameter].Target.Symbol),
                     text(ResponseName(r.Responses[e.Response])),
                     NumberItem(e.Value),
                     NumberItem(e.AtMinus),
                     NumberItem(e.AtValue),
                     NumberItem(e.AtPlus),
                     NumberItem(e.Derivative),
                     NumberItem(e.Normalised)};
        } else {
            const TMorrisEffect& e = r.Morris[i];
            cells = {text(r.Parameters[e.Parameter].Target.Symbol),
                     text(ResponseName(r.Responses[e.Response])),
                     NumberItem(e.Statistics.MuStar),
                     NumberItem(e.Statistics.Mu),
                     NumberItem(e.Statistics.Sigma),
                     NumberItem(RelativeToMean(e.Statistics.MuStar, r, e.Response)),
                     NumberItem(static_cast<double>(e.Statistics.Effects), 12)};
        }
        for (std::size_t c = 0; c < cells.size(); ++c)
            SgSensitivity->setItem(static_cast<int>(row), static_cast<int>(c), cells[c]);
    }
    // No column sorted until one is clicked: the order above stands.
    SgSensitivity->horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
    // Turning sorting on sorts at once by the column of the indicator, so the indicator has to be
    // removed before this line.
    SgSensitivity->setSortingEnabled(true);
    // Without the block, clearing the list and selecting its first row would each redraw the chart
    // through currentRowChanged; the call at the end draws it once.
    const QSignalBlocker block(LbxShowOutput);
    LbxShowOutput->clear();
    // Row n of the list has to be output n of the result, because DrawChart uses the row as the
    // index of the output. Sorting or filtering this list would show the wrong effects.
    for (const TResponse& response : r.Responses)
        LbxShowOutput->addItem(ToQString(ResponseName(response)));
    LbxShowOutput->setCurrentRow(0);
    DrawChart();
}

// Redraws from nothing each time: the old bars, points and labels are deleted by the plot, which
// owns them, and new ones are made for the selected output. Without a result or a selected row the
// chart stays empty.
void TFmSensitivity::DrawChart() {
    QCustomPlot* chart = ChSensitivity;
    chart->clearPlottables();
    chart->clearItems();
    const int output = LbxShowOutput->currentRow();
    CbxRelativeMean->setEnabled(FResult && FResult->Method == TSensitivityMethod::Morris);
    if (!FResult || output < 0) {
        chart->replot();
        return;
    }
    const TSensitivityResult& r = *FResult;
    const auto response = static_cast<std::size_t>(output);
    const QString outputName = LbxShowOutput->currentItem()->text();
    // Both axes get plain number tickers again, since an earlier tornado leaves its symbol ticker
    // on the vertical axis, where a Morris chart needs numbers.
    chart->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    chart->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    if (r.Method == TSensitivityMethod::Local) {
        // A tornado: per value the change of the output at -p % and +p %, the largest on top.
        struct TBar {
            QString Symbol;
            double Minus;
            double Plus;
        };
        std::vector<TBar> bars;
        bool relative = true;
        for (const TLocalEffect& e : r.Local) {
            if (e.Response != response) continue;
            // Change gives a plain difference for an output of 0, so one such effect takes the
            // percent sign from the labels and the axis of the whole chart.
            if (e.AtValue == 0.0) relative = false;
            bars.push_back({ToQString(r.Parameters[e.Parameter].Target.Symbol),
                            Change(e.AtMinus, e.AtValue), Change(e.AtPlus, e.AtValue)});
        }
        // A value with no finite change on either side has span 0 here and sorts to the bottom,
        // where it keeps its name on the axis but gets no bar.
        const auto span = [](const TBar& b) {
            const double m = std::isfinite(b.Minus) ? std::fabs(b.Minus) : 0.0;
            const double p = std::isfinite(b.Plus) ? std::fabs(b.Plus) : 0.0;
            return std::max(m, p);
        };
        // The sort is ascending because positions on the vertical axis grow upward: the last bar,
        // with the largest span, ends on top.
        std::stable_sort(bars.begin(), bars.end(),
                         [&](const TBar& a, const TBar& b) { return span(a) < span(b); });
        // The vertical axis is passed as the key axis and the horizontal one as the value axis,
        // which makes the bars lie flat.
        auto* minus = new QCPBars(chart->yAxis, chart->xAxis);
        auto* plus = new QCPBars(chart->yAxis, chart->xAxis);
        minus->setName(QStringLiteral("value lowered"));
        plus->setName(QStringLiteral("value raised"));
        minus->setBrush(QColor(70, 120, 200));
        minus->setPen(QPen(QColor(40, 80, 150)));
        plus->setBrush(QColor(230, 140, 50));
        plus->setPen(QPen(QColor(170, 90, 20)));
        // Each value's two bars side by side, lowered below raised.
        minus->setWidth(0.38);
        plus->setWidth(0.38);
        QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
        // The value axis from 0 to the farthest bar on either side.
        double low = 0.0;
        double high = 0.0;
        const auto add = [&](QCPBars* bar, double at, double change) {
            // A change that is not finite is skipped before it can reach the axis limits, which
            // one NaN or infinity would spoil.
            if (!std::isfinite(change)) return;
            bar->addData(at, change);
            low = std::min(low, change);
            high = std::max(high, change);
            // The change written at the bar's end, outside it.
            auto* label = new QCPItemText(chart);
            label->setClipToAxisRect(false);
            label->position->setAxes(chart->xAxis, chart->yAxis);
            label->position->setCoords(change, at);
            // A negative bar ends on its left, so the text is aligned by its right edge and runs
            // further left; a positive one is the mirror image.
            label->setPositionAlignment((change < 0.0 ? Qt::AlignRight : Qt::AlignLeft) |
                                        Qt::AlignVCenter);
            label->setPadding(QMargins(3, 0, 3, 0));
            QFont font = label->font();
            font.setPointSizeF(font.pointSizeF() * 0.85);
            label->setFont(font);
            // Three digits, whole numbers from 1000 up (not 1.27E3).
            const QString number = std::fabs(change) >= 1000.0 && std::fabs(change) < 1e9
                                       ? QString::number(change, 'f', 0)
                                       : NumberText(change, 3);
            label->setText(number + (relative ? QStringLiteral(" %") : QString()));
        };
        for (std::size_t i = 0; i < bars.size(); ++i) {
            // Positions start at 1. The first value has its bars centred at 0.8 and 1.2, and with
            // a width of 0.38 they cover 0.61 to 0.99 and 1.01 to 1.39, leaving a thin gap between
            // them and a wider one to the next value.
            const double key = static_cast<double>(i + 1);
            ticker->addTick(key, bars[i].Symbol);
            add(minus, key - 0.2, bars[i].Minus);
            add(plus, key + 0.2, bars[i].Plus);
        }
        chart->yAxis->setTicker(ticker);
        chart->yAxis->setRange(0.3, static_cast<double>(bars.size()) + 0.7);
        chart->yAxis->setLabel(QString());
        chart->xAxis->setLabel(relative ? QStringLiteral("Change of %1 (%)").arg(outputName)
                                        : QStringLiteral("Change of %1").arg(outputName));
        // Room beside the bars for their numbers.
        const double margin = high > low ? (high - low) * 0.18 : 1.0;
        chart->xAxis->setRange(low - margin, high + margin);
        chart->legend->setVisible(true);
        chart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignRight);
    } else {
        // Morris: mu* against sigma, each value named beside its point; mu* and sigma in
        // parts of the output's mean when that is ticked.
        const bool relative = CbxRelativeMean->isChecked();
        auto* points = chart->addGraph();
        points->setLineStyle(QCPGraph::lsNone);
        points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(0, 90, 170), 7));
        points->setName(outputName);
        double maxX = 0.0;
        double maxY = 0.0;
        for (const TMorrisEffect& e : r.Morris) {
            if (e.Response != response) continue;
            double x = e.Statistics.MuStar;
            double y = e.Statistics.Sigma;
            // Both coordinates are divided by the same mean, so sigma / mu* is unchanged and the
            // ratio lines below hold in either view.
            if (relative) {
                x = RelativeToMean(x, r, response);
                y = RelativeToMean(y, r, response);
            }
            // A point needs both coordinates. For an output whose mean is 0, the relative view has
            // none, and the ranges below fall back to 1.
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            points->addData(x, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
            auto* label = new QCPItemText(chart);
            label->position->setCoords(x, y);
            label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
            label->setPadding(QMargins(4, 0, 0, 2));
            label->setText(ToQString(r.Parameters[e.Parameter].Target.Symbol));
        }
        // The factor leaves a fifth of the largest value as room for the labels: a largest mu* of
        // 5 gives an axis up to 6.
        const double xRange = maxX > 0.0 ? maxX * 1.2 : 1.0;
        const double yRange = maxY > 0.0 ? maxY * 1.2 : 1.0;
        // The lines sigma / mu* = 0.1, 0.5 and 1: below 0.1 a value acts nearly alone and
        // linearly; above 1, through interactions or a curved response.
        for (const double ratio : {0.1, 0.5, 1.0}) {
            auto* line = new QCPItemStraightLine(chart);
            line->point1->setCoords(0.0, 0.0);
            line->point2->setCoords(1.0, ratio);
            line->setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
            auto* label = new QCPItemText(chart);
            // Each label sits where its line leaves the plot. With ranges of 12 and 3, the line
            // for 0.1 reaches the right edge at 1.2, while the line for 0.5 would be at 6 there,
            // so its label goes to the top edge at 3 / 0.5 = 6.
            const bool right = ratio * xRange <= yRange;
            label->position->setCoords(right ? xRange : yRange / ratio,
                                       right ? ratio * xRange : yRange);
            label->setPositionAlignment(Qt::AlignRight | (right ? Qt::AlignBottom : Qt::AlignTop));
            label->setPadding(QMargins(2, 2, 4, 2));
            label->setColor(QColor(110, 110, 110));
            label->setText(QStringLiteral("\u03c3/\u03bc* = %1").arg(NumberText(ratio, 2)));
        }
        chart->xAxis->setLabel(relative ? QStringLiteral("\u03bc* / |mean| of %1").arg(outputName)
                                        : QStringLiteral("\u03bc* of %1").arg(outputName));
        chart->yAxis->setLabel(relative ? QStringLiteral("\u03c3 / |mean|")
                                        : QStringLiteral("\u03c3"));
        // The ranges are set to the same xRange and yRange that placed the ratio labels, so a
        // change to one must be made to the other or the labels leave the edges.
        chart->xAxis->setRange(0.0, xRange);
        chart->yAxis->setRange(0.0, yRange);
        chart->legend->setVisible(false);
    }
    chart->replot();
}

} // namespace orvane
