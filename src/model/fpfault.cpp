#include "model/fpfault.h"

#include <cmath>

namespace orvane {

double CheckedDivide(double a, double b) {
    if (b == 0.0) {
        if (a == 0.0) throw EInvalidOp();
        if (std::isfinite(a)) throw EZeroDivide();
    }
    const double q = a / b;
    if (std::isinf(q) && std::isfinite(a) && std::isfinite(b)) throw EOverflow();
    return q;
}

} // namespace orvane
