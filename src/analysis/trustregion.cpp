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
    double Step;
    bool Central = false; // central differences (else forward)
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
        return KeepLast(point, std::move(found[0]));
    }

    // The residuals of the run at `point` as the last ones; false when the run failed.
    bool KeepLast(const std::vector<double>& point, std::vector<double> residuals) {
        LastPoint = point;
        LastFailed = !Accept(residuals);
        Mismatch = Mismatch || (!residuals.empty() && !Accept(residuals));
        LastResiduals = std::move(residuals);
        return !LastFailed;
    }

    // The point (unless its residuals are known) and the steps along each value, in one batch:
    // one step forwards (backwards where that would leave the range), or, for central
    // differences, one each way. The steps already run at the same point (the forward ones
    // of a forward Jacobian there) are not run again. A side whose run fails leaves the other
    // side alone to give the column; when that fails too, so does the Jacobian.
    bool ColumnsAt(const std::vector<double>& point, bool known) {
        struct TSide {
            std::size_t Column;
            double Step;
            std::vector<double> Point;
            std::vector<double> Residuals;
        };
        std::vector<TSide> sides;
        for (std::size_t j = 0; j < P; ++j) {
            const bool up = point[j] + Step <= 1.0;
            const bool down = point[j] - Step >= 0.0;
            for (const double step : {Step, -Step}) {
                const bool wanted = step > 0.0 ? up : (Central ? down : !up);
                if (!wanted) continue;
                std::vector<double> moved = point;
                moved[j] += step;
                sides.push_back({j, step, std::move(moved), {}});
            }
        }
        std::vector<double> points;
        if (!known) points = point;
        std::vector<std::size_t> batch;
        for (std::size_t k = 0; k < sides.size(); ++k) {
            bool cached = false;
            if (point == SidesPoint)
                for (const auto& [at, residuals] : Sides)
                    if (at == sides[k].Point) {
                        sides[k].Residuals = residuals;
                        cached = true;
                        break;
                    }
            if (cached) continue;
            points.insert(points.end(), sides[k].Point.begin(), sides[k].Point.end());
            batch.push_back(k);
        }
        std::vector<std::vector<double>> found(points.size() / P);
        if (!Runs(points, found)) Stop = true;
        const std::size_t first = known ? 0 : 1;
        if (!known) {
            if (Stop && found[0].empty()) return false;
            if (!KeepLast(point, std::move(found[0]))) return false;
        }
        if (Stop) return false;
        for (std::size_t k = 0; k < batch.size(); ++k)
            sides[batch[k]].Residuals = std::move(found[first + k]);
        // Each column from the sides that succeeded; a forward column whose run failed is
        // taken backwards once more.
        Jacobian.assign(N * P, 0.0);
        for (std::size_t j = 0; j < P; ++j) {
            const TSide* plus = nullptr;
            const TSide* minus = nullptr;
            for (const TSide& side : sides)
                if (side.Column == j && Accept(side.Residuals))
                    (side.Step > 0.0 ? plus : minus) = &side;
            TSide retried;
            if (plus == nullptr && minus == nullptr) {
                const bool wasUp = point[j] + Step <= 1.0;
                if (Central || (wasUp ? point[j] - Step < 0.0 : point[j] + Step > 1.0))
                    return false;
                retried.Column = j;
                retried.Step = wasUp ? -Step : Step;
                retried.Point = point;
                retried.Point[j] += retried.Step;
                std::vector<std::vector<double>> second(1);
                if (!Runs(retried.Point, second)) Stop = true;
                if (!Accept(second[0])) return false;
                retried.Residuals = std::move(second[0]);
                (retried.Step > 0.0 ? plus : minus) = &retried;
            }
            for (std::size_t i = 0; i < N; ++i) {
                const double high = plus != nullptr ? plus->Residuals[i] : LastResiduals[i];
                const double low = minus != nullptr ? minus->Residuals[i] : LastResiduals[i];
                const double span =
                    (plus != nullptr ? plus->Step : 0.0) - (minus != nullptr ? minus->Step : 0.0);
                Jacobian[i * P + j] = (high - low) / span;
            }
        }
        JacobianPoint = point;
        JacobianResiduals = LastResiduals;
        SidesPoint = point;
        Sides.clear();
        for (TSide& side : sides)
            if (Accept(side.Residuals)) Sides.emplace_back(side.Point, std::move(side.Residuals));
        return true;
    }

    // The steps of the last Jacobian, at SidesPoint.
    std::vector<double> SidesPoint;
    std::vector<std::pair<std::vector<double>, std::vector<double>>> Sides;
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
        // The polish: central differences of a smaller step from here on. A forward
        // difference gives the slope halfway along its step, which in a narrow valley (a value
        // known to a small part of its range) stops the search short of the minimum.
        if (search == 1) {
            evaluations.Central = true;
            evaluations.Step = settings.PolishStep;
            evaluations.JacobianPoint.clear();
        }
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
