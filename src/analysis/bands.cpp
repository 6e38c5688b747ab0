/*
 * Runs the model once for each parameter set of a sample and reduces the outcomes to quantiles per
 * row time and series. The runs go side by side through a TRunSlots, whose callback copies the
 * chosen values out of the runner's rows; the reduction begins once RunPoints has returned, on the
 * calling thread. The first successful run to take the lock fixes the row times for the rest.
 */
#include "analysis/bands.h"

#include "analysis/runslots.h"
#include "model/numtext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace orvane {

TBandsResult PredictionBands(const TRunInputs& inputs, const TBandsSettings& settings,
                             const TAnalysisHooks& hooks) {
    const auto began = std::chrono::steady_clock::now();
    const std::size_t width = settings.Targets.size();
    if (settings.Series.empty()) throw EOptionError("name the series of the bands");
    if (width == 0 || settings.Samples.empty() || settings.Samples.size() % width != 0)
        throw EOptionError("the samples hold no parameter set");
    const std::size_t count = settings.Samples.size() / width;
    const std::size_t m = settings.Series.size();
    std::vector<std::int32_t> columns;
    for (const TColumnEntry& e : settings.Series) columns.push_back(e.Column);

    TBandsResult result;
    result.Series = settings.Series;
    // Each run's values of the series, by run: only these are kept.
    std::vector<std::vector<double>> values(count);
    // Bytes rather than vector<bool>, whose packed bits would make two runs write the same memory:
    // each run sets its own entry of ran without the lock.
    std::vector<std::uint8_t> ran(count, 0), failed(count, 0);
    std::vector<double> times;
    std::mutex lock;
    TAnalysisProgress progress;
    progress.Stage = "runs";
    progress.Planned = static_cast<std::int64_t>(count);
    TRunSlots slots(inputs, columns, AnalysisThreads(settings.Threads, count), hooks.Cancel);
    slots.RunPoints(settings.Targets, settings.Samples,
                    [&](std::size_t k, const TAnalysisRunner& runner, const TRunOutcome& outcome) {
                        ran[k] = 1;
                        const TColumnRows& rows = runner.Rows();
                        bool bad = outcome.Failed;
                        if (!bad) {
                            // values[k] belongs to run k, so it is filled outside the lock. Value
                            // (i, s) lands at i * m + s, the index the reduction reads.
                            std::vector<double>& v = values[k];
                            v.reserve(rows.Count() * m);
                            for (std::size_t i = 0; i < rows.Count(); ++i)
                                for (std::size_t s = 0; s < m; ++s) v.push_back(rows.Value(i, s));
                        }
                        const std::lock_guard<std::mutex> guard(lock);
                        if (!bad && times.empty())
                            for (std::size_t i = 0; i < rows.Count(); ++i)
                                times.push_back(rows.Time(i));
                        // With 3 series and 100 row times a run must bring 300 values. A run with
                        // another count is marked failed, since its rows would not line up with
                        // the shared times.
                        if (!bad && values[k].size() != times.size() * m) {
                            bad = true;
                            values[k].clear();
                        }
                        failed[k] = bad ? 1 : 0;
                        ++progress.Runs;
                        if (bad) ++progress.FailedRuns;
                        if (hooks.Progress) hooks.Progress(progress);
                    });
    result.Runs = std::count(ran.begin(), ran.end(), 1);
    result.FailedRuns = std::count(failed.begin(), failed.end(), 1);
    // A run that was not made leaves its entry of ran at 0, so fewer runs than sets means a
    // cancellation.
    result.Cancelled = result.Runs < static_cast<std::int64_t>(count);
    result.Times = times;
    const std::size_t n = times.size();
    // NaN stays where no run has a finite value. With 2 series, row 3, series 1, quantile 2 lands
    // at (3 * 2 + 1) * 5 + 2 = 37.
    result.Quantiles.assign(n * m * BandQuantileCount, std::numeric_limits<double>::quiet_NaN());
    std::vector<double> column;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t s = 0; s < m; ++s) {
            column.clear();
            for (std::size_t k = 0; k < count; ++k)
                if (ran[k] && !failed[k] && std::isfinite(values[k][i * m + s]))
                    column.push_back(values[k][i * m + s]);
            if (column.empty()) continue;
            // SortedQuantile takes an ascending sample, so the sort must come first.
            std::sort(column.begin(), column.end());
            for (std::size_t q = 0; q < BandQuantileCount; ++q)
                result.Quantiles[(i * m + s) * BandQuantileCount + q] =
                    SortedQuantile(column, BandQuantiles[q]);
        }
    if (result.FailedRuns > 0)
        result.Warnings.push_back(std::to_string(result.FailedRuns) + " of " +
                                  std::to_string(result.Runs) +
                                  " runs failed and are left out of the bands");
    if (result.Cancelled)
        result.Warnings.push_back("cancelled after " + std::to_string(result.Runs) + " of " +
                                  std::to_string(count) + " runs: the bands of the runs done");
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return result;
}

} // namespace orvane
