/*
 * Draws the model's series for the current run and the kept runs, with observations and error bars
 * over them, in one plot or in stacked panels that share their x range. Callers fill series
 * through SetRunSeries and SetObserved, then call ApplyRanges, which arranges the panels and fits
 * the axes, and Redraw, which paints or waits until the chart is shown. Run 0 is the current run
 * and series are numbered from 1, while the arrays behind them start at 0. Colours, markers and
 * line styles are derived from the series and run numbers, and the marker images cached for each
 * run must be rebuilt by Restyle when that derivation changes.
 */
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

// The factor 165 divides the brightness by 1.65, so a full 255 becomes about 155.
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
    // The side leaves room for the pen on both edges and is made odd so that the marker has a
    // middle pixel. Size 8 with a pen of 1 gives 10 + 2 = 12, raised to 13, and the shape is
    // centred at 6.5.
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

// A legend entry whose name wraps onto up to three lines of LegendTextWidth pixels: the long
// names of kept runs stay whole without taking the chart's width. The tooltip of an entry
// shows the name whatever its length.
class TLegendItem : public QCPPlottableLegendItem {
public:
    static constexpr int LegendTextWidth = 190;
    static constexpr int MaxLines = 3;
    static constexpr int Flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

    TLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable)
        : QCPPlottableLegendItem(legend, plottable) {}

protected:
    // The size the wrapped name takes, cut to LegendTextWidth and MaxLines. Both draw and
    // minimumOuterSizeHint use it, so the room the layout reserves matches the text painted.
    QSize TextSize(const QFontMetrics& metrics) const {
        const QRect room(0, 0, LegendTextWidth, metrics.height() * MaxLines);
        const QRect text = metrics.boundingRect(room, Flags, mPlottable->name());
        return {std::min(text.width(), LegendTextWidth),
                std::min(text.height(), metrics.height() * MaxLines)};
    }
    void draw(QCPPainter* painter) override {
        if (!mPlottable) return;
        painter->setFont(getFont());
        painter->setPen(QPen(getTextColor()));
        const QSize icon = mParentLegend->iconSize();
        const QSize text = TextSize(QFontMetrics(getFont()));
        painter->drawText(QRect(mRect.x() + icon.width() + mParentLegend->iconTextPadding(),
                                mRect.y(), text.width(), text.height()),
                          Flags, mPlottable->name());
        // The icon as a plain entry draws it, without its text.
        const QString name = mPlottable->name();
        // The base class paints icon and name together, so the name is blanked while it draws and
        // put back afterwards. Without this the name would be painted a second time, on one line
        // across the wrapped text.
        mPlottable->setName(QString());
        QCPPlottableLegendItem::draw(painter);
        mPlottable->setName(name);
    }
    QSize minimumOuterSizeHint() const override {
        if (!mPlottable) return {};
        const QSize icon = mParentLegend->iconSize();
        const QSize text = TextSize(QFontMetrics(getFont()));
        return {icon.width() + mParentLegend->iconTextPadding() + text.width() + mMargins.left() +
                    mMargins.right(),
                std::max(text.height(), icon.height()) + mMargins.top() + mMargins.bottom()};
    }
};

void AddToLegend(QCPLegend* legend, QCPAbstractPlottable* plottable) {
    // Setting a series again finds its entry already there and adds no second one.
    if (!legend->hasItemWithPlottable(plottable))
        legend->addItem(new TLegendItem(legend, plottable));
}

// Widens a data range so that the outermost markers fit inside an axis that is `pixels` long. For
// 0 to 100 on 714 pixels the share is 7 / 700 = 0.01, giving -1 to 101, where one unit is exactly
// the 7 pixels of EdgeRoom.
QCPRange Widened(QCPRange range, double pixels) {
    const double span = range.upper - range.lower;
    if (span == 0.0) {
        // A single value has no span to take a share of: 20 becomes 19 to 21, and 0 becomes -1 to
        // 1.
        const double pad = range.lower == 0.0 ? 1.0 : std::abs(range.lower) * 0.05;
        return {range.lower - pad, range.upper + pad};
    }
    // On an axis of 28 pixels or less the division would give a huge or negative share, so a plain
    // 5 percent is used.
    const double share = pixels > 4.0 * EdgeRoom ? EdgeRoom / (pixels - 2.0 * EdgeRoom) : 0.05;
    return {range.lower - span * share, range.upper + span * share};
}

} // namespace

// The shape and colour of series k; a number outside 1 to 9 gets the green circle. The colours
// repeat those of SeriesColour, so a change in one table needs the same change in the other.
// Stroked shapes have no brush, which DrawnMarker and RunMarkerStyle use to tell them from filled
// ones.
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
        // The path is scaled from its box of 6 up to the marker's size; a cosmetic pen keeps its
        // width through that scaling.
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

// Run 0 keeps the plain colour; the kept runs mix it with white or black. Run 1 of black has share
// 0.45 and moves to a grey of 115. Run 1 of the light grey 192 keeps 1 - 0.6 * 0.45 = 0.73 of
// itself and moves to 140. The shares repeat after four runs, so run 5 has the shade of run 1.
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

// One colour for a whole run, whatever the series. Ten hues go round, so run 10 has the colour of
// run 0, and a negative run takes the first.
QColor TOutputChart::RunHue(int run) {
    static const QColor hues[] = {
        QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),   QColor(214, 39, 40),
        QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127),
        QColor(188, 189, 34),  QColor(23, 190, 207)};
    return hues[static_cast<std::size_t>(std::max(0, run)) % std::size(hues)];
}

// Chooses between the two colour schemes: by series with a shade for each run, or by run alone.
// DrawnMarker and DrawnObservedStyle make the same choice from FRunHues, so lines and markers stay
// matched.
QColor TOutputChart::DrawnColour(int k, int run) const {
    return FRunHues ? RunHue(run) : RunColour(k, run);
}

QCPScatterStyle TOutputChart::DrawnMarker(int k, int run) const {
    if (!FRunHues) return RunMarkerStyle(k, run);
    // The series' shape in the run's hue.
    QCPScatterStyle style = MarkerStyle(k);
    const QColor hue = RunHue(run);
    QPen pen = style.pen();
    // A filled marker takes the hue in its brush and a darker outline; a stroked one has its pen
    // alone to show the hue.
    const bool filled = style.brush().style() != Qt::NoBrush;
    pen.setColor(filled ? Outline(hue) : hue);
    style.setPen(pen);
    if (filled) style.setBrush(hue);
    return style;
}

QCPScatterStyle TOutputChart::DrawnObservedStyle(int k) const {
    if (!FRunHues) return ObservedStyle(k);
    // Open, in the series' shape and dark: apart from every run's hue.
    QCPScatterStyle style = MarkerStyle(k);
    style.setPen(QPen(QColor(40, 40, 40), 2.0));
    style.setBrush(Qt::NoBrush);
    style.setSize(MarkerSize + 3.0);
    return style;
}

// Five styles go round, so number 5 is solid again. StyleGraph passes the run's number, or k - 1
// when the hues already tell the runs apart.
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
    // Kept runs are drawn one unit smaller than the current run, for example 7 instead of 8 for
    // series 1.
    style.setSize(style.size() - 1.0);
    return style;
}

QCPScatterStyle TOutputChart::ObservedStyle(int k) {
    QColor colour = SeriesColour(k);
    // Light colours are darkened so that the open ring shows on the white panel: a grey of 192
    // becomes about 154.
    if (colour.lightnessF() > 0.6) colour = colour.darker(125);
    // Open: the ring in the series' colour, through which the model's line shows.
    return QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(colour, 2.0), Qt::NoBrush,
                           MarkerSize + 3.0);
}

// Builds the layout once: the title in row 0, the data in row 1 with the legend to its right. All
// graphs are made hidden and without data; the setters later fill and show them.
TOutputChart::TOutputChart(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("ChOutput"));
    setFocusPolicy(Qt::StrongFocus);
    // Never laid out to nothing, which the chart's drawing buffers cannot take.
    setMinimumSize(200, 150);
    // Title on the button-face colour, the data on white.
    setBackground(palette().color(QPalette::Button));
    // The axis rect of xAxis and yAxis (axisRect() names the first in the layout, which is
    // another while the series have panels of their own).
    FMainRect = axisRect();
    FMainRect->setBackground(Qt::white);
    setPlottingHints(QCP::phFastPolylines | QCP::phCacheLabels);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);

    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    FTitle = new QCPTextElement(this, QString(), titleFont);
    FTitle->setTextColor(Qt::blue);
    // Pushes the axis rect down to row 1, where LayoutPanels expects to find it and puts it back.
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, FTitle);

    // The legend beside the data, at the top, so that it never hides a marker.
    auto* side = new QCPLayoutGrid;
    plotLayout()->addElement(1, 1, side);
    // A stretch factor near zero gives this column little more than the width the legend asks for,
    // and leaves the rest to the data.
    plotLayout()->setColumnStretchFactor(1, 0.001);
    side->setMargins(QMargins(0, 0, 6, 0));
    side->addElement(0, 0, legend);
    // An empty element takes the height left under the legend, which keeps the legend at the top.
    side->addElement(1, 0, new QCPLayoutElement(this));
    side->setRowStretchFactor(0, 0.001);
    legend->setVisible(true);
    legend->setBrush(Qt::white);
    legend->setIconSize(16, 12);

    // The current run has to exist from the start, because Series reads the first entry of FRuns
    // without a check.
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
        // Ties the bars to the observation graph: bar i stands at that graph's point i, and
        // SetObserved supplies the two in the same order.
        errors->setDataPlottable(graph);
        errors->setPen(QPen(ObservedStyle(k).pen().color(), 1.2));
        errors->setWhiskerWidth(6);
        // The gap equals the size of the ring, so a bar starts at its edge and does not cross its
        // open middle.
        errors->setSymbolGap(MarkerSize + 3.0);
        errors->setVisible(false);
        errors->removeFromLegend();
        FObserved[static_cast<std::size_t>(k - 1)] = graph;
        FErrors[static_cast<std::size_t>(k - 1)] = errors;
    }
    xAxis->setRange(0.0, 1.0);
    yAxis->setRange(0.0, 1.0);
    // The panels share their x range, however one is zoomed or dragged.
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) { ShareXRange(range); });
}

// Appends one run with a graph for each series. The new run's number is the count before the
// append, and it decides the object names, the shade and the line style.
void TOutputChart::AddRun() {
    const int run = static_cast<int>(FRuns.size());
    FRuns.emplace_back();
    for (int k = 1; k <= MaxSeries; ++k) {
        QCPGraph* graph = addGraph();
        graph->setObjectName(run == 0 ? QStringLiteral("ChOutputLineSeries%1").arg(k)
                                      : QStringLiteral("ChOutputRun%1Series%2").arg(run).arg(k));
        graph->setAdaptiveSampling(true);
        graph->setVisible(false);
        // Adding a graph to the plot also gives it a plain legend entry. It is removed here, and
        // AddToLegend adds the wrapping entry once the series has data.
        graph->removeFromLegend();
        FRuns.back().Graphs[static_cast<std::size_t>(k - 1)] = graph;
        // The image has to be stored before StyleGraph runs, which hands it to the graph.
        FRuns.back().Images[static_cast<std::size_t>(k - 1)] =
            QCPScatterStyle(MarkerImage(DrawnMarker(k, run)));
        StyleGraph(run, k);
    }
}

// Applies the line, pen and marker of one graph from the present style flags. It reuses the cached
// marker image, so after a change of colours or shapes Restyle has to be called instead. It does
// not redraw.
void TOutputChart::StyleGraph(int run, int k) {
    QCPGraph* graph = FRuns[static_cast<std::size_t>(run)].Graphs[static_cast<std::size_t>(k - 1)];
    const TDrawStyle style = EffectiveDrawStyle();
    const bool lines = style != TDrawStyle::Markers;
    const bool markers = style != TDrawStyle::Lines;
    graph->setLineStyle(lines ? QCPGraph::lsLine : QCPGraph::lsNone);
    QColor colour = DrawnColour(k, run);
    // Thin lines in a light colour are hard to see on white, so they are darkened: a grey of 192
    // becomes 160.
    if (lines && colour.lightnessF() > 0.6) colour = colour.darker(120);
    // Without lines the pen takes the colour of the marker's outline, so that the graph's pen and
    // its markers agree.
    QPen pen(lines ? colour : QColor(DrawnMarker(k, run).pen().color()), lines ? 1.5 : 1.0);
    // Runs apart by line style, or, when each run has its hue, series apart by it.
    pen.setStyle(RunPenStyle(FRunHues ? k - 1 : run));
    graph->setPen(pen);
    if (!markers)
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    else if (FVectorMarkers)
        graph->setScatterStyle(DrawnMarker(k, run));
    else
        graph->setScatterStyle(
            FRuns[static_cast<std::size_t>(run)].Images[static_cast<std::size_t>(k - 1)]);
}

// Markers alone would compete with the observations, so the runs change to lines while
// observations are drawn. FDrawStyle itself is left alone, and the chosen style returns when the
// observations go.
TDrawStyle TOutputChart::EffectiveDrawStyle() const {
    return FObservationsDrawn && FDrawStyle == TDrawStyle::Markers ? TDrawStyle::Lines : FDrawStyle;
}

// Rebuilds each cached marker image and restyles each graph. It is needed after a change of
// FRunHues or FVectorMarkers, on which images and styles depend; the caller still has to redraw.
void TOutputChart::Restyle() {
    for (int run = 0; run < RunCount(); ++run)
        for (int k = 1; k <= MaxSeries; ++k) {
            FRuns[static_cast<std::size_t>(run)].Images[static_cast<std::size_t>(k - 1)] =
                QCPScatterStyle(MarkerImage(DrawnMarker(k, run)));
            StyleGraph(run, k);
        }
    for (int k = 1; k <= MaxSeries; ++k) {
        const QCPScatterStyle style = DrawnObservedStyle(k);
        Observed(k)->setScatterStyle(FVectorMarkers ? style : QCPScatterStyle(MarkerImage(style)));
        Observed(k)->setPen(style.pen());
        ObservedErrors(k)->setPen(QPen(style.pen().color(), 1.2));
    }
}

void TOutputChart::SetRunHues(bool hues) {
    if (hues == FRunHues) return;
    FRunHues = hues;
    Restyle();
}

void TOutputChart::SetObservationsDrawn(bool drawn) {
    // An unchanged flag returns early. A changed one alters lines against markers but no marker's
    // look, so the cached images stay valid and StyleGraph is enough.
    if (drawn == FObservationsDrawn) return;
    FObservationsDrawn = drawn;
    for (int run = 0; run < RunCount(); ++run)
        for (int k = 1; k <= MaxSeries; ++k) StyleGraph(run, k);
}

// Records the wish and moves nothing: the panels are rearranged by LayoutPanels at the next
// ApplyRanges. A title given to SetPanelTitle waits for the same call.
void TOutputChart::SetPanels(bool panels) {
    FPanels = panels;
}

void TOutputChart::SetPanelTitle(int k, const QString& title) {
    if (k < 1 || k > MaxSeries) ThrowRangeError(k, 1, MaxSeries);
    FPanelTitles[static_cast<std::size_t>(k - 1)] = title;
}

// The panels from top to bottom, with the main one last. When the series share one plot, the list
// holds the main rect alone.
QList<QCPAxisRect*> TOutputChart::PanelRects() const {
    QList<QCPAxisRect*> rects = FExtraRects;
    rects << FMainRect;
    return rects;
}

bool TOutputChart::SeriesDrawn(int k) const {
    if (ObservedActive(k)) return true;
    for (int run = 0; run < RunCount(); ++run)
        if (RunSeriesActive(run, k)) return true;
    return false;
}

// Moves one series as a whole, with its graph in each run, its observations and their error bars,
// onto a pair of axes. The bars must follow their graph, or they would be drawn to another panel's
// scale.
void TOutputChart::SetAxesOf(int k, QCPAxis* keys, QCPAxis* values) {
    for (TRunGraphs& run : FRuns) {
        QCPGraph* graph = run.Graphs[static_cast<std::size_t>(k - 1)];
        graph->setKeyAxis(keys);
        graph->setValueAxis(values);
    }
    for (QCPAbstractPlottable* p : {static_cast<QCPAbstractPlottable*>(Observed(k)),
                                    static_cast<QCPAbstractPlottable*>(ObservedErrors(k))}) {
        p->setKeyAxis(keys);
        p->setValueAxis(values);
    }
}

// Brings the panels in line with the series now drawn. With series 1, 3 and 4, two new panels hold
// 1 and 3, and the main panel at the bottom holds 4. The arrangement is rebuilt when that list
// differs from FPanelSeries, while the titles are set on each call.
void TOutputChart::LayoutPanels() {
    QList<int> wanted;
    if (FPanels)
        for (int k = 1; k <= MaxSeries; ++k)
            if (SeriesDrawn(k)) wanted << k;
    if (wanted.size() <= 1) wanted.clear(); // one series: one panel, the main one
    if (wanted != FPanelSeries) {
        // Every series back on the main axes before the other panels go, and the main axis
        // rect back in its place beside the legend.
        for (int k = 1; k <= MaxSeries; ++k) SetAxesOf(k, xAxis, yAxis);
        if (FPanelGrid != nullptr) {
            // The main rect has to leave the grid before the grid is removed, since removing a
            // layout deletes the elements still in it.
            FPanelGrid->take(FMainRect);
            FPanelGrid->simplify();
            plotLayout()->remove(FPanelGrid); // with the other panels
            FPanelGrid = nullptr;
            FExtraRects.clear();
            plotLayout()->addElement(1, 0, FMainRect);
            FMainRect->setMarginGroup(QCP::msLeft | QCP::msRight, nullptr);
        }
        if (!wanted.isEmpty()) {
            // One margin group is kept for all later layouts. It gives the stacked panels equal
            // left and right margins, so equal x values line up from panel to panel.
            if (FMargins == nullptr) FMargins = new QCPMarginGroup(this);
            // The panels stacked in a grid of their own, so that the legend beside them
            // takes no height from any one of them.
            plotLayout()->take(FMainRect);
            plotLayout()->simplify();
            FPanelGrid = new QCPLayoutGrid;
            plotLayout()->addElement(1, 0, FPanelGrid);
            FPanelGrid->setRowSpacing(0);
            FMainRect->setMarginGroup(QCP::msLeft | QCP::msRight, FMargins);
            // The first series at the top; the last on the main panel at the bottom, which
            // keeps the x axis's title.
            for (qsizetype i = 0; i + 1 < wanted.size(); ++i) {
                auto* rect = new QCPAxisRect(this);
                // Under the graphs, as the main panel is (a new element lies on the current
                // layer, whose graphs its white would cover).
                rect->setLayer(QStringLiteral("background"));
                rect->setBackground(Qt::white);
                rect->axis(QCPAxis::atTop)->setVisible(false);
                rect->axis(QCPAxis::atRight)->setVisible(false);
                rect->setMarginGroup(QCP::msLeft | QCP::msRight, FMargins);
                FPanelGrid->addElement(static_cast<int>(i), 0, rect);
                QCPAxis* keys = rect->axis(QCPAxis::atBottom);
                connect(keys, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                        [this](const QCPRange& range) { ShareXRange(range); });
                FExtraRects << rect;
                SetAxesOf(wanted[i], keys, rect->axis(QCPAxis::atLeft));
            }
            FPanelGrid->addElement(static_cast<int>(wanted.size() - 1), 0, FMainRect);
        }
        FPanelSeries = wanted;
    }
    // Outside the rebuild because a title may change while the list of series stays the same.
    // Panel i belongs to wanted[i], and the last entry of wanted to the main panel.
    for (qsizetype i = 0; i < FExtraRects.size(); ++i)
        FExtraRects[i]
            ->axis(QCPAxis::atLeft)
            ->setLabel(FPanelTitles[static_cast<std::size_t>(wanted[i] - 1)]);
    if (!wanted.isEmpty())
        yAxis->setLabel(FPanelTitles[static_cast<std::size_t>(wanted.back() - 1)]);
}

void TOutputChart::ShareXRange(const QCPRange& range) {
    // Setting a range emits rangeChanged, which leads back here; the flag ends that recursion at
    // the first inner call.
    if (FSharingX) return;
    FSharingX = true;
    for (QCPAxisRect* rect : PanelRects()) {
        QCPAxis* keys = rect->axis(QCPAxis::atBottom);
        if (keys->range() != range) keys->setRange(range);
    }
    FSharingX = false;
}

QCPGraph* TOutputChart::Series(int k) const {
    if (k < 1 || k > MaxSeries) ThrowRangeError(k, 1, MaxSeries);
    return FRuns.front().Graphs[static_cast<std::size_t>(k - 1)];
}

// Creates the runs up to the one asked for: with just run 0 present, asking for run 3 adds runs 1,
// 2 and 3. A series number out of range or a negative run raises an error before anything is
// added.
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

// Unlike RunSeries, this adds no runs: a run that does not exist is simply not active. A series
// number out of range still raises an error.
bool TOutputChart::RunSeriesActive(int run, int k) const {
    if (k < 1 || k > MaxSeries) ThrowRangeError(k, 1, MaxSeries);
    if (run < 0 || run >= RunCount()) return false;
    return FRuns[static_cast<std::size_t>(run)].Active[static_cast<std::size_t>(k - 1)];
}

bool TOutputChart::ObservedActive(int k) const {
    // Called for its range check; the graph it returns is not needed.
    Observed(k);
    return FObservedActive[static_cast<std::size_t>(k - 1)];
}

void TOutputChart::UseMarkerImages(bool images) {
    FVectorMarkers = !images;
    Restyle();
}

void TOutputChart::SetDrawStyle(TDrawStyle style) {
    FDrawStyle = style;
    for (int run = 0; run < RunCount(); ++run)
        for (int k = 1; k <= MaxSeries; ++k) StyleGraph(run, k);
}

// Empties and hides the graphs but keeps them and their runs, so RunCount does not shrink and the
// next fill reuses them. The axes, bounds and panels are not touched until ApplyRanges.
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
    // `true` tells the container that the points are already sorted by x, so the caller must pass
    // them in rising order. PointAt searches this data by key and would miss points in an unsorted
    // set.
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
    // The deviations are matched to the points by position, so a list of another length cannot be
    // used and the observations are shown without bars.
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
    // Comes first because SetRanges gives each panel its range and has to see the final set of
    // panels.
    LayoutPanels();
    // The margins depend on the axes' lengths in pixels, and these on the tick labels of
    // the new ranges: lay the chart out with a first estimate, then set the ranges again.
    SetRanges();
    updateLayout();
    SetRanges();
}

void TOutputChart::SetRanges() {
    // The number of legend columns changes the width left for the data, which Widened needs in
    // pixels.
    FitLegend();
    // The range of the points drawn on a value axis (every axis: nullptr) along x or y: the
    // runs' series, the observations and their error bars.
    const auto dataRange = [this](bool keys, const QCPAxis* values, bool& any) {
        QCPRange data;
        any = false;
        // Joins the ranges of the visible plottables, on one value axis or on all of them. `any`
        // is reset at the start of each call and stays false when nothing has data, in which case
        // the callers fall back to 0 to 1.
        for (int i = 0; i < plottableCount(); ++i) {
            QCPAbstractPlottable* p = plottable(i);
            if (!p->visible() || (values != nullptr && p->valueAxis() != values)) continue;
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
        return data;
    };
    bool any = false;
    const QCPRange keys = dataRange(true, nullptr, any);
    // One x range from the data of all panels, so they show the same stretch even where one series
    // is shorter.
    QCPRange x = any ? Widened(keys, FMainRect->width()) : QCPRange(0.0, 1.0);
    const TAxisBounds& bx = Bounds(TAxis::axBottom);
    // A fixed bound replaces the widened end, so the axis stops exactly at the value given and the
    // other end stays automatic.
    if (bx.MinimumFixed) x.lower = bx.Minimum;
    if (bx.MaximumFixed) x.upper = bx.Maximum;
    for (QCPAxisRect* rect : PanelRects()) rect->axis(QCPAxis::atBottom)->setRange(x);
    // Each panel's values: its own data; the scale dialog's bounds on the single panel.
    const bool single = FExtraRects.isEmpty();
    for (QCPAxisRect* rect : PanelRects()) {
        QCPAxis* axis = rect->axis(QCPAxis::atLeft);
        // A single panel takes the values of every plottable; stacked panels each look at what is
        // drawn on their own axis.
        const QCPRange values = dataRange(false, single ? nullptr : axis, any);
        QCPRange y = any ? Widened(values, rect->height()) : QCPRange(0.0, 1.0);
        if (single) {
            const TAxisBounds& by = Bounds(TAxis::axLeft);
            if (by.MinimumFixed) y.lower = by.Minimum;
            if (by.MaximumFixed) y.upper = by.Maximum;
        }
        axis->setRange(y);
    }
}

// Wraps the legend into columns when its entries do not fit the chart's height. With a height of
// 460 and 20 pixels for an entry, (460 - 60) / 20 gives 20 rows, so 25 entries make a column of 20
// and one of 5. The estimate counts one line of text for an entry. A wrap of 0 means a single
// column.
void TOutputChart::FitLegend() {
    const int entries = legend->itemCount();
    const int entryHeight =
        std::max(legend->iconSize().height(), QFontMetrics(legend->font()).height()) + 4 +
        legend->rowSpacing();
    const int rows = std::max(1, (height() - 60) / std::max(1, entryHeight));
    const int wrap = entries > rows ? rows : 0;
    if (legend->wrap() != wrap) {
        legend->setWrap(wrap);
        // `true` also rearranges the entries already in the legend; otherwise the new wrap would
        // apply to later ones alone.
        legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
    }
}

void TOutputChart::AutomaticRange() {
    // Clears the flags but leaves the bound values themselves in place.
    for (TAxisBounds& b : FBounds) b.MinimumFixed = b.MaximumFixed = false;
    ApplyRanges();
    Redraw();
}

void TOutputChart::Redraw() {
    // A chart that is hidden or has no area is not painted. The flag remembers the request, and
    // showEvent carries it out, so callers may call Redraw at any time.
    FRedrawWhenShown = !isVisible() || width() <= 0 || height() <= 0;
    if (!FRedrawWhenShown) replot();
}

void TOutputChart::showEvent(QShowEvent* event) {
    QCustomPlot::showEvent(event);
    if (FRedrawWhenShown) Redraw();
}

std::optional<TChartHit> TOutputChart::PointAt(const QPointF& pos) const {
    std::optional<TChartHit> best;
    // Distances are compared as squares in pixels, which spares a square root for each point.
    double bestDistance = HitRadius * HitRadius;
    constexpr int Room = static_cast<int>(HitRadius);
    const auto search = [&](const QCPGraph* graph, int k, int run) {
        // In the graph's own panel.
        const QCPAxis* keys = graph->keyAxis();
        const QCPAxis* values = graph->valueAxis();
        if (keys == nullptr || values == nullptr ||
            !keys->axisRect()->rect().adjusted(-Room, -Room, Room, Room).contains(pos.toPoint()))
            return;
        // Turns the pixels to either side of the pointer into x values, so that just the points in
        // that strip are measured. The two may come out in either order on a reversed axis, hence
        // the min and max below.
        const double k1 = keys->pixelToCoord(pos.x() - HitRadius);
        const double k2 = keys->pixelToCoord(pos.x() + HitRadius);
        const QSharedPointer<QCPGraphDataContainer> data = graph->data();
        const auto end = data->findEnd(std::max(k1, k2), false);
        for (auto it = data->findBegin(std::min(k1, k2), false); it != end; ++it) {
            const double dx = keys->coordToPixel(it->key) - pos.x();
            const double dy = values->coordToPixel(it->value) - pos.y();
            const double distance = dx * dx + dy * dy;
            // The nearest point; of points equally near, the observation, then the current run.
            if (distance < bestDistance || (distance == bestDistance && !best)) {
                bestDistance = distance;
                // The run number tells the caller what was hit: -1 for an observation, 0 for the
                // current run and above 0 for a kept run.
                best = TChartHit{k, run, it->key, it->value, graph->name()};
            }
        }
    };
    // This search order settles ties: a later point replaces the best one when it is strictly
    // nearer, so observations win over run 0, and run 0 over the kept runs. A point exactly at
    // HitRadius counts while nothing else has been found.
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
    // A legend entry: its whole name.
    if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(layoutElementAt(pos)))
        if (entry->plottable() != nullptr) return entry->plottable()->name();
    const std::optional<TChartHit> hit = PointAt(pos);
    if (!hit) return {};
    // FXName, when set, stands in for the axis title in the tooltip.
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
    // The two flags have opposite senses: drawing outlines means not using images. Each switch
    // restyles the whole chart.
    UseMarkerImages(!vector);
}

void TOutputChart::mouseDoubleClickEvent(QMouseEvent* event) {
    QCustomPlot::mouseDoubleClickEvent(event);
    // Besides undoing zoom and drag, this releases the fixed bounds of the axes.
    if (event->button() == Qt::LeftButton) AutomaticRange();
}

void TOutputChart::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    // With a button held the mouse is dragging the chart, so no tooltip is looked up.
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
        // Moves by a share of the visible span: with 0 to 50 shown, a share of -0.1 gives -5 to
        // 45.
        axis->moveRange(axis->range().size() * share);
        Redraw();
    };
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus: {
        // The factors are each other's inverse, so one step in and one step out restore the range.
        // Zooming in turns 0 to 100 into 10 to 90, about the middle.
        const double factor = event->key() == Qt::Key_Minus ? 1.25 : 0.8;
        // The change reaches the x axes of the other panels through ShareXRange.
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
        // Keys without a meaning here go on to the base class, so that the dialog or window around
        // the chart can still act on them.
        QCustomPlot::keyPressEvent(event);
    }
}

} // namespace orvane
