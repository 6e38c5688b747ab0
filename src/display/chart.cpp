#include "display/chart.h"

#include "files/atomicfile.h"
#include "shell/base/uiutil.h"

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

    for (int k = 1; k <= MaxSeries; ++k) {
        QCPGraph* graph = addGraph();
        graph->setObjectName(QStringLiteral("ChOutputLineSeries%1").arg(k));
        graph->setLineStyle(QCPGraph::lsNone);
        graph->setPen(QPen(MarkerStyle(k).pen().color()));
        graph->setAdaptiveSampling(true);
        graph->setVisible(false);
        graph->removeFromLegend();
        FImageStyles[static_cast<std::size_t>(k - 1)] =
            QCPScatterStyle(MarkerImage(MarkerStyle(k)));
        FSeries[static_cast<std::size_t>(k - 1)] = graph;
    }
    UseMarkerImages(true);
    xAxis->setRange(0.0, 1.0);
    yAxis->setRange(0.0, 1.0);
}

QCPGraph* TOutputChart::Series(int k) const {
    if (k < 1 || k > MaxSeries) ThrowRangeError(k, 1, MaxSeries);
    return FSeries[static_cast<std::size_t>(k - 1)];
}

bool TOutputChart::SeriesActive(int k) const {
    Series(k);
    return FActive[static_cast<std::size_t>(k - 1)];
}

void TOutputChart::UseMarkerImages(bool images) {
    for (int k = 1; k <= MaxSeries; ++k)
        Series(k)->setScatterStyle(images ? FImageStyles[static_cast<std::size_t>(k - 1)]
                                          : MarkerStyle(k));
}

void TOutputChart::ClearSeries() {
    for (int k = 1; k <= MaxSeries; ++k) {
        QCPGraph* graph = Series(k);
        graph->setVisible(false);
        graph->removeFromLegend();
        graph->data()->clear();
        FActive[static_cast<std::size_t>(k - 1)] = false;
    }
}

void TOutputChart::SetSeries(int k, const QString& title, const QVector<QCPGraphData>& points) {
    QCPGraph* graph = Series(k);
    graph->setName(title);
    graph->data()->set(points, true);
    graph->setVisible(true);
    graph->addToLegend();
    FActive[static_cast<std::size_t>(k - 1)] = true;
}

void TOutputChart::ApplyRanges() {
    // The margins depend on the axes' lengths in pixels, and these on the tick labels of
    // the new ranges: lay the chart out with a first estimate, then set the ranges again.
    SetRanges();
    updateLayout();
    SetRanges();
}

void TOutputChart::SetRanges() {
    for (const TAxis axis : {TAxis::axBottom, TAxis::axLeft}) {
        const bool keys = axis == TAxis::axBottom;
        QCPRange data;
        bool any = false;
        for (int k = 1; k <= MaxSeries; ++k) {
            if (!SeriesActive(k)) continue;
            bool found = false;
            const QCPRange r =
                keys ? Series(k)->getKeyRange(found) : Series(k)->getValueRange(found);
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
    for (int k = 1; k <= MaxSeries; ++k) {
        if (!FActive[static_cast<std::size_t>(k - 1)]) continue;
        const QSharedPointer<QCPGraphDataContainer> data = Series(k)->data();
        const auto end = data->findEnd(std::max(k1, k2), false);
        for (auto it = data->findBegin(std::min(k1, k2), false); it != end; ++it) {
            const double dx = xAxis->coordToPixel(it->key) - pos.x();
            const double dy = yAxis->coordToPixel(it->value) - pos.y();
            const double distance = dx * dx + dy * dy;
            if (distance <= bestDistance) {
                bestDistance = distance;
                best = TChartHit{k, it->key, it->value};
            }
        }
    }
    return best;
}

QString TOutputChart::ToolTipAt(const QPointF& pos) const {
    const std::optional<TChartHit> hit = PointAt(pos);
    if (!hit) return {};
    return Series(hit->Series)->name() + QStringLiteral("\n") + xAxis->label() +
           QStringLiteral(": ") + NumberText(hit->X) + QStringLiteral("\ny: ") + NumberText(hit->Y);
}

void TOutputChart::SaveAs(const QString& fileName, bool pdf) {
    const int w = width();
    const int h = height();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool written = false;
    if (pdf) {
        // Markers drawn as outlines, so that they stay sharp at any zoom.
        UseMarkerImages(false);
        {
            QPdfWriter writer(&buffer);
            writer.setCreator(QStringLiteral("Orvane"));
            writer.setTitle(FTitle->text());
            writer.setResolution(72); // one chart pixel is one point
            writer.setPageLayout(QPageLayout(
                QPageSize(QSizeF(w, h), QPageSize::Point, QString(), QPageSize::ExactMatch),
                QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
            QCPPainter painter;
            if (painter.begin(&writer)) {
                painter.setMode(QCPPainter::pmVectorized);
                toPainter(&painter, w, h);
                written = painter.end();
            }
        }
        UseMarkerImages(true);
    } else {
        written = toPixmap(w, h).save(&buffer, "PNG");
    }
    if (!written)
        throw EInOutError(FileErrorMessage("Cannot write file", ToStdString(fileName), EIO));
    WriteWholeFile(std::filesystem::path(ToStdString(fileName)),
                   std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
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
