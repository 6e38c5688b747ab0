/*
 * Advances the model states from t1 to t2 in steps whose length follows the measured error.
 * RK4_5_Integrator fetches the drivers and cuts the step to the interval; TimestepControl repeats
 * TryStep, which calls RungeKutta three times, until LargestScaledError is small enough, and hands
 * back the next length. The start derivatives are shared by the attempts of one step, and the
 * index of the blamed state is carried from step to step. The floating-point fault flags are
 * shared state too, cleared before the first attempt and after the step-size rules.
 */
#include "integrator/integrator.h"

#include "model/fpfault.h"
#include "model/modelmath.h"

#include <cmath>

namespace orvane {

namespace {

constexpr double Eps = IntegratorEps;
// Keeps the divisor above zero even when ErrorMult is 0.
constexpr double TinyScale = 1e-30;
constexpr double ShrinkSafety = 0.9;
constexpr double ShrinkExponent = 0.25;
constexpr double GrowSafety = 1.1;
constexpr double GrowExponent = 0.2;
constexpr double ErrorFreeGrowth = 2.0;
constexpr double ExtrapolationDivisor = 15.0;
constexpr double MinStepFactor = 1e-6;

std::string Blamed(const TIntegratorModel& model, std::int32_t index) {
    return index >= 1 ? model.StateName(index) : std::string(NoStateToBlame);
}

} // namespace

// k is reused for stages two to four, so each slope is added to s, with weights 1/6, 1/3, 1/3 and
// 1/6, before the next Derivs call overwrites it. dydt keeps the first slope, which lets a later
// call from the same point pass flag as false.
void RungeKutta(const yValueArray& y, std::int32_t n, double t, double tStep, double dr, bool flag,
                yValueArray& yOut, yValueArray& dydt, TIntegratorModel& model,
                const DriveValueArray& tDrive) {
    const double h = tStep;
    // y may be the caller's yOut: work from a copy.
    yValueArray y0;
    yValueArray s;
    yValueArray yt;
    yValueArray k;
    const double* yv = y.Data();
    double* y0v = y0.Data();
    for (std::int32_t i = 0; i < n; ++i) y0v[i] = yv[i];

    if (flag) model.Derivs(t, dr, tDrive, y0, dydt);
    const double* k1 = dydt.Data();
    double* sv = s.Data();
    double* ytv = yt.Data();
    const double* kv = k.Data();

    for (std::int32_t i = 0; i < n; ++i) {
        sv[i] = k1[i] / 6;
        ytv[i] = y0v[i] + 0.5 * h * k1[i];
    }
    CheckFloatFaults(ytv);
    model.Derivs(t + 0.5 * h, dr + 0.5 * h, tDrive, yt, k);
    for (std::int32_t i = 0; i < n; ++i) {
        sv[i] = sv[i] + kv[i] / 3;
        ytv[i] = y0v[i] + 0.5 * h * kv[i];
    }
    CheckFloatFaults(ytv);
    model.Derivs(t + 0.5 * h, dr + 0.5 * h, tDrive, yt, k);
    for (std::int32_t i = 0; i < n; ++i) {
        sv[i] = sv[i] + kv[i] / 3;
        ytv[i] = y0v[i] + h * kv[i];
    }
    CheckFloatFaults(ytv);
    model.Derivs(t + h, dr + h, tDrive, yt, k);
    double* out = yOut.Data();
    for (std::int32_t i = 0; i < n; ++i) {
        sv[i] = sv[i] + kv[i] / 6;
        out[i] = y0v[i] + h * sv[i];
    }
    CheckFloatFaults(out);
}

TScaledError LargestScaledError(const yValueArray& y, const yValueArray& yHalves,
                                const yValueArray& yFull, std::int32_t n, std::int32_t errorMult) {
    // States at most Eps in magnitude are judged against the floor Eps.
    const double mult = static_cast<double>(errorMult);
    TScaledError error;
    const double* yv = y.Data();
    const double* halves = yHalves.Data();
    const double* full = yFull.Data();
    for (std::int32_t i = 0; i < n; ++i) {
        const double delta = halves[i] - full[i];
        const double magnitude = std::fabs(yv[i]);
        // With y = 50, errorMult 1 and a difference of 0.004 the ratio is about 0.00008 and the
        // attempt passes; with y = 0 the same difference gives about 40.
        const double scale = (magnitude > Eps ? magnitude : Eps) * mult + TinyScale;
        const double ratio = std::fabs(delta) / scale;
        if (ratio > error.Largest) {
            error.Largest = ratio;
            error.Index = i + 1;
        }
    }
    return error;
}

bool StepRejected(double largest) {
    return largest > Eps;
}

double ShrunkStep(double h, double largest) {
    // A largest error of 0.0016 gives (1/16)^0.25 = 0.5 and so a step of 0.45h.
    return h * ShrinkSafety * fenwort::Power(Eps / largest, ShrinkExponent);
}

double GrownStep(double h, double largest) {
    // At largest = Eps the step grows to 1.1h; at 0.000003125 the power is 32^0.2 = 2 and the step
    // 2.2h. The test for 0 avoids a division by zero.
    return largest > 0.0 ? h * GrowSafety * fenwort::Power(Eps / largest, GrowExponent)
                         : ErrorFreeGrowth * h;
}

void TryStep(const yValueArray& y, std::int32_t n, double t, double dr, double h, bool startDerivs,
             yValueArray& dydtStart, const DriveValueArray& tDrive, TIntegratorModel& model,
             yValueArray& yHalves, yValueArray& yFull) {
    const double h2 = 0.5 * h;
    yValueArray yMid;
    yValueArray dydtMid;
    // Must come first: with startDerivs set it fills dydtStart, which the full step below reads.
    RungeKutta(y, n, t, h2, dr, startDerivs, yMid, dydtStart, model, tDrive);
    DriveValueArray midDrive = tDrive;
    model.GetCurrentDrivers(dr + h2, midDrive);
    RungeKutta(yMid, n, t + h2, h2, dr + h2, true, yHalves, dydtMid, model, midDrive);
    RungeKutta(y, n, t, h, dr, false, yFull, dydtStart, model, tDrive);
}

void TimestepControl(yValueArray& y, std::int32_t n, double t, double dr, double stepTry,
                     double& stepDid, double& stepNext, const DriveValueArray& tDrive,
                     TIntegratorModel& model, TIntegratorSettings& settings, std::int32_t& index) {
    // The start derivatives are computed by the first half step and reused by every later
    // attempt and by every full step.
    bool startDerivs = true;
    yValueArray dydtStart;
    yValueArray y1;
    yValueArray y2;
    double h = stepTry;
    ClearFloatFaults();

    while (true) {
        ++settings.CountTT;
        const double h2 = 0.5 * h;
        // The half step is lost in rounding, so time would stand still. Before the first attempt,
        // index still holds what the previous step left in it.
        if (t + h2 == t)
            throw EIntStepTooSmall(
                "Step size too small in TimestepControl Error caused by state variable, " +
                Blamed(model, index) + ".");

        TryStep(y, n, t, dr, h, startDerivs, dydtStart, tDrive, model, y2, y1);
        // A rejected attempt changes neither y nor t, so the start derivatives stay valid for a
        // shorter h.
        startDerivs = false;
        const TScaledError error = LargestScaledError(y, y2, y1, n, settings.ErrorMult);
        index = error.Index;
        stepDid = h;
        // The step-size rules may overflow harmlessly for a vanishing error; only the state
        // arithmetic above is checked for faults.
        if (StepRejected(error.Largest)) {
            stepNext = ShrunkStep(h, error.Largest);
            ClearFloatFaults();
            h = stepNext;
            continue;
        }
        stepNext = GrownStep(h, error.Largest);
        ClearFloatFaults();
        break;
    }

    // Local extrapolation of the accepted result.
    double* yv = y.Data();
    // The divisor 15 is 2^4 - 1, from halving the step of a fourth-order method. With y2 = 1.0 and
    // y1 = 0.97, delta is 0.03 and the result 1.002.
    for (std::int32_t i = 0; i < n; ++i) {
        const double delta = y2.Data()[i] - y1.Data()[i];
        yv[i] = y2.Data()[i] + delta / ExtrapolationDivisor;
    }
    CheckFloatFaults(yv);
}

void RK4_5_Integrator(yValueArray& yStart, std::int32_t nVar, double t1, double t2, double dr,
                      double& stepGuess, DriveValueArray& tDrive, TIntegratorModel& model,
                      TIntegratorSettings& settings) {
    const double stepMin = settings.Time_Step * MinStepFactor;
    double t = t1;
    double h = stepGuess;
    yValueArray y = yStart;
    std::int32_t numStep = 0;
    std::int32_t index = 0;

    while (t < t2) {
        model.GetCurrentDrivers(dr, tDrive);
        // Makes the last step end at t2, and also cuts an infinite suggestion from GrownStep.
        if (t + h > t2) h = t2 - t;
        double stepDid = 0.0;
        double stepNext = 0.0;
        TimestepControl(y, nVar, t, dr, h, stepDid, stepNext, tDrive, model, settings, index);
        t = t + stepDid;
        dr = dr + stepDid;
        h = stepNext;
        // Stored before the checks below can raise, so the caller keeps the accepted states. The
        // brackets count from 1, while Data() counts from 0.
        for (std::int32_t i = 1; i <= nVar; ++i) yStart[i] = y[i];
        stepGuess = stepNext;
        numStep = numStep + 1;
        if (std::fabs(stepNext) < stepMin)
            throw EIntStepTooSmall(
                "Step size too small in Integrator. Error caused by state variable, " +
                Blamed(model, index) + ".");
        if (numStep > settings.MaxSteps)
            throw EIntStepTooSmall(
                "Too many steps in Integrator. Error caused by state variable, " +
                Blamed(model, index) + ".");
    }
}

} // namespace orvane
