/*
 * Measures how strongly chosen model outputs respond to chosen parameters, by one of three
 * methods: percentage moves around the current values, Morris trajectories or Sobol indices.
 * Sensitivity checks the settings, builds one flat list of points (a value for each parameter,
 * point after point), has TRunSlots run the model at them and turns the outputs into statistics.
 * The design builders and the statistics functions share a fixed order of points, so a change to
 * one side must be matched on the other. Runs that failed or never ran are carried as NaN and
 * dropped where the statistics are taken.
 */
#include "analysis/sensitivity.h"

#include "analysis/runslots.h"
#include "model/numtext.h"
#include "model/text.h"

#include <boost/random/sobol.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane {

namespace {

// Stands for an output that is not there. The statistics filter on isfinite, so a NaN drops out
// without a separate flag.
constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

std::string Trimmed(std::string_view text) {
    return std::string(TrimBlanks(text));
}

// One output of a run's rows; NaN when the run failed or stored no row.
double ResponseOf(const TResponse& response, const TColumnRows& rows, const TRunOutcome& outcome,
                  const TObjective* objective) {
    // A failed run may have stored rows before it broke off, so this test comes before the rows
    // are read.
    if (outcome.Failed) return NotANumber;
    // `objective` is dereferenced without a test: CheckSensitivitySettings refuses an objective
    // response when there are no observations. An infinite objective becomes NaN, so that the
    // caller's isnan test counts the run as failed.
    if (response.Measure == TResponseMeasure::Objective) {
        const double value = objective->Evaluate(rows);
        return std::isfinite(value) ? value : NotANumber;
    }
    const std::size_t k = rows.Find(response.Variable.Column);
    const std::size_t n = rows.Count();
    if (n == 0) return NotANumber;
    if (response.Measure == TResponseMeasure::Final) return rows.Value(n - 1, k);
    double sum = 0.0;
    for (std::size_t r = 0; r < n; ++r) sum += rows.Value(r, k);
    return sum / static_cast<double>(n);
}

} // namespace

// The name serves messages and also as the identity of a response: CheckSensitivitySettings finds
// duplicates by comparing these strings, so two different responses must not come out alike.
std::string ResponseName(const TResponse& response) {
    switch (response.Measure) {
    case TResponseMeasure::Final:
        return response.Variable.Symbol + " final";
    case TResponseMeasure::Mean:
        return response.Variable.Symbol + " mean";
    default:
        return "objective";
    }
}

// Reads "objective", "NAME", "NAME:final" or "NAME:mean", in any letter case for the words and
// with blanks allowed around each part. Without a measure, or with "final", Measure keeps the
// value TResponse starts with. Throws EOptionError for another measure or a name the catalogue
// does not hold.
TResponse ParseResponse(std::string_view text, const TColumnCatalogue& catalogue,
                        TOptionNaming naming) {
    const std::string option =
        OptionName(naming, naming == TOptionNaming::CommandLine ? "response" : "responses");
    TResponse response;
    const std::string whole = Trimmed(text);
    if (LowerAscii(whole) == "objective") {
        response.Measure = TResponseMeasure::Objective;
        return response;
    }
    // The last colon splits the text, so a name may hold colons itself: "a:b:mean" gives the name
    // "a:b" and the measure "mean".
    const std::size_t colon = whole.rfind(':');
    std::string name = whole;
    if (colon != std::string::npos) {
        const std::string measure = LowerAscii(Trimmed(std::string_view(whole).substr(colon + 1)));
        name = Trimmed(std::string_view(whole).substr(0, colon));
        if (measure == "mean")
            response.Measure = TResponseMeasure::Mean;
        else if (measure != "final")
            throw EOptionError(option + " " + name + ": the measure is final or mean, not \"" +
                               measure + "\"");
    }
    const TColumnEntry* entry = catalogue.Find(name);
    if (entry == nullptr) {
        std::string message = option + ": \"" + name + "\" names no driver, state or process of " +
                              catalogue.Model() + " (by symbol or output file name)";
        // The message offers the catalogue's closest entries; when it finds none, the loop adds
        // nothing and the message ends after the model's name.
        const std::vector<const TColumnEntry*> nearest = catalogue.Nearest(name);
        for (std::size_t k = 0; k < nearest.size(); ++k)
            message += (k == 0 ? "; nearest: " : ", ") + TColumnCatalogue::Describe(*nearest[k]);
        throw EOptionError(message);
    }
    response.Variable = *entry;
    return response;
}

// ---------------------------------------------------------------------------------------
// Morris screening
// ---------------------------------------------------------------------------------------

TMorrisDesign MorrisDesign(std::size_t parameters, std::int32_t trajectories, std::int32_t levels,
                           std::uint64_t seed) {
    // Each trajectory is p + 1 points, each point p coordinates in [0, 1], and consecutive points
    // differ in one coordinate. `levels` must be even and at least 2, which
    // CheckSensitivitySettings ensures: 1 would make `top` zero and leave no lower half to draw
    // from.
    TMorrisDesign d;
    d.Parameters = parameters;
    d.Trajectories = static_cast<std::size_t>(std::max(trajectories, 0));
    d.Levels = levels;
    const std::size_t p = parameters;
    const auto l = static_cast<std::uint64_t>(levels);
    const std::uint64_t half = l / 2;
    const double top = static_cast<double>(levels - 1);
    // The step as a fraction of the range. With 4 levels it is 4 / (2 * 3) = 2/3, the same as
    // moving `half` = 2 levels on a grid of 3 intervals.
    d.Delta = static_cast<double>(levels) / (2.0 * top);
    TRandom random(seed);
    std::vector<std::uint64_t> level(p);
    std::vector<int> direction(p);
    std::vector<std::size_t> order(p);
    for (std::size_t t = 0; t < d.Trajectories; ++t) {
        for (std::size_t j = 0; j < p; ++j) {
            // The start is drawn so that the one later move stays on the grid and the unsigned
            // level cannot wrap. With 4 levels, an upward parameter starts at 0 or 1 and lands on
            // 2 or 3, a downward one the reverse. The order of the draws is part of the result:
            // adding or moving one changes the design that a seed gives.
            direction[j] = random.Below(2) == 0 ? 1 : -1;
            // Up from a level of the lower half, down from one of the upper half.
            level[j] = random.Below(half) + (direction[j] > 0 ? 0 : half);
            order[j] = j;
        }
        // Shuffles from the back: each place swaps with one drawn from itself and those before it,
        // so the parameters move in a random order, each once per trajectory.
        for (std::size_t k = p; k > 1; --k) std::swap(order[k - 1], order[random.Below(k)]);
        // Step 0 stores the start point; each later step moves one parameter and stores the point
        // reached.
        for (std::size_t s = 0; s <= p; ++s) {
            if (s > 0) {
                const std::size_t j = order[s - 1];
                level[j] = direction[j] > 0 ? level[j] + half : level[j] - half;
                // MorrisStatistics reads this back as Moved[t * p + s], which holds because each
                // trajectory adds exactly p entries.
                d.Moved.push_back(j);
            }
            for (std::size_t j = 0; j < p; ++j)
                d.Points.push_back(static_cast<double>(level[j]) / top);
        }
    }
    return d;
}

// Each base sample gives a block of p + 2 points: A, B, then for each parameter i a copy of A with
// coordinate i taken from B. For p = 2 the block is (a0, a1), (b0, b1), (b0, a1), (a0, b1).
// JansenIndices relies on this order.
TSobolDesign SobolDesign(std::size_t parameters, std::size_t baseSamples) {
    TSobolDesign d;
    d.Parameters = parameters;
    d.BaseSamples = baseSamples;
    const std::size_t p = parameters;
    // One sequence of 2p dimensions feeds both points: the first p numbers of each draw go to A,
    // the other p to B.
    boost::random::sobol sequence(2 * p);
    // The sequence's numbers are 64-bit fractions of 2^64; the origin (all 0) is skipped.
    const auto next = [&sequence] { return static_cast<double>(sequence()) * 0x1.0p-64; };
    std::vector<double> a(p), b(p);
    // Each call yields one coordinate, so a whole point takes 2p calls. Skipping any other number
    // would shift every later value into the wrong dimension.
    for (std::size_t k = 0; k < 2 * p; ++k) next();
    d.Points.reserve(baseSamples * (p + 2) * p);
    for (std::size_t j = 0; j < baseSamples; ++j) {
        for (std::size_t k = 0; k < p; ++k) a[k] = next();
        for (std::size_t k = 0; k < p; ++k) b[k] = next();
        d.Points.insert(d.Points.end(), a.begin(), a.end());
        d.Points.insert(d.Points.end(), b.begin(), b.end());
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t k = 0; k < p; ++k) d.Points.push_back(k == i ? b[k] : a[k]);
    }
    return d;
}

namespace {

// Jansen's estimators over the samples `rows` (indices of kept samples, repeats allowed).
void JansenIndices(const TSobolDesign& d, std::span<const double> outputs,
                   std::span<const std::size_t> rows, std::vector<double>& first,
                   std::vector<double>& total, double& variance) {
    // Each sample in `rows` must have p + 2 finite outputs, and `rows` must not be empty, as the
    // sums are divided by its size.
    const std::size_t p = d.Parameters;
    const std::size_t width = p + 2;
    const auto n = static_cast<double>(rows.size());
    double sum = 0.0;
    // Mean and variance come from the A and B outputs alone, 2n values, hence the divisor 2n - 1
    // below. The mixed points are left out because they repeat coordinates of A and B.
    for (const std::size_t j : rows) sum += outputs[j * width] + outputs[j * width + 1];
    const double mean = sum / (2.0 * n);
    double squares = 0.0;
    for (const std::size_t j : rows) {
        const double da = outputs[j * width] - mean;
        const double db = outputs[j * width + 1] - mean;
        squares += da * da + db * db;
    }
    variance = squares / (2.0 * n - 1.0);
    first.assign(p, std::numeric_limits<double>::quiet_NaN());
    total.assign(p, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < p; ++i) {
        // If only parameter i matters, the mixed output equals B's, toB is 0 and the first-order
        // index is 1. If it has no effect, the mixed output equals A's, toA is 0 and the total
        // index is 0. With few samples an estimate can fall outside 0 to 1.
        double toB = 0.0, toA = 0.0;
        for (const std::size_t j : rows) {
            const double fa = outputs[j * width];
            const double fb = outputs[j * width + 1];
            const double fab = outputs[j * width + 2 + i];
            toB += (fb - fab) * (fb - fab);
            toA += (fa - fab) * (fa - fab);
        }
        // A constant output has no variance to share out, so its indices stay NaN instead of being
        // divided by 0.
        if (variance > 0.0) {
            first[i] = (variance - toB / (2.0 * n)) / variance;
            total[i] = toA / (2.0 * n) / variance;
        }
    }
}

} // namespace

// Samples are kept or dropped as whole blocks, since the estimators compare outputs within one.
// For p = 3, sample 2 owns outputs 10 to 14, and one NaN among them drops all five. The bootstrap
// resamples blocks for the same reason.
std::vector<TSobolStatistics> SobolStatistics(const TSobolDesign& d,
                                              std::span<const double> outputs,
                                              std::int32_t bootstrap, std::uint64_t seed,
                                              double* variance) {
    const std::size_t p = d.Parameters;
    const std::size_t width = p + 2;
    std::vector<std::size_t> kept;
    for (std::size_t j = 0; j < d.BaseSamples; ++j) {
        // The size test comes first and stops the inner loop, so a short `outputs` loses its last
        // blocks instead of being read past its end.
        bool ok = (j + 1) * width <= outputs.size();
        for (std::size_t k = 0; ok && k < width; ++k) ok = std::isfinite(outputs[j * width + k]);
        if (ok) kept.push_back(j);
    }
    std::vector<TSobolStatistics> statistics(p);
    for (TSobolStatistics& s : statistics) s.Samples = static_cast<std::int64_t>(kept.size());
    if (variance != nullptr) *variance = std::numeric_limits<double>::quiet_NaN();
    // With fewer than two samples only the sample count is set, and the variance stays NaN, which
    // the caller can tell from a true 0.
    if (kept.size() < 2) return statistics;
    std::vector<double> first, total;
    double v = 0.0;
    JansenIndices(d, outputs, kept, first, total, v);
    if (variance != nullptr) *variance = v;
    for (std::size_t i = 0; i < p; ++i) {
        statistics[i].First = first[i];
        statistics[i].Total = total[i];
    }
    // Written as a negation so that a NaN variance ends here too. The indices are already stored;
    // only the intervals are left out.
    if (bootstrap <= 0 || !(v > 0.0)) return statistics;
    TRandom random(seed);
    std::vector<std::vector<double>> firsts(p), totals(p);
    std::vector<std::size_t> rows(kept.size());
    for (std::int32_t b = 0; b < bootstrap; ++b) {
        // Draws as many samples as were kept, with replacement, so some repeat and others are
        // missing.
        for (std::size_t& row : rows) row = kept[random.Below(kept.size())];
        double resampled = 0.0;
        JansenIndices(d, outputs, rows, first, total, resampled);
        for (std::size_t i = 0; i < p; ++i) {
            // A resample whose outputs are all equal gives NaN indices. They must not reach
            // std::sort, which needs a consistent order.
            if (std::isfinite(first[i])) firsts[i].push_back(first[i]);
            if (std::isfinite(total[i])) totals[i].push_back(total[i]);
        }
    }
    for (std::size_t i = 0; i < p; ++i) {
        std::sort(firsts[i].begin(), firsts[i].end());
        std::sort(totals[i].begin(), totals[i].end());
        // The 2.5 and 97.5 percent points of the resampled indices bound the middle 95 percent of
        // them.
        statistics[i].FirstLow = SortedQuantile(firsts[i], 0.025);
        statistics[i].FirstHigh = SortedQuantile(firsts[i], 0.975);
        statistics[i].TotalLow = SortedQuantile(totals[i], 0.025);
        statistics[i].TotalHigh = SortedQuantile(totals[i], 0.975);
    }
    return statistics;
}

// Turns each move of a trajectory into an elementary effect, the change in output per unit of
// scaled range, and sums up the effects of each parameter.
std::vector<TMorrisStatistics> MorrisStatistics(const TMorrisDesign& d,
                                                std::span<const double> outputs) {
    const std::size_t p = d.Parameters;
    std::vector<std::vector<double>> effects(p);
    for (std::size_t t = 0; t < d.Trajectories; ++t) {
        for (std::size_t s = 0; s < p; ++s) {
            // A trajectory has p + 1 points but p moves, so the two indices use different strides.
            // For p = 3, move 1 of trajectory 2 goes from point 9 to point 10 and its parameter is
            // Moved[7].
            const std::size_t a = t * (p + 1) + s;
            const std::size_t b = a + 1;
            if (b >= outputs.size()) continue;
            const std::size_t j = d.Moved[t * p + s];
            // The step keeps its sign, so a downward move gives the same slope as an upward one
            // between the same two points.
            const double step = d.Points[b * p + j] - d.Points[a * p + j];
            const double effect = (outputs[b] - outputs[a]) / step;
            // A run with no finite output costs the effects on both sides of it; the rest of the
            // trajectory still counts.
            if (std::isfinite(outputs[a]) && std::isfinite(outputs[b]) && std::isfinite(effect))
                effects[j].push_back(effect);
        }
    }
    std::vector<TMorrisStatistics> statistics(p);
    for (std::size_t j = 0; j < p; ++j) {
        const std::vector<double>& e = effects[j];
        TMorrisStatistics& m = statistics[j];
        m.Effects = static_cast<std::int64_t>(e.size());
        if (e.empty()) continue;
        const auto n = static_cast<double>(e.size());
        double sum = 0.0, sumAbs = 0.0;
        for (const double x : e) {
            sum += x;
            sumAbs += std::fabs(x);
        }
        // Effects of opposite sign cancel in Mu but not in MuStar: 2 and -2 give Mu 0, MuStar 2
        // and Sigma about 2.83, the mark of a parameter whose effect depends on where it is
        // measured.
        m.Mu = sum / n;
        m.MuStar = sumAbs / n;
        if (e.size() > 1) {
            double squares = 0.0;
            for (const double x : e) squares += (x - m.Mu) * (x - m.Mu);
            m.Sigma = std::sqrt(squares / (n - 1.0));
        }
    }
    return statistics;
}

// ---------------------------------------------------------------------------------------
// The analysis
// ---------------------------------------------------------------------------------------

void CheckSensitivitySettings(const TSensitivitySettings& s, bool haveObservations) {
    // Throws EOptionError at the first setting that cannot be used, with the option spelled as the
    // user's interface names it. Sensitivity leans on these checks: at least one parameter to
    // divide by, observations behind an objective, a range to scale by, and even levels.
    const auto name = [&s](std::string_view option) { return OptionName(s.Naming, option); };
    const bool cli = s.Naming == TOptionNaming::CommandLine;
    if (s.Parameters.empty())
        throw EOptionError(
            "name the values to move with " + name("fit") +
            (cli ? (s.Method == TSensitivityMethod::Morris ? " SYMBOL=LOW:HIGH" : " SYMBOL") : ""));
    if (s.Responses.empty())
        throw EOptionError("name the outputs with " + name(cli ? "response" : "responses") +
                           (cli ? " SYMBOL[:final|:mean] or objective" : ""));
    for (std::size_t k = 0; k < s.Responses.size(); ++k) {
        const TResponse& r = s.Responses[k];
        if (r.Measure == TResponseMeasure::Objective && !haveObservations)
            throw EOptionError("the objective needs observations (" + name("observations") + ")");
        // Looks only at the earlier responses, so each pair is compared once. The final and the
        // mean of one symbol have different names and may stand together.
        for (std::size_t j = 0; j < k; ++j)
            if (ResponseName(s.Responses[j]) == ResponseName(r))
                throw EOptionError(name(cli ? "response" : "responses") + ": " + ResponseName(r) +
                                   " is asked for twice");
    }
    if (s.Method == TSensitivityMethod::Local) {
        // The negated form refuses NaN as well. Staying below 100 keeps the lowered value from
        // reaching 0 or changing sign.
        if (!(s.Percent > 0.0 && s.Percent < 100.0))
            throw EOptionError(name("percent") + " must be a number above 0 and below 100: " +
                               FormatGeneral(s.Percent, 15));
    } else {
        // Only the designs on the unit scale need a range; the local method moves around the
        // current values.
        const bool sobol = s.Method == TSensitivityMethod::Sobol;
        for (const TFitParameter& p : s.Parameters)
            if (!p.HasRange)
                throw EOptionError(name("fit") + " " + p.Target.Symbol + ": the " +
                                   (sobol ? "Sobol indices need" : "Morris screening needs") +
                                   " its range, " + p.Target.Symbol + "=LOW:HIGH");
        if (sobol) {
            if (s.BaseSamples < 4 || s.BaseSamples > 1 << 20)
                throw EOptionError(
                    name("base-samples") +
                    " must be a whole number from 4 to 1048576: " + std::to_string(s.BaseSamples));
            if (s.Bootstrap < 0 || s.Bootstrap > 100000)
                throw EOptionError(
                    name("bootstrap") +
                    " must be a whole number from 0 to 100000: " + std::to_string(s.Bootstrap));
        } else if (s.Trajectories < 2)
            throw EOptionError(name("trajectories") + " must be a whole number of 2 or more: " +
                               std::to_string(s.Trajectories));
        // MorrisDesign splits the levels into two equal halves. With 5 levels, half would be 2 and
        // a move 2/4 of the range, while Delta would say 5/8.
        if (!sobol && (s.Levels < 2 || s.Levels % 2 != 0))
            throw EOptionError(name("levels") + " must be an even whole number of 2 or more: " +
                               std::to_string(s.Levels));
    }
    CheckThreads(s.Threads, s.Naming);
}

// A cancelled analysis does not throw: it returns statistics of the runs that finished, with
// Cancelled set and a warning. An exception raised while a point is run or measured ends the
// analysis and reaches the caller.
TSensitivityResult Sensitivity(const TRunInputs& inputs, const TObservations* observations,
                               const TSensitivitySettings& settings, const TAnalysisHooks& hooks) {
    CheckSensitivitySettings(settings, observations != nullptr);
    const auto began = std::chrono::steady_clock::now();
    std::optional<TObjective> objective;
    std::vector<std::string> coverWarnings;
    const bool objectiveAsked =
        std::any_of(settings.Responses.begin(), settings.Responses.end(),
                    [](const TResponse& r) { return r.Measure == TResponseMeasure::Objective; });
    if (observations != nullptr) {
        objective.emplace(*observations);
        // The objective of observations that no run's rows reach would be 0 whatever moves.
        if (objectiveAsked)
            coverWarnings = CheckObservationsCover(*observations, inputs.State->Time_Start - 1.0,
                                                   inputs.State->Time_Stop);
    }

    TSensitivityResult result;
    result.Method = settings.Method;
    result.Parameters = settings.Parameters;
    result.Responses = settings.Responses;
    result.Percent = settings.Percent;
    result.Trajectories = settings.Trajectories;
    result.Levels = settings.Levels;
    result.Seed = settings.Seed;
    result.Warnings = coverWarnings;
    const std::size_t p = settings.Parameters.size();
    const std::size_t m = settings.Responses.size();
    for (const TFitParameter& q : settings.Parameters)
        if (!q.Note.empty() && settings.Method != TSensitivityMethod::Local)
            result.Warnings.push_back(q.Note);

    // The output columns the runs keep.
    std::vector<std::int32_t> columns;
    // Keeps each column once, as several responses and the objective may share one.
    auto keep = [&columns](std::int32_t column) {
        if (std::find(columns.begin(), columns.end(), column) == columns.end())
            columns.push_back(column);
    };
    for (const TResponse& r : settings.Responses)
        if (r.Measure != TResponseMeasure::Objective) keep(r.Variable.Column);
    if (objective)
        for (const std::int32_t column : objective->Columns()) keep(column);

    // The points.
    std::vector<double> points;
    TMorrisDesign design;
    TSobolDesign sobolDesign;
    if (settings.Method == TSensitivityMethod::Local) {
        const double f = settings.Percent / 100.0;
        // Lays out 1 + 2p points: the current values, then each parameter lowered, then each
        // raised. For values 5 and 20 and 10 percent: (5, 20), (4.5, 20), (5, 18), (5.5, 20), (5,
        // 22). The local effects further down index by this order.
        for (int side = 0; side < 3; ++side)
            for (std::size_t j = 0; j < (side == 0 ? 1 : p); ++j)
                for (std::size_t i = 0; i < p; ++i) {
                    const double value = settings.Parameters[i].Current;
                    points.push_back(side == 0 || i != j ? value
                                     : side == 1         ? value * (1.0 - f)
                                                         : value * (1.0 + f));
                }
        for (const TFitParameter& q : settings.Parameters)
            if (q.Current == 0.0)
                result.Warnings.push_back(q.Target.Symbol +
                                          " is 0: a move by a percentage leaves it at 0");
    } else if (settings.Method == TSensitivityMethod::Sobol) {
        sobolDesign = SobolDesign(p, static_cast<std::size_t>(settings.BaseSamples));
        result.BaseSamples = settings.BaseSamples;
        for (std::size_t k = 0; k < sobolDesign.PointCount(); ++k)
            for (std::size_t j = 0; j < p; ++j)
                points.push_back(FromScaled(settings.Parameters[j], sobolDesign.Points[k * p + j]));
    } else {
        design = MorrisDesign(p, settings.Trajectories, settings.Levels, settings.Seed);
        result.Delta = design.Delta;
        for (std::size_t k = 0; k < design.PointCount(); ++k)
            for (std::size_t j = 0; j < p; ++j)
                points.push_back(FromScaled(settings.Parameters[j], design.Points[k * p + j]));
    }
    // p is not 0 here, because empty parameters were refused at the start.
    const std::size_t count = points.size() / p;

    // One row of m outputs per point. Starting from NaN makes a point that was never run look like
    // a failed one to the statistics.
    std::vector<double> outputs(count * m, NotANumber);
    // Bytes rather than vector<bool>, whose elements share storage: slots write the flags of
    // different points at the same time.
    std::vector<std::uint8_t> ran(count, 0), failed(count, 0);
    std::vector<std::string> messages(count);
    std::mutex lock;
    TAnalysisProgress progress;
    progress.Stage = "runs";
    progress.Planned = static_cast<std::int64_t>(count);
    const std::vector<TValueTarget> targets = TargetsOf(settings.Parameters);
    // RunPoints returns once no item is in progress, so the locals captured by the callback
    // outlive its use and the code after it reads them without the lock.
    TRunSlots slots(inputs, columns, AnalysisThreads(settings.Threads, count), hooks.Cancel);
    slots.RunPoints(targets, points,
                    [&](std::size_t k, const TAnalysisRunner& runner, const TRunOutcome& outcome) {
                        // The callback is not called for a cancelled run, so this flag marks only
                        // runs that went to their end or failed.
                        ran[k] = 1;
                        bool bad = outcome.Failed;
                        for (std::size_t r = 0; r < m; ++r) {
                            outputs[k * m + r] =
                                ResponseOf(settings.Responses[r], runner.Rows(), outcome,
                                           objective ? &*objective : nullptr);
                            if (std::isnan(outputs[k * m + r])) bad = true;
                        }
                        failed[k] = bad ? 1 : 0;
                        if (outcome.Failed)
                            messages[k] = "at time " + FormatGeneral(runner.EndTime(), 15) + ": " +
                                          outcome.ErrorMessage;
                        // The arrays need no lock, as each point writes only its own entries, but
                        // the run count is shared. Calling the hook under the lock keeps its calls
                        // from overlapping and the counts rising; a slow hook holds up the other
                        // slots.
                        const std::lock_guard<std::mutex> guard(lock);
                        ++progress.Runs;
                        if (hooks.Progress) hooks.Progress(progress);
                    });
    result.Runs = std::count(ran.begin(), ran.end(), 1);
    result.OutputMeans.assign(m, NotANumber);
    for (std::size_t r = 0; r < m; ++r) {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t k = 0; k < count; ++k)
            if (std::isfinite(outputs[k * m + r])) {
                sum += outputs[k * m + r];
                ++n;
            }
        if (n > 0) result.OutputMeans[r] = sum / static_cast<double>(n);
    }
    result.FailedRuns = std::count(failed.begin(), failed.end(), 1);
    // Judged by the runs, not by the token: a stop that comes after the last run has ended does
    // not mark the result as cancelled.
    result.Cancelled = result.Runs < static_cast<std::int64_t>(count);
    // Takes the lowest point number that has a message, not the earliest in time, so the thread
    // that finished first does not decide the text.
    for (std::size_t k = 0; k < count; ++k)
        if (!messages[k].empty()) {
            result.Warnings.push_back(std::to_string(result.FailedRuns) + " of " +
                                      std::to_string(result.Runs) +
                                      " runs failed or gave an output that is not a number (their "
                                      "outputs are left out); the first failed " +
                                      messages[k]);
            break;
        }
    if (result.Cancelled)
        result.Warnings.push_back("cancelled after " + std::to_string(result.Runs) + " of " +
                                  std::to_string(count) + " runs");

    if (settings.Method == TSensitivityMethod::Local) {
        for (std::size_t j = 0; j < p; ++j)
            for (std::size_t r = 0; r < m; ++r) {
                TLocalEffect e;
                e.Parameter = j;
                e.Response = r;
                e.Value = points[j];
                // Row 1 + j holds parameter j lowered and row 1 + p + j holds it raised. In the
                // example above, parameter 1 reads rows 2 and 4, that is 18 and 22.
                e.Minus = points[(1 + j) * p + j];
                e.Plus = points[(1 + p + j) * p + j];
                e.AtValue = outputs[r];
                e.AtMinus = outputs[(1 + j) * m + r];
                e.AtPlus = outputs[(1 + p + j) * m + r];
                // The two sides coincide when the current value is 0, and the derivative is then
                // not computed. For a negative value Minus is the larger of the two, but the
                // signed difference still gives the right slope.
                if (e.Plus != e.Minus) e.Derivative = (e.AtPlus - e.AtMinus) / (e.Plus - e.Minus);
                // The relative change of the output per relative change of the value. With value
                // 20, output 50 and derivative 2.5 it is 1: one percent more in gives about one
                // percent more out.
                if (e.AtValue != 0.0) e.Normalised = e.Derivative * e.Value / e.AtValue;
                result.Local.push_back(e);
            }
    } else if (settings.Method == TSensitivityMethod::Sobol) {
        std::vector<double> column(count);
        result.OutputVariances.assign(m, NotANumber);
        for (std::size_t r = 0; r < m; ++r) {
            // SobolStatistics takes one output per point in design order, so the response's column
            // is picked out of the rows.
            for (std::size_t k = 0; k < count; ++k) column[k] = outputs[k * m + r];
            const std::vector<TSobolStatistics> statistics = SobolStatistics(
                sobolDesign, column, settings.Bootstrap, settings.Seed, &result.OutputVariances[r]);
            for (std::size_t j = 0; j < p; ++j) result.Sobol.push_back({j, r, statistics[j]});
        }
        // The effects were added response by response; this groups them by parameter. Each pair of
        // parameter and response occurs once, so the order is fully determined.
        std::sort(result.Sobol.begin(), result.Sobol.end(),
                  [](const TSobolEffect& a, const TSobolEffect& b) {
                      return a.Parameter != b.Parameter ? a.Parameter < b.Parameter
                                                        : a.Response < b.Response;
                  });
        for (std::size_t r = 0; r < m; ++r)
            if (result.OutputVariances[r] == 0.0)
                result.Warnings.push_back(ResponseName(settings.Responses[r]) +
                                          " does not vary over the ranges: it has no indices");
    } else {
        std::vector<double> column(count);
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t k = 0; k < count; ++k) column[k] = outputs[k * m + r];
            // Takes the scaled design, not the points in the parameters' own units, so effects of
            // parameters with different units can be compared.
            const std::vector<TMorrisStatistics> statistics = MorrisStatistics(design, column);
            for (std::size_t j = 0; j < p; ++j) result.Morris.push_back({j, r, statistics[j]});
        }
        std::sort(result.Morris.begin(), result.Morris.end(),
                  [](const TMorrisEffect& a, const TMorrisEffect& b) {
                      return a.Parameter != b.Parameter ? a.Parameter < b.Parameter
                                                        : a.Response < b.Response;
                  });
    }
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return result;
}

} // namespace orvane
