// The compiled-in model, Fenwort 13.1: its catalogue of drivers, states, processes and
// parameters, and its equations.
#pragma once

#include "model/stypes.h"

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

// Number of parameters owned by the model processes before processNum, i.e. the index of
// the last parameter before that process's first one. The j-th parameter of process p is
// Par[ParCount(proc, numState, p) + j].
std::int32_t ParCount(const ProcessArray& proc, std::int32_t numState, std::int32_t processNum);

// One evaluation of the model equations for one instant: every process value and every
// state derivative from the drivers tDrive[1..6], the states tStat[1..33] and the
// parameters tPar[1..109] (callers pass the program's Par). Afterwards tProc[1..33] holds
// the derivatives, tProc[34..201] the processes (-999 for those without a formula) and
// tStat[1..33] the guarded state values. A state whose HoldConstant flag is set has
// derivative 0 when holdStatesConstant is true. time, dTime and calculateDiscrete enter no
// formula. A floating-point fault raises EZeroDivide, EInvalidOp or EOverflow, and an
// acclimation that does not converge raises EAcclimationError; either leaves tStat and tProc
// as they were. Allocates nothing.
void Processes(double time, double dTime, const DriveArray& tDrive, const ParamArray& tPar,
               StateArray& tStat, ProcessArray& tProc, bool calculateDiscrete,
               bool holdStatesConstant);

// The derivative function of the integrator: dydt[1..33] receives the derivatives for the
// state vector stateValue (which is not changed), with the hold-constant flags of `stat`
// (the program's Stat, which is not changed either). Elements above 33 are not touched.
// Faults as for Processes, with dydt unchanged. Allocates nothing and touches no text.
void Derivs(double t, double drt, const DriveValueArray& tDrive, const ParamArray& tPar,
            const yValueArray& stateValue, yValueArray& dydt, const StateArray& stat,
            bool holdStatesConstant);

} // namespace orvane
