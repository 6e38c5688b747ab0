// Sensitivity of chosen outputs to chosen parameters or initial states (docs/calibration.md):
//
// - local: each value moved by -p % and +p % of itself, the others at their current values;
//   the change of each output, as a derivative and as a normalised sensitivity (the relative
//   change of the output per relative change of the value);
// - Morris elementary effects: r trajectories on a grid of L levels over each value's range
//   (linear or logarithmic), each trajectory moving one value at a time by Delta = L / (2 (L -
//   1)) of its scaled range; per value and output the mean of the absolute effects (mu*), their
//   mean (mu) and their standard deviation (sigma);
// - Sobol indices: the share of an output's variance over the values' ranges (uniform on each
//   value's scale) that each value carries alone (first order) and with its interactions
//   (total), from Saltelli's design and Jansen's estimators, with bootstrap intervals.
//
// An output is a variable's final value, its mean over the rows of the run, or the objective
// of observations (analysis/objective.h). The runs spread over threads, each with a model
// state of its own, and the trajectories come from the seed, so the same seed gives the same
// result whatever the number of threads. The screening itself (MorrisDesign, MorrisStatistics)
// works on any function of scaled values.
#pragma once

#include "analysis/calibration.h"
#include "analysis/fitparameters.h"
#include "files/observations.h"
#include "run/runinputs.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// ---------------------------------------------------------------------------------------
// Outputs
// ---------------------------------------------------------------------------------------

enum class TResponseMeasure : std::uint8_t {
    Final,    // the value in the last row of the run
    Mean,     // the mean of the values in every row of the run (the initial row included)
    Objective // the objective of the observations
};

struct TResponse {
    TResponseMeasure Measure = TResponseMeasure::Final;
    TColumnEntry Variable; // the output column (not for the objective)
};

// "MC final", "MC mean" or "objective".
std::string ResponseName(const TResponse& response);

// "SYMBOL" (its final value), "SYMBOL:final", "SYMBOL:mean" or "objective": a driver, state or
// process by symbol or output file name (any case). Raises EOptionError naming the option
// ("--response", or "responses" in Python), with the nearest names for an unknown one.
TResponse ParseResponse(std::string_view text, const TColumnCatalogue& catalogue,
                        TOptionNaming naming);

// ---------------------------------------------------------------------------------------
// Morris screening on any function
// ---------------------------------------------------------------------------------------

// The points of r Morris trajectories over p scaled values (0..1 each).
struct TMorrisDesign {
    std::size_t Parameters = 0;
    std::size_t Trajectories = 0;
    std::int32_t Levels = 0;
    double Delta = 0.0;
    // Trajectory t has the points t * (p + 1) .. t * (p + 1) + p, each p scaled values:
    // Points[(t * (p + 1) + s) * p + j].
    std::vector<double> Points;
    // The value moved between point s and s + 1 of trajectory t: Moved[t * p + s].
    std::vector<std::size_t> Moved;

    std::size_t PointCount() const { return Trajectories * (Parameters + 1); }
};

// r trajectories on the grid 0, 1/(L-1), ..., 1 (L even, at least 2) from the seed: each
// starts at a random grid point from which each value can move by Delta in a random
// direction, and moves the values one at a time in a random order.
TMorrisDesign MorrisDesign(std::size_t parameters, std::int32_t trajectories, std::int32_t levels,
                           std::uint64_t seed);

struct TMorrisStatistics {
    double MuStar = std::numeric_limits<double>::quiet_NaN(); // mean of |effects|
    double Mu = std::numeric_limits<double>::quiet_NaN();     // mean of the effects
    double Sigma = std::numeric_limits<double>::quiet_NaN();  // sd of the effects (n - 1)
    std::int64_t Effects = 0; // the effects counted: those of runs that did not fail
};

// Per value, the statistics of the elementary effects (y(s + 1) - y(s)) / (+-Delta), per unit
// of the scaled range, from one output per design point (NaN or infinite where a run failed:
// the effects that need it are left out).
std::vector<TMorrisStatistics> MorrisStatistics(const TMorrisDesign& design,
                                                std::span<const double> outputs);

// ---------------------------------------------------------------------------------------
// Variance decomposition (Sobol indices) on any function
// ---------------------------------------------------------------------------------------

// Saltelli's design of N base samples over p scaled values: two matrices A and B from the
// first N points after the origin of a Sobol sequence of 2p dimensions (Boost.Random's: A the
// first p dimensions, B the others), and for each value i the matrix A_B(i), A with column i
// from B. Sample j has the points j (p + 2) (its row of A), j (p + 2) + 1 (of B) and
// j (p + 2) + 2 + i (of A_B(i)), each p scaled values: N (p + 2) runs.
struct TSobolDesign {
    std::size_t Parameters = 0;
    std::size_t BaseSamples = 0;
    std::vector<double> Points;
    std::size_t PointCount() const { return BaseSamples * (Parameters + 2); }
};

TSobolDesign SobolDesign(std::size_t parameters, std::size_t baseSamples);

struct TSobolStatistics {
    // Jansen's estimators over the samples kept, with V the variance of f(A) and f(B) together:
    // first order S = (V - mean((f(B) - f(A_B(i)))^2) / 2) / V,
    // total       T = mean((f(A) - f(A_B(i)))^2) / 2 / V;
    // and the 2.5 % and 97.5 % points of their bootstrap distributions.
    double First = std::numeric_limits<double>::quiet_NaN();
    double FirstLow = std::numeric_limits<double>::quiet_NaN();
    double FirstHigh = std::numeric_limits<double>::quiet_NaN();
    double Total = std::numeric_limits<double>::quiet_NaN();
    double TotalLow = std::numeric_limits<double>::quiet_NaN();
    double TotalHigh = std::numeric_limits<double>::quiet_NaN();
    // The samples whose every run gave the output (a sample with a failed run is left out).
    std::int64_t Samples = 0;
};

// Per value, the indices from one output per design point (NaN or infinite where a run
// failed), with `bootstrap` resamples of the samples drawn from the seed (0: no intervals).
// `variance` receives the variance V of the output.
std::vector<TSobolStatistics> SobolStatistics(const TSobolDesign& design,
                                              std::span<const double> outputs,
                                              std::int32_t bootstrap, std::uint64_t seed,
                                              double* variance = nullptr);

// ---------------------------------------------------------------------------------------
// The analysis
// ---------------------------------------------------------------------------------------

enum class TSensitivityMethod : std::uint8_t { Local, Morris, Sobol };

struct TSensitivitySettings {
    TSensitivityMethod Method = TSensitivityMethod::Local;
    // Local: ranges are not needed (nor used); Morris: each value needs its range.
    std::vector<TFitParameter> Parameters;
    std::vector<TResponse> Responses;
    double Percent = 10.0;          // local: the move, in percent of the value
    std::int32_t Trajectories = 10; // Morris: r
    std::int32_t Levels = 4;        // Morris: L, even
    std::int32_t BaseSamples = 512; // Sobol: N, N (p + 2) runs
    std::int32_t Bootstrap = 1000;  // Sobol: the resamples of the intervals
    std::int32_t Threads = 0;       // 0: one per core
    std::uint64_t Seed = 1;
    TOptionNaming Naming = TOptionNaming::CommandLine;
};

// Raises EOptionError for settings that cannot be run: no parameter or output, Morris
// without ranges, an objective without observations, a percentage that is not above 0 and
// below 100, fewer than 2 trajectories, an odd or too small number of levels.
void CheckSensitivitySettings(const TSensitivitySettings& settings, bool haveObservations);

// The local effect of value `Parameter` on output `Response`.
struct TLocalEffect {
    std::size_t Parameter = 0;
    std::size_t Response = 0;
    double Value = 0.0; // the current value, and the two moved ones
    double Minus = 0.0;
    double Plus = 0.0;
    double AtValue = std::numeric_limits<double>::quiet_NaN(); // the output at the three
    double AtMinus = std::numeric_limits<double>::quiet_NaN();
    double AtPlus = std::numeric_limits<double>::quiet_NaN();
    // (AtPlus - AtMinus) / (Plus - Minus), in output units per unit of the value.
    double Derivative = std::numeric_limits<double>::quiet_NaN();
    // Derivative * Value / AtValue: the change of the output in percent per percent of the value.
    double Normalised = std::numeric_limits<double>::quiet_NaN();
};

struct TMorrisEffect {
    std::size_t Parameter = 0;
    std::size_t Response = 0;
    TMorrisStatistics Statistics;
};

struct TSobolEffect {
    std::size_t Parameter = 0;
    std::size_t Response = 0;
    TSobolStatistics Statistics;
};

struct TSensitivityResult {
    TSensitivityMethod Method = TSensitivityMethod::Local;
    std::vector<TFitParameter> Parameters;
    std::vector<TResponse> Responses;
    std::vector<TLocalEffect> Local;     // local: one per value and output, value after value
    std::vector<TMorrisEffect> Morris;   // Morris: the same
    std::vector<TSobolEffect> Sobol;     // Sobol: the same
    std::vector<double> OutputVariances; // Sobol: per output, V
    std::int32_t BaseSamples = 0;        // Sobol
    // Per output, its mean over the runs that gave it (the scale of the effects: mu* / mean
    // is the effect in parts of the output).
    std::vector<double> OutputMeans;
    double Delta = 0.0;            // Morris
    double Percent = 0.0;          // local: the settings it ran with
    std::int32_t Trajectories = 0; // Morris
    std::int32_t Levels = 0;
    std::uint64_t Seed = 0;
    std::int64_t Runs = 0;
    std::int64_t FailedRuns = 0;
    bool Cancelled = false; // what the runs done allow is computed; the rest is NaN
    double Seconds = 0.0;
    std::vector<std::string> Warnings;
};

// The analysis: settings checked (CheckSensitivitySettings), the observations' objective made
// when given (EObservationError), then the runs. A run that fails gives NaN outputs and is
// counted; it never ends the analysis.
TSensitivityResult Sensitivity(const TRunInputs& inputs, const TObservations* observations,
                               const TSensitivitySettings& settings,
                               const TAnalysisHooks& hooks = {});

} // namespace orvane
