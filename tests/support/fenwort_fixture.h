// A plausible Fenwort input set for tests and benchmarks: a temperate forest soil in early
// summer with its trees. An evaluation of the equations with these values completes without
// a floating-point fault and leaves the states as they are (no guard applies, and the efforts
// are already normalised: with Vmin = 0.05 the normalisation divides by exactly 1).
#pragma once

#include "model/stypes.h"

#include <utility>

namespace orvane::test {

// Sets the drivers, states and parameters of `state` (looked up by symbol) to the fixture's
// values. Flags and all other fields stay as they are.
inline void FillFenwortFixture(TModelState& state) {
    static const std::pair<const char*, double> drivers[] = {
        {"T", 12.0},          // degC
        {"Jday", 180.0},      // early summer: uptake, phosphatase and exudation in season
        {"DONinput", 0.001},  // gN m-2 day-1
        {"DINinput", 0.002},  // gN m-2 day-1
        {"DOCinput", 0.01},   // gC m-2 day-1
        {"PO4input", 0.0005}, // gP m-2 day-1
    };
    static const std::pair<const char*, double> states[] = {
        {"ppSOM", 4000.0}, {"ppSOM_N", 80.0},  {"hcSOM", 3000.0},
        {"nrSOM", 2500.0}, {"nrSOM_N", 125.0}, {"nrSOM_P", 10.0},
        {"DOC", 2.0},      {"DON", 0.1},       {"DON_C", 1.5},
        {"NH4", 0.5},      {"PO4", 0.05},      {"MC", 50.0},
        {"MN", 6.5},       {"MP", 0.9},        {"EPP", 0.5},
        {"EHC", 1.0},      {"ENR", 0.3},       {"EPHOS", 0.2},
        {"VNH4", 0.1},     {"VDON", 0.1},      {"VDOC", 0.7},
        {"VPO4", 0.1},     {"qmicB", 8.0},     {"woodC", 10000.0},
        {"leafC", 300.0},  {"rootC", 800.0},   {"woodN", 27.0},
        {"leafN", 12.0},   {"rootN", 18.0},    {"woodP", 2.7},
        {"leafP", 0.9},    {"rootP", 1.3},     {"totalplantNuptake", 0.0},
    };
    static const std::pair<const char*, double> parameters[] = {
        {"kmslope", 0.1},
        {"km0_nr", 500.0},
        {"km0_hc", 500.0},
        {"km0_pp", 500.0},
        {"km0_PHOS", 5.0},
        {"Ea", 47000.0},
        {"Vmax0_nr", 1e8},
        {"Vmax0_hc", 1e8},
        {"Vmax0_pp", 1e8},
        {"Vmax0_PHOS", 1e6},
        {"Eaphos", 40000.0},
        {"qDONpp", 15.0},
        {"kmuptakeslope", 0.01},
        {"kmuptake0_DOC", 0.5},
        {"kmuptake0_PO4", 0.01},
        {"Q10Ubelow0", 20.0},
        {"rUDOC", 0.05},
        {"lambda", 1.0},
        {"rUDON", 0.002},
        {"rUNH4", 0.002},
        {"rUPO4", 0.0005},
        {"x", 0.1},
        {"qmin", 5.0},
        {"qmax", 12.0},
        {"qnorm", 5.0},
        {"gamma3", 2.0},
        {"qnormmodifier", 1.0},
        {"qmicNP", 7.5},
        {"alpha1", 10.0},
        {"gamma1", 0.5},
        {"alpha2", 1.0},
        {"gamma2", 1.5},
        {"qENZ", 3.0},
        {"rateEnzSynth", 0.002},
        {"q10enz", 2.0},
        {"rB_ENZ", 0.05},
        {"resp_mic", 0.002},
        {"Q10Rbelow0", 40.0},
        {"growthresprate", 0.3},
        {"wasteresprate", 0.1},
        {"rNmin", 0.05},
        {"rPmin", 0.05},
        {"gamma_mic", 0.1},
        {"Vmin", 0.05},
        {"q10mortality", 2.0},
        {"mort", 0.005},
        {"deathDONfrac", 0.3},
        {"qwood", 400.0},
        {"qleaf", 30.0},
        {"qroot", 50.0},
        {"qwoodP", 4000.0},
        {"qleafP", 375.0},
        {"qrootP", 670.0},
        {"percentleaf", 0.5},
        {"qShootToRoot", 10.0},
        {"activetototalroot", 0.3},
        {"rootSAtoactive", 0.5},
        {"plantuptakerateNH4", 0.005},
        {"q10plant", 2.0},
        {"kmuptakeplantNH4", 0.5},
        {"switch", 1.5},
        {"plantuptakerateDON", 0.002},
        {"kmuptakeplantDON", 0.3},
        {"plantuptakeratePO4", 0.0005},
        {"kmuptakeplantPO4", 0.05},
        {"woodLitterRate", 0.00001},
        {"leafLitterRate", 0.005},
        {"rootLitterRate", 0.002},
        {"q10litter", 1.0},
        {"rLNH4", 0.01},
        {"rLDOC", 0.01},
        {"rLDON", 0.01},
        {"fractavailable", 0.5},
        {"fractavailableP", 0.3},
        {"rLPO4", 0.005},
        {"kmuptake0_DON", 0.05},
        {"kmuptake0_NH4", 0.1},
        {"MCtoMNcrit", 8.0},
        {"CNexp", 2.0},
        {"qLeaflitter", 60.0},
        {"qRootlitter", 80.0},
        {"qWoodlitter", 500.0},
        {"retrans_param", 0.01},
        {"qLeaflitterP", 800.0},
        {"qRootlitterP", 1000.0},
        {"qWoodlitterP", 6000.0},
        {"retrans_paramP", 0.01},
        {"q10enzbrkdown", 2.0},
        {"gamma6", 0.5},
        {"gamma7", 0.8},
        {"alpha7", 1.0},
        {"gamma8", 1.2},
        {"alpha8", 1.0},
        {"leafmin", 0.5},
        {"leafmax", 2.0},
        {"NPsystRat", 15.0},
        {"ratePlantEnzSynth", 0.0005},
        {"gamma10", 1.0},
        {"CorrExp", 0.5},
        {"alpha9", 1.0},
        {"gamma9", 0.7},
        {"alpha10", 1.0},
        {"gamma11", 1.3},
        {"alpha11", 0.2},
        {"pmodulator", 1.0},
        {"deathPO4frac", 0.5},
        {"DOCfrac", 0.0001},
        {"q10exhude", 2.0},
        {"EnzMetCost", 1.5},
    };
    for (const auto& [symbol, value] : drivers)
        state.Drive[GetArrayIndex(state, TVarType::vtDriver, symbol)].Value = value;
    for (const auto& [symbol, value] : states)
        state.Stat[GetArrayIndex(state, TVarType::vtState, symbol)].Value = value;
    for (const auto& [symbol, value] : parameters)
        state.Par[GetArrayIndex(state, TVarType::vtParameter, symbol)].Value = value;
}

} // namespace orvane::test
