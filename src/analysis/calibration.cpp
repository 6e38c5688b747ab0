/*
 * Fits chosen model values to observations by minimising an objective, then reports the fit, the
 * standard errors and, when asked, profiles. Calibrate runs the current values first, then spreads
 * the starts over a TRunSlots; each TStartSearch turns its algorithm's scaled points (0 to 1 per
 * value) into batches of runs. The best start goes through SetBest and SetAfter, whose output the
 * statistics and profiles read, so that order must stay. TShared holds the deadline and progress
 * common to the parallel starts. Summarize takes the same closing steps for a best point handed to
 * it.
 */
#include "analysis/calibration.h"

#include "analysis/differentialevolution.h"
#include "analysis/runslots.h"
#include "analysis/trustregion.h"
#include "model/fpfault.h"
#include "model/numtext.h"

#include <nlopt.h>

#include <boost/math/distributions/fisher_f.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>

namespace orvane {

namespace {

using TClock = std::chrono::steady_clock;
constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// The first trust-region radius of BOBYQA, in scaled units.
constexpr double InitialStep = 0.1;

// The runs of the least-squares polish after a global search, on top of its budget.
std::int64_t PolishRuns(std::size_t p) {
    // p + 1 runs are a point and one further run per value; with 3 values the polish may take 20 *
    // 4 = 80 runs.
    return 20 * (static_cast<std::int64_t>(p) + 1);
}

// Picks the word by the number: 1 gives "1 run", 0 and 5 give "0 runs" and "5 runs".
std::string Count(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Precision 6, for objectives and values quoted in warnings; bounds and times there are written
// with 15.
std::string Number(double value) {
    return FormatGeneral(value, 6);
}

// The fit statistics and terms of rows against the problem's observations.
std::vector<TVariableFit> FitOf(const TObjective& objective, const TColumnRows& rows) {
    std::vector<TVariableFit> fits;
    std::vector<double> scratch;
    // Find turns the model's column into its position among the kept columns, because rows holds
    // just those of the objective. scratch is a work buffer handed from one variable to the next.
    for (const TObjectiveVariable& v : objective.Variables()) {
        const std::size_t k = rows.Find(v.Variable.Column);
        fits.push_back({v.Variable, FitSeries(rows.Series(k), v.Times, v.Values, scratch)});
    }
    return fits;
}

// The objective of a run's outcome and rows: infinite when the run failed.
double ObjectiveOf(const TObjective& objective, const TRunOutcome& outcome, const TColumnRows& rows,
                   std::vector<TObjectiveTerm>* terms = nullptr) {
    // Evaluated for a failed run too, so that terms is filled for the caller; the number itself is
    // then replaced by infinity, which cannot win against a finite objective.
    const double value = objective.Evaluate(rows, terms);
    return outcome.Failed ? Infinity : value;
}

// An NLopt optimizer, destroyed with the object.
class TOptimizer {
public:
    TOptimizer(nlopt_algorithm algorithm, unsigned n) : FOpt(nlopt_create(algorithm, n)) {
        // nlopt_create reports failure with a null pointer. Throwing from the constructor leaves
        // the destructor unrun, so nlopt_destroy is paired with a successful create.
        if (FOpt == nullptr) throw std::bad_alloc();
    }
    ~TOptimizer() { nlopt_destroy(FOpt); }
    // A copy would destroy the same optimizer twice.
    TOptimizer(const TOptimizer&) = delete;
    TOptimizer& operator=(const TOptimizer&) = delete;
    // The handle stays owned by the object and must not be used once the object is gone.
    nlopt_opt Get() const { return FOpt; }

private:
    nlopt_opt FOpt;
};

// What the starts of one calibration share: read only, or under Lock.
struct TShared {
    // References to the caller's objects, which must outlive the searches.
    const TCalibrationProblem& Problem;
    const TCalibrationSettings& Settings;
    const TAnalysisHooks& Hooks;
    // Built once, in the order of the problem's parameters: the values of a run are matched to the
    // targets by position.
    std::vector<TValueTarget> Targets;
    bool HasDeadline = false;
    TClock::time_point Deadline;
    // Atomic because the starts call MustStop side by side without Lock. Once true it stays true,
    // and Calibrate reports it as the time limit reached.
    std::atomic<bool> TimeUp{false};
    // Guards Progress and also keeps two runs from entering the caller's progress hook at once.
    // The hook runs with the lock held, so a slow hook holds up the runs, and one that took this
    // lock again would hang.
    std::mutex Lock;
    TAnalysisProgress Progress;

    TShared(const TCalibrationProblem& problem, const TCalibrationSettings& settings,
            const TAnalysisHooks& hooks)
        : Problem(problem), Settings(settings), Hooks(hooks),
          Targets(TargetsOf(problem.Parameters())) {}

    // Under Lock.
    void Report() {
        if (Hooks.Progress) Hooks.Progress(Progress);
    }

    // A stop request is answered before the clock is read, so a call that finds one does not set
    // TimeUp. Without a deadline the clock is not consulted.
    bool MustStop() {
        if (Hooks.Cancel.stop_requested()) return true;
        if (HasDeadline && TClock::now() >= Deadline) TimeUp = true;
        return TimeUp;
    }
};

// One start's search: its runs go to the slots in batches (one point for BOBYQA, a Jacobian's
// columns or a generation at once for the others), each run recorded in the order of its
// batch, so that what a start finds does not depend on the number of slots.
struct TStartSearch {
    // BatchRows begins as a copy of bestRows to get its model and columns; its contents are
    // replaced by the first finite run of a batch.
    TStartSearch(TShared& shared, TRunSlots& slots, std::size_t index, std::int64_t budget,
                 TStartResult& result, TColumnRows& bestRows)
        : Shared(shared), Slots(slots), Index(index), Budget(budget), Result(result),
          BestRows(bestRows), BatchRows(bestRows) {}

    TShared& Shared;
    TRunSlots& Slots;
    std::size_t Index;
    // A ceiling on Result.Runs over the whole search, not on one batch or restart. A later phase
    // extends it by setting it to the runs already made plus its own share.
    std::int64_t Budget;
    TStartResult& Result;
    TColumnRows& BestRows;
    TColumnRows BatchRows; // the rows of the best run of the batch in progress
    // The optimizer now calling Evaluate, needed for nlopt_force_stop. It stays null for searches
    // that hand their batches to RunBatch without NLopt.
    nlopt_opt Opt = nullptr;
    // The highest finite objective so far, minus infinity while there is none; Evaluate builds its
    // penalty for failed runs from it.
    double WorstFinite = -Infinity;
    bool Stopped = false; // by the stop request or the time limit
    bool OutOfBudget = false;
    // An exception caught in NloptObjective, to be rethrown once nlopt_optimize has returned.
    std::exception_ptr Error;

    // Runs the scaled points (p values each) within the start's budget; each point's objective
    // goes to objectives[k] (infinite for a failed run, NaN for one not made) and, when asked
    // for, its weighted residuals to residuals[k] (empty for a failed run). False when the
    // search must end: a stop request, the time limit or the budget.
    bool RunBatch(std::span<const double> scaled, std::span<double> objectives,
                  std::vector<std::vector<double>>* residuals = nullptr) {
        const std::vector<TFitParameter>& parameters = Shared.Problem.Parameters();
        const std::size_t p = parameters.size();
        const std::size_t count = scaled.size() / p;
        // NaN first, so that a point that gets no run can be told from a failed one, which gets
        // infinity.
        std::fill(objectives.begin(), objectives.end(), NotANumber);
        if (Shared.MustStop()) {
            Stopped = true;
            return false;
        }
        const std::int64_t left = Budget - Result.Runs;
        if (left <= 0) {
            OutOfBudget = true;
            return false;
        }
        // A batch larger than what is left is cut. With a budget of 10, 8 runs made and 5 points
        // asked for, points 0 and 1 run, points 2 to 4 keep NaN, and the batch returns false with
        // OutOfBudget set.
        const std::size_t m = std::min(count, static_cast<std::size_t>(left));
        std::vector<double> values(m * p);
        for (std::size_t k = 0; k < m; ++k)
            for (std::size_t j = 0; j < p; ++j)
                values[k * p + j] = FromScaled(parameters[j], scaled[k * p + j]);
        const TObjective& objective = Shared.Problem.Objective();
        std::size_t batchBest = SIZE_MAX;
        // Guards batchBest and BatchRows. It is separate from Shared.Lock so that copying rows
        // does not hold up the other starts, which need that lock for their progress.
        std::mutex rowsLock;
        Slots.RunPoints(
            Shared.Targets, values,
            [&](std::size_t k, const TAnalysisRunner& runner, const TRunOutcome& outcome) {
                // Runs of a batch may finish on several threads at once: each writes its own
                // entries k directly, and what they share sits behind the two locks.
                double f = ObjectiveOf(objective, outcome, runner.Rows());
                if (residuals != nullptr && std::isfinite(f)) {
                    std::vector<std::int64_t> compared;
                    objective.Residuals(runner.Rows(), (*residuals)[k], compared);
                }
                // Set before rowsLock is taken, because a later run compares itself with
                // objectives[batchBest] under that lock.
                objectives[k] = f;
                {
                    const std::lock_guard<std::mutex> guard(rowsLock);
                    // On equal objectives the lower k wins, whichever run finishes first. The loop
                    // after the batch chooses the same way, so BatchRows and Result.BestValues
                    // come from the same run: objectives 5, 3, 3 make both choose k = 1.
                    if (std::isfinite(f) && (batchBest == SIZE_MAX || f < objectives[batchBest] ||
                                             (f == objectives[batchBest] && k < batchBest))) {
                        batchBest = k;
                        BatchRows = runner.Rows();
                    }
                }
                // The progress follows the order in which runs finish, across the starts; the
                // start's result is built further down in batch order.
                const std::lock_guard<std::mutex> guard(Shared.Lock);
                TAnalysisProgress& progress = Shared.Progress;
                ++progress.Runs;
                if (!std::isfinite(f)) ++progress.FailedRuns;
                if (f < progress.Best) {
                    progress.Best = f;
                    progress.BestValues.assign(values.begin() + static_cast<std::ptrdiff_t>(k * p),
                                               values.begin() +
                                                   static_cast<std::ptrdiff_t>((k + 1) * p));
                }
                TStartProgress& s = progress.Starts[Index];
                s.Runs += 1;
                if (!std::isfinite(f)) ++s.FailedRuns;
                s.Best = std::min(s.Best, f);
                Shared.Report();
            });
        bool improved = false;
        // Recording waits for the whole batch and goes by k, which keeps Runs, History and the
        // best values independent of timing. With a best of 10 and objectives 12, 8, 9, one
        // history entry is added, for 8, at the run number of the second point.
        for (std::size_t k = 0; k < m; ++k) {
            const double f = objectives[k];
            if (std::isnan(f)) continue; // cancelled
            ++Result.Runs;
            if (!std::isfinite(f)) {
                ++Result.FailedRuns;
                continue;
            }
            WorstFinite = std::max(WorstFinite, f);
            if (f < Result.Objective) {
                Result.Objective = f;
                Result.BestValues.assign(values.begin() + static_cast<std::ptrdiff_t>(k * p),
                                         values.begin() + static_cast<std::ptrdiff_t>((k + 1) * p));
                Result.History.push_back({Result.Runs, f});
                improved = true;
            }
        }
        // BatchRows may hold a finite run that did not beat the best of earlier batches, hence the
        // condition. BestRows thus stays the rows that belong to Result.BestValues.
        if (improved) BestRows = BatchRows;
        // Checked after the recording, so runs made before a stop still count. A stop takes
        // precedence over a used-up budget.
        if (Shared.MustStop() || Shared.Hooks.Cancel.stop_requested()) {
            Stopped = true;
            return false;
        }
        if (m < count) {
            OutOfBudget = true;
            return false;
        }
        return true;
    }

    // BOBYQA's objective at one point. The search is steered away from a failed run by a
    // value above every finite one it has seen: an infinite value would spoil its quadratic
    // models.
    double Evaluate(const double* x) {
        // f keeps NaN when no run is made, and the point is then answered with infinity while
        // NLopt is told to stop. A failed run gets a finite penalty: with a worst value of 50 it
        // is 2 * 50 + 1 = 101, with -3 it is 7, and it is 1e10 before a finite value is known. The
        // penalty goes to NLopt; Result still records the run as failed.
        double f = NotANumber;
        const bool go = RunBatch({x, Shared.Problem.Parameters().size()}, {&f, 1});
        if (!go) nlopt_force_stop(Opt);
        if (std::isnan(f)) return Infinity;
        if (std::isfinite(f)) return f;
        return WorstFinite > -Infinity ? 2.0 * std::fabs(WorstFinite) + 1.0 : 1e10;
    }
};

// NLopt's objective for a search (a start, a profile point): its error is kept and stops
// NLopt, which must not see an exception.
template <typename TSearch> double NloptObjective(unsigned, const double* x, double*, void* data) {
    // data is the pointer given to nlopt_set_min_objective, so it must point to a TSearch that
    // outlives the optimization. The gradient argument is ignored, which suits a derivative-free
    // algorithm such as BOBYQA.
    auto& search = *static_cast<TSearch*>(data);
    try {
        // NLopt's own arithmetic may leave status flags set; the runs clear them.
        ClearFloatFaults();
        return search.Evaluate(x);
    } catch (...) {
        search.Error = std::current_exception();
        nlopt_force_stop(search.Opt);
        return Infinity;
    }
}

std::string StopReason(nlopt_result result, const TStartSearch& search, nlopt_opt opt,
                       bool cancelled) {
    // The search's own flags come first: a forced stop makes NLopt return NLOPT_FORCED_STOP, which
    // cannot tell the time limit from a used-up budget.
    if (search.Stopped) return cancelled ? "cancelled" : "time limit reached";
    if (search.OutOfBudget) return "its share of the run budget is used";
    switch (result) {
    case NLOPT_SUCCESS:
    case NLOPT_STOPVAL_REACHED:
        return "converged";
    case NLOPT_FTOL_REACHED:
        return "the objective changed by less than the tolerance";
    case NLOPT_XTOL_REACHED:
        return "the steps became smaller than the tolerance";
    case NLOPT_MAXEVAL_REACHED:
        return "its share of the run budget is used";
    case NLOPT_MAXTIME_REACHED:
        return "time limit reached";
    case NLOPT_ROUNDOFF_LIMITED:
        return "rounding errors limited the progress";
    case NLOPT_FORCED_STOP:
        return "stopped";
    default: {
        // The message belongs to opt, so it is copied into the string while the optimizer still
        // exists.
        const char* message = nlopt_get_errmsg(opt);
        return std::string("NLopt failed") +
               (message != nullptr ? std::string(": ") + message : "");
    }
    }
}

// The reason a search ended by the caller's runs: a stop request, the time limit, the budget.
std::string CallerStop(const TStartSearch& search, bool cancelled) {
    // Stopped does not say whether the request or the clock ended the search, so the caller passes
    // that in as cancelled.
    if (search.OutOfBudget) return "its share of the run budget is used";
    return cancelled ? "cancelled" : "time limit reached";
}

// BOBYQA from a scaled point: its steps shrink to the tolerance of each range, and where it
// ends, a fresh start from its best point (a new trust region of 0.1 of each range) tells
// whether it stalled on a rough stretch of the objective; it goes on while a restart lowers
// the objective by more than the tolerance.
void SearchBobyqa(TStartSearch& search, std::vector<double> x, double tolerance) {
    const std::vector<TFitParameter>& parameters = search.Shared.Problem.Parameters();
    const std::size_t p = parameters.size();
    TStartResult& start = search.Result;
    const bool cancelled = search.Shared.Hooks.Cancel.stop_requested();
    double previous = Infinity;
    // Each pass makes a new optimizer, which forgets the shrunken trust region. search.Opt must
    // follow it, because the optimizer of a pass is destroyed at the end of its iteration.
    for (int restart = 0;; ++restart) {
        TOptimizer optimizer(NLOPT_LN_BOBYQA, static_cast<unsigned>(p));
        nlopt_opt opt = optimizer.Get();
        search.Opt = opt;
        nlopt_set_lower_bounds1(opt, 0.0);
        nlopt_set_upper_bounds1(opt, 1.0);
        nlopt_set_min_objective(opt, NloptObjective<TStartSearch>, &search);
        // NLopt takes an int, hence the cap at 2^30. The budget proper is kept by RunBatch, which
        // also counts the runs of earlier passes.
        nlopt_set_maxeval(opt, static_cast<int>(std::min<std::int64_t>(search.Budget, 1 << 30)));
        // The tolerance is in scaled units, so one number suits values of different size: 0.001 on
        // a linear range of 0 to 500 is a step of 0.5.
        nlopt_set_xtol_abs1(opt, tolerance);
        nlopt_set_ftol_rel(opt, tolerance);
        nlopt_set_initial_step1(opt, InitialStep);
        double f = Infinity;
        const nlopt_result outcome = nlopt_optimize(opt, x.data(), &f);
        // This comes before the outcome is read: after a caught exception NLopt reports no more
        // than a forced stop, and the error itself would be lost.
        if (search.Error) std::rethrow_exception(search.Error);
        if (search.Stopped || search.OutOfBudget) {
            start.StopReason =
                CallerStop(search, cancelled || search.Shared.Hooks.Cancel.stop_requested());
            start.Converged = false;
            return;
        }
        start.StopReason = outcome == NLOPT_SUCCESS
                               ? std::string("the trust region shrank to the tolerance")
                               : StopReason(outcome, search, opt, false);
        start.Converged = outcome == NLOPT_SUCCESS || outcome == NLOPT_STOPVAL_REACHED ||
                          outcome == NLOPT_FTOL_REACHED || outcome == NLOPT_XTOL_REACHED;
        if (!start.Converged || start.BestValues.empty()) return;
        // previous is infinite on the first pass, so with a tolerance below 1 a first convergence
        // to a finite objective leads to at least one restart. With a tolerance of 0.001 and a
        // previous objective of 100, going on needs a result below 99.9.
        if (!(start.Objective < previous * (1.0 - tolerance))) {
            if (restart > 0)
                start.StopReason += "; a restart from the best point found no lower objective";
            return;
        }
        previous = start.Objective;
        // The restart begins at the best run recorded, which need not be the x that NLopt handed
        // back.
        for (std::size_t j = 0; j < p; ++j) x[j] = ToScaled(parameters[j], start.BestValues[j]);
    }
}

// The least-squares search from a scaled point: Levenberg-Marquardt on the weighted
// residuals, the Jacobian's columns run side by side. Keeps the Jacobian at the start's best
// point (for the standard errors) when it computed one there.
void SearchLeastSquares(TStartSearch& search, std::span<const double> x, std::size_t residuals,
                        double tolerance, std::vector<double>* jacobianAt,
                        std::vector<double>* jacobian) {
    const std::size_t p = search.Shared.Problem.Parameters().size();
    TTrustRegionSettings settings;
    settings.Step = DifferenceStep;
    settings.PolishStep = PolishStep;
    settings.Tolerance = tolerance;
    const TTrustRegionOutcome outcome = TrustRegionSearch(
        x, residuals,
        [&](std::span<const double> points, std::vector<std::vector<double>>& found) {
            // The trust-region search works from the residuals in found, so the objectives are
            // dropped here; RunBatch needs the space to record its runs.
            std::vector<double> objectives(points.size() / p);
            return search.RunBatch(points, objectives, &found);
        },
        settings);
    TStartResult& start = search.Result;
    // A stop by the caller's limits overrides the reason the search itself gives, since its last
    // batch may have been cut short.
    if (outcome.Stopped || search.Stopped || search.OutOfBudget) {
        start.StopReason = CallerStop(search, search.Shared.Hooks.Cancel.stop_requested());
        start.Converged = false;
    } else {
        start.StopReason = outcome.StopReason;
        start.Converged = outcome.Converged;
    }
    // Kept for a stopped search as well: Calibrate checks that jacobianAt is the best point before
    // it uses the matrix.
    if (jacobianAt != nullptr && !outcome.Jacobian.empty()) {
        *jacobianAt = outcome.JacobianPoint;
        *jacobian = outcome.Jacobian;
    }
}

// The scaled start points: start 0 the parameters' start values, the others a Latin hypercube
// of starts - 1 points (in each dimension one point in each of starts - 1 equal strata).
std::vector<std::vector<double>> StartPoints(const std::vector<TFitParameter>& parameters,
                                             std::size_t starts, TRandom& random) {
    const std::size_t p = parameters.size();
    std::vector<std::vector<double>> points(starts, std::vector<double>(p));
    for (std::size_t j = 0; j < p; ++j) points[0][j] = ToScaled(parameters[j], parameters[j].Start);
    // The cube has a row of p scaled numbers per further start, and row 0 becomes start 1. With a
    // single start it has no rows and the loop below does nothing.
    const std::vector<double> cube = LatinHypercube(random, starts - 1, p);
    for (std::size_t k = 0; k + 1 < starts; ++k)
        std::copy_n(cube.begin() + static_cast<std::ptrdiff_t>(k * p), p, points[k + 1].begin());
    return points;
}

// Records the state before the fit from the run at the current values. A failed run still passes
// its rows to the terms and the fit, but its objective is infinite and a warning gives the time
// and the error.
void SetBefore(TCalibrationResult& result, const TObjective& objective, const TRunOutcome& outcome,
               const TColumnRows& rows, double endTime) {
    result.StartObjective = ObjectiveOf(objective, outcome, rows, &result.TermsBefore);
    result.FitBefore = FitOf(objective, rows);
    if (outcome.Failed)
        result.Warnings.push_back("the run from the current values fails at time " +
                                  FormatGeneral(endTime, 15) + ": " + outcome.ErrorMessage);
}

// Expects the rows of a run that succeeded, so a default outcome is passed on its behalf. It must
// run before SetProfiles, which counts the residuals from TermsAfter.
void SetAfter(TCalibrationResult& result, const TObjective& objective, const TColumnRows& rows) {
    TRunOutcome ok;
    result.Objective = ObjectiveOf(objective, ok, rows, &result.TermsAfter);
    result.FitAfter = FitOf(objective, rows);
    for (const TObjectiveTerm& t : result.TermsAfter)
        if (t.LeftOut > 0)
            result.Warnings.push_back(Count(t.LeftOut, "observation", "observations") + " of " +
                                      TColumnCatalogue::Describe(t.Variable) +
                                      " lie outside the run's rows and are left out");
}

// The summary of the fit (standard errors, correlations) from the residuals at the best point
// and the Jacobian in the values' own units.
void SummarizeJacobian(TCalibrationResult& result, const std::vector<TFitParameter>& parameters,
                       const std::vector<double>& base, const std::vector<double>& jacobian) {
    // jacobian holds one row per residual and p columns, entry (i, j) at i * p + j.
    // result.Parameters must already have its p entries, as the standard errors are written into
    // them; without a computed summary those stay as they were.
    const std::size_t p = parameters.size();
    std::vector<std::string> names;
    for (const TFitParameter& q : parameters) names.push_back(q.Target.Symbol);
    TLeastSquaresSummary& s = result.Statistics;
    s = LeastSquaresSummary(base, jacobian, p, names);
    if (s.Computed)
        for (std::size_t j = 0; j < p; ++j)
            result.Parameters[j].StandardError = s.StandardErrors[j];
}

// The standard errors at the best point, whose rows are bestRows, from runs on `slots`: the
// Jacobian of central differences of a thousandth of each value, or (scaled) of the
// least-squares search's polish, PolishStep in scaled units each way.
void SetStatistics(TCalibrationResult& result, const TCalibrationProblem& problem,
                   const TColumnRows& bestRows, TRunSlots& slots, const TAnalysisHooks& hooks,
                   TAnalysisProgress& progress, std::mutex& lock, bool scaled) {
    const std::vector<TFitParameter>& parameters = problem.Parameters();
    const std::size_t p = parameters.size();
    std::vector<double> best(p);
    for (std::size_t j = 0; j < p; ++j) best[j] = result.Parameters[j].Best;

    std::vector<double> base;
    std::vector<std::int64_t> baseCompared;
    problem.Objective().Residuals(bestRows, base, baseCompared);

    // Each value's two sides, clamped to its bounds; a side on the best value itself reuses
    // the best point's residuals.
    std::vector<double> lower(p), upper(p), points;
    // Maps each side to its run, SIZE_MAX meaning the best point itself. With 2 values and the
    // second on its lower bound, side is {0, 1, SIZE_MAX, 2}, and 3 runs are made instead of 4.
    std::vector<std::size_t> side(2 * p, SIZE_MAX); // point of (j, minus) and (j, plus)
    for (std::size_t j = 0; j < p; ++j) {
        const TFitParameter& q = parameters[j];
        const double x = best[j];
        if (scaled) {
            // On a logarithmic scale an equal step in scaled units is an equal factor in the
            // value, so the two sides lie at different distances from x. The division further down
            // therefore uses the real distance.
            const double u = ToScaled(q, x);
            lower[j] = FromScaled(q, std::max(u - PolishStep, 0.0));
            upper[j] = FromScaled(q, std::min(u + PolishStep, 1.0));
        } else {
            // The step follows the size of the value. At x = 0 that would be no step at all, so
            // the width of the range takes its place: with a thousandth and a range of 0 to 50, h
            // is 0.05.
            const double h = JacobianStep * (x != 0.0 ? std::fabs(x) : q.High - q.Low);
            lower[j] = std::max(x - h, q.Low);
            upper[j] = std::min(x + h, q.High);
        }
        for (int s = 0; s < 2; ++s) {
            const double at = s == 0 ? lower[j] : upper[j];
            if (at == x) continue;
            side[2 * j + static_cast<std::size_t>(s)] = points.size() / p;
            for (std::size_t i = 0; i < p; ++i) points.push_back(i == j ? at : best[i]);
        }
    }
    const std::size_t count = points.size() / std::max<std::size_t>(p, 1);
    std::vector<std::vector<double>> residuals(count);
    std::vector<std::string> failures(count);
    std::vector<std::uint8_t> ran(count, 0);
    {
        // Planned is counted from the runs already made, because the search may have ended before
        // its budget was used.
        const std::lock_guard<std::mutex> guard(lock);
        progress.Stage = "standard errors";
        progress.Planned = progress.Runs + static_cast<std::int64_t>(count);
    }
    const std::vector<TValueTarget> targets = TargetsOf(parameters);
    slots.RunPoints(targets, points,
                    [&](std::size_t k, const TAnalysisRunner& runner, const TRunOutcome& outcome) {
                        ran[k] = 1;
                        if (outcome.Failed) {
                            failures[k] = outcome.ErrorMessage;
                        } else {
                            std::vector<std::int64_t> compared;
                            problem.Objective().Residuals(runner.Rows(), residuals[k], compared);
                            // Residual i must stand for the same observation in both vectors, or
                            // their difference is no derivative. A run that compares other
                            // observations is therefore unusable here even though it succeeded.
                            if (compared != baseCompared)
                                failures[k] = "its rows compare other observations than those "
                                              "of the best point";
                        }
                        const std::lock_guard<std::mutex> guard(lock);
                        ++progress.Runs;
                        if (hooks.Progress) hooks.Progress(progress);
                    });
    result.Runs += std::count(ran.begin(), ran.end(), 1);

    TLeastSquaresSummary& s = result.Statistics;
    // Goes through the points in their own order, so the reason reported does not depend on which
    // run finished first. One missing or unusable run voids the whole summary, as the Jacobian
    // needs its full set of columns.
    for (std::size_t k = 0; k < count; ++k) {
        if (!ran[k]) {
            s = TLeastSquaresSummary{};
            s.Reason = "the runs for the standard errors were cancelled";
            return;
        }
        if (!failures[k].empty()) {
            ++result.FailedRuns;
            s = TLeastSquaresSummary{};
            s.Reason = "a run for the standard errors failed: " + failures[k];
            return;
        }
    }
    const std::size_t n = base.size();
    std::vector<double> jacobian(n * p);
    for (std::size_t j = 0; j < p; ++j) {
        // A side without a run takes the best point's residuals, which turns the central
        // difference into a one-sided one at a bound.
        const std::vector<double>& minus = side[2 * j] == SIZE_MAX ? base : residuals[side[2 * j]];
        const std::vector<double>& plus =
            side[2 * j + 1] == SIZE_MAX ? base : residuals[side[2 * j + 1]];
        // The real distance after clamping: 0.01 instead of 0.02 when a step of 0.01 is possible
        // on one side alone. If both sides fall on the best value the step is 0 and the column is
        // NaN.
        const double step = upper[j] - lower[j];
        for (std::size_t i = 0; i < n; ++i)
            jacobian[i * p + j] = step > 0.0 ? (plus[i] - minus[i]) / step : NotANumber;
    }
    SummarizeJacobian(result, parameters, base, jacobian);
}

// The best point's values from scaled values give exactly `values`.
bool SameValues(const std::vector<TFitParameter>& parameters, const std::vector<double>& scaled,
                const std::vector<double>& values) {
    // Compared exactly, because scaling a value and turning it back may round: a value that
    // differs in its last bit is another point than the one the Jacobian was taken at.
    if (values.size() != parameters.size()) return false;
    for (std::size_t j = 0; j < parameters.size(); ++j)
        if (FromScaled(parameters[j], scaled[j]) != values[j]) return false;
    return true;
}

// The standard errors from the least-squares search's Jacobian at the best point (its
// polish's central differences in scaled units), turned into each value's own units: du/dx is 1 /
// (HIGH - LOW) on a linear scale and 1 / (x ln(HIGH / LOW)) on a logarithmic one.
void SetStatisticsFromJacobian(TCalibrationResult& result, const TCalibrationProblem& problem,
                               const TColumnRows& bestRows, const std::vector<double>& scaled) {
    const std::vector<TFitParameter>& parameters = problem.Parameters();
    const std::size_t p = parameters.size();
    std::vector<double> base;
    std::vector<std::int64_t> compared;
    problem.Objective().Residuals(bestRows, base, compared);
    // The matrix has residuals times p entries: 50 residuals and 3 values need 150. With another
    // size its rows cannot be paired with the residuals.
    if (base.size() * p != scaled.size()) {
        result.Statistics = TLeastSquaresSummary{};
        result.Statistics.Reason = "the Jacobian does not match the best point's residuals";
        return;
    }
    std::vector<double> jacobian(scaled.size());
    for (std::size_t j = 0; j < p; ++j) {
        const TFitParameter& q = parameters[j];
        const double x = result.Parameters[j].Best;
        // The size of one scaled unit in the value's own units at x. On a linear range of 0 to 10
        // it is 10, so a scaled derivative of 5 becomes 0.5; on a logarithmic range of 1 to 100 at
        // x = 10 it is 10 * ln(100), about 46.05.
        const double perUnit =
            q.Scale == TScale::Log ? x * std::log(q.High / q.Low) : q.High - q.Low;
        for (std::size_t i = 0; i < base.size(); ++i)
            jacobian[i * p + j] = scaled[i * p + j] / perUnit;
    }
    SummarizeJacobian(result, parameters, base, jacobian);
}

// Reads result.Statistics and its Reason, so it comes after the statistics are settled. A
// computed, well-conditioned summary adds no warning.
void AddStatisticsWarnings(TCalibrationResult& result) {
    const TLeastSquaresSummary& s = result.Statistics;
    if (!s.Computed) {
        result.Warnings.push_back("no standard errors: " + s.Reason);
        return;
    }
    if (s.IllConditioned) {
        std::string text = "the problem is ill-conditioned (condition number " +
                           FormatGeneral(s.ConditionNumber, 3) +
                           "): some fitted values can stand in for others, and their standard "
                           "errors are large and unreliable";
        const std::size_t p = s.Parameters;
        // Just the pairs above the diagonal, so a pair is named once. The absolute value brings in
        // strong negative correlations too, where one value rises as the other falls.
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = i + 1; j < p; ++j)
                if (std::fabs(s.Correlations[i * p + j]) > 0.95)
                    text += "; " + result.Parameters[i].Parameter.Target.Symbol + " and " +
                            result.Parameters[j].Parameter.Target.Symbol + " correlate at " +
                            FormatGeneral(s.Correlations[i * p + j], 3);
        result.Warnings.push_back(text);
    }
}

// The parts of the result that come from the best point's values and rows.
void SetBest(TCalibrationResult& result, const TCalibrationProblem& problem,
             std::span<const double> best) {
    const std::vector<TFitParameter>& parameters = problem.Parameters();
    // Replaces the unfitted entries with new ones, so it must come before the standard errors are
    // written. best needs a value for each parameter, in the same order.
    result.Parameters.clear();
    for (std::size_t j = 0; j < parameters.size(); ++j) {
        TFittedParameter f;
        f.Parameter = parameters[j];
        f.Best = best[j];
        const double u = ToScaled(parameters[j], best[j]);
        // Measured on the scaled range, so the test does not depend on its width: on a linear
        // range of 0 to 200 a value within 0.0002 of an end counts as on the bound.
        f.AtBound = u <= 1e-6 || u >= 1.0 - 1e-6;
        result.Parameters.push_back(std::move(f));
    }
    result.Found = true;
    // A value on a bound has a scaled value near 0 or near 1, so comparing it with 0.5 is enough
    // to name the bound.
    for (const TFittedParameter& f : result.Parameters)
        if (f.AtBound)
            result.Warnings.push_back(
                f.Parameter.Target.Symbol + " ends on its " +
                (ToScaled(f.Parameter, f.Best) < 0.5 ? "lower" : "upper") + " bound " +
                FormatGeneral(
                    ToScaled(f.Parameter, f.Best) < 0.5 ? f.Parameter.Low : f.Parameter.High, 15) +
                ": the best value may lie beyond it, and its standard error means little");
}

// Calibrate and Summarize list these entries first, so that a result that ends early, without a
// best point, still names what was to be fitted.
TFittedParameter Unfitted(const TFitParameter& parameter) {
    TFittedParameter f;
    f.Parameter = parameter;
    return f;
}

void NoteParameters(TCalibrationResult& result, const std::vector<TFitParameter>& parameters) {
    for (const TFitParameter& p : parameters)
        if (!p.Note.empty()) result.Warnings.push_back(p.Note);
}

// Needs SearchRuns and SearchFailedRuns already summed over the starts; without failed runs it
// adds nothing.
void NoteRuns(TCalibrationResult& result) {
    if (result.SearchFailedRuns > 0)
        result.Warnings.push_back(Count(result.SearchFailedRuns, "run", "runs") + " of the " +
                                  Count(result.SearchRuns, "run", "runs") +
                                  " of the search failed (their objective counts as infinite)");
}

// The objective below which a value lies inside its 95 % profile interval (the F test of a
// nested least-squares model with one value fewer): NaN without residuals to spare.
double ProfileThreshold(double ssr, std::size_t n, std::size_t p) {
    // Both counts are unsigned, so this test also keeps n - p from wrapping around to a huge
    // number.
    if (n <= p || !std::isfinite(ssr)) return NotANumber;
    const double freedom = static_cast<double>(n - p);
    const boost::math::fisher_f_distribution<double> f(1.0, freedom);
    // With a sum of 10, 12 residuals and 2 values, the 95 % quantile of F(1, 10) is about 4.96,
    // and the threshold is 10 * (1 + 4.96 / 10), about 14.96.
    return ssr * (1.0 + boost::math::quantile(f, 0.95) / freedom);
}

// One point of a profile: value j held at `value`, the objective minimised over the others
// from the best point, on one slot's runner.
struct TProfileSearch {
    // Keeps references to the problem, targets, runner and stop token, which must outlive the
    // search. values comes by value because each search overwrites its own copy.
    TProfileSearch(const TCalibrationProblem& problem, const std::vector<TValueTarget>& targets,
                   TAnalysisRunner& runner, const std::stop_token& cancel, std::size_t held,
                   std::vector<double> values, std::int64_t budget)
        : Problem(problem), Targets(targets), Runner(runner), Cancel(cancel), Held(held),
          Values(std::move(values)), Budget(budget) {}

    const TCalibrationProblem& Problem;
    const std::vector<TValueTarget>& Targets;
    TAnalysisRunner& Runner;
    const std::stop_token& Cancel;
    std::size_t Held;
    // The caller sets the held entry once; Evaluate rewrites the others before each run.
    std::vector<double> Values; // every fitted value, the held one included
    std::int64_t Budget;
    std::int64_t Runs = 0;
    std::int64_t FailedRuns = 0;
    double Best = Infinity;
    std::vector<double> BestValues;
    bool Stopped = false;
    // Called after each counted run. It must be set before the first Evaluate, since calling an
    // empty std::function throws.
    std::function<void(bool failed)> Counted;
    // Stays null when a single fitted value is profiled, as no optimizer takes part; hence the
    // null checks before a forced stop.
    nlopt_opt Opt = nullptr;
    std::exception_ptr Error;

    double Evaluate(const double* x) {
        // No run is made after a stop request or past the budget, but Stopped is set for the
        // request alone. Infinity goes back to an NLopt that has been told to end.
        if (Cancel.stop_requested() || Runs >= Budget) {
            Stopped = Cancel.stop_requested();
            if (Opt != nullptr) nlopt_force_stop(Opt);
            return Infinity;
        }
        const std::vector<TFitParameter>& parameters = Problem.Parameters();
        // x leaves out the held value: with 3 values and value 1 held, x[0] goes to value 0 and
        // x[1] to value 2. With one value in all, x is not read and may be null.
        for (std::size_t j = 0, k = 0; j < parameters.size(); ++j)
            if (j != Held) Values[j] = FromScaled(parameters[j], x[k++]);
        // The run goes to this task's own runner rather than through the slots, because the search
        // is itself one of their tasks.
        const TRunOutcome outcome = Runner.Run(Targets, Values, Cancel);
        // An interrupted run says nothing about the point, so it is neither counted nor compared.
        if (outcome.Cancelled) {
            Stopped = true;
            if (Opt != nullptr) nlopt_force_stop(Opt);
            return Infinity;
        }
        const double f = ObjectiveOf(Problem.Objective(), outcome, Runner.Rows());
        ++Runs;
        if (!std::isfinite(f)) ++FailedRuns;
        Counted(!std::isfinite(f));
        // f is the true objective here, infinite for a failed run, so a penalty cannot become the
        // best. The values are copied because the next call overwrites them.
        if (f < Best) {
            Best = f;
            BestValues = Values;
        }
        // As in the search: a failed run steers away without spoiling the quadratic models.
        return std::isfinite(f) ? f : (std::isfinite(Best) ? 2.0 * std::fabs(Best) + 1.0 : 1e10);
    }
};

// The profiles of every fitted value at the result's best point, each point a task of the
// slots; the warnings say where a profile found a lower objective than the search, and which
// values the observations leave undetermined.
void SetProfiles(TCalibrationResult& result, const TCalibrationProblem& problem,
                 std::int32_t points, TRunSlots& slots, const TAnalysisHooks& hooks,
                 TAnalysisProgress& progress, std::mutex& lock) {
    const std::vector<TFitParameter>& parameters = problem.Parameters();
    const std::size_t p = parameters.size();
    TProfiles& profiles = result.Profiles;
    profiles.Points = points;
    std::size_t residuals = 0;
    // The number of residuals comes from the terms at the best point, so SetAfter must have filled
    // TermsAfter by now.
    for (const TObjectiveTerm& t : result.TermsAfter)
        residuals += static_cast<std::size_t>(t.Compared);
    profiles.Threshold = ProfileThreshold(result.Objective, residuals, p);
    std::vector<double> best(p);
    for (std::size_t j = 0; j < p; ++j) best[j] = result.Parameters[j].Best;
    const auto m = static_cast<std::size_t>(points);
    // The budget of one point: BOBYQA's first model and room to move.
    const std::int64_t budget = p == 1 ? 1 : 20 + 30 * static_cast<std::int64_t>(p - 1);
    // found has one entry per task, value by value with m points each. With 3 values a point may
    // take 20 + 30 * 2 = 80 runs; a single value leaves nothing to minimise over, so its point
    // needs one.
    std::vector<TProfilePoint> found(p * m);
    {
        const std::lock_guard<std::mutex> guard(lock);
        progress.Stage = "profiles";
        // An upper limit, since an optimizer that converges early leaves part of its budget
        // unused.
        progress.Planned = progress.Runs + static_cast<std::int64_t>(p * m) * budget;
        if (hooks.Progress) hooks.Progress(progress);
    }
    const std::vector<TValueTarget> targets = TargetsOf(parameters);
    slots.Run(p * m, [&](TAnalysisRunner& runner, std::size_t item) {
        // An item skipped here keeps its count of runs at 0, by which it is left out of the
        // profile later.
        if (hooks.Cancel.stop_requested()) return;
        // With 5 points per value, item 7 is point 2 of value 1.
        const std::size_t j = item / m;
        const std::size_t i = item % m;
        TProfilePoint& point = found[item];
        // The points are evenly spaced in scaled units, from the low bound at i = 0 to the high
        // one at i = m - 1, so m must be 2 or more for the division.
        point.Value =
            FromScaled(parameters[j], static_cast<double>(i) / static_cast<double>(m - 1));
        TProfileSearch search(problem, targets, runner, hooks.Cancel, j, best, budget);
        search.Values[j] = point.Value;
        // Runs of several tasks end side by side, so the shared counts and the progress hook are
        // used under the lock.
        search.Counted = [&](bool failed) {
            const std::lock_guard<std::mutex> guard(lock);
            ++progress.Runs;
            if (failed) ++progress.FailedRuns;
            if (hooks.Progress) hooks.Progress(progress);
        };
        std::vector<double> x;
        for (std::size_t k = 0; k < p; ++k)
            if (k != j) x.push_back(ToScaled(parameters[k], best[k]));
        // With one fitted value, holding it leaves nothing free: the point is a single run without
        // NLopt.
        if (x.empty()) {
            search.Evaluate(nullptr);
        } else {
            TOptimizer optimizer(NLOPT_LN_BOBYQA, static_cast<unsigned>(x.size()));
            nlopt_opt opt = optimizer.Get();
            search.Opt = opt;
            nlopt_set_lower_bounds1(opt, 0.0);
            nlopt_set_upper_bounds1(opt, 1.0);
            nlopt_set_min_objective(opt, NloptObjective<TProfileSearch>, &search);
            nlopt_set_maxeval(opt, static_cast<int>(budget));
            nlopt_set_xtol_abs1(opt, 1e-4);
            nlopt_set_ftol_rel(opt, 1e-6);
            nlopt_set_initial_step1(opt, InitialStep);
            double f = Infinity;
            // The returned code and f are left unused, because search keeps the lowest true
            // objective itself while NLopt may have been given penalties.
            nlopt_optimize(opt, x.data(), &f);
            if (search.Error) std::rethrow_exception(search.Error);
        }
        // Infinite when no run of the point succeeded; Others then stays empty.
        point.Objective = search.Best;
        point.Runs = search.Runs;
        for (std::size_t k = 0; k < p && !search.BestValues.empty(); ++k)
            if (k != j) point.Others.push_back(search.BestValues[k]);
        const std::lock_guard<std::mutex> guard(lock);
        profiles.Runs += search.Runs;
        profiles.FailedRuns += search.FailedRuns;
    });
    profiles.Cancelled = hooks.Cancel.stop_requested();
    result.Runs += profiles.Runs;
    result.FailedRuns += profiles.FailedRuns;
    if (profiles.Cancelled) {
        result.Warnings.push_back("the profiles were cancelled: those of the runs done");
    }
    // Builds the profiles on one thread after the tasks have ended. The test of the whole range is
    // skipped after a cancellation, since points left out might lie above the threshold. A point
    // whose runs failed has an infinite objective, which also rules that warning out.
    for (std::size_t j = 0; j < p; ++j) {
        TProfile profile;
        profile.Parameter = j;
        bool bestIn = false;
        // Merges the best point into the grid, which ascends with i. Grid values 0, 5, 10 and a
        // best value of 7 give 0, 5, 7, 10; a best value of 5 adds nothing, as the grid already
        // has it.
        for (std::size_t i = 0; i < m; ++i) {
            const TProfilePoint& point = found[j * m + i];
            if (point.Runs == 0) continue;
            if (!bestIn && point.Value >= best[j]) {
                if (point.Value != best[j]) {
                    TProfilePoint at;
                    at.Value = best[j];
                    at.Objective = result.Objective;
                    for (std::size_t k = 0; k < p; ++k)
                        if (k != j) at.Others.push_back(best[k]);
                    profile.Points.push_back(std::move(at));
                }
                bestIn = true;
            }
            profile.Points.push_back(point);
        }
        // The best value lies above the points kept, for instance when a cancellation left out the
        // upper ones, so it goes to the end.
        if (!bestIn && !profile.Points.empty()) {
            TProfilePoint at;
            at.Value = best[j];
            at.Objective = result.Objective;
            for (std::size_t k = 0; k < p; ++k)
                if (k != j) at.Others.push_back(best[k]);
            profile.Points.push_back(std::move(at));
        }
        const std::string& symbol = parameters[j].Target.Symbol;
        // A lower objective than the search's best: the search stopped short of the minimum.
        const TProfilePoint* lowest = nullptr;
        for (const TProfilePoint& point : profile.Points)
            if (lowest == nullptr || point.Objective < lowest->Objective) lowest = &point;
        // The margin of one part in a million keeps rounding from raising the warning: a best
        // objective of 100 must be undercut by a value below 99.9999.
        if (lowest != nullptr && lowest->Objective < result.Objective * (1.0 - 1e-6))
            result.Warnings.push_back("the profile of " + symbol + " found a lower objective (" +
                                      Number(lowest->Objective) + ") at " + symbol + " = " +
                                      Number(lowest->Value) +
                                      " than the best point: the search did not reach the minimum");
        // Every point of the whole range inside the threshold: the value is not determined.
        if (std::isfinite(profiles.Threshold) && m >= 2 && !profiles.Cancelled &&
            std::all_of(
                profile.Points.begin(), profile.Points.end(),
                [&](const TProfilePoint& point) { return point.Objective <= profiles.Threshold; }))
            result.Warnings.push_back("the profile of " + symbol +
                                      " stays within the 95 % threshold over its whole range: "
                                      "the observations do not determine it");
        profiles.Profiles.push_back(std::move(profile));
    }
}

// The runs at the current values and at `best`, side by side on the slots: the fit before
// and the best point's rows. False when they were cancelled.
bool BeforeAndBest(TCalibrationResult& result, const TCalibrationProblem& problem,
                   std::span<const double> best, TRunSlots& slots, TColumnRows& bestRows,
                   TRunOutcome& bestOutcome) {
    const std::vector<TFitParameter>& parameters = problem.Parameters();
    const std::size_t p = parameters.size();
    std::vector<double> points;
    // Point 0 holds the current values and point 1 the best ones; the index k tells them apart
    // whichever run ends first.
    for (const TFitParameter& q : parameters) points.push_back(q.Current);
    points.insert(points.end(), best.begin(), best.begin() + static_cast<std::ptrdiff_t>(p));
    std::vector<TColumnRows> rows(
        2, TColumnRows(problem.Inputs().State->ModelDef, problem.Objective().Columns()));
    std::vector<TRunOutcome> outcomes(2);
    std::vector<double> endTimes(2, NotANumber);
    std::vector<std::uint8_t> ran(2, 0);
    const std::vector<TValueTarget> targets = TargetsOf(parameters);
    slots.RunPoints(targets, points,
                    [&](std::size_t k, const TAnalysisRunner& runner, const TRunOutcome& outcome) {
                        // The rows are copied inside the callback, while the runner still holds
                        // this run.
                        rows[k] = runner.Rows();
                        outcomes[k] = outcome;
                        endTimes[k] = runner.EndTime();
                        ran[k] = 1;
                    });
    result.Runs += std::count(ran.begin(), ran.end(), 1);
    // Unless both runs were made, nothing but the count of runs is written, and bestRows and
    // bestOutcome keep what the caller put there.
    if (!ran[0] || !ran[1]) return false;
    SetBefore(result, problem.Objective(), outcomes[0], rows[0], endTimes[0]);
    if (outcomes[0].Failed) ++result.FailedRuns;
    bestRows = std::move(rows[1]);
    bestOutcome = outcomes[1];
    return true;
}

// The slots of a calibration: at most one per run that can go side by side: the starts' Jacobian
// columns or a generation, the runs of the standard errors, the points of the profiles.
std::size_t CalibrationSlots(std::int32_t threads, std::size_t starts, std::size_t parameters,
                             std::int32_t profilePoints = 0) {
    // The widest stage decides. With 3 starts, 4 values and no profiles it is the largest of 15,
    // 50, 8 and 0, so 50; with 20 profile points it is 4 * 20 = 80. AnalysisThreads gets this
    // number together with the requested threads.
    return AnalysisThreads(
        threads, std::max({starts * (parameters + 1), 10 * (parameters + 1), 2 * parameters,
                           parameters * static_cast<std::size_t>(std::max(profilePoints, 0))}));
}

void KeepBase(TCalibrationResult& result, const TRunInputs& inputs) {
    result.Base = inputs.State;
    result.BaseStatesFromParamFile = inputs.StatesFromParamFile;
}

} // namespace

// The wording for reports; AlgorithmKey gives the short form that AlgorithmFromKey reads back.
// Global leaves the switch and is answered by the last return, so the function ends with a value
// on each path.
std::string AlgorithmName(TCalibrationAlgorithm algorithm) {
    switch (algorithm) {
    case TCalibrationAlgorithm::Local:
        return "Levenberg-Marquardt least squares (local)";
    case TCalibrationAlgorithm::Bobyqa:
        return "BOBYQA (local)";
    case TCalibrationAlgorithm::Global:
        break;
    }
    return "differential evolution (global)";
}

std::string AlgorithmKey(TCalibrationAlgorithm algorithm) {
    switch (algorithm) {
    case TCalibrationAlgorithm::Local:
        return "local";
    case TCalibrationAlgorithm::Bobyqa:
        return "bobyqa";
    case TCalibrationAlgorithm::Global:
        break;
    }
    return "global";
}

std::optional<TCalibrationAlgorithm> AlgorithmFromKey(std::string_view key) {
    // Compares with the keys that AlgorithmKey writes, so the two directions agree. A new
    // algorithm must be added to this list to be found. The match is exact, and an unknown key
    // gives no value.
    for (TCalibrationAlgorithm a : {TCalibrationAlgorithm::Local, TCalibrationAlgorithm::Bobyqa,
                                    TCalibrationAlgorithm::Global})
        if (key == AlgorithmKey(a)) return a;
    return std::nullopt;
}

// Raises EOptionError unless at least one value is named and each has a range. purpose completes
// the message, as in "name the values to fit with"; naming decides how the option is spelled and
// whether the SYMBOL=LOW:HIGH form is shown.
void CheckRangedValues(const std::vector<TFitParameter>& parameters, TOptionNaming naming,
                       std::string_view purpose) {
    const std::string fit = OptionName(naming, "fit");
    if (parameters.empty())
        throw EOptionError("name the values to " + std::string(purpose) + " with " + fit +
                           (naming == TOptionNaming::CommandLine ? " SYMBOL=LOW:HIGH" : ""));
    for (const TFitParameter& p : parameters)
        if (!p.HasRange)
            throw EOptionError(fit + " " + p.Target.Symbol + ": give its range as " +
                               p.Target.Symbol + "=LOW:HIGH");
}

// Raises EOptionError at the first setting out of range, with the option in the caller's spelling.
// MaxRuns is compared with Starts once both are known to be 1 or more; thanks to that test each
// start gets at least one run when Calibrate divides the budget.
void CheckCalibrationSettings(const TCalibrationSettings& s) {
    const auto name = [&s](std::string_view option) { return OptionName(s.Naming, option); };
    CheckRangedValues(s.Parameters, s.Naming, "fit");
    if (s.Starts < 1)
        throw EOptionError(name("starts") +
                           " must be a whole number of 1 or more: " + std::to_string(s.Starts));
    if (s.MaxRuns < 1)
        throw EOptionError(name("max-runs") + " must be a whole number of 1 or more: " +
                           std::to_string(s.MaxRuns) + " runs leave nothing to search with");
    if (s.MaxRuns < s.Starts)
        throw EOptionError(name("max-runs") + " " + std::to_string(s.MaxRuns) +
                           " gives fewer than one run to each of the " + std::to_string(s.Starts) +
                           " starts");
    // Written as a negation so that NaN, for which the comparison is false, is refused too;
    // isfinite refuses infinity. The tolerance is tested the same way.
    if (!(s.MaxSeconds >= 0.0) || !std::isfinite(s.MaxSeconds))
        throw EOptionError(name("max-seconds") + " must be a number of 0 (no limit) or more");
    if (!(s.Tolerance > 0.0) || !std::isfinite(s.Tolerance))
        throw EOptionError(name("tolerance") + " must be a number above 0");
    if (s.ProfilePoints != 0 && (s.ProfilePoints < 2 || s.ProfilePoints > 1000))
        throw EOptionError(name("profiles") +
                           " must be 0 (no profiles) or a whole number of points from 2 to 1000: " +
                           std::to_string(s.ProfilePoints));
    CheckThreads(s.Threads, s.Naming);
}

TCalibrationProblem::TCalibrationProblem(TRunInputs inputs, const TObservations& observations,
                                         std::vector<TFitParameter> parameters,
                                         TOptionNaming naming)
    : FInputs(std::move(inputs)), FObservations(observations), FObjective(observations),
      FParameters(std::move(parameters)) {
    // Puts just the values and the naming under test: the other settings keep their defaults,
    // which have to pass the check.
    TCalibrationSettings check;
    check.Parameters = FParameters;
    check.Naming = naming;
    CheckCalibrationSettings(check);
    // A run's rows run from the initial row, one day before the start, to the stop.
    const TModelState& s = *FInputs.State;
    FCoverWarnings = CheckObservationsCover(observations, s.Time_Start - 1.0, s.Time_Stop);
}

double TCalibrationProblem::Evaluate(std::span<const double> values) const {
    // Makes one run on the calling thread with a runner of its own. Flags left over from the
    // caller's arithmetic are cleared first, as in NloptObjective, and a failed run gives
    // infinity.
    ClearFloatFaults();
    TAnalysisRunner runner(FInputs, FObjective.Columns());
    const std::vector<TValueTarget> targets = TargetsOf(FParameters);
    const TRunOutcome outcome = runner.Run(targets, values);
    return ObjectiveOf(FObjective, outcome, runner.Rows());
}

double TCalibrationProblem::EvaluateScaled(std::span<const double> scaled) const {
    std::vector<double> values(FParameters.size());
    // Entries beyond the parameters are ignored, and a value without an entry stays at 0.
    for (std::size_t j = 0; j < values.size() && j < scaled.size(); ++j)
        values[j] = FromScaled(FParameters[j], scaled[j]);
    return Evaluate(values);
}

TCalibrationResult TCalibrationProblem::Summarize(std::span<const double> best,
                                                  TCalibrationResult search, std::int32_t threads,
                                                  const TAnalysisHooks& hooks,
                                                  std::int32_t profilePoints) const {
    // Keeps what the search recorded and adds what follows from best: the fit before and after,
    // the standard errors and the profiles, each step reading what earlier ones wrote. A cancelled
    // pair of runs or a failed run at best returns early, with the parameters listed but unfitted.
    TCalibrationResult result = std::move(search);
    const auto began = TClock::now();
    result.ObservationFile = FObjective.FileName();
    result.Warnings.insert(result.Warnings.begin(), FCoverWarnings.begin(), FCoverWarnings.end());
    KeepBase(result, FInputs);
    result.Parameters.clear();
    for (const TFitParameter& q : FParameters) result.Parameters.push_back(Unfitted(q));
    TRunSlots slots(FInputs, FObjective.Columns(),
                    CalibrationSlots(threads, 1, FParameters.size(), profilePoints), hooks.Cancel);
    TColumnRows bestRows(FInputs.State->ModelDef, FObjective.Columns());
    TRunOutcome bestOutcome;
    if (!BeforeAndBest(result, *this, best, slots, bestRows, bestOutcome)) {
        result.Cancelled = true;
        return result;
    }
    if (bestOutcome.Failed) {
        ++result.FailedRuns;
        result.Warnings.push_back("the run at the best point fails: " + bestOutcome.ErrorMessage);
        return result;
    }
    SetBest(result, *this, best);
    SetAfter(result, FObjective, bestRows);
    std::mutex lock;
    TAnalysisProgress progress;
    // Carries on from the counts so far, so the hook is shown totals that include the runs of the
    // search.
    progress.Runs = result.Runs;
    progress.FailedRuns = result.FailedRuns;
    progress.Best = result.Objective;
    SetStatistics(result, *this, bestRows, slots, hooks, progress, lock, false);
    AddStatisticsWarnings(result);
    if (profilePoints > 0 && !hooks.Cancel.stop_requested())
        SetProfiles(result, *this, profilePoints, slots, hooks, progress, lock);
    result.Seconds += std::chrono::duration<double>(TClock::now() - began).count();
    return result;
}

TCalibrationResult Calibrate(const TRunInputs& inputs, const TObservations& observations,
                             const TCalibrationSettings& settings, const TAnalysisHooks& hooks) {
    CheckCalibrationSettings(settings);
    // Taken before the problem is built, so the time limit also covers the preparation and the run
    // at the current values.
    const auto began = TClock::now();
    const TCalibrationProblem problem(inputs, observations, settings.Parameters, settings.Naming);
    const std::vector<TFitParameter>& parameters = problem.Parameters();
    const std::size_t p = parameters.size();
    const auto starts = static_cast<std::size_t>(settings.Starts);

    TCalibrationResult result;
    result.Algorithm = AlgorithmName(settings.Algorithm);
    result.Seed = settings.Seed;
    result.ObservationFile = problem.Objective().FileName();
    KeepBase(result, inputs);
    for (const TFitParameter& q : parameters) result.Parameters.push_back(Unfitted(q));
    result.Warnings = problem.CoverWarnings();
    NoteParameters(result, parameters);

    TRandom random(settings.Seed);
    const std::vector<std::vector<double>> startPoints = StartPoints(parameters, starts, random);
    std::vector<std::uint64_t> seeds(starts);
    // Drawn on this thread in a fixed order, the start points first and then one seed per start,
    // so the random choices do not depend on how the starts are scheduled.
    for (std::uint64_t& seed : seeds) seed = random.Bits();

    TShared shared(problem, settings, hooks);
    if (settings.MaxSeconds > 0.0) {
        shared.HasDeadline = true;
        shared.Deadline = began + std::chrono::duration_cast<TClock::duration>(
                                      std::chrono::duration<double>(settings.MaxSeconds));
    }
    shared.Progress.Stage = "start values";
    // One run at the current values, the budget, and two runs per value for the standard errors: 1
    // + 500 + 8 = 509 for 500 runs and 4 values. The later stages set Planned anew when they
    // begin.
    shared.Progress.Planned = 1 + settings.MaxRuns + 2 * static_cast<std::int64_t>(p);
    shared.Progress.Starts.assign(starts, TStartProgress{});
    TRunSlots slots(inputs, problem.Objective().Columns(),
                    CalibrationSlots(settings.Threads, starts, p, settings.ProfilePoints),
                    hooks.Cancel);

    // The current values: the fit before.
    {
        std::vector<double> current;
        for (const TFitParameter& q : parameters) current.push_back(q.Current);
        bool ran = false;
        // A single point, so the callback can write result without a lock. ran stays false when a
        // stop request keeps the run from being made.
        slots.RunPoints(
            shared.Targets, current,
            [&](std::size_t, const TAnalysisRunner& runner, const TRunOutcome& outcome) {
                ran = true;
                if (outcome.Failed) result.FailedRuns = 1;
                SetBefore(result, problem.Objective(), outcome, runner.Rows(), runner.EndTime());
            });
        if (!ran) {
            result.Cancelled = true;
            result.Warnings.push_back("cancelled before the search began");
            result.Seconds = std::chrono::duration<double>(TClock::now() - began).count();
            return result;
        }
        result.Runs = 1;
        const std::lock_guard<std::mutex> guard(shared.Lock);
        shared.Progress.Runs = 1;
        shared.Progress.FailedRuns = result.FailedRuns;
        shared.Progress.Stage = "search";
        shared.Report();
    }

    // The search: each start a task of the slots, which hands its runs to the slots in
    // batches; the results are kept by start. A global search is one search whose first
    // generation holds every start point.
    const bool global = settings.Algorithm == TCalibrationAlgorithm::Global;
    const std::size_t searches = global ? 1 : starts;
    result.Starts.assign(searches, TStartResult{});
    {
        const std::lock_guard<std::mutex> guard(shared.Lock);
        // Sized again, because a global search is reported as one start however many start points
        // feed its first generation.
        shared.Progress.Starts.assign(searches, TStartProgress{});
    }
    std::vector<TColumnRows> bestRows(
        searches, TColumnRows(inputs.State->ModelDef, problem.Objective().Columns()));
    // The residuals each run compares: those of the run at the current values.
    std::size_t residualCount = 0;
    // The least-squares search is given the length of the residual vector up front. After a failed
    // run at the current values that length is passed as 0.
    for (const TObjectiveTerm& t : result.TermsBefore)
        residualCount += static_cast<std::size_t>(std::max<std::int64_t>(t.Compared, 0));
    if (!std::isfinite(result.StartObjective)) residualCount = 0;
    std::vector<std::vector<double>> jacobianAt(searches), jacobians(searches);
    slots.Run(searches, [&](TAnalysisRunner&, std::size_t k) {
        // Returning here leaves Started false, from which the warning about starts that did not
        // begin is made.
        if (shared.MustStop()) return;
        TStartResult& start = result.Starts[k];
        start.Started = true;
        for (std::size_t j = 0; j < p; ++j)
            start.StartValues.push_back(FromScaled(parameters[j], startPoints[k][j]));
        // A local search's budget shared evenly by the starts, the first starts taking what
        // is left over; the global search takes it whole, and its polish comes on top.
        std::int64_t budget = settings.MaxRuns;
        // 100 runs over 3 starts give 34, 33 and 33.
        if (!global)
            budget = settings.MaxRuns / settings.Starts +
                     (static_cast<std::int64_t>(k) < settings.MaxRuns % settings.Starts ? 1 : 0);
        {
            const std::lock_guard<std::mutex> guard(shared.Lock);
            shared.Progress.Starts[k].Started = true;
        }
        // start and bestRows[k] belong to this task, so the search writes them without a lock. Its
        // runs go back to the same slots from inside the task.
        TStartSearch search(shared, slots, k, budget, start, bestRows[k]);
        switch (settings.Algorithm) {
        case TCalibrationAlgorithm::Local:
            SearchLeastSquares(search, startPoints[k], residualCount, settings.Tolerance,
                               &jacobianAt[k], &jacobians[k]);
            break;
        case TCalibrationAlgorithm::Bobyqa:
            SearchBobyqa(search, startPoints[k], settings.Tolerance);
            break;
        case TCalibrationAlgorithm::Global: {
            TEvolutionSettings evolution;
            evolution.MaxRuns = budget;
            evolution.Tolerance = settings.Tolerance;
            evolution.Seed = seeds[k];
            evolution.Seeds = startPoints;
            const TEvolutionOutcome outcome = DifferentialEvolution(
                p,
                [&](std::span<const double> points, std::span<double> objectives) {
                    return search.RunBatch(points, objectives);
                },
                evolution);
            // No polish after a stop, nor when no member had a finite objective to begin from. A
            // used-up budget does not prevent it. The break leaves the switch, so the start is
            // still marked as finished.
            if (search.Stopped || start.BestValues.empty()) {
                start.StopReason = search.Stopped
                                       ? CallerStop(search, hooks.Cancel.stop_requested())
                                       : outcome.StopReason;
                break;
            }
            // The polish: the least-squares search from the best member, on runs of its own.
            search.Budget = start.Runs + PolishRuns(p);
            // Left set, the flag would make SearchLeastSquares report the evolution's used-up
            // budget as its own stop. The new budget counts from the runs already made: after 500
            // runs with 3 values it is 500 + 80 = 580.
            search.OutOfBudget = false;
            std::vector<double> from(p);
            for (std::size_t j = 0; j < p; ++j)
                from[j] = ToScaled(parameters[j], start.BestValues[j]);
            SearchLeastSquares(search, from, residualCount, settings.Tolerance, &jacobianAt[k],
                               &jacobians[k]);
            // SearchLeastSquares has just replaced StopReason with that of the polish, so the two
            // reasons are joined here.
            start.StopReason = "differential evolution: " + outcome.StopReason + " after " +
                               Count(outcome.Generations, "generation", "generations") +
                               "; the least-squares polish: " + start.StopReason;
            break;
        }
        }
        const std::lock_guard<std::mutex> guard(shared.Lock);
        shared.Progress.Starts[k].Finished = true;
        shared.Report();
    });

    result.Cancelled = hooks.Cancel.stop_requested();
    result.TimeLimitReached = shared.TimeUp;
    for (const TStartResult& s : result.Starts) {
        result.SearchRuns += s.Runs;
        result.SearchFailedRuns += s.FailedRuns;
    }
    result.Runs += result.SearchRuns;
    result.FailedRuns += result.SearchFailedRuns;
    NoteRuns(result);
    for (std::size_t k = 0; k < searches; ++k)
        if (!result.Starts[k].Started && !result.Cancelled)
            result.Warnings.push_back("start " + std::to_string(k + 1) +
                                      " did not begin: the time limit was reached");

    // The best start: the lowest objective, the first start on a tie.
    std::size_t bestStart = searches;
    // bestStart equal to searches means none yet. Starts without a finite run are passed over, and
    // the strict comparison keeps the earlier of equals: objectives 4, 2, 2 choose the second
    // start.
    for (std::size_t k = 0; k < searches; ++k)
        if (!result.Starts[k].BestValues.empty() &&
            (bestStart == searches ||
             result.Starts[k].Objective < result.Starts[bestStart].Objective))
            bestStart = k;
    if (bestStart == searches) {
        result.Warnings.push_back(result.SearchRuns == 0
                                      ? std::string("the search made no run")
                                      : "every run of the search failed: no best point");
        result.Seconds = std::chrono::duration<double>(TClock::now() - began).count();
        return result;
    }
    result.BestStart = bestStart;
    SetBest(result, problem, result.Starts[bestStart].BestValues);
    SetAfter(result, problem.Objective(), bestRows[bestStart]);
    // A cancellation skips the standard errors and profiles, but the time limit does not: it ends
    // the search alone, so the whole calibration may last longer than MaxSeconds.
    if (result.Cancelled) {
        result.Statistics.Reason = "the calibration was cancelled";
        result.Warnings.push_back("cancelled: the best point so far, without standard errors");
    } else {
        // The least-squares search's own Jacobian when it took one at the best point; else
        // central differences around it.
        std::vector<double> bestScaled(p);
        for (std::size_t j = 0; j < p; ++j)
            bestScaled[j] = ToScaled(parameters[j], result.Parameters[j].Best);
        // The stored matrix is used when it exists, was taken at exactly the best point, and that
        // point maps back to the recorded values; otherwise new runs are made. BOBYQA leaves no
        // matrix and takes steps relative to each value, while the other two algorithms take the
        // polish step.
        if (!jacobians[bestStart].empty() && jacobianAt[bestStart] == bestScaled &&
            SameValues(parameters, bestScaled, result.Starts[bestStart].BestValues))
            SetStatisticsFromJacobian(result, problem, bestRows[bestStart], jacobians[bestStart]);
        else
            SetStatistics(result, problem, bestRows[bestStart], slots, hooks, shared.Progress,
                          shared.Lock, settings.Algorithm != TCalibrationAlgorithm::Bobyqa);
        // Read again, because a request may have come during the runs for the standard errors; the
        // same holds after the profiles.
        result.Cancelled = hooks.Cancel.stop_requested();
        AddStatisticsWarnings(result);
        if (settings.ProfilePoints > 0 && !result.Cancelled) {
            SetProfiles(result, problem, settings.ProfilePoints, slots, hooks, shared.Progress,
                        shared.Lock);
            result.Cancelled = hooks.Cancel.stop_requested();
        }
    }
    if (result.TimeLimitReached)
        result.Warnings.push_back("the time limit of " + Number(settings.MaxSeconds) +
                                  " s ended the search");
    result.Seconds = std::chrono::duration<double>(TClock::now() - began).count();
    return result;
}

} // namespace orvane
