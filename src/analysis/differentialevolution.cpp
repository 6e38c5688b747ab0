/*
 * Minimises an objective over a box of scaled values by evolving a population kept in one flat
 * array, where member k's p values start at k * p. Each turn of the loop builds a whole set of
 * trials from the unchanged members, hands them to the caller's runs in one batch, then lets a
 * trial replace its own member if it is no worse. The evaluate lambda counts the runs and says
 * when the budget or the caller ends the search.
 */
#include "analysis/differentialevolution.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// A trial value outside [0, 1] goes halfway from its base value to the bound it crossed.
double BackInside(double value, double base) {
    // With a base of 0.8, a value of 1.3 becomes 0.9. The base lies in [0, 1], so the result does
    // too, and it keeps off the bound unless the base is on it.
    if (value < 0.0) return 0.5 * base;
    if (value > 1.0) return 0.5 * (base + 1.0);
    return value;
}

} // namespace

TEvolutionOutcome DifferentialEvolution(std::size_t p, const TObjectiveRuns& runs,
                                        const TEvolutionSettings& settings) {
    TEvolutionOutcome outcome;
    outcome.Objective = Infinity;
    // At least 4, because a trial needs a and b that differ from each other, from k and from the
    // best member; with fewer, the redraw loops below could spin for ever.
    const std::size_t size =
        std::max<std::size_t>(settings.Population > 0 ? settings.Population : 10 * (p + 1), 4);
    TRandom random(settings.Seed);

    // The first generation: a Latin hypercube over the box, its first members replaced by
    // the seed points.
    std::vector<double> members = LatinHypercube(random, size, p);
    for (std::size_t k = 0; k < settings.Seeds.size() && k < size; ++k)
        for (std::size_t j = 0; j < p && j < settings.Seeds[k].size(); ++j)
            members[k * p + j] = std::clamp(settings.Seeds[k][j], 0.0, 1.0);

    std::vector<double> energies(size, Infinity);
    const auto budget = settings.MaxRuns;
    // Runs a batch within the budget; false when the search must end.
    const auto evaluate = [&](std::span<const double> points, std::span<double> found) {
        std::size_t count = found.size();
        const auto left =
            static_cast<std::size_t>(std::max<std::int64_t>(budget - outcome.Runs, 0));
        // With 40 members and 500 runs, the 13th batch has 20 runs left: the first 20 trials run,
        // the others stay NaN, and the false returned ends the search.
        const bool cut = count > left;
        count = std::min(count, left);
        std::fill(found.begin(), found.end(), std::numeric_limits<double>::quiet_NaN());
        bool go = true;
        if (count > 0) go = runs(points.subspan(0, count * p), found.subspan(0, count));
        for (std::size_t k = 0; k < count; ++k)
            if (!std::isnan(found[k])) ++outcome.Runs;
        if (!go) outcome.Stopped = true;
        return go && !cut;
    };
    const auto keepBest = [&] {
        for (std::size_t k = 0; k < size; ++k)
            if (energies[k] < outcome.Objective) {
                outcome.Objective = energies[k];
                outcome.Best.assign(members.begin() + static_cast<std::ptrdiff_t>(k * p),
                                    members.begin() + static_cast<std::ptrdiff_t>((k + 1) * p));
            }
    };

    bool go = evaluate(members, energies);
    // A NaN energy would lose no comparison, so its member could never be replaced; infinity lets
    // any trial that ran take its place.
    for (double& e : energies)
        if (std::isnan(e)) e = Infinity;
    keepBest();
    ++outcome.Generations;

    std::vector<double> trials(size * p);
    std::vector<double> found(size);
    while (go) {
        // Converged: every member's objective within the tolerance of the best, or every
        // member within the tolerance of the best point.
        if (std::isfinite(outcome.Objective)) {
            const double worst = *std::max_element(energies.begin(), energies.end());
            bool close = true;
            for (std::size_t k = 0; k < size && close; ++k)
                for (std::size_t j = 0; j < p && close; ++j)
                    close = std::fabs(members[k * p + j] - outcome.Best[j]) <= settings.Tolerance;
            if (close ||
                worst - outcome.Objective <= settings.Tolerance * std::fabs(outcome.Objective)) {
                outcome.Converged = true;
                outcome.StopReason = "the population drew together";
                return outcome;
            }
        }
        // The best member of this generation, the first on a tie.
        std::size_t best = 0;
        for (std::size_t k = 1; k < size; ++k)
            if (energies[k] < energies[best]) best = k;
        const double factor = 0.5 + 0.5 * random.Uniform();
        for (std::size_t k = 0; k < size; ++k) {
            std::size_t a = 0, b = 0;
            do a = static_cast<std::size_t>(random.Below(size));
            while (a == k || a == best);
            do b = static_cast<std::size_t>(random.Below(size));
            while (b == k || b == best || b == a);
            const auto forced = static_cast<std::size_t>(random.Below(p));
            for (std::size_t j = 0; j < p; ++j) {
                const double mutant =
                    members[best * p + j] + factor * (members[a * p + j] - members[b * p + j]);
                // The forced value makes sure a trial takes something from the mutant. It is
                // tested first and so uses no random draw; swapping the two tests would change
                // what a seed gives.
                const bool cross = j == forced || random.Uniform() < settings.Crossover;
                trials[k * p + j] =
                    cross ? BackInside(mutant, members[best * p + j]) : members[k * p + j];
            }
        }
        go = evaluate(trials, found);
        ++outcome.Generations;
        for (std::size_t k = 0; k < size; ++k) {
            if (std::isnan(found[k])) continue;
            // Ties go to the trial, so a population can still move across a flat objective or
            // while its runs fail with infinity.
            if (found[k] <= energies[k]) {
                energies[k] = found[k];
                std::copy_n(trials.begin() + static_cast<std::ptrdiff_t>(k * p), p,
                            members.begin() + static_cast<std::ptrdiff_t>(k * p));
            }
        }
        // Also reached after a cut or stopped batch, so the runs that were made still count
        // towards the best point.
        keepBest();
    }
    outcome.StopReason = outcome.Stopped ? "stopped" : "the run budget is used";
    return outcome;
}

} // namespace orvane
