#include "model/fpfault.h"

#include <cmath>

namespace orvane {

void ThrowFloatFault(int raised) {
    std::feclearexcept(FloatFaults);
    if ((raised & FE_DIVBYZERO) != 0) throw EZeroDivide();
    if ((raised & FE_OVERFLOW) != 0) throw EOverflow();
    throw EInvalidOp();
}

void ThrowFloatFault(int raised, const std::string& where) {
    std::feclearexcept(FloatFaults);
    if ((raised & FE_DIVBYZERO) != 0) throw EZeroDivide(where);
    if ((raised & FE_OVERFLOW) != 0) throw EOverflow(where);
    throw EInvalidOp(where);
}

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
