// The chart of the display window and the fit table below it: what is drawn (the x series,
// up to ten y series, as actual, relative or cumulative values, markers or lines), for the
// current run and every kept run shown, with the observations of the series drawn; the fit
// of every run drawn; saving the chart and exporting the series drawn. It redraws itself when
// the session's kept runs or observations change, and refreshes the fit after every run.
#pragma once

#include "display/chart.h"
#include "display/displaylinks.h"
#include "run/chartdata.h"
#include "ui/appcontext.h"

#include <QSplitter>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class QComboBox;
class QCustomPlot;
class QLabel;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;

namespace orvane {

class TFitTableModel;

class TChartPanel : public QSplitter, public TAxisScale {
    Q_OBJECT
public:
    static constexpr int MaxSeries = TOutputChart::MaxSeries;
    // The captions of the values drawn, by TChartValues: the display window's "Plot values
    // as" items, and (without the accelerator) the left axis's title.
    static constexpr const char* ValueCaptions[] = {"&Actual Values (y)", "&Relative Change (y/y0)",
                                                    "Cu&mulative Change (y-y0) "};

    TChartPanel(TAppContext& app, QWidget* parent);
    ~TChartPanel() override;

    TOutputChart* ChOutput;
    // The fit to the observations, shown while they are loaded: the table (sorted by any
    // column with a click on its heading), and for one observed variable at a time, observed
    // against modelled with the 1:1 line and the residuals over time, for every run drawn.
    QWidget* PnlFit;
    QLabel* LblFit;
    QTabWidget* TabFit;
    QTableView* SgFit;
    TFitTableModel* FitModel;
    QSortFilterProxyModel* FitSorted;
    QLabel* LblFitVariable;
    QComboBox* CbFitVariable;
    QCustomPlot* ChFitScatter;   // modelled against observed
    QCustomPlot* ChFitResiduals; // modelled - observed against time

    // The series plotted against (its name), and the y series in plotting order.
    QString FXAxis;
    int FNumberOfSeries = 0;
    std::array<QString, MaxSeries> FSeriesToPlot;
    // The axis the series and scale dialogs edit.
    TAxis FCurrentAxis = TAxis::axLeft;

    // The names of FSeriesToPlot[1..FNumberOfSeries].
    QStringList SeriesToPlot() const;
    // The y series to draw: at most MaxSeries of them, each one more refused with a message.
    void SetSeriesToPlot(const QStringList& names);
    void RemoveSeriesToPlot(const QString& name);
    // Actual, relative (y/y0) or cumulative (y-y0) values.
    TChartValues Values() const { return FValues; }
    void SetValues(TChartValues values) { FValues = values; }

    // Draws the series last chosen for the current run and every kept run shown, with the
    // observations of those series, and refreshes the fit table.
    void RedrawChart();
    // The runs the chart draws: the current run (unless its table is empty while kept runs
    // are shown) and every kept run shown.
    std::vector<TChartRun> ChartRuns() const;
    // True when the last drawing drew some run.
    bool RunsDrawn() const { return !FRunsDrawn.isEmpty(); }
    // The accessible description of the chart: which series against which x series.
    QString ChartDescription() const;
    void SetDrawStyle(TDrawStyle style);
    // One panel per series, each with its own y axis, or one panel for all; redraws.
    void SetPanels(bool panels);

    // The fit of the drawn series, from the session, and the fit table copied as text.
    void RefreshFit();
    // The fit plots of the variable chosen in CbFitVariable.
    void DrawFitPlots();
    void CopyFitTable();
    // Saving the chart (PNG or PDF) and exporting the series drawn (CSV), each after its
    // file dialog.
    void SaveChart();
    void ExportSeries();

    // TAxisScale.
    TAxis EditedAxis() const override { return FCurrentAxis; }
    const TAxisBounds& Bounds(TAxis axis) const override { return ChOutput->Bounds(axis); }
    void SetBounds(TAxis axis, const TAxisBounds& bounds) override;
    QCPRange ShownRange(TAxis axis) const override;

signals:
    // The values drawn had to change (relative values of a series that starts at 0, ...).
    void ValuesChanged(TChartValues values);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildFitPanel();
    void ShowFitPanel();
    // The fit panel tall enough for every row of the table (at most half the height).
    void FitPanelToRows();
    void DescribeChart();
    bool Guard(const std::function<void()>& handler);

    TAppContext& FApp;
    TSession& FSession;
    TUserDialogs& FDialogs;
    std::size_t FSessionListener = 0;
    TChartValues FValues = TChartValues::Actual;
    // The chart's x title and the runs and observations drawn, for its description.
    QString FXTitle;
    QStringList FRunsDrawn;
    QStringList FObservedDrawn;
    // The kept runs' series as last drawn: they never change.
    TChartCache FChartCache;
};

} // namespace orvane
