// The chart of the display window: up to ten series, each with its own marker shape and
// colour, for the current run and every kept run shown (with several runs, each run has a hue
// of its own, the same in every series, and the series keep their marker shapes and line
// styles), drawn as markers (the default), lines, or both; observations over them as open
// markers with error bars (the model's series then drawn as lines); a legend whose entries
// wrap long names, the model's name as title and the axis titles. The series can share one
// panel or have one each, stacked over a shared x axis, each with its own y axis. Axis ranges
// follow the data unless the scale dialog fixes them; the mouse zooms (wheel), pans (drag) and goes
// back to the automatic range (double click), and the point under it is named in a tooltip.
#pragma once

#include "model/stypes.h"

#include <qcustomplot.h>

#include <QString>
#include <QVector>

#include <array>
#include <optional>
#include <vector>

namespace orvane {

// The range of one axis as the scale dialog sets it: each bound is either fixed at its
// stored value or follows the data. The stored values are 0 until first fixed.
struct TAxisBounds {
    double Minimum = 0.0;
    double Maximum = 0.0;
    bool MinimumFixed = false;
    bool MaximumFixed = false;
    // The axis's logarithmic transform: set and read by the scale dialog, never attached to
    // the axis, which is always drawn linear.
    bool Logarithmic = false;
};

// How the series are drawn: the Chart menu's choice.
enum class TDrawStyle : int { Markers = 0, Lines = 1, Both = 2 };

// A point of the chart under the mouse.
struct TChartHit {
    int Series = 0; // 1..MaxSeries
    int Run = 0;    // 0 the current run, 1.. the kept runs drawn; -1 an observation
    double X = 0.0;
    double Y = 0.0;
    QString Name; // the name its legend entry shows
};

class TOutputChart : public QCustomPlot {
    Q_OBJECT
public:
    static constexpr int MaxSeries = 10;
    // How near the mouse must be to a point for its tooltip, in pixels.
    static constexpr double HitRadius = 6.0;

    explicit TOutputChart(QWidget* parent);

    // ChOutputLineSeries1..10: series k, 1..MaxSeries, of the current run.
    QCPGraph* Series(int k) const;
    // Series k of run `run`: 0 the current run (Series(k)), 1.. the kept runs drawn, made
    // when first asked for.
    QCPGraph* RunSeries(int run, int k);
    // The observations of series k, and their error bars.
    QCPGraph* Observed(int k) const;
    QCPErrorBars* ObservedErrors(int k) const;
    QCPTextElement* Title() const { return FTitle; }

    // Deactivates every series and observation and empties its points.
    void ClearSeries();
    // Series k of the current run shows `points`, which must be sorted by x, under `title`,
    // and is active.
    void SetSeries(int k, const QString& title, const QVector<QCPGraphData>& points);
    // The same for run `run` (see RunSeries).
    void SetRunSeries(int run, int k, const QString& title, const QVector<QCPGraphData>& points);
    // The observations of series k: `points` sorted by x, with their standard deviations
    // (one per point, NaN where none) drawn as error bars; `sd` empty: no error bars.
    void SetObserved(int k, const QString& title, const QVector<QCPGraphData>& points,
                     const QVector<double>& sd);
    bool SeriesActive(int k) const;
    bool RunSeriesActive(int run, int k) const;
    bool ObservedActive(int k) const;
    // The runs that have series made for them (active or not): 1 + the kept runs drawn most.
    int RunCount() const { return static_cast<int>(FRuns.size()); }

    // Markers, lines or both, for every series of every run.
    void SetDrawStyle(TDrawStyle style);
    TDrawStyle DrawStyle() const { return FDrawStyle; }
    // With several runs drawn, each run in a hue of its own (RunHue) in every series.
    void SetRunHues(bool hues);
    bool RunHues() const { return FRunHues; }
    // While observations are drawn, the model's series chosen as markers are drawn as lines,
    // so that the observations' markers stand out.
    void SetObservationsDrawn(bool drawn);
    // The style the runs' series are drawn in: the chosen one, or lines under observations.
    TDrawStyle EffectiveDrawStyle() const;
    // One panel per series (each with its own y axis titled by SetPanelTitle), or one for all.
    void SetPanels(bool panels);
    bool Panels() const { return FPanels; }
    void SetPanelTitle(int k, const QString& title);
    // The panels drawn (1 when they are not split): their axis rects, top to bottom.
    QList<QCPAxisRect*> PanelRects() const;
    // The name of the x series, as the tooltips name it.
    void SetXName(const QString& name) { FXName = name; }

    TAxisBounds& Bounds(TAxis axis) { return FBounds[Index(axis)]; }
    const TAxisBounds& Bounds(TAxis axis) const { return FBounds[Index(axis)]; }
    // Sets both axes' ranges: a fixed bound as stored, the others from the active series'
    // points with a margin that keeps the markers at the edge whole.
    void ApplyRanges();
    // Frees every bound and shows all points (the double click).
    void AutomaticRange();
    // Draws the chart anew; a hidden chart is drawn when it is next shown.
    void Redraw();

    // The point nearest to `pos` (widget coordinates) within HitRadius, if any.
    std::optional<TChartHit> PointAt(const QPointF& pos) const;
    // The tooltip for `pos`: the series' name, x and y of the point there; empty when none.
    QString ToolTipAt(const QPointF& pos) const;

    // Writes the chart at its size on the screen as PNG, or as PDF when `pdf` is set, to
    // `fileName`, whole or not at all. Raises EInOutError.
    void SaveAs(const QString& fileName, bool pdf);
    // Markers drawn as outlines (for a PDF) or, as on the screen, as images.
    void DrawVectorMarkers(bool vector);

    // The marker of series k as drawn in vector form (used for PDF and for the screen's
    // cached marker images).
    static QCPScatterStyle MarkerStyle(int k);
    // The colour of series k, and its shade for run `run` (0: the colour itself).
    static QColor SeriesColour(int k);
    static QColor RunColour(int k, int run);
    // The hue of run `run` when the runs have hues of their own: 0 the current run, 1.. the
    // kept runs drawn (ten hues that stay apart on white and for most colour vision).
    static QColor RunHue(int run);
    // The line of run `run`: solid for the current run, then dashed, dotted, dash-dotted, ...
    static Qt::PenStyle RunPenStyle(int run);
    // The marker of series k for run `run`: its shape in the run's shade.
    static QCPScatterStyle RunMarkerStyle(int k, int run);
    // The open marker of the observations of series k.
    static QCPScatterStyle ObservedStyle(int k);

protected:
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The graphs of one run, with their marker images.
    struct TRunGraphs {
        std::array<QCPGraph*, MaxSeries> Graphs{};
        std::array<bool, MaxSeries> Active{};
        std::array<QCPScatterStyle, MaxSeries> Images;
    };

    static int Index(TAxis axis) { return axis == TAxis::axBottom ? 0 : 1; }
    void AddRun();
    void StyleGraph(int run, int k);
    void UseMarkerImages(bool images);
    void SetRanges();
    // The legend wraps into columns when its entries would not fit beside the chart.
    void FitLegend();
    // The colour and marker of series k of run `run` as drawn now.
    QColor DrawnColour(int k, int run) const;
    QCPScatterStyle DrawnMarker(int k, int run) const;
    QCPScatterStyle DrawnObservedStyle(int k) const;
    void Restyle();
    // Puts each series on its panel: the main axes, or a panel of its own.
    void LayoutPanels();
    bool SeriesDrawn(int k) const;
    void SetAxesOf(int k, QCPAxis* keys, QCPAxis* values);
    void ShareXRange(const QCPRange& range);

    QCPTextElement* FTitle = nullptr;
    std::vector<TRunGraphs> FRuns;
    std::array<QCPGraph*, MaxSeries> FObserved{};
    std::array<QCPErrorBars*, MaxSeries> FErrors{};
    std::array<bool, MaxSeries> FObservedActive{};
    std::array<TAxisBounds, 2> FBounds;
    TDrawStyle FDrawStyle = TDrawStyle::Markers;
    bool FRunHues = false;
    bool FObservationsDrawn = false;
    bool FPanels = false;
    std::array<QString, MaxSeries> FPanelTitles;
    // The panels below the first while the series have one each; FPanelSeries[i] is the
    // series of panel i (0: the main axis rect).
    QList<QCPAxisRect*> FExtraRects;
    QList<int> FPanelSeries;
    QCPAxisRect* FMainRect = nullptr;
    QCPMarginGroup* FMargins = nullptr;
    QCPLayoutGrid* FPanelGrid = nullptr; // the panels, while there are several
    bool FSharingX = false;
    bool FVectorMarkers = false; // markers drawn as outlines (PDF) instead of images
    QString FXName;
    bool FRedrawWhenShown = false;
};

} // namespace orvane
