/*
 * Builds and runs the output window, which shows the session's output table either as a grid or as
 * a chart with its series list, kept runs and parameter boxes. DisplayStyle holds the chosen view,
 * ShowSteps shows or hides the panels for it, and LayOut then divides the height among them.
 * Changes in the session arrive through one listener, which refreshes the table model and can
 * redraw the chart after a run. Otherwise the selected series and the chosen kind of values reach
 * the chart when UpdateChart or LoadFromProject passes them on. The same settings are written to
 * the project as texts and read back from it.
 */
#include "display/display.h"

#include "display/outputmodel.h"
#include "display/paramlist.h"
#include "display/scaledlg.h"
#include "display/seriesform.h"
#include "model/numtext.h"
#include "run/chartdata.h"
#include "ui/observationsdialog.h"
#include "ui/uiutil.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace orvane {

namespace {

constexpr const char* NotComputedNote = "not computed";

} // namespace

TFmDisplayOutput::TFmDisplayOutput(TAppContext& app, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      FApp(app), FSession(app.Session), FDialogs(app.Dialogs) {
    setObjectName(QStringLiteral("FmDisplayOutput"));
    // Modal to the main window only: the windows of the Analysis menu (and their Cancel) stay
    // within reach while it is open.
    setWindowModality(Qt::WindowModal);
    // The order matters: BuildControls puts MainMenu into the layout, so the menus must exist
    // first, and the series list must exist before it is filled below.
    BuildMenus();
    BuildControls();
    DlgObservations = new TDlgObservations(FApp, this);

    // Creating the window.
    FInitialView = true;
    // Reads the names from the model definition, not from the table, so the list is complete even
    // before a run has stored anything.
    FillSeriesList(LbxSeriesSelect);
    DisplayStyle = TDisplayStyle::dsChart;
    LbxSeriesSelect->setFocus();
    UpdateCaption();
    // The listener below reports later changes only, so the two menu items take their first state
    // from the session here.
    ShowObservationItems();

    // No input while a run goes on; afterwards the table shows what the run stored.
    // The table view follows the table: emptied, loaded, or filled by a run.
    FSessionListener = FSession.Subscribe([this](TChange changes) {
        // The start and the end of a run arrive as the same kind of change. RunInProgress, asked
        // at that moment, tells them apart.
        if (Touches(changes, TChange::Run)) {
            if (FSession.RunInProgress()) {
                setEnabled(false);
                OutputModel->Suspend();
            } else {
                setEnabled(true);
                // The model is refreshed before any redraw, so that grid and series notes match
                // the new run by the time the chart is drawn.
                OutputModel->Refresh();
                // The chart follows the runs when the Chart menu says so.
                if (MIRedrawEachRun->isChecked() && isVisible()) Chart->RedrawChart();
            }
        } else if (Touches(changes, TChange::Output) && !FSession.RunInProgress()) {
            // An Output change that arrives during a run is passed over, because the Refresh at
            // the end of the run covers it.
            OutputModel->Refresh();
            UpdateCaption();
        }
        // Not an else branch: one set of changes can carry Observed together with Run or Output.
        if (Touches(changes, TChange::Observed)) ShowObservationItems();
    });
}

TFmDisplayOutput::~TFmDisplayOutput() {
    // The listener captures this window, so it must be gone from the session before the window is
    // destroyed.
    FSession.Unsubscribe(FSessionListener);
}

// Binds Guarded to this window and its dialogs, so that a handler has to pass only its own body.
// The result of Guarded is handed back, though the handlers here do not use it.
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

    // The main window's Undo and Redo reach here too: quick edits, kept runs renamed or removed.
    for (const auto& [keys, undo] :
         {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Z), true},
          std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), false}}) {
        auto* shortcut = new QShortcut(keys, this);
        // The init-capture copies undo into a plain variable, since a C++17 lambda cannot name a
        // structured binding in its capture list directly.
        connect(shortcut, &QShortcut::activated, this, [this, undo = undo] {
            // The windows of the Analysis menu stay usable beside this one, so the keys can be
            // pressed while an analysis is under way. They do nothing then, nor during a run.
            if (FSession.RunInProgress() || !FSession.AnalysisInProgress().empty()) return;
            Guard([&] { undo ? FSession.Undo() : FSession.Redo(); });
        });
    }

    MIWindow = menu(this, "MIWindow", "&Window");
    MIShow = menu(MIWindow, "MIShow", "S&how");
    // The handlers read MIShowChart and other members when clicked, not when the menu is built.
    // That is why they may name the very action being assigned, or panels such as KeptRuns and
    // Chart that BuildControls creates later.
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
    MIKeepRun =
        item(MIWindow, "MIKeepRun", "&Keep this run", [this] { KeptRuns->BtnKeepRunClick(); });
    MIKeepRun->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    MILoadObservations = item(MIWindow, "MILoadObservations", "Load &observations...",
                              [this] { MILoadObservationsClick(); });
    MIClearObservations = item(MIWindow, "MIClearObservations", "Clear o&bservations",
                               [this] { MIClearObservationsClick(); });
    MICopyFit = item(MIWindow, "MICopyFit", "Copy &fit table", [this] { Chart->CopyFitTable(); });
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
    // Ticking one style unticks the other two. SetDrawStyle relies on this and only ever ticks.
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
    // Only the tick is set, without a call to SetDrawStyle, because Chart does not exist yet at
    // this point.
    MIDrawMarkers->setChecked(true);
    MIChart->addSeparator();
    MIPanels = item(MIChart, "MIPanels", "&One panel per series",
                    [this] { Chart->SetPanels(MIPanels->isChecked()); });
    MIPanels->setCheckable(true);
    // Needs no action on a click: the session listener reads the tick at the end of each run, and
    // SaveToProject stores it.
    MIRedrawEachRun = item(MIChart, "MIRedrawEachRun", "&Redraw after each run", [] {});
    MIRedrawEachRun->setCheckable(true);
    MainMenu->addMenu(MIChart);
}

// Creates all widgets after the menus. The order of creation is also the order of the panes, since
// a QSplitter adds a widget as its next pane when the widget is constructed with the splitter as
// parent.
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

    // Stacks its panes from top to bottom: 0 is the table, 1 the chart area, 2 the lower panel.
    // The stretch factors below and the setSizes calls in LayOut use these positions, so a pane
    // created in between would shift them.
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
    // Run once now and again after each model reset, so that the row and column counts read out by
    // a screen reader follow the table.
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
    // Tab leaves the grid for the next control instead of stepping from cell to cell.
    SgModelOutput->setTabKeyNavigation(false);
    SgModelOutput->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With fixed, equal heights the view need not measure the contents of rows, which matters for
    // a long table.
    SgModelOutput->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SgModelOutput->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    SgModelOutput->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Wide enough for a number of 14 characters plus 12 pixels of margin; the user can still drag
    // the columns.
    SgModelOutput->horizontalHeader()->setDefaultSectionSize(
        fontMetrics().horizontalAdvance(QStringLiteral("-0.00012345678")) + 12);
    // Lets eventFilter see the Copy key before the grid does.
    SgModelOutput->installEventFilter(this);
    auto* copy = new QAction(QStringLiteral("&Copy"), SgModelOutput);
    copy->setObjectName(QStringLiteral("MICopyCells"));
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut acts only while the grid itself has the focus, so Copy in other controls is
    // left to them.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { CopyCells(); });
    SgModelOutput->addAction(copy);
    // The grid's own actions form its context menu, which is how Copy gets there without further
    // code.
    SgModelOutput->setContextMenuPolicy(Qt::ActionsContextMenu);

    // Chart view, upper area: the chart (with the fit table) and the parameter panel.
    PnlUpper = new QWidget(SplHorizontal);
    PnlUpper->setObjectName(QStringLiteral("PnlUpper"));
    auto* upper = new QHBoxLayout(PnlUpper);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(0);
    Chart = new TChartPanel(FApp, PnlUpper);
    // Keeps the radio buttons in step when the values are changed from the chart's side.
    // SetChartValues only moves the mark and does not call back into the chart, so no loop arises.
    connect(Chart, &TChartPanel::ValuesChanged, this,
            [this](TChartValues values) { SetChartValues(static_cast<int>(values)); });
    upper->addWidget(Chart, 1);
    QuickEdit = new TQuickEditPanel(FApp, PnlUpper, SgModelOutput);
    upper->addWidget(QuickEdit);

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

    KeptRuns = new TKeptRunsPanel(FApp, SplVertical);

    PnlControls = new QWidget(SplVertical);
    PnlControls->setObjectName(QStringLiteral("PnlControls"));
    auto* controls = new QVBoxLayout(PnlControls);
    controls->setContentsMargins(8, 4, 8, 6);
    RgChartValues = new QGroupBox(QStringLiteral("Plot values as"), PnlControls);
    RgChartValues->setObjectName(QStringLiteral("RgChartValues"));
    RgChartValuesItems = new QButtonGroup(RgChartValues);
    auto* items = new QVBoxLayout(RgChartValues);
    // The button ids 0 to 2 are cast to TChartValues and saved in the project, so the captions
    // must stay in the order of that type.
    for (int i = 0; i < 3; ++i) {
        auto* rb =
            new QRadioButton(QString::fromUtf8(TChartPanel::ValueCaptions[i]), RgChartValues);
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
    // The series list takes extra width; the kept runs and the buttons stay at their size.
    SplVertical->setStretchFactor(0, 1);
    SplVertical->setStretchFactor(1, 0);
    SplVertical->setStretchFactor(2, 0);

    // The table and the chart area have equal factors because only one of them is visible at a
    // time.
    SplHorizontal->setStretchFactor(0, 1);
    SplHorizontal->setStretchFactor(1, 1);
    SplHorizontal->setStretchFactor(2, 0);

    connect(BtnUpdateChart, &QPushButton::clicked, this, [this] { UpdateChart(); });
    connect(BtnClearSeries, &QPushButton::clicked, this, [this] { BtnClearSeriesClick(); });
    connect(BtnCloseDisplay, &QPushButton::clicked, this, [this] { close(); });

    // Each call places its second widget right after its first, so the calls form a chain and must
    // stay in sequence. They come last because the chain runs through widgets of several panels,
    // which must all exist by now.
    setTabOrder(LbxSeriesSelect, KeptRuns->TvKeptRuns);
    setTabOrder(KeptRuns->TvKeptRuns, KeptRuns->BtnKeepRun);
    setTabOrder(KeptRuns->BtnKeepRun, KeptRuns->BtnRenameRun);
    setTabOrder(KeptRuns->BtnRenameRun, KeptRuns->BtnRemoveRun);
    setTabOrder(KeptRuns->BtnRemoveRun, RgChartValuesItems->button(0));
    setTabOrder(RgChartValuesItems->button(0), BtnUpdateChart);
    setTabOrder(BtnUpdateChart, BtnClearSeries);
    setTabOrder(BtnClearSeries, BtnCloseDisplay);
    setTabOrder(BtnCloseDisplay, Chart->ChOutput);
    setTabOrder(Chart->ChOutput, Chart->SgFit);
    setTabOrder(Chart->SgFit, QuickEdit->LblEdPar[0]);
}

int TFmDisplayOutput::ChartValues() const {
    // checkedId is -1 when no button is checked; that counts as the first item, 0.
    return std::max(0, RgChartValuesItems->checkedId());
}

void TFmDisplayOutput::SetChartValues(int item) {
    // An item without a button gives null, and the present choice then stays.
    if (QAbstractButton* b = RgChartValuesItems->button(item)) b->setChecked(true);
}

// ---------------------------------------------------------------------------------------
// Showing, laying out and closing
// ---------------------------------------------------------------------------------------

void TFmDisplayOutput::DisplayOutput(TDisplayStyle style) {
    // A hidden window is opened with exec, which returns only when it is closed again; showEvent
    // then does the ShowSteps. A visible window cannot be opened twice, so the new style is
    // applied to it directly and it is brought to the front.
    Guard([&] {
        DisplayStyle = style;
        setEnabled(true);
        if (!isVisible()) {
            exec();
        } else {
            ShowSteps();
            // Clearing both flags brings a minimised or maximised window back to its normal size
            // and keeps its other state.
            setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
            raise();
            activateWindow();
        }
    });
}

// Plots the given series against Time, whatever was selected before. It blocks until the window
// closes if the window was hidden.
void TFmDisplayOutput::ShowSeries(const QStringList& names) {
    Guard([&] {
        Chart->FXAxis = QStringLiteral("Time");
        if (LbxSeriesSelect->count() == 0) FillSeriesList(LbxSeriesSelect);
        LbxSeriesSelect->clearSelection();
        for (int i = 0; i < LbxSeriesSelect->count(); ++i) {
            QListWidgetItem* item = LbxSeriesSelect->item(i);
            const int at = static_cast<int>(names.indexOf(item->text()));
            // The limit counts positions in names, not in the sorted list. A name at position
            // MaxSeries or later is skipped, and a name the list lacks still uses up its position.
            if (at >= 0 && at < MaxSeries) item->setSelected(true);
        }
    });
    // The chart must be drawn first, because DisplayOutput may not return until the window is
    // closed.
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

// Call this after each change of DisplayStyle. BtnCloseDisplay is left out of the switching on
// purpose, as it serves both views.
void TFmDisplayOutput::ShowSteps() {
    UpdateCaption();
    const bool chart = DisplayStyle == TDisplayStyle::dsChart;
    SgModelOutput->setVisible(!chart);
    PnlUpper->setVisible(chart);
    PnlSeries->setVisible(chart);
    KeptRuns->setVisible(chart);
    for (QWidget* w : {static_cast<QWidget*>(BtnUpdateChart), static_cast<QWidget*>(BtnClearSeries),
                       static_cast<QWidget*>(RgChartValues)}) {
        w->setVisible(chart);
        w->setEnabled(chart);
    }
    // Catches a model whose row count has fallen out of step with the table before the grid comes
    // into view.
    if (!chart && OutputModel->rowCount() != FSession.Table().DataRowCount())
        OutputModel->Refresh();
    // Comes after the visibility changes, since the splitter gives space only to visible panes.
    LayOut();
    QuickEdit->ShowReloadChoice();
}

QRect TFmDisplayOutput::WorkArea() const {
    // Falls back from the window's screen to the primary one, and to a fixed size when there is no
    // screen at all.
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void TFmDisplayOutput::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The heights are worked out afresh on each resize, so a split the user has dragged lasts only
    // until the next one.
    LayOut();
}

void TFmDisplayOutput::LayOut() {
    // The resize below can send a resizeEvent at once, which calls LayOut again; the flag ends
    // that inner call.
    if (FLayingOut) return;
    FLayingOut = true;
    struct TDone {
        bool& Flag;
        // Clears the flag however LayOut is left, also by an exception. A flag left set would stop
        // all later layouts.
        ~TDone() { Flag = false; }
    } done{FLayingOut};

    const QRect work = WorkArea();
    // Only the first layout sets size and place; later ones keep what the user has made of them.
    // On a work area of 1920 by 1040 the window becomes 1536 by 832, placed 192 from the left edge
    // and 20 from the top.
    if (FInitialView) {
        FInitialView = false;
        const int h = RoundHalfEven(0.8 * work.height());
        const int w = RoundHalfEven(0.8 * work.width());
        resize(w, h);
        move(work.left() + (work.width() - w) / 2, work.top() + 20);
    }
    int lowerHeight = 0;
    if (DisplayStyle == TDisplayStyle::dsChart) {
        // Both limits are set because setFixedHeight in the table branch ties minimum and maximum
        // together. Without this the panel would keep its low height after a switch back to the
        // chart.
        PnlLower->setMinimumHeight(250);
        PnlLower->setMaximumHeight(QWIDGETSIZE_MAX);
        // About two fifths of the window, in whole numbers: a height of 832 gives 166 * 2 = 332.
        // At a height of 600 the result would be 240, so the minimum of 250 applies.
        lowerHeight = std::max(250, (height() / 5) * 2);
        PnlControls->layout()->setContentsMargins(8, 4, 8, 6);
        PnlControls->layout()->setAlignment(BtnCloseDisplay, Qt::Alignment());
    } else {
        // Under the table the panel holds only Close Display: it keeps its height.
        const int buttonHeight = BtnCloseDisplay->sizeHint().height();
        lowerHeight = 3 * buttonHeight;
        PnlLower->setMinimumHeight(0);
        PnlLower->setFixedHeight(lowerHeight);
        // Centres the button by its top margin: with a button 24 high the panel is 72 high and the
        // margin is (72 - 24) / 2 - 1 = 23.
        PnlControls->layout()->setContentsMargins(8, (lowerHeight - buttonHeight) / 2 - 1, 8, 0);
        PnlControls->layout()->setAlignment(BtnCloseDisplay, Qt::AlignRight);
    }
    // The splitter's own height once the window's layout has taken the new size.
    layout()->invalidate();
    layout()->activate();
    // One handle is taken off because two panes are visible, with a single handle between them. A
    // splitter 800 high with a lower panel of 332 and a handle of 5 leaves 463; a very low window
    // leaves 0, not a negative size.
    const int rest =
        std::max(0, SplHorizontal->height() - lowerHeight - SplHorizontal->handleWidth());
    // The hidden pane gets 0 in its own position, so the three sizes keep matching the panes.
    if (DisplayStyle == TDisplayStyle::dsChart)
        SplHorizontal->setSizes({0, rest, lowerHeight});
    else
        SplHorizontal->setSizes({rest, 0, lowerHeight});
    // Runs while FLayingOut is still set, so a resize made here does not start another layout.
    KeepOnWorkArea(this);
}

void TFmDisplayOutput::done(int result) {
    // Closing, however it is done: the rerun boxes go back to the Reload dialog.
    QuickEdit->KeepReloadChoice();
    QDialog::done(result);
}

// Handles the Copy key for the grid in place of the view's own key handling, which would copy just
// the current cell.
bool TFmDisplayOutput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == SgModelOutput &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            // Qt asks with ShortcutOverride first and, once that is accepted, sends the key as an
            // ordinary KeyPress instead of firing the shortcut. Copying on the second event alone
            // makes one key press copy once.
            if (event->type() == QEvent::KeyPress) CopyCells();
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// The series list and the chart
// ---------------------------------------------------------------------------------------

void TFmDisplayOutput::FillSeriesList(QListWidget* list) const {
    // Drive, Stat and Proc are counted from 1. The first NumState entries of Proc are left out:
    // with NumState 3 and NumProcess 8, Proc[4] to Proc[8] are listed. The list is a parameter, so
    // other lists can be filled the same way.
    const TModelState& s = FSession.State();
    const TModelDef& def = s.ModelDef;
    QStringList names{QStringLiteral("Time")};
    for (int j = 1; j <= def.NumDrive; ++j) names << ToQString(s.Drive[j].Name);
    for (int j = 1; j <= def.NumState; ++j) names << ToQString(s.Stat[j].Name);
    for (int j = def.NumState + 1; j <= def.NumProcess; ++j) names << ToQString(s.Proc[j].Name);
    // Shown sorted, alphabetically.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Case matters only between names that are otherwise equal, which gives them a definite
        // order: "A" comes before "a". Time is sorted in among the rest.
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    list->clear();
    for (const QString& name : names) {
        // Constructing the item with the list as parent appends it and makes the list its owner;
        // clear() above deletes the earlier ones.
        auto* item = new QListWidgetItem(name, list);
        item->setToolTip(name);
    }
    MarkUncomputedSeries(list);
}

void TFmDisplayOutput::MarkUncomputedSeries(QListWidget* list) const {
    const TOutputTable& table = FSession.Table();
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        // The item's text is the key to the table column, so the note is kept apart from it. A
        // name with no column in the table gives a negative number and is not marked.
        const int col = table.GetColumnNumber(ToStdString(item->text()));
        const bool marked = col >= 0 && HoldsNoComputedValue(table, col);
        // Every item is set, marked or not: the empty note takes away one left from an earlier
        // table.
        TColumnList::SetNote(item, marked ? QString::fromLatin1(NotComputedNote) : QString(),
                             item->text() + QStringLiteral(": the model computed no value of this "
                                                           "process (every row holds -999)"));
    }
}

// The axis last picked in the Chart menu. It is set just before the series or scale dialog opens,
// so the dialog can learn here which axis it edits.
TAxis TFmDisplayOutput::EditedAxis() const {
    return Chart->FCurrentAxis;
}

QString TFmDisplayOutput::XSeries() const {
    return Chart->FXAxis;
}

void TFmDisplayOutput::SetXSeries(const QString& name) {
    // Only stores the name; the caller has to have the chart redrawn.
    Chart->FXAxis = name;
}

// Gives the names in the order of the list, not in the order they were clicked.
QStringList TFmDisplayOutput::SelectedSeries() const {
    QStringList names;
    for (int i = 0; i < LbxSeriesSelect->count(); ++i)
        if (LbxSeriesSelect->item(i)->isSelected()) names << LbxSeriesSelect->item(i)->text();
    return names;
}

// Replaces the whole selection: items not in names are deselected, and names not in the list are
// ignored. MaxSeries is not applied here.
void TFmDisplayOutput::SelectSeries(const QStringList& names) {
    for (int i = 0; i < LbxSeriesSelect->count(); ++i) {
        QListWidgetItem* item = LbxSeriesSelect->item(i);
        item->setSelected(names.contains(item->text()));
    }
}

void TFmDisplayOutput::RemoveSeries(const QStringList& names) {
    for (const QString& name : names) Chart->RemoveSeriesToPlot(name);
}

void TFmDisplayOutput::BtnClearSeriesClick() {
    // The selection has to be read before it is cleared, as it tells which series to take off the
    // chart.
    RemoveSeries(SelectedSeries());
    LbxSeriesSelect->clearSelection();
}

namespace {

// Writes five fields parted by single blanks: minimum, maximum, then 1 or 0 for minimum fixed,
// maximum fixed and logarithmic. 17 significant digits are enough to get the same double back.
// ReadBounds expects this exact order.
std::string BoundsText(const TAxisBounds& b) {
    return FormatGeneral(b.Minimum, 17) + " " + FormatGeneral(b.Maximum, 17) + " " +
           (b.MinimumFixed ? "1" : "0") + " " + (b.MaximumFixed ? "1" : "0") + " " +
           (b.Logarithmic ? "1" : "0");
}

// Use b only when the result is true. A wrong number of fields leaves it untouched, but a number
// that cannot be read leaves it partly overwritten.
bool ReadBounds(const std::string& text, TAxisBounds& b) {
    const QStringList parts = ToQString(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 5) return false;
    bool ok1 = false, ok2 = false;
    b.Minimum = parts[0].toDouble(&ok1);
    b.Maximum = parts[1].toDouble(&ok2);
    b.MinimumFixed = parts[2] == QLatin1String("1");
    b.MaximumFixed = parts[3] == QLatin1String("1");
    b.Logarithmic = parts[4] == QLatin1String("1");
    return ok1 && ok2;
}

} // namespace

// Stores the state of the controls, so a selection not yet passed on by Update Chart is saved too.
// Each key must match its counterpart in LoadFromProject.
void TFmDisplayOutput::SaveToProject(TProjectTexts& settings, TProjectTexts&) const {
    settings.emplace_back("display/series", ToStdString(SelectedSeries().join(QLatin1Char('\n'))));
    settings.emplace_back("display/x_series", ToStdString(XSeries()));
    settings.emplace_back("display/values", std::to_string(ChartValues()));
    // Saved as the number of the enum value, so renumbering TDrawStyle would change the meaning of
    // saved projects.
    settings.emplace_back("display/draw_style",
                          std::to_string(static_cast<int>(Chart->ChOutput->DrawStyle())));
    settings.emplace_back("display/panels", MIPanels->isChecked() ? "1" : "0");
    settings.emplace_back("display/redraw_each_run", MIRedrawEachRun->isChecked() ? "1" : "0");
    settings.emplace_back("display/style",
                          DisplayStyle == TDisplayStyle::dsTable ? "table" : "chart");
    settings.emplace_back("display/x_bounds", BoundsText(Chart->Bounds(TAxis::axBottom)));
    settings.emplace_back("display/y_bounds", BoundsText(Chart->Bounds(TAxis::axLeft)));
    QStringList boxes;
    // Boxes are counted from 1. An empty symbol is kept as an empty line, so that a line's
    // position still tells its box.
    for (int box = 1; box <= TQuickEditPanel::NumParBoxes; ++box)
        boxes << QuickEdit->BoxSymbol(box);
    settings.emplace_back("display/quick_edit", ToStdString(boxes.join(QLatin1Char('\n'))));
}

// Sets the controls first and then passes their state to the chart, so that it is redrawn once
// with everything in place. Empty texts lead to defaults: Time on the x-axis, the first kind of
// values and the chart view.
void TFmDisplayOutput::LoadFromProject(const TProjectTexts& settings, const TProjectTexts&) {
    const auto text = [&](const char* key) { return ProjectText(settings, key); };
    const QStringList series =
        ToQString(text("display/series")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const std::string x = text("display/x_series");
    SetXSeries(x.empty() ? QStringLiteral("Time") : ToQString(x));
    SelectSeries(series);
    // atoi gives 0 for text that is no number, and clamp keeps the rest within the three buttons:
    // "7" becomes 2 and "-1" becomes 0.
    SetChartValues(std::clamp(std::atoi(text("display/values").c_str()), 0, 2));
    SetDrawStyle(
        static_cast<TDrawStyle>(std::clamp(std::atoi(text("display/draw_style").c_str()), 0, 2)));
    MIPanels->setChecked(text("display/panels") == "1");
    // Ticking the menu item from code is not relied on to reach the chart, so the state is passed
    // on here.
    Chart->SetPanels(MIPanels->isChecked());
    MIRedrawEachRun->setChecked(text("display/redraw_each_run") == "1");
    DisplayStyle =
        text("display/style") == "table" ? TDisplayStyle::dsTable : TDisplayStyle::dsChart;
    TAxisBounds bounds;
    // Bounds that cannot be read are replaced by default ones, never by a half-read set.
    Chart->SetBounds(TAxis::axBottom,
                     ReadBounds(text("display/x_bounds"), bounds) ? bounds : TAxisBounds{});
    bounds = TAxisBounds{};
    Chart->SetBounds(TAxis::axLeft,
                     ReadBounds(text("display/y_bounds"), bounds) ? bounds : TAxisBounds{});
    // Empty parts are kept here, unlike for the series: "a", an empty line and "b" must fill boxes
    // 1 and 3 and leave box 2 empty.
    const QStringList boxes = ToQString(text("display/quick_edit")).split(QLatin1Char('\n'));
    for (int box = 1; box <= TQuickEditPanel::NumParBoxes; ++box)
        Guard([&] {
            // Boxes beyond the end of the saved list get an empty symbol, so that nothing stays
            // from the project before.
            QuickEdit->AssignParBox(box, box - 1 < boxes.size() ? boxes[box - 1] : QString());
        });
    // The same steps as in UpdateChart, but without MarkProjectChanged: reading a project is not
    // an edit of it.
    Guard([&] { Chart->SetSeriesToPlot(SelectedSeries()); });
    Chart->SetValues(static_cast<TChartValues>(ChartValues()));
    Chart->RedrawChart();
}

void TFmDisplayOutput::UpdateChart() {
    // The selection and the kind of values are part of the project, so applying them counts as a
    // change to it.
    FApp.MarkProjectChanged();
    Guard([&] { Chart->SetSeriesToPlot(SelectedSeries()); });
    Chart->SetValues(static_cast<TChartValues>(ChartValues()));
    Chart->RedrawChart();
    Guard([&] { QuickEdit->RefreshLblEdPar(); });
}

void TFmDisplayOutput::MIShowChange(QObject* sender) {
    // Any sender other than MIShowTable selects the chart.
    DisplayStyle = sender == MIShowTable ? TDisplayStyle::dsTable : TDisplayStyle::dsChart;
    ShowSteps();
}

void TFmDisplayOutput::MISelectAxisClick(QObject* sender) {
    // Must be set before exec, which does not return until the dialog is closed. The scale command
    // below follows the same order.
    Chart->FCurrentAxis = sender == MIXSelect ? TAxis::axBottom : TAxis::axLeft;
    if (FmSeries) FmSeries->exec();
}

void TFmDisplayOutput::MIScaleClick(QObject* sender) {
    Chart->FCurrentAxis = sender == MIXScale ? TAxis::axBottom : TAxis::axLeft;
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
        // "Memory" stands in place of a file name while the output has no file. Any other name
        // means the data is already on disk, and the user is only told so.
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
    Chart->SaveChart();
}

void TFmDisplayOutput::MIExportSeriesClick() {
    Chart->ExportSeries();
}

void TFmDisplayOutput::MILoadObservationsClick() {
    // Nothing is updated after the dialog here: the menu items follow when the session reports the
    // Observed change.
    Guard([&] { DlgObservations->exec(); });
}

void TFmDisplayOutput::MIClearObservationsClick() {
    Guard([&] { FSession.ClearObservations(); });
}

void TFmDisplayOutput::ShowObservationItems() {
    const bool loaded = FSession.Observations() != nullptr;
    MIClearObservations->setEnabled(loaded);
    MICopyFit->setEnabled(loaded);
}

// Keeps menu and chart in step, and serves both the menu and LoadFromProject. A style other than
// Lines or Both ticks the Markers item.
void TFmDisplayOutput::SetDrawStyle(TDrawStyle style) {
    QAction* item = style == TDrawStyle::Lines  ? MIDrawLines
                    : style == TDrawStyle::Both ? MIDrawBoth
                                                : MIDrawMarkers;
    item->setChecked(true);
    Chart->SetDrawStyle(style);
}

void TFmDisplayOutput::CopyCells() {
    Guard([&] {
        const QString text =
            OutputModel->SelectionText(SgModelOutput->selectionModel()->selection());
        // With nothing selected the clipboard keeps what it held.
        if (!text.isEmpty()) QApplication::clipboard()->setText(text);
    });
}

} // namespace orvane
