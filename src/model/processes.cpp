// The Fenwort 13.1 equations: one evaluation computes every process value and every state
// derivative for one instant, in a fixed order of assignments. Each formula keeps its
// grouping exactly (a + b + c is (a + b) + c, a / b * c is (a / b) * c): the grouping decides
// the rounding, and the results must be reproducible bit for bit.
//
// Floating-point faults. The arithmetic runs with the faults masked; the status flags are
// cleared before and tested once after an evaluation. Every result is stored into a local
// buffer first, and the caller's tables are written only after a complete, fault-free
// evaluation, so a fault changes nothing. GCC does not model the status flags and would move a
// division whose result is used only later past the flag test; the compiler barriers below
// pin the evaluation between clearing and testing the flags. A failed evaluation is repeated
// once, with a test of the flags after every process, to name the process where the fault
// arose; the ordinary evaluation's tests compile to nothing.
#include "model/equations.h"
#include "model/fenwortindex.h"
#include "model/fpfault.h"
#include "model/modelmath.h"
#include "model/numtext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <memory>
#include <string>

namespace orvane {

EAcclimationError::EAcclimationError()
    : ERuntimeError("The uptake effort acclimation (mean_mic_req) did not converge in " +
                    std::to_string(MaxAcclimationPasses) + " passes.") {}

namespace {

using namespace fenwort;

// Everything one evaluation reads, where the caller keeps it.
struct TEvalInput {
    const double* Drive;       // Drive[i - 1] is driver i
    const double* State;       // State[i - 1] is state i
    std::uint64_t Held;        // bit i: the derivative of state i is held at 0
    const TParamVariable* Par; // Par[i - 1] is parameter i
    double Time;               // enters no formula: for the message of a fault
};
static_assert(NumState < 64);

// Everything one evaluation produces: the guarded states, the derivatives in Proc[1..33] and
// the model processes in Proc[34..201].
struct TEvalResult {
    std::array<double, NumState + 1> State;
    std::array<double, NumProcess + 1> Proc;
};

// The temperature factors kept in TTemperatureFactors, by position.
enum TFactor : int {
    FArrhenius,     // exp(-Ea / (Tabs * R)), the carbon enzymes
    FArrheniusPhos, // exp(-Eaphos / (Tabs * R)), the phosphatase
    FUptake,        // Power(Q10U, T / 10)
    FBreakdown,     // Power(q10enzbrkdown, T / 10)
    FRespiration,   // Power(q10R, T / 10)
    FMortality,     // Power(q10mort, T / 10)
    FSynthesis,     // Power(q10enz, T / 10)
    FPlantUptake,   // Power(q10plant, T / 10), in the uptake season only
    FExudation,     // Power(q10exhude, T / 10), in the exudation season only
};
static_assert(FExudation + 1 == TTemperatureFactors::Count);

// The quotients of parameters alone kept in TTemperatureFactors, by position.
enum TQuotient : int {
    QQ10Ubelow0_10, // Q10Ubelow0 / 10
    QQ10Rbelow0_20, // Q10Rbelow0 / 20
    QOne_qENZ,      // 1 / qENZ
    QOne_qLeaflitter,
    QOne_qWoodlitter,
    QOne_qRootlitter,
    QOne_qLeaflitterP,
    QOne_qWoodlitterP,
    QOne_qRootlitterP,
    QqleafP_qleaf, // qleafP / qleaf
    QqwoodP_qwood,
    QqrootP_qroot,
    Qqleaf_qleafP, // qleaf / qleafP
    Qqwood_qwoodP,
    Qqroot_qrootP,
    QOne_qwood,
    QOne_qroot,
    QOne_qleaf,
    QOne_qwoodP,
    QOne_qrootP,
    QOne_qleafP,
    QOne_qmicNP,
};
static_assert(QOne_qmicNP + 1 == TTemperatureFactors::QuotientCount);

constexpr double Unset = -999.0; // a process without a formula

// Marks a value as needed without storing it in the result: the compiler keeps the operations
// that produce it (and with them the fault flags they may raise). With GCC or Clang on x86 an
// empty assembler statement that reads the value does this where the value already is, in a
// register or in memory; elsewhere a store to a volatile local does it in standard C++.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
inline void KeepComputed(const double& value) {
    __asm__ __volatile__("" : : "xm"(value));
}
#else
inline void KeepComputed(const double& value) {
    volatile double kept = value;
    static_cast<void>(kept);
}
#endif

// The places of the equations that a fault can be traced to: a process (its index in Proc,
// 1..NumProcess, the first NumState being the state derivatives), or one of these two steps
// before the first process.
constexpr int StateGuards = -1;         // step 5, the guards of the state values
constexpr int EffortNormalisation = -2; // step 6, the normalisation of the uptake efforts

// The check after each process of an ordinary evaluation: none. The calls compile to nothing,
// so the equations run exactly as written.
struct TNoCheck {
    template <typename... TValues> void operator()(int /*place*/, const TValues&...) const {}
};

// The check after each process of the evaluation that traces a fault: the first place after
// whose values a fault flag is set, and the flags set there. The values of the place reach a
// register or memory, and everything before them memory, before the flags are read.
struct TFaultTrace {
    int Place = 0; // 0: no flag set yet
    int Raised = 0;

    template <typename... TValues> void operator()(int place, const TValues&... values) {
        if (Place != 0) return;
        (KeepComputed(values), ...);
        FloatBarrier();
        const int raised = std::fetestexcept(FloatFaults);
        if (raised != 0) {
            Place = place;
            Raised = raised;
        }
    }
};

// One evaluation of the equations from `in` into `out`, with the temperature factors of
// `factors` where they are known for this temperature and these parameters. Returns false when
// the acclimation of the uptake efforts (step 31) does not converge; `out` is then incomplete.
// WithProcesses: `out` receives the guarded states and the processes besides the derivatives;
// otherwise only the derivatives out.Proc[1..33] (the other values are computed all the same).
// check(place, values...) is called after each step 5 and 6 and after each assignment to a
// process, with the values assigned (a quotient of parameters alone counts as part of the
// first process that uses it).
template <bool WithProcesses, typename TCheck>
bool Evaluate(const TEvalInput& in, TEvalResult& out, TTemperatureFactors& factors, TCheck& check) {
    const TParamVariable* const par = in.Par;
    auto p = [par](int i) -> const double& { return par[i - 1].Value; };
    const double* const state = in.State;
    auto stat = [state](int i) { return state[i - 1]; };
    const double* const drive = in.Drive;

    // 1. Drivers.
    const double T = drive[DriveIx::T - 1];
    const double Jday = drive[DriveIx::Jday - 1];
    const double DONinput = drive[DriveIx::DONinput - 1];
    const double DINinput = drive[DriveIx::DINinput - 1];
    const double DOCinput = drive[DriveIx::DOCinput - 1];
    const double PO4input = drive[DriveIx::PO4input - 1];

    // 2. States.
    double ppSOM = stat(StatIx::ppSOM);
    double ppSOM_N = stat(StatIx::ppSOM_N);
    double hcSOM = stat(StatIx::hcSOM);
    double nrSOM = stat(StatIx::nrSOM);
    double nrSOM_N = stat(StatIx::nrSOM_N);
    double nrSOM_P = stat(StatIx::nrSOM_P);
    double DOC = stat(StatIx::DOC);
    double DON = stat(StatIx::DON);
    const double DON_C = stat(StatIx::DON_C);
    double NH4 = stat(StatIx::NH4);
    double PO4 = stat(StatIx::PO4);
    double MC = stat(StatIx::MC);
    double MN = stat(StatIx::MN);
    double MP = stat(StatIx::MP);
    double EPP = stat(StatIx::EPP);
    double EHC = stat(StatIx::EHC);
    double ENR = stat(StatIx::ENR);
    double EPHOS = stat(StatIx::EPHOS);
    double VNH4 = stat(StatIx::VNH4);
    double VDON = stat(StatIx::VDON);
    double VDOC = stat(StatIx::VDOC);
    double VPO4 = stat(StatIx::VPO4);
    const double qmicB = stat(StatIx::qmicB);
    double woodC = stat(StatIx::woodC);
    double leafC = stat(StatIx::leafC);
    double rootC = stat(StatIx::rootC);
    double woodN = stat(StatIx::woodN);
    double leafN = stat(StatIx::leafN);
    double rootN = stat(StatIx::rootN);
    double woodP = stat(StatIx::woodP);
    double leafP = stat(StatIx::leafP);
    double rootP = stat(StatIx::rootP);
    double totalplantNuptake = stat(StatIx::totalplantNuptake);

    // 3. Parameters (NPsystRat, gamma10 and alpha10 enter no formula), read where the formulas
    //    use them (the table does not change during an evaluation).
    const double& kmslope = p(ParIx::kmslope);
    const double& km0_nr = p(ParIx::km0_nr);
    const double& km0_hc = p(ParIx::km0_hc);
    const double& km0_pp = p(ParIx::km0_pp);
    const double& km0_PHOS = p(ParIx::km0_PHOS);
    const double& Ea = p(ParIx::Ea);
    const double& Vmax0_nr = p(ParIx::Vmax0_nr);
    const double& Vmax0_hc = p(ParIx::Vmax0_hc);
    const double& Vmax0_pp = p(ParIx::Vmax0_pp);
    const double& Vmax0_PHOS = p(ParIx::Vmax0_PHOS);
    const double& Eaphos = p(ParIx::Eaphos);
    const double& qDONpp = p(ParIx::qDONpp);
    const double& kmuptakeslope = p(ParIx::kmuptakeslope);
    const double& kmuptake0_DOC = p(ParIx::kmuptake0_DOC);
    const double& kmuptake0_PO4 = p(ParIx::kmuptake0_PO4);
    const double& Q10Ubelow0 = p(ParIx::Q10Ubelow0);
    const double& rUDOC = p(ParIx::rUDOC);
    const double& lambda = p(ParIx::lambda);
    const double& rUDON = p(ParIx::rUDON);
    const double& rUNH4 = p(ParIx::rUNH4);
    const double& rUPO4 = p(ParIx::rUPO4);
    const double& x = p(ParIx::x);
    const double& qmin = p(ParIx::qmin);
    const double& qmax = p(ParIx::qmax);
    const double& qnorm = p(ParIx::qnorm);
    const double& gamma3 = p(ParIx::gamma3);
    const double& qnormmodifier = p(ParIx::qnormmodifier);
    const double& qmicNP = p(ParIx::qmicNP);
    const double& alpha1 = p(ParIx::alpha1);
    const double& gamma1 = p(ParIx::gamma1);
    const double& alpha2 = p(ParIx::alpha2);
    const double& gamma2 = p(ParIx::gamma2);
    const double& qENZ = p(ParIx::qENZ);
    const double& rateEnzSynth = p(ParIx::rateEnzSynth);
    const double& q10enz = p(ParIx::q10enz);
    const double& rB_ENZ = p(ParIx::rB_ENZ);
    const double& resp_mic = p(ParIx::resp_mic);
    const double& Q10Rbelow0 = p(ParIx::Q10Rbelow0);
    const double& growthresprate = p(ParIx::growthresprate);
    const double& wasteresprate = p(ParIx::wasteresprate);
    const double& rNmin = p(ParIx::rNmin);
    const double& rPmin = p(ParIx::rPmin);
    const double& gamma_mic = p(ParIx::gamma_mic);
    const double& Vmin = p(ParIx::Vmin);
    const double& q10mortality = p(ParIx::q10mortality);
    const double& mort = p(ParIx::mort);
    const double& deathDONfrac = p(ParIx::deathDONfrac);
    const double& qwood = p(ParIx::qwood);
    const double& qleaf = p(ParIx::qleaf);
    const double& qroot = p(ParIx::qroot);
    const double& qwoodP = p(ParIx::qwoodP);
    const double& qleafP = p(ParIx::qleafP);
    const double& qrootP = p(ParIx::qrootP);
    const double& percentleaf = p(ParIx::percentleaf);
    const double& qShootToRoot = p(ParIx::qShootToRoot);
    const double& activetototalroot = p(ParIx::activetototalroot);
    const double& rootSAtoactive = p(ParIx::rootSAtoactive);
    const double& plantuptakerateNH4 = p(ParIx::plantuptakerateNH4);
    const double& q10plant = p(ParIx::q10plant);
    const double& kmuptakeplantNH4 = p(ParIx::kmuptakeplantNH4);
    const double& switch_ = p(ParIx::switch_);
    const double& plantuptakerateDON = p(ParIx::plantuptakerateDON);
    const double& kmuptakeplantDON = p(ParIx::kmuptakeplantDON);
    const double& plantuptakeratePO4 = p(ParIx::plantuptakeratePO4);
    const double& kmuptakeplantPO4 = p(ParIx::kmuptakeplantPO4);
    const double& woodLitterRate = p(ParIx::woodLitterRate);
    const double& leafLitterRate = p(ParIx::leafLitterRate);
    const double& rootLitterRate = p(ParIx::rootLitterRate);
    const double& q10litter = p(ParIx::q10litter);
    const double& rLNH4 = p(ParIx::rLNH4);
    const double& rLDOC = p(ParIx::rLDOC);
    const double& rLDON = p(ParIx::rLDON);
    const double& fractavailable = p(ParIx::fractavailable);
    const double& fractavailableP = p(ParIx::fractavailableP);
    const double& rLPO4 = p(ParIx::rLPO4);
    const double& kmuptake0_DON = p(ParIx::kmuptake0_DON);
    const double& kmuptake0_NH4 = p(ParIx::kmuptake0_NH4);
    const double& MCtoMNcrit = p(ParIx::MCtoMNcrit);
    const double& CNexp = p(ParIx::CNexp);
    const double& qLeaflitter = p(ParIx::qLeaflitter);
    const double& qRootlitter = p(ParIx::qRootlitter);
    const double& qWoodlitter = p(ParIx::qWoodlitter);
    const double& retrans_param = p(ParIx::retrans_param);
    const double& qLeaflitterP = p(ParIx::qLeaflitterP);
    const double& qRootlitterP = p(ParIx::qRootlitterP);
    const double& qWoodlitterP = p(ParIx::qWoodlitterP);
    const double& retrans_paramP = p(ParIx::retrans_paramP);
    const double& q10enzbrkdown = p(ParIx::q10enzbrkdown);
    const double& gamma6 = p(ParIx::gamma6);
    const double& gamma7 = p(ParIx::gamma7);
    const double& alpha7 = p(ParIx::alpha7);
    const double& gamma8 = p(ParIx::gamma8);
    const double& alpha8 = p(ParIx::alpha8);
    const double& leafmin = p(ParIx::leafmin);
    const double& leafmax = p(ParIx::leafmax);
    const double& ratePlantEnzSynth = p(ParIx::ratePlantEnzSynth);
    const double& CorrExp = p(ParIx::CorrExp);
    const double& alpha9 = p(ParIx::alpha9);
    const double& gamma9 = p(ParIx::gamma9);
    const double& gamma11 = p(ParIx::gamma11);
    const double& alpha11 = p(ParIx::alpha11);
    const double& pmodulator = p(ParIx::pmodulator);
    const double& deathPO4frac = p(ParIx::deathPO4frac);
    const double& DOCfrac = p(ParIx::DOCfrac);
    const double& q10exhude = p(ParIx::q10exhude);
    const double& EnzMetCost = p(ParIx::EnzMetCost);

    // The temperature factors are functions of T and these parameters alone: a factor known
    // for the same values, bit for bit, is the value its formula gives.
    const std::array<std::uint64_t, TTemperatureFactors::KeySize> key = {
        std::bit_cast<std::uint64_t>(T),
        std::bit_cast<std::uint64_t>(Ea),
        std::bit_cast<std::uint64_t>(Eaphos),
        std::bit_cast<std::uint64_t>(Q10Ubelow0),
        std::bit_cast<std::uint64_t>(q10enzbrkdown),
        std::bit_cast<std::uint64_t>(Q10Rbelow0),
        std::bit_cast<std::uint64_t>(q10mortality),
        std::bit_cast<std::uint64_t>(q10enz),
        std::bit_cast<std::uint64_t>(q10plant),
        std::bit_cast<std::uint64_t>(q10exhude)};
    std::uint64_t keyChange = 0; // (a plain loop: the array comparison calls memcmp)
    for (int k = 0; k < TTemperatureFactors::KeySize; ++k) keyChange |= key[k] ^ factors.Key[k];
    if (keyChange != 0) {
        factors.Key = key;
        factors.Known = 0;
    }
    // The factor k: the known value, or the value of formula(), which is then known.
    auto factor = [&factors](TFactor k, auto formula) {
        const std::uint32_t bit = std::uint32_t{1} << k;
        if ((factors.Known & bit) == 0) {
            factors.Value[k] = formula();
            factors.Known |= bit;
        }
        return factors.Value[k];
    };

    // The quotients of parameters alone, each the value its formula below gives.
    const std::array<std::uint64_t, TTemperatureFactors::QuotientKeySize> quotientKey = {
        std::bit_cast<std::uint64_t>(Q10Ubelow0),   std::bit_cast<std::uint64_t>(Q10Rbelow0),
        std::bit_cast<std::uint64_t>(qENZ),         std::bit_cast<std::uint64_t>(qLeaflitter),
        std::bit_cast<std::uint64_t>(qWoodlitter),  std::bit_cast<std::uint64_t>(qRootlitter),
        std::bit_cast<std::uint64_t>(qLeaflitterP), std::bit_cast<std::uint64_t>(qWoodlitterP),
        std::bit_cast<std::uint64_t>(qRootlitterP), std::bit_cast<std::uint64_t>(qleaf),
        std::bit_cast<std::uint64_t>(qleafP),       std::bit_cast<std::uint64_t>(qwood),
        std::bit_cast<std::uint64_t>(qwoodP),       std::bit_cast<std::uint64_t>(qroot),
        std::bit_cast<std::uint64_t>(qrootP),       std::bit_cast<std::uint64_t>(qmicNP)};
    std::uint64_t quotientKeyChange = 0;
    for (int k = 0; k < TTemperatureFactors::QuotientKeySize; ++k)
        quotientKeyChange |= quotientKey[k] ^ factors.QuotientKey[k];
    if (quotientKeyChange != 0) {
        factors.QuotientKey = quotientKey;
        factors.QuotientsKnown = 0;
    }
    // Two groups, computed where the equations first use them: those of the microbes before
    // the acclimation (which may end the evaluation), those of the plant after it.
    auto& quotient = factors.Quotient;
    if ((factors.QuotientsKnown & 1) == 0) {
        quotient[QQ10Ubelow0_10] = Q10Ubelow0 / 10;
        check(ProcIx::Q10U, quotient[QQ10Ubelow0_10]);
        quotient[QQ10Rbelow0_20] = Q10Rbelow0 / 20;
        check(ProcIx::q10R, quotient[QQ10Rbelow0_20]);
        quotient[QOne_qENZ] = 1 / qENZ;
        check(ProcIx::B_EPP_N, quotient[QOne_qENZ]);
        quotient[QOne_qmicNP] = 1 / qmicNP;
        check(ProcIx::reqNT_mic, quotient[QOne_qmicNP]);
        factors.QuotientsKnown |= 1;
    }

    // 4. Markers: the eleven processes without a formula keep -999 (written back below); every
    //    other process and derivative is assigned on every path.

    // 5. Input guards.
    if (DOC <= 0) DOC = 0.00000001;
    if (DON <= 0) DON = 0.00000001;
    if (NH4 <= 0) NH4 = 0.00000001;
    if (PO4 <= 0) PO4 = 0.00000001;
    auto notNegative = [](double& v) {
        if (v < 0) v = 0;
    };
    notNegative(MC);
    notNegative(MN);
    notNegative(MP);
    notNegative(EPP);
    notNegative(EHC);
    notNegative(ENR);
    notNegative(EPHOS);
    notNegative(ppSOM);
    notNegative(ppSOM_N);
    notNegative(hcSOM);
    notNegative(nrSOM);
    notNegative(nrSOM_N);
    notNegative(nrSOM_P);
    notNegative(woodC);
    notNegative(leafC);
    notNegative(rootC);
    notNegative(woodN);
    notNegative(leafN);
    notNegative(rootN);
    notNegative(leafP);
    notNegative(rootP);
    notNegative(woodP);
    notNegative(totalplantNuptake);
    check(StateGuards, DOC, DON, NH4, PO4, MC, MN, MP, EPP, EHC, ENR, EPHOS, ppSOM, ppSOM_N, hcSOM,
          nrSOM, nrSOM_N, nrSOM_P, woodC, leafC, rootC, woodN, leafN, rootN, leafP, rootP, woodP,
          totalplantNuptake);

    // 6. Effort normalisation: each effort at least Vmin, together 1.
    double dum_m;
    VDOC = VDOC < Vmin ? 0 : VDOC - Vmin;
    VNH4 = VNH4 < Vmin ? 0 : VNH4 - Vmin;
    VDON = VDON < Vmin ? 0 : VDON - Vmin;
    VPO4 = VPO4 < Vmin ? 0 : VPO4 - Vmin;
    dum_m = (VDOC + VNH4 + VDON + VPO4) / (1 - 4 * Vmin);
    VDOC = VDOC / dum_m + Vmin;
    VNH4 = VNH4 / dum_m + Vmin;
    VDON = VDON / dum_m + Vmin;
    VPO4 = VPO4 / dum_m + Vmin;
    check(EffortNormalisation, VDOC, VNH4, VDON, VPO4);

    // 7. Temperature responses.
    const double R = 8.314;
    const double Tabs = T + 273.15;
    const double km_nr = Tabs * kmslope + km0_nr;
    check(ProcIx::km_nr, km_nr);
    const double km_pp = Tabs * kmslope + km0_pp;
    check(ProcIx::km_pp, km_pp);
    const double km_hc = Tabs * kmslope + km0_hc;
    check(ProcIx::km_hc, km_hc);
    const double km_PHOS = Tabs * kmslope + km0_PHOS;
    check(ProcIx::km_PHOS, km_PHOS);
    // The Arrhenius factor of the three carbon enzymes.
    const double arrhenius = factor(FArrhenius, [&] { return std::exp(-Ea / (Tabs * R)); });
    const double Vmax_pp = arrhenius * Vmax0_pp;
    check(ProcIx::Vmax_pp, Vmax_pp);
    const double Vmax_hc = arrhenius * Vmax0_hc;
    check(ProcIx::Vmax_hc, Vmax_hc);
    const double Vmax_nr = arrhenius * Vmax0_nr;
    check(ProcIx::Vmax_nr, Vmax_nr);
    const double Vmax_PHOS =
        factor(FArrheniusPhos, [&] { return std::exp(-Eaphos / (Tabs * R)); }) * Vmax0_PHOS;
    check(ProcIx::Vmax_PHOS, Vmax_PHOS);

    // 8. Depolymerisation of soil organic matter.
    double PDOCpp = ppSOM / (km_pp + ppSOM) * (Vmax_pp * EPP);
    check(ProcIx::PDOCpp, PDOCpp);
    const double PDOChc = hcSOM / (km_hc + hcSOM) * (Vmax_hc * EHC);
    check(ProcIx::PDOChc, PDOChc);
    double PDONnr_C = nrSOM / (km_nr + nrSOM) * (Vmax_nr * ENR);
    check(ProcIx::PDONnr_C, PDONnr_C);
    const double PPO4nr = nrSOM_P / (km_PHOS + nrSOM_P) * (Vmax_PHOS * EPHOS);
    check(ProcIx::PPO4nr, PPO4nr);
    const double PDONpp = ppSOM > 0 ? ppSOM_N / ppSOM * PDOCpp : 0;
    check(ProcIx::PDONpp, PDONpp);
    const double PDONpp_C = qDONpp * PDONpp;
    check(ProcIx::PDONpp_C, PDONpp_C);
    PDOCpp = PDOCpp >= PDONpp_C ? PDOCpp - PDONpp_C : 0;
    check(ProcIx::PDOCpp, PDOCpp);
    const double PDONnr = nrSOM > 0 ? nrSOM_N / nrSOM * PDONnr_C : 0;
    check(ProcIx::PDONnr, PDONnr);
    const double PDOCnr = PDONnr_C - qDONpp * PDONnr;
    check(ProcIx::PDOCnr, PDOCnr);
    PDONnr_C = qDONpp * PDONnr;
    check(ProcIx::PDONnr_C, PDONnr_C);
    const double DOCtotal = PDOCpp + PDOChc + PDOCnr;
    check(ProcIx::DOCtotal, DOCtotal);
    const double DONtotal = PDONpp + PDONnr;
    check(ProcIx::DONtotal, DONtotal);
    const double DONtotal_C = PDONpp_C + PDONnr_C;
    check(ProcIx::DONtotal_C, DONtotal_C);

    // 9. Temperature factor of uptake.
    const double Q10U = T < 0 ? Q10Ubelow0 : quotient[QQ10Ubelow0_10]; // Q10Ubelow0 / 10
    check(ProcIx::Q10U, Q10U);

    // 10. Uptake capacity at full effort.
    dum_m = Power(MC, lambda);
    const double q10UptakeT = factor(FUptake, [&] { return Power(Q10U, T / 10); });
    const double kmUptakeT = Tabs * kmuptakeslope;
    double UDOC = DOC * fractavailable * (q10UptakeT * (rUDOC * dum_m)) /
                  (DOC * fractavailable + (kmUptakeT + kmuptake0_DOC));
    check(ProcIx::UDOC, UDOC);
    double UDON = DON * fractavailable * (q10UptakeT * (rUDON * dum_m)) /
                  (DON * fractavailable + (kmUptakeT + kmuptake0_DON));
    check(ProcIx::UDON, UDON);
    double UDON_C = UDON * DON_C / DON;
    check(ProcIx::UDON_C, UDON_C);
    double UNH4 = NH4 * fractavailable * (q10UptakeT * (rUNH4 * dum_m)) /
                  (NH4 * fractavailable + (kmUptakeT + kmuptake0_NH4));
    check(ProcIx::UNH4, UNH4);
    double UPO4 = PO4 * fractavailableP * (q10UptakeT * (rUPO4 * dum_m)) /
                  (PO4 * fractavailableP + (kmUptakeT + kmuptake0_PO4));
    check(ProcIx::UPO4, UPO4);

    // 11. Enzyme breakdown.
    const double q10BreakdownT = factor(FBreakdown, [&] { return Power(q10enzbrkdown, T / 10); });
    const double one_qENZ = quotient[QOne_qENZ]; // 1 / qENZ
    const double B_EPP = q10BreakdownT * (rB_ENZ * EPP);
    check(ProcIx::B_EPP, B_EPP);
    const double B_EPP_N = one_qENZ * B_EPP;
    check(ProcIx::B_EPP_N, B_EPP_N);
    const double B_EHC = q10BreakdownT * (rB_ENZ * EHC);
    check(ProcIx::B_EHC, B_EHC);
    const double B_EHC_N = one_qENZ * B_EHC;
    check(ProcIx::B_EHC_N, B_EHC_N);
    const double B_ENR = q10BreakdownT * (rB_ENZ * ENR);
    check(ProcIx::B_ENR, B_ENR);
    const double B_ENR_N = one_qENZ * B_ENR;
    check(ProcIx::B_ENR_N, B_ENR_N);
    const double B_EPHOS = q10BreakdownT * (rB_ENZ * EPHOS);
    check(ProcIx::B_EPHOS, B_EPHOS);
    const double B_EPHOS_N = one_qENZ * B_EPHOS;
    check(ProcIx::B_EPHOS_N, B_EPHOS_N);
    const double brkdownEnztotal = B_EPP + B_EHC + B_ENR + B_EPHOS;
    check(ProcIx::brkdownEnztotal, brkdownEnztotal);
    const double brkdownEnztotal_N = B_EPP_N + B_EHC_N + B_ENR_N + B_EPHOS_N;
    check(ProcIx::brkdownEnztotal_N, brkdownEnztotal_N);
    const double enztoDON = brkdownEnztotal_N;
    check(ProcIx::enztoDON, enztoDON);
    const double enztoDON_C = brkdownEnztotal;
    check(ProcIx::enztoDON_C, enztoDON_C);

    // 12. Temperature factor of respiration and mineralisation.
    const double q10R = T < 0 ? Q10Rbelow0 : quotient[QQ10Rbelow0_20]; // Q10Rbelow0 / 20
    check(ProcIx::q10R, q10R);
    const double q10RT = factor(FRespiration, [&] { return Power(q10R, T / 10); });

    // 13. Maintenance respiration.
    const double resp_maintenance = q10RT * (resp_mic * MC);
    check(ProcIx::resp_maintenance, resp_maintenance);

    // 14. Overflow respiration.
    const double wasteresp = qmicB * MN < MC || qmicNP * qmicB * MP < MC
                                 ? q10RT * ((MC - Min(MN, MP * qmicNP) * qmicB) * wasteresprate)
                                 : 0;
    check(ProcIx::wasteresp, wasteresp);

    // 15. Microbial ratios.
    const double MCtoMN = MC / MN;
    check(ProcIx::MCtoMN, MCtoMN);
    const double MNtoMP = MN / MP;
    check(ProcIx::MNtoMP, MNtoMP);

    // 16. Microbial death.
    const double q10mort = q10mortality;
    check(ProcIx::q10mort, q10mort);
    const double mortality_mic_C =
        factor(FMortality, [&] { return Power(q10mort, T / 10); }) *
        ((0.9 / (Power(MCtoMN / MCtoMNcrit, CNexp) + 1) + 0.1) * (mort * MC));
    check(ProcIx::mortality_mic_C, mortality_mic_C);
    const double mortality_mic_N = MN / MC * mortality_mic_C;
    check(ProcIx::mortality_mic_N, mortality_mic_N);
    const double mortality_mic_P = MP / MC * mortality_mic_C;
    check(ProcIx::mortality_mic_P, mortality_mic_P);

    // 17. Fate of dead microbial biomass.
    const double mictoDON = mortality_mic_N * deathDONfrac;
    check(ProcIx::mictoDON, mictoDON);
    const double mictoDON_C = mictoDON * qDONpp;
    check(ProcIx::mictoDON_C, mictoDON_C);
    const double mictonrSOM_N = (1 - deathDONfrac) * mortality_mic_N;
    check(ProcIx::mictonrSOM_N, mictonrSOM_N);
    double mictonrSOM, mictoDOC, micto_hcSOM;
    if (mictonrSOM_N * MC / MN + mictoDON_C < mortality_mic_C) {
        mictonrSOM = mictonrSOM_N * MC / MN;
        check(ProcIx::mictonrSOM, mictonrSOM);
        mictoDOC = (mortality_mic_C - (mictoDON_C + mictonrSOM)) * 0.1;
        check(ProcIx::mictoDOC, mictoDOC);
        micto_hcSOM = mortality_mic_C - (mictoDOC + mictoDON_C + mictonrSOM);
        check(ProcIx::micto_hcSOM, micto_hcSOM);
    } else {
        mictonrSOM = mortality_mic_C - mictoDON_C;
        check(ProcIx::mictonrSOM, mictonrSOM);
        mictoDOC = 0;
        micto_hcSOM = 0;
    }
    const double mictoPO4 = deathPO4frac * mortality_mic_P;
    check(ProcIx::mictoPO4, mictoPO4);
    const double mictonrSOM_P = (1 - deathPO4frac) * mortality_mic_P;
    check(ProcIx::mictonrSOM_P, mictonrSOM_P);

    // 18. Target microbial C:N.
    const double DNtoDOC = (DON + NH4) / (DON_C + DOC);
    check(ProcIx::DNtoDOC, DNtoDOC);
    const double qstar = (qmax - qmin) / (Power(nrSOM / ppSOM * qnormmodifier, gamma6) +
                                          Power(DNtoDOC * qnorm, gamma3) + 1) +
                         qmin;
    check(ProcIx::qstar, qstar);

    // 19. Allocation of enzyme synthesis.
    const double allocationEPHOS =
        alpha11 /
        (Power(alpha9 * PO4 / (NH4 + DON), gamma9) * Power(MP / MN * qmicNP, gamma11) + 1);
    check(ProcIx::allocationEPHOS, allocationEPHOS);
    const double allocationEPP_ENR =
        (1 - allocationEPHOS) /
        (Power(hcSOM / ppSOM * alpha8, gamma8) + (Power(alpha1 / (MC / MN), gamma1) + 1));
    check(ProcIx::allocationEPP_ENR, allocationEPP_ENR);
    const double allocationEPP = allocationEPP_ENR / (Power(nrSOM / ppSOM * alpha2, gamma2) +
                                                      (Power(DNtoDOC * alpha7, gamma7) + 1));
    check(ProcIx::allocationEPP, allocationEPP);
    const double allocationENR = allocationEPP_ENR - allocationEPP;
    check(ProcIx::allocationENR, allocationENR);
    const double allocationEHC = 1 - allocationEPHOS - allocationEPP_ENR;
    check(ProcIx::allocationEHC, allocationEHC);

    // 20. Enzyme synthesis and enzyme nitrogen.
    const double q10EnzT = factor(FSynthesis, [&] { return Power(q10enz, T / 10); });
    const double syn_EPP = q10EnzT * (allocationEPP * rateEnzSynth * MC);
    check(ProcIx::syn_EPP, syn_EPP);
    const double syn_EPP_N = syn_EPP / qENZ;
    check(ProcIx::syn_EPP_N, syn_EPP_N);
    const double syn_EHC = q10EnzT * (allocationEHC * rateEnzSynth * MC);
    check(ProcIx::syn_EHC, syn_EHC);
    const double syn_EHC_N = syn_EHC / qENZ;
    check(ProcIx::syn_EHC_N, syn_EHC_N);
    const double syn_ENR = q10EnzT * (allocationENR * rateEnzSynth * MC);
    check(ProcIx::syn_ENR, syn_ENR);
    const double syn_ENR_N = syn_ENR / qENZ;
    check(ProcIx::syn_ENR_N, syn_ENR_N);
    const double syn_EPHOS = q10EnzT * (allocationEPHOS * rateEnzSynth * MC);
    check(ProcIx::syn_EPHOS, syn_EPHOS);
    const double syn_EPHOS_N = syn_EPHOS / qENZ;
    check(ProcIx::syn_EPHOS_N, syn_EPHOS_N);
    const double EPP_N = EPP / qENZ;
    check(ProcIx::EPP_N, EPP_N);
    const double ENR_N = ENR / qENZ;
    check(ProcIx::ENR_N, ENR_N);
    const double EPHOS_N = EPHOS / qENZ;
    check(ProcIx::EPHOS_N, EPHOS_N);
    const double EHC_N = EHC / qENZ;
    check(ProcIx::EHC_N, EHC_N);

    // 21. Mineralisation of surplus microbial nutrients.
    const double Nmin = MC / qmicB < MN || MP * qmicNP < MN
                            ? q10RT * ((MN - Min(MC / qmicB, MP * qmicNP)) * rNmin)
                            : 0;
    check(ProcIx::Nmin, Nmin);
    const double Pmin = MC / qmicB / qmicNP < MP || (MN - Nmin) / qmicNP < MP
                            ? q10RT * ((MP - Min(MC / qmicB / qmicNP, MN / qmicNP)) * rPmin)
                            : 0;
    check(ProcIx::Pmin, Pmin);

    // 22. Growth allowed by each element.
    const double carbonUptake = (VDON - Vmin) * UDON_C + (VDOC - Vmin) * UDOC;
    const double GC_mic = MaxSingle(carbonUptake - resp_maintenance);
    check(ProcIx::GC_mic, GC_mic);
    const double GN_mic = MaxSingle(((VDON - Vmin) * UDON + (VNH4 - Vmin) * UNH4) * qmicB);
    check(ProcIx::GN_mic, GN_mic);
    const double GP_mic = MaxSingle((VPO4 - Vmin) * (qmicB * qmicNP) * UPO4);
    check(ProcIx::GP_mic, GP_mic);

    // 23. Balanced growth, limited by carbon and nitrogen.
    const double Gr_mic = MaxSingle(Min(GC_mic, GN_mic));
    check(ProcIx::Gr_mic, Gr_mic);

    // 24. Growth respiration.
    const double growthresp = Gr_mic > 0 ? growthresprate * Gr_mic / (1 + growthresprate) : 0;
    check(ProcIx::growthresp, growthresp);

    // 25. Carbon use efficiency.
    const double enzymeSynthesis = syn_EPP + syn_EHC + syn_ENR + syn_EPHOS;
    const double micCUE =
        (carbonUptake - resp_maintenance - growthresp - enzymeSynthesis * (EnzMetCost - 1)) /
        carbonUptake;
    check(ProcIx::micCUE, micCUE);

    // 26. Total carbon requirement.
    double reqCT_mic =
        micCUE > 0 ? (enzymeSynthesis * EnzMetCost + mort * MC) * (1 / micCUE)
                   : enzymeSynthesis * EnzMetCost + mort * MC + (resp_maintenance + growthresp);
    check(ProcIx::reqCT_mic, reqCT_mic);

    // 27. Total nitrogen and phosphorus requirements.
    double reqNT_mic = mortality_mic_N + syn_EPP_N + syn_EHC_N + syn_ENR_N + syn_EPHOS_N;
    check(ProcIx::reqNT_mic, reqNT_mic);
    double reqPT_mic = mortality_mic_P;
    check(ProcIx::reqPT_mic, reqPT_mic);

    // 28. Stoichiometric rescaling of the requirements.
    reqNT_mic = MP / MN / quotient[QOne_qmicNP] * (MC / MN * reqNT_mic / qmicB); // 1 / qmicNP
    check(ProcIx::reqNT_mic, reqNT_mic);
    reqPT_mic = MN / MP / qmicNP * (pmodulator * reqPT_mic);
    check(ProcIx::reqPT_mic, reqPT_mic);
    reqCT_mic = reqCT_mic * qmicB / (MC / MN);
    check(ProcIx::reqCT_mic, reqCT_mic);

    // 29. Split of the requirements between the resources.
    const double donCarbon = DON_C / DON * UDON;
    const double ycmax = Max(donCarbon, UDOC);
    double z = (donCarbon - ycmax) / (0.05 * ycmax);
    const double dum1 = std::exp(-(z * z)) * reqCT_mic;
    const double ynmax = UDON == 0 && UNH4 == 0 ? 0.0000001 : Max(UDON, UNH4);
    z = (UDON - ynmax) / (0.05 * ynmax);
    const double dum2 = std::exp(-(z * z)) * reqNT_mic;
    const double req_mic_DON = Max(dum1 / (DON_C / DON), dum2);
    check(ProcIx::req_mic_DON, req_mic_DON);
    const double req_mic_DOC = MaxSingle(reqCT_mic - DON_C / DON * req_mic_DON);
    check(ProcIx::req_mic_DOC, req_mic_DOC);
    const double req_mic_NH4 = MaxSingle(reqNT_mic - req_mic_DON);
    check(ProcIx::req_mic_NH4, req_mic_NH4);
    const double req_mic_PO4 = MaxSingle(reqPT_mic);
    check(ProcIx::req_mic_PO4, req_mic_PO4);

    // 30. Realised uptake.
    UDOC = (VDOC - Vmin) * UDOC;
    check(ProcIx::UDOC, UDOC);
    UNH4 = (VNH4 - Vmin) * UNH4;
    check(ProcIx::UNH4, UNH4);
    UDON = (VDON - Vmin) * UDON;
    check(ProcIx::UDON, UDON);
    UDON_C = UDON * DON_C / DON;
    check(ProcIx::UDON_C, UDON_C);
    UPO4 = (VPO4 - Vmin) * UPO4;
    check(ProcIx::UPO4, UPO4);

    // 31. Acclimation of the uptake efforts: PhiI by fixed-point iteration. The numerators and
    //     the PhiI-free part of the denominators are the same in every pass.
    const double numDOC = 10 * req_mic_DOC + UDOC + 0.001;
    const double numNH4 = 10 * req_mic_NH4 + UNH4 + 0.001;
    const double numDON = 10 * req_mic_DON + UDON + 0.001;
    const double numPO4 = 10 * req_mic_PO4 + UPO4 + 0.001;
    const double denDOC = 10 * UDOC + req_mic_DOC;
    const double denNH4 = 10 * UNH4 + req_mic_NH4;
    const double denDON = 10 * UDON + req_mic_DON;
    const double denPO4 = 10 * UPO4 + req_mic_PO4;
    // Power(lambda, -V) with the efforts V, which the passes do not change.
    const std::array<TPowerOf, 4> powers = {TPowerOf(-VPO4), TPowerOf(-VNH4), TPowerOf(-VDON),
                                            TPowerOf(-VDOC)};
    // The efforts are fractions: then each Power takes the way exp(ln(lambda) * -V) whatever
    // lambda is, and the passes compute just that (as PowersOf: the logarithms first).
    const bool byLogarithm = std::all_of(powers.begin(), powers.end(), [](const TPowerOf& power) {
        return power.AlwaysTakesLogarithm();
    });
    double PhiI = 1;
    double dum = 0;
    double lambdaDOC = Unset, lambdaNH4 = Unset, lambdaDON = Unset, lambdaPO4 = Unset;
    int passes = 0;
    while (std::fabs(PhiI - dum) > 0.0000000001) {
        if (passes == MaxAcclimationPasses) return false;
        ++passes;
        dum = PhiI;
        lambdaDOC = numDOC / ((PhiI + VDOC - Vmin) * 0.001 + denDOC);
        check(ProcIx::lambdaDOC, lambdaDOC);
        lambdaNH4 = numNH4 / ((PhiI + VNH4 - Vmin) * 0.001 + denNH4);
        check(ProcIx::lambdaNH4, lambdaNH4);
        lambdaDON = numDON / ((PhiI + VDON - Vmin) * 0.001 + denDON);
        check(ProcIx::lambdaDON, lambdaDON);
        lambdaPO4 = numPO4 / ((PhiI + VPO4 - Vmin) * 0.001 + denPO4);
        check(ProcIx::lambdaPO4, lambdaPO4);
        // PhiI = Power(lambdaPO4, -VPO4) *
        //        (Power(lambdaNH4, -VNH4) * (Power(lambdaDON, -VDON) * Power(lambdaDOC, -VDOC)))
        if (byLogarithm) {
            const double lnPO4 = std::log(lambdaPO4);
            const double lnNH4 = std::log(lambdaNH4);
            const double lnDON = std::log(lambdaDON);
            const double lnDOC = std::log(lambdaDOC);
            PhiI = std::exp(lnPO4 * -VPO4) *
                   (std::exp(lnNH4 * -VNH4) * (std::exp(lnDON * -VDON) * std::exp(lnDOC * -VDOC)));
            check(ProcIx::PhiI, PhiI);
        } else {
            const auto power = PowersOf(powers, {lambdaPO4, lambdaNH4, lambdaDON, lambdaDOC});
            PhiI = power[0] * (power[1] * (power[2] * power[3]));
            check(ProcIx::PhiI, PhiI);
        }
    }
    const double dVDOCdt = std::log(PhiI * lambdaDOC) * gamma_mic * VDOC;
    check(StatIx::VDOC, dVDOCdt);
    const double dVDONdt = std::log(PhiI * lambdaDON) * gamma_mic * VDON;
    check(StatIx::VDON, dVDONdt);
    const double dVNH4dt = std::log(PhiI * lambdaNH4) * gamma_mic * VNH4;
    check(StatIx::VNH4, dVNH4dt);
    const double dVPO4dt = std::log(PhiI * lambdaPO4) * gamma_mic * VPO4;
    check(StatIx::VPO4, dVPO4dt);

    if ((factors.QuotientsKnown & 2) == 0) {
        quotient[QOne_qLeaflitter] = 1 / qLeaflitter;
        check(ProcIx::leaflitter_N, quotient[QOne_qLeaflitter]);
        quotient[QOne_qWoodlitter] = 1 / qWoodlitter;
        check(ProcIx::woodlitter_N, quotient[QOne_qWoodlitter]);
        quotient[QOne_qRootlitter] = 1 / qRootlitter;
        check(ProcIx::rootlitter_N, quotient[QOne_qRootlitter]);
        quotient[QOne_qLeaflitterP] = 1 / qLeaflitterP;
        check(ProcIx::leaflitter_P, quotient[QOne_qLeaflitterP]);
        quotient[QOne_qWoodlitterP] = 1 / qWoodlitterP;
        check(ProcIx::woodlitter_P, quotient[QOne_qWoodlitterP]);
        quotient[QOne_qRootlitterP] = 1 / qRootlitterP;
        check(ProcIx::rootlitter_P, quotient[QOne_qRootlitterP]);
        quotient[QqleafP_qleaf] = qleafP / qleaf;
        check(ProcIx::leaflitter_N, quotient[QqleafP_qleaf]);
        quotient[QqwoodP_qwood] = qwoodP / qwood;
        check(ProcIx::woodlitter_N, quotient[QqwoodP_qwood]);
        quotient[QqrootP_qroot] = qrootP / qroot;
        check(ProcIx::rootlitter_N, quotient[QqrootP_qroot]);
        quotient[Qqleaf_qleafP] = qleaf / qleafP;
        check(ProcIx::leaflitter_P, quotient[Qqleaf_qleafP]);
        quotient[Qqwood_qwoodP] = qwood / qwoodP;
        check(ProcIx::woodlitter_P, quotient[Qqwood_qwoodP]);
        quotient[Qqroot_qrootP] = qroot / qrootP;
        check(ProcIx::rootlitter_P, quotient[Qqroot_qrootP]);
        quotient[QOne_qwood] = 1 / qwood;
        check(ProcIx::plantNP_target, quotient[QOne_qwood]);
        quotient[QOne_qroot] = 1 / qroot;
        check(ProcIx::plantNP_target, quotient[QOne_qroot]);
        quotient[QOne_qleaf] = 1 / qleaf;
        check(ProcIx::plantNP_target, quotient[QOne_qleaf]);
        quotient[QOne_qwoodP] = 1 / qwoodP;
        check(ProcIx::plantNP_target, quotient[QOne_qwoodP]);
        quotient[QOne_qrootP] = 1 / qrootP;
        check(ProcIx::plantNP_target, quotient[QOne_qrootP]);
        quotient[QOne_qleafP] = 1 / qleafP;
        check(ProcIx::plantNP_target, quotient[QOne_qleafP]);
        factors.QuotientsKnown |= 2;
    }
    // The plant's quotients of parameters alone.
    const double one_qLeaflitter = quotient[QOne_qLeaflitter];   // 1 / qLeaflitter
    const double one_qWoodlitter = quotient[QOne_qWoodlitter];   // 1 / qWoodlitter
    const double one_qRootlitter = quotient[QOne_qRootlitter];   // 1 / qRootlitter
    const double one_qLeaflitterP = quotient[QOne_qLeaflitterP]; // 1 / qLeaflitterP
    const double one_qWoodlitterP = quotient[QOne_qWoodlitterP]; // 1 / qWoodlitterP
    const double one_qRootlitterP = quotient[QOne_qRootlitterP]; // 1 / qRootlitterP
    const double qleafP_qleaf = quotient[QqleafP_qleaf];         // qleafP / qleaf
    const double qwoodP_qwood = quotient[QqwoodP_qwood];         // qwoodP / qwood
    const double qrootP_qroot = quotient[QqrootP_qroot];         // qrootP / qroot
    const double qleaf_qleafP = quotient[Qqleaf_qleafP];         // qleaf / qleafP
    const double qwood_qwoodP = quotient[Qqwood_qwoodP];         // qwood / qwoodP
    const double qroot_qrootP = quotient[Qqroot_qrootP];         // qroot / qrootP
    const double one_qwood = quotient[QOne_qwood];               // 1 / qwood
    const double one_qroot = quotient[QOne_qroot];               // 1 / qroot
    const double one_qleaf = quotient[QOne_qleaf];               // 1 / qleaf
    const double one_qwoodP = quotient[QOne_qwoodP];             // 1 / qwoodP
    const double one_qrootP = quotient[QOne_qrootP];             // 1 / qrootP
    const double one_qleafP = quotient[QOne_qleafP];             // 1 / qleafP

    // 32. Total microbial carbon respiration.
    const double totalCresp =
        enzymeSynthesis * (EnzMetCost - 1) + (resp_maintenance + growthresp + wasteresp);
    check(ProcIx::totalCresp, totalCresp);

    // 33. Lignin-to-cellulose index.
    const double LCI = ppSOM / (ppSOM + hcSOM);
    check(ProcIx::LCI, LCI);

    // 34. Active root area.
    const double activeroot = std::sqrt(rootC) * activetototalroot * rootSAtoactive;
    check(ProcIx::activeroot, activeroot);

    // 35. Shoot-to-root ratio.
    const double shoottoroot = (woodC + leafC) / rootC;
    check(ProcIx::shoottoroot, shoottoroot);

    // 36. Litterfall, from day 276 to day 74 (exclusive).
    const bool litterSeason = Jday >= 276 || Jday < 74;
    const double rootlitter = litterSeason ? Power(rootC, q10litter) * rootLitterRate : 0;
    check(ProcIx::rootlitter, rootlitter);
    const double leaflitter = litterSeason ? Power(leafC, q10litter) * leafLitterRate : 0;
    check(ProcIx::leaflitter, leaflitter);
    const double woodlitter = litterSeason ? Power(woodC, q10litter) * woodLitterRate : 0;
    check(ProcIx::woodlitter, woodlitter);

    // 37. Nutrients in litter at the organ's N:P relative to its target.
    const double leaflitter_N = one_qLeaflitter * (leafN / leafP / qleafP_qleaf) * leaflitter;
    check(ProcIx::leaflitter_N, leaflitter_N);
    const double woodlitter_N = one_qWoodlitter * (woodN / woodP / qwoodP_qwood) * woodlitter;
    check(ProcIx::woodlitter_N, woodlitter_N);
    const double rootlitter_N = one_qRootlitter * (rootN / rootP / qrootP_qroot) * rootlitter;
    check(ProcIx::rootlitter_N, rootlitter_N);
    const double leaflitter_P = one_qLeaflitterP * (leafP / leafN / qleaf_qleafP) * leaflitter;
    check(ProcIx::leaflitter_P, leaflitter_P);
    const double woodlitter_P = one_qWoodlitterP * (woodP / woodN / qwood_qwoodP) * woodlitter;
    check(ProcIx::woodlitter_P, woodlitter_P);
    const double rootlitter_P = one_qRootlitterP * (rootP / rootN / qroot_qrootP) * rootlitter;
    check(ProcIx::rootlitter_P, rootlitter_P);

    // 38. Plant N:P.
    const double plantNP_target = (one_qwood * woodC + (one_qroot * rootC + one_qleaf * leafC)) /
                                  (one_qwoodP * woodC + (one_qrootP * rootC + one_qleafP * leafC));
    check(ProcIx::plantNP_target, plantNP_target);
    const double plantNP = (leafN + rootN + woodN - (leaflitter_N + rootlitter_N + woodlitter_N)) /
                           (leafP + rootP + woodP - (leaflitter_P + rootlitter_P + woodlitter_P));
    check(ProcIx::plantNP, plantNP);
    const double plantNPimbalance = plantNP / plantNP_target;
    check(ProcIx::plantNPimbalance, plantNPimbalance);

    // 39. Plant phosphatase, from day 137 to day 265 (inclusive).
    double syn_EPHOSp = 0, syn_EPHOSp_N = 0;
    if (Jday >= 137 && Jday <= 265) {
        syn_EPHOSp = q10EnzT * (plantNPimbalance * ratePlantEnzSynth * activeroot);
        check(ProcIx::syn_EPHOSp, syn_EPHOSp);
        syn_EPHOSp_N = syn_EPHOSp / qENZ;
        check(ProcIx::syn_EPHOSp_N, syn_EPHOSp_N);
    }

    // 40. Plant uptake, from day 74 to day 275 (exclusive) above -1 degC.
    const bool uptakeSeason = Jday >= 74 && Jday < 275 && T > -1;
    const double q10PlantT =
        uptakeSeason ? factor(FPlantUptake, [&] { return Power(q10plant, T / 10); }) : 0;
    const TPowerOf powerCorrExp(CorrExp); // Power(x, CorrExp), here and in step 42
    // Power(1 / plantNPimbalance, CorrExp), the same for NH4 and DON.
    const double uptakeCorrectionN = uptakeSeason ? powerCorrExp(1 / plantNPimbalance) : 0;
    const double UplNH4 = uptakeSeason ? q10PlantT * (plantuptakerateNH4 * activeroot) * NH4 *
                                             fractavailable * uptakeCorrectionN /
                                             (NH4 * fractavailable + kmuptakeplantNH4)
                                       : 0;
    check(ProcIx::UplNH4, UplNH4);
    const double UplDON = uptakeSeason ? q10PlantT * (plantuptakerateDON * activeroot) * DON *
                                             fractavailable * uptakeCorrectionN /
                                             (DON * fractavailable + kmuptakeplantDON)
                                       : 0;
    check(ProcIx::UplDON, UplDON);
    const double UplDON_C = uptakeSeason ? UplDON * DON_C / DON : 0;
    check(ProcIx::UplDON_C, UplDON_C);
    const double UplPO4 = uptakeSeason ? q10PlantT * (plantuptakeratePO4 * activeroot) * PO4 *
                                             fractavailable * powerCorrExp(plantNPimbalance) /
                                             (PO4 * fractavailable + kmuptakeplantPO4)
                                       : 0;
    check(ProcIx::UplPO4, UplPO4);

    // 41. Retranslocation in spring, from day 74 to day 137 (exclusive), of what an organ holds
    //     above its target. Wood phosphorus goes with retrans_param.
    const bool spring = Jday >= 74 && Jday < 137;
    const double retransN_leaf =
        spring && leafC / qleaf < leafN ? (leafN - leafC / qleaf) * retrans_param : 0;
    check(ProcIx::retransN_leaf, retransN_leaf);
    const double retransN_root =
        spring && rootC / qroot < rootN ? (rootN - rootC / qroot) * retrans_param : 0;
    check(ProcIx::retransN_root, retransN_root);
    const double retransN_wood =
        spring && woodC / qwood < woodN ? (woodN - woodC / qwood) * retrans_param : 0;
    check(ProcIx::retransN_wood, retransN_wood);
    const double retransN = retransN_leaf + retransN_root + retransN_wood;
    check(ProcIx::retransN, retransN);
    const double retransP_leaf =
        spring && leafC / qleafP < leafP ? (leafP - leafC / qleafP) * retrans_paramP : 0;
    check(ProcIx::retransP_leaf, retransP_leaf);
    const double retransP_root =
        spring && rootC / qrootP < rootP ? (rootP - rootC / qrootP) * retrans_paramP : 0;
    check(ProcIx::retransP_root, retransP_root);
    const double retransP_wood =
        spring && woodC / qwoodP < woodP ? (woodP - woodC / qwoodP) * retrans_param : 0;
    check(ProcIx::retransP_wood, retransP_wood);
    const double retransP = retransP_leaf + retransP_root + retransP_wood;
    check(ProcIx::retransP, retransP);

    // 42. Nitrogen for new biomass and the phosphorus targets.
    const double availableN = UplNH4 + UplDON + retransN;
    const TPowerOf powerSwitch(switch_); // Power(x, switch_)
    double newRootBiomass_N = 1 / (powerSwitch(qShootToRoot / shoottoroot) + 1);
    check(ProcIx::newRootBiomass_N, newRootBiomass_N);
    const double newShootBiomass_N = availableN * (1 - newRootBiomass_N);
    check(ProcIx::newShootBiomass_N, newShootBiomass_N);
    newRootBiomass_N = availableN * newRootBiomass_N;
    check(ProcIx::newRootBiomass_N, newRootBiomass_N);
    const double newRootBiomass_P_target =
        powerCorrExp(rootC / rootP / qrootP) * (qroot_qrootP * newRootBiomass_N);
    check(ProcIx::newRootBiomass_P_target, newRootBiomass_P_target);
    double newWoodBiomass_N =
        1 / (powerSwitch(((leafmax - leafmin) / (availableN * percentleaf + 1) + leafmin) * woodC /
                         leafC) +
             1);
    check(ProcIx::newWoodBiomass_N, newWoodBiomass_N);
    const double newLeafBiomass_N = (1 - newWoodBiomass_N) * newShootBiomass_N;
    check(ProcIx::newLeafBiomass_N, newLeafBiomass_N);
    const double newLeafBiomass_P_target =
        powerCorrExp(leafC / leafP / qleafP) * (newLeafBiomass_N * qleaf / qleafP);
    check(ProcIx::newLeafBiomass_P_target, newLeafBiomass_P_target);
    newWoodBiomass_N = newWoodBiomass_N * newShootBiomass_N;
    check(ProcIx::newWoodBiomass_N, newWoodBiomass_N);
    const double newWoodBiomass_P_target =
        powerCorrExp(woodC / woodP / qwoodP) * (newWoodBiomass_N * qwood / qwoodP);
    check(ProcIx::newWoodBiomass_P_target, newWoodBiomass_P_target);

    // 43. Phosphorus supply and demand.
    const double plantavailableP = UplPO4 + retransP;
    check(ProcIx::plantavailableP, plantavailableP);
    const double plantPtarget =
        newRootBiomass_P_target + newLeafBiomass_P_target + newWoodBiomass_P_target;
    check(ProcIx::plantPtarget, plantPtarget);

    // 44. Phosphorus for new biomass.
    double newLeafBiomass_P, newRootBiomass_P, newWoodBiomass_P;
    if (plantavailableP >= plantPtarget && plantPtarget > 0) {
        const double surplus = plantavailableP - plantPtarget;
        newLeafBiomass_P =
            surplus * newLeafBiomass_P_target / plantPtarget + newLeafBiomass_P_target;
        check(ProcIx::newLeafBiomass_P, newLeafBiomass_P);
        newRootBiomass_P =
            surplus * newRootBiomass_P_target / plantPtarget + newRootBiomass_P_target;
        check(ProcIx::newRootBiomass_P, newRootBiomass_P);
        newWoodBiomass_P =
            surplus * newWoodBiomass_P_target / plantPtarget + newWoodBiomass_P_target;
        check(ProcIx::newWoodBiomass_P, newWoodBiomass_P);
    } else if (plantavailableP < plantPtarget) {
        newLeafBiomass_P = plantavailableP * newLeafBiomass_P_target / plantPtarget;
        check(ProcIx::newLeafBiomass_P, newLeafBiomass_P);
        newRootBiomass_P = plantavailableP * newRootBiomass_P_target / plantPtarget;
        check(ProcIx::newRootBiomass_P, newRootBiomass_P);
        newWoodBiomass_P = plantavailableP * newWoodBiomass_P_target / plantPtarget;
        check(ProcIx::newWoodBiomass_P, newWoodBiomass_P);
    } else {
        newLeafBiomass_P = 0;
        newRootBiomass_P = 0;
        newWoodBiomass_P = 0;
    }

    // 45. Carbon for new biomass, by the limiting nutrient.
    const double newLeafBiomass =
        qleafP_qleaf < (qleaf * newLeafBiomass_N + leafN) / (qleafP * newLeafBiomass_P + leafP)
            ? qleafP * newLeafBiomass_P
            : qleaf * newLeafBiomass_N;
    check(ProcIx::newLeafBiomass, newLeafBiomass);
    const double newWoodBiomass =
        qwoodP_qwood < (newWoodBiomass_N + woodN) * qwood / ((newWoodBiomass_P + woodP) * qwoodP)
            ? qwoodP * newWoodBiomass_P
            : qwood * newWoodBiomass_N;
    check(ProcIx::newWoodBiomass, newWoodBiomass);
    const double newRootBiomass =
        qrootP_qroot < (newRootBiomass_N + rootN) * qroot / ((newRootBiomass_P + rootP) * qrootP)
            ? qrootP * newRootBiomass_P
            : qroot * newRootBiomass_N;
    check(ProcIx::newRootBiomass, newRootBiomass);

    // 46. Root exudation, from -2 degC and from day 76 to day 265 (inclusive).
    const double rootDOC =
        T >= -2 && Jday >= 76 && Jday <= 265
            ? factor(FExudation, [&] { return Power(q10exhude, T / 10); }) *
                  (Max(plantNPimbalance, 1 / plantNPimbalance) * (rootC * DOCfrac))
            : 0;
    check(ProcIx::rootDOC, rootDOC);

    // 47. Leaching, above -4 degC.
    const bool leaching = T > -4;
    const double LNH4 = leaching ? rLNH4 * NH4 * fractavailable : 0;
    check(ProcIx::LNH4, LNH4);
    const double LDOC = leaching ? rLDOC * DOC * fractavailable : 0;
    check(ProcIx::LDOC, LDOC);
    const double LDON = leaching && DON > 0 ? rLDON * DON * fractavailable : 0;
    check(ProcIx::LDON, LDON);
    const double LDON_C = leaching && DON > 0 ? LDON * DON_C / DON : 0;
    check(ProcIx::LDON_C, LDON_C);
    const double LPO4 = leaching ? rLPO4 * PO4 * fractavailable : 0;
    check(ProcIx::LPO4, LPO4);

    // 48. Organ ratios.
    const double leafCN = leafC / leafN;
    check(ProcIx::leafCN, leafCN);
    const double rootCN = rootC / rootN;
    check(ProcIx::rootCN, rootCN);
    const double woodCN = woodC / woodN;
    check(ProcIx::woodCN, woodCN);
    const double woodNP = woodN / woodP;
    check(ProcIx::woodNP, woodNP);
    const double leafNP = leafN / leafP;
    check(ProcIx::leafNP, leafNP);
    const double rootNP = rootN / rootP;
    check(ProcIx::rootNP, rootNP);

    // 49. Net balance of the dissolved pools (reported only).
    const double deficitDOC = DOCtotal + mictoDOC + DOCinput - UDOC - LDOC;
    check(ProcIx::deficitDOC, deficitDOC);
    const double deficitDON = DONtotal + mictoDON + enztoDON + DONinput - UDON - UplDON - LDON;
    check(ProcIx::deficitDON, deficitDON);
    const double deficitDON_C =
        DONinput * qDONpp + (DONtotal_C + mictoDON_C + enztoDON_C) - (UDON_C + UplDON_C + LDON_C);
    check(ProcIx::deficitDON_C, deficitDON_C);
    const double deficitNH4 = Nmin + DINinput - (UNH4 + UplNH4 + LNH4);
    check(ProcIx::deficitNH4, deficitNH4);
    const double deficitPO4 = Pmin + PO4input + PPO4nr - (UPO4 + UplPO4 + LPO4);
    check(ProcIx::deficitPO4, deficitPO4);

    // 50. Totals. The factor of the enzyme term is the double nearest to 1/6.
    const double TotalP = nrSOM_P + MP + PO4 + rootP + woodP + leafP;
    check(ProcIx::TotalP, TotalP);
    const double totalN_A = newRootBiomass_N - rootlitter_N - retransN_root - syn_EPHOSp_N;
    const double totalN_B = newLeafBiomass_N - leaflitter_N - retransN_leaf;
    const double totalN_C = newWoodBiomass_N - woodlitter_N - retransN_wood;
    const double totalN_D =
        (syn_EPP - B_EPP + syn_EHC - B_EHC + syn_ENR - B_ENR + syn_EPHOS + syn_EPHOSp - B_EPHOS) *
        0.16666666666666666;
    const double totalN_E =
        UDON + UNH4 - (syn_EPP_N + syn_EHC_N + syn_ENR_N + syn_EPHOS_N + Nmin + mortality_mic_N);
    const double totalN_F = Nmin + DINinput - (UNH4 + UplNH4 + LNH4);
    const double totalN_G = DONtotal + mictoDON + enztoDON - (UDON + UplDON + LDON);
    const double totalN_H = 0.9 * rootlitter_N + leaflitter_N + mictonrSOM_N - PDONnr;
    const double totalN_I = 0.1 * rootlitter_N + woodlitter_N - PDONpp;
    const double TotalN =
        totalN_A +
        (totalN_B +
         (totalN_C + (totalN_D + (totalN_E + (totalN_F + (totalN_G + (totalN_H + totalN_I)))))));
    check(ProcIx::TotalN, TotalN);

    // 51. State derivatives; a held state has derivative 0 (its formula is not evaluated).
    const std::uint64_t heldStates = in.Held;
    auto held = [heldStates](int i) { return (heldStates >> i & 1) != 0; };
    double* const d = out.Proc.data(); // d[i] is the derivative of state i
    d[StatIx::ppSOM] =
        held(StatIx::ppSOM) ? 0 : 0.125 * rootlitter + woodlitter - (PDOCpp + PDONpp_C);
    check(StatIx::ppSOM, d[StatIx::ppSOM]);
    d[StatIx::ppSOM_N] = held(StatIx::ppSOM_N) ? 0 : 0.1 * rootlitter_N + woodlitter_N - PDONpp;
    check(StatIx::ppSOM_N, d[StatIx::ppSOM_N]);
    d[StatIx::hcSOM] =
        held(StatIx::hcSOM) ? 0 : 0.65 * rootlitter + 0.6 * leaflitter + micto_hcSOM - PDOChc;
    check(StatIx::hcSOM, d[StatIx::hcSOM]);
    d[StatIx::nrSOM] = held(StatIx::nrSOM)
                           ? 0
                           : 0.225 * rootlitter + 0.4 * leaflitter + mictonrSOM - PDONnr_C - PDOCnr;
    check(StatIx::nrSOM, d[StatIx::nrSOM]);
    d[StatIx::nrSOM_N] =
        held(StatIx::nrSOM_N) ? 0 : 0.9 * rootlitter_N + leaflitter_N + mictonrSOM_N - PDONnr;
    check(StatIx::nrSOM_N, d[StatIx::nrSOM_N]);
    d[StatIx::nrSOM_P] = held(StatIx::nrSOM_P)
                             ? 0
                             : leaflitter_P + rootlitter_P + mictonrSOM_P + woodlitter_P - PPO4nr;
    check(StatIx::nrSOM_P, d[StatIx::nrSOM_P]);
    d[StatIx::DOC] = held(StatIx::DOC) ? 0 : DOCtotal + mictoDOC + DOCinput - UDOC - LDOC + rootDOC;
    check(StatIx::DOC, d[StatIx::DOC]);
    d[StatIx::DON] =
        held(StatIx::DON) ? 0 : DONtotal + mictoDON + enztoDON - (UDON + UplDON + LDON);
    check(StatIx::DON, d[StatIx::DON]);
    d[StatIx::DON_C] = held(StatIx::DON_C)
                           ? 0
                           : DONtotal_C + mictoDON_C + enztoDON_C - (UDON_C + UplDON_C + LDON_C);
    check(StatIx::DON_C, d[StatIx::DON_C]);
    d[StatIx::NH4] = held(StatIx::NH4) ? 0 : Nmin + DINinput - (UNH4 + UplNH4 + LNH4);
    check(StatIx::NH4, d[StatIx::NH4]);
    d[StatIx::PO4] =
        held(StatIx::PO4) ? 0 : Pmin + PO4input + PPO4nr + mictoPO4 - (UPO4 + UplPO4 + LPO4);
    check(StatIx::PO4, d[StatIx::PO4]);
    d[StatIx::MC] =
        held(StatIx::MC)
            ? 0
            : UDOC + UDON_C -
                  (syn_EPP + syn_EHC + syn_ENR + syn_EPHOS + totalCresp + mortality_mic_C);
    check(StatIx::MC, d[StatIx::MC]);
    d[StatIx::MN] =
        held(StatIx::MN)
            ? 0
            : UDON + UNH4 -
                  (syn_EPP_N + syn_EHC_N + syn_ENR_N + syn_EPHOS_N + Nmin + mortality_mic_N);
    check(StatIx::MN, d[StatIx::MN]);
    d[StatIx::MP] = held(StatIx::MP) ? 0 : UPO4 - (Pmin + mictonrSOM_P + mictoPO4);
    check(StatIx::MP, d[StatIx::MP]);
    d[StatIx::EPP] = held(StatIx::EPP) ? 0 : syn_EPP - B_EPP;
    check(StatIx::EPP, d[StatIx::EPP]);
    d[StatIx::EHC] = held(StatIx::EHC) ? 0 : syn_EHC - B_EHC;
    check(StatIx::EHC, d[StatIx::EHC]);
    d[StatIx::ENR] = held(StatIx::ENR) ? 0 : syn_ENR - B_ENR;
    check(StatIx::ENR, d[StatIx::ENR]);
    d[StatIx::EPHOS] = held(StatIx::EPHOS) ? 0 : syn_EPHOS + syn_EPHOSp - B_EPHOS;
    check(StatIx::EPHOS, d[StatIx::EPHOS]);
    d[StatIx::VNH4] = held(StatIx::VNH4) ? 0 : dVNH4dt;
    check(StatIx::VNH4, d[StatIx::VNH4]);
    d[StatIx::VDON] = held(StatIx::VDON) ? 0 : dVDONdt;
    check(StatIx::VDON, d[StatIx::VDON]);
    d[StatIx::VDOC] = held(StatIx::VDOC) ? 0 : dVDOCdt;
    check(StatIx::VDOC, d[StatIx::VDOC]);
    d[StatIx::VPO4] = held(StatIx::VPO4) ? 0 : dVPO4dt;
    check(StatIx::VPO4, d[StatIx::VPO4]);
    d[StatIx::qmicB] = held(StatIx::qmicB) ? 0 : (qstar - qmicB) * x;
    check(StatIx::qmicB, d[StatIx::qmicB]);
    d[StatIx::woodC] = held(StatIx::woodC) ? 0 : newWoodBiomass - woodlitter;
    check(StatIx::woodC, d[StatIx::woodC]);
    d[StatIx::leafC] = held(StatIx::leafC) ? 0 : newLeafBiomass - leaflitter;
    check(StatIx::leafC, d[StatIx::leafC]);
    d[StatIx::rootC] = held(StatIx::rootC) ? 0 : newRootBiomass - rootlitter - syn_EPHOSp;
    check(StatIx::rootC, d[StatIx::rootC]);
    d[StatIx::woodN] = held(StatIx::woodN) ? 0 : newWoodBiomass_N - woodlitter_N - retransN_wood;
    check(StatIx::woodN, d[StatIx::woodN]);
    d[StatIx::leafN] = held(StatIx::leafN) ? 0 : newLeafBiomass_N - leaflitter_N - retransN_leaf;
    check(StatIx::leafN, d[StatIx::leafN]);
    d[StatIx::rootN] =
        held(StatIx::rootN) ? 0 : newRootBiomass_N - rootlitter_N - retransN_root - syn_EPHOSp_N;
    check(StatIx::rootN, d[StatIx::rootN]);
    d[StatIx::woodP] = held(StatIx::woodP) ? 0 : newWoodBiomass_P - woodlitter_P - retransP_wood;
    check(StatIx::woodP, d[StatIx::woodP]);
    d[StatIx::leafP] = held(StatIx::leafP) ? 0 : newLeafBiomass_P - leaflitter_P - retransP_leaf;
    check(StatIx::leafP, d[StatIx::leafP]);
    d[StatIx::rootP] = held(StatIx::rootP) ? 0 : newRootBiomass_P - rootlitter_P - retransP_root;
    check(StatIx::rootP, d[StatIx::rootP]);
    d[StatIx::totalplantNuptake] = held(StatIx::totalplantNuptake) ? 0 : UplNH4 + UplDON;
    check(StatIx::totalplantNuptake, d[StatIx::totalplantNuptake]);

    // 52. Results: the guarded states and the model processes in catalogue order. An evaluation
    //     for the derivatives alone stores neither, but every one of them is still computed:
    //     any operation may raise a fault, and the faults must not depend on the caller.
    double* const s = out.State.data();
    auto putState = [s](int i, const double& value) {
        if constexpr (WithProcesses)
            s[i] = value;
        else
            KeepComputed(value);
    };
    putState(StatIx::ppSOM, ppSOM);
    putState(StatIx::ppSOM_N, ppSOM_N);
    putState(StatIx::hcSOM, hcSOM);
    putState(StatIx::nrSOM, nrSOM);
    putState(StatIx::nrSOM_N, nrSOM_N);
    putState(StatIx::nrSOM_P, nrSOM_P);
    putState(StatIx::DOC, DOC);
    putState(StatIx::DON, DON);
    putState(StatIx::DON_C, DON_C);
    putState(StatIx::NH4, NH4);
    putState(StatIx::PO4, PO4);
    putState(StatIx::MC, MC);
    putState(StatIx::MN, MN);
    putState(StatIx::MP, MP);
    putState(StatIx::EPP, EPP);
    putState(StatIx::EHC, EHC);
    putState(StatIx::ENR, ENR);
    putState(StatIx::EPHOS, EPHOS);
    putState(StatIx::VNH4, VNH4);
    putState(StatIx::VDON, VDON);
    putState(StatIx::VDOC, VDOC);
    putState(StatIx::VPO4, VPO4);
    putState(StatIx::qmicB, qmicB);
    putState(StatIx::woodC, woodC);
    putState(StatIx::leafC, leafC);
    putState(StatIx::rootC, rootC);
    putState(StatIx::woodN, woodN);
    putState(StatIx::leafN, leafN);
    putState(StatIx::rootN, rootN);
    putState(StatIx::woodP, woodP);
    putState(StatIx::leafP, leafP);
    putState(StatIx::rootP, rootP);
    putState(StatIx::totalplantNuptake, totalplantNuptake);

    double* const r = out.Proc.data();
    auto putProcess = [r](int i, const double& value) {
        if constexpr (WithProcesses)
            r[i] = value;
        else
            KeepComputed(value);
    };
    auto putUnset = [r](int i) {
        if constexpr (WithProcesses) r[i] = Unset;
    };
    putProcess(ProcIx::km_nr, km_nr);
    putProcess(ProcIx::km_hc, km_hc);
    putProcess(ProcIx::km_pp, km_pp);
    putProcess(ProcIx::km_PHOS, km_PHOS);
    putProcess(ProcIx::Vmax_nr, Vmax_nr);
    putProcess(ProcIx::Vmax_hc, Vmax_hc);
    putProcess(ProcIx::Vmax_pp, Vmax_pp);
    putProcess(ProcIx::Vmax_PHOS, Vmax_PHOS);
    putProcess(ProcIx::PDOCpp, PDOCpp);
    putProcess(ProcIx::PDONpp, PDONpp);
    putProcess(ProcIx::PDONpp_C, PDONpp_C);
    putProcess(ProcIx::PDOChc, PDOChc);
    putProcess(ProcIx::PDOCnr, PDOCnr);
    putProcess(ProcIx::PDONnr, PDONnr);
    putProcess(ProcIx::PDONnr_C, PDONnr_C);
    putProcess(ProcIx::PPO4nr, PPO4nr);
    putProcess(ProcIx::DOCtotal, DOCtotal);
    putProcess(ProcIx::DONtotal, DONtotal);
    putProcess(ProcIx::DONtotal_C, DONtotal_C);
    putUnset(ProcIx::kmuptake_DOC);
    putProcess(ProcIx::Q10U, Q10U);
    putUnset(ProcIx::Q10Udon);
    putProcess(ProcIx::UDOC, UDOC);
    putProcess(ProcIx::UDON, UDON);
    putProcess(ProcIx::UDON_C, UDON_C);
    putProcess(ProcIx::UNH4, UNH4);
    putProcess(ProcIx::UPO4, UPO4);
    putProcess(ProcIx::qstar, qstar);
    putUnset(ProcIx::PNmicrobeNeed);
    putProcess(ProcIx::allocationEPP_ENR, allocationEPP_ENR);
    putUnset(ProcIx::allocationEHPNrat);
    putUnset(ProcIx::allocationPEPPNR);
    putUnset(ProcIx::allocationENR_EPHOS);
    putUnset(ProcIx::totalEallocation);
    putProcess(ProcIx::allocationEPHOS, allocationEPHOS);
    putProcess(ProcIx::allocationEPP, allocationEPP);
    putProcess(ProcIx::allocationEHC, allocationEHC);
    putProcess(ProcIx::allocationENR, allocationENR);
    putProcess(ProcIx::syn_EPP_N, syn_EPP_N);
    putProcess(ProcIx::syn_EPP, syn_EPP);
    putProcess(ProcIx::syn_EHC_N, syn_EHC_N);
    putProcess(ProcIx::syn_EHC, syn_EHC);
    putProcess(ProcIx::syn_ENR_N, syn_ENR_N);
    putProcess(ProcIx::syn_ENR, syn_ENR);
    putProcess(ProcIx::syn_EPHOS_N, syn_EPHOS_N);
    putProcess(ProcIx::syn_EPHOS, syn_EPHOS);
    putProcess(ProcIx::B_EPP_N, B_EPP_N);
    putProcess(ProcIx::B_EPP, B_EPP);
    putProcess(ProcIx::B_EHC_N, B_EHC_N);
    putProcess(ProcIx::B_EHC, B_EHC);
    putProcess(ProcIx::B_ENR_N, B_ENR_N);
    putProcess(ProcIx::B_ENR, B_ENR);
    putProcess(ProcIx::B_EPHOS_N, B_EPHOS_N);
    putProcess(ProcIx::B_EPHOS, B_EPHOS);
    putProcess(ProcIx::brkdownEnztotal, brkdownEnztotal);
    putProcess(ProcIx::brkdownEnztotal_N, brkdownEnztotal_N);
    putUnset(ProcIx::enztoDOC);
    putProcess(ProcIx::enztoDON, enztoDON);
    putProcess(ProcIx::enztoDON_C, enztoDON_C);
    putProcess(ProcIx::resp_maintenance, resp_maintenance);
    putProcess(ProcIx::q10R, q10R);
    putProcess(ProcIx::growthresp, growthresp);
    putProcess(ProcIx::wasteresp, wasteresp);
    putProcess(ProcIx::Nmin, Nmin);
    putProcess(ProcIx::Pmin, Pmin);
    putProcess(ProcIx::Gr_mic, Gr_mic);
    putProcess(ProcIx::GC_mic, GC_mic);
    putProcess(ProcIx::micCUE, micCUE);
    putProcess(ProcIx::GN_mic, GN_mic);
    putProcess(ProcIx::GP_mic, GP_mic);
    putProcess(ProcIx::lambdaDOC, lambdaDOC);
    putProcess(ProcIx::lambdaNH4, lambdaNH4);
    putProcess(ProcIx::lambdaDON, lambdaDON);
    putProcess(ProcIx::lambdaPO4, lambdaPO4);
    putProcess(ProcIx::reqCT_mic, reqCT_mic);
    putProcess(ProcIx::reqNT_mic, reqNT_mic);
    putProcess(ProcIx::reqPT_mic, reqPT_mic);
    putProcess(ProcIx::req_mic_DOC, req_mic_DOC);
    putProcess(ProcIx::req_mic_NH4, req_mic_NH4);
    putProcess(ProcIx::req_mic_DON, req_mic_DON);
    putProcess(ProcIx::req_mic_PO4, req_mic_PO4);
    putProcess(ProcIx::PhiI, PhiI);
    putProcess(ProcIx::q10mort, q10mort);
    putProcess(ProcIx::mortality_mic_C, mortality_mic_C);
    putProcess(ProcIx::mortality_mic_N, mortality_mic_N);
    putProcess(ProcIx::mortality_mic_P, mortality_mic_P);
    putProcess(ProcIx::mictoDON, mictoDON);
    putProcess(ProcIx::mictonrSOM_N, mictonrSOM_N);
    putProcess(ProcIx::mictonrSOM_P, mictonrSOM_P);
    putProcess(ProcIx::mictonrSOM, mictonrSOM);
    putProcess(ProcIx::mictoDON_C, mictoDON_C);
    putProcess(ProcIx::mictoDOC, mictoDOC);
    putProcess(ProcIx::micto_hcSOM, micto_hcSOM);
    putProcess(ProcIx::totalCresp, totalCresp);
    putProcess(ProcIx::LCI, LCI);
    putProcess(ProcIx::newWoodBiomass, newWoodBiomass);
    putProcess(ProcIx::newLeafBiomass, newLeafBiomass);
    putProcess(ProcIx::newRootBiomass, newRootBiomass);
    putProcess(ProcIx::plantNP_target, plantNP_target);
    putProcess(ProcIx::newWoodBiomass_N, newWoodBiomass_N);
    putProcess(ProcIx::newLeafBiomass_N, newLeafBiomass_N);
    putProcess(ProcIx::newRootBiomass_N, newRootBiomass_N);
    putProcess(ProcIx::newShootBiomass_N, newShootBiomass_N);
    putProcess(ProcIx::newLeafBiomass_P, newLeafBiomass_P);
    putProcess(ProcIx::newRootBiomass_P, newRootBiomass_P);
    putUnset(ProcIx::newShootBiomass_P);
    putProcess(ProcIx::newWoodBiomass_P, newWoodBiomass_P);
    putProcess(ProcIx::newRootBiomass_P_target, newRootBiomass_P_target);
    putProcess(ProcIx::newWoodBiomass_P_target, newWoodBiomass_P_target);
    putProcess(ProcIx::newLeafBiomass_P_target, newLeafBiomass_P_target);
    putProcess(ProcIx::plantNP, plantNP);
    putProcess(ProcIx::plantNPimbalance, plantNPimbalance);
    putProcess(ProcIx::syn_EPHOSp, syn_EPHOSp);
    putProcess(ProcIx::syn_EPHOSp_N, syn_EPHOSp_N);
    putProcess(ProcIx::shoottoroot, shoottoroot);
    putProcess(ProcIx::activeroot, activeroot);
    putProcess(ProcIx::UplNH4, UplNH4);
    putProcess(ProcIx::plantPtarget, plantPtarget);
    putProcess(ProcIx::UplDON, UplDON);
    putProcess(ProcIx::UplPO4, UplPO4);
    putProcess(ProcIx::UplDON_C, UplDON_C);
    putProcess(ProcIx::woodlitter, woodlitter);
    putProcess(ProcIx::woodlitter_N, woodlitter_N);
    putProcess(ProcIx::woodlitter_P, woodlitter_P);
    putProcess(ProcIx::leaflitter, leaflitter);
    putProcess(ProcIx::leaflitter_N, leaflitter_N);
    putProcess(ProcIx::leaflitter_P, leaflitter_P);
    putProcess(ProcIx::rootlitter, rootlitter);
    putProcess(ProcIx::rootlitter_N, rootlitter_N);
    putProcess(ProcIx::rootlitter_P, rootlitter_P);
    putProcess(ProcIx::LNH4, LNH4);
    putProcess(ProcIx::LDOC, LDOC);
    putProcess(ProcIx::LDON, LDON);
    putProcess(ProcIx::LPO4, LPO4);
    putProcess(ProcIx::LDON_C, LDON_C);
    putProcess(ProcIx::woodNP, woodNP);
    putProcess(ProcIx::leafNP, leafNP);
    putProcess(ProcIx::rootNP, rootNP);
    putProcess(ProcIx::leafCN, leafCN);
    putProcess(ProcIx::rootCN, rootCN);
    putProcess(ProcIx::woodCN, woodCN);
    putProcess(ProcIx::MCtoMN, MCtoMN);
    putProcess(ProcIx::MNtoMP, MNtoMP);
    putProcess(ProcIx::DNtoDOC, DNtoDOC);
    putProcess(ProcIx::retransN, retransN);
    putProcess(ProcIx::retransP, retransP);
    putProcess(ProcIx::plantavailableP, plantavailableP);
    putProcess(ProcIx::retransN_leaf, retransN_leaf);
    putProcess(ProcIx::retransP_leaf, retransP_leaf);
    putProcess(ProcIx::retransN_wood, retransN_wood);
    putProcess(ProcIx::retransP_wood, retransP_wood);
    putProcess(ProcIx::retransN_root, retransN_root);
    putProcess(ProcIx::EPP_N, EPP_N);
    putProcess(ProcIx::EPHOS_N, EPHOS_N);
    putProcess(ProcIx::EHC_N, EHC_N);
    putProcess(ProcIx::ENR_N, ENR_N);
    putProcess(ProcIx::mictoPO4, mictoPO4);
    putUnset(ProcIx::NP_target);
    putUnset(ProcIx::trueNP);
    putProcess(ProcIx::deficitDOC, deficitDOC);
    putProcess(ProcIx::deficitDON, deficitDON);
    putProcess(ProcIx::deficitDON_C, deficitDON_C);
    putProcess(ProcIx::deficitNH4, deficitNH4);
    putProcess(ProcIx::deficitPO4, deficitPO4);
    putProcess(ProcIx::retransP_root, retransP_root);
    putProcess(ProcIx::rootDOC, rootDOC);
    putProcess(ProcIx::TotalP, TotalP);
    putProcess(ProcIx::TotalN, TotalN);
    return true;
}

// Where the evaluation that raised `raised` went wrong, found by evaluating `in` once more with
// a check of the flags after every process, and the fault's error naming that place and the time:
// "Floating point division by zero in process UDOC (microbialDOCuptake) at day 1". The fault is
// the one of that place (a division by zero before an overflow before an invalid operation, as
// ThrowFloatFault reports them); the evaluation of a failed call only, never of a good one.
[[noreturn, gnu::cold, gnu::noinline]] void ThrowTracedFault(int raised, const TEvalInput& in) {
    std::feclearexcept(FloatFaults);
    TTemperatureFactors fresh; // every factor computed again, where the equations compute it
    TFaultTrace trace;
    auto out = std::make_unique<TEvalResult>();
    Evaluate<true>(in, *out, fresh, trace);
    std::feclearexcept(FloatFaults);
    std::string place;
    if (trace.Place == StateGuards)
        place = " in the guards of the state values"; // a signalling NaN
    else if (trace.Place == EffortNormalisation)
        place = " in the normalisation of the uptake efforts (VDOC, VNH4, VDON, VPO4)";
    else if (trace.Place > 0)
        place = " in process " + ProcessLabel(trace.Place);
    if (trace.Place != 0) raised = trace.Raised;
    ThrowFloatFault(raised, place + " at day " + FormatGeneral(in.Time, 15));
}

// Runs one evaluation between clearing and testing the fault flags. Raises the fault (division
// by zero before overflow before invalid operation, since an invalid operation usually follows
// from an earlier infinity) or the acclimation failure; `out` is complete only on return. A
// failed evaluation forgets the temperature factors: one of them may have raised the fault.
template <bool WithProcesses>
void EvaluateChecked(const TEvalInput& in, TEvalResult& out, TTemperatureFactors& factors) {
    ClearFloatFaults();
    FloatBarrier(&in); // the evaluation reads its inputs only after the flags are clear
    TNoCheck noCheck;
    const bool converged = Evaluate<WithProcesses>(in, out, factors, noCheck);
    FloatBarrier(&out); // every result is in memory before the flags are read
    const int raised = std::fetestexcept(FloatFaults);
    if (raised != 0 || !converged) {
        factors.Known = 0;
        factors.QuotientsKnown = 0;
    }
    if (raised != 0) ThrowTracedFault(raised, in);
    if (!converged) throw EAcclimationError();
}

// The states whose derivatives are held at 0, as bits 1..NumState.
std::uint64_t HeldStates(const TStateVariable* stat, bool holdStatesConstant) {
    std::uint64_t held = 0;
    if (holdStatesConstant)
        for (int i = 1; i <= NumState; ++i)
            if (stat[i - 1].HoldConstant) held |= std::uint64_t{1} << i;
    return held;
}

} // namespace

void Processes(double time, double dTime, const DriveArray& tDrive, const ParamArray& tPar,
               StateArray& tStat, ProcessArray& tProc, bool calculateDiscrete,
               bool holdStatesConstant) {
    TTemperatureFactors factors;
    Processes(time, dTime, tDrive, tPar, tStat, tProc, calculateDiscrete, holdStatesConstant,
              factors);
}

void Processes(double time, double /*dTime*/, const DriveArray& tDrive, const ParamArray& tPar,
               StateArray& tStat, ProcessArray& tProc, bool /*calculateDiscrete*/,
               bool holdStatesConstant, TTemperatureFactors& factors) {
    const TParamVariable* const drive = tDrive.Data();
    TStateVariable* const stat = tStat.Data();
    std::array<double, NumDrive> driveValues;
    std::array<double, NumState> stateValues;
    for (int i = 0; i < NumDrive; ++i) driveValues[i] = drive[i].Value;
    for (int i = 0; i < NumState; ++i) stateValues[i] = stat[i].Value;
    TEvalInput in{driveValues.data(), stateValues.data(), HeldStates(stat, holdStatesConstant),
                  tPar.Data(), time};
    TEvalResult out;

    EvaluateChecked<true>(in, out, factors);

    TProcessVariable* const proc = tProc.Data();
    for (int i = 1; i <= NumState; ++i) stat[i - 1].Value = out.State[i];
    for (int i = 1; i <= NumProcess; ++i) proc[i - 1].Value = out.Proc[i];
}

void Derivs(double t, double drt, const DriveValueArray& tDrive, const ParamArray& tPar,
            const yValueArray& stateValue, yValueArray& dydt, const StateArray& stat,
            bool holdStatesConstant) {
    TTemperatureFactors factors;
    Derivs(t, drt, tDrive, tPar, stateValue, dydt, stat, holdStatesConstant, factors);
}

void Derivs(double t, double /*drt*/, const DriveValueArray& tDrive, const ParamArray& tPar,
            const yValueArray& stateValue, yValueArray& dydt, const StateArray& stat,
            bool holdStatesConstant, TTemperatureFactors& factors) {
    TEvalInput in{tDrive.Data(), stateValue.Data(), HeldStates(stat.Data(), holdStatesConstant),
                  tPar.Data(), t};
    TEvalResult out;

    EvaluateChecked<false>(in, out, factors);

    double* const derivative = dydt.Data();
    for (int i = 1; i <= NumState; ++i) derivative[i - 1] = out.Proc[i];
}

} // namespace orvane
