/*
 * Judges how well fitted parameters are determined, by inverting J^T J through its eigenvalues.
 * LeastSquaresSummary checks its input, scales J^T J to a unit diagonal, has SymmetricEigen
 * decompose it, and builds covariance, standard errors and correlations from the result. Each
 * check that fails returns early with a Reason and Computed still false, while the fields filled
 * up to then keep their values. The covariance step depends on the eigenvalues being ascending and
 * above 0.
 */
#include "analysis/leastsquares.h"

#include "model/numtext.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace orvane {

TSymmetricEigen SymmetricEigen(std::span<const double> matrix, std::size_t n) {
    if (matrix.size() != n * n)
        throw std::invalid_argument("a symmetric matrix needs n x n values");
    // The rotations work on a copy, so the caller's matrix stays as it was.
    std::vector<double> a(matrix.begin(), matrix.end());
    std::vector<double> v(n * n, 0.0);
    // Starts as the identity and gathers every rotation, so that its columns end up as the
    // eigenvectors.
    for (std::size_t i = 0; i < n; ++i) v[i * n + i] = 1.0;
    auto at = [n](std::vector<double>& m, std::size_t i, std::size_t j) -> double& {
        return m[i * n + j];
    };
    // Cyclic Jacobi: sweeps of rotations that zero each off-diagonal element in turn.
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0;
        double scale = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                if (i != j) off += at(a, i, j) * at(a, i, j);
                scale += at(a, i, j) * at(a, i, j);
            }
        // Compares squares, so 1e-32 means off-diagonal elements of about 1e-16 of the whole, the
        // rounding level of a double. Measuring against the matrix's own size makes the test
        // independent of its units. The limit on sweeps ends the loop if this is never reached.
        if (off == 0.0 || off <= 1e-32 * scale) break;
        for (std::size_t p = 0; p + 1 < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                const double apq = at(a, p, q);
                // An element that is already 0 needs no rotation, and theta would divide by it.
                if (apq == 0.0) continue;
                const double theta = (at(a, q, q) - at(a, p, p)) / (2.0 * apq);
                // The smaller of the two possible tangents, at most 1 in size, which keeps the
                // rotation within 45 degrees. For the matrix 2 1 / 1 2, theta is 0, t is 1 and c =
                // s = 0.7071, and the diagonal becomes 1 and 3.
                const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                // Columns p and q first, then rows p and q of the result: together they form R^T A
                // R, which keeps the matrix symmetric and its eigenvalues unchanged. Both old
                // values are read before either is overwritten.
                for (std::size_t k = 0; k < n; ++k) {
                    const double akp = at(a, k, p);
                    const double akq = at(a, k, q);
                    at(a, k, p) = c * akp - s * akq;
                    at(a, k, q) = s * akp + c * akq;
                }
                for (std::size_t k = 0; k < n; ++k) {
                    const double apk = at(a, p, k);
                    const double aqk = at(a, q, k);
                    at(a, p, k) = c * apk - s * aqk;
                    at(a, q, k) = s * apk + c * aqk;
                }
                // The eigenvectors take the column rotation only.
                for (std::size_t k = 0; k < n; ++k) {
                    const double vkp = at(v, k, p);
                    const double vkq = at(v, k, q);
                    at(v, k, p) = c * vkp - s * vkq;
                    at(v, k, q) = s * vkp + c * vkq;
                }
            }
        }
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts positions rather than values, so that each eigenvector can follow its eigenvalue: a
    // diagonal of 3, 1, 2 gives the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return at(a, x, x) < at(a, y, y); });
    TSymmetricEigen e;
    e.Values.resize(n);
    e.Vectors.resize(n * n);
    for (std::size_t k = 0; k < n; ++k) {
        e.Values[k] = at(a, order[k], order[k]);
        for (std::size_t i = 0; i < n; ++i) e.Vectors[i * n + k] = at(v, i, order[k]);
    }
    return e;
}

TLeastSquaresSummary LeastSquaresSummary(std::span<const double> residuals,
                                         std::span<const double> jacobian, std::size_t p,
                                         const std::vector<std::string>& names) {
    TLeastSquaresSummary s;
    const std::size_t n = residuals.size();
    s.Residuals = n;
    s.Parameters = p;
    if (p == 0 || jacobian.size() != n * p) {
        s.Reason = "the Jacobian does not match the residuals";
        return s;
    }
    // Also protects n - p below, which is unsigned: it would be 0 for n = p and wrap to a huge
    // number for n < p.
    if (n <= p) {
        s.Reason = std::to_string(n) + " residuals for " + std::to_string(p) +
                   " parameters: more observations than fitted parameters are needed";
        return s;
    }
    double ssr = 0.0;
    for (const double r : residuals) ssr += r * r;
    s.Ssr = ssr;
    // The sum alone tells on the residuals, since one infinity or NaN among them, or an overflow
    // of the squares, makes it not finite.
    if (!std::isfinite(ssr) ||
        !std::all_of(jacobian.begin(), jacobian.end(), [](double x) { return std::isfinite(x); })) {
        s.Reason = "a residual or a derivative is not a finite number";
        return s;
    }
    s.ResidualVariance = ssr / static_cast<double>(n - p);

    // J^T J, then scaled to a unit diagonal: D^-1/2 (J^T J) D^-1/2.
    std::vector<double> jtj(p * p, 0.0);
    // Only the upper triangle is summed and then mirrored, which makes the matrix exactly
    // symmetric, as the rotations assume.
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = i; j < p; ++j) {
            double sum = 0.0;
            for (std::size_t k = 0; k < n; ++k) sum += jacobian[k * p + i] * jacobian[k * p + j];
            jtj[i * p + j] = sum;
            jtj[j * p + i] = sum;
        }
    std::vector<double> d(p);
    for (std::size_t i = 0; i < p; ++i) {
        // Written as a negation so that NaN is refused as well. Past this point each d[i] is above
        // 0 and can be divided by.
        if (!(jtj[i * p + i] > 0.0)) {
            s.Reason = (i < names.size() ? names[i] : "parameter " + std::to_string(i + 1)) +
                       " changes no residual: the observations say nothing about it";
            return s;
        }
        d[i] = std::sqrt(jtj[i * p + i]);
    }
    std::vector<double> scaled(p * p);
    // For J^T J of 4 2 / 2 25, d is 2 and 5 and the off-diagonal element becomes 2 / 10 = 0.2. The
    // eigenvalues are then 0.8 and 1.2, a condition number of 1.5.
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j) scaled[i * p + j] = jtj[i * p + j] / (d[i] * d[j]);
    const TSymmetricEigen e = SymmetricEigen(scaled, p);
    const double largest = e.Values.back();
    const double smallest = e.Values.front();
    // Rounding can leave the smallest eigenvalue of a singular matrix at 0 or just below; infinity
    // then trips both limits.
    s.ConditionNumber =
        smallest > 0.0 ? largest / smallest : std::numeric_limits<double>::infinity();
    // Set before the stricter test, so a condition number of 1e10 is flagged and still gets its
    // standard errors, while 1e16 is flagged and gets none.
    s.IllConditioned = !(s.ConditionNumber <= IllConditioned);
    if (!(s.ConditionNumber <= Singular)) {
        s.Reason = "the parameters cannot be told apart from these observations (the condition "
                   "number of J^T J is " +
                   FormatGeneral(s.ConditionNumber, 3) + ")";
        return s;
    }
    // (J^T J)^-1 = D^-1/2 V diag(1 / lambda) V^T D^-1/2.
    s.Covariance.assign(p * p, 0.0);
    // Dividing by d[i] * d[j] takes the scaling back, so the covariance is in the parameters' own
    // units.
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j) {
            double sum = 0.0;
            for (std::size_t k = 0; k < p; ++k)
                sum += e.Vectors[i * p + k] * e.Vectors[j * p + k] / e.Values[k];
            s.Covariance[i * p + j] = sum / (d[i] * d[j]) * s.ResidualVariance;
        }
    s.StandardErrors.resize(p);
    for (std::size_t i = 0; i < p; ++i) s.StandardErrors[i] = std::sqrt(s.Covariance[i * p + i]);
    s.Correlations.resize(p * p);
    // The diagonal is set to exactly 1, and the clamp removes rounding that would put a
    // correlation just outside -1..1.
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j)
            s.Correlations[i * p + j] =
                i == j ? 1.0
                       : std::clamp(s.Covariance[i * p + j] /
                                        (s.StandardErrors[i] * s.StandardErrors[j]),
                                    -1.0, 1.0);
    s.Computed = true;
    return s;
}

} // namespace orvane
