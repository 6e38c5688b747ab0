// A bounded trust-region search (Levenberg-Marquardt, Ceres Solver) on a vector of residuals
// whose squares sum to the objective, over values scaled to [0, 1]. The residuals come from
// runs that the caller makes in batches: the Jacobian's columns are finite differences, one
// run each side, all handed over at once so that they go on every core. The first search takes
// forward differences of a large step, which stand above the roughness of the objective; the
// polish after it central differences of a smaller one, whose slopes are those at the point.
// Nothing here knows what a run is: the caller counts, keeps the best and says when to stop.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// Runs the points (count points of p scaled values, one after another in `points`) and puts
// each point's residuals into residuals[k], left empty for a run that failed or was not made.
// Returns false when the search must end (a stop request, the time limit, the budget): the
// points it did not run stay empty.
using TResidualRuns = std::function<bool(std::span<const double> points,
                                         std::vector<std::vector<double>>& residuals)>;

struct TTrustRegionSettings {
    // The difference step of the Jacobian's columns, in scaled units: value j moves by this
    // fraction of its range (backwards when that would leave the range).
    double Step = 1e-2;
    // The step of the central differences of the searches after the first (the polish).
    double PolishStep = 1e-3;
    // A search ends when a step moves the scaled values by less than this (relative to their
    // size), or lowers the objective by less than this fraction of it.
    double Tolerance = 1e-6;
    // Searches after the first (the polish), each from the best point so far with central
    // differences, while the previous one still lowered the objective by more than the
    // tolerance.
    std::int32_t Restarts = 3;
};

struct TTrustRegionOutcome {
    std::vector<double> Best; // the scaled values of the lowest objective the search accepted
    double Objective = 0.0;   // sum of the squared residuals at Best; infinite when none
    std::string StopReason;
    bool Converged = false; // ended by a tolerance (not by the caller, a failure or the limit)
    bool Stopped = false;   // the caller's runs said to stop
    std::int32_t Searches = 0;
    // The Jacobian (rows of p, scaled units) at JacobianPoint with its residuals, the last
    // one the search computed; empty when it computed none.
    std::vector<double> JacobianPoint;
    std::vector<double> JacobianResiduals;
    std::vector<double> Jacobian;
};

// The search from `start` (p scaled values) on residual vectors of length n.
TTrustRegionOutcome TrustRegionSearch(std::span<const double> start, std::size_t n,
                                      const TResidualRuns& runs,
                                      const TTrustRegionSettings& settings);

} // namespace orvane
