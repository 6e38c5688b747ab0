// A global search over values scaled to [0, 1]: differential evolution (Storn and Price,
// 1997) in the best/1/bin form with a dithered mutation factor, whose every generation is
// handed to the caller in one batch so that its runs go on every core. The generations are
// drawn from the seed alone and the selection takes the trials in their order, so the same
// seed gives the same search whatever the number of cores.
#pragma once

#include "analysis/analysisrun.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// Puts the objective of each of the points (count points of p scaled values, one after
// another) into objectives[k]: infinite for a run that failed, NaN for one not made. Returns
// false when the search must end.
using TObjectiveRuns =
    std::function<bool(std::span<const double> points, std::span<double> objectives)>;

struct TEvolutionSettings {
    std::size_t Population = 0; // 0: 10 (p + 1)
    std::int64_t MaxRuns = 500; // runs in all, the first generation included
    double Tolerance = 1e-6;    // see TEvolutionOutcome::Converged
    double Crossover = 0.7;     // the chance that a trial takes a value from the mutant
    std::uint64_t Seed = 1;
    // Points (p scaled values each) that take the places of the first members of the first
    // generation: the current values and the calibration's further starts.
    std::vector<std::vector<double>> Seeds;
};

struct TEvolutionOutcome {
    std::vector<double> Best; // scaled; empty when no run succeeded
    double Objective = 0.0;
    std::int64_t Runs = 0;
    std::int64_t Generations = 0;
    std::string StopReason;
    // The population drew together: every member within the tolerance of the best in every
    // scaled value, or their objectives within the tolerance (relative) of the best one.
    bool Converged = false;
    bool Stopped = false; // the caller's runs said to stop
};

TEvolutionOutcome DifferentialEvolution(std::size_t p, const TObjectiveRuns& runs,
                                        const TEvolutionSettings& settings);

} // namespace orvane
