// Powers as the model computes them: integral exponents by repeated squaring, the rest
// through the logarithm.
#pragma once

#include <cmath>
#include <cstdint>

namespace orvane {

// b raised to the whole number n by repeated squaring.
inline double IntPower(double b, std::int64_t n) {
    double r = 1.0;
    std::int64_t m = n < 0 ? -n : n;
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

// b raised to e: 1 for e = 0; 0 for b = 0 and e > 0; IntPower for a whole e up to
// 2147483647 in magnitude; otherwise exp(ln(b) x e) (a negative base is an invalid
// operation there).
inline double Power(double b, double e) {
    if (e == 0.0) return 1.0;
    if (b == 0.0 && e > 0.0) return 0.0;
    if (std::trunc(e) == e && std::fabs(e) <= 2147483647.0)
        return IntPower(b, static_cast<std::int64_t>(e));
    return std::exp(std::log(b) * e);
}

} // namespace orvane
