#include "analysis/trustregion.h"

#include <ceres/ceres.h>
#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace orvane {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// How often a start whose run fails moves halfway to the middle of the box.
constexpr int StartMoves = 5;

// Ceres reports through Google's logging library, which writes to standard error before a
// program has set it up; a calibration says what happened in its own result, so the library
// is told once to keep quiet about everything below a fatal error.
void QuietCeres() {
    static std::once_flag once;
    std::call_once(once, [] { FLAGS_minloglevel = google::GLOG_FATAL; });
}

double SumOfSquares(const std::vector<double>& r) {
    double sum = 0.0;
    for (double v : r) sum += v * v;
    return sum;
}

// The runs behind Ceres's evaluations: the last point's residuals and the last Jacobian are
// kept, so that the Jacobian at a point just accepted, and a restart from it, cost no run
// twice.
class TEvaluations {
public:
    TEvaluations(std::size_t p, std::size_t n, const TResidualRuns& runs, double step)
        : P(p), N(n), Runs(runs), Step(step) {}

    const std::size_t P;
    const std::size_t N;
    const TResidualRuns& Runs;
    const double Step;
    bool Stop = false;
    bool Mismatch = false; // a run gave a residual vector of another length

    std::vector<double> LastPoint, LastResiduals;
    bool LastFailed = false;
    std::vector<double> JacobianPoint, JacobianResiduals, Jacobian;

    // Ceres's evaluation at x: false when the run failed (Ceres then tries a shorter step) or
    // the search must stop.
    bool Evaluate(const double* x, double* residuals, double* jacobian) {
        if (Stop) return false;
        const std::vector<double> point(x, x + P);
        if (jacobian != nullptr && point == JacobianPoint) {
            std::copy(JacobianResiduals.begin(), JacobianResiduals.end(), residuals);
            std::copy(Jacobian.begin(), Jacobian.end(), jacobian);
            return true;
        }
        const bool known = point == LastPoint;
        if (known && LastFailed) return false;
        if (jacobian == nullptr) {
            if (!known && !RunBase(point)) return false;
            std::copy(LastResiduals.begin(), LastResiduals.end(), residuals);
            return true;
        }
        if (!ColumnsAt(point, known)) return false;
        std::copy(JacobianResiduals.begin(), JacobianResiduals.end(), residuals);
        std::copy(Jacobian.begin(), Jacobian.end(), jacobian);
        return true;
    }

private:
    bool Accept(const std::vector<double>& r) const { return r.size() == N; }

    bool RunBase(const std::vector<double>& point) {
        std::vector<std::vector<double>> found(1);
        if (!Runs(point, found)) Stop = true;
        if (Stop && found[0].empty()) return false;
        LastPoint = point;
        LastFailed = !Accept(found[0]);
        Mismatch = Mismatch || (!found[0].empty() && !Accept(found[0]));
        LastResiduals = std::move(found[0]);
        return !LastFailed;
    }

    // The point (unless its residuals are known) and one step along each value, in one batch;
    // a column whose forward run fails is taken backwards instead.
    bool ColumnsAt(const std::vector<double>& point, bool known) {
        std::vector<double> points;
        if (!known) points = point;
        std::vector<double> steps(P);
        for (std::size_t j = 0; j < P; ++j) {
            steps[j] = point[j] + Step <= 1.0 ? Step : -Step;
            std::vector<double> moved = point;
            moved[j] += steps[j];
            points.insert(points.end(), moved.begin(), moved.end());
        }
        std::vector<std::vector<double>> found(points.size() / P);
        if (!Runs(points, found)) Stop = true;
        const std::size_t first = known ? 0 : 1;
        if (!known) {
            if (Stop && found[0].empty()) return false;
            LastPoint = point;
            LastFailed = !Accept(found[0]);
            Mismatch = Mismatch || (!found[0].empty() && !Accept(found[0]));
            LastResiduals = std::move(found[0]);
            if (LastFailed) return false;
        }
        if (Stop) return false;
        // Failed columns once more, on the other side.
        std::vector<std::size_t> again;
        std::vector<double> retry;
        for (std::size_t j = 0; j < P; ++j) {
            if (Accept(found[first + j])) continue;
            const double other = -steps[j];
            if (point[j] + other < 0.0 || point[j] + other > 1.0) return false;
            steps[j] = other;
            std::vector<double> moved = point;
            moved[j] += other;
            retry.insert(retry.end(), moved.begin(), moved.end());
            again.push_back(j);
        }
        if (!again.empty()) {
            std::vector<std::vector<double>> second(again.size());
            if (!Runs(retry, second)) Stop = true;
            for (std::size_t k = 0; k < again.size(); ++k) {
                if (!Accept(second[k])) return false;
                found[first + again[k]] = std::move(second[k]);
            }
        }
        Jacobian.assign(N * P, 0.0);
        for (std::size_t j = 0; j < P; ++j) {
            const std::vector<double>& moved = found[first + j];
            for (std::size_t i = 0; i < N; ++i)
                Jacobian[i * P + j] = (moved[i] - LastResiduals[i]) / steps[j];
        }
        JacobianPoint = point;
        JacobianResiduals = LastResiduals;
        return true;
    }
};

// The search moves unbounded numbers z, each value's scaled u = (1 + sin z) / 2 within its
// bounds (the transformation of MINUIT): no step can leave the box, and the trust region never
// meets a bound it would have to follow by a line search of single runs.
double Inside(double z) {
    return std::clamp(0.5 * (1.0 + std::sin(z)), 0.0, 1.0);
}

// z of a scaled value, kept a little inside the bounds, where du/dz would vanish.
double Unbounded(double u) {
    return std::asin(2.0 * std::clamp(u, 1e-3, 1.0 - 1e-3) - 1.0);
}

class TResidualCost final : public ceres::CostFunction {
public:
    explicit TResidualCost(TEvaluations& evaluations) : F(evaluations) {
        set_num_residuals(static_cast<int>(evaluations.N));
        mutable_parameter_block_sizes()->push_back(static_cast<std::int32_t>(evaluations.P));
    }
    bool Evaluate(double const* const* parameters, double* residuals,
                  double** jacobians) const override {
        const std::size_t p = F.P;
        std::vector<double> u(p);
        for (std::size_t j = 0; j < p; ++j) u[j] = Inside(parameters[0][j]);
        double* jacobian = jacobians != nullptr ? jacobians[0] : nullptr;
        if (!F.Evaluate(u.data(), residuals, jacobian)) return false;
        // The chain rule: dr/dz = dr/du du/dz, du/dz = cos(z) / 2.
        if (jacobian != nullptr)
            for (std::size_t j = 0; j < p; ++j) {
                const double slope = 0.5 * std::cos(parameters[0][j]);
                for (std::size_t i = 0; i < F.N; ++i) jacobian[i * p + j] *= slope;
            }
        return true;
    }

private:
    TEvaluations& F;
};

// Ends Ceres's iterations once the caller's runs said to stop.
class TStopCallback final : public ceres::IterationCallback {
public:
    explicit TStopCallback(const TEvaluations& evaluations) : F(evaluations) {}
    ceres::CallbackReturnType operator()(const ceres::IterationSummary&) override {
        return F.Stop ? ceres::SOLVER_ABORT : ceres::SOLVER_CONTINUE;
    }

private:
    const TEvaluations& F;
};

std::string ReasonOf(const ceres::Solver::Summary& summary) {
    const std::string& m = summary.message;
    if (summary.termination_type == ceres::CONVERGENCE) {
        if (m.rfind("Function tolerance", 0) == 0)
            return "the objective changed by less than the tolerance";
        if (m.rfind("Parameter tolerance", 0) == 0)
            return "the steps became smaller than the tolerance";
        if (m.rfind("Gradient tolerance", 0) == 0) return "the gradient vanished";
        return "converged";
    }
    if (summary.termination_type == ceres::NO_CONVERGENCE) {
        if (m.find("trust region radius") != std::string::npos)
            return "the trust region shrank to nothing: no step lowers the objective";
        return "the iteration limit was reached";
    }
    return "the least-squares method failed: " + m;
}

} // namespace

TTrustRegionOutcome TrustRegionSearch(std::span<const double> start, std::size_t n,
                                      const TResidualRuns& runs,
                                      const TTrustRegionSettings& settings) {
    QuietCeres();
    const std::size_t p = start.size();
    TTrustRegionOutcome outcome;
    outcome.Objective = Infinity;
    // The search's unbounded numbers, and the scaled values they stand for: a start on a
    // bound moves a little inside.
    std::vector<double> z(p), x(p);
    for (std::size_t j = 0; j < p; ++j) {
        z[j] = Unbounded(start[j]);
        x[j] = Inside(z[j]);
    }

    // Without a known number of residuals, the start point's run gives it. A start whose run
    // fails moves halfway to the middle of the box, a few times at most.
    std::vector<double> knownResiduals;
    if (n == 0) {
        std::vector<std::vector<double>> found(1);
        bool go = runs(x, found);
        for (int move = 0; go && found[0].empty() && move < StartMoves; ++move) {
            for (std::size_t j = 0; j < p; ++j) {
                z[j] = Unbounded(0.5 * (x[j] + 0.5));
                x[j] = Inside(z[j]);
            }
            go = runs(x, found);
        }
        if (found[0].empty()) {
            outcome.Stopped = !go;
            outcome.StopReason = go ? "every run near the start values fails" : "stopped";
            return outcome;
        }
        knownResiduals = std::move(found[0]);
        n = knownResiduals.size();
        outcome.Stopped = !go;
        if (!go) {
            outcome.Best = x;
            outcome.Objective = SumOfSquares(knownResiduals);
            outcome.StopReason = "stopped";
            return outcome;
        }
    }
    TEvaluations evaluations(p, n, runs, settings.Step);
    if (!knownResiduals.empty()) {
        evaluations.LastPoint = x;
        evaluations.LastResiduals = std::move(knownResiduals);
    }
    TResidualCost cost(evaluations);
    TStopCallback callback(evaluations);

    double previous = Infinity;
    double radius = 1e4; // Ceres's first trust region; a restart takes the last one's
    int moves = 0;
    for (std::int32_t search = 0; search <= settings.Restarts; ++search) {
        ceres::Problem::Options problemOptions;
        problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
        ceres::Problem problem(problemOptions);
        std::vector<double> at = z;
        problem.AddResidualBlock(&cost, nullptr, at.data());
        ceres::Solver::Options options;
        options.minimizer_type = ceres::TRUST_REGION;
        options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
        options.linear_solver_type = ceres::DENSE_QR;
        options.num_threads = 1;
        options.initial_trust_region_radius = radius;
        options.max_num_iterations = 1000;
        options.function_tolerance = settings.Tolerance;
        options.parameter_tolerance = settings.Tolerance;
        options.gradient_tolerance = 1e-12;
        options.logging_type = ceres::SILENT;
        options.minimizer_progress_to_stdout = false;
        options.callbacks.push_back(&callback);
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        ++outcome.Searches;
        if (!summary.iterations.empty()) radius = summary.iterations.back().trust_region_radius;

        // Ceres leaves the values at the start when it was aborted; the last point it
        // accepted is the one whose Jacobian was taken last.
        std::vector<double> reached(p);
        for (std::size_t j = 0; j < p; ++j) reached[j] = Inside(at[j]);
        if (evaluations.Stop && !evaluations.JacobianPoint.empty())
            reached = evaluations.JacobianPoint;
        double objective = Infinity;
        if (reached == evaluations.JacobianPoint)
            objective = SumOfSquares(evaluations.JacobianResiduals);
        else if (reached == evaluations.LastPoint && !evaluations.LastFailed)
            objective = SumOfSquares(evaluations.LastResiduals);
        if (objective < outcome.Objective) {
            outcome.Objective = objective;
            outcome.Best = reached;
            z = at;
        }
        if (evaluations.Stop) {
            outcome.Stopped = true;
            outcome.StopReason = "stopped";
            break;
        }
        if (evaluations.Mismatch) {
            outcome.StopReason = "a run compared another number of observations";
            break;
        }
        // The run at the start failed before any step: the start moves towards the middle.
        if (summary.termination_type == ceres::FAILURE && outcome.Best.empty() &&
            evaluations.LastFailed && evaluations.LastPoint == x && moves < StartMoves) {
            ++moves;
            --search;
            for (std::size_t j = 0; j < p; ++j) {
                z[j] = Unbounded(0.5 * (x[j] + 0.5));
                x[j] = Inside(z[j]);
            }
            continue;
        }
        outcome.StopReason = ReasonOf(summary);
        outcome.Converged = summary.termination_type == ceres::CONVERGENCE;
        if (!outcome.Converged) break;
        // Stalled on a rough stretch, or at the minimum: a fresh search from the best point
        // tells, and the search goes on while it still gains more than the tolerance.
        if (!(outcome.Objective < previous * (1.0 - settings.Tolerance))) break;
        previous = outcome.Objective;
    }
    outcome.JacobianPoint = evaluations.JacobianPoint;
    outcome.JacobianResiduals = evaluations.JacobianResiduals;
    outcome.Jacobian = evaluations.Jacobian;
    return outcome;
}

} // namespace orvane
