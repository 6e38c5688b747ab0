#include "display/chartpanel.h"

#include "display/fitmodel.h"
#include "files/atomicfile.h"
#include "ui/savefiles.h"
#include "ui/uiutil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace orvane {

TChartPanel::TChartPanel(TAppContext& app, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), FApp(app), FSession(app.Session), FDialogs(app.Dialogs) {
    setObjectName(QStringLiteral("SplChart"));
    setChildrenCollapsible(false);
    ChOutput = new TOutputChart(this);
    ChOutput->Title()->setText(ToQString(FSession.State().ModelDef.ModelName));
    BuildFitPanel();
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
    FXAxis = QStringLiteral("Time");
    DescribeChart();

    FSessionListener = FSession.Subscribe([this](TChange changes) {
        // Every run's end, and a table loaded: the fit of its rows.
        if ((Touches(changes, TChange::Run) || Touches(changes, TChange::Output)) &&
            !FSession.RunInProgress())
            RefreshFit();
        if (Touches(changes, TChange::KeptRuns)) {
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
    FSession.Unsubscribe(FSessionListener);
}

bool TChartPanel::Guard(const std::function<void()>& handler) {
    return Guarded(FDialogs, this, handler);
}

void TChartPanel::BuildFitPanel() {
    PnlFit = new QWidget(this);
    PnlFit->setObjectName(QStringLiteral("PnlFit"));
    auto* layout = new QVBoxLayout(PnlFit);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(2);
    LblFit = new QLabel(PnlFit);
    LblFit->setObjectName(QStringLiteral("LblFit"));
    FitModel = new TFitTableModel(this);
    SgFit = new QTableView(PnlFit);
    SgFit->setObjectName(QStringLiteral("SgFit"));
    SgFit->setModel(FitModel);
    SgFit->setWordWrap(false);
    SgFit->setTabKeyNavigation(false);
    SgFit->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SgFit->verticalHeader()->setVisible(false);
    SgFit->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SgFit->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    SgFit->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    SgFit->horizontalHeader()->setStretchLastSection(true);
    const int number = fontMetrics().horizontalAdvance(QStringLiteral("-0.000123456")) + 10;
    SgFit->horizontalHeader()->setDefaultSectionSize(number);
    SgFit->setColumnWidth(0,
                          fontMetrics().horizontalAdvance(QStringLiteral("microbeC [gCm-2]")) + 12);
    SgFit->setColumnWidth(
        1, fontMetrics().horizontalAdvance(QStringLiteral("Run 2: resp_mic 0.3")) + 12);
    SgFit->setColumnWidth(2, fontMetrics().horizontalAdvance(QStringLiteral("9999")) + 12);
    SgFit->installEventFilter(this);
    auto* copy = new QAction(QStringLiteral("&Copy"), SgFit);
    copy->setObjectName(QStringLiteral("MICopyFitCells"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { CopyFitTable(); });
    SgFit->addAction(copy);
    SgFit->setContextMenuPolicy(Qt::ActionsContextMenu);
    SetBuddy(LblFit, SgFit);
    layout->addWidget(LblFit);
    layout->addWidget(SgFit, 1);
    ShowFitPanel();
}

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
    if (observations != nullptr && sizes().value(1) < 60) {
        const int total = std::max(1, height());
        // The headings and four rows, and no more than two fifths of the height.
        const int fit = std::min(total * 2 / 5, SgFit->verticalHeader()->defaultSectionSize() * 4 +
                                                    SgFit->horizontalHeader()->sizeHint().height() +
                                                    LblFit->sizeHint().height() + 12);
        setSizes({total - fit, fit});
    }
}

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
    for (int k = 0; k < FNumberOfSeries; ++k) names << FSeriesToPlot[static_cast<std::size_t>(k)];
    return names;
}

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
    for (int k = 0; k < FNumberOfSeries; ++k)
        if (FSeriesToPlot[static_cast<std::size_t>(k)] == name) found = k;
    if (found < 0) return;
    for (int k = found; k + 1 < FNumberOfSeries; ++k)
        FSeriesToPlot[static_cast<std::size_t>(k)] = FSeriesToPlot[static_cast<std::size_t>(k + 1)];
    --FNumberOfSeries;
}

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

void TChartPanel::RedrawChart() {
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
            // Each series' own panel, when they have one each, names it with its units.
            const QString units = k < chart.Units.size() && chart.Values != TChartValues::Relative
                                      ? ToQString(chart.Units[k])
                                      : QString();
            ChOutput->SetPanelTitle(static_cast<int>(k) + 1,
                                    units.trimmed().isEmpty()
                                        ? title
                                        : title + QStringLiteral(" [") + units + ']');
            const TChartObserved& observed = chart.Observed[k];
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
        ChOutput->yAxis->setLabel(yTitle);
        // Under observations, the model's series as lines.
        ChOutput->SetObservationsDrawn(observedAny);
        ChOutput->ApplyRanges();
        ChOutput->Redraw();
    });
    DescribeChart();
    RefreshFit();
}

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

void TChartPanel::SetPanels(bool panels) {
    ChOutput->SetPanels(panels);
    RedrawChart();
}

void TChartPanel::SetBounds(TAxis axis, const TAxisBounds& bounds) {
    ChOutput->Bounds(axis) = bounds;
    ChOutput->ApplyRanges();
    ChOutput->Redraw();
}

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
                const std::int32_t col = FSession.Table().GetColumnNumber(
                    ToStdString(FSeriesToPlot[static_cast<std::size_t>(k)]));
                if (col > 0) columns.push_back(col);
            }
        }
        FitModel->SetFits(columns.empty() ? std::vector<TRunFit>{}
                                          : FSession.FitShownRuns(columns));
        // Each column as wide as its texts, a long run name cut short.
        SgFit->resizeColumnsToContents();
        SgFit->setColumnWidth(
            1, std::min(SgFit->columnWidth(1),
                        fontMetrics().horizontalAdvance(QStringLiteral("Run 2: resp_mic 0.019")) +
                            12));
    });
}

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
    SaveChartAs(FApp, this, ChOutput, ChOutput->Title()->text(),
                [this](bool vector) { ChOutput->DrawVectorMarkers(vector); });
}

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
