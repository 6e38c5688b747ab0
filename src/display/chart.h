// The chart of the display window: up to ten series drawn as markers only, each with its
// own shape and colour, a legend, the model's name as title and the two axis titles. Axis
// ranges follow the data unless the scale dialog fixes them; the mouse zooms (wheel), pans
// (drag) and goes back to the automatic range (double click), and the point under it is
// named in a tooltip.
#pragma once

#include "model/stypes.h"

#include <qcustomplot.h>

#include <QString>
#include <QVector>

#include <array>
#include <optional>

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

// A point of the chart under the mouse.
struct TChartHit {
    int Series = 0; // 1..MaxSeries
    double X = 0.0;
    double Y = 0.0;
};

class TOutputChart : public QCustomPlot {
    Q_OBJECT
public:
    static constexpr int MaxSeries = 10;
    // How near the mouse must be to a point for its tooltip, in pixels.
    static constexpr double HitRadius = 6.0;

    explicit TOutputChart(QWidget* parent);

    // ChOutputLineSeries1..10: series k, 1..MaxSeries.
    QCPGraph* Series(int k) const;
    QCPTextElement* Title() const { return FTitle; }

    // Deactivates every series and empties its points.
    void ClearSeries();
    // Series k shows `points`, which must be sorted by x, under `title`, and is active.
    void SetSeries(int k, const QString& title, const QVector<QCPGraphData>& points);
    bool SeriesActive(int k) const;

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

    // The marker of series k as drawn in vector form (used for PDF and for the screen's
    // cached marker images).
    static QCPScatterStyle MarkerStyle(int k);

protected:
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static int Index(TAxis axis) { return axis == TAxis::axBottom ? 0 : 1; }
    void UseMarkerImages(bool images);
    void SetRanges();

    QCPTextElement* FTitle = nullptr;
    std::array<QCPGraph*, MaxSeries> FSeries{};
    std::array<bool, MaxSeries> FActive{};
    std::array<QCPScatterStyle, MaxSeries> FImageStyles;
    std::array<TAxisBounds, 2> FBounds;
    bool FRedrawWhenShown = false;
};

} // namespace orvane
