// Approximate standard errors and correlations of fitted parameters from the Jacobian of the
// weighted residuals at the best point, as a nonlinear least-squares summary gives them (R's
// FME::modFit): covariance = s^2 (J^T J)^-1 with s^2 = SSR / (n - p). p is small (the fitted
// parameters), so the symmetric p x p matrix is decomposed by Jacobi rotations: no library.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// The eigenvalues (ascending) and eigenvectors (column k belongs to eigenvalue k, row-major
// n x n) of a symmetric matrix given row-major.
struct TSymmetricEigen {
    std::vector<double> Values;
    std::vector<double> Vectors;
};
TSymmetricEigen SymmetricEigen(std::span<const double> matrix, std::size_t n);

// The condition number above which the summary warns that the problem is ill-conditioned,
// and above which it computes no standard errors (the parameters cannot be told apart).
inline constexpr double IllConditioned = 1e8;
inline constexpr double Singular = 1e15;

struct TLeastSquaresSummary {
    bool Computed = false;
    std::string Reason; // why nothing was computed, when Computed is false
    std::size_t Residuals = 0;
    std::size_t Parameters = 0;
    double Ssr = std::numeric_limits<double>::quiet_NaN();              // sum of squared residuals
    double ResidualVariance = std::numeric_limits<double>::quiet_NaN(); // s^2 = SSR / (n - p)
    std::vector<double> StandardErrors;                                 // sqrt(diag(covariance))
    std::vector<double> Covariance;                                     // p x p, row-major
    std::vector<double> Correlations;                                   // p x p, row-major
    // Of J^T J scaled to a unit diagonal (so that the units of the parameters play no part):
    // the ratio of its largest to its smallest eigenvalue.
    double ConditionNumber = std::numeric_limits<double>::quiet_NaN();
    bool IllConditioned = false;
};

// The summary of residuals r (n values) and the Jacobian dr/dtheta (n x p, row-major, in the
// parameters' own units). Nothing is computed when n <= p, when a value is not finite, when a
// parameter moves no residual, or when the scaled J^T J has a condition number above Singular.
// `names`, when given, name the parameters in the reasons ("resp_mic changes no residual").
TLeastSquaresSummary LeastSquaresSummary(std::span<const double> residuals,
                                         std::span<const double> jacobian, std::size_t p,
                                         const std::vector<std::string>& names = {});

} // namespace orvane
