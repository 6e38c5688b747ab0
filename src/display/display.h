// The output display window: the output table as a chart of up to ten series against a
// chosen x series, or as the table itself; the series list and the chart's buttons and
// menus; loading and saving output files. Its parts are panels of their own: the chart with
// the fit table below it (TChartPanel), the quick parameter edit and rerun beside the chart
// (TQuickEditPanel), and the kept runs beside the series list (TKeptRunsPanel). The series
// dialog reaches it through TSeriesChoice, never through its fields.
#pragma once

#include "display/chartpanel.h"
#include "display/columnlist.h"
#include "display/displaylinks.h"
#include "display/keptrunspanel.h"
#include "display/quickedit.h"
#include "ui/appcontext.h"

#include <QDialog>
#include <QString>

class QAction;
class QActionGroup;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSplitter;
class QTableView;

namespace orvane {

class TDlgObservations;
class TDlgScale;
class TFmSeries;
class TOutputTableModel;

class TFmDisplayOutput : public QDialog,
                         public TDisplayWindowLink,
                         public TSeriesChoice,
                         public TProjectPart {
    Q_OBJECT
public:
    static constexpr int MaxSeries = TChartPanel::MaxSeries;

    TFmDisplayOutput(TAppContext& app, QWidget* parent);
    ~TFmDisplayOutput() override;

    // The dialogs created after this window at start-up; the application sets them.
    TFmSeries* FmSeries = nullptr;
    TDlgScale* DlgScale = nullptr;
    // Window > Load observations...: the files, their origin and missing values.
    TDlgObservations* DlgObservations = nullptr;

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
    // The chart is drawn again at the end of every run (a rerun, a run of the main window).
    QAction* MIPanels;
    QAction* MIRedrawEachRun;

    // Chart view: the chart (with the fit table) and the parameter panel above, the series
    // list, the kept runs and the chart's buttons below.
    QSplitter* SplHorizontal;
    QWidget* PnlUpper;
    TChartPanel* Chart;
    TQuickEditPanel* QuickEdit;
    QWidget* PnlLower;
    QSplitter* SplVertical;
    QWidget* PnlSeries;
    QLabel* LblDirections;
    TColumnList* LbxSeriesSelect;
    TKeptRunsPanel* KeptRuns;
    QWidget* PnlControls;
    QGroupBox* RgChartValues;
    QButtonGroup* RgChartValuesItems;
    QPushButton* BtnUpdateChart;
    QPushButton* BtnClearSeries;
    QPushButton* BtnCloseDisplay;
    // Table view.
    QTableView* SgModelOutput;
    TOutputTableModel* OutputModel;

    bool FInitialView = true;
    TDisplayStyle DisplayStyle = TDisplayStyle::dsChart;

    // RgChartValues' item: 0 actual, 1 relative (y/y0), 2 cumulative (y-y0).
    int ChartValues() const;
    void SetChartValues(int item);

    // TDisplayWindowLink.
    void DisplayOutput(TDisplayStyle style) override;
    void LoadOutputFile() override;
    bool DisplayVisible() const override;
    void ShowSeries(const QStringList& names) override;

    // TSeriesChoice.
    TAxis EditedAxis() const override;
    void FillSeriesList(QListWidget* list) const override;
    QString XSeries() const override;
    void SetXSeries(const QString& name) override;
    QStringList SelectedSeries() const override;
    void SelectSeries(const QStringList& names) override;
    void RemoveSeries(const QStringList& names) override;
    // TProjectPart: the series, the x series, the values drawn, the draw style, the panels,
    // the axes' bounds, chart or table, and the quick edit's parameters.
    void SaveToProject(TProjectTexts& settings, TProjectTexts& results) const override;
    void LoadFromProject(const TProjectTexts& settings, const TProjectTexts& results) override;

    // Takes the series selected in the list and the values chosen, draws them, then refreshes
    // the parameter boxes.
    void UpdateChart();
    // Notes "not computed" on the items of a list of series whose columns hold no value the
    // model computed in the current table (HoldsNoComputedValue), and on no other.
    void MarkUncomputedSeries(QListWidget* list) const;

    // Handlers.
    void MIShowChange(QObject* sender);
    void MISelectAxisClick(QObject* sender);
    void MIScaleClick(QObject* sender);
    void MILoadFileClick();
    void MISaveOutputClick();
    void MISaveChartClick();
    void BtnClearSeriesClick();
    void MILoadObservationsClick();
    void MIClearObservationsClick();
    void MIExportSeriesClick();
    void SetDrawStyle(TDrawStyle style);
    // Copies the selected cells of the table view to the clipboard.
    void CopyCells();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void done(int result) override;

private:
    void BuildMenus();
    void BuildControls();
    void ShowObservationItems();
    void ShowSteps();
    void LayOut();
    void UpdateCaption();
    bool Guard(const std::function<void()>& handler);
    QRect WorkArea() const;

    TAppContext& FApp;
    TSession& FSession;
    std::size_t FSessionListener = 0;
    TUserDialogs& FDialogs;
    bool FLayingOut = false;
};

} // namespace orvane
