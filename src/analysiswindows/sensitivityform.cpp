#include "analysiswindows/sensitivityform.h"

#include "analysiswindows/fitparameterpanel.h"
#include "files/observations.h"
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

QString Number(double value, int digits = 6) {
    return std::isfinite(value) ? NumberText(value, digits) : QStringLiteral("NA");
}

// The change of an output from its value at the current parameter values, in percent of it
// (or as it is, when the output there is 0).
double Change(double at, double base) {
    if (!std::isfinite(at) || !std::isfinite(base)) return std::numeric_limits<double>::quiet_NaN();
    return base == 0.0 ? at - base : (at - base) / std::fabs(base) * 100.0;
}

} // namespace

TFmSensitivity::TFmSensitivity(TAppContext& app, QWidget* parent)
    : TAnalysisWindow(app, parent, "sensitivity analysis") {
    setObjectName(QStringLiteral("FmSensitivity"));
    setWindowTitle(QStringLiteral("Sensitivity"));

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
    LbxShowOutput->setFlow(QListView::LeftToRight);
    LbxShowOutput->setWrapping(true);
    LbxShowOutput->setSpacing(2);
    LbxShowOutput->setMaximumHeight(2 * LbxShowOutput->fontMetrics().height() + 16);
    SetBuddy(LblShowOutput, LbxShowOutput);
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

    connect(RbLocal, &QRadioButton::toggled, this, [this] { MethodChanged(); });
    connect(LbxShowOutput, &QListWidget::currentRowChanged, this, [this] { DrawChart(); });
    MethodChanged();
}

TFmSensitivity::~TFmSensitivity() = default;

void TFmSensitivity::ShowAnalysis() {
    PnlParameters->RefreshCurrent();
    if (EdOutputs->text().isEmpty() && FSession.Observations() != nullptr)
        EdOutputs->setText(QStringLiteral("objective"));
    TAnalysisWindow::ShowAnalysis();
}

void TFmSensitivity::MethodChanged() {
    const bool local = RbLocal->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{LblPercent, SpPercent})
        w->setEnabled(local && !Running());
    for (QWidget* w :
         std::initializer_list<QWidget*>{LblTrajectories, SpTrajectories, LblLevels, SpLevels})
        w->setEnabled(!local && !Running());
}

TSensitivitySettings TFmSensitivity::Settings() const {
    TSensitivitySettings s;
    s.Naming = TOptionNaming::Window;
    s.Method = RbLocal->isChecked() ? TSensitivityMethod::Local : TSensitivityMethod::Morris;
    s.Parameters = PnlParameters->Parameters(s.Method == TSensitivityMethod::Morris);
    if (s.Parameters.empty())
        throw EOptionError("Choose the parameters or initial states to move: search for them, "
                           "then Add.");
    const TColumnCatalogue catalogue(FSession.State());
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

void TFmSensitivity::BtnStartClick() {
    if (Running()) return;
    Guard([&] {
        const TSensitivitySettings settings = Settings();
        std::optional<TObservations> observations = NamedObservations();
        CheckSensitivitySettings(settings, observations.has_value());
        TRunInputs inputs = AnalysisInputs();
        StartAnalysis([inputs = std::move(inputs), observations = std::move(observations),
                       settings](const TAnalysisHooks& hooks) {
            return TAnalysisResult(
                Sensitivity(inputs, observations ? &*observations : nullptr, settings, hooks));
        });
        FResult.reset();
        SgSensitivity->setRowCount(0);
        LbxShowOutput->clear();
        ChSensitivity->clearPlottables();
        ChSensitivity->clearItems();
        ChSensitivity->replot();
    });
}

void TFmSensitivity::SetRunning(bool running) {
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
    FResult = std::get<TSensitivityResult>(std::move(result));
}

void TFmSensitivity::ShowProgress() {
    LblProgress->setText(ProgressText());
}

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
                            QStringLiteral("\u03c3"),    QStringLiteral("Effects")};
    SgSensitivity->clear();
    SgSensitivity->setColumnCount(static_cast<int>(headings.size()));
    SgSensitivity->setHorizontalHeaderLabels(headings);
    const std::size_t rows = local ? r.Local.size() : r.Morris.size();
    SgSensitivity->setRowCount(static_cast<int>(rows));
    for (std::size_t i = 0; i < rows; ++i) {
        QStringList cells;
        if (local) {
            const TLocalEffect& e = r.Local[i];
            cells << ToQString(r.Parameters[e.Parameter].Target.Symbol)
                  << ToQString(ResponseName(r.Responses[e.Response])) << Number(e.Value)
                  << Number(e.AtMinus) << Number(e.AtValue) << Number(e.AtPlus)
                  << Number(e.Derivative) << Number(e.Normalised);
        } else {
            const TMorrisEffect& e = r.Morris[i];
            cells << ToQString(r.Parameters[e.Parameter].Target.Symbol)
                  << ToQString(ResponseName(r.Responses[e.Response])) << Number(e.Statistics.MuStar)
                  << Number(e.Statistics.Mu) << Number(e.Statistics.Sigma)
                  << QString::number(e.Statistics.Effects);
        }
        for (int c = 0; c < static_cast<int>(cells.size()); ++c)
            SgSensitivity->setItem(static_cast<int>(i), c, new QTableWidgetItem(cells[c]));
    }
    const QSignalBlocker block(LbxShowOutput);
    LbxShowOutput->clear();
    for (const TResponse& response : r.Responses)
        LbxShowOutput->addItem(ToQString(ResponseName(response)));
    LbxShowOutput->setCurrentRow(0);
    DrawChart();
}

void TFmSensitivity::DrawChart() {
    QCustomPlot* chart = ChSensitivity;
    chart->clearPlottables();
    chart->clearItems();
    const int output = LbxShowOutput->currentRow();
    if (!FResult || output < 0) {
        chart->replot();
        return;
    }
    const TSensitivityResult& r = *FResult;
    const auto response = static_cast<std::size_t>(output);
    const QString outputName = LbxShowOutput->currentItem()->text();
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
            if (e.AtValue == 0.0) relative = false;
            bars.push_back({ToQString(r.Parameters[e.Parameter].Target.Symbol),
                            Change(e.AtMinus, e.AtValue), Change(e.AtPlus, e.AtValue)});
        }
        const auto span = [](const TBar& b) {
            const double m = std::isfinite(b.Minus) ? std::fabs(b.Minus) : 0.0;
            const double p = std::isfinite(b.Plus) ? std::fabs(b.Plus) : 0.0;
            return std::max(m, p);
        };
        std::stable_sort(bars.begin(), bars.end(),
                         [&](const TBar& a, const TBar& b) { return span(a) < span(b); });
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
            if (!std::isfinite(change)) return;
            bar->addData(at, change);
            low = std::min(low, change);
            high = std::max(high, change);
        };
        for (std::size_t i = 0; i < bars.size(); ++i) {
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
        const double margin = high > low ? (high - low) * 0.08 : 1.0;
        chart->xAxis->setRange(low - margin, high + margin);
        chart->legend->setVisible(true);
        chart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignRight);
    } else {
        // Morris: mu* against sigma, each value named beside its point.
        auto* points = chart->addGraph();
        points->setLineStyle(QCPGraph::lsNone);
        points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(0, 90, 170), 7));
        points->setName(outputName);
        double maxX = 0.0;
        double maxY = 0.0;
        for (const TMorrisEffect& e : r.Morris) {
            if (e.Response != response) continue;
            const double x = e.Statistics.MuStar;
            const double y = e.Statistics.Sigma;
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
        chart->xAxis->setLabel(QStringLiteral("\u03bc* of %1").arg(outputName));
        chart->yAxis->setLabel(QStringLiteral("\u03c3"));
        chart->xAxis->setRange(0.0, maxX > 0.0 ? maxX * 1.2 : 1.0);
        chart->yAxis->setRange(0.0, maxY > 0.0 ? maxY * 1.2 : 1.0);
        chart->legend->setVisible(false);
    }
    chart->replot();
}

} // namespace orvane
