// The display window's chart as numbers: for each chosen series of the output table its
// title, its units and its points in x order, as actual values, as relative change (y / y0)
// or as cumulative change (y - y0), with the units of the left axis and the message the user
// must see; and which columns hold only the model's "not computed" marker. Core code: the
// window only draws what this gives.
#pragma once

#include "run/outputtable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The value every evaluation of the model gives each process before computing it: a
// process that is never computed keeps it, in every row of the output table. The chart
// shows no such value.
inline constexpr double NotComputedValue = -999.0;

// How the chart shows the values: the display window's "Plot values as" items, by index.
enum class TChartValues : int {
    Actual = 0,     // y
    Relative = 1,   // y / y0
    Cumulative = 2, // y - y0
};

// Relative values were asked for but a series' y0 is zero: the chart shows actual values.
inline constexpr std::string_view RelativeY0ZeroMessage =
    "Unable to display relative values because y0 is zero. Displaying actual values instead.";

struct TChartPoint {
    double X = 0.0;
    double Y = 0.0;
    bool operator==(const TChartPoint&) const = default;
};

struct TChartSeries {
    std::string Title;               // the column's name (row 1)
    std::string Units;               // the column's units (row 2)
    std::vector<TChartPoint> Points; // sorted by x; rows of equal x in table order
};

struct TChartData {
    std::string XTitle; // the x column's name: the bottom axis's title
    // The values the points are: Relative falls back to Actual when a y0 is zero.
    TChartValues Values = TChartValues::Actual;
    std::vector<TChartSeries> Series; // in the order asked for
    // The units the left axis names: those of every series when all of them share the same
    // (not empty) units; empty for relative values, which have none, and with no series.
    std::string YUnits;
    // A message for the user (information), empty when there is none.
    std::string Message;
};

// The chart of the series named `ySeries` against the series named `xSeries` (names as in
// the table's row 1; GetColumnNumber finds the column). Values are the cells as the table
// shows them (ShownValue); NotComputedValue in a process column is no value. A row whose x
// is no value or not a finite number gives no point; the others are ordered by x, stably.
// y0 is a series' first value in table order (its first data row's unless the model had not
// computed it there), whatever x is in that row; a series without any value has no y0 and
// no points. Relative values need a y0 other than zero in every series that has one:
// otherwise Message says so and every series shows actual values. A point whose value
// (y, y / y0 or y - y0) is no value or not finite is left out. An empty table gives series
// without points. A name that is no column's raises ERangeError.
TChartData ChartData(const TOutputTable& table, const std::string& xSeries,
                     const std::vector<std::string>& ySeries, TChartValues values);

// Whether column col holds no value the model computed: a process column in which every
// data row holds NotComputedValue. In an empty table no column does.
bool HoldsNoComputedValue(const TOutputTable& table, std::int32_t col);

// A data cell's value as the table shows it: rounded to the digits of its text (the time
// to 15 significant digits, every other column to 8).
double ShownValue(const TOutputTable& table, std::int32_t col, std::int32_t row);

} // namespace orvane
