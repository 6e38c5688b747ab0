// The posterior distribution of fitted values given observations (docs/uncertainty.md):
//
// - the likelihood: Gaussian errors. A variable whose observations give sds: each residual
//   divided by its sd, log L = -1/2 sum r^2 - sum log sd - n/2 log 2 pi. A variable without
//   sds: its error sd sigma is unknown and integrated out under Jeffreys' prior 1/sigma, which
//   leaves log L = -n/2 log SSE (up to a constant), SSE its sum of squared residuals;
// - the priors: uniform within each value's bounds on its scale (as --fit gives it), or normal
//   or lognormal, truncated to the bounds;
// - the sampler: DREAM(ZS) (ter Braak and Vrugt 2008; Vrugt 2016): several chains whose
//   proposals come from differences of past states in an archive (parallel direction updates
//   with randomised subspace sampling, the crossover probabilities adapted during burn-in, and
//   snooker updates), each chain's proposal of an iteration run side by side with the others'
//   on the run-slot pool. Everything random comes from the seed and the proposals of an
//   iteration are drawn before they run, so the same seed gives the same draws on any number
//   of threads;
// - the diagnostics: split R-hat and the effective sample size of each value over the chains
//   (Vehtari et al. 2021, rank normalisation aside), and the acceptance rate.
#pragma once

#include "analysis/calibration.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class TPriorKind : std::uint8_t { Uniform, Normal, LogNormal };

struct TPrior {
    TPriorKind Kind = TPriorKind::Uniform; // uniform on the value's scale within its bounds
    double Location = 0.0;                 // normal: the mean; lognormal: the mean of ln x
    double Spread = 1.0;                   // normal: the sd; lognormal: the sd of ln x
};

// "normal:MEAN:SD", "lognormal:MEANLOG:SDLOG" or "uniform". Raises EOptionError naming
// `option` for another text, numbers that are not numbers, or a spread not above 0.
TPrior ParsePrior(std::string_view text, const std::string& option);

// "uniform (log scale)", "normal(0.02, 0.005)", ...
std::string PriorName(const TPrior& prior, TScale scale);

// The log density of the prior of value `p` at scaled u (0..1), as a density in u (the
// Jacobian of the scale included), up to a constant; -infinity outside [0, 1].
double LogPrior(const TFitParameter& p, const TPrior& prior, double u);

struct TPosteriorSettings {
    std::vector<TFitParameter> Parameters; // each with its range
    std::vector<TPrior> Priors;            // one per parameter (empty: all uniform)
    std::int32_t Chains = 0;               // 0: max(3, one per core)
    std::int64_t Draws = 4000;             // kept after burn-in and thinning, all chains
    std::int64_t BurnIn = -1;              // iterations per chain; -1: as many as are kept
    std::int32_t Thin = 1;
    std::int32_t Threads = 0;
    std::uint64_t Seed = 1;
    // Where the chains start (scaled values, from a calibration's best point): spread around it;
    // empty: drawn from the archive's first points.
    std::vector<double> Start;
    TOptionNaming Naming = TOptionNaming::CommandLine;
};

// Raises EOptionError for settings the sampler refuses.
void CheckPosteriorSettings(const TPosteriorSettings& settings);

struct TPosteriorSummary {
    double Mean = std::numeric_limits<double>::quiet_NaN();
    double Sd = std::numeric_limits<double>::quiet_NaN();
    double Q025 = std::numeric_limits<double>::quiet_NaN();
    double Q50 = std::numeric_limits<double>::quiet_NaN();
    double Q975 = std::numeric_limits<double>::quiet_NaN();
    double Map = std::numeric_limits<double>::quiet_NaN(); // at the highest posterior density drawn
    double RHat = std::numeric_limits<double>::quiet_NaN();
    double EffectiveSamples = std::numeric_limits<double>::quiet_NaN();
};

struct TPosteriorResult {
    std::vector<TFitParameter> Parameters;
    std::vector<TPrior> Priors;
    std::string ObservationFile;
    std::int32_t Chains = 0;
    std::int64_t Iterations = 0; // per chain, burn-in included
    std::int64_t BurnIn = 0;
    std::int32_t Thin = 1;
    std::uint64_t Seed = 0;
    // The draws after burn-in and thinning: draw k of chain c at Draws[(k * Chains + c) * p + j]
    // (values in their units), with its log-likelihood and log-prior.
    std::vector<double> Draws;
    std::vector<double> LogLikelihood;
    std::vector<double> LogPrior;
    std::vector<TPosteriorSummary> Summary;                           // per value
    std::vector<double> Correlations;                                 // p x p, of the draws
    double AcceptanceRate = std::numeric_limits<double>::quiet_NaN(); // after burn-in
    std::int64_t Runs = 0;
    std::int64_t FailedRuns = 0; // counted as log-likelihood -infinity
    bool Converged = false;      // every R-hat <= 1.1 and every effective sample size >= 100
    bool Cancelled = false;
    double Seconds = 0.0;
    std::vector<std::string> Warnings;

    std::size_t DrawCount() const {
        return Parameters.empty() ? 0 : Draws.size() / Parameters.size();
    }
};

// Split R-hat and the effective sample size of one value from `chains` chains of `n` draws
// each (draw k of chain c at x[k * chains + c]).
void ChainDiagnostics(const std::vector<double>& x, std::size_t chains, std::size_t n, double& rHat,
                      double& effective);

TPosteriorResult SamplePosterior(const TRunInputs& inputs, const TObservations& observations,
                                 const TPosteriorSettings& settings,
                                 const TAnalysisHooks& hooks = {});

} // namespace orvane
