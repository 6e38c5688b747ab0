#include "run/chartdata.h"

#include "model/numtext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace orvane {

namespace {

constexpr int TimeDigits = 15; // significant digits of the time column's text
constexpr int ValueDigits = 8; // of every other column's

} // namespace

double ShownValue(const TOutputTable& table, std::int32_t col, std::int32_t row) {
    char text[MaxNumberText];
    const char* end =
        FormatGeneralTo(text, table.Value(col, row), col == 0 ? TimeDigits : ValueDigits);
    double value = 0.0;
    if (!TryStrToFloat(std::string_view(text, static_cast<std::size_t>(end - text)), value))
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

TChartData ChartData(const TOutputTable& table, const std::string& xSeries,
                     const std::vector<std::string>& ySeries, TChartValues values) {
    TChartData chart;
    const std::int32_t rows = table.DataRowCount();
    const std::int32_t first = TOutputTable::FirstRow;

    // The columns; a name that is no column's gives column -1, which the table refuses.
    const std::int32_t xCol = table.GetColumnNumber(xSeries);
    chart.XTitle = table.Cell(xCol, 1);
    std::vector<std::int32_t> yCols;
    yCols.reserve(ySeries.size());
    chart.Series.resize(ySeries.size());
    for (std::size_t k = 0; k < ySeries.size(); ++k) {
        const std::int32_t col = table.GetColumnNumber(ySeries[k]);
        chart.Series[k].Title = table.Cell(col, 1);
        chart.Series[k].Units = table.Cell(col, 2);
        yCols.push_back(col);
    }

    // Relative values need a first value other than zero in every series; an empty table
    // has no first value and gives series without points.
    chart.Values = values;
    if (values == TChartValues::Relative && rows > 0) {
        for (const std::int32_t col : yCols) {
            if (ShownValue(table, col, first) == 0.0) {
                chart.Message = RelativeY0ZeroMessage;
                chart.Values = TChartValues::Actual;
                break;
            }
        }
    }

    // The x values, and the order of the rows by x (time order when x grows with it).
    std::vector<double> xs(static_cast<std::size_t>(rows));
    std::vector<std::int32_t> order;
    order.reserve(static_cast<std::size_t>(rows));
    for (std::int32_t r = 0; r < rows; ++r) {
        const double x = ShownValue(table, xCol, first + r);
        xs[static_cast<std::size_t>(r)] = x;
        if (std::isfinite(x)) order.push_back(r);
    }
    const auto byX = [&xs](std::int32_t a, std::int32_t b) {
        return xs[static_cast<std::size_t>(a)] < xs[static_cast<std::size_t>(b)];
    };
    if (!std::is_sorted(order.begin(), order.end(), byX))
        std::stable_sort(order.begin(), order.end(), byX);

    const TChartValues mode = chart.Values;
    for (std::size_t k = 0; k < yCols.size(); ++k) {
        const std::int32_t yCol = yCols[k];
        const double y0 = rows > 0 ? ShownValue(table, yCol, first) : 0.0;
        std::vector<TChartPoint>& points = chart.Series[k].Points;
        points.reserve(order.size());
        for (const std::int32_t r : order) {
            const double y = ShownValue(table, yCol, first + r);
            const double v = mode == TChartValues::Actual     ? y
                             : mode == TChartValues::Relative ? y / y0
                                                              : y - y0;
            if (std::isfinite(v)) points.push_back({xs[static_cast<std::size_t>(r)], v});
        }
    }

    // The left axis names the units when every series shares them; relative values have none.
    if (mode != TChartValues::Relative && !chart.Series.empty()) {
        const std::string& units = chart.Series.front().Units;
        const bool shared = std::all_of(chart.Series.begin(), chart.Series.end(),
                                        [&](const TChartSeries& s) { return s.Units == units; });
        if (shared) chart.YUnits = units;
    }
    return chart;
}

} // namespace orvane
