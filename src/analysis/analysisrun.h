// The runs of an analysis: many runs of one snapshot (TRunInputs) with a few values changed,
// each keeping only the columns the analysis reads, none writing a file. Every run is the run
// TSimulationRun makes from the same values, times, options and driver lines (the run the
// desktop program's Run button and orvane-run run make), so its values are those of that run
// to the last bit; only what is kept differs. Runs spread over threads, each thread with a
// model state, driver lines, lookup and rows of its own: nothing mutable is shared.
#pragma once

#include "analysis/fit.h"
#include "model/stypes.h"
#include "run/run.h"
#include "run/runinputs.h"
#include "run/runrequest.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace orvane {

// ---------------------------------------------------------------------------------------
// The values a run changes
// ---------------------------------------------------------------------------------------

enum class TValueKind : std::uint8_t { Parameter, State };

// A parameter or an initial state, by its index in the model's tables.
struct TValueTarget {
    TValueKind Kind = TValueKind::Parameter;
    std::int32_t Index = 0; // in Par or Stat, from 1
    std::string Symbol;
    std::string Name;
    std::string Units;
};

// The parameter of that symbol, or else the initial state of that symbol (as --set finds
// them; symbols are case-sensitive); nullopt when there is neither.
std::optional<TValueTarget> FindValueTarget(const TModelState& state, const std::string& symbol);
// Up to `count` symbols of parameters and states closest to `symbol` (edit distance without
// regard to case, small distances only), closest first.
std::vector<std::string> NearestValueSymbols(const TModelState& state, const std::string& symbol,
                                             std::size_t count = 3);
double TargetValue(const TModelState& state, const TValueTarget& target);
void SetTargetValue(TModelState& state, const TValueTarget& target, double value);

// ---------------------------------------------------------------------------------------
// The rows a run keeps
// ---------------------------------------------------------------------------------------

// The time and the values of chosen output columns of every row a run stores.
class TColumnRows : public TRowSink {
public:
    // `columns`: output table columns (1..NumDrive drivers, NumDrive + i state or process i).
    // Raises ERangeError for a column the model does not have.
    TColumnRows(const TModelDef& modelDef, std::vector<std::int32_t> columns);

    void Clear() override;
    void StoreRow(double time, const DriveArray& drive, const StateArray& stat,
                  const ProcessArray& proc) override;

    const std::vector<std::int32_t>& Columns() const { return FColumns; }
    // The place of an output column among Columns(); Columns().size() when it is not kept.
    std::size_t Find(std::int32_t column) const;
    std::size_t Count() const { return FTimes.size(); }
    double Time(std::size_t row) const { return FTimes[row]; }
    double Value(std::size_t row, std::size_t k) const {
        return FValues[row * FColumns.size() + k];
    }
    // Kept column k against the times, for the fit's interpolation.
    TSeriesView Series(std::size_t k) const;

private:
    struct TSource {
        std::uint8_t Table = 0; // 0 drivers, 1 states, 2 processes
        std::int32_t Index = 0;
    };
    std::vector<std::int32_t> FColumns;
    std::vector<TSource> FSources;
    std::vector<double> FTimes;
    std::vector<double> FValues; // row after row, FColumns.size() values a row
};

// ---------------------------------------------------------------------------------------
// One thread's runs
// ---------------------------------------------------------------------------------------

// The runs of one thread: a model state, driver lines, lookup and rows of its own, copied
// from the inputs once.
class TAnalysisRunner {
public:
    TAnalysisRunner(const TRunInputs& inputs, std::vector<std::int32_t> columns);
    ~TAnalysisRunner();
    TAnalysisRunner(const TAnalysisRunner&) = delete;
    TAnalysisRunner& operator=(const TAnalysisRunner&) = delete;

    // One run from the inputs' values with targets[k] set to values[k]. A stop requested on
    // `cancel` ends the run after its current pass (Cancelled in the outcome). Every error of
    // the run is in the outcome; the rows stored before it stay in Rows().
    TRunOutcome Run(std::span<const TValueTarget> targets, std::span<const double> values,
                    std::stop_token cancel = {});
    const TColumnRows& Rows() const { return FRows; }
    // The model time at which the last run ended.
    double EndTime() const;

private:
    struct TState;
    std::unique_ptr<TState> F;
    TColumnRows FRows;
};

// The threads an analysis uses: `threads`, or one per core when it is 0; at most `tasks`
// and at least 1.
std::size_t AnalysisThreads(std::int32_t threads, std::size_t tasks);

// Raises EOptionError (naming the option in `naming`) when `threads` is negative.
void CheckThreads(std::int32_t threads, TOptionNaming naming);

// ---------------------------------------------------------------------------------------
// Seeded random numbers
// ---------------------------------------------------------------------------------------

// Uniform numbers from a seeded 64-bit Mersenne Twister, made from its raw bits (not by the
// standard distributions, whose results may differ between library versions): the same seed
// gives the same numbers on every machine.
class TRandom {
public:
    explicit TRandom(std::uint64_t seed);
    ~TRandom();
    TRandom(const TRandom&) = delete;
    TRandom& operator=(const TRandom&) = delete;
    // A uniform number in [0, 1) with 53 random bits.
    double Uniform();
    // A uniform whole number in [0, n), n >= 1, without bias.
    std::uint64_t Below(std::uint64_t n);
    // The next raw 64 bits.
    std::uint64_t Bits();

private:
    struct TEngine;
    std::unique_ptr<TEngine> F;
};

// `count` points of p values in [0, 1), point k's value j at [k * p + j]: a Latin hypercube,
// each value's range cut into `count` equal strata with one point in each, the strata
// shuffled independently for each value (value after value, from `random`).
std::vector<double> LatinHypercube(TRandom& random, std::size_t count, std::size_t p);

// The q quantile (0..1) of values sorted in increasing order, linear between the order
// statistics around it; NaN when there are none.
double SortedQuantile(const std::vector<double>& sorted, double q);

} // namespace orvane
