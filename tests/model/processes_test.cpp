#include "model/equations.h"
#include "model/fenwortindex.h"

#include "support/fenwort_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace fenwort;

// The fixture's members are public so that the case tables below can change its inputs.
class ProcessesTest : public ::testing::Test {
public:
    std::unique_ptr<TModelState> S = std::make_unique<TModelState>();

    void SetUp() override { test::FillFenwortFixture(*S); }

    double& Par(const char* symbol) {
        return S->Par[GetArrayIndex(*S, TVarType::vtParameter, symbol)].Value;
    }
    double& State(int index) { return S->Stat[index].Value; }
    double& Driver(int index) { return S->Drive[index].Value; }
    double Proc(int index) const { return S->Proc[index].Value; }

    void Run(bool holdStatesConstant = false) {
        Processes(0.0, 1.0, S->Drive, S->Par, S->Stat, S->Proc, false, holdStatesConstant);
    }

    // The state vector and driver values as the integrator hands them to Derivs.
    yValueArray StateVector() const {
        yValueArray y;
        for (int i = 1; i <= NumState; ++i) y[i] = S->Stat[i].Value;
        return y;
    }
    DriveValueArray DriverValues() const {
        DriveValueArray d;
        for (int i = 1; i <= NumDrive; ++i) d[i] = S->Drive[i].Value;
        return d;
    }

    // Runs Processes on a copy of the current inputs changed by `change` and returns the
    // resulting process table.
    ProcessArray RunChanged(const std::function<void()>& change) {
        const TModelState saved = *S;
        change();
        Run();
        const ProcessArray result = S->Proc;
        *S = saved;
        return result;
    }
};

const std::set<int> ProcessesWithoutFormula = {ProcIx::kmuptake_DOC,
                                               ProcIx::Q10Udon,
                                               ProcIx::PNmicrobeNeed,
                                               ProcIx::allocationEHPNrat,
                                               ProcIx::allocationPEPPNR,
                                               ProcIx::allocationENR_EPHOS,
                                               ProcIx::totalEallocation,
                                               ProcIx::enztoDOC,
                                               ProcIx::newShootBiomass_P,
                                               ProcIx::NP_target,
                                               ProcIx::trueNP};

TEST_F(ProcessesTest, FixtureGivesACompleteConsistentEvaluation) {
    for (int i = 1; i <= NumProcess; ++i) S->Proc[i].Value = 12345.0;
    const StateArray before = S->Stat;
    Run();
    EXPECT_TRUE(S->Stat == before); // the fixture's states need no guard and no normalisation

    std::set<int> unset;
    for (int i = 1; i <= NumProcess; ++i) {
        EXPECT_TRUE(std::isfinite(Proc(i))) << S->Proc[i].Symbol;
        if (Proc(i) == -999.0) unset.insert(i);
    }
    EXPECT_EQ(unset, ProcessesWithoutFormula);
    EXPECT_EQ(Proc(NumProcess + 1), 0.0); // past the model's processes nothing is written

    // Efforts: fractions of 1, shifted without changing their sum; enzyme allocation
    // fractions of 1.
    const double efforts =
        State(StatIx::VNH4) + State(StatIx::VDON) + State(StatIx::VDOC) + State(StatIx::VPO4);
    EXPECT_NEAR(efforts, 1.0, 1e-15);
    const double effortChange =
        Proc(StatIx::VNH4) + Proc(StatIx::VDON) + Proc(StatIx::VDOC) + Proc(StatIx::VPO4);
    EXPECT_NE(Proc(StatIx::VDOC), 0.0);
    EXPECT_NEAR(effortChange, 0.0, 1e-15);
    const double allocation = Proc(ProcIx::allocationEPHOS) + Proc(ProcIx::allocationEPP) +
                              Proc(ProcIx::allocationENR) + Proc(ProcIx::allocationEHC);
    EXPECT_NEAR(allocation, 1.0, 1e-15);

    // PhiI is the fixed point of its own iteration.
    const double phi = Proc(ProcIx::PhiI);
    EXPECT_NEAR(std::pow(Proc(ProcIx::lambdaPO4), -State(StatIx::VPO4)) *
                    std::pow(Proc(ProcIx::lambdaNH4), -State(StatIx::VNH4)) *
                    std::pow(Proc(ProcIx::lambdaDON), -State(StatIx::VDON)) *
                    std::pow(Proc(ProcIx::lambdaDOC), -State(StatIx::VDOC)),
                phi, 1e-9);

    EXPECT_EQ(S->Proc[ProcIx::PhiI].Symbol, "PhiI"); // only values are written
}

TEST_F(ProcessesTest, EffortsAlreadyNormalisedComeOutUnchanged) {
    Par("Vmin") = 0.05;
    State(StatIx::VDOC) = 0.7;
    State(StatIx::VNH4) = 0.1;
    State(StatIx::VDON) = 0.1;
    State(StatIx::VPO4) = 0.1;
    Run();
    EXPECT_EQ(State(StatIx::VDOC), 0.7);
    EXPECT_EQ(State(StatIx::VNH4), 0.1);
    EXPECT_EQ(State(StatIx::VDON), 0.1);
    EXPECT_EQ(State(StatIx::VPO4), 0.1);
}

TEST_F(ProcessesTest, EffortsAreNormalisedAboveTheMinimum) {
    Par("Vmin") = 0.05;
    State(StatIx::VDOC) = 0.9;
    State(StatIx::VNH4) = 0.6;
    State(StatIx::VDON) = 0.3;
    State(StatIx::VPO4) = 0.01; // below the minimum: kept at the minimum
    Run();
    EXPECT_EQ(State(StatIx::VPO4), 0.05);
    EXPECT_NEAR(State(StatIx::VDOC) + State(StatIx::VNH4) + State(StatIx::VDON) +
                    State(StatIx::VPO4),
                1.0, 1e-15);
    // The excess over the minimum keeps its proportions: 0.85 : 0.55 : 0.25.
    EXPECT_NEAR((State(StatIx::VDOC) - 0.05) / (State(StatIx::VDON) - 0.05), 0.85 / 0.25, 1e-12);
    EXPECT_NEAR((State(StatIx::VNH4) - 0.05) / (State(StatIx::VDON) - 0.05), 0.55 / 0.25, 1e-12);
}

// A nitrogen-limited growth of exactly 0.2 is reported as 0.2 rounded to single precision, and
// balanced growth passes that single unchanged. With T = 0, lambda = 0, a full available
// fraction, no temperature slope of the half-saturation and NH4 = 1, the NH4 uptake capacity
// is rUNH4 exactly; with no DON uptake the raw growth is (0.1 - 0.05) * 1 * 4 = 0.2.
TEST_F(ProcessesTest, NitrogenLimitedGrowthIsRoundedToSingle) {
    Driver(DriveIx::T) = 0;
    Par("lambda") = 0;
    Par("fractavailable") = 1;
    Par("kmuptakeslope") = 0;
    Par("kmuptake0_NH4") = 0;
    Par("rUNH4") = 1;
    Par("rUDON") = 0;
    Par("rUDOC") = 1; // carbon allows more growth than nitrogen
    Par("Vmin") = 0.05;
    State(StatIx::NH4) = 1;
    State(StatIx::qmicB) = 4;
    State(StatIx::VDOC) = 0.7;
    State(StatIx::VNH4) = 0.1;
    State(StatIx::VDON) = 0.1;
    State(StatIx::VPO4) = 0.1;
    Run();
    EXPECT_EQ(Proc(ProcIx::UNH4), (0.1 - 0.05) * 1.0);
    EXPECT_EQ(Proc(ProcIx::GN_mic), 0.20000000298023224);
    EXPECT_GT(Proc(ProcIx::GC_mic), Proc(ProcIx::GN_mic));
    EXPECT_EQ(Proc(ProcIx::Gr_mic), 0.20000000298023224);
}

TEST_F(ProcessesTest, TemperatureRulesOfUptakeAndRespiration) {
    Driver(DriveIx::T) = -0.5;
    Run();
    EXPECT_EQ(Proc(ProcIx::Q10U), Par("Q10Ubelow0"));
    EXPECT_EQ(Proc(ProcIx::q10R), Par("Q10Rbelow0"));

    Driver(DriveIx::T) = 0;
    Run();
    EXPECT_EQ(Proc(ProcIx::Q10U), Par("Q10Ubelow0") / 10);
    EXPECT_EQ(Proc(ProcIx::q10R), Par("Q10Rbelow0") / 20);
    EXPECT_EQ(Proc(ProcIx::km_nr), 273.15 * Par("kmslope") + Par("km0_nr"));
    EXPECT_EQ(Proc(ProcIx::km_PHOS), 273.15 * Par("kmslope") + Par("km0_PHOS"));
    EXPECT_EQ(Proc(ProcIx::Vmax_pp), std::exp(-Par("Ea") / (273.15 * 8.314)) * Par("Vmax0_pp"));
    EXPECT_EQ(Proc(ProcIx::Vmax_PHOS),
              std::exp(-Par("Eaphos") / (273.15 * 8.314)) * Par("Vmax0_PHOS"));
}

// ---------------------------------------------------------------------------------------
// Seasons and temperature thresholds of the plant and leaching rules
// ---------------------------------------------------------------------------------------

struct TSeasonCase {
    const char* Rule;
    double Jday;
    double T;
    bool Active;
};

const std::vector<int>& RuleProcesses(const std::string& rule) {
    static const std::vector<int> litter = {
        ProcIx::rootlitter,   ProcIx::leaflitter,   ProcIx::woodlitter,
        ProcIx::rootlitter_N, ProcIx::leaflitter_N, ProcIx::woodlitter_N,
        ProcIx::rootlitter_P, ProcIx::leaflitter_P, ProcIx::woodlitter_P};
    static const std::vector<int> uptake = {ProcIx::UplNH4, ProcIx::UplDON, ProcIx::UplDON_C,
                                            ProcIx::UplPO4};
    static const std::vector<int> retranslocation = {
        ProcIx::retransN_leaf, ProcIx::retransN_root, ProcIx::retransN_wood, ProcIx::retransN,
        ProcIx::retransP_leaf, ProcIx::retransP_root, ProcIx::retransP_wood, ProcIx::retransP};
    static const std::vector<int> phosphatase = {ProcIx::syn_EPHOSp, ProcIx::syn_EPHOSp_N};
    static const std::vector<int> exudation = {ProcIx::rootDOC};
    static const std::vector<int> leaching = {ProcIx::LNH4, ProcIx::LDOC, ProcIx::LDON,
                                              ProcIx::LDON_C, ProcIx::LPO4};
    if (rule == "litter") return litter;
    if (rule == "uptake") return uptake;
    if (rule == "retranslocation") return retranslocation;
    if (rule == "phosphatase") return phosphatase;
    if (rule == "exudation") return exudation;
    return leaching;
}

void PrintTo(const TSeasonCase& c, std::ostream* os) {
    *os << c.Rule << " at Jday " << c.Jday << ", T " << c.T << (c.Active ? ": on" : ": off");
}

class SeasonTest : public ProcessesTest, public ::testing::WithParamInterface<TSeasonCase> {};

TEST_P(SeasonTest, RuleRunsExactlyInsideItsBounds) {
    const TSeasonCase& c = GetParam();
    Driver(DriveIx::Jday) = c.Jday;
    Driver(DriveIx::T) = c.T;
    Run();
    for (const int p : RuleProcesses(c.Rule)) {
        if (c.Active) {
            EXPECT_GT(Proc(p), 0.0) << S->Proc[p].Symbol;
        } else {
            EXPECT_EQ(Proc(p), 0.0) << S->Proc[p].Symbol;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, SeasonTest,
    ::testing::Values(
        TSeasonCase{"litter", 73.9, 12, true}, TSeasonCase{"litter", 74, 12, false},
        TSeasonCase{"litter", 275.9, 12, false}, TSeasonCase{"litter", 276, 12, true},
        TSeasonCase{"uptake", 74, 0, true}, TSeasonCase{"uptake", 275, 12, false},
        TSeasonCase{"uptake", 180, -1, false}, TSeasonCase{"uptake", 180, -0.99, true},
        TSeasonCase{"retranslocation", 73.9, 12, false},
        TSeasonCase{"retranslocation", 74, 12, true},
        TSeasonCase{"retranslocation", 136.9, 12, true},
        TSeasonCase{"retranslocation", 137, 12, false}, TSeasonCase{"phosphatase", 137, 12, true},
        TSeasonCase{"phosphatase", 265, 12, true}, TSeasonCase{"phosphatase", 136.9, 12, false},
        TSeasonCase{"phosphatase", 265.1, 12, false}, TSeasonCase{"exudation", 76, -2, true},
        TSeasonCase{"exudation", 265, -2, true}, TSeasonCase{"exudation", 180, -2.01, false},
        TSeasonCase{"exudation", 75.9, 12, false}, TSeasonCase{"leaching", 180, -4, false},
        TSeasonCase{"leaching", 180, -3.99, true}));

// ---------------------------------------------------------------------------------------
// Mass balances: every flow between two pools leaves one and enters the other, so the
// derivatives add up to the exchanges with the outside, in every season.
// ---------------------------------------------------------------------------------------

struct TBalanceCase {
    const char* Season;
    double Jday;
    double T;
};

void PrintTo(const TBalanceCase& c, std::ostream* os) {
    *os << c.Season << " (Jday " << c.Jday << ", T " << c.T << ")";
}

class BalanceTest : public ProcessesTest, public ::testing::WithParamInterface<TBalanceCase> {
protected:
    double Sum(std::initializer_list<int> indices) const {
        double sum = 0;
        for (const int i : indices) sum += Proc(i);
        return sum;
    }
};

TEST_P(BalanceTest, CarbonNitrogenAndPhosphorusBalancesClose) {
    Driver(DriveIx::Jday) = GetParam().Jday;
    Driver(DriveIx::T) = GetParam().T;
    Run();
    using namespace StatIx;
    const double enzymeChange = Sum({EPP, EHC, ENR, EPHOS});

    // Phosphorus enters as PO4 and leaves by leaching only.
    const double phosphorus = Sum({nrSOM_P, MP, PO4, rootP, woodP, leafP});
    EXPECT_NEAR(phosphorus, Driver(DriveIx::PO4input) - Proc(ProcIx::LPO4), 1e-12);
    EXPECT_NEAR(Proc(ProcIx::TotalP),
                State(nrSOM_P) + State(MP) + State(PO4) + State(rootP) + State(woodP) +
                    State(leafP),
                1e-12);

    // Nitrogen enters as DIN (the DON driver enters no derivative) and leaves by leaching;
    // the enzymes carry nitrogen at their C:N qENZ. TotalN counts them at a C:N of 6.
    const double nitrogen = Sum({ppSOM_N, nrSOM_N, DON, NH4, MN, woodN, leafN, rootN});
    EXPECT_NEAR(nitrogen + enzymeChange / Par("qENZ"),
                Driver(DriveIx::DINinput) - Proc(ProcIx::LNH4) - Proc(ProcIx::LDON), 1e-12);
    EXPECT_NEAR(Proc(ProcIx::TotalN), nitrogen + enzymeChange / 6, 1e-12);

    // Carbon enters as the DOC driver, root exudates and new plant biomass, and leaves as
    // microbial respiration, leaching and the carbon of the plant's DON uptake.
    const double carbon =
        Sum({ppSOM, hcSOM, nrSOM, DOC, DON_C, MC, woodC, leafC, rootC}) + enzymeChange;
    EXPECT_NEAR(carbon,
                Driver(DriveIx::DOCinput) + Proc(ProcIx::rootDOC) + Proc(ProcIx::newWoodBiomass) +
                    Proc(ProcIx::newLeafBiomass) + Proc(ProcIx::newRootBiomass) -
                    Proc(ProcIx::totalCresp) - Proc(ProcIx::LDOC) - Proc(ProcIx::LDON_C) -
                    Proc(ProcIx::UplDON_C),
                1e-12);
}

INSTANTIATE_TEST_SUITE_P(Seasons, BalanceTest,
                         ::testing::Values(TBalanceCase{"summer", 180, 12},
                                           TBalanceCase{"spring", 100, 8},
                                           TBalanceCase{"autumn", 300, 5},
                                           TBalanceCase{"winter", 20, -3},
                                           TBalanceCase{"frost", 20, -5}));

TEST_F(ProcessesTest, DissolvedOrganicNitrogenCarriesItsCarbon) {
    Driver(DriveIx::T) = 2; // uptake and leaching both run
    Run();
    const double ratio = State(StatIx::DON_C) / State(StatIx::DON);
    EXPECT_NEAR(Proc(ProcIx::UDON_C) / Proc(ProcIx::UDON), ratio, 1e-14);
    EXPECT_NEAR(Proc(ProcIx::UplDON_C) / Proc(ProcIx::UplDON), ratio, 1e-14);
    EXPECT_NEAR(Proc(ProcIx::LDON_C) / Proc(ProcIx::LDON), ratio, 1e-14);
}

// In spring, wood phosphorus is retranslocated at the rate of the nitrogen rules.
TEST_F(ProcessesTest, WoodPhosphorusFollowsTheNitrogenRetranslocationRate) {
    Driver(DriveIx::Jday) = 100;
    const ProcessArray base = RunChanged([] {});
    const ProcessArray nitrogenRate = RunChanged([&] { Par("retrans_param") = 0.02; });
    const ProcessArray phosphorusRate = RunChanged([&] { Par("retrans_paramP") = 0.02; });
    EXPECT_NEAR(nitrogenRate[ProcIx::retransP_wood].Value, 2 * base[ProcIx::retransP_wood].Value,
                1e-15);
    EXPECT_EQ(phosphorusRate[ProcIx::retransP_wood].Value, base[ProcIx::retransP_wood].Value);
    for (const int p : {ProcIx::retransP_leaf, ProcIx::retransP_root}) {
        EXPECT_EQ(nitrogenRate[p].Value, base[p].Value);
        EXPECT_NEAR(phosphorusRate[p].Value, 2 * base[p].Value, 1e-15);
    }
}

// ---------------------------------------------------------------------------------------
// Guards, faults and the write-back
// ---------------------------------------------------------------------------------------

TEST_F(ProcessesTest, GuardedStatesAreUsedAndWrittenBack) {
    struct TCase {
        int State;
        double In;
        double Used; // the value the equations see and write back
    };
    const TCase cases[] = {
        {StatIx::DOC, 0.0, 1e-8},     {StatIx::DON, -3.0, 1e-8},
        {StatIx::NH4, 0.0, 1e-8},     {StatIx::PO4, -1.0, 1e-8},
        {StatIx::EPP, -0.2, 0.0},     {StatIx::totalplantNuptake, -1.0, 0.0},
        {StatIx::ppSOM_N, -1.0, 0.0}, {StatIx::DON_C, -0.1, -0.1}, // DON_C is not guarded
    };
    for (const TCase& c : cases) {
        const ProcessArray expected = RunChanged([&] { State(c.State) = c.Used; });
        const TModelState saved = *S;
        State(c.State) = c.In;
        Run();
        EXPECT_EQ(State(c.State), c.Used) << S->Stat[c.State].Symbol;
        EXPECT_TRUE(S->Proc == expected) << S->Stat[c.State].Symbol;
        *S = saved;
    }
}

struct TFaultCase {
    const char* Name;
    std::function<void(ProcessesTest&)> Change;
    const char* Message; // the kind of fault
    const char* Place;   // where the evaluation traced it
};

void PrintTo(const TFaultCase& c, std::ostream* os) {
    *os << c.Name;
}

class FaultTest : public ProcessesTest, public ::testing::WithParamInterface<TFaultCase> {
protected:
    template <typename F> static std::string MessageOf(F f) {
        try {
            f();
        } catch (const EMathError& e) {
            return e.what();
        } catch (const std::exception& e) {
            return std::string("unexpected: ") + e.what();
        }
        return "no fault";
    }
};

// A fault reports its kind, the first process (or step) after which the fault flags were set,
// and the time, and leaves every table of the caller as it was, in Processes and in Derivs
// alike.
TEST_P(FaultTest, FaultLeavesTheTablesUnchanged) {
    GetParam().Change(*this);
    for (int i = 1; i <= NumProcess; ++i) S->Proc[i].Value = 777.0;
    const TModelState before = *S;
    const std::string message =
        std::string(GetParam().Message) + " in " + GetParam().Place + " at day 0";

    EXPECT_EQ(MessageOf([&] { Run(); }), message);
    EXPECT_TRUE(S->Stat == before.Stat);
    EXPECT_TRUE(S->Proc == before.Proc);

    const yValueArray y = StateVector();
    yValueArray dydt;
    for (double& v : dydt) v = 555.0;
    const yValueArray dydtBefore = dydt;
    EXPECT_EQ(MessageOf([&] { Derivs(0, 1, DriverValues(), S->Par, y, dydt, S->Stat, false); }),
              message);
    EXPECT_TRUE(dydt == dydtBefore);
    EXPECT_TRUE(y == StateVector());

    // The next evaluation starts afresh.
    test::FillFenwortFixture(*S);
    EXPECT_NO_THROW(Run());
}

constexpr const char* ZeroDivide = "Floating point division by zero";
constexpr const char* Invalid = "Invalid floating point operation";
constexpr const char* Overflow = "Floating point overflow";

INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultTest,
    ::testing::Values(
        // Every effort becomes 0 and the normalisation divides 0 by 0.
        TFaultCase{"EffortsBelowMinimum",
                   [](ProcessesTest& t) {
                       for (const int v : {StatIx::VDOC, StatIx::VNH4, StatIx::VDON, StatIx::VPO4})
                           t.S->Stat[v].Value = 0.01;
                   },
                   Invalid, "the normalisation of the uptake efforts (VDOC, VNH4, VDON, VPO4)"},
        TFaultCase{"MicrobialNitrogenZero",
                   [](ProcessesTest& t) { t.S->Stat[StatIx::MN].Value = 0; }, ZeroDivide,
                   "process MCtoMN (microbialC:N)"},
        // Guarded to 0, microbial carbon then divides MN / MC in the mortality.
        TFaultCase{"MicrobialCarbonNegative",
                   [](ProcessesTest& t) { t.S->Stat[StatIx::MC].Value = -0.5; }, ZeroDivide,
                   "process mortality_mic_N (microbe_Ndeath)"},
        TFaultCase{"RootCarbonZero", [](ProcessesTest& t) { t.S->Stat[StatIx::rootC].Value = 0; },
                   ZeroDivide, "process shoottoroot (shoottoroot biomass)"},
        // Logarithm of a negative base inside Power.
        TFaultCase{"NegativeBaseFractionalExponent",
                   [](ProcessesTest& t) {
                       t.Par("MCtoMNcrit") = -8;
                       t.Par("CNexp") = 2.5;
                   },
                   Invalid, "process mortality_mic_C (microbe_Cdeath)"},
        // No carbon uptake capacity: the efficiency divides by zero (reported first) and the
        // carbon requirement's weight divides 0 by 0.
        TFaultCase{"NoCarbonUptake",
                   [](ProcessesTest& t) {
                       t.Par("rUDOC") = 0;
                       t.Par("rUDON") = 0;
                   },
                   ZeroDivide, "process micCUE (microbeCUE)"},
        // Carbon growth beyond the single range: MaxSingle overflows.
        TFaultCase{"GrowthBeyondSingleRange", [](ProcessesTest& t) { t.Par("rUDOC") = 1e40; },
                   Overflow, "process GC_mic (microbeCgrowth)"},
        // Root litter overflows; the infinity then makes the plant N:P invalid, which is
        // reported after the overflow.
        TFaultCase{"LitterOverflow",
                   [](ProcessesTest& t) {
                       t.S->Drive[DriveIx::Jday].Value = 300;
                       t.S->Stat[StatIx::rootC].Value = 1e200;
                       t.Par("q10litter") = 2;
                   },
                   Overflow, "process rootlitter (rootlitter)"},
        // A quotient of parameters alone belongs to the first process that uses it: 1 / qENZ
        // to the nitrogen of the broken-down polyphenol enzyme.
        TFaultCase{"EnzymeCarbonToNitrogenZero", [](ProcessesTest& t) { t.Par("qENZ") = 0; },
                   ZeroDivide, "process B_EPP_N (EPP_Nbreakdn)"},
        // A state derivative: the microbial C:N far above its target, at a huge rate.
        TFaultCase{"DerivativeBeyondRange",
                   [](ProcessesTest& t) {
                       t.S->Stat[StatIx::qmicB].Value = 100;
                       t.Par("x") = 1e308;
                   },
                   Overflow, "process dqmicBdt (dqmicBdt)"}),
    [](const ::testing::TestParamInfo<TFaultCase>& info) { return info.param.Name; });

// The time in the message is the evaluation's own: the time Processes is given, the model time
// of the integrator's stage in Derivs.
TEST_F(ProcessesTest, AFaultNamesTheTimeOfTheEvaluation) {
    State(StatIx::MN) = 0;
    try {
        Processes(1461.25, 1.25, S->Drive, S->Par, S->Stat, S->Proc, false, false);
        FAIL() << "no fault";
    } catch (const EZeroDivide& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with(" at day 1461.25")) << e.what();
    }
    yValueArray dydt;
    try {
        Derivs(12.5, 2.5, DriverValues(), S->Par, StateVector(), dydt, S->Stat, false);
        FAIL() << "no fault";
    } catch (const EZeroDivide& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with(" at day 12.5")) << e.what();
    }
}

// The acclimation of the efforts has no fixed point when no resource is required or taken up:
// PhiI then grows by about the mean effort in every pass.
TEST_F(ProcessesTest, AcclimationWithoutFixedPointIsReported) {
    Par("Vmin") = 0;
    for (const int v : {StatIx::VDOC, StatIx::VNH4, StatIx::VDON, StatIx::VPO4}) State(v) = 0.25;
    Par("rUDOC") = 1e-200; // a carbon source too small to matter, but not zero
    Par("rUDON") = 0;
    Par("rUNH4") = 0;
    Par("rUPO4") = 0;
    Par("rateEnzSynth") = 0;
    Par("mort") = 0;
    Par("resp_mic") = 0;
    const TModelState before = *S;
    try {
        Run();
        FAIL() << "no error";
    } catch (const ERuntimeError& e) {
        EXPECT_NE(dynamic_cast<const EAcclimationError*>(&e), nullptr);
        EXPECT_STREQ(e.what(),
                     "The uptake effort acclimation (mean_mic_req) did not converge in 10000 "
                     "passes.");
    }
    EXPECT_TRUE(S->Stat == before.Stat);
    EXPECT_TRUE(S->Proc == before.Proc);
}

// ---------------------------------------------------------------------------------------
// Derivatives
// ---------------------------------------------------------------------------------------

TEST_F(ProcessesTest, HeldStatesHaveZeroDerivativeOnlyWhenTheRunHoldsStates) {
    Run();
    const ProcessArray free = S->Proc;

    S->Stat[StatIx::VDOC].HoldConstant = true;
    Run(false);
    EXPECT_TRUE(S->Proc == free); // the flag alone changes nothing

    Run(true);
    for (int i = 1; i <= NumProcess; ++i) {
        if (i == StatIx::VDOC) {
            EXPECT_EQ(Proc(i), 0.0);
        } else {
            EXPECT_EQ(Proc(i), free[i].Value) << S->Proc[i].Symbol;
        }
    }
    EXPECT_NE(free[StatIx::VDOC].Value, 0.0);

    for (int i = 1; i <= NumState; ++i) S->Stat[i].HoldConstant = true;
    Run(true);
    for (int i = 1; i <= NumState; ++i) EXPECT_EQ(Proc(i), 0.0) << i;
    for (int i = NumState + 1; i <= NumProcess; ++i) EXPECT_EQ(Proc(i), free[i].Value) << i;
}

TEST_F(ProcessesTest, DonDriverEntersTheDeficitsButNotTheDerivatives) {
    const ProcessArray low = RunChanged([&] { Driver(DriveIx::DONinput) = 0; });
    const ProcessArray high = RunChanged([&] { Driver(DriveIx::DONinput) = 0.05; });
    EXPECT_NE(low[ProcIx::deficitDON].Value, high[ProcIx::deficitDON].Value);
    EXPECT_NE(low[ProcIx::deficitDON_C].Value, high[ProcIx::deficitDON_C].Value);
    EXPECT_NEAR(high[ProcIx::deficitDON_C].Value - low[ProcIx::deficitDON_C].Value,
                0.05 * Par("qDONpp"), 1e-12);
    for (int i = 1; i <= NumProcess; ++i) {
        if (i != ProcIx::deficitDON && i != ProcIx::deficitDON_C) {
            EXPECT_EQ(low[i].Value, high[i].Value) << S->Proc[i].Symbol;
        }
    }
}

TEST_F(ProcessesTest, DerivsMatchesProcessesAndChangesNothingElse) {
    S->Stat[StatIx::EPP].HoldConstant = true;
    const TModelState before = *S;
    const yValueArray y = StateVector();
    yValueArray dydt;
    for (double& v : dydt) v = 555.0;

    for (const bool hold : {false, true}) {
        Derivs(3.0, 0.5, DriverValues(), S->Par, y, dydt, S->Stat, hold);
        EXPECT_TRUE(y == StateVector());
        EXPECT_TRUE(S->Stat == before.Stat);
        EXPECT_TRUE(S->Proc == before.Proc);
        for (int i = NumState + 1; i <= MaxState; ++i) EXPECT_EQ(dydt[i], 555.0) << i;

        Run(hold);
        for (int i = 1; i <= NumState; ++i) EXPECT_EQ(dydt[i], Proc(i)) << i;
        EXPECT_EQ(dydt[StatIx::EPP] == 0.0, hold);
        *S = before;
    }
}

TEST_F(ProcessesTest, DerivsComputesWithTheGuardedStatesButKeepsItsVector) {
    yValueArray negative = StateVector();
    negative[StatIx::DOC] = -0.3;
    yValueArray guarded = StateVector();
    guarded[StatIx::DOC] = 1e-8;
    const yValueArray negativeBefore = negative;

    yValueArray fromNegative, fromGuarded;
    Derivs(0, 1, DriverValues(), S->Par, negative, fromNegative, S->Stat, false);
    Derivs(0, 1, DriverValues(), S->Par, guarded, fromGuarded, S->Stat, false);
    EXPECT_TRUE(fromNegative == fromGuarded);
    EXPECT_TRUE(negative == negativeBefore);
}

// The temperature factors kept between evaluations: an evaluation that takes them over gives
// bit for bit what a fresh evaluation gives, whatever changed since they were computed.
struct TFactorCase {
    const char* Name;
    std::function<void(ProcessesTest&)> Change;
};

void PrintTo(const TFactorCase& c, std::ostream* os) {
    *os << c.Name;
}

class FactorTest : public ProcessesTest, public ::testing::WithParamInterface<TFactorCase> {
protected:
    // The process table and derivatives of one evaluation of the current inputs, with
    // `factors` or with factors of its own.
    struct TResult {
        ProcessArray Proc;
        yValueArray Dydt;
    };
    TResult Evaluate(TTemperatureFactors* factors) {
        const TModelState saved = *S;
        TResult r;
        if (factors != nullptr) {
            Processes(0.0, 1.0, S->Drive, S->Par, S->Stat, S->Proc, false, false, *factors);
            Derivs(0, 1, DriverValues(), S->Par, StateVector(), r.Dydt, saved.Stat, false,
                   *factors);
        } else {
            Run();
            Derivs(0, 1, DriverValues(), S->Par, StateVector(), r.Dydt, saved.Stat, false);
        }
        r.Proc = S->Proc;
        *S = saved;
        return r;
    }
    static void ExpectSameBits(const TResult& a, const TResult& b) {
        for (int i = 1; i <= NumProcess; ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.Proc[i].Value),
                      std::bit_cast<std::uint64_t>(b.Proc[i].Value))
                << "process " << i;
        for (int i = 1; i <= NumState; ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.Dydt[i]),
                      std::bit_cast<std::uint64_t>(b.Dydt[i]))
                << "derivative " << i;
    }
};

TEST_P(FactorTest, KeptFactorsGiveWhatFreshOnesGive) {
    // Early summer at 12 degC: every factor is computed, uptake and exudation included.
    TTemperatureFactors factors;
    ExpectSameBits(Evaluate(&factors), Evaluate(nullptr));
    GetParam().Change(*this);
    ExpectSameBits(Evaluate(&factors), Evaluate(nullptr));
    // And again, now with the factors of the changed inputs.
    ExpectSameBits(Evaluate(&factors), Evaluate(nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FactorTest,
    ::testing::Values(
        TFactorCase{"Temperature", [](ProcessesTest& t) { t.Driver(DriveIx::T) = 12.5; }},
        TFactorCase{"TemperatureBelowZero", [](ProcessesTest& t) { t.Driver(DriveIx::T) = -0.5; }},
        TFactorCase{"NegativeZeroTemperature",
                    [](ProcessesTest& t) { t.Driver(DriveIx::T) = -0.0; }},
        TFactorCase{"Ea", [](ProcessesTest& t) { t.Par("Ea") = 45000; }},
        TFactorCase{"Eaphos", [](ProcessesTest& t) { t.Par("Eaphos") = 41000; }},
        TFactorCase{"Q10Ubelow0", [](ProcessesTest& t) { t.Par("Q10Ubelow0") = 25; }},
        TFactorCase{"q10enzbrkdown", [](ProcessesTest& t) { t.Par("q10enzbrkdown") = 2.5; }},
        TFactorCase{"Q10Rbelow0", [](ProcessesTest& t) { t.Par("Q10Rbelow0") = 30; }},
        TFactorCase{"q10mortality", [](ProcessesTest& t) { t.Par("q10mortality") = 2.5; }},
        TFactorCase{"q10enz", [](ProcessesTest& t) { t.Par("q10enz") = 2.5; }},
        TFactorCase{"q10plant", [](ProcessesTest& t) { t.Par("q10plant") = 2.5; }},
        TFactorCase{"q10exhude", [](ProcessesTest& t) { t.Par("q10exhude") = 2.5; }},
        // Factors that no formula entered before: outside the uptake and exudation seasons,
        // then back inside them.
        TFactorCase{"OutOfSeasonAndBack",
                    [](ProcessesTest& t) {
                        t.Driver(DriveIx::Jday) = 300;
                        t.Run();
                        t.Driver(DriveIx::Jday) = 180;
                        t.Driver(DriveIx::T) = 9;
                    }},
        TFactorCase{"States", [](ProcessesTest& t) { t.State(StatIx::MC) = 40; }},
        // Parameters of the kept quotients of parameters alone.
        TFactorCase{"qENZ", [](ProcessesTest& t) { t.Par("qENZ") = 2.5; }},
        TFactorCase{"qmicNP", [](ProcessesTest& t) { t.Par("qmicNP") = 7; }},
        TFactorCase{"qLeaflitter", [](ProcessesTest& t) { t.Par("qLeaflitter") = 55; }},
        TFactorCase{"qRootlitterP", [](ProcessesTest& t) { t.Par("qRootlitterP") = 900; }},
        TFactorCase{"qwoodP", [](ProcessesTest& t) { t.Par("qwoodP") = 2000; }},
        TFactorCase{"qroot", [](ProcessesTest& t) { t.Par("qroot") = 45; }}),
    [](const ::testing::TestParamInfo<TFactorCase>& info) { return info.param.Name; });

// A factor whose formula faults is not kept: the same inputs fault again instead of going on
// with the faulty value. (The exudation factor overflows to an infinity that only adds to
// other values further on, so nothing but the factor itself raises a fault.)
TEST_F(ProcessesTest, KeptFactorsNeverHideAFault) {
    TTemperatureFactors factors;
    Processes(0.0, 1.0, S->Drive, S->Par, S->Stat, S->Proc, false, false, factors);
    Par("q10exhude") = 1e300; // to the power 1.2
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(Processes(0.0, 1.0, S->Drive, S->Par, S->Stat, S->Proc, false, false, factors),
                     EOverflow)
            << attempt;
    Par("q10exhude") = 2;
    EXPECT_NO_THROW(Processes(0.0, 1.0, S->Drive, S->Par, S->Stat, S->Proc, false, false, factors));
}

// The same for the quotients of parameters alone: 1 / qENZ with qENZ = 0 divides by zero in
// every evaluation, kept quotients or not.
TEST_F(ProcessesTest, KeptQuotientsNeverHideAFault) {
    TTemperatureFactors factors;
    Processes(0.0, 1.0, S->Drive, S->Par, S->Stat, S->Proc, false, false, factors);
    Par("qENZ") = 0;
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(Processes(0.0, 1.0, S->Drive, S->Par, S->Stat, S->Proc, false, false, factors),
                     EZeroDivide)
            << attempt;
    Par("qENZ") = 3;
    EXPECT_NO_THROW(Processes(0.0, 1.0, S->Drive, S->Par, S->Stat, S->Proc, false, false, factors));
}

// A quotient of the plant's parameters is computed after the acclimation, as its formulas
// are: when the acclimation fails first, its division by zero never happens.
TEST_F(ProcessesTest, AFailedAcclimationComesBeforeThePlantsQuotients) {
    Par("Vmin") = 0;
    for (const int v : {StatIx::VDOC, StatIx::VNH4, StatIx::VDON, StatIx::VPO4}) State(v) = 0.25;
    Par("rUDOC") = 1e-200;
    Par("rUDON") = 0;
    Par("rUNH4") = 0;
    Par("rUPO4") = 0;
    Par("rateEnzSynth") = 0;
    Par("mort") = 0;
    Par("resp_mic") = 0;
    Par("qLeaflitter") = 0;
    TTemperatureFactors factors;
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(Processes(0.0, 1.0, S->Drive, S->Par, S->Stat, S->Proc, false, false, factors),
                     EAcclimationError)
            << attempt;
}

} // namespace
} // namespace orvane
