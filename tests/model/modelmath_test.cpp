#include "model/modelmath.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace orvane::fenwort {
namespace {

// The value, hidden from the optimiser so that a faulting operation happens at run time.
double Opaque(double value) {
    volatile double hidden = value;
    return hidden;
}

// Clears the flags, runs f and returns the fault flags it raised.
template <typename F> int RaisedBy(F f) {
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile double result = f();
    static_cast<void>(result);
    const int raised = std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    std::feclearexcept(FE_ALL_EXCEPT);
    return raised;
}

TEST(MaxSingle, RoundsToSingleAndClampsAtZero) {
    struct TCase {
        double In;
        double Out;
    };
    const TCase cases[] = {
        {0.1, 0.10000000149011612},
        {0.2, 0.20000000298023224},
        {0.20000000298023224, 0.20000000298023224}, // already a single: unchanged
        {1.5, 1.5},
        {-0.1, 0.0},
        {0.0, 0.0},
        {-0.0, 0.0},
        {1e-50, 0.0},                 // rounds to the single 0
        {0x1.000001p0, 1.0},          // a tie rounds to even, downwards
        {0x1.000003p0, 0x1.000004p0}, // a tie rounds to even, upwards
        {static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)},
        {0x1.fffffefffffffp127, static_cast<double>(FLT_MAX)}, // just below the overflow bound
        {-0x1.fffffefffffffp127, 0.0},
    };
    for (const TCase& c : cases) {
        const double out = MaxSingle(c.In);
        EXPECT_EQ(out, c.Out) << c.In;
        EXPECT_FALSE(std::signbit(out)) << c.In;
    }
}

TEST(MaxSingle, BeyondTheSingleRangeRaisesOverflow) {
    for (const double x : {SingleOverflowBound, -SingleOverflowBound, 1e39, -1e300})
        EXPECT_EQ(RaisedBy([x] { return MaxSingle(Opaque(x)); }), FE_OVERFLOW) << x;
    for (const double x : {0x1.fffffefffffffp127, -0x1.fffffefffffffp127})
        EXPECT_EQ(RaisedBy([x] { return MaxSingle(Opaque(x)); }), 0) << x;
}

TEST(Power, FollowsItsCases) {
    for (const double x : {0.1, -3.7, 2.0, 1e300, 0.0, -0.0}) {
        EXPECT_EQ(Power(x, 1), x) << x;
        EXPECT_EQ(Power(x, 2), x * x) << x;
        EXPECT_EQ(Power(x, 0), 1.0) << x;
    }
    EXPECT_EQ(Power(0.0, 2.5), 0.0);
    EXPECT_EQ(Power(0.0, 3.0), 0.0);
    EXPECT_EQ(Power(2.0, -2.0), 0.25);
    EXPECT_EQ(Power(-2.0, 3.0), -8.0);
    // Repeated squaring: x^5 is x * ((x * x) * (x * x)).
    const double x = 1.1;
    EXPECT_EQ(Power(x, 5), x * ((x * x) * (x * x)));
    EXPECT_EQ(Power(x, -5), 1 / (x * ((x * x) * (x * x))));
    // A fractional exponent goes through the logarithm.
    EXPECT_EQ(Power(2.0, 0.5), std::exp(std::log(2.0) * 0.5));
    EXPECT_EQ(Power(8.0, 1.0 / 3), std::exp(std::log(8.0) * (1.0 / 3)));
    // Integral exponents beyond the 32-bit range go through the logarithm too.
    EXPECT_EQ(Power(1.0000001, 4294967296.0), std::exp(std::log(1.0000001) * 4294967296.0));
}

TEST(Power, FaultsLikeTheLogarithm) {
    EXPECT_EQ(RaisedBy([] { return Power(Opaque(-2.0), 0.5); }), FE_INVALID);
    EXPECT_EQ(RaisedBy([] { return Power(Opaque(0.0), -1.0); }), FE_DIVBYZERO);
    EXPECT_EQ(RaisedBy([] { return Power(Opaque(0.0), -0.5); }), FE_DIVBYZERO);
    EXPECT_EQ(RaisedBy([] { return Power(Opaque(10.0), 400.0); }), FE_OVERFLOW);
    EXPECT_EQ(RaisedBy([] { return Power(Opaque(10.0), 400.5); }), FE_OVERFLOW);
}

// TPowerOf(e)(b) is Power(b, e): the same value, bit for bit, and the same fault flags, for
// every way of Power (zero, integral and fractional exponents, zero and negative bases, values
// that overflow or are not numbers).
TEST(PowerOf, IsPowerBitForBitWithTheSameFaults) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const double exponents[] = {0.0,          -0.0,          1.0,    2.0,   5.0,    -5.0,
                                0.5,          -0.25,         1.5,    400.0, -400.5, 4294967296.0,
                                2147483647.0, -2147483648.0, 1e-300, nan,   inf,    -inf};
    const double bases[] = {0.0, -0.0, 1.0, 1.1, 2.0, -2.0, 10.0, 1e-300, 1e300, nan, inf, -inf};
    for (const double e : exponents) {
        for (const double b : bases) {
            double expected = 0.0;
            double actual = 0.0;
            const int expectedFlags =
                RaisedBy([&] { return expected = Power(Opaque(b), Opaque(e)); });
            const int actualFlags =
                RaisedBy([&] { return actual = TPowerOf(Opaque(e))(Opaque(b)); });
            EXPECT_EQ(std::bit_cast<std::uint64_t>(actual), std::bit_cast<std::uint64_t>(expected))
                << "Power(" << b << ", " << e << ")";
            EXPECT_EQ(actualFlags, expectedFlags) << "Power(" << b << ", " << e << ")";
        }
    }
}

// PowersOf computes several of them side by side: each is Power, and together they raise the
// faults that the Power calls raise together.
TEST(PowerOf, SideBySideIsPowerOfEach) {
    const double nan = std::nan("");
    const std::array<double, 4> exponents[] = {
        {-0.3, -0.25, -0.2, -0.25}, {0.0, 2.0, -0.5, 1.5}, {0.5, 0.5, nan, -1.0}};
    const std::array<double, 4> bases[] = {{1.5, 0.7, 2.5e-3, 12.0},
                                           {0.0, 0.0, 3.0, -2.0},
                                           {-1.0, 0.0, 2.0, 0.0},
                                           {1e300, 1e-300, 4, 5}};
    for (const auto& e : exponents) {
        for (const auto& b : bases) {
            std::array<double, 4> expected{};
            std::array<double, 4> actual{};
            const int expectedFlags = RaisedBy([&] {
                for (std::size_t k = 0; k < 4; ++k) expected[k] = Power(Opaque(b[k]), Opaque(e[k]));
                return expected[0];
            });
            const int actualFlags = RaisedBy([&] {
                const std::array<TPowerOf, 4> powers = {
                    TPowerOf(Opaque(e[0])), TPowerOf(Opaque(e[1])), TPowerOf(Opaque(e[2])),
                    TPowerOf(Opaque(e[3]))};
                actual = PowersOf(powers, {Opaque(b[0]), Opaque(b[1]), Opaque(b[2]), Opaque(b[3])});
                return actual[0];
            });
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(actual[k]),
                          std::bit_cast<std::uint64_t>(expected[k]))
                    << "Power(" << b[k] << ", " << e[k] << ")";
            EXPECT_EQ(actualFlags, expectedFlags);
        }
    }
}

} // namespace
} // namespace orvane::fenwort
