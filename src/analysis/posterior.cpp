/*
 * Draws samples from the posterior of fitted values and summarises them. SamplePosterior checks
 * the settings, fills an archive with points scaled to 0..1, then per iteration builds one
 * proposal per chain, runs the whole batch on the run slots, and accepts or rejects each by its
 * log-likelihood, log-prior and correction factor. Archive, chain states and proposals stay in
 * scaled units; values are unscaled only for the runs, the priors and the kept draws. Random
 * numbers are drawn on the calling thread, outside the runs, so their order does not depend on the
 * threads. Kept draws go through ChainDiagnostics, which decides convergence.
 */
#include "analysis/posterior.h"

#include "analysis/runslots.h"
#include "model/numtext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>

namespace orvane {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double Pi = 3.141592653589793;

// DREAM(ZS)'s constants (Vrugt 2016): the archive's first size per value, how often the chains
// join the archive, the chance of a snooker update, the most pairs of a difference, the
// crossover values, and the jitter of a proposal.
constexpr std::size_t ArchivePerValue = 10;
constexpr std::int64_t ArchiveEvery = 10;
constexpr double SnookerChance = 0.1;
// Also sets the archive's smallest size in SamplePosterior: a parallel move needs 2 * MostPairs
// distinct archive points.
constexpr std::size_t MostPairs = 3;
// SamplePosterior keeps a weight, a jump sum and a use count per entry, sized by a literal 3, and
// uses index 3 for "no crossover". Adding or removing an entry means changing those places too.
constexpr double CrossoverValues[] = {1.0 / 3.0, 2.0 / 3.0, 1.0};
constexpr double Jitter = 0.05;    // e ~ U(-b, b), each difference scaled by 1 + e
// In scaled units, so about a millionth of a value's range. It lets a chain reach points that
// exact differences of archive points could not.
constexpr double Noise = 1e-6;     // eps ~ N(0, b*) added to each moved value
constexpr double JumpChance = 0.2; // gamma = 1: a jump between modes

// Takes the text only if strtod consumes all of it, so "0.5x" and an empty part raise. The finite
// check also refuses "inf", "nan" and overflowing numbers such as 1e999. The message quotes both
// the whole option text and the bad part.
double Number(std::string_view text, const std::string& option, std::string_view whole) {
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v))
        throw EOptionError(option + ": \"" + std::string(whole) + "\": \"" + s +
                           "\" is not a number");
    return v;
}

double Normal(TRandom& random) {
    const double u1 = (static_cast<double>(random.Bits() >> 11) + 0.5) * 0x1.0p-53;
    const double u2 = random.Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * Pi * u2);
}

// The log-likelihood of a run's rows: per variable -1/2 chi^2 (with sds) or -n/2 log SSE
// (without: its sigma integrated out), SSE = term * n var (a constant factor dropped).
double LogLikelihood(const TObjective& objective, const TColumnRows& rows) {
    // Evaluate fills one term per variable. Only the total is tested for being finite; its value
    // is not used, since each kind of term enters the likelihood differently.
    std::vector<TObjectiveTerm> terms;
    const double total = objective.Evaluate(rows, &terms);
    if (!std::isfinite(total)) return -Infinity;
    double sum = 0.0;
    for (const TObjectiveTerm& t : terms) {
        // Without compared observations a variable says nothing about the fit.
        if (t.Compared == 0) continue;
        // A term with sds is already a chi-square. Without sds the floor of 1e-300 keeps a perfect
        // fit finite instead of log 0.
        if (t.BySd)
            sum += -0.5 * t.Term;
        else
            sum += -0.5 * static_cast<double>(t.Compared) * std::log(std::max(t.Term, 1e-300));
    }
    return sum;
}

// A scaled value back into [0, 1] by reflection at the bounds.
double Reflect(double u) {
    // 1.3 becomes 0.7, and 2.5 goes to -0.5 and then 0.5. Four folds cover ordinary moves; the
    // clamp catches longer ones, as 7.5 is still 3.5 after four folds and ends at 1. Folding,
    // unlike clamping at once, does not pile proposals up on the bounds.
    for (int k = 0; k < 4 && (u < 0.0 || u > 1.0); ++k) u = u < 0.0 ? -u : 2.0 - u;
    return std::clamp(u, 0.0, 1.0);
}

} // namespace

TPrior ParsePrior(std::string_view text, const std::string& option) {
    TPrior prior;
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    // Splits at every colon and keeps empty parts, so there is at least one part and parts[0]
    // exists even for an empty text. "normal:1:0.5" gives three parts; "uniform:" gives two and is
    // refused at the end.
    while (true) {
        const std::size_t colon = text.find(':', from);
        parts.push_back(
            text.substr(from, colon == std::string_view::npos ? text.npos : colon - from));
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    const std::string kind(parts[0]);
    if (kind == "uniform" && parts.size() == 1) return prior;
    if ((kind == "normal" || kind == "lognormal") && parts.size() == 3) {
        prior.Kind = kind == "normal" ? TPriorKind::Normal : TPriorKind::LogNormal;
        prior.Location = Number(parts[1], option, text);
        prior.Spread = Number(parts[2], option, text);
        if (!(prior.Spread > 0.0))
            throw EOptionError(option + ": \"" + std::string(text) +
                               "\": the spread must be above 0");
        return prior;
    }
    throw EOptionError(option + ": \"" + std::string(text) +
                       "\" is not a prior: give uniform, normal:MEAN:SD or "
                       "lognormal:MEANLOG:SDLOG");
}

std::string PriorName(const TPrior& prior, TScale scale) {
    switch (prior.Kind) {
    case TPriorKind::Normal:
        return "normal(" + FormatGeneral(prior.Location, 6) + ", " +
               FormatGeneral(prior.Spread, 6) + ")";
    case TPriorKind::LogNormal:
        return "lognormal(" + FormatGeneral(prior.Location, 6) + ", " +
               FormatGeneral(prior.Spread, 6) + ")";
    case TPriorKind::Uniform:
        break;
    }
    return scale == TScale::Log ? "uniform (log scale)" : "uniform";
}

// Chains move in u, so the density of x is multiplied by dx/du. On a log scale ln(dx/du) is ln x
// plus a constant, which is dropped because only differences of log densities matter. Constants of
// the prior itself are dropped too, so the value compares points but is no normalised density.
double LogPrior(const TFitParameter& p, const TPrior& prior, double u) {
    // Written as a negation so that a NaN also gives -infinity.
    if (!(u >= 0.0 && u <= 1.0)) return -Infinity;
    if (prior.Kind == TPriorKind::Uniform) return 0.0;
    const double x = FromScaled(p, u);
    // dx/du: a constant on a linear scale, x ln(HIGH / LOW) on a log one.
    const double jacobian = p.Scale == TScale::Log ? std::log(x) : 0.0;
    if (prior.Kind == TPriorKind::Normal) {
        const double z = (x - prior.Location) / prior.Spread;
        return -0.5 * z * z + jacobian;
    }
    // A linear scale with a lower bound of 0 reaches x = 0, where ln x does not exist; the
    // lognormal density there is zero.
    if (!(x > 0.0)) return -Infinity;
    const double z = (std::log(x) - prior.Location) / prior.Spread;
    // The -ln x belongs to the lognormal density. On a log scale the Jacobian cancels it, leaving
    // a plain normal in ln x.
    return -0.5 * z * z - std::log(x) + jacobian;
}

// Checks run in order and the first failure raises. The size check on the priors must stay ahead
// of the loop, which indexes Parameters by the position of the prior.
void CheckPosteriorSettings(const TPosteriorSettings& s) {
    const auto name = [&s](std::string_view option) { return OptionName(s.Naming, option); };
    CheckRangedValues(s.Parameters, s.Naming, "sample");
    if (!s.Priors.empty() && s.Priors.size() != s.Parameters.size())
        throw EOptionError("one prior per value to sample");
    for (std::size_t j = 0; j < s.Priors.size(); ++j)
        if (s.Priors[j].Kind == TPriorKind::LogNormal && !(s.Parameters[j].Low >= 0.0))
            throw EOptionError(name("prior") + " " + s.Parameters[j].Target.Symbol +
                               ": a lognormal prior needs bounds of 0 or more");
    // Three is the least because the chains' spread and the proposals need several chains; 0 is
    // let through and resolved in SamplePosterior.
    if (s.Chains != 0 && (s.Chains < 3 || s.Chains > 1000))
        throw EOptionError(name("chains") +
                           " must be 0 (one per core, at least 3) or a whole "
                           "number from 3 to 1000: " +
                           std::to_string(s.Chains));
    if (s.Draws < 10 || s.Draws > 100000000)
        throw EOptionError(name("draws") + " must be a whole number from 10 to 100000000: " +
                           std::to_string(s.Draws));
    if (s.BurnIn < -1)
        throw EOptionError(name("burn-in") + " must be a whole number of iterations, 0 or more: " +
                           std::to_string(s.BurnIn));
    if (s.Thin < 1)
        throw EOptionError(name("thin") +
                           " must be a whole number of 1 or more: " + std::to_string(s.Thin));
    CheckThreads(s.Threads, s.Naming);
}

void ChainDiagnostics(const std::vector<double>& x, std::size_t chains, std::size_t n, double& rHat,
                      double& effective) {
    // Both outputs start as NaN and stay so where they cannot be computed; SamplePosterior counts
    // NaN as not converged.
    rHat = NotANumber;
    effective = NotANumber;
    // Four draws give halves of two, the least for a variance with half - 1 below the line.
    if (chains < 1 || n < 4) return;
    // Split R-hat: each chain's draws cut in two halves.
    const std::size_t half = n / 2;
    const std::size_t m = 2 * chains;
    std::vector<double> means(m, 0.0), variances(m, 0.0);
    for (std::size_t c = 0; c < chains; ++c)
        for (std::size_t h = 0; h < 2; ++h) {
            // The second half is counted from the end, so an odd n skips the middle draw: n = 5
            // uses draws 0, 1 and 3, 4. Halving a chain lets a slow drift within it show up as
            // disagreement between means.
            const std::size_t first = h == 0 ? 0 : n - half;
            double sum = 0.0;
            for (std::size_t k = 0; k < half; ++k) sum += x[(first + k) * chains + c];
            const double mean = sum / static_cast<double>(half);
            double squares = 0.0;
            for (std::size_t k = 0; k < half; ++k) {
                const double d = x[(first + k) * chains + c] - mean;
                squares += d * d;
            }
            means[2 * c + h] = mean;
            variances[2 * c + h] = squares / static_cast<double>(half - 1);
        }
    const double grand = std::accumulate(means.begin(), means.end(), 0.0) / static_cast<double>(m);
    double between = 0.0;
    for (const double mean : means) between += (mean - grand) * (mean - grand);
    between *= static_cast<double>(half) / static_cast<double>(m - 1);
    const double within =
        std::accumulate(variances.begin(), variances.end(), 0.0) / static_cast<double>(m);
    const auto nh = static_cast<double>(half);
    // With 100 draws per half, within = 1 and between = 10, pooled is 0.99 + 0.10 = 1.09 and R-hat
    // is about 1.044.
    const double pooled = (nh - 1.0) / nh * within + between / nh;
    // Chains that never moved have no variance within. If they all sit at the same value R-hat is
    // 1; if they are stuck at different values it stays NaN.
    if (within > 0.0)
        rHat = std::sqrt(pooled / within);
    else if (between == 0.0)
        rHat = 1.0;

    // The effective sample size over the whole chains: their autocorrelations combined with
    // the pooled variance, summed in pairs while the pairs stay positive (Geyer).
    std::vector<double> chainMean(chains, 0.0), chainVar(chains, 0.0);
    for (std::size_t c = 0; c < chains; ++c) {
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k) sum += x[k * chains + c];
        chainMean[c] = sum / static_cast<double>(n);
        double squares = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            const double d = x[k * chains + c] - chainMean[c];
            squares += d * d;
        }
        chainVar[c] = squares / static_cast<double>(n - 1);
    }
    const double w =
        std::accumulate(chainVar.begin(), chainVar.end(), 0.0) / static_cast<double>(chains);
    const double g =
        std::accumulate(chainMean.begin(), chainMean.end(), 0.0) / static_cast<double>(chains);
    double b = 0.0;
    for (const double mean : chainMean) b += (mean - g) * (mean - g);
    // A single chain has no variance between chains, and dividing by chains - 1 would be a
    // division by zero.
    b = chains > 1 ? b * static_cast<double>(n) / static_cast<double>(chains - 1) : 0.0;
    const auto nn = static_cast<double>(n);
    const double variance = (nn - 1.0) / nn * w + b / nn;
    // All draws equal: autocorrelations would divide by zero, so the effective size stays NaN.
    if (!(variance > 0.0)) return;
    // Autocorrelation at a lag, averaged over the chains and measured against the pooled variance.
    // Chains that disagree raise that variance, which pushes rho towards 1 and lowers the
    // effective size.
    const auto rho = [&](std::size_t lag) {
        double sum = 0.0;
        for (std::size_t c = 0; c < chains; ++c) {
            double cov = 0.0;
            for (std::size_t k = 0; k + lag < n; ++k)
                cov +=
                    (x[k * chains + c] - chainMean[c]) * (x[(k + lag) * chains + c] - chainMean[c]);
            sum += cov / nn;
        }
        return 1.0 - (w - sum / static_cast<double>(chains)) / variance;
    };
    // Lag 0 is about 1 and is counted twice in the first pair, so starting at -1 gives 1 + 2 *
    // (sum of later lags). Independent draws thus end near tau = 1.
    double tau = -1.0;
    double previous = Infinity;
    for (std::size_t lag = 0; lag + 1 < n; lag += 2) {
        double pair = rho(lag) + rho(lag + 1);
        if (pair < 0.0) break;
        // A pair may not exceed the one before it, which damps noise at long lags.
        pair = std::min(pair, previous); // the initial monotone sequence
        previous = pair;
        tau += 2.0 * pair;
    }
    // Chains whose draws alternate can bring tau near or below 0. The floor caps the effective
    // size at N log10(N + 1), about 14400 for N = 4000 draws.
    tau = std::max(tau, 1.0 / std::log10(static_cast<double>(chains * n) + 1.0));
    effective = static_cast<double>(chains * n) / tau;
}

TPosteriorResult SamplePosterior(const TRunInputs& inputs, const TObservations& observations,
                                 const TPosteriorSettings& settings, const TAnalysisHooks& hooks) {
    // Must come first: later code relies on Thin being at least 1, on at least 3 chains and on the
    // matching number of priors.
    CheckPosteriorSettings(settings);
    const auto began = std::chrono::steady_clock::now();
    const TCalibrationProblem problem(inputs, observations, settings.Parameters, settings.Naming);
    const std::vector<TFitParameter>& parameters = problem.Parameters();
    const std::size_t d = parameters.size();
    std::vector<TPrior> priors = settings.Priors;
    // An empty list becomes d default priors, which are uniform.
    priors.resize(d);

    const std::size_t cores = AnalysisThreads(settings.Threads, 1 << 20);
    // At least 3 chains, a multiple of the cores so that every iteration fills them.
    const std::size_t chains = settings.Chains > 0 ? static_cast<std::size_t>(settings.Chains)
                                                   : cores * ((3 + cores - 1) / cores);
    const auto thin = static_cast<std::int64_t>(settings.Thin);
    // Rounded up so that at least the asked number is kept: 4000 draws on 3 chains give 1334 each,
    // 4002 in all. The default burn-in below has as many iterations as the sampling, thinning
    // included.
    const auto perChain =
        static_cast<std::int64_t>((settings.Draws + static_cast<std::int64_t>(chains) - 1) /
                                  static_cast<std::int64_t>(chains));
    const std::int64_t burnIn = settings.BurnIn >= 0 ? settings.BurnIn : perChain * thin;
    const std::int64_t iterations = burnIn + perChain * thin;

    TPosteriorResult result;
    result.Parameters = parameters;
    result.Priors = priors;
    result.ObservationFile = problem.Objective().FileName();
    result.Chains = static_cast<std::int32_t>(chains);
    result.BurnIn = burnIn;
    result.Thin = settings.Thin;
    result.Seed = settings.Seed;
    result.Warnings = problem.CoverWarnings();

    TRandom random(settings.Seed);
    // The archive: a Latin hypercube over the bounds.
    const std::size_t first = std::max(ArchivePerValue * d, chains + 2 * MostPairs + 1);
    std::vector<double> archive = LatinHypercube(random, first, d);

    // The runs of a batch of scaled points: their log-likelihoods (-infinity for a failed run,
    // NaN for one not made).
    const std::vector<TValueTarget> targets = TargetsOf(parameters);
    TRunSlots slots(inputs, problem.Objective().Columns(), cores, hooks.Cancel);
    std::mutex lock;
    TAnalysisProgress progress;
    progress.Stage = "burn-in";
    // One batch more than the iterations, for the chains' starting points: 4 chains and 2000
    // iterations plan 8004 runs.
    progress.Planned = static_cast<std::int64_t>(chains) * (iterations + 1);
    // Fills logL with one entry per point. Each callback writes its own entry; the lock guards the
    // shared progress and keeps calls of the progress hook from overlapping, so a slow hook holds
    // up the other runs.
    const auto run = [&](const std::vector<double>& scaled, std::vector<double>& logL) {
        const std::size_t count = scaled.size() / d;
        std::vector<double> values(scaled.size());
        for (std::size_t k = 0; k < count; ++k)
            for (std::size_t j = 0; j < d; ++j)
                values[k * d + j] = FromScaled(parameters[j], scaled[k * d + j]);
        // NaN marks points a cancelled batch did not reach; the count below leaves them out of the
        // runs, while -infinity counts as a failed run.
        logL.assign(count, NotANumber);
        slots.RunPoints(
            targets, values,
            [&](std::size_t k, const TAnalysisRunner& runner, const TRunOutcome& outcome) {
                logL[k] =
                    outcome.Failed ? -Infinity : LogLikelihood(problem.Objective(), runner.Rows());
                const std::lock_guard<std::mutex> guard(lock);
                ++progress.Runs;
                if (!std::isfinite(logL[k])) ++progress.FailedRuns;
                if (hooks.Progress) hooks.Progress(progress);
            });
        for (const double l : logL) {
            if (std::isnan(l)) continue;
            ++result.Runs;
            if (!std::isfinite(l)) ++result.FailedRuns;
        }
    };

    // The chains' start: around the given point, or the archive's last points.
    std::vector<double> x(chains * d), logL(chains), logP(chains);
    // A given start is spread by an sd of 0.01 of the scaled range, so the chains do not begin at
    // one identical point. A Start whose length is not d is treated as if none were given.
    for (std::size_t c = 0; c < chains; ++c)
        for (std::size_t j = 0; j < d; ++j)
            x[c * d + j] = settings.Start.size() == d
                               ? Reflect(settings.Start[j] + 0.01 * Normal(random))
                               : archive[(first - chains + c) * d + j];
    run(x, logL);
    for (std::size_t c = 0; c < chains; ++c) {
        logP[c] = 0.0;
        for (std::size_t j = 0; j < d; ++j)
            logP[c] += LogPrior(parameters[j], priors[j], x[c * d + j]);
    }

    std::vector<double> crossoverWeight(3, 1.0 / 3.0), jumps(3, 0.0), uses(3, 0.0);
    std::int64_t accepted = 0, proposed = 0;
    std::vector<double> proposal(chains * d), factor(chains, 0.0), proposalPrior(chains);
    // Holds the index of the crossover value a chain's proposal used, or 3 for a snooker move,
    // which takes no part in the adaptation.
    std::vector<std::size_t> crossoverUsed(chains, 3);
    std::vector<double> proposalL;
    std::int64_t iteration = 0;
    for (; iteration < iterations && !hooks.Cancel.stop_requested(); ++iteration) {
        // The archive grows only at the end of an iteration, so this count and the pointers into
        // it hold for all proposals of the iteration.
        const std::size_t zCount = archive.size() / d;
        // The sd of each value over the chains, to weigh the jumps of the crossover adaptation.
        std::vector<double> spread(d, 0.0);
        for (std::size_t j = 0; j < d; ++j) {
            double mean = 0.0;
            for (std::size_t c = 0; c < chains; ++c) mean += x[c * d + j];
            mean /= static_cast<double>(chains);
            for (std::size_t c = 0; c < chains; ++c)
                spread[j] += (x[c * d + j] - mean) * (x[c * d + j] - mean);
            spread[j] = std::sqrt(spread[j] / static_cast<double>(chains - 1));
        }
        for (std::size_t c = 0; c < chains; ++c) {
            const double* from = &x[c * d];
            double* to = &proposal[c * d];
            factor[c] = 0.0;
            crossoverUsed[c] = 3;
            if (random.Uniform() < SnookerChance) {
                // Snooker: along the line through the chain and an archive point z, by the
                // difference of the projections of two others.
                const std::size_t a = random.Below(zCount);
                // The three points must differ: b equal to e would give no move at all.
                std::size_t b = random.Below(zCount), e = random.Below(zCount);
                while (b == a) b = random.Below(zCount);
                while (e == a || e == b) e = random.Below(zCount);
                const double* z = &archive[a * d];
                std::vector<double> line(d);
                double norm = 0.0;
                for (std::size_t j = 0; j < d; ++j) {
                    line[j] = from[j] - z[j];
                    norm += line[j] * line[j];
                }
                const double gamma = 1.2 + random.Uniform();
                double pb = 0.0, pe = 0.0;
                for (std::size_t j = 0; j < d; ++j) {
                    pb += (archive[b * d + j] - z[j]) * line[j];
                    pe += (archive[e * d + j] - z[j]) * line[j];
                }
                // Dividing by the squared length makes this a multiple of line. With line (2, 0),
                // norm 4, and b and e lying 3 and 1 along it from z, pb - pe is 6 - 2, so the
                // multiple is 1 and the step 2, before gamma of 1.2 to 2.2.
                const double along = norm > 0.0 ? gamma * (pb - pe) / norm : 0.0;
                double before = 0.0, after = 0.0;
                for (std::size_t j = 0; j < d; ++j) {
                    to[j] = Reflect(from[j] + along * line[j]);
                    before += (from[j] - z[j]) * (from[j] - z[j]);
                    after += (to[j] - z[j]) * (to[j] - z[j]);
                }
                // A snooker move is not symmetric; the correction is (d - 1) ln of the ratio of
                // distances to z, halved here because before and after are squares. For d = 3 and
                // distances doubled it is 0.5 * 2 * ln 4 = 1.39. A chain lying on z has no
                // direction, so -infinity rejects the move; this can happen since chains may start
                // on archive points.
                factor[c] = before > 0.0 && after > 0.0
                                ? 0.5 * static_cast<double>(d - 1) * std::log(after / before)
                                : -Infinity;
            } else {
                // Parallel direction: differences of 1 to 3 pairs of archive points over a
                // random subset of the values.
                const std::size_t pairs = 1 + random.Below(MostPairs);
                std::size_t m = 0;
                const double pick = random.Uniform();
                double cumulative = 0.0;
                // Stops at 2 whatever pick is, so rounding in the weights cannot give an index
                // past the last crossover value.
                for (m = 0; m < 2; ++m) {
                    cumulative += crossoverWeight[m];
                    if (pick < cumulative) break;
                }
                crossoverUsed[c] = m;
                std::vector<std::uint8_t> moved(d, 0);
                std::size_t count = 0;
                for (std::size_t j = 0; j < d; ++j)
                    if (random.Uniform() < CrossoverValues[m]) {
                        moved[j] = 1;
                        ++count;
                    }
                // Without this a draw that selects no value would propose the current point again
                // and waste a run.
                if (count == 0) {
                    moved[random.Below(d)] = 1;
                    count = 1;
                }
                // The step shrinks with the number of pairs and moved values: 1.68 for one pair
                // and one value, 0.69 for three pairs and two values. The full step of 1 can carry
                // a chain from one mode to another when the pair's points lie in different modes.
                const double gamma =
                    random.Uniform() < JumpChance
                        ? 1.0
                        : 2.38 / std::sqrt(2.0 * static_cast<double>(pairs * count));
                std::vector<std::size_t> chosen;
                while (chosen.size() < 2 * pairs) {
                    const std::size_t k = random.Below(zCount);
                    if (std::find(chosen.begin(), chosen.end(), k) == chosen.end())
                        chosen.push_back(k);
                }
                for (std::size_t j = 0; j < d; ++j) {
                    double difference = 0.0;
                    for (std::size_t q = 0; q < pairs; ++q)
                        difference +=
                            archive[chosen[2 * q] * d + j] - archive[chosen[2 * q + 1] * d + j];
                    // Both numbers are drawn for values that stay put as well, so the random
                    // sequence does not depend on which values move here.
                    const double e = 1.0 + Jitter * (2.0 * random.Uniform() - 1.0);
                    const double eps = Noise * Normal(random);
                    to[j] = moved[j] ? Reflect(from[j] + e * gamma * difference + eps) : from[j];
                }
            }
            proposalPrior[c] = 0.0;
            for (std::size_t j = 0; j < d; ++j)
                proposalPrior[c] += LogPrior(parameters[j], priors[j], to[j]);
        }
        // Drawn for every chain before the runs, whether or not a proposal turns out to need one,
        // so failed runs do not shift the random sequence.
        const std::vector<double> acceptDraws = [&] {
            std::vector<double> u(chains);
            for (double& v : u) v = random.Uniform();
            return u;
        }();
        run(proposal, proposalL);
        // A cancelled batch may hold NaN, so it is dropped whole: no chain moves, and the
        // iteration is not counted.
        if (hooks.Cancel.stop_requested()) break;
        for (std::size_t c = 0; c < chains; ++c) {
            // Log of the Metropolis-Hastings ratio; the factor is 0 for parallel moves, which are
            // symmetric.
            const double ratio = proposalL[c] + proposalPrior[c] - logL[c] - logP[c] + factor[c];
            // Failed runs and impossible priors are never accepted. A chain whose own start failed
            // takes the first usable proposal, since a ratio against -infinity says nothing.
            const bool accept = std::isfinite(proposalL[c]) && std::isfinite(proposalPrior[c]) &&
                                (!std::isfinite(logL[c]) || std::log(acceptDraws[c]) < ratio);
            if (iteration >= burnIn) {
                ++proposed;
                if (accept) ++accepted;
            }
            if (crossoverUsed[c] < 3 && iteration < burnIn) {
                // A rejected proposal counts as a use with a jump of 0, so crossover values that
                // are often refused lose weight. This must run before x is overwritten below, as
                // it measures the step from the old state; values without spread are skipped to
                // avoid dividing by 0.
                double jump = 0.0;
                if (accept)
                    for (std::size_t j = 0; j < d; ++j)
                        if (spread[j] > 0.0) {
                            const double step = (proposal[c * d + j] - x[c * d + j]) / spread[j];
                            jump += step * step;
                        }
                jumps[crossoverUsed[c]] += jump;
                uses[crossoverUsed[c]] += 1.0;
            }
            if (accept) {
                std::copy_n(&proposal[c * d], d, &x[c * d]);
                logL[c] = proposalL[c];
                logP[c] = proposalPrior[c];
            }
        }
        // The crossover adaptation: each value's chance in proportion to its mean jump.
        if (iteration < burnIn) {
            // Rates 1, 3 and 6 give weights 0.1, 0.3 and 0.6. Rates 0, 0 and 5 give 0.05, 0.05 and
            // 1, then 0.045, 0.045 and 0.909 once normalised: the floor keeps each value in use.
            // After burn-in the weights stay fixed, so the kept draws do not come from proposals
            // still being tuned.
            double total = 0.0;
            std::vector<double> rate(3, 0.0);
            for (std::size_t m = 0; m < 3; ++m) {
                rate[m] = uses[m] > 0.0 ? jumps[m] / uses[m] : 0.0;
                total += rate[m];
            }
            if (total > 0.0)
                for (std::size_t m = 0; m < 3; ++m)
                    crossoverWeight[m] = std::max(rate[m] / total, 0.05);
            const double sum = std::accumulate(crossoverWeight.begin(), crossoverWeight.end(), 0.0);
            for (double& w : crossoverWeight) w /= sum;
        } else {
            const std::lock_guard<std::mutex> guard(lock);
            progress.Stage = "sampling";
        }
        // Adds the states after acceptance, of all chains at once, every tenth iteration, in
        // burn-in and sampling alike.
        if ((iteration + 1) % ArchiveEvery == 0) archive.insert(archive.end(), x.begin(), x.end());
        // The draws kept.
        if (iteration >= burnIn && (iteration - burnIn) % thin == 0)
            for (std::size_t c = 0; c < chains; ++c) {
                // A chain that rejected its proposal adds its old state again; these repeats carry
                // the weight of the point and must not be removed.
                for (std::size_t j = 0; j < d; ++j)
                    result.Draws.push_back(FromScaled(parameters[j], x[c * d + j]));
                result.LogLikelihood.push_back(logL[c]);
                result.LogPrior.push_back(logP[c]);
            }
    }
    // Counts completed iterations only.
    result.Iterations = iteration;
    result.Cancelled = hooks.Cancel.stop_requested();
    if (proposed > 0)
        result.AcceptanceRate = static_cast<double>(accepted) / static_cast<double>(proposed);

    // The summary.
    const std::size_t n = result.DrawCount() / chains;
    result.Summary.assign(d, TPosteriorSummary{});
    std::size_t map = 0;
    // The best draw by density in scaled units, since LogPrior includes the Jacobian; on a tie the
    // earlier draw stays.
    for (std::size_t k = 1; k < result.LogLikelihood.size(); ++k)
        if (result.LogLikelihood[k] + result.LogPrior[k] >
            result.LogLikelihood[map] + result.LogPrior[map])
            map = k;
    std::vector<std::vector<double>> columns(d);
    for (std::size_t j = 0; j < d && n > 0; ++j) {
        std::vector<double>& v = columns[j];
        for (std::size_t k = 0; k < n * chains; ++k) v.push_back(result.Draws[k * d + j]);
        TPosteriorSummary& s = result.Summary[j];
        const auto count = static_cast<double>(v.size());
        s.Mean = std::accumulate(v.begin(), v.end(), 0.0) / count;
        double squares = 0.0;
        for (const double value : v) squares += (value - s.Mean) * (value - s.Mean);
        s.Sd = v.size() > 1 ? std::sqrt(squares / (count - 1.0)) : NotANumber;
        s.Map = result.Draws[map * d + j];
        // Needs v in the order drawn, chains interleaved, which is why the quantiles sort a copy.
        ChainDiagnostics(v, chains, n, s.RHat, s.EffectiveSamples);
        std::vector<double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        s.Q025 = SortedQuantile(sorted, 0.025);
        s.Q50 = SortedQuantile(sorted, 0.5);
        s.Q975 = SortedQuantile(sorted, 0.975);
    }
    // Stays NaN when there are fewer than two draws per chain. A value whose draws are all equal
    // also gives NaN, through 0 / 0.
    result.Correlations.assign(d * d, NotANumber);
    for (std::size_t a = 0; a < d && n > 1; ++a)
        for (std::size_t b = 0; b < d; ++b) {
            double sab = 0.0;
            for (std::size_t k = 0; k < columns[a].size(); ++k)
                sab += (columns[a][k] - result.Summary[a].Mean) *
                       (columns[b][k] - result.Summary[b].Mean);
            const double cov = sab / static_cast<double>(columns[a].size() - 1);
            result.Correlations[a * d + b] = cov / (result.Summary[a].Sd * result.Summary[b].Sd);
        }
    result.Converged = n > 0;
    for (std::size_t j = 0; j < d; ++j) {
        const TPosteriorSummary& s = result.Summary[j];
        const std::string& symbol = parameters[j].Target.Symbol;
        // The negated comparison makes NaN fail as well, as with fewer than 4 draws per chain: 10
        // draws on 4 chains keep 3 each and cannot count as converged. The effective size is
        // tested the same way.
        if (!(s.RHat <= 1.1)) {
            result.Converged = false;
            result.Warnings.push_back("not converged: the R-hat of " + symbol + " is " +
                                      FormatGeneral(s.RHat, 3) +
                                      " (above 1.1): the chains disagree; sample longer");
        }
        if (!(s.EffectiveSamples >= 100.0)) {
            result.Converged = false;
            result.Warnings.push_back("not converged: " + symbol + " has " +
                                      FormatGeneral(s.EffectiveSamples, 3) +
                                      " effective samples (below 100); sample longer");
        }
    }
    if (result.FailedRuns > 0)
        result.Warnings.push_back(std::to_string(result.FailedRuns) + " of " +
                                  std::to_string(result.Runs) +
                                  " runs failed (their log-likelihood counts as -infinity)");
    // A cancelled call still returns its summary of the draws kept so far; a cancel within the
    // burn-in leaves none, and the summary stays NaN.
    if (result.Cancelled)
        result.Warnings.push_back("cancelled after " + std::to_string(result.Iterations) +
                                  " iterations of " + std::to_string(iterations) +
                                  (result.Iterations <= burnIn ? ": still in the burn-in, no draws"
                                                               : ": the draws so far"));
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return result;
}

} // namespace orvane
