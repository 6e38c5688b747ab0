// Goodness of fit: the model's values at the times of observations, by linear interpolation
// between the output rows around each, and how well they match the observed values (mean
// bias, RMSE, normalised RMSE, Nash-Sutcliffe and Kling-Gupta efficiency, R squared).
// docs/fit.md gives the formulas. Every sum runs in the order of the observation times, so
// the results are the same to the bit from run to run.
#pragma once

#include "files/observations.h"
#include "run/outputtable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// The rows of a run as a fit reads them: the time and one value of rows 0..Count()-1, in
// the order the run stored them. A view holds no data of its own and never allocates; what
// it looks at must outlive it.
class TSeriesView {
public:
    // Column `column` (0..ColCount()-1; 0 is the time) of the table's data rows, against its time
    // column. Raises ERangeError for a column the table does not have.
    TSeriesView(const TOutputTable& table, std::int32_t column);
    // `count` rows of plain arrays: row k's time is times[k * timeStride] and its value
    // values[k * valueStride] (strides in elements, as in a row-major numpy array).
    TSeriesView(const double* times, std::ptrdiff_t timeStride, const double* values,
                std::ptrdiff_t valueStride, std::size_t count);

    std::size_t Count() const { return FCount; }
    double Time(std::size_t row) const {
        return FTable != nullptr ? FTable->Value(0, FirstRow(row))
                                 : FTimes[static_cast<std::ptrdiff_t>(row) * FTimeStride];
    }
    double Value(std::size_t row) const {
        return FTable != nullptr ? FTable->Value(FColumn, FirstRow(row))
                                 : FValues[static_cast<std::ptrdiff_t>(row) * FValueStride];
    }

private:
    static std::int32_t FirstRow(std::size_t row) {
        return TOutputTable::FirstRow + static_cast<std::int32_t>(row);
    }

    const TOutputTable* FTable = nullptr;
    std::int32_t FColumn = 0;
    const double* FTimes = nullptr;
    const double* FValues = nullptr;
    std::ptrdiff_t FTimeStride = 1;
    std::ptrdiff_t FValueStride = 1;
    std::size_t FCount = 0;
};

// Raises std::invalid_argument, naming the row (from 1), when a row's time is not a finite
// number or lies before the time of the row above it. Interpolation needs rows in time
// order, as a run stores them.
void CheckRowTimes(const TSeriesView& rows);

// The observations that lie within the rows: times[First, First + Count).
struct TInsideRows {
    std::size_t First = 0;
    std::size_t Count = 0;
};

// The model's values at observation times: for times (finite, never decreasing) within
// [first row's time, last row's time], modelled[k - First] receives the value at times[k]:
// the value of the row at that very time (the first such row), otherwise the straight line
// between the two rows around it, v0 + (v1 - v0) * ((t - t0) / (t1 - t0)). Times before the
// first row or after the last are left out. `modelled` needs room for times.size() values.
// The rows must be in time order (CheckRowTimes). Raises std::invalid_argument for times
// that are not finite or decrease, or for too little room. Never allocates.
TInsideRows InterpolateAt(const TSeriesView& rows, std::span<const double> times,
                          std::span<double> modelled);

// How well modelled values match observed ones. A statistic that is not defined for the
// values (see docs/fit.md: no pair, a single pair, observations or model values without
// variance, observations whose mean is zero) is NaN.
struct TFitStatistics {
    std::int64_t N = 0;       // pairs compared
    std::int64_t LeftOut = 0; // observations outside the run's rows
    double Bias = Undefined;  // mean of modelled - observed
    double Rmse = Undefined;  // root of the mean squared difference
    double Nrmse = Undefined; // Rmse / |mean observed|
    double Nse = Undefined;   // Nash-Sutcliffe efficiency
    double Kge = Undefined;   // Kling-Gupta efficiency (2009)
    double R2 = Undefined;    // squared Pearson correlation

    static constexpr double Undefined = std::numeric_limits<double>::quiet_NaN();
};

// The statistics of a fit in the one order that every table, file and front end gives them.
struct TFitStatisticField {
    const char* Key;         // "rmse": the name in CSV and JSON files and in Python
    const char* Heading;     // "RMSE": the heading of a text table
    const char* Label;       // the heading in a window (UTF-8: "R\u00b2")
    const char* Description; // what it says, for a tooltip
    double TFitStatistics::*Member;
};
inline constexpr std::array<TFitStatisticField, 6> FitStatisticFields{{
    {"bias", "Bias", "Bias", "mean bias: the model's values less the observed ones, on average",
     &TFitStatistics::Bias},
    {"rmse", "RMSE", "RMSE", "root mean squared error", &TFitStatistics::Rmse},
    {"nrmse", "NRMSE", "NRMSE", "RMSE divided by the mean of the observations",
     &TFitStatistics::Nrmse},
    {"nse", "NSE", "NSE", "Nash-Sutcliffe efficiency (1 is a perfect fit)", &TFitStatistics::Nse},
    {"kge", "KGE", "KGE", "Kling-Gupta efficiency (1 is a perfect fit)", &TFitStatistics::Kge},
    {"r2", "R2", "R\u00b2", "squared correlation of the model's and the observed values",
     &TFitStatistics::R2},
}};

// The statistics of pairs (modelled[k], observed[k]) (spans of one length; otherwise
// std::invalid_argument), summed in their order. LeftOut is 0.
TFitStatistics FitStatistics(std::span<const double> modelled, std::span<const double> observed);

// One variable: the model's values at the observation times (InterpolateAt, into
// `scratch`, which is resized as needed and can be reused from call to call), then their
// statistics against the observed values of the times within the rows. times and
// observed have one length.
TFitStatistics FitSeries(const TSeriesView& rows, std::span<const double> times,
                         std::span<const double> observed, std::vector<double>& scratch);

// The fit of one observed variable.
struct TVariableFit {
    TColumnEntry Variable; // column, symbol, name and units
    TFitStatistics Fit;
};

// Every variable of the observations against the table's rows, in the observations' order.
// Raises std::invalid_argument when the table's times are not in order (CheckRowTimes) or
// ERangeError for a variable whose column the table does not have.
std::vector<TVariableFit> FitObservations(const TOutputTable& table,
                                          const TObservations& observations);

} // namespace orvane
