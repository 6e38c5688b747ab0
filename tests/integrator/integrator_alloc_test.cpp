// An integrator call allocates nothing, rejected attempts included. Part of the
// allocation-counting test program (see processes_alloc_test.cpp).
#include "integrator/integrator.h"

#include "support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace orvane {
namespace {

// dy/dt = -k y for three states of different stiffness; drivers follow the driver time.
class TDecayModel : public TIntegratorModel {
public:
    void Derivs(double, double, const DriveValueArray&, const yValueArray& y,
                yValueArray& dydt) override {
        for (std::int32_t i = 1; i <= 3; ++i) dydt[i] = -4.0 * i * y[i];
    }
    void GetCurrentDrivers(double drt, DriveValueArray& tDrive) override { tDrive[1] = drt; }
    std::string StateName(std::int32_t index) const override { return std::to_string(index); }
};

TEST(IntegratorAllocation, AnIntegratorCallAllocatesNothing) {
    TDecayModel model;
    TIntegratorSettings settings;
    yValueArray y;
    y[1] = 1.0;
    y[2] = 2.0;
    y[3] = 3.0;
    DriveValueArray drive;
    double step = 1.0; // too long for the stiffest state: the first attempts are rejected
    const std::int64_t before = test::AllocationCount();
    RK4_5_Integrator(y, 3, 0.0, 2.0, 0.0, step, drive, model, settings);
    EXPECT_EQ(test::AllocationCount() - before, 0);
    EXPECT_GT(settings.CountTT, 2) << "attempts were rejected";
    EXPECT_NEAR(y[3], 3.0 * std::exp(-24.0), 1e-6);
}

} // namespace
} // namespace orvane
