// The arithmetic helpers of the Fenwort equations: the clamp at zero in single precision and
// the power function with its integer fast path. Header-only so that the equations can inline
// them; used by src/model/processes.cpp and its tests.
#pragma once

#include <array>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace orvane::fenwort {

// The smallest magnitude that rounds beyond the largest single (half-way between FLT_MAX and
// 2^128, which rounds to even, i.e. upwards).
inline constexpr double SingleOverflowBound = 0x1.ffffffp127;

// Clamp at zero performed in single precision: x is rounded to the nearest single (ties to
// even); a positive single comes back as that double, anything else as 0. A value beyond the
// single range raises the overflow flag (the evaluation then ends with EOverflow) instead of
// converting, which C++ leaves undefined.
inline double MaxSingle(double x) {
    if (std::fabs(x) >= SingleOverflowBound) {
        std::feraiseexcept(FE_OVERFLOW);
        return x;
    }
    const float single = static_cast<float>(x);
    return single > 0.0f ? static_cast<double>(single) : 0.0;
}

// b to the integer power n by repeated squaring; 1 / b^|n| for negative n.
inline double IntPower(double b, std::int32_t n) {
    double r = 1.0;
    std::int64_t m = n < 0 ? -static_cast<std::int64_t>(n) : n;
    while (m > 0) {
        while (m % 2 == 0) {
            m /= 2;
            b = b * b;
        }
        m -= 1;
        r = r * b;
    }
    return n < 0 ? 1.0 / r : r;
}

// b to the power e: 1 for e = 0, 0 for b = 0 and e > 0, IntPower for an integral exponent of
// at most 2147483647 in magnitude, otherwise exp(ln(b) * e). Power(x, 1) is exactly x.
inline double Power(double b, double e) {
    if (e == 0.0) return 1.0;
    if (b == 0.0 && e > 0.0) return 0.0;
    if (std::fabs(e) <= 2147483647.0) {
        const auto n = static_cast<std::int32_t>(e);
        if (static_cast<double>(n) == e) return IntPower(b, n);
    }
    return std::exp(std::log(b) * e);
}

// Power(b, e) for one exponent e and many bases b, bit for bit the same values: which of
// Power's ways applies depends on e alone (except for the zero base), so it is chosen once.
class TPowerOf {
public:
    explicit TPowerOf(double e) : FExponent(e) {
        if (e == 0.0) {
            FWay = TWay::One;
        } else if (std::fabs(e) <= 2147483647.0 &&
                   static_cast<double>(static_cast<std::int32_t>(e)) == e) {
            FWay = TWay::Integral;
            FIntegral = static_cast<std::int32_t>(e);
        }
    }

    double operator()(double b) const {
        if (TakesLogarithm(b)) [[likely]]
            return std::exp(std::log(b) * FExponent);
        return WithoutLogarithm(b);
    }

    // Power takes the way through exp(ln(b) * e) for every base b (e is not whole and not
    // positive)...
    bool AlwaysTakesLogarithm() const { return FWay == TWay::General && !(FExponent > 0.0); }
    // ... Power's way for base b through exp(ln(b) * e)...
    bool TakesLogarithm(double b) const {
        return FWay == TWay::General && !(b == 0.0 && FExponent > 0.0);
    }
    // ... the exponential of that way, from ln(b) ...
    double FromLogarithm(double logB) const { return std::exp(logB * FExponent); }
    // ... and every other way.
    double WithoutLogarithm(double b) const {
        if (FWay == TWay::One) return 1.0;
        if (b == 0.0 && FExponent > 0.0) return 0.0;
        return IntPower(b, FIntegral);
    }

private:
    enum class TWay { One, Integral, General };
    double FExponent;
    TWay FWay = TWay::General;
    std::int32_t FIntegral = 0;
};

// Power(bases[k], e_k) for k = 0 .. N - 1 with the exponents of `powers`, bit for bit: the
// same operations, only side by side, all logarithms before the exponentials, so that the
// processor can work on the N of them at once instead of one after the other.
template <std::size_t N>
std::array<double, N> PowersOf(const std::array<TPowerOf, N>& powers,
                               const std::array<double, N>& bases) {
    std::array<bool, N> logarithm;
    std::array<double, N> result;
    for (std::size_t k = 0; k < N; ++k) {
        logarithm[k] = powers[k].TakesLogarithm(bases[k]);
        result[k] = logarithm[k] ? std::log(bases[k]) : 0.0;
    }
    for (std::size_t k = 0; k < N; ++k)
        result[k] = logarithm[k] ? powers[k].FromLogarithm(result[k])
                                 : powers[k].WithoutLogarithm(bases[k]);
    return result;
}

// min and max in double precision: the first argument when the comparison holds, else the
// second.
inline double Min(double a, double b) {
    return a < b ? a : b;
}
inline double Max(double a, double b) {
    return a > b ? a : b;
}

} // namespace orvane::fenwort
