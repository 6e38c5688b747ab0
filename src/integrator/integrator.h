// The integrator: classic fourth-order Runge-Kutta steps with step-doubling error control
// and local extrapolation, advancing the states over one integrator time step in adaptive
// internal steps. Two clocks run side by side: model time and driver time, which differ
// when the run repeats its drivers; drivers are always looked up by driver time.
#pragma once

#include "model/stypes.h"

#include <cstdint>
#include <string>

namespace orvane {

// What the integrator needs of a model: its derivatives, its drivers and the names of its
// states for messages.
class TIntegratorModel {
public:
    virtual ~TIntegratorModel() = default;
    // dydt[1..n] for model time t, driver time drt, drivers tDrive and states y.
    virtual void Derivs(double t, double drt, const DriveValueArray& tDrive, const yValueArray& y,
                        yValueArray& dydt) = 0;
    // The drivers at driver time drt; in a stepped interval tDrive is only written when a new
    // row of the driver series is reached.
    virtual void GetCurrentDrivers(double drt, DriveValueArray& tDrive) = 0;
    virtual std::string StateName(std::int32_t index) const = 0;
};

// The run options the integrator reads, and its attempt counter.
struct TIntegratorSettings {
    double Time_Step = 1.0;        // the smallest allowed step is Time_Step x 1e-6
    std::int32_t ErrorMult = 1;    // larger values allow larger errors
    std::int32_t CountTT = 0;      // incremented once per attempt of the step control
    std::int32_t MaxSteps = 10000; // internal steps allowed in one call
};

inline constexpr double IntegratorEps = 0.0001;

// One fourth-order step of length tStep from (t, dr) with the drivers tDrive for all four
// stages. flag: compute the start derivatives into dydt; otherwise use dydt as passed.
void RungeKutta(const yValueArray& y, std::int32_t n, double t, double tStep, double dr, bool flag,
                yValueArray& yOut, yValueArray& dydt, TIntegratorModel& model,
                const DriveValueArray& tDrive);

// The step control's pieces, each usable alone.

// The largest scaled error of an attempt, and the state that has it.
struct TScaledError {
    double Largest = 0.0;   // 0 when no state has a measurable error
    std::int32_t Index = 0; // 1..n, the first state with the largest error; 0 when none
};

// The error norm of an attempt from y: for states 1..n, |yHalves - yFull| over the state's
// magnitude (at least IntegratorEps) times errorMult plus 1e-30, the largest of these.
TScaledError LargestScaledError(const yValueArray& y, const yValueArray& yHalves,
                                const yValueArray& yFull, std::int32_t n, std::int32_t errorMult);

// The step-size rules. An attempt is rejected when its largest scaled error is above
// IntegratorEps. ShrunkStep: the next attempt after a rejected attempt of length h;
// GrownStep: the step suggested after an accepted one (twice h when largest is 0). For a
// vanishing error the growth may overflow (an infinite step, which the caller cuts to its
// interval) and raise the overflow flag: the caller clears the flags after the rules.
bool StepRejected(double largest);
double ShrunkStep(double h, double largest);
double GrownStep(double h, double largest);

// One attempt of the step control from y at model time t and driver time dr: two half
// steps of h / 2 into yHalves, the second with the drivers at its start's driver time
// (looked up from a copy of tDrive), and one full step of h into yFull, both with tDrive.
// startDerivs: the first half step computes the start derivatives into dydtStart;
// otherwise every step uses dydtStart as passed. A fault in the state arithmetic raises
// EZeroDivide, EInvalidOp or EOverflow.
void TryStep(const yValueArray& y, std::int32_t n, double t, double dr, double h, bool startDerivs,
             yValueArray& dydtStart, const DriveValueArray& tDrive, TIntegratorModel& model,
             yValueArray& yHalves, yValueArray& yFull);

// One accepted internal step with error control: attempts (TryStep) judged by
// LargestScaledError and shortened by the step rules until one is accepted, then extrapolated
// locally. y: states at t on entry, the accepted states on return. index: the state with the
// largest scaled error of the latest attempt (0 when no attempt found an error), named by a
// failure.
void TimestepControl(yValueArray& y, std::int32_t n, double t, double dr, double stepTry,
                     double& stepDid, double& stepNext, const DriveValueArray& tDrive,
                     TIntegratorModel& model, TIntegratorSettings& settings, std::int32_t& index);

// Advances yStart from t1 to t2 (driver time dr at t1) in adaptive internal steps, starting
// with stepGuess and returning the step suggested for the next call. tDrive receives the
// drivers at the start of every internal step. Raises EIntStepTooSmall when the step
// becomes too small or more than MaxSteps (10000) internal steps are needed; yStart then holds the
// states after the last accepted step. A floating-point fault in the integrator's own
// arithmetic raises EZeroDivide, EInvalidOp or EOverflow. Allocates nothing.
void RK4_5_Integrator(yValueArray& yStart, std::int32_t nVar, double t1, double t2, double dr,
                      double& stepGuess, DriveValueArray& tDrive, TIntegratorModel& model,
                      TIntegratorSettings& settings);

// The name used in the integrator's messages when no state can be blamed: no attempt of
// the call has been judged yet, or the latest attempt found no error at all.
inline constexpr const char* NoStateToBlame = "none (no state had a measurable error)";

} // namespace orvane
