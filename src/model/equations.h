// The compiled-in model, Fenwort 13.1: its catalogue of drivers, states, processes and
// parameters, and its equations.
#pragma once

#include "model/stypes.h"

#include <array>
#include <cstdint>
#include <string>

namespace orvane {

// The most passes of the fixed-point search for the uptake-effort acclimation (PhiI, the
// process "mean_mic_req") in one evaluation.
inline constexpr int MaxAcclimationPasses = 10000;

// The uptake-effort acclimation found no fixed point within MaxAcclimationPasses passes.
class EAcclimationError : public ERuntimeError {
public:
    EAcclimationError();
};

// Fills the model definition and the Name, Units and Symbol of every driver, state,
// process and parameter, the Parameters and PType of every process and the four counts.
// Assigns no Value. Calling it again rebuilds identical tables.
void Counts(TModelDef& modelDef, DriveArray& drive, StateArray& stat, ProcessArray& proc,
            ParamArray& par);

// Process `index` of the catalogue (1..NumProcess; the first NumState are the state
// derivatives) for messages: its symbol and its name, "UDOC (microbialDOCuptake)", or
// "dMCdt (dmicrobeCdt)". Raises ERangeError for an index outside the catalogue.
std::string ProcessLabel(std::int32_t index);

// Number of parameters owned by the model processes before processNum, i.e. the index of
// the last parameter before that process's first one. The j-th parameter of process p is
// Par[ParCount(proc, numState, p) + j].
std::int32_t ParCount(const ProcessArray& proc, std::int32_t numState, std::int32_t processNum);

// The temperature factors of the equations: the two Arrhenius factors and the seven Q10
// factors, each one exp or Power of the temperature driver and parameters. Every evaluation
// at one temperature computes the same ones, so a caller that evaluates the equations many
// times between driver changes (the integrator, within a row of the driver file) keeps one
// TTemperatureFactors and hands it to each evaluation. An evaluation takes over a factor that
// an earlier one computed from the same temperature and the same parameters, bit for bit,
// instead of computing it again; the result is the very same value. A factor is computed only
// where the equations compute it, and an evaluation that fails forgets every factor. The
// members are the equations' own bookkeeping.
//
// The same holds for the quotients of parameters alone that the equations use (for example
// 1 / qENZ or qleafP / qleaf): they are kept for the parameters they were computed from and
// computed anew when one of those parameters changes.
struct TTemperatureFactors {
    static constexpr int Count = 9;
    static constexpr int KeySize = 10;
    std::array<std::uint64_t, KeySize> Key{}; // the temperature and parameters, as bits
    std::uint32_t Known = 0;                  // bit k: Value[k] holds factor k for Key
    std::array<double, Count> Value{};

    static constexpr int QuotientCount = 22;
    static constexpr int QuotientKeySize = 16;
    std::array<std::uint64_t, QuotientKeySize> QuotientKey{}; // their parameters, as bits
    std::uint32_t QuotientsKnown = 0; // bit g: Quotient holds group g for QuotientKey
    std::array<double, QuotientCount> Quotient{};
};

// One evaluation of the model equations for one instant: every process value and every
// state derivative from the drivers tDrive[1..6], the states tStat[1..33] and the
// parameters tPar[1..109] (callers pass the program's Par). Afterwards tProc[1..33] holds
// the derivatives, tProc[34..201] the processes (-999 for those without a formula) and
// tStat[1..33] the guarded state values. A state whose HoldConstant flag is set has
// derivative 0 when holdStatesConstant is true. time, dTime and calculateDiscrete enter no
// formula. A floating-point fault raises EZeroDivide, EInvalidOp or EOverflow, whose message
// names the first process after which the fault flags were set and the time ("Floating point
// division by zero in process MCtoMN (microbialC:N) at day 1"; found by evaluating once more,
// with a test after every process, only when a fault has happened), and an acclimation that
// does not converge raises EAcclimationError; either leaves tStat and tProc as they were.
// Allocates nothing but on a fault.
void Processes(double time, double dTime, const DriveArray& tDrive, const ParamArray& tPar,
               StateArray& tStat, ProcessArray& tProc, bool calculateDiscrete,
               bool holdStatesConstant);
// The same, taking over the temperature factors that `factors` holds for the same temperature
// and parameters and keeping those it computes.
void Processes(double time, double dTime, const DriveArray& tDrive, const ParamArray& tPar,
               StateArray& tStat, ProcessArray& tProc, bool calculateDiscrete,
               bool holdStatesConstant, TTemperatureFactors& factors);

// The derivative function of the integrator: dydt[1..33] receives the derivatives for the
// state vector stateValue (which is not changed), with the hold-constant flags of `stat`
// (the program's Stat, which is not changed either). Elements above 33 are not touched.
// Faults as for Processes, with dydt unchanged. Allocates nothing and touches no text.
void Derivs(double t, double drt, const DriveValueArray& tDrive, const ParamArray& tPar,
            const yValueArray& stateValue, yValueArray& dydt, const StateArray& stat,
            bool holdStatesConstant);
// The same with the temperature factors of earlier evaluations (see Processes).
void Derivs(double t, double drt, const DriveValueArray& tDrive, const ParamArray& tPar,
            const yValueArray& stateValue, yValueArray& dydt, const StateArray& stat,
            bool holdStatesConstant, TTemperatureFactors& factors);

} // namespace orvane
