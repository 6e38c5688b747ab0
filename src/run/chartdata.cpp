#include "run/chartdata.h"

#include "model/numtext.h"
#include "model/text.h"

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

// "A", "A and B", "A, B and C".
std::string NameList(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) text += k + 1 == names.size() ? " and " : ", ";
        text += names[k];
    }
    return text;
}

// A total order of times in which NaN comes last and equals NaN.
bool TimeBefore(double a, double b) {
    if (std::isnan(b)) return !std::isnan(a);
    if (std::isnan(a)) return false;
    return a < b;
}

} // namespace

std::string RelativeY0ZeroMessage(const std::vector<std::string>& series) {
    return "Unable to display relative values because y0 is zero for " + NameList(series) +
           ". Displaying actual values instead.";
}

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
    for (std::size_t k = 0; k < yCols.size(); ++k) {
        chart.Series[k].HasY0 = hasY0[k];
        chart.Series[k].Y0 = y0s[k];
    }
    if (values == TChartValues::Relative) {
        for (std::size_t k = 0; k < yCols.size(); ++k)
            if (hasY0[k] && y0s[k] == 0.0) chart.ZeroY0.push_back(chart.Series[k].Title);
        if (!chart.ZeroY0.empty()) {
            chart.Message = RelativeY0ZeroMessage(chart.ZeroY0);
            chart.Values = TChartValues::Actual;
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

const TChartSeries* TChartCache::Find(std::uint64_t key, const std::string& x, const std::string& y,
                                      TChartValues values) const {
    const auto it = FSeries.find({key, x, y, static_cast<int>(values)});
    return it == FSeries.end() ? nullptr : &it->second;
}

void TChartCache::Store(std::uint64_t key, const std::string& x, const std::string& y,
                        TChartValues values, const TChartSeries& series) {
    FSeries[{key, x, y, static_cast<int>(values)}] = series;
}

void TChartCache::KeepOnly(const std::vector<std::uint64_t>& keys) {
    std::erase_if(FSeries, [&](const auto& entry) {
        return std::find(keys.begin(), keys.end(), std::get<0>(entry.first)) == keys.end();
    });
}

namespace {

// One run's series as ChartData gives them, those of a run with a key taken from the cache
// where it holds them; `zero` marks the series whose y0 is zero when relative values were
// asked for.
std::vector<TChartSeries> RunSeries(const TChartRun& run, const std::string& xSeries,
                                    const std::vector<std::string>& ySeries, TChartValues values,
                                    TChartCache* cache, std::vector<bool>& zero) {
    std::vector<TChartSeries> series(ySeries.size());
    std::vector<std::string> missing;
    std::vector<std::size_t> where;
    for (std::size_t k = 0; k < ySeries.size(); ++k) {
        const TChartSeries* known = cache != nullptr && run.Key != 0
                                        ? cache->Find(run.Key, xSeries, ySeries[k], values)
                                        : nullptr;
        if (known != nullptr) {
            series[k] = *known;
        } else {
            missing.push_back(ySeries[k]);
            where.push_back(k);
        }
    }
    if (!missing.empty()) {
        TChartData computed = ChartData(*run.Table, xSeries, missing, values);
        for (std::size_t m = 0; m < missing.size(); ++m) {
            // Stored under the values they hold: actual ones when relative ones could not be.
            if (cache != nullptr && run.Key != 0)
                cache->Store(run.Key, xSeries, missing[m], computed.Values, computed.Series[m]);
            series[where[m]] = std::move(computed.Series[m]);
        }
    }
    if (values == TChartValues::Relative)
        for (std::size_t k = 0; k < series.size(); ++k)
            if (series[k].HasY0 && series[k].Y0 == 0.0) zero[k] = true;
    return series;
}

} // namespace

TRunsChartData ChartRunsData(const std::vector<TChartRun>& runs, const std::string& xSeries,
                             const std::vector<std::string>& ySeries, TChartValues values,
                             const TObservations* observations, TChartCache* cache) {
    TRunsChartData chart;
    chart.Values = values;
    if (runs.empty()) return chart;
    std::vector<bool> zero(ySeries.size(), false);
    for (const TChartRun& run : runs)
        chart.Runs.push_back(RunSeries(run, xSeries, ySeries, values, cache, zero));
    // Relative values need every run's y0 other than zero: otherwise all show actual values.
    if (values == TChartValues::Relative &&
        std::find(zero.begin(), zero.end(), true) != zero.end()) {
        chart.Values = TChartValues::Actual;
        std::vector<std::string> names;
        for (std::size_t k = 0; k < ySeries.size(); ++k)
            if (zero[k]) names.push_back(ySeries[k]);
        chart.Message = RelativeY0ZeroMessage(names);
        std::vector<bool> unused(ySeries.size(), false);
        for (std::size_t r = 0; r < runs.size(); ++r)
            chart.Runs[r] =
                RunSeries(runs[r], xSeries, ySeries, TChartValues::Actual, cache, unused);
    }

    // Titles and units: every run's table has the model's columns.
    const TOutputTable& table = *runs.front().Table;
    const std::int32_t xCol = table.GetColumnNumber(xSeries);
    chart.XTitle = table.Cell(xCol, 1);
    chart.XUnits = table.Cell(xCol, 2);
    std::vector<std::int32_t> yCols;
    for (const std::string& name : ySeries) {
        const std::int32_t col = table.GetColumnNumber(name);
        chart.Titles.push_back(table.Cell(col, 1));
        chart.Units.push_back(table.Cell(col, 2));
        yCols.push_back(col);
    }
    // Each units once in the left axis's title: "gCm-2" and "gC m-2" are the same units.
    const auto same = [](const std::string& a, const std::string& b) {
        std::string x, y;
        for (const char c : a)
            if (c != ' ') x += c;
        for (const char c : b)
            if (c != ' ') y += c;
        return x == y;
    };
    if (chart.Values != TChartValues::Relative)
        for (const std::string& units : chart.Units)
            if (!units.empty() &&
                std::none_of(chart.YUnits.begin(), chart.YUnits.end(),
                             [&](const std::string& u) { return same(u, units); }))
                chart.YUnits.push_back(units);

    // The observations, at their times: only against the time.
    chart.Observed.resize(ySeries.size());
    if (observations == nullptr || xCol != 0) return chart;
    for (std::size_t k = 0; k < ySeries.size(); ++k) {
        const TObservedVariable* observed = observations->Find(yCols[k]);
        if (observed == nullptr) continue;
        // y0 of the first run that has one.
        const TChartSeries* first = nullptr;
        for (const auto& run : chart.Runs)
            if (run[k].HasY0) {
                first = &run[k];
                break;
            }
        if (chart.Values != TChartValues::Actual && first == nullptr) continue;
        const double y0 = first != nullptr ? first->Y0 : 0.0;
        TChartObserved& o = chart.Observed[k];
        for (std::size_t i = 0; i < observed->Values.size(); ++i) {
            const double v = observed->Values[i];
            const double y = chart.Values == TChartValues::Actual     ? v
                             : chart.Values == TChartValues::Relative ? v / y0
                                                                      : v - y0;
            if (!std::isfinite(y) || !std::isfinite(observed->Times[i])) continue;
            o.Points.push_back({observed->Times[i], y});
            if (observed->HasSd) {
                const double sd = observed->Sd[i];
                o.Sd.push_back(chart.Values == TChartValues::Relative ? sd / std::abs(y0) : sd);
            }
        }
    }
    return chart;
}

std::string ShownSeriesCsv(const std::vector<TChartRun>& runs,
                           const std::vector<std::string>& ySeries,
                           const TObservations* observations) {
    // "microbeC [gCm-2]": a heading in plain ASCII around the units, which every spreadsheet
    // reads whatever its character set.
    const auto heading = [](const std::string& name, const std::string& units) {
        return units.empty() ? name : name + " [" + units + "]";
    };
    // The columns: for each series, each run's, then its observations (and their sds).
    struct TColumn {
        const TOutputTable* Table = nullptr; // a run's column; nullptr for observations
        std::size_t Run = 0;
        std::int32_t Col = 0;
        bool Marked = false; // a process column, where NotComputedValue is no value
        const TObservedVariable* Observed = nullptr;
        bool Sd = false;
    };
    std::vector<TColumn> columns;
    std::string text = "Time";
    if (!runs.empty()) text = CsvField(heading("Time", runs.front().Table->Cell(0, 2)));
    std::vector<double> observedTimes;
    for (const std::string& name : ySeries) {
        std::int32_t col = 0;
        std::string units;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const TOutputTable& table = *runs[r].Table;
            col = table.GetColumnNumber(name);
            units = table.Cell(col, 2);
            text += ',' + CsvField(heading(table.Cell(col, 1), units) + " (" + runs[r].Name + ")");
            columns.push_back({&table, r, col, table.IsProcessColumn(col)});
        }
        if (observations == nullptr || runs.empty()) continue;
        const TObservedVariable* observed = observations->Find(col);
        if (observed == nullptr) continue;
        text += ',' + CsvField(heading(name + " observed", units));
        columns.push_back({nullptr, 0, col, false, observed, false});
        if (observed->HasSd) {
            text += ',' + CsvField(heading(name + " observed sd", units));
            columns.push_back({nullptr, 0, col, false, observed, true});
        }
        observedTimes.insert(observedTimes.end(), observed->Times.begin(), observed->Times.end());
    }
    text += "\r\n";
    std::sort(observedTimes.begin(), observedTimes.end());
    observedTimes.erase(std::unique(observedTimes.begin(), observedTimes.end()),
                        observedTimes.end());

    // The runs' rows and the observation times merged by time: each line takes the next row
    // of every run at its time, and the observations at that very time.
    std::vector<std::int32_t> next(runs.size(), 0);
    std::vector<std::int32_t> rowOf(runs.size(), -1);
    std::size_t nextObserved = 0;
    char number[MaxNumberText];
    const auto append = [&](double value) {
        text.append(number, FormatGeneralTo(number, value, 17));
    };
    while (true) {
        bool any = false;
        double time = 0.0;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (next[r] >= runs[r].Table->DataRowCount()) continue;
            const double t = runs[r].Table->Value(0, TOutputTable::FirstRow + next[r]);
            if (!any || TimeBefore(t, time)) time = t;
            any = true;
        }
        if (nextObserved < observedTimes.size() &&
            (!any || TimeBefore(observedTimes[nextObserved], time))) {
            time = observedTimes[nextObserved];
            any = true;
        }
        if (!any) break;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            rowOf[r] = -1;
            if (next[r] >= runs[r].Table->DataRowCount()) continue;
            const double t = runs[r].Table->Value(0, TOutputTable::FirstRow + next[r]);
            if (!TimeBefore(t, time) && !TimeBefore(time, t))
                rowOf[r] = TOutputTable::FirstRow + next[r]++;
        }
        // The observations of this time go on its first line.
        const bool observedHere =
            nextObserved < observedTimes.size() && observedTimes[nextObserved] == time;
        if (observedHere) ++nextObserved;
        append(time);
        for (const TColumn& c : columns) {
            text += ',';
            if (c.Observed != nullptr) {
                if (!observedHere) continue;
                const auto at =
                    std::lower_bound(c.Observed->Times.begin(), c.Observed->Times.end(), time);
                if (at == c.Observed->Times.end() || *at != time) continue;
                const auto k = static_cast<std::size_t>(at - c.Observed->Times.begin());
                const double value = c.Sd ? c.Observed->Sd[k] : c.Observed->Values[k];
                if (!std::isnan(value)) append(value);
                continue;
            }
            if (rowOf[c.Run] < 0) continue;
            const double value = c.Table->Value(c.Col, rowOf[c.Run]);
            if (c.Marked && value == NotComputedValue) continue;
            append(value);
        }
        text += "\r\n";
    }
    return text;
}

} // namespace orvane
