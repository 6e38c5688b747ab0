#include "display/display.h"

#include "display/fitmodel.h"
#include "display/outputmodel.h"
#include "display/paramlist.h"
#include "display/scaledlg.h"
#include "display/seriesform.h"
#include "run/chartdata.h"
#include "shell/base/uiutil.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvane {

namespace {

const char* const ChartValueCaptions[] = {"&Actual Values (y)", "&Relative Change (y/y0)",
                                          "Cu&mulative Change (y-y0) "};

// Shows a TColumnList's items with their notes, greyed.
class TNoteDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString note = index.data(TColumnList::NoteRole).toString();
        if (note.isEmpty()) return;
        option->text += QStringLiteral(" (") + note + ')';
        // Greyed, but not as faint as a disabled item's text: the item can be chosen.
        option->palette.setBrush(QPalette::Text, option->palette.brush(QPalette::PlaceholderText));
    }
};

constexpr const char* NotComputedNote = "not computed";

} // namespace

int RoundHalfEven(double value) {
    // The default rounding mode rounds halves to the even neighbour.
    return static_cast<int>(std::nearbyint(value));
}

TColumnList::TColumnList(QWidget* parent, int fixedColumns)
    : QListWidget(parent), FFixedColumns(fixedColumns) {
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setItemDelegate(new TNoteDelegate(this));
    UpdateColumns();
}

QString TColumnList::ShownText(const QListWidgetItem* item) {
    const QString note = item->data(NoteRole).toString();
    return note.isEmpty() ? item->text() : item->text() + QStringLiteral(" (") + note + ')';
}

void TColumnList::SetNote(QListWidgetItem* item, const QString& note, const QString& toolTip) {
    if (item->data(NoteRole).toString() == note) return;
    item->setData(NoteRole, note.isEmpty() ? QVariant() : QVariant(note));
    item->setToolTip(note.isEmpty() ? item->text() : toolTip);
    item->setData(Qt::AccessibleTextRole, note.isEmpty() ? QVariant() : QVariant(ShownText(item)));
}

void TColumnList::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    UpdateColumns();
}

void TColumnList::UpdateColumns() {
    const int width = std::max(1, viewport()->width());
    FColumns = FFixedColumns > 0 ? FFixedColumns : std::max(1, RoundHalfEven(width / 200.0));
    const QSize grid(std::max(1, width / FColumns), fontMetrics().height() + 6);
    if (gridSize() != grid) setGridSize(grid);
}

TFmDisplayOutput::TFmDisplayOutput(TAppContext& app, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      FApp(app), FSession(app.Session), FState(app.Session.State()), FDialogs(app.Dialogs) {
    setObjectName(QStringLiteral("FmDisplayOutput"));
    BuildMenus();
    BuildControls();

    // Creating the window.
    FInitialView = true;
    ChOutput->Title()->setText(ToQString(FState.ModelDef.ModelName));
    FillListBox(LbxSeriesSelect);
    FXAxis = QStringLiteral("Time");
    DisplayStyle = TDisplayStyle::dsChart;
    LbxSeriesSelect->setFocus();
    UpdateCaption();
    DescribeChart();

    // No input while a run goes on; afterwards the table shows what the run stored.
    // The table view follows the table: emptied, loaded, or filled by a run.
    FSessionListener = FSession.Subscribe([this](TChange changes) {
        if (Touches(changes, TChange::Run)) {
            // The rerun waits while a calibration or a sensitivity analysis goes on.
            BtnRun->setEnabled(FSession.AnalysisInProgress().empty());
            if (FSession.RunInProgress()) {
                setEnabled(false);
                OutputModel->Suspend();
            } else {
                setEnabled(true);
                OutputModel->Refresh();
                // Every run's end: the fit of its rows.
                RefreshFit();
            }
        } else if (Touches(changes, TChange::Output) && !FSession.RunInProgress()) {
            OutputModel->Refresh();
            UpdateCaption();
            RefreshFit();
        }
        if (Touches(changes, TChange::KeptRuns)) {
            std::vector<std::uint64_t> ids;
            for (std::size_t i = 0; i < FSession.KeptRuns().Count(); ++i)
                ids.push_back(FSession.KeptRuns().At(i).Id);
            FChartCache.KeepOnly(ids);
            FillKeptRuns();
            RedrawChart();
        }
        if (Touches(changes, TChange::Observed)) {
            ShowFitPanel();
            RedrawChart();
        }
    });
}

TFmDisplayOutput::~TFmDisplayOutput() {
    FSession.Unsubscribe(FSessionListener);
}

bool TFmDisplayOutput::Guard(const std::function<void()>& handler) {
    return Guarded(FDialogs, this, handler);
}

void TFmDisplayOutput::BuildMenus() {
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    const auto menu = NewMenu;
    const auto item = [this](QMenu* m, const char* name, const char* caption,
                             std::function<void()> handler) {
        return AddMenuItem(m, name, caption, this, std::move(handler));
    };

    MIWindow = menu(this, "MIWindow", "&Window");
    MIShow = menu(MIWindow, "MIShow", "S&how");
    MIShowChart = item(MIShow, "MIShowChart", "&Chart", [this] { MIShowChange(MIShowChart); });
    MIShowTable = item(MIShow, "MIShowTable", "&Table", [this] { MIShowChange(MIShowTable); });
    MIWindow->addMenu(MIShow);
    MISaveOutput =
        item(MIWindow, "MISaveOutput", "&Save output to file", [this] { MISaveOutputClick(); });
    MILoadFile = item(MIWindow, "MILoadFile", "&Load from File", [this] { MILoadFileClick(); });
    MISaveChart = item(MIWindow, "MISaveChart", "Save chart as...", [this] { MISaveChartClick(); });
    MIExportSeries = item(MIWindow, "MIExportSeries", "E&xport shown series...",
                          [this] { MIExportSeriesClick(); });
    MIWindow->addSeparator();
    MIKeepRun = item(MIWindow, "MIKeepRun", "&Keep this run", [this] { BtnKeepRunClick(); });
    MIKeepRun->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    MILoadObservations = item(MIWindow, "MILoadObservations", "Load &observations...",
                              [this] { MILoadObservationsClick(); });
    MIClearObservations = item(MIWindow, "MIClearObservations", "Clear o&bservations",
                               [this] { MIClearObservationsClick(); });
    MICopyFit = item(MIWindow, "MICopyFit", "Copy &fit table", [this] { CopyFitTable(); });
    MIWindow->addSeparator();
    MIClose = item(MIWindow, "MIClose", "&Close", [this] { close(); });
    MainMenu->addMenu(MIWindow);

    MIChart = menu(this, "MIChart", "C&hart");
    MIXAxis = menu(MIChart, "MIXAxis", "&X-axis");
    MIXSelect = item(MIXAxis, "MIXSelect", "&Select", [this] { MISelectAxisClick(MIXSelect); });
    MIXScale = item(MIXAxis, "MIXScale", "S&cale", [this] { MIScaleClick(MIXScale); });
    MIChart->addMenu(MIXAxis);
    MIYAxis = menu(MIChart, "MIYAxis", "&Y-axis");
    MIYSelect = item(MIYAxis, "MIYSelect", "&Select", [this] { MISelectAxisClick(MIYSelect); });
    MIYScale = item(MIYAxis, "MIYScale", "S&cale", [this] { MIScaleClick(MIYScale); });
    MIChart->addMenu(MIYAxis);
    MIUpdate = item(MIChart, "MIUpdate", "&Update", [] {});
    MIPrintChart = item(MIChart, "MIPrintChart", "&Print Chart", [] {});
    MIPrintChart->setVisible(false);
    MIPrintChart->setEnabled(false);
    MIChart->addSeparator();
    MIDrawStyle = new QActionGroup(this);
    MIDrawStyle->setExclusive(true);
    const auto style = [&](const char* name, const char* caption, TDrawStyle drawStyle) {
        QAction* a = item(MIChart, name, caption, [this, drawStyle] { SetDrawStyle(drawStyle); });
        a->setCheckable(true);
        MIDrawStyle->addAction(a);
        return a;
    };
    MIDrawMarkers = style("MIDrawMarkers", "&Markers", TDrawStyle::Markers);
    MIDrawLines = style("MIDrawLines", "&Lines", TDrawStyle::Lines);
    MIDrawBoth = style("MIDrawBoth", "Markers &and lines", TDrawStyle::Both);
    MIDrawMarkers->setChecked(true);
    MainMenu->addMenu(MIChart);
}

void TFmDisplayOutput::BuildControls() {
    const auto button = [this](QWidget* parent, const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        // Enter in a parameter box is leaving the box, never a button press.
        b->setAutoDefault(false);
        NameByCaption(b);
        return b;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu);

    SplHorizontal = new QSplitter(Qt::Vertical, this);
    SplHorizontal->setObjectName(QStringLiteral("SplHorizontal"));
    SplHorizontal->setChildrenCollapsible(false);
    layout->addWidget(SplHorizontal);

    // Table view: the whole client area.
    OutputModel = new TOutputTableModel(FSession.Table(), this);
    SgModelOutput = new QTableView(SplHorizontal);
    SgModelOutput->setObjectName(QStringLiteral("SgModelOutput"));
    SgModelOutput->setModel(OutputModel);
    SgModelOutput->setAccessibleName(QStringLiteral("Output table"));
    const auto describeTable = [this] {
        SgModelOutput->setAccessibleDescription(
            QStringLiteral("%1 rows of %2 columns; each column is headed by its series' name "
                           "and units.")
                .arg(OutputModel->rowCount())
                .arg(OutputModel->columnCount()));
    };
    describeTable();
    connect(OutputModel, &QAbstractItemModel::modelReset, this, describeTable);
    SgModelOutput->setWordWrap(false);
    SgModelOutput->setTabKeyNavigation(false);
    SgModelOutput->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SgModelOutput->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SgModelOutput->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    SgModelOutput->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    SgModelOutput->horizontalHeader()->setDefaultSectionSize(
        fontMetrics().horizontalAdvance(QStringLiteral("-0.00012345678")) + 12);
    SgModelOutput->installEventFilter(this);
    auto* copy = new QAction(QStringLiteral("&Copy"), SgModelOutput);
    copy->setObjectName(QStringLiteral("MICopyCells"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { CopyCells(); });
    SgModelOutput->addAction(copy);
    SgModelOutput->setContextMenuPolicy(Qt::ActionsContextMenu);

    // Chart view, upper area: the chart and the parameter panel.
    PnlUpper = new QWidget(SplHorizontal);
    PnlUpper->setObjectName(QStringLiteral("PnlUpper"));
    auto* upper = new QHBoxLayout(PnlUpper);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(0);
    SplChart = new QSplitter(Qt::Vertical, PnlUpper);
    SplChart->setObjectName(QStringLiteral("SplChart"));
    SplChart->setChildrenCollapsible(false);
    ChOutput = new TOutputChart(SplChart);
    BuildFitPanel();
    SplChart->setStretchFactor(0, 1);
    SplChart->setStretchFactor(1, 0);
    upper->addWidget(SplChart, 1);
    BuildParameterPanel();
    upper->addWidget(PnlParameters);

    // Lower area: the series list, and the chart's buttons on its right.
    PnlLower = new QWidget(SplHorizontal);
    PnlLower->setObjectName(QStringLiteral("PnlLower"));
    auto* lower = new QHBoxLayout(PnlLower);
    lower->setContentsMargins(0, 0, 0, 0);
    SplVertical = new QSplitter(Qt::Horizontal, PnlLower);
    SplVertical->setObjectName(QStringLiteral("SplVertical"));
    SplVertical->setChildrenCollapsible(false);
    lower->addWidget(SplVertical);

    PnlSeries = new QWidget(SplVertical);
    PnlSeries->setObjectName(QStringLiteral("PnlSeries"));
    auto* series = new QVBoxLayout(PnlSeries);
    series->setContentsMargins(6, 4, 0, 6);
    LblDirections = new QLabel(QStringLiteral("Select a maximum of 10 series to plot."), PnlSeries);
    LblDirections->setObjectName(QStringLiteral("LblDirections"));
    LbxSeriesSelect = new TColumnList(PnlSeries);
    LbxSeriesSelect->setObjectName(QStringLiteral("LbxSeriesSelect"));
    LbxSeriesSelect->setSelectionMode(QAbstractItemView::MultiSelection);
    SetBuddy(LblDirections, LbxSeriesSelect);
    // A run or a load changes the table: the notes follow it.
    connect(OutputModel, &QAbstractItemModel::modelReset, this,
            [this] { MarkUncomputedSeries(LbxSeriesSelect); });
    series->addWidget(LblDirections);
    series->addWidget(LbxSeriesSelect, 1);

    BuildKeptRunsPanel();

    PnlControls = new QWidget(SplVertical);
    PnlControls->setObjectName(QStringLiteral("PnlControls"));
    auto* controls = new QVBoxLayout(PnlControls);
    controls->setContentsMargins(8, 4, 8, 6);
    RgChartValues = new QGroupBox(QStringLiteral("Plot values as"), PnlControls);
    RgChartValues->setObjectName(QStringLiteral("RgChartValues"));
    RgChartValuesItems = new QButtonGroup(RgChartValues);
    auto* items = new QVBoxLayout(RgChartValues);
    for (int i = 0; i < 3; ++i) {
        auto* rb = new QRadioButton(QString::fromUtf8(ChartValueCaptions[i]), RgChartValues);
        rb->setObjectName(QStringLiteral("RgChartValuesItem%1").arg(i));
        NameByCaption(rb);
        RgChartValuesItems->addButton(rb, i);
        items->addWidget(rb);
    }
    SetChartValues(0);
    BtnUpdateChart = button(PnlControls, "BtnUpdateChart", "&Update Chart");
    BtnClearSeries = button(PnlControls, "BtnClearSeries", "C&lear Series Selection");
    BtnCloseDisplay = button(PnlControls, "BtnCloseDisplay", "&Close Display");
    controls->addWidget(RgChartValues);
    controls->addWidget(BtnUpdateChart);
    controls->addWidget(BtnClearSeries);
    controls->addWidget(BtnCloseDisplay);
    controls->addStretch(1);
    SplVertical->setStretchFactor(0, 1);
    SplVertical->setStretchFactor(1, 0);
    SplVertical->setStretchFactor(2, 0);

    SplHorizontal->setStretchFactor(0, 1);
    SplHorizontal->setStretchFactor(1, 1);
    SplHorizontal->setStretchFactor(2, 0);

    connect(BtnUpdateChart, &QPushButton::clicked, this, [this] { UpdateChart(); });
    connect(BtnClearSeries, &QPushButton::clicked, this, [this] { BtnClearSeriesClick(); });
    connect(BtnCloseDisplay, &QPushButton::clicked, this, [this] { close(); });

    setTabOrder(LbxSeriesSelect, TvKeptRuns);
    setTabOrder(TvKeptRuns, BtnKeepRun);
    setTabOrder(BtnKeepRun, BtnRenameRun);
    setTabOrder(BtnRenameRun, BtnRemoveRun);
    setTabOrder(BtnRemoveRun, RgChartValuesItems->button(0));
    setTabOrder(RgChartValuesItems->button(0), BtnUpdateChart);
    setTabOrder(BtnUpdateChart, BtnClearSeries);
    setTabOrder(BtnClearSeries, BtnCloseDisplay);
    setTabOrder(BtnCloseDisplay, ChOutput);
    setTabOrder(ChOutput, SgFit);
    setTabOrder(SgFit, LblEdPar[0]);
}

void TFmDisplayOutput::BuildParameterPanel() {
    PnlParameters = new QWidget(PnlUpper);
    PnlParameters->setObjectName(QStringLiteral("PnlParameters"));
    PnlParameters->setMinimumWidth(100);
    auto* panel = new QVBoxLayout(PnlParameters);
    panel->setContentsMargins(6, 8, 6, 8);
    for (int i = 0; i < NumParBoxes; ++i) {
        auto* label = new QLabel(QStringLiteral("Parameter &%1").arg(i + 1), PnlParameters);
        label->setObjectName(QStringLiteral("LblEdPar%1Label").arg(i + 1));
        auto* box = new QLineEdit(PnlParameters);
        box->setObjectName(QStringLiteral("LblEdPar%1").arg(i + 1));
        box->setToolTip(QStringLiteral("Double-click or press F4 to choose the parameter"));
        box->setAccessibleDescription(box->toolTip());
        SetBuddy(label, box);
        box->installEventFilter(this);
        OnExit(box, [this, box] { LblEdParExit(box); });
        LblEdParLabel[static_cast<std::size_t>(i)] = label;
        LblEdPar[static_cast<std::size_t>(i)] = box;
        panel->addWidget(label);
        panel->addWidget(box);
        panel->addSpacing(6);
    }
    CbxStates = new QCheckBox(QStringLiteral("&States"), PnlParameters);
    CbxStates->setObjectName(QStringLiteral("CbxStates"));
    CbxStates->setChecked(true);
    CbxParameters = new QCheckBox(QStringLiteral("&Parameters"), PnlParameters);
    CbxParameters->setObjectName(QStringLiteral("CbxParameters"));
    BtnRun = new QPushButton(QStringLiteral("&Run"), PnlParameters);
    BtnRun->setObjectName(QStringLiteral("BtnRun"));
    BtnRun->setAutoDefault(false);
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(CbxStates), static_cast<QAbstractButton*>(CbxParameters),
          static_cast<QAbstractButton*>(BtnRun)})
        NameByCaption(b);
    panel->addSpacing(8);
    panel->addWidget(CbxStates);
    panel->addWidget(CbxParameters);
    panel->addWidget(BtnRun);
    panel->addStretch(1);
    connect(CbxStates, &QCheckBox::clicked, this, [this] { cbxStatesClick(); });
    connect(CbxParameters, &QCheckBox::clicked, this, [this] { cbxParamsClick(); });
    connect(BtnRun, &QPushButton::clicked, this, [this] { BtnRunClick(); });
}

int TFmDisplayOutput::ChartValues() const {
    return std::max(0, RgChartValuesItems->checkedId());
}

void TFmDisplayOutput::SetChartValues(int item) {
    if (QAbstractButton* b = RgChartValuesItems->button(item)) b->setChecked(true);
}

QStringList TFmDisplayOutput::SeriesToPlot() const {
    QStringList names;
    for (int k = 0; k < FNumberOfSeries; ++k) names << FSeriesToPlot[static_cast<std::size_t>(k)];
    return names;
}

// ---------------------------------------------------------------------------------------
// Showing, laying out and closing
// ---------------------------------------------------------------------------------------

void TFmDisplayOutput::DisplayOutput(TDisplayStyle style) {
    Guard([&] {
        DisplayStyle = style;
        setEnabled(true);
        if (!isVisible()) {
            exec();
        } else {
            ShowSteps();
            setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
            raise();
            activateWindow();
        }
    });
}

void TFmDisplayOutput::ShowSeries(const QStringList& names) {
    Guard([&] {
        FXAxis = QStringLiteral("Time");
        if (LbxSeriesSelect->count() == 0) FillListBox(LbxSeriesSelect);
        LbxSeriesSelect->clearSelection();
        for (int i = 0; i < LbxSeriesSelect->count(); ++i) {
            QListWidgetItem* item = LbxSeriesSelect->item(i);
            const int at = static_cast<int>(names.indexOf(item->text()));
            if (at >= 0 && at < MaxSeries) item->setSelected(true);
        }
    });
    UpdateChart();
    DisplayOutput(TDisplayStyle::dsChart);
}

bool TFmDisplayOutput::DisplayVisible() const {
    return isVisible();
}

void TFmDisplayOutput::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ShowSteps();
}

void TFmDisplayOutput::UpdateCaption() {
    setWindowTitle(QStringLiteral("Model Output - File: ") + ToQString(FSession.TableFile()));
}

void TFmDisplayOutput::ShowSteps() {
    UpdateCaption();
    const bool chart = DisplayStyle == TDisplayStyle::dsChart;
    SgModelOutput->setVisible(!chart);
    PnlUpper->setVisible(chart);
    PnlSeries->setVisible(chart);
    PnlKeptRuns->setVisible(chart);
    for (QWidget* w : {static_cast<QWidget*>(BtnUpdateChart), static_cast<QWidget*>(BtnClearSeries),
                       static_cast<QWidget*>(RgChartValues)}) {
        w->setVisible(chart);
        w->setEnabled(chart);
    }
    if (!chart && OutputModel->rowCount() != FSession.Table().DataRowCount())
        OutputModel->Refresh();
    LayOut();
    CbxStates->setChecked(FApp.Reload.States);
    CbxParameters->setChecked(FApp.Reload.Parameters);
}

QRect TFmDisplayOutput::WorkArea() const {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void TFmDisplayOutput::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

void TFmDisplayOutput::LayOut() {
    if (FLayingOut) return;
    FLayingOut = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FLayingOut};

    const QRect work = WorkArea();
    if (FInitialView) {
        FInitialView = false;
        const int h = RoundHalfEven(0.8 * work.height());
        const int w = RoundHalfEven(0.8 * work.width());
        resize(w, h);
        move(work.left() + (work.width() - w) / 2, work.top() + 20);
    }
    int lowerHeight = 0;
    if (DisplayStyle == TDisplayStyle::dsChart) {
        PnlLower->setMinimumHeight(250);
        PnlLower->setMaximumHeight(QWIDGETSIZE_MAX);
        lowerHeight = std::max(250, (height() / 5) * 2);
        PnlControls->layout()->setContentsMargins(8, 4, 8, 6);
        PnlControls->layout()->setAlignment(BtnCloseDisplay, Qt::Alignment());
    } else {
        // Under the table the panel holds only Close Display: it keeps its height.
        const int buttonHeight = BtnCloseDisplay->sizeHint().height();
        lowerHeight = 3 * buttonHeight;
        PnlLower->setMinimumHeight(0);
        PnlLower->setFixedHeight(lowerHeight);
        PnlControls->layout()->setContentsMargins(8, (lowerHeight - buttonHeight) / 2 - 1, 8, 0);
        PnlControls->layout()->setAlignment(BtnCloseDisplay, Qt::AlignRight);
    }
    // The splitter's own height once the window's layout has taken the new size.
    layout()->invalidate();
    layout()->activate();
    const int rest =
        std::max(0, SplHorizontal->height() - lowerHeight - SplHorizontal->handleWidth());
    if (DisplayStyle == TDisplayStyle::dsChart)
        SplHorizontal->setSizes({0, rest, lowerHeight});
    else
        SplHorizontal->setSizes({rest, 0, lowerHeight});
    KeepOnWorkArea(this);
}

void TFmDisplayOutput::done(int result) {
    // Closing, however it is done: the rerun boxes go back to the Reload dialog.
    FApp.Reload.States = CbxStates->isChecked();
    FApp.Reload.Parameters = CbxParameters->isChecked();
    QDialog::done(result);
}

bool TFmDisplayOutput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == SgModelOutput || watched == SgFit) {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Copy)) {
                if (event->type() == QEvent::KeyPress) {
                    if (watched == SgFit)
                        CopyFitTable();
                    else
                        CopyCells();
                }
                event->accept();
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }
    // Delete in the kept runs list (an item's name being edited takes its own keys).
    if (watched == TvKeptRuns && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            BtnRemoveRunClick();
            return true;
        }
    }
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && std::find(LblEdPar.begin(), LblEdPar.end(), box) != LblEdPar.end()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            lblParClick(box);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F4 ||
                (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier)) {
                lblParClick(box);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// The series list and the chart
// ---------------------------------------------------------------------------------------

void TFmDisplayOutput::FillListBox(QListWidget* list) {
    const TModelState& s = FState;
    const TModelDef& def = s.ModelDef;
    QStringList names{QStringLiteral("Time")};
    for (int j = 1; j <= def.NumDrive; ++j) names << ToQString(s.Drive[j].Name);
    for (int j = 1; j <= def.NumState; ++j) names << ToQString(s.Stat[j].Name);
    for (int j = def.NumState + 1; j <= def.NumProcess; ++j) names << ToQString(s.Proc[j].Name);
    // Shown sorted, alphabetically.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    list->clear();
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, list);
        item->setToolTip(name);
    }
    MarkUncomputedSeries(list);
}

void TFmDisplayOutput::MarkUncomputedSeries(QListWidget* list) {
    const TOutputTable& table = FSession.Table();
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const int col = table.GetColumnNumber(ToStdString(item->text()));
        const bool marked = col >= 0 && HoldsNoComputedValue(table, col);
        TColumnList::SetNote(item, marked ? QString::fromLatin1(NotComputedNote) : QString(),
                             item->text() + QStringLiteral(": the model computed no value of this "
                                                           "process (every row holds -999)"));
    }
}

void TFmDisplayOutput::AddSeriesToPlot(QListWidget* list) {
    FNumberOfSeries = 0;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (!item->isSelected()) continue;
        if (FNumberOfSeries == MaxSeries) {
            FDialogs.Message(this, TMsgKind::Error,
                             QStringLiteral("Cannot display series. Maximum is 10 series."),
                             TMsgButtons::OK);
            continue;
        }
        FSeriesToPlot[static_cast<std::size_t>(FNumberOfSeries++)] = item->text();
    }
}

void TFmDisplayOutput::RemoveSeriesToPlot(const QString& name) {
    int found = -1;
    for (int k = 0; k < FNumberOfSeries; ++k)
        if (FSeriesToPlot[static_cast<std::size_t>(k)] == name) found = k;
    if (found < 0) return;
    for (int k = found; k + 1 < FNumberOfSeries; ++k)
        FSeriesToPlot[static_cast<std::size_t>(k)] = FSeriesToPlot[static_cast<std::size_t>(k + 1)];
    --FNumberOfSeries;
}

void TFmDisplayOutput::ClearSeriesToPlot(QListWidget* list) {
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (!item->isSelected()) continue;
        RemoveSeriesToPlot(item->text());
        item->setSelected(false);
    }
}

void TFmDisplayOutput::BtnClearSeriesClick() {
    ClearSeriesToPlot(LbxSeriesSelect);
}

void TFmDisplayOutput::UpdateChart() {
    Guard([&] { AddSeriesToPlot(LbxSeriesSelect); });
    RedrawChart();
    Guard([&] { RefreshLblEdPar(); });
}

std::vector<TChartRun> TFmDisplayOutput::ChartRuns() const {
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

void TFmDisplayOutput::RedrawChart() {
    FRunsDrawn.clear();
    FObservedDrawn.clear();
    Guard([&] {
        ChOutput->ClearSeries();
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(FNumberOfSeries));
        for (int k = 0; k < FNumberOfSeries; ++k)
            names.push_back(ToStdString(FSeriesToPlot[static_cast<std::size_t>(k)]));
        const std::vector<TChartRun> runs = ChartRuns();
        const TRunsChartData chart = ChartRunsData(runs, ToStdString(FXAxis), names,
                                                   static_cast<TChartValues>(ChartValues()),
                                                   FSession.Observations(), &FChartCache);
        // The axes name their series and units: "Time [days]".
        FXTitle = ToQString(chart.XTitle);
        ChOutput->SetXName(FXTitle);
        ChOutput->xAxis->setLabel(chart.XUnits.empty() ? FXTitle
                                                       : FXTitle + QStringLiteral(" [") +
                                                             ToQString(chart.XUnits) + ']');
        if (!chart.Message.empty()) {
            FDialogs.Inform(this, ToQString(chart.Message));
            SetChartValues(static_cast<int>(chart.Values));
        }

        // Series by series: each run's points, then the observations. With more than one run
        // the legend names the run too.
        const bool several = runs.size() > 1;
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
            const TChartObserved& observed = chart.Observed[k];
            if (observed.Points.empty()) continue;
            points.clear();
            for (const TChartPoint& p : observed.Points) points.append(QCPGraphData(p.X, p.Y));
            const QVector<double> sd(observed.Sd.begin(), observed.Sd.end());
            ChOutput->SetObserved(static_cast<int>(k) + 1,
                                  title + QStringLiteral(" \u2014 observed"), points, sd);
            FObservedDrawn << title;
        }

        // The left axis names the values plotted, with the units of the series.
        QString yTitle =
            StripAccelerator(QString::fromUtf8(ChartValueCaptions[static_cast<int>(chart.Values)]))
                .trimmed();
        QStringList units;
        for (const std::string& u : chart.YUnits) units << ToQString(u);
        if (!units.isEmpty())
            yTitle += QStringLiteral(" [") + units.join(QStringLiteral(", ")) + ']';
        ChOutput->yAxis->setLabel(yTitle);
        ChOutput->ApplyRanges();
        ChOutput->Redraw();
    });
    DescribeChart();
    RefreshFit();
}

QString TFmDisplayOutput::ChartDescription() const {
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

void TFmDisplayOutput::DescribeChart() {
    const int shown = FRunsDrawn.isEmpty() ? 0 : FNumberOfSeries;
    const QString x = FXTitle.isEmpty() ? FXAxis : FXTitle;
    ChOutput->setAccessibleName(
        shown == 0 ? QStringLiteral("Chart with no series")
                   : QStringLiteral("Chart of %1 series against %2").arg(shown).arg(x));
    ChOutput->setAccessibleDescription(ChartDescription());
}

void TFmDisplayOutput::MIShowChange(QObject* sender) {
    DisplayStyle = sender == MIShowTable ? TDisplayStyle::dsTable : TDisplayStyle::dsChart;
    ShowSteps();
}

void TFmDisplayOutput::MISelectAxisClick(QObject* sender) {
    FCurrentAxis = sender == MIXSelect ? TAxis::axBottom : TAxis::axLeft;
    if (FmSeries) FmSeries->exec();
}

void TFmDisplayOutput::MIScaleClick(QObject* sender) {
    FCurrentAxis = sender == MIXScale ? TAxis::axBottom : TAxis::axLeft;
    if (DlgScale) DlgScale->exec();
}

// ---------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------

void TFmDisplayOutput::LoadOutputFile() {
    MILoadFileClick();
}

void TFmDisplayOutput::MILoadFileClick() {
    Guard([&] {
        // The table keeps its rows until a file has been chosen: a cancelled dialog loses
        // nothing.
        TFileDialogSpec spec = FApp.Links.Main->OpenOutputDialog();
        spec.InitialDir = FApp.Links.Main->CurrentFolder();
        QString chosen;
        if (!FDialogs.ChooseFile(this, spec, chosen) || chosen.isEmpty()) return;
        // The session tells the window that the table changed, also after a failed load.
        const TLoadResult result = FSession.LoadOutputFile(ToStdString(chosen));
        if (!result.Complete)
            FDialogs.Inform(this, QStringLiteral("The file holds more rows than the table can. "
                                                 "Only its first %1 rows were loaded.")
                                      .arg(result.RowsLoaded));
    });
}

void TFmDisplayOutput::MISaveOutputClick() {
    Guard([&] {
        if (FSession.TableFile() == "Memory") {
            // No file chosen: the output stays only in memory, and no file is written.
            if (FApp.Links.Main->ChooseOutputFile(MISaveOutput)) FSession.SaveOutput();
            UpdateCaption();
        } else {
            FDialogs.Inform(this, QStringLiteral("Data already saved in file ") +
                                      ToQString(FSession.TableFile()));
        }
    });
}

void TFmDisplayOutput::MISaveChartClick() {
    Guard([&] {
        TFileDialogSpec spec;
        spec.Kind = TFileDialogSpec::TKind::Save;
        spec.Title = QStringLiteral("Save chart as");
        spec.DefaultExt = QStringLiteral("png");
        spec.Filter = QStringLiteral("PNG Images (*.png)|*.png|PDF Documents (*.pdf)|*.pdf");
        spec.OverwritePrompt = true;
        spec.NoReadOnly = true;
        if (FApp.Links.Main) spec.InitialDir = FApp.Links.Main->CurrentFolder();
        QString chosen;
        if (!FDialogs.ChooseFile(this, spec, chosen) || chosen.isEmpty()) return;
        const QString extension = QFileInfo(chosen).suffix().toLower();
        if (extension != QStringLiteral("png") && extension != QStringLiteral("pdf")) {
            FDialogs.Warn(this, QStringLiteral("A chart is saved as PNG or PDF: name the file "
                                               "with the extension .png or .pdf."));
            return;
        }
        ChOutput->SaveAs(chosen, extension == QStringLiteral("pdf"));
    });
}

void TFmDisplayOutput::CopyCells() {
    Guard([&] {
        const QString text =
            OutputModel->SelectionText(SgModelOutput->selectionModel()->selection());
        if (!text.isEmpty()) QApplication::clipboard()->setText(text);
    });
}

} // namespace orvane
