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

double Shown(double value, std::int32_t col) {
    char text[MaxNumberText];
    const char* end = FormatGeneralTo(text, value, col == 0 ? TimeDigits : ValueDigits);
    double shown = 0.0;
    if (!TryStrToFloat(std::string_view(text, static_cast<std::size_t>(end - text)), shown))
        return std::numeric_limits<double>::quiet_NaN();
    return shown;
}

// The values of one column as the chart takes them: each row's value as the table shows
// it, or none where the model did not compute it.
class TColumnValues {
public:
    TColumnValues(const TOutputTable& table, std::int32_t col)
        : FTable(table), FCol(col), FMarked(table.IsProcessColumn(col)) {}

    // Data row r (0 for the first): false when it holds no value.
    bool Get(std::int32_t r, double& value) const {
        const double stored = FTable.Value(FCol, TOutputTable::FirstRow + r);
        if (FMarked && stored == NotComputedValue) return false;
        value = Shown(stored, FCol);
        return true;
    }

private:
    const TOutputTable& FTable;
    std::int32_t FCol;
    bool FMarked; // a process column, where NotComputedValue is no value
};

} // namespace

double ShownValue(const TOutputTable& table, std::int32_t col, std::int32_t row) {
    return Shown(table.Value(col, row), col);
}

bool HoldsNoComputedValue(const TOutputTable& table, std::int32_t col) {
    if (!table.IsProcessColumn(col) || table.DataRowCount() == 0) return false;
    for (std::int32_t row = TOutputTable::FirstRow; row < table.RowCount(); ++row)
        if (table.Value(col, row) != NotComputedValue) return false;
    return true;
}

TChartData ChartData(const TOutputTable& table, const std::string& xSeries,
                     const std::vector<std::string>& ySeries, TChartValues values) {
    TChartData chart;
    const std::int32_t rows = table.DataRowCount();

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

    // y0: each series' first value, in table order. A process that the model had not computed
    // in the first rows (its cells hold the marker) takes its first computed value instead,
    // so that the marker never enters y / y0 or y - y0; a series without any computed value
    // has no y0 and no points, and needs none.
    std::vector<double> y0s(yCols.size(), 0.0);
    std::vector<bool> hasY0(yCols.size(), false);
    for (std::size_t k = 0; k < yCols.size(); ++k) {
        const TColumnValues column(table, yCols[k]);
        for (std::int32_t r = 0; r < rows && !hasY0[k]; ++r) hasY0[k] = column.Get(r, y0s[k]);
    }

    // Relative values need a y0 other than zero in every series; an empty table has no y0
    // and gives series without points.
    chart.Values = values;
    if (values == TChartValues::Relative) {
        for (std::size_t k = 0; k < yCols.size(); ++k) {
            if (hasY0[k] && y0s[k] == 0.0) {
                chart.Message = RelativeY0ZeroMessage;
                chart.Values = TChartValues::Actual;
                break;
            }
        }
    }

    // The x values, and the order of the rows by x (time order when x grows with it). A row
    // whose x the model did not compute gives no point.
    std::vector<double> xs(static_cast<std::size_t>(rows));
    std::vector<std::int32_t> order;
    order.reserve(static_cast<std::size_t>(rows));
    const TColumnValues xColumn(table, xCol);
    for (std::int32_t r = 0; r < rows; ++r) {
        double& x = xs[static_cast<std::size_t>(r)];
        if (xColumn.Get(r, x) && std::isfinite(x)) order.push_back(r);
    }
    const auto byX = [&xs](std::int32_t a, std::int32_t b) {
        return xs[static_cast<std::size_t>(a)] < xs[static_cast<std::size_t>(b)];
    };
    if (!std::is_sorted(order.begin(), order.end(), byX))
        std::stable_sort(order.begin(), order.end(), byX);

    const TChartValues mode = chart.Values;
    for (std::size_t k = 0; k < yCols.size(); ++k) {
        if (!hasY0[k]) continue;
        const TColumnValues column(table, yCols[k]);
        const double y0 = y0s[k];
        std::vector<TChartPoint>& points = chart.Series[k].Points;
        points.reserve(order.size());
        for (const std::int32_t r : order) {
            double y = 0.0;
            if (!column.Get(r, y)) continue;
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
