/*
 * Compares a run's output with observations. FitObservations checks the row times once, then
 * FitSeries takes each observed variable in turn: InterpolateAt gives the modelled values at the
 * observation times that the rows span, and FitStatistics turns the pairs into measures of fit.
 * Rows and observation times must both be in ascending order, since the searches rely on it; equal
 * neighbours are allowed. Observations outside the rows' span are counted, not extrapolated.
 */
#include "analysis/fit.h"

#include "model/numtext.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvane {

namespace {

std::string RowText(std::size_t row) {
    return "row " + std::to_string(row + 1);
}

void CheckTimes(std::span<const double> times) {
    for (std::size_t k = 0; k < times.size(); ++k) {
        if (!std::isfinite(times[k]))
            throw std::invalid_argument("observation time " + std::to_string(k + 1) +
                                        " is not a finite number");
        if (k > 0 && times[k] < times[k - 1])
            throw std::invalid_argument("the observation times decrease at observation " +
                                        std::to_string(k + 1));
    }
}

// The first row at or after `lo` whose time is not below t, when every row before `lo` lies
// below t: steps of growing length from `lo`, then halving. `rows.Count()` when none.
std::size_t FirstRowFrom(const TSeriesView& rows, std::size_t lo, double t) {
    // The cost grows with the logarithm of the distance moved, not with the table's length. With
    // row times 0 to 9, lo = 0 and t = 5.5, it looks at rows 0, 2 and 5, runs past the end at 10,
    // and halves the stretch from 6 to 10 down to row 6.
    const std::size_t n = rows.Count();
    std::size_t hi = lo;
    std::size_t step = 1;
    while (hi < n && rows.Time(hi) < t) {
        lo = hi + 1;
        hi = lo + step;
        step *= 2;
    }
    hi = std::min(hi, n);
    // Rows before lo lie below t; row hi (if any) does not.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (rows.Time(mid) < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

// The view keeps a pointer to the table and the row count of this moment, so the table must
// outlive it and rows added later are not seen.
TSeriesView::TSeriesView(const TOutputTable& table, std::int32_t column)
    : FTable(&table), FColumn(column), FCount(static_cast<std::size_t>(table.DataRowCount())) {
    if (column < 0 || column >= table.ColCount()) ThrowRangeError(column, 0, table.ColCount() - 1);
}

TSeriesView::TSeriesView(const double* times, std::ptrdiff_t timeStride, const double* values,
                         std::ptrdiff_t valueStride, std::size_t count)
    : FTimes(times), FValues(values), FTimeStride(timeStride), FValueStride(valueStride),
      FCount(count) {}

// InterpolateAt does not check the rows itself, so a caller with unchecked rows runs this first. A
// NaN needs the test of its own, as it would pass the comparison with the previous time.
void CheckRowTimes(const TSeriesView& rows) {
    double previous = 0.0;
    for (std::size_t k = 0; k < rows.Count(); ++k) {
        const double t = rows.Time(k);
        if (!std::isfinite(t))
            throw std::invalid_argument("the time of " + RowText(k) + " is not a finite number");
        if (k > 0 && t < previous)
            throw std::invalid_argument("the time of " + RowText(k) + ", " + FormatGeneral(t, 15) +
                                        ", lies before the time of the " + "row above it, " +
                                        FormatGeneral(previous, 15) +
                                        "; the rows must be in time order");
        previous = t;
    }
}

TInsideRows InterpolateAt(const TSeriesView& rows, std::span<const double> times,
                          std::span<double> modelled) {
    // Room is asked for all the times, though just those inside the rows are written, packed from
    // the front.
    if (modelled.size() < times.size())
        throw std::invalid_argument("room for " + std::to_string(modelled.size()) +
                                    " values; there are " + std::to_string(times.size()) +
                                    " times");
    CheckTimes(times);
    const std::size_t n = rows.Count();
    if (n == 0 || times.empty()) return {0, 0};
    const double firstTime = rows.Time(0);
    const double lastTime = rows.Time(n - 1);
    // Both ends of the rows' span count as inside: rows from 0 to 10 and times -1, 0, 4, 10, 12
    // give first = 1 and end = 4, so three values.
    const auto first = static_cast<std::size_t>(
        std::lower_bound(times.begin(), times.end(), firstTime) - times.begin());
    const auto end = static_cast<std::size_t>(
        std::upper_bound(times.begin(), times.end(), lastTime) - times.begin());
    if (end <= first) return {first, 0};

    std::size_t row = 0; // every row before it lies below the current observation time
    for (std::size_t k = first; k < end; ++k) {
        const double t = times[k];
        // The times do not decrease, so the search can go on from the last row found instead of
        // starting over.
        row = std::min(FirstRowFrom(rows, row, t), n - 1);
        const double t1 = rows.Time(row);
        double value = 0.0;
        // An exact hit takes the row's own value, the first such row when several share the time.
        // Otherwise the row above lies strictly below t, so t1 - t0 cannot be zero; row 0 has no
        // row above it.
        if (t1 == t || row == 0) {
            value = rows.Value(row);
        } else {
            const double t0 = rows.Time(row - 1);
            const double v0 = rows.Value(row - 1);
            const double v1 = rows.Value(row);
            // Between 10 at time 2 and 20 at time 4, time 2.5 gives 10 + 10 * 0.25 = 12.5.
            value = v0 + (v1 - v0) * ((t - t0) / (t1 - t0));
        }
        modelled[k - first] = value;
    }
    return {first, end - first};
}

TFitStatistics FitStatistics(std::span<const double> modelled, std::span<const double> observed) {
    if (modelled.size() != observed.size())
        throw std::invalid_argument(std::to_string(modelled.size()) + " modelled and " +
                                    std::to_string(observed.size()) +
                                    " observed values: they come in pairs");
    TFitStatistics s;
    const std::size_t count = observed.size();
    s.N = static_cast<std::int64_t>(count);
    // Without pairs the means would divide by zero; the measures keep their initial values, as
    // does any measure below whose condition fails.
    if (count == 0) return s;
    const auto n = static_cast<double>(count);

    double sumDiff = 0.0, sumSquares = 0.0, sumObserved = 0.0, sumModelled = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        // Modelled minus observed, so a positive bias means that the model runs high.
        const double d = modelled[k] - observed[k];
        sumDiff += d;
        sumSquares += d * d;
        sumObserved += observed[k];
        sumModelled += modelled[k];
    }
    const double meanObserved = sumObserved / n;
    const double meanModelled = sumModelled / n;
    s.Bias = sumDiff / n;
    s.Rmse = std::sqrt(sumSquares / n);
    if (meanObserved != 0.0) s.Nrmse = s.Rmse / std::fabs(meanObserved);

    double varObserved = 0.0, varModelled = 0.0, covariance = 0.0; // sums of products
    for (std::size_t k = 0; k < count; ++k) {
        const double dObserved = observed[k] - meanObserved;
        const double dModelled = modelled[k] - meanModelled;
        varObserved += dObserved * dObserved;
        varModelled += dModelled * dModelled;
        covariance += dModelled * dObserved;
    }
    // Observations that are all equal have no spread to compare with. A model that gives their
    // mean throughout scores 0, and a worse one goes negative.
    if (varObserved > 0.0) s.Nse = 1.0 - sumSquares / varObserved;
    if (varObserved > 0.0 && varModelled > 0.0) {
        // One root of the product rounds less than the product of two roots, unless the
        // product leaves the range of normal numbers.
        const double product = varModelled * varObserved;
        // Two sums of 1e-200 have a product that underflows to 0, which would make the division
        // below fail; their separate roots give 1e-200.
        const double scale = std::isnormal(product)
                                 ? std::sqrt(product)
                                 : std::sqrt(varModelled) * std::sqrt(varObserved);
        // Rounding can push the ratio just past 1, which would give an R2 above 1.
        const double r = std::clamp(covariance / scale, -1.0, 1.0);
        s.R2 = r * r;
        if (meanObserved != 0.0) {
            const double alpha = std::sqrt(varModelled / varObserved);
            const double beta = meanModelled / meanObserved;
            // Observed 1, 2, 3 and modelled 2, 4, 6 give r = 1, alpha = 2 and beta = 2, so Kge is
            // 1 - sqrt(2), about -0.41, although R2 is 1.
            s.Kge = 1.0 - std::sqrt((r - 1.0) * (r - 1.0) + (alpha - 1.0) * (alpha - 1.0) +
                                    (beta - 1.0) * (beta - 1.0));
        }
    }
    return s;
}

TFitStatistics FitSeries(const TSeriesView& rows, std::span<const double> times,
                         std::span<const double> observed, std::vector<double>& scratch) {
    if (times.size() != observed.size())
        throw std::invalid_argument(std::to_string(times.size()) + " observation times and " +
                                    std::to_string(observed.size()) + " observed values");
    // The buffer grows but never shrinks, so it can be shared between series; values from a longer
    // one may remain behind, hence the cut to inside.Count below.
    if (scratch.size() < times.size()) scratch.resize(times.size());
    const TInsideRows inside = InterpolateAt(rows, times, scratch);
    // The modelled values start at 0 while their observations start at inside.First; the offset
    // keeps the pairs together.
    TFitStatistics s = FitStatistics(std::span<const double>(scratch).first(inside.Count),
                                     observed.subspan(inside.First, inside.Count));
    s.LeftOut = static_cast<std::int64_t>(times.size() - inside.Count);
    return s;
}

std::vector<TVariableFit> FitObservations(const TOutputTable& table,
                                          const TObservations& observations) {
    // Column 0 holds the times that all the variables share, so one check before the loop serves
    // every series.
    CheckRowTimes(TSeriesView(table, 0));
    std::vector<TVariableFit> fits;
    fits.reserve(observations.Variables.size());
    std::vector<double> scratch;
    for (const TObservedVariable& v : observations.Variables) {
        const TSeriesView rows(table, v.Variable.Column);
        fits.push_back({v.Variable, FitSeries(rows, v.Times, v.Values, scratch)});
    }
    return fits;
}

} // namespace orvane
