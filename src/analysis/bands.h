// Prediction bands: the runs of a sample of parameter sets (draws of a posterior, of a prior,
// or any table) reduced to quantiles of chosen series at every row time, keeping of each run
// only the values of those series (docs/uncertainty.md).
#pragma once

#include "analysis/calibration.h"

#include <limits>
#include <string>
#include <vector>

namespace orvane {

// The quantiles of every band, in this order.
inline constexpr double BandQuantiles[] = {0.025, 0.25, 0.5, 0.75, 0.975};
inline constexpr std::size_t BandQuantileCount = 5;

struct TBandsSettings {
    std::vector<TValueTarget> Targets; // the values each sample sets, in the sample's order
    std::vector<double> Samples;       // sample k sets Targets[j] to Samples[k * n + j]
    std::vector<TColumnEntry> Series;  // the series to reduce
    std::int32_t Threads = 0;
};

struct TBandsResult {
    std::vector<TColumnEntry> Series;
    std::vector<double> Times;
    // Band of series s at row i, quantile q: Quantiles[(i * Series.size() + s) * 5 + q].
    std::vector<double> Quantiles;
    std::int64_t Runs = 0;
    std::int64_t FailedRuns = 0; // left out
    bool Cancelled = false;
    double Seconds = 0.0;
    std::vector<std::string> Warnings;
};

// Raises EOptionError for no sample, no series or a sample of the wrong width.
TBandsResult PredictionBands(const TRunInputs& inputs, const TBandsSettings& settings,
                             const TAnalysisHooks& hooks = {});

} // namespace orvane
