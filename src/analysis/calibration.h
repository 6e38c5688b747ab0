// Calibration: the values of chosen parameters or initial states that bring a run closest to
// observations, by the objective of analysis/objective.h: a least-squares search on the
// weighted residuals (local, the default), NLopt's BOBYQA on the objective, or differential
// evolution polished by the least-squares search (global). Start 1 is the current values;
// further starts come from a Latin hypercube drawn from the seed (a global search puts them
// all into its first generation). Every run goes to one pool of run slots: the starts, the
// columns of a Jacobian and the members of a generation side by side, each slot with a model
// state of its own. The runs of a batch are recorded in its order, so the same seed gives the
// same result whatever the number of threads. The best point comes with the fit before and
// after, and with approximate standard errors and correlations from the Jacobian of the
// weighted residuals (analysis/leastsquares.h). docs/calibration.md describes it all.
//
// A front end calls Calibrate on a thread of its own: the hooks report progress (from the
// analysis's threads, one call at a time) and take a stop request, after which Calibrate
// returns the best found so far. The result is a plain value.
#pragma once

#include "analysis/analysisrun.h"
#include "analysis/fit.h"
#include "analysis/fitparameters.h"
#include "analysis/leastsquares.h"
#include "analysis/objective.h"
#include "files/observations.h"
#include "run/runinputs.h"
#include "run/runrequest.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// ---------------------------------------------------------------------------------------
// Progress and cancel, shared by the calibration and the sensitivity analyses
// ---------------------------------------------------------------------------------------

// One start of a calibration as it goes.
struct TStartProgress {
    std::int64_t Runs = 0;
    std::int64_t FailedRuns = 0;
    double Best = std::numeric_limits<double>::infinity();
    bool Started = false;
    bool Finished = false;
};

struct TAnalysisProgress {
    // What the analysis is doing: "start values", "search", "standard errors", "runs".
    std::string Stage;
    std::int64_t Runs = 0;       // runs done so far, every stage together
    std::int64_t FailedRuns = 0; // of them, runs that failed (an infinite objective)
    std::int64_t Planned = 0;    // runs planned at most, every stage together
    double Best = std::numeric_limits<double>::infinity(); // calibration: the best objective
    std::vector<double> BestValues;     // calibration: the fitted values of the best run so far
    std::vector<TStartProgress> Starts; // calibration: each start
};

struct TAnalysisHooks {
    // Called after every run, on one of the analysis's threads, never two calls at once. A
    // window posts it to its own thread. May be empty.
    std::function<void(const TAnalysisProgress&)> Progress;
    // A stop request ends the runs in progress after their current pass and starts no other;
    // the analysis then returns what it has (the calibration: the best point so far).
    std::stop_token Cancel;
};

// ---------------------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------------------

enum class TCalibrationAlgorithm : std::uint8_t {
    // Levenberg-Marquardt on the weighted residuals (Ceres Solver), bounded, its Jacobian's
    // columns forward differences run side by side
    Local,
    Bobyqa, // NLopt's BOBYQA: bounded quadratic models of the objective, no derivatives
    // Differential evolution, each generation's runs side by side, polished by the local method
    Global
};

// "Levenberg-Marquardt least squares (local)", "BOBYQA (local)",
// "differential evolution (global)".
std::string AlgorithmName(TCalibrationAlgorithm algorithm);

// The word that names an algorithm on the command line, in Python and in projects: "local",
// "bobyqa" or "global"; and back (nullopt for another word).
std::string AlgorithmKey(TCalibrationAlgorithm algorithm);
std::optional<TCalibrationAlgorithm> AlgorithmFromKey(std::string_view key);

struct TCalibrationSettings {
    std::vector<TFitParameter> Parameters; // each with its range (ParseFitParameters)
    TCalibrationAlgorithm Algorithm = TCalibrationAlgorithm::Local;
    // Runs of the search over all starts, shared evenly (the first starts take the rest); the
    // runs before and after the search (the start values, the standard errors) come on top.
    std::int64_t MaxRuns = 500;
    double MaxSeconds = 0.0; // a time limit of the search; 0: none
    // The search of a start ends when a step moves every scaled value (0..1 over its bounds)
    // by less than this, or changes the objective by less than this fraction of it.
    double Tolerance = 1e-6;
    std::int32_t Starts = 1;
    // The points of each fitted value's profile at the best point (0: no profiles; else 2 or
    // more, spread evenly over the value's range on its scale).
    std::int32_t ProfilePoints = 0;
    std::int32_t Threads = 0; // 0: one per core
    std::uint64_t Seed = 1;
    TOptionNaming Naming = TOptionNaming::CommandLine; // how refusals name the settings
};

// Raises EOptionError when no value is named, or a value has no range: "name the values to
// <purpose> with --fit ...".
void CheckRangedValues(const std::vector<TFitParameter>& parameters, TOptionNaming naming,
                       std::string_view purpose);

// Raises EOptionError for settings a calibration refuses: no parameter, a parameter without
// a range, a run budget below 1 or below one run per start, fewer than 1 start, a negative
// time limit or number of threads, a tolerance that is not a positive number, profile points
// other than 0 or 2 to 1000.
void CheckCalibrationSettings(const TCalibrationSettings& settings);

// ---------------------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------------------

struct THistoryPoint {
    std::int64_t Run = 0; // the run of its start (from 1) that improved the best
    double Objective = 0.0;
};

struct TStartResult {
    bool Started = false;
    std::vector<double> StartValues; // one per parameter, in its units
    std::vector<double> BestValues;  // empty when no run of this start succeeded
    double Objective = std::numeric_limits<double>::infinity(); // the start's best
    std::int64_t Runs = 0;
    std::int64_t FailedRuns = 0;
    std::string StopReason; // why its search ended
    bool Converged = false; // it ended by a rule of convergence (not the budget, time, a stop)
    std::vector<THistoryPoint> History;
};

// A fitted value's profile: at points across its range, and at its best value, the objective
// minimised over the other fitted values (BOBYQA from the best point). A profile that stays
// below the threshold over a stretch of the range shows a value that the observations do not
// pin down there.
struct TProfilePoint {
    double Value = std::numeric_limits<double>::quiet_NaN();
    // Infinite when every run at this value failed.
    double Objective = std::numeric_limits<double>::infinity();
    std::vector<double> Others; // the other fitted values at that minimum, in their order
    std::int64_t Runs = 0;
};

struct TProfile {
    std::size_t Parameter = 0;         // among the fitted values
    std::vector<TProfilePoint> Points; // by value, the best value among them
};

struct TProfiles {
    std::int32_t Points = 0; // asked for each value; 0: no profiles
    std::vector<TProfile> Profiles;
    // The objective below which a value lies inside its 95 % profile interval:
    // SSR_min (1 + F(0.95; 1, n - p) / (n - p)), n residuals and p fitted values.
    double Threshold = std::numeric_limits<double>::quiet_NaN();
    std::int64_t Runs = 0;
    std::int64_t FailedRuns = 0;
    bool Cancelled = false;
};

struct TFittedParameter {
    TFitParameter Parameter;
    double Best = std::numeric_limits<double>::quiet_NaN(); // the best value found
    double StandardError = std::numeric_limits<double>::quiet_NaN();
    bool AtBound = false; // the best value lies on (or within a millionth of the range of) a bound
};

struct TCalibrationResult {
    std::string Algorithm;
    std::uint64_t Seed = 0; // of the starts and of the global search
    std::string ObservationFile;
    // Every fitted value; Best (and the standard error) NaN when no run succeeded.
    std::vector<TFittedParameter> Parameters;
    // The objective at the current values (before) and at the best point: the total residual.
    double StartObjective = std::numeric_limits<double>::infinity();
    double Objective = std::numeric_limits<double>::infinity();
    std::vector<TObjectiveTerm> TermsBefore;
    std::vector<TObjectiveTerm> TermsAfter;
    std::vector<TVariableFit> FitBefore;
    std::vector<TVariableFit> FitAfter;
    std::int64_t SearchRuns = 0;       // runs of the search, all starts
    std::int64_t SearchFailedRuns = 0; // of them, runs that failed
    std::int64_t Runs = 0;             // every run of the calibration
    std::int64_t FailedRuns = 0;
    std::vector<TStartResult> Starts;
    std::size_t BestStart = 0; // the start that found the best point (from 0)
    TLeastSquaresSummary Statistics;
    TProfiles Profiles;
    bool Found = false;     // some run succeeded: Parameters hold a best point
    bool Cancelled = false; // stopped by the hooks' stop request
    bool TimeLimitReached = false;
    double Seconds = 0.0;
    std::vector<std::string> Warnings;
    // The values, initial states (with their marks), times and options that every run of the
    // calibration started from: Apply puts them back before the best values, so that the run
    // it makes is the calibration's best run.
    std::shared_ptr<const TModelState> Base;
    // The runs started from the parameter file's initial states.
    bool BaseStatesFromParamFile = false;
};

// A calibration problem without a search: the objective of one point and the summary of a
// point found elsewhere (Python's differential evolution on Dask evaluates its population
// through Objective on the cluster's machines).
class TCalibrationProblem {
public:
    // Raises EObservationError for observations the objective refuses (TObjective) or that
    // no run's rows reach (CheckObservationsCover), and EOptionError for parameters without
    // a range.
    TCalibrationProblem(TRunInputs inputs, const TObservations& observations,
                        std::vector<TFitParameter> parameters, TOptionNaming naming);

    const TRunInputs& Inputs() const { return FInputs; }
    const TObjective& Objective() const { return FObjective; }
    const std::vector<TFitParameter>& Parameters() const { return FParameters; }
    const TObservations& Observations() const { return FObservations; }
    // The observed variables that no observation within the run's days speaks for.
    const std::vector<std::string>& CoverWarnings() const { return FCoverWarnings; }

    // The objective of one run with the parameters at `values` (their own units), on the
    // calling thread; infinite when the run fails.
    double Evaluate(std::span<const double> values) const;
    double EvaluateScaled(std::span<const double> scaled) const;

    // The result at `best` (the parameters' values) as Calibrate gives it: the fit before
    // and after, the terms and the standard errors; the search's starts, runs and warnings
    // as given in `search` are kept.
    // With profilePoints above 0, the profiles at the best point too.
    TCalibrationResult Summarize(std::span<const double> best, TCalibrationResult search,
                                 std::int32_t threads, const TAnalysisHooks& hooks = {},
                                 std::int32_t profilePoints = 0) const;

private:
    TRunInputs FInputs;
    TObservations FObservations;
    TObjective FObjective;
    std::vector<TFitParameter> FParameters;
    std::vector<std::string> FCoverWarnings;
};

// The calibration: the settings checked (CheckCalibrationSettings), the observations' objective
// made (EObservationError), then the runs. A run that fails gives an infinite objective and is
// counted; it never ends the calibration. Raises only for refused settings and observations.
TCalibrationResult Calibrate(const TRunInputs& inputs, const TObservations& observations,
                             const TCalibrationSettings& settings,
                             const TAnalysisHooks& hooks = {});

// The step of the least-squares search's forward differences, in scaled units: each value moves
// by this fraction of its range (backwards where that would leave it). The integrator's step
// control makes the objective rough: it jumps by about 5e-5 of itself between points any
// distance apart, 1e-5 of a range as well as 1e-3, so a difference must span enough of the
// range for the slope to stand above those jumps (docs/calibration.md).
inline constexpr double DifferenceStep = 1e-2;
// The step of its polish's central differences (and of the standard errors that its
// Jacobian gives), in scaled units.
inline constexpr double PolishStep = 1e-3;

// The relative step of the finite differences of the standard errors: each value moves by
// this fraction of itself (of its range when it is 0), inwards only at a bound.
inline constexpr double JacobianStep = 1e-3;

} // namespace orvane
