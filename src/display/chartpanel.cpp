/*
 * Shows the session's chosen series as a chart above a panel that measures how well the runs match
 * loaded observations. A redraw gathers the runs shown, has their points worked out, hands them to
 * the chart, and then refreshes the accessible description and the fit. Changes in the session
 * reach the same functions through a listener that lives as long as the widget. The names in
 * FSeriesToPlot and the runs recorded by the last redraw are shared by the description, the fit
 * table and the export, so choosing series has no visible effect until RedrawChart is called.
 */
#include "display/chartpanel.h"

#include "display/fitmodel.h"
#include "files/atomicfile.h"
#include "ui/savefiles.h"
#include "ui/uiutil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace orvane {

TChartPanel::TChartPanel(TAppContext& app, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), FApp(app), FSession(app.Session), FDialogs(app.Dialogs) {
    setObjectName(QStringLiteral("SplChart"));
    setChildrenCollapsible(false);
    // The chart has to be created before BuildFitPanel makes PnlFit: a splitter takes its children
    // in order of creation, and the stretch factors below and sizes().value(1) in FitPanelToRows
    // count on the chart being index 0 and the fit panel index 1.
    ChOutput = new TOutputChart(this);
    ChOutput->Title()->setText(ToQString(FSession.State().ModelDef.ModelName));
    BuildFitPanel();
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
    FXAxis = QStringLiteral("Time");
    // Nothing is drawn yet, so FXTitle and FRunsDrawn are empty and the description falls back on
    // FXAxis; that is why FXAxis is set first.
    DescribeChart();

    // Subscribed last, when every widget the handler touches exists. One notification can carry
    // several changes at once, so the branches are separate tests and more than one may run.
    FSessionListener = FSession.Subscribe([this](TChange changes) {
        // Every run's end, and a table loaded: the fit of its rows.
        if ((Touches(changes, TChange::Run) || Touches(changes, TChange::Output)) &&
            !FSession.RunInProgress())
            RefreshFit();
        if (Touches(changes, TChange::KeptRuns)) {
            // The ids are those of all kept runs, including the ones not shown at the moment, so
            // hiding a run does not by itself take its id off the list given to the cache.
            std::vector<std::uint64_t> ids;
            for (std::size_t i = 0; i < FSession.KeptRuns().Count(); ++i)
                ids.push_back(FSession.KeptRuns().At(i).Id);
            FChartCache.KeepOnly(ids);
            RedrawChart();
        }
        if (Touches(changes, TChange::Observed)) {
            ShowFitPanel();
            RedrawChart();
        }
    });
}

TChartPanel::~TChartPanel() {
    // The listener captures this, so it has to be gone before the panel's members and child
    // widgets are.
    FSession.Unsubscribe(FSessionListener);
}

// The callers in this file ignore the result, so whatever follows a guarded block, such as the
// description and fit refresh in RedrawChart, also runs after a false one.
bool TChartPanel::Guard(const std::function<void()>& handler) {
    return Guarded(FDialogs, this, handler);
}

// Builds the panel from the inside out: the model, the sorting proxy over it, the table on the
// proxy, then the plots, and last the tabs that hold them. ShowFitPanel comes at the end because
// it sizes the panel from the table, the label and the tab bar.
void TChartPanel::BuildFitPanel() {
    PnlFit = new QWidget(this);
    PnlFit->setObjectName(QStringLiteral("PnlFit"));
    auto* layout = new QVBoxLayout(PnlFit);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(2);
    LblFit = new QLabel(PnlFit);
    LblFit->setObjectName(QStringLiteral("LblFit"));
    FitModel = new TFitTableModel(this);
    FitSorted = new QSortFilterProxyModel(this);
    FitSorted->setSourceModel(FitModel);
    // Sorting goes by the values the model gives under SortRole, not by the displayed texts, where
    // "10" would come before "9".
    FitSorted->setSortRole(TFitTableModel::SortRole);
    TabFit = new QTabWidget(PnlFit);
    TabFit->setObjectName(QStringLiteral("TabFit"));
    SgFit = new QTableView(PnlFit);
    SgFit->setObjectName(QStringLiteral("SgFit"));
    SgFit->setModel(FitSorted);
    // In the order of the series until a heading is clicked.
    SgFit->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Switching sorting on sorts at once by the section the indicator points to, so the indicator
    // has to be cleared beforehand.
    SgFit->setSortingEnabled(true);
    SgFit->setWordWrap(false);
    SgFit->setTabKeyNavigation(false);
    SgFit->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SgFit->verticalHeader()->setVisible(false);
    // Fixed rows keep the default height, which FitPanelToRows multiplies by the row count to find
    // the height of the table.
    SgFit->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SgFit->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // The numbers share the width the variable and run leave.
    SgFit->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The call without a section number sets the mode of the whole header, so these two exceptions
    // have to come after it.
    SgFit->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    SgFit->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    const int number = fontMetrics().horizontalAdvance(QStringLiteral("-0.000123456")) + 10;
    SgFit->horizontalHeader()->setDefaultSectionSize(number);
    SgFit->setColumnWidth(0,
                          fontMetrics().horizontalAdvance(QStringLiteral("microbeC [gCm-2]")) + 12);
    SgFit->setColumnWidth(
        1, fontMetrics().horizontalAdvance(QStringLiteral("Run 2: resp_mic 0.3")) + 12);
    SgFit->setColumnWidth(2, fontMetrics().horizontalAdvance(QStringLiteral("9999")) + 12);
    // Lets eventFilter see the copy key before the table's own handling of it.
    SgFit->installEventFilter(this);
    auto* copy = new QAction(QStringLiteral("&Copy"), SgFit);
    copy->setObjectName(QStringLiteral("MICopyFitCells"));
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut counts only while the table itself has the focus, so the copy key keeps its
    // usual meaning in other widgets of the window.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { CopyFitTable(); });
    SgFit->addAction(copy);
    // The table's context menu is made from its list of actions, so the Copy action added above
    // appears there without further code.
    SgFit->setContextMenuPolicy(Qt::ActionsContextMenu);
    SetBuddy(LblFit, SgFit);

    // The plots: the variable, then observed against modelled beside the residuals.
    auto* plots = new QWidget(PnlFit);
    auto* plotsLayout = new QVBoxLayout(plots);
    plotsLayout->setContentsMargins(0, 2, 0, 0);
    LblFitVariable = new QLabel(QStringLiteral("&Variable:"), plots);
    CbFitVariable = new QComboBox(plots);
    CbFitVariable->setObjectName(QStringLiteral("CbFitVariable"));
    SetBuddy(LblFitVariable, CbFitVariable);
    auto* choice = new QHBoxLayout;
    choice->addWidget(LblFitVariable);
    choice->addWidget(CbFitVariable, 1);
    choice->addStretch(2);
    const auto newPlot = [plots](const char* name, const QString& what) {
        auto* chart = new QCustomPlot(plots);
        chart->setObjectName(QString::fromLatin1(name));
        chart->setAccessibleName(what);
        // Small enough that the table alone can have the panel's height.
        chart->setMinimumSize(160, 60);
        chart->legend->setVisible(true);
        chart->legend->setBrush(QColor(255, 255, 255, 210));
        // Element 0 of the axis rect's inset layout is the legend, which QCustomPlot puts there
        // itself. The nearly opaque brush above keeps its text readable where it covers points.
        chart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
        QFont small = chart->legend->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        chart->legend->setFont(small);
        return chart;
    };
    ChFitScatter = newPlot("ChFitScatter", QStringLiteral("Modelled against observed"));
    ChFitResiduals = newPlot("ChFitResiduals", QStringLiteral("Residuals over time"));
    auto* charts = new QHBoxLayout;
    charts->addWidget(ChFitScatter, 1);
    charts->addWidget(ChFitResiduals, 1);
    plotsLayout->addLayout(choice);
    plotsLayout->addLayout(charts, 1);
    AddSaveChart(FApp, ChFitScatter, QStringLiteral("Modelled against observed"));
    AddSaveChart(FApp, ChFitResiduals, QStringLiteral("Residuals"));
    // Connected once both plots exist, since DrawFitPlots uses the two of them.
    connect(CbFitVariable, &QComboBox::currentIndexChanged, this, [this] { DrawFitPlots(); });

    TabFit->addTab(SgFit, QStringLiteral("Table"));
    TabFit->addTab(plots, QStringLiteral("Plots"));
    // Connected after the tabs are added: the first addTab changes the current index from -1 to 0
    // and would already send the signal.
    connect(TabFit, &QTabWidget::currentChanged, this, [this] { FitPanelToRows(); });
    layout->addWidget(LblFit);
    layout->addWidget(TabFit, 1);
    ShowFitPanel();
}

// Gives the fit panel the height its contents need, but at most half of the splitter, and the
// chart the rest. For example, 3 rows of 20 pixels under a 24 pixel heading need 3 * 20 + 24 + 4 =
// 88; with a tab bar of 26, a label of 16 and the extra 16 that makes 146, so a splitter 600 high
// is divided into 454 and 146. At a height of 200 the panel would get 100.
void TChartPanel::FitPanelToRows() {
    // isVisibleTo asks whether the panel would show if this widget did, so the sizes are also set
    // while the window is still hidden.
    if (!PnlFit->isVisibleTo(this)) return;
    const int total = std::max(1, height());
    // An empty table still gets the height of one row.
    const int rows = std::max(1, FitModel->rowCount());
    const int table = SgFit->verticalHeader()->defaultSectionSize() * rows +
                      SgFit->horizontalHeader()->sizeHint().height() + 4;
    // The plots need room of their own.
    const int inner = TabFit->currentIndex() == 0 ? table : std::max(table, 220);
    const int wanted =
        inner + TabFit->tabBar()->sizeHint().height() + LblFit->sizeHint().height() + 16;
    const int fit = std::min(total / 2, wanted);
    // A height set by dragging the splitter lasts only until the next call that works out a
    // different one, and RefreshFit calls this after each redraw.
    if (sizes().value(1) != fit) setSizes({total - fit, fit});
}

// The panel is shown exactly while the session has observations. It is made visible before
// FitPanelToRows is called, which does nothing for a hidden panel.
void TChartPanel::ShowFitPanel() {
    const TObservations* observations = FSession.Observations();
    PnlFit->setVisible(observations != nullptr);
    const QString file =
        observations ? QString::fromStdString(
                           std::filesystem::path(observations->FileName).filename().string())
                     : QString();
    LblFit->setText(file.isEmpty() ? QStringLiteral("F&it to observations")
                                   : QStringLiteral("F&it to observations: ") + file);
    SetBuddy(LblFit, SgFit);
    SgFit->setAccessibleDescription(
        QStringLiteral("For each drawn series with observations in %1, the fit of every run "
                       "drawn: n, mean bias, RMSE, normalised RMSE, NSE, KGE, R squared and the "
                       "observations left out. Ctrl+C copies the table as tab-separated text.")
            .arg(file));
    if (observations != nullptr) FitPanelToRows();
}

// Qt first offers a key as ShortcutOverride; accepting that keeps it from triggering a shortcut
// and has it delivered as an ordinary KeyPress. The copying is therefore done on the KeyPress
// only, which avoids copying twice for one stroke, and returning true keeps the table's built-in
// copy from replacing the clipboard text.
bool TChartPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == SgFit &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            if (event->type() == QEvent::KeyPress) CopyFitTable();
            event->accept();
            return true;
        }
    }
    return QSplitter::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// What is drawn
// ---------------------------------------------------------------------------------------

QStringList TChartPanel::SeriesToPlot() const {
    QStringList names;
    // Only the first FNumberOfSeries entries count; those after them may hold names from an
    // earlier, longer choice.
    for (int k = 0; k < FNumberOfSeries; ++k) names << FSeriesToPlot[static_cast<std::size_t>(k)];
    return names;
}

// Replaces the choice without redrawing. The first MaxSeries names are kept in their order, and
// each further one brings up the message, so twelve names show it twice.
void TChartPanel::SetSeriesToPlot(const QStringList& names) {
    FNumberOfSeries = 0;
    for (const QString& name : names) {
        if (FNumberOfSeries == MaxSeries) {
            FDialogs.Message(this, TMsgKind::Error,
                             QStringLiteral("Cannot display series. Maximum is 10 series."),
                             TMsgButtons::OK);
            continue;
        }
        FSeriesToPlot[static_cast<std::size_t>(FNumberOfSeries++)] = name;
    }
}

void TChartPanel::RemoveSeriesToPlot(const QString& name) {
    int found = -1;
    // The search runs to the end, so of equal names the last one is removed. The later names then
    // move up one place, which keeps the order and leaves no gap.
    for (int k = 0; k < FNumberOfSeries; ++k)
        if (FSeriesToPlot[static_cast<std::size_t>(k)] == name) found = k;
    if (found < 0) return;
    for (int k = found; k + 1 < FNumberOfSeries; ++k)
        FSeriesToPlot[static_cast<std::size_t>(k)] = FSeriesToPlot[static_cast<std::size_t>(k + 1)];
    --FNumberOfSeries;
}

// Lists the runs to draw, the current one first. It is left out only when it has no rows and some
// kept run is shown, so the list is never empty: with no data at all it holds the current run and
// its empty table. The table pointers are borrowed from the session, which is why callers build
// the list anew instead of storing it.
std::vector<TChartRun> TChartPanel::ChartRuns() const {
    std::vector<TChartRun> runs;
    const TKeptRuns& kept = FSession.KeptRuns();
    bool anyKept = false;
    for (std::size_t i = 0; i < kept.Count(); ++i) anyKept = anyKept || kept.At(i).Shown;
    if (FSession.Table().DataRowCount() > 0 || !anyKept)
        runs.push_back({CurrentRunName, &FSession.Table()});
    for (std::size_t i = 0; i < kept.Count(); ++i)
        if (kept.At(i).Shown)
            runs.push_back({kept.At(i).Name, kept.At(i).Table.get(), kept.At(i).Id});
    return runs;
}

// Rebuilds the whole chart from the session's tables. The order matters: old series are cleared,
// points and panel titles set, then the ranges found from those points, and only then is the chart
// drawn.
void TChartPanel::RedrawChart() {
    // Emptied outside the guarded block, so that if the block ends before it records the runs, the
    // description says that no series is shown and the fit table is emptied, instead of both
    // describing the previous chart.
    FRunsDrawn.clear();
    FObservedDrawn.clear();
    Guard([&] {
        ChOutput->ClearSeries();
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(FNumberOfSeries));
        for (int k = 0; k < FNumberOfSeries; ++k)
            names.push_back(ToStdString(FSeriesToPlot[static_cast<std::size_t>(k)]));
        const std::vector<TChartRun> runs = ChartRuns();
        const TRunsChartData chart = ChartRunsData(runs, ToStdString(FXAxis), names, FValues,
                                                   FSession.Observations(), &FChartCache);
        // The axes name their series and units: "Time [days]".
        FXTitle = ToQString(chart.XTitle);
        ChOutput->SetXName(FXTitle);
        ChOutput->xAxis->setLabel(chart.XUnits.empty() ? FXTitle
                                                       : FXTitle + QStringLiteral(" [") +
                                                             ToQString(chart.XUnits) + ']');
        // A message can come with a different choice of values than the one asked for. FValues
        // takes over what was really plotted, and the signal lets listeners follow it.
        if (!chart.Message.empty()) {
            FDialogs.Inform(this, ToQString(chart.Message));
            FValues = chart.Values;
            emit ValuesChanged(FValues);
        }

        // Series by series: each run's points, then the observations. With more than one run
        // the legend names the run too, and each run has a hue of its own.
        const bool several = runs.size() > 1;
        ChOutput->SetRunHues(several);
        bool observedAny = false;
        for (const TChartRun& run : runs) FRunsDrawn << ToQString(run.Name);
        QVector<QCPGraphData> points;
        // The loops count from 0 while the chart numbers its series from 1. Runs are numbered by
        // their place in the list from ChartRuns, so when the current run is left out, the first
        // kept run takes the chart's place 0.
        for (std::size_t k = 0; k < chart.Titles.size(); ++k) {
            const QString title = ToQString(chart.Titles[k]);
            for (std::size_t r = 0; r < chart.Runs.size(); ++r) {
                const std::vector<TChartPoint>& source = chart.Runs[r][k].Points;
                points.clear();
                points.reserve(static_cast<qsizetype>(source.size()));
                for (const TChartPoint& p : source) points.append(QCPGraphData(p.X, p.Y));
                ChOutput->SetRunSeries(
                    static_cast<int>(r), static_cast<int>(k) + 1,
                    several ? title + QStringLiteral(" \u2014 ") + ToQString(runs[r].Name) : title,
                    points);
            }
            // Each series' own panel, when they have one each, names it with its units below
            // the name, so that the titles of low panels stay apart.
            const QString units = k < chart.Units.size() && chart.Values != TChartValues::Relative
                                      ? ToQString(chart.Units[k])
                                      : QString();
            ChOutput->SetPanelTitle(
                static_cast<int>(k) + 1,
                units.trimmed().isEmpty() ? title : title + QStringLiteral("\n[") + units + ']');
            const TChartObserved& observed = chart.Observed[k];
            // Series without observations need nothing more: ClearSeries has already emptied and
            // deactivated their observation graph.
            if (observed.Points.empty()) continue;
            observedAny = true;
            points.clear();
            for (const TChartPoint& p : observed.Points) points.append(QCPGraphData(p.X, p.Y));
            const QVector<double> sd(observed.Sd.begin(), observed.Sd.end());
            ChOutput->SetObserved(static_cast<int>(k) + 1,
                                  title + QStringLiteral(" \u2014 observed"), points, sd);
            FObservedDrawn << title;
        }

        // The left axis names the values plotted, with the units of the series.
        QString yTitle =
            StripAccelerator(QString::fromUtf8(ValueCaptions[static_cast<int>(chart.Values)]))
                .trimmed();
        QStringList units;
        for (const std::string& u : chart.YUnits) units << ToQString(u);
        if (!units.isEmpty())
            yTitle += QStringLiteral(" [") + units.join(QStringLiteral(", ")) + ']';
        // The units of all series drawn are listed once in the title, so units a and b give the
        // caption followed by " [a, b]".
        ChOutput->yAxis->setLabel(yTitle);
        // Under observations, the model's series as lines.
        ChOutput->SetObservationsDrawn(observedAny);
        ChOutput->ApplyRanges();
        ChOutput->Redraw();
    });
    DescribeChart();
    RefreshFit();
}

// Puts into words what the last redraw left behind: the runs, the observed series and the axis
// titles. While FRunsDrawn is empty, as before the first redraw, the text says that no series is
// shown even if some are chosen.
QString TChartPanel::ChartDescription() const {
    const QString x = FXTitle.isEmpty() ? FXAxis : FXTitle;
    QStringList shown;
    for (int k = 0; k < FNumberOfSeries && k < TOutputChart::MaxSeries; ++k)
        if (!FRunsDrawn.isEmpty()) shown << FSeriesToPlot[static_cast<std::size_t>(k)];
    if (shown.isEmpty()) return QStringLiteral("No series shown. The x series is ") + x + '.';
    QString text = QStringLiteral("Series shown against ") + x + QStringLiteral(": ") +
                   shown.join(QStringLiteral(", ")) + '.';
    if (FRunsDrawn.size() > 1)
        text += QStringLiteral(" Runs: ") + FRunsDrawn.join(QStringLiteral("; ")) + '.';
    if (!FObservedDrawn.isEmpty())
        text += QStringLiteral(" Observations of ") + FObservedDrawn.join(QStringLiteral(", ")) +
                QStringLiteral(", as open circles.");
    return text + QStringLiteral(" Values: ") + ChOutput->yAxis->label() + '.';
}

void TChartPanel::DescribeChart() {
    const int shown = FRunsDrawn.isEmpty() ? 0 : FNumberOfSeries;
    const QString x = FXTitle.isEmpty() ? FXAxis : FXTitle;
    ChOutput->setAccessibleName(
        shown == 0 ? QStringLiteral("Chart with no series")
                   : QStringLiteral("Chart of %1 series against %2").arg(shown).arg(x));
    ChOutput->setAccessibleDescription(ChartDescription());
}

void TChartPanel::SetDrawStyle(TDrawStyle style) {
    ChOutput->SetDrawStyle(style);
    ChOutput->Redraw();
}

// Unlike a change of draw style, which only needs drawing again, this goes through the full redraw
// and so sets points, panel titles and ranges anew.
void TChartPanel::SetPanels(bool panels) {
    ChOutput->SetPanels(panels);
    RedrawChart();
}

// The bounds are replaced as a whole, and before ApplyRanges, which reads them: a fixed bound is
// used as stored and a free one follows the points.
void TChartPanel::SetBounds(TAxis axis, const TAxisBounds& bounds) {
    ChOutput->Bounds(axis) = bounds;
    ChOutput->ApplyRanges();
    ChOutput->Redraw();
}

// The range now on the axis, after any zooming or panning, not the stored bounds. With a panel for
// each series, the y axis meant is that of the first panel.
QCPRange TChartPanel::ShownRange(TAxis axis) const {
    return (axis == TAxis::axBottom ? ChOutput->xAxis : ChOutput->yAxis)->range();
}

// ---------------------------------------------------------------------------------------
// The fit table
// ---------------------------------------------------------------------------------------

void TChartPanel::RefreshFit() {
    Guard([&] {
        std::vector<std::int32_t> columns;
        if (FSession.Observations() != nullptr && !FRunsDrawn.isEmpty() &&
            !FSession.RunInProgress()) {
            for (int k = 0; k < FNumberOfSeries; ++k) {
                // Columns are looked up by name in the current run's table. A name that gives 0 or
                // less is left out of the fit while the other series stay in.
                const std::int32_t col = FSession.Table().GetColumnNumber(
                    ToStdString(FSeriesToPlot[static_cast<std::size_t>(k)]));
                if (col > 0) columns.push_back(col);
            }
        }
        FitModel->SetFits(columns.empty() ? std::vector<TRunFit>{}
                                          : FSession.FitShownRuns(columns));
        // The variable and run as wide as their texts, a long run name cut short; the
        // numbers share the rest.
        SgFit->resizeColumnToContents(0);
        SgFit->resizeColumnToContents(1);
        // Caps the width just fitted to the contents, so one long run name cannot squeeze the
        // number columns.
        SgFit->setColumnWidth(
            1, std::min(SgFit->columnWidth(1),
                        fontMetrics().horizontalAdvance(QStringLiteral("Run 2: resp_mic 0.019")) +
                            12));
        // The variables of the plots, the one shown kept where it still is.
        const QString shown = CbFitVariable->currentText();
        QStringList variables;
        for (const TRunFit& f : FitModel->Fits()) {
            const QString name = ToQString(f.Variable.Name);
            if (!variables.contains(name)) variables << name;
        }
        {
            // Clearing and filling the box would each send currentIndexChanged and draw the plots
            // from a half-filled list. With the signals blocked they are drawn once, by the call
            // after this block.
            const QSignalBlocker block(CbFitVariable);
            CbFitVariable->clear();
            CbFitVariable->addItems(variables);
            // A variable that is gone has index -1, which becomes 0, the first one. With an empty
            // list the box has no current text, and DrawFitPlots then draws no points.
            CbFitVariable->setCurrentIndex(std::max<qsizetype>(0, variables.indexOf(shown)));
        }
        DrawFitPlots();
        FitPanelToRows();
    });
}

// Redraws both plots for the chosen variable, with one graph per run in each. A point above the
// diagonal or above the zero line means the model is too high: observed 2.0 and modelled 2.5 give
// a residual of +0.5.
void TChartPanel::DrawFitPlots() {
    for (QCustomPlot* chart : {ChFitScatter, ChFitResiduals}) {
        // The reference lines are items, not graphs, so they need clearing separately; otherwise
        // one more would stay behind at each redraw. The plot owns and deletes both kinds.
        chart->clearGraphs();
        chart->clearItems();
    }
    const QString variable = CbFitVariable->currentText();
    QString units;
    // The runs in the order they are drawn, each in its hue on the chart.
    QStringList runs;
    // Starting from plus and minus infinity, the first pair of values sets both limits.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const TRunFit& f : FitModel->Fits()) {
        if (ToQString(f.Variable.Name) != variable || f.Times.empty()) continue;
        units = ToQString(f.Variable.Units);
        const QString run = ToQString(f.Run);
        if (!runs.contains(run)) runs << run;
        const QColor hue = TOutputChart::RunHue(static_cast<int>(runs.indexOf(run)));
        QCPGraph* scatter = ChFitScatter->addGraph();
        QCPGraph* residuals = ChFitResiduals->addGraph();
        for (QCPGraph* graph : {scatter, residuals}) {
            graph->setName(run);
            graph->setLineStyle(QCPGraph::lsNone);
            graph->setScatterStyle(
                QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(hue, 1.5), Qt::NoBrush, 6));
        }
        // Times, Observed and Modelled are read in parallel without a check, so they must have the
        // same length.
        for (std::size_t i = 0; i < f.Times.size(); ++i) {
            scatter->addData(f.Observed[i], f.Modelled[i]);
            residuals->addData(f.Times[i], f.Modelled[i] - f.Observed[i]);
            low = std::min({low, f.Observed[i], f.Modelled[i]});
            high = std::max({high, f.Observed[i], f.Modelled[i]});
        }
    }
    const QString unit = units.isEmpty() ? QString() : QStringLiteral(" [") + units + ']';
    ChFitScatter->xAxis->setLabel(QStringLiteral("Observed ") + variable + unit);
    ChFitScatter->yAxis->setLabel(QStringLiteral("Modelled") + unit);
    ChFitResiduals->xAxis->setLabel(QStringLiteral("Time [days]"));
    ChFitResiduals->yAxis->setLabel(QStringLiteral("Modelled - observed") + unit);
    // Graphs are added only for fits with at least one time, so low and high have taken in real
    // values here and are no longer the infinite starting ones.
    if (ChFitScatter->graphCount() > 0) {
        // The same range on both axes, so that the 1:1 line is the diagonal.
        const double margin = high > low ? (high - low) * 0.05 : std::fabs(low) * 0.05 + 1.0;
        ChFitScatter->xAxis->setRange(low - margin, high + margin);
        ChFitScatter->yAxis->setRange(low - margin, high + margin);
        auto* diagonal = new QCPItemStraightLine(ChFitScatter);
        diagonal->point1->setCoords(low, low);
        // The line runs on without end through its two points, which must differ to give it a
        // direction; hence low + 1 when all values are equal.
        diagonal->point2->setCoords(high > low ? high : low + 1.0, high > low ? high : low + 1.0);
        diagonal->setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
        // rescaleAxes fits the axes to the graphs alone; the two factors then widen the ranges
        // about their centres, so that the outermost circles are not cut off.
        ChFitResiduals->rescaleAxes();
        ChFitResiduals->xAxis->scaleRange(1.05);
        ChFitResiduals->yAxis->scaleRange(1.15);
        auto* zero = new QCPItemStraightLine(ChFitResiduals);
        zero->point1->setCoords(0.0, 0.0);
        zero->point2->setCoords(1.0, 0.0);
        zero->setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
    }
    // Also done when nothing was added, so that plots just cleared do not keep showing the old
    // points.
    for (QCustomPlot* chart : {ChFitScatter, ChFitResiduals}) chart->replot();
}

// The text comes from the model itself, not from the sorted view or the selection, so the whole
// table is copied whatever cells are marked and whichever heading was clicked.
void TChartPanel::CopyFitTable() {
    Guard([&] {
        if (FSession.Observations() == nullptr) return;
        QApplication::clipboard()->setText(FitModel->TabSeparatedText());
    });
}

// ---------------------------------------------------------------------------------------
// Saving the chart and exporting the series drawn
// ---------------------------------------------------------------------------------------

void TChartPanel::SaveChart() {
    // The callback lets the saving code, which works on a chart in general, switch this chart's
    // markers between outlines and images.
    SaveChartAs(FApp, this, ChOutput, ChOutput->Title()->text(),
                [this](bool vector) { ChOutput->DrawVectorMarkers(vector); });
}

// Writes the chosen series of the runs shown, from their tables and not from the points on the
// chart: neither the x axis chosen nor the kind of values plotted is passed on. ChartRuns is asked
// again after the dialog, so the file holds the runs shown at that moment.
void TChartPanel::ExportSeries() {
    Guard([&] {
        if (FNumberOfSeries == 0 || FRunsDrawn.isEmpty()) {
            FDialogs.Inform(this, QStringLiteral("No series is shown: choose the series and "
                                                 "update the chart, then export them."));
            return;
        }
        TFileDialogSpec spec;
        spec.Kind = TFileDialogSpec::TKind::Save;
        spec.Title = QStringLiteral("Export shown series");
        spec.DefaultExt = QStringLiteral("csv");
        spec.Filter = QStringLiteral("CSV Files (*.csv)|*.csv|All Files (*.*)|*.*");
        spec.OverwritePrompt = true;
        spec.NoReadOnly = true;
        // Without a main window linked, the dialog gets no starting folder from here.
        if (FApp.Links.Main) spec.InitialDir = FApp.Links.Main->CurrentFolder();
        QString chosen;
        if (!FDialogs.ChooseFile(this, spec, chosen) || chosen.isEmpty()) return;
        std::vector<std::string> names;
        for (int k = 0; k < FNumberOfSeries; ++k)
            names.push_back(ToStdString(FSeriesToPlot[static_cast<std::size_t>(k)]));
        WriteWholeFile(std::filesystem::path(ToStdString(chosen)),
                       ShownSeriesCsv(ChartRuns(), names, FSession.Observations()));
    });
}

} // namespace orvane
