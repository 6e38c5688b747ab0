#include "display/chart.h"

#include "ui/savefiles.h"

#include "files/atomicfile.h"
#include "ui/uiutil.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QToolTip>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>

namespace orvane {

namespace {

constexpr double MarkerSize = 8.0;
// Room around the outermost markers, in pixels: half a marker and a little more.
constexpr double EdgeRoom = 7.0;

QColor Outline(const QColor& fill) {
    return fill.darker(165);
}

QCPScatterStyle Filled(QCPScatterStyle::ScatterShape shape, const QColor& colour,
                       double size = MarkerSize) {
    return QCPScatterStyle(shape, QPen(Outline(colour), 1.0), QBrush(colour), size);
}

QCPScatterStyle Stroked(QCPScatterStyle::ScatterShape shape, const QColor& colour, double width,
                        double size = MarkerSize) {
    return QCPScatterStyle(shape, QPen(colour, width), Qt::NoBrush, size);
}

// "[" as a filled outline in the 6 x 6 box that custom marker paths are drawn in.
QPainterPath LeftBracket() {
    QPainterPath path;
    path.moveTo(1.8, -3.0);
    path.lineTo(-1.6, -3.0);
    path.lineTo(-1.6, 3.0);
    path.lineTo(1.8, 3.0);
    path.lineTo(1.8, 1.7);
    path.lineTo(-0.2, 1.7);
    path.lineTo(-0.2, -1.7);
    path.lineTo(1.8, -1.7);
    path.closeSubpath();
    return path;
}

// A marker drawn once, anti-aliased, into an image that the chart copies to every point:
// far quicker than drawing each marker's outline.
QPixmap MarkerImage(const QCPScatterStyle& style) {
    int side = static_cast<int>(std::ceil(style.size() + 2.0 * style.pen().widthF())) + 2;
    if (side % 2 == 0) ++side;
    QPixmap image(side, side);
    image.fill(Qt::transparent);
    QCPPainter painter(&image);
    painter.setAntialiasing(true);
    style.applyTo(&painter, style.pen());
    style.drawShape(&painter, side / 2.0, side / 2.0);
    painter.end();
    return image;
}

// A legend entry whose text is cut to LegendTextWidth pixels with an ellipsis: the long
// names of kept runs would otherwise take the chart's width. The full name stays the
// plottable's, for tooltips and assistive technology.
class TLegendItem : public QCPPlottableLegendItem {
public:
    static constexpr int LegendTextWidth = 170;

    TLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable)
        : QCPPlottableLegendItem(legend, plottable) {}

protected:
    QString Text(const QFontMetrics& metrics) const {
        return metrics.elidedText(mPlottable->name(), Qt::ElideRight, LegendTextWidth);
    }
    void draw(QCPPainter* painter) override {
        if (!mPlottable) return;
        // Drawn as a plain entry of the cut name.
        const QString name = mPlottable->name();
        mPlottable->setName(Text(QFontMetrics(getFont())));
        QCPPlottableLegendItem::draw(painter);
        mPlottable->setName(name);
    }
    QSize minimumOuterSizeHint() const override {
        if (!mPlottable) return {};
        const QFontMetrics metrics(getFont());
        const QSize icon = mParentLegend->iconSize();
        return {icon.width() + mParentLegend->iconTextPadding() +
                    metrics.horizontalAdvance(Text(metrics)) + mMargins.left() + mMargins.right(),
                std::max(metrics.height(), icon.height()) + mMargins.top() + mMargins.bottom()};
    }
};

void AddToLegend(QCPLegend* legend, QCPAbstractPlottable* plottable) {
    if (!legend->hasItemWithPlottable(plottable))
        legend->addItem(new TLegendItem(legend, plottable));
}

QCPRange Widened(QCPRange range, double pixels) {
    const double span = range.upper - range.lower;
    if (span == 0.0) {
        const double pad = range.lower == 0.0 ? 1.0 : std::abs(range.lower) * 0.05;
        return {range.lower - pad, range.upper + pad};
    }
    const double share = pixels > 4.0 * EdgeRoom ? EdgeRoom / (pixels - 2.0 * EdgeRoom) : 0.05;
    return {range.lower - span * share, range.upper + span * share};
}

} // namespace

QCPScatterStyle TOutputChart::MarkerStyle(int k) {
    switch (k) {
    case 1:
        return Stroked(QCPScatterStyle::ssCircle, Qt::black, 1.5);
    case 2:
        return Filled(QCPScatterStyle::ssSquare, QColor(255, 0, 0), MarkerSize - 1.0);
    case 3:
        return Stroked(QCPScatterStyle::ssPlus, QColor(0, 0, 255), 2.0, MarkerSize + 1.0);
    case 4:
        return Stroked(QCPScatterStyle::ssCross, QColor(0, 128, 0), 2.0);
    case 5:
        return Filled(QCPScatterStyle::ssTriangle, QColor(255, 255, 0), MarkerSize + 1.0);
    case 6:
        return Filled(QCPScatterStyle::ssSquare, QColor(128, 0, 0), MarkerSize - 1.0);
    case 7:
        return Filled(QCPScatterStyle::ssDiamond, QColor(192, 192, 192), MarkerSize + 1.0);
    case 8: {
        QPen pen(Outline(QColor(0, 255, 255)), 1.0);
        pen.setCosmetic(true);
        return QCPScatterStyle(LeftBracket(), pen, QBrush(QColor(0, 255, 255)), MarkerSize + 1.0);
    }
    case 9:
        return Stroked(QCPScatterStyle::ssStar, QColor(128, 0, 128), 1.5, MarkerSize + 1.0);
    default:
        return Filled(QCPScatterStyle::ssCircle, QColor(0, 255, 0));
    }
}

QColor TOutputChart::SeriesColour(int k) {
    switch (k) {
    case 1:
        return Qt::black;
    case 2:
        return {255, 0, 0};
    case 3:
        return {0, 0, 255};
    case 4:
        return {0, 128, 0};
    case 5:
        return {255, 255, 0};
    case 6:
        return {128, 0, 0};
    case 7:
        return {192, 192, 192};
    case 8:
        return {0, 255, 255};
    case 9:
        return {128, 0, 128};
    default:
        return {0, 255, 0};
    }
}

QColor TOutputChart::RunColour(int k, int run) {
    const QColor colour = SeriesColour(k);
    if (run <= 0) return colour;
    // A shade of the colour for each kept run, lighter for dark colours and darker for light
    // ones, so that it stays visible on white.
    static constexpr double Shares[] = {0.45, 0.25, 0.6, 0.35};
    const double share = Shares[(run - 1) % 4];
    const bool light = colour.lightnessF() > 0.6;
    const QColor toward = light ? QColor(Qt::black) : QColor(Qt::white);
    const double keep = light ? 1.0 - 0.6 * share : 1.0 - share;
    const auto mix = [&](int a, int b) {
        return static_cast<int>(std::lround(a * keep + b * (1.0 - keep)));
    };
    return {mix(colour.red(), toward.red()), mix(colour.green(), toward.green()),
            mix(colour.blue(), toward.blue())};
}

Qt::PenStyle TOutputChart::RunPenStyle(int run) {
    static constexpr Qt::PenStyle Styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                              Qt::DashDotLine, Qt::DashDotDotLine};
    return Styles[std::max(0, run) % 5];
}

QCPScatterStyle TOutputChart::RunMarkerStyle(int k, int run) {
    QCPScatterStyle style = MarkerStyle(k);
    if (run <= 0) return style;
    const QColor shade = RunColour(k, run);
    QPen pen = style.pen();
    const bool filled = style.brush().style() != Qt::NoBrush;
    pen.setColor(filled ? Outline(shade) : shade);
    style.setPen(pen);
    if (filled) style.setBrush(shade);
    style.setSize(style.size() - 1.0);
    return style;
}

QCPScatterStyle TOutputChart::ObservedStyle(int k) {
    QColor colour = SeriesColour(k);
    if (colour.lightnessF() > 0.6) colour = colour.darker(125);
    // Open: the ring in the series' colour around white, over the model's points.
    return QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(colour, 2.0), QBrush(Qt::white),
                           MarkerSize + 3.0);
}

TOutputChart::TOutputChart(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("ChOutput"));
    setFocusPolicy(Qt::StrongFocus);
    // Never laid out to nothing, which the chart's drawing buffers cannot take.
    setMinimumSize(200, 150);
    // Title on the button-face colour, the data on white.
    setBackground(palette().color(QPalette::Button));
    axisRect()->setBackground(Qt::white);
    setPlottingHints(QCP::phFastPolylines | QCP::phCacheLabels);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);

    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    FTitle = new QCPTextElement(this, QString(), titleFont);
    FTitle->setTextColor(Qt::blue);
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, FTitle);

    // The legend beside the data, at the top, so that it never hides a marker.
    auto* side = new QCPLayoutGrid;
    plotLayout()->addElement(1, 1, side);
    plotLayout()->setColumnStretchFactor(1, 0.001);
    side->setMargins(QMargins(0, 0, 6, 0));
    side->addElement(0, 0, legend);
    side->addElement(1, 0, new QCPLayoutElement(this));
    side->setRowStretchFactor(0, 0.001);
    legend->setVisible(true);
    legend->setBrush(Qt::white);
    legend->setIconSize(16, 12);

    AddRun();
    // The observations on a layer of their own, over every run's points.
    addLayer(QStringLiteral("observed"), layer(QStringLiteral("main")), QCustomPlot::limAbove);
    for (int k = 1; k <= MaxSeries; ++k) {
        QCPGraph* graph = addGraph();
        graph->setObjectName(QStringLiteral("ChOutputObserved%1").arg(k));
        graph->setLayer(QStringLiteral("observed"));
        graph->setLineStyle(QCPGraph::lsNone);
        // Drawn from an image of the marker, as the runs' markers are.
        graph->setScatterStyle(QCPScatterStyle(MarkerImage(ObservedStyle(k))));
        graph->setPen(ObservedStyle(k).pen());
        graph->setVisible(false);
        graph->removeFromLegend();
        auto* errors = new QCPErrorBars(xAxis, yAxis);
        errors->setObjectName(QStringLiteral("ChOutputObservedErrors%1").arg(k));
        errors->setLayer(QStringLiteral("observed"));
        errors->setDataPlottable(graph);
        errors->setPen(QPen(ObservedStyle(k).pen().color(), 1.2));
        errors->setWhiskerWidth(6);
        errors->setSymbolGap(MarkerSize + 3.0);
        errors->setVisible(false);
        errors->removeFromLegend();
        FObserved[static_cast<std::size_t>(k - 1)] = graph;
        FErrors[static_cast<std::size_t>(k - 1)] = errors;
    }
    xAxis->setRange(0.0, 1.0);
    yAxis->setRange(0.0, 1.0);
}

void TOutputChart::AddRun() {
    const int run = static_cast<int>(FRuns.size());
    FRuns.emplace_back();
    for (int k = 1; k <= MaxSeries; ++k) {
        QCPGraph* graph = addGraph();
        graph->setObjectName(run == 0 ? QStringLiteral("ChOutputLineSeries%1").arg(k)
                                      : QStringLiteral("ChOutputRun%1Series%2").arg(run).arg(k));
        graph->setAdaptiveSampling(true);
        graph->setVisible(false);
        graph->removeFromLegend();
        FRuns.back().Graphs[static_cast<std::size_t>(k - 1)] = graph;
        FRuns.back().Images[static_cast<std::size_t>(k - 1)] =
            QCPScatterStyle(MarkerImage(RunMarkerStyle(k, run)));
        StyleGraph(run, k);
    }
}

void TOutputChart::StyleGraph(int run, int k) {
    QCPGraph* graph = FRuns[static_cast<std::size_t>(run)].Graphs[static_cast<std::size_t>(k - 1)];
    const bool lines = FDrawStyle != TDrawStyle::Markers;
    const bool markers = FDrawStyle != TDrawStyle::Lines;
    graph->setLineStyle(lines ? QCPGraph::lsLine : QCPGraph::lsNone);
    QColor colour = RunColour(k, run);
    if (lines && colour.lightnessF() > 0.6) colour = colour.darker(120);
    QPen pen(lines ? colour : QColor(MarkerStyle(k).pen().color()), lines ? 1.5 : 1.0);
    pen.setStyle(RunPenStyle(run));
    graph->setPen(pen);
    if (!markers)
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    else if (FVectorMarkers)
        graph->setScatterStyle(RunMarkerStyle(k, run));
    else
        graph->setScatterStyle(
            FRuns[static_cast<std::size_t>(run)].Images[static_cast<std::size_t>(k - 1)]);
}

QCPGraph* TOutputChart::Series(int k) const {
    if (k < 1 || k > MaxSeries) ThrowRangeError(k, 1, MaxSeries);
    return FRuns.front().Graphs[static_cast<std::size_t>(k - 1)];
}

QCPGraph* TOutputChart::RunSeries(int run, int k) {
    if (k < 1 || k > MaxSeries) ThrowRangeError(k, 1, MaxSeries);
    if (run < 0) ThrowRangeError(run, 0, RunCount());
    while (run >= RunCount()) AddRun();
    return FRuns[static_cast<std::size_t>(run)].Graphs[static_cast<std::size_t>(k - 1)];
}

QCPGraph* TOutputChart::Observed(int k) const {
    if (k < 1 || k > MaxSeries) ThrowRangeError(k, 1, MaxSeries);
    return FObserved[static_cast<std::size_t>(k - 1)];
}

QCPErrorBars* TOutputChart::ObservedErrors(int k) const {
    if (k < 1 || k > MaxSeries) ThrowRangeError(k, 1, MaxSeries);
    return FErrors[static_cast<std::size_t>(k - 1)];
}

bool TOutputChart::SeriesActive(int k) const {
    return RunSeriesActive(0, k);
}

bool TOutputChart::RunSeriesActive(int run, int k) const {
    if (k < 1 || k > MaxSeries) ThrowRangeError(k, 1, MaxSeries);
    if (run < 0 || run >= RunCount()) return false;
    return FRuns[static_cast<std::size_t>(run)].Active[static_cast<std::size_t>(k - 1)];
}

bool TOutputChart::ObservedActive(int k) const {
    Observed(k);
    return FObservedActive[static_cast<std::size_t>(k - 1)];
}

void TOutputChart::UseMarkerImages(bool images) {
    FVectorMarkers = !images;
    for (int run = 0; run < RunCount(); ++run)
        for (int k = 1; k <= MaxSeries; ++k) StyleGraph(run, k);
    for (int k = 1; k <= MaxSeries; ++k)
        Observed(k)->setScatterStyle(images ? QCPScatterStyle(MarkerImage(ObservedStyle(k)))
                                            : ObservedStyle(k));
}

void TOutputChart::SetDrawStyle(TDrawStyle style) {
    FDrawStyle = style;
    for (int run = 0; run < RunCount(); ++run)
        for (int k = 1; k <= MaxSeries; ++k) StyleGraph(run, k);
}

void TOutputChart::ClearSeries() {
    for (TRunGraphs& run : FRuns) {
        for (std::size_t i = 0; i < run.Graphs.size(); ++i) {
            run.Graphs[i]->setVisible(false);
            run.Graphs[i]->removeFromLegend();
            run.Graphs[i]->data()->clear();
            run.Active[i] = false;
        }
    }
    for (std::size_t i = 0; i < FObserved.size(); ++i) {
        FObserved[i]->setVisible(false);
        FObserved[i]->removeFromLegend();
        FObserved[i]->data()->clear();
        FErrors[i]->setVisible(false);
        FErrors[i]->data()->clear();
        FObservedActive[i] = false;
    }
}

void TOutputChart::SetSeries(int k, const QString& title, const QVector<QCPGraphData>& points) {
    SetRunSeries(0, k, title, points);
}

void TOutputChart::SetRunSeries(int run, int k, const QString& title,
                                const QVector<QCPGraphData>& points) {
    QCPGraph* graph = RunSeries(run, k);
    graph->setName(title);
    graph->data()->set(points, true);
    graph->setVisible(true);
    AddToLegend(legend, graph);
    FRuns[static_cast<std::size_t>(run)].Active[static_cast<std::size_t>(k - 1)] = true;
}

void TOutputChart::SetObserved(int k, const QString& title, const QVector<QCPGraphData>& points,
                               const QVector<double>& sd) {
    QCPGraph* graph = Observed(k);
    QCPErrorBars* errors = ObservedErrors(k);
    graph->setName(title);
    graph->data()->set(points, true);
    graph->setVisible(true);
    AddToLegend(legend, graph);
    if (!sd.isEmpty() && sd.size() == points.size()) {
        errors->setData(sd);
        errors->setVisible(true);
    } else {
        errors->data()->clear();
        errors->setVisible(false);
    }
    FObservedActive[static_cast<std::size_t>(k - 1)] = true;
}

void TOutputChart::ApplyRanges() {
    // The margins depend on the axes' lengths in pixels, and these on the tick labels of
    // the new ranges: lay the chart out with a first estimate, then set the ranges again.
    SetRanges();
    updateLayout();
    SetRanges();
}

void TOutputChart::SetRanges() {
    FitLegend();
    for (const TAxis axis : {TAxis::axBottom, TAxis::axLeft}) {
        const bool keys = axis == TAxis::axBottom;
        QCPRange data;
        bool any = false;
        // Every point drawn: the runs' series, the observations and their error bars.
        for (int i = 0; i < plottableCount(); ++i) {
            QCPAbstractPlottable* p = plottable(i);
            if (!p->visible()) continue;
            bool found = false;
            const QCPRange r = keys ? p->getKeyRange(found) : p->getValueRange(found);
            if (!found) continue;
            if (any) {
                data.expand(r);
            } else {
                data = r;
                any = true;
            }
        }
        QCPAxis* a = keys ? xAxis : yAxis;
        QCPRange range = any ? Widened(data, keys ? axisRect()->width() : axisRect()->height())
                             : QCPRange(0.0, 1.0);
        const TAxisBounds& b = Bounds(axis);
        if (b.MinimumFixed) range.lower = b.Minimum;
        if (b.MaximumFixed) range.upper = b.Maximum;
        a->setRange(range.lower, range.upper);
    }
}

void TOutputChart::FitLegend() {
    const int entries = legend->itemCount();
    const int entryHeight =
        std::max(legend->iconSize().height(), QFontMetrics(legend->font()).height()) + 4 +
        legend->rowSpacing();
    const int rows = std::max(1, (height() - 60) / std::max(1, entryHeight));
    const int wrap = entries > rows ? rows : 0;
    if (legend->wrap() != wrap) {
        legend->setWrap(wrap);
        legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
    }
}

void TOutputChart::AutomaticRange() {
    for (TAxisBounds& b : FBounds) b.MinimumFixed = b.MaximumFixed = false;
    ApplyRanges();
    Redraw();
}

void TOutputChart::Redraw() {
    FRedrawWhenShown = !isVisible() || width() <= 0 || height() <= 0;
    if (!FRedrawWhenShown) replot();
}

void TOutputChart::showEvent(QShowEvent* event) {
    QCustomPlot::showEvent(event);
    if (FRedrawWhenShown) Redraw();
}

std::optional<TChartHit> TOutputChart::PointAt(const QPointF& pos) const {
    std::optional<TChartHit> best;
    double bestDistance = HitRadius * HitRadius;
    const double k1 = xAxis->pixelToCoord(pos.x() - HitRadius);
    const double k2 = xAxis->pixelToCoord(pos.x() + HitRadius);
    const auto search = [&](const QCPGraph* graph, int k, int run) {
        const QSharedPointer<QCPGraphDataContainer> data = graph->data();
        const auto end = data->findEnd(std::max(k1, k2), false);
        for (auto it = data->findBegin(std::min(k1, k2), false); it != end; ++it) {
            const double dx = xAxis->coordToPixel(it->key) - pos.x();
            const double dy = yAxis->coordToPixel(it->value) - pos.y();
            const double distance = dx * dx + dy * dy;
            // The nearest point; of points equally near, the observation, then the current run.
            if (distance < bestDistance || (distance == bestDistance && !best)) {
                bestDistance = distance;
                best = TChartHit{k, run, it->key, it->value, graph->name()};
            }
        }
    };
    for (int k = 1; k <= MaxSeries; ++k)
        if (FObservedActive[static_cast<std::size_t>(k - 1)])
            search(FObserved[static_cast<std::size_t>(k - 1)], k, -1);
    for (int run = 0; run < RunCount(); ++run)
        for (int k = 1; k <= MaxSeries; ++k)
            if (RunSeriesActive(run, k))
                search(FRuns[static_cast<std::size_t>(run)].Graphs[static_cast<std::size_t>(k - 1)],
                       k, run);
    return best;
}

QString TOutputChart::ToolTipAt(const QPointF& pos) const {
    const std::optional<TChartHit> hit = PointAt(pos);
    if (!hit) return {};
    const QString x = FXName.isEmpty() ? xAxis->label() : FXName;
    return hit->Name + QStringLiteral("\n") + x + QStringLiteral(": ") + NumberText(hit->X) +
           QStringLiteral("\ny: ") + NumberText(hit->Y);
}

void TOutputChart::SaveAs(const QString& fileName, bool pdf) {
    // Markers drawn as outlines in a PDF, so that they stay sharp at any zoom.
    WriteChart(this, fileName, pdf, FTitle->text(),
               [this](bool vector) { DrawVectorMarkers(vector); });
}

void TOutputChart::DrawVectorMarkers(bool vector) {
    UseMarkerImages(!vector);
}

void TOutputChart::mouseDoubleClickEvent(QMouseEvent* event) {
    QCustomPlot::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) AutomaticRange();
}

void TOutputChart::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton) return;
    const QString text = ToolTipAt(event->position());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
}

void TOutputChart::keyPressEvent(QKeyEvent* event) {
    // The keyboard's share of the mouse: + and - zoom, the arrows pan, Home shows all.
    const auto pan = [this](QCPAxis* axis, double share) {
        axis->moveRange(axis->range().size() * share);
        Redraw();
    };
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus: {
        const double factor = event->key() == Qt::Key_Minus ? 1.25 : 0.8;
        xAxis->scaleRange(factor);
        yAxis->scaleRange(factor);
        Redraw();
        break;
    }
    case Qt::Key_Left:
        pan(xAxis, -0.1);
        break;
    case Qt::Key_Right:
        pan(xAxis, 0.1);
        break;
    case Qt::Key_Up:
        pan(yAxis, 0.1);
        break;
    case Qt::Key_Down:
        pan(yAxis, -0.1);
        break;
    case Qt::Key_Home:
        AutomaticRange();
        break;
    default:
        QCustomPlot::keyPressEvent(event);
    }
}

} // namespace orvane
