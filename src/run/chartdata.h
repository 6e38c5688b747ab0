// The display window's chart as numbers: for each chosen series of the output table its
// title, its units and its points in x order, as actual values, as relative change (y / y0)
// or as cumulative change (y - y0), with the units of the left axis and the message the user
// must see; and which columns hold only the model's "not computed" marker. The same for
// several runs side by side, with the observations of the series drawn over them, and the
// shown series of several runs as one CSV text. Core code: the window only draws what this
// gives.
#pragma once

#include "files/observations.h"
#include "run/outputtable.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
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

// Relative values were asked for but the y0 of these series is zero: the chart shows actual
// values. "Unable to display relative values because y0 is zero for DOC and NH4. Displaying
// actual values instead."
std::string RelativeY0ZeroMessage(const std::vector<std::string>& series);

struct TChartPoint {
    double X = 0.0;
    double Y = 0.0;
    bool operator==(const TChartPoint&) const = default;
};

struct TChartSeries {
    std::string Title;               // the column's name (row 1)
    std::string Units;               // the column's units (row 2)
    std::vector<TChartPoint> Points; // sorted by x; rows of equal x in table order
    bool HasY0 = false;              // the series has a first value (see ChartData)
    double Y0 = 0.0;                 // that value, as the table shows it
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
    // Relative values were asked for: the series whose y0 is zero, in the order asked for.
    std::vector<std::string> ZeroY0;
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

// ---------------------------------------------------------------------------------------
// Several runs
// ---------------------------------------------------------------------------------------

// One run of a chart of several runs: its name and its rows.
struct TChartRun {
    std::string Name;
    const TOutputTable* Table = nullptr;
    // Not 0: the run's rows never change (a kept run), and a TChartCache may keep its series
    // under this key.
    std::uint64_t Key = 0;
};

// Chart series of runs whose rows never change, kept to be drawn again without being
// computed anew: each under its run's key, the x and y series' names and the values it holds.
class TChartCache {
public:
    const TChartSeries* Find(std::uint64_t key, const std::string& x, const std::string& y,
                             TChartValues values) const;
    void Store(std::uint64_t key, const std::string& x, const std::string& y, TChartValues values,
               const TChartSeries& series);
    // Forgets the series of every run whose key is not among `keys`.
    void KeepOnly(const std::vector<std::uint64_t>& keys);
    std::size_t Size() const { return FSeries.size(); }

private:
    std::map<std::tuple<std::uint64_t, std::string, std::string, int>, TChartSeries> FSeries;
};

// The observed values of one series as the chart draws them, in the values the chart shows.
struct TChartObserved {
    std::vector<TChartPoint> Points; // in time order
    std::vector<double> Sd;          // one per point when the file gives standard deviations
                                     // for the series (NaN where a row gives none); else empty
};

struct TRunsChartData {
    std::string XTitle; // the x series' name
    std::string XUnits; // and its units
    TChartValues Values = TChartValues::Actual;
    std::vector<std::string> Titles; // the series' names, in the order asked for
    std::vector<std::string> Units;  // and their units
    // Runs[r][k]: series k of run r, as ChartData gives it.
    std::vector<std::vector<TChartSeries>> Runs;
    // Observed[k]: the observations of series k (no points when there are none).
    std::vector<TChartObserved> Observed;
    // The distinct units of the series, in the order of the series; none for relative
    // values, which have no units.
    std::vector<std::string> YUnits;
    std::string Message;
};

// The chart of the series `ySeries` against `xSeries` for every run (no run: an empty
// chart), each run's points as ChartData gives them. Relative values need a y0 other than zero in
// every series of every run; otherwise every run shows actual values and the message names the
// series. With observations and x the time (column 0), each series that the observations name gets
// their values at their times: the observed value itself, divided by y0 or less y0 (the first run's
// that has one) as the chart's values are; standard deviations are divided by |y0| for
// relative values. An observation whose value is not finite in these terms is left out. A
// name that is no column's raises ERangeError. With a cache, the series of runs with a key
// are taken from it when it holds them, and stored in it when computed.
TRunsChartData ChartRunsData(const std::vector<TChartRun>& runs, const std::string& xSeries,
                             const std::vector<std::string>& ySeries, TChartValues values,
                             const TObservations* observations, TChartCache* cache = nullptr);

// The series `ySeries` of every run as CSV text, with their observations: the header "Time
// [days]", then "<series> [<units>] (<run>)" for each series and run (series by series, the
// runs in their order) and, for a series observed, "<series> observed [<units>]" (and
// "<series> observed sd [<units>]" with sds), in plain ASCII; then one line per time of any
// run or observation, in increasing order (a time that a run holds twice gives two lines),
// with each run's stored value at that time and the observation of that time: 17
// significant digits, empty where the run has no row at that time, the model did not compute
// the value or nothing was observed. Lines end with CR LF; a field that holds a comma, a
// double quote or a line break is quoted. A name that is no column's raises ERangeError.
std::string ShownSeriesCsv(const std::vector<TChartRun>& runs,
                           const std::vector<std::string>& ySeries,
                           const TObservations* observations = nullptr);

// Whether column col holds no value the model computed: a process column in which every
// data row holds NotComputedValue. In an empty table no column does.
bool HoldsNoComputedValue(const TOutputTable& table, std::int32_t col);

// A data cell's value as the table shows it: rounded to the digits of its text (the time
// to 15 significant digits, every other column to 8).
double ShownValue(const TOutputTable& table, std::int32_t col, std::int32_t row);

} // namespace orvane
