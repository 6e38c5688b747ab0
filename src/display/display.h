// The output display window: the output table as a chart of up to ten series against a
// chosen x series, or as the table itself; the series list and the chart's buttons and
// menus; loading and saving output files; and, beside the chart, four parameter boxes for
// quick edits and the rerun button with its States and Parameters boxes. Runs kept to
// compare are listed beside the series list and drawn with the current run; observations
// are drawn over the series they name, with the fit of every run drawn in a table below the
// chart.
#pragma once

#include "display/chart.h"
#include "run/chartdata.h"
#include "shell/base/appcontext.h"

#include <QDialog>
#include <QListWidget>
#include <QString>

#include <array>

class QAction;
class QActionGroup;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane {

class TDlgScale;
class TFmParamList;
class TFitTableModel;
class TFmSeries;
class TOutputTableModel;

// Round to the nearest whole number, ties to even.
int RoundHalfEven(double value);

// A list box whose items run down in columns: max(1, round(client width / 200)) of them,
// or a fixed number. An item may carry a note (NoteRole, text): it is shown greyed, in
// parentheses after the item's text, which stays what the item names.
class TColumnList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int NoteRole = Qt::UserRole + 1;

    explicit TColumnList(QWidget* parent, int fixedColumns = 0);
    int Columns() const { return FColumns; }
    // The text the list shows for an item: its text, then its note in parentheses if
    // it has one.
    static QString ShownText(const QListWidgetItem* item);
    // Gives an item a note, or takes it away (an empty note), with the tooltip and the
    // accessible name that go with it.
    static void SetNote(QListWidgetItem* item, const QString& note, const QString& toolTip);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateColumns();
    int FFixedColumns;
    int FColumns = 1;
};

class TFmDisplayOutput : public QDialog, public TDisplayWindowLink {
    Q_OBJECT
public:
    static constexpr int MaxSeries = 10;
    static constexpr int NumParBoxes = 4;

    TFmDisplayOutput(TAppContext& app, QWidget* parent);
    ~TFmDisplayOutput() override;

    // The windows created after this one at start-up; the application sets them.
    TFmSeries* FmSeries = nullptr;
    TDlgScale* DlgScale = nullptr;
    TFmParamList* FmParamList = nullptr;

    // Menus.
    QMenuBar* MainMenu;
    QMenu* MIWindow;
    QMenu* MIShow;
    QAction* MIShowChart;
    QAction* MIShowTable;
    QAction* MISaveOutput;
    QAction* MILoadFile;
    QAction* MISaveChart;
    QAction* MILoadObservations;
    QAction* MIClearObservations;
    QAction* MIExportSeries;
    QAction* MIKeepRun;
    QAction* MICopyFit;
    QAction* MIClose;
    QMenu* MIChart;
    QMenu* MIXAxis;
    QAction* MIXSelect;
    QAction* MIXScale;
    QMenu* MIYAxis;
    QAction* MIYSelect;
    QAction* MIYScale;
    QAction* MIUpdate;
    QAction* MIPrintChart;
    // Markers, lines, or both (radio items).
    QActionGroup* MIDrawStyle;
    QAction* MIDrawMarkers;
    QAction* MIDrawLines;
    QAction* MIDrawBoth;

    // Chart view: the chart and the parameter panel above, the series list and the chart's
    // buttons below.
    QSplitter* SplHorizontal;
    QWidget* PnlUpper;
    QSplitter* SplChart; // the chart, and the fit table below it
    TOutputChart* ChOutput;
    // The fit table: shown while observations are loaded.
    QWidget* PnlFit;
    QLabel* LblFit;
    QTableView* SgFit;
    TFitTableModel* FitModel;
    QWidget* PnlParameters;
    std::array<QLabel*, NumParBoxes> LblEdParLabel;
    std::array<QLineEdit*, NumParBoxes> LblEdPar; // LblEdPar1..LblEdPar4
    QCheckBox* CbxStates;
    QCheckBox* CbxParameters;
    QPushButton* BtnRun;
    QWidget* PnlLower;
    QSplitter* SplVertical;
    QWidget* PnlSeries;
    QLabel* LblDirections;
    TColumnList* LbxSeriesSelect;
    // Kept runs: each with a tick to show it, its name (edited in place) and, below it, what
    // differs from the first kept run.
    QWidget* PnlKeptRuns;
    QLabel* LblKeptRuns;
    QTreeWidget* TvKeptRuns;
    QPushButton* BtnKeepRun;
    QPushButton* BtnRenameRun;
    QPushButton* BtnRemoveRun;
    QLabel* LblKeptMemory;
    QWidget* PnlControls;
    QGroupBox* RgChartValues;
    QButtonGroup* RgChartValuesItems;
    QPushButton* BtnUpdateChart;
    QPushButton* BtnClearSeries;
    QPushButton* BtnCloseDisplay;
    // Table view.
    QTableView* SgModelOutput;
    TOutputTableModel* OutputModel;

    // The series plotted against (its name), and the y series in plotting order.
    QString FXAxis;
    int FNumberOfSeries = 0;
    std::array<QString, MaxSeries> FSeriesToPlot;
    // The axis the series and scale dialogs edit.
    TAxis FCurrentAxis = TAxis::axLeft;
    bool FInitialView = true;
    TDisplayStyle DisplayStyle = TDisplayStyle::dsChart;

    // RgChartValues' item: 0 actual, 1 relative (y/y0), 2 cumulative (y-y0).
    int ChartValues() const;
    void SetChartValues(int item);
    // The names of FSeriesToPlot[1..FNumberOfSeries].
    QStringList SeriesToPlot() const;

    // TDisplayWindowLink.
    void DisplayOutput(TDisplayStyle style) override;
    void LoadOutputFile() override;
    bool DisplayVisible() const override;
    void ShowSeries(const QStringList& names) override;

    // Rebuilds every series from the selection and the output table, then refreshes the
    // parameter boxes.
    void UpdateChart();
    // Draws the series last chosen for the current run and every kept run shown, with the
    // observations of those series, and refreshes the fit table.
    void RedrawChart();
    // The runs the chart draws: the current run (unless its table is empty while kept runs
    // are shown) and every kept run shown.
    std::vector<TChartRun> ChartRuns() const;
    void FillListBox(QListWidget* list);
    // Notes "not computed" on the items of a list filled by FillListBox whose columns hold no
    // value the model computed in the current table (HoldsNoComputedValue), and on no other.
    void MarkUncomputedSeries(QListWidget* list);
    void AddSeriesToPlot(QListWidget* list);
    void RemoveSeriesToPlot(const QString& name);
    void ClearSeriesToPlot(QListWidget* list);

    // Handlers.
    void MIShowChange(QObject* sender);
    void MISelectAxisClick(QObject* sender);
    void MIScaleClick(QObject* sender);
    void MILoadFileClick();
    void MISaveOutputClick();
    void MISaveChartClick();
    void BtnClearSeriesClick();
    // Copies the selected cells of the table view to the clipboard.
    void CopyCells();

    // The parameter boxes and the rerun (calculate.cpp).
    void lblParClick(QLineEdit* box);
    // Stores a changed box's value; false when its text was refused (the box shows the
    // parameter's value again).
    bool LblEdParExit(QLineEdit* box);
    void RefreshLblEdPar();
    void cbxStatesClick();
    void cbxParamsClick();
    // Takes the values typed in the boxes and not yet stored (the focus never left the
    // box), then asks, reloads and runs.
    void BtnRunClick();
    // Whether a box shows a parameter, and the label text that names it.
    QString ParLabelText(int box) const;
    // Gives box 1..4 the parameter with this symbol.
    void AssignParBox(int box, const QString& symbol);

    // The accessible description of the chart: which series against which x series.
    QString ChartDescription() const;

    // Kept runs, observations, the fit table and the export (comparison.cpp).
    void BtnKeepRunClick();
    void BtnRenameRunClick();
    void BtnRemoveRunClick();
    // The kept runs list from the session: updated in place while it has as many items.
    void FillKeptRuns();
    // What a kept run's item reads: its name, shown or hidden, and what differs.
    QString KeptRunText(std::size_t index) const;
    void MILoadObservationsClick();
    void MIClearObservationsClick();
    void MIExportSeriesClick();
    void CopyFitTable();
    // The fit of the drawn series, from the session.
    void RefreshFit();
    void SetDrawStyle(TDrawStyle style);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void done(int result) override;

private:
    void BuildMenus();
    void BuildControls();
    void BuildParameterPanel();
    void BuildKeptRunsPanel();
    void BuildFitPanel();
    void KeptRunChanged(QTreeWidgetItem* item);
    void ShowFitPanel();
    void ShowSteps();
    void LayOut();
    void UpdateCaption();
    void DescribeChart();
    bool Guard(const std::function<void()>& handler);
    QRect WorkArea() const;

    TAppContext& FApp;
    TSession& FSession;
    const TModelState& FState;
    std::size_t FSessionListener = 0;
    TUserDialogs& FDialogs;
    bool FLayingOut = false;
    bool FFillingKeptRuns = false;
    // The chart's x title and whether observations and several runs are drawn, for its
    // description.
    QString FXTitle;
    QStringList FRunsDrawn;
    QStringList FObservedDrawn;
    // The kept runs' series as last drawn: they never change.
    TChartCache FChartCache;
};

} // namespace orvane
