/*
 * Checks that the fixed index constants used by the model equations agree with the catalogue a
 * default-built TModelState holds at run time. The tests list constants beside the symbols they
 * should stand for, then look each one up in the Drive, Stat, Proc or Par table. Coverage is
 * checked as well as naming: the indices are collected in a set, whose size and two ends must
 * match the expected range, so a forgotten constant is noticed. Parameters get a further check,
 * because their index is derived from the owning process and a position within it. The tests only
 * read the state and depend on no order among themselves.
 */
#include "model/fenwortindex.h"

#include "model/equations.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace orvane {
namespace {

using namespace fenwort;

// One row of the driver, state and process tables. The number and the text are written separately,
// so a constant that has drifted to a neighbouring entry shows up as a symbol mismatch instead of
// agreeing with itself.
struct TNamedIndex {
    // Used directly as a subscript into the table under test. Numbering starts at 1, not 0, for
    // drivers and states, and at NumState + 1 for processes.
    int Index;
    // The expected catalogue text, spelled exactly as in the catalogue. Renaming an entry there
    // means changing this literal too, even if the constant keeps its name.
    const char* Symbol;
};

// Each parameter with its owning process and its position j among that process's parameters.
struct TParameterIndex {
    // Subscript into Par, which is numbered from 1 across all processes together, unlike Position,
    // which starts again for each process.
    int Index;
    const char* Symbol;
    // Symbol of the owner, resolved to an index at run time. It cannot be guessed from the
    // parameter's name: kmuptake0_PO4 belongs to kmuptake_DOC, and q10litter to rootlitter.
    const char* Process;
    // Counts from 1, so the first parameter of a process lies one past the value ParCount returns
    // for it.
    int Position;
};

// GoogleTest constructs a new fixture object for each test, so every test below looks at its own
// newly built state and nothing carries over from one to the next.
class FenwortIndex : public ::testing::Test {
protected:
    // Owned by the fixture and released with it. No test calls a loading or set-up step, so the
    // symbols and counts they read have to be in place once the constructor has finished.
    std::unique_ptr<TModelState> S = std::make_unique<TModelState>();

    // Every constant names its entry, and together they cover first..last exactly once.
    template <typename Table, std::size_t N>
    void ExpectNamesAndCover(const TNamedIndex (&rows)[N], const Table& table, int first,
                             int last) {
        // Local to the call, so each table is judged alone. Drivers and states both number from 1,
        // and sharing one set between them would make their indices collide.
        std::set<int> seen;
        for (const TNamedIndex& row : rows) {
            // EXPECT_EQ compares characters only when at least one side is a string object; two
            // plain const char pointers would be compared by address. Being EXPECT and not ASSERT,
            // a mismatch is reported with its index and the loop goes on, so one run lists all the
            // wrong rows.
            EXPECT_EQ(table[row.Index].Symbol, row.Symbol) << row.Index;
            seen.insert(row.Index);
        }
        // The set drops repeats, so this counts distinct indices. For the 33 state rows with first
        // = 1, last must be 33; if two constants shared a value the set would hold 32 and the
        // check would fail. The cast keeps the comparison between signed integers.
        EXPECT_EQ(static_cast<int>(seen.size()), last - first + 1);
        // A std::set is ordered, so begin is the smallest index and rbegin the largest. The size
        // alone would accept a shifted block such as 2..34, and the ends alone would accept a hole
        // in the middle; together they leave first..last without gaps as the only possibility.
        // Dereferencing begin needs at least one row, which holds because a C++ array cannot have
        // zero elements.
        EXPECT_EQ(*seen.begin(), first);
        EXPECT_EQ(*seen.rbegin(), last);
    }
};

// Ties the constants to the counts held in the model definition. The other tests draw on both
// sources: the coverage checks take their limits from the constants, while the parameter test
// passes ModelDef.NumState to ParCount. When several tests fail at once, a failure here is the one
// to look at first, since a wrong count also upsets the range checks.
TEST_F(FenwortIndex, CountsMatchTheCatalogue) {
    EXPECT_EQ(NumDrive, S->ModelDef.NumDrive);
    EXPECT_EQ(NumState, S->ModelDef.NumState);
    // This value serves further down as the last subscript of the process range, which begins
    // after the states, so it includes the states and is larger than the number of process rows.
    EXPECT_EQ(NumProcess, S->ModelDef.NumProcess);
    EXPECT_EQ(NumParam, S->ModelDef.NumParam);
}

TEST_F(FenwortIndex, DriversAndStatesNameTheirEntries) {
    // Row order does not matter, since the set sorts the indices. A driver added to the catalogue
    // needs a constant and a row here, or the coverage check comes up one short.
    const TNamedIndex drivers[] = {
        {DriveIx::T, "T"},
        {DriveIx::Jday, "Jday"},
        {DriveIx::DONinput, "DONinput"},
        {DriveIx::DINinput, "DINinput"},
        {DriveIx::DOCinput, "DOCinput"},
        {DriveIx::PO4input, "PO4input"},
    };
    const TNamedIndex states[] = {
        {StatIx::ppSOM, "ppSOM"},
        {StatIx::ppSOM_N, "ppSOM_N"},
        {StatIx::hcSOM, "hcSOM"},
        {StatIx::nrSOM, "nrSOM"},
        {StatIx::nrSOM_N, "nrSOM_N"},
        {StatIx::nrSOM_P, "nrSOM_P"},
        {StatIx::DOC, "DOC"},
        {StatIx::DON, "DON"},
        {StatIx::DON_C, "DON_C"},
        {StatIx::NH4, "NH4"},
        {StatIx::PO4, "PO4"},
        {StatIx::MC, "MC"},
        {StatIx::MN, "MN"},
        {StatIx::MP, "MP"},
        {StatIx::EPP, "EPP"},
        {StatIx::EHC, "EHC"},
        {StatIx::ENR, "ENR"},
        {StatIx::EPHOS, "EPHOS"},
        {StatIx::VNH4, "VNH4"},
        {StatIx::VDON, "VDON"},
        {StatIx::VDOC, "VDOC"},
        {StatIx::VPO4, "VPO4"},
        {StatIx::qmicB, "qmicB"},
        {StatIx::woodC, "woodC"},
        {StatIx::leafC, "leafC"},
        {StatIx::rootC, "rootC"},
        {StatIx::woodN, "woodN"},
        {StatIx::leafN, "leafN"},
        {StatIx::rootN, "rootN"},
        {StatIx::woodP, "woodP"},
        {StatIx::leafP, "leafP"},
        {StatIx::rootP, "rootP"},
        {StatIx::totalplantNuptake, "totalplantNuptake"},
    };
    // Six rows starting at 1, so this passes only when NumDrive is 6.
    ExpectNamesAndCover(drivers, S->Drive, 1, NumDrive);
    ExpectNamesAndCover(states, S->Stat, 1, NumState);
}

TEST_F(FenwortIndex, ProcessesNameTheirEntries) {
    const TNamedIndex processes[] = {
        {ProcIx::km_nr, "km_nr"},
        {ProcIx::km_hc, "km_hc"},
        {ProcIx::km_pp, "km_pp"},
        {ProcIx::km_PHOS, "km_PHOS"},
        {ProcIx::Vmax_nr, "Vmax_nr"},
        {ProcIx::Vmax_hc, "Vmax_hc"},
        {ProcIx::Vmax_pp, "Vmax_pp"},
        {ProcIx::Vmax_PHOS, "Vmax_PHOS"},
        {ProcIx::PDOCpp, "PDOCpp"},
        {ProcIx::PDONpp, "PDONpp"},
        {ProcIx::PDONpp_C, "PDONpp_C"},
        {ProcIx::PDOChc, "PDOChc"},
        {ProcIx::PDOCnr, "PDOCnr"},
        {ProcIx::PDONnr, "PDONnr"},
        {ProcIx::PDONnr_C, "PDONnr_C"},
        {ProcIx::PPO4nr, "PPO4nr"},
        {ProcIx::DOCtotal, "DOCtotal"},
        {ProcIx::DONtotal, "DONtotal"},
        {ProcIx::DONtotal_C, "DONtotal_C"},
        {ProcIx::kmuptake_DOC, "kmuptake_DOC"},
        {ProcIx::Q10U, "Q10U"},
        {ProcIx::Q10Udon, "Q10Udon"},
        {ProcIx::UDOC, "UDOC"},
        {ProcIx::UDON, "UDON"},
        {ProcIx::UDON_C, "UDON_C"},
        {ProcIx::UNH4, "UNH4"},
        {ProcIx::UPO4, "UPO4"},
        {ProcIx::qstar, "qstar"},
        {ProcIx::PNmicrobeNeed, "PNmicrobeNeed"},
        {ProcIx::allocationEPP_ENR, "allocationEPP_ENR"},
        {ProcIx::allocationEHPNrat, "allocationEHPNrat"},
        {ProcIx::allocationPEPPNR, "allocationPEPPNR"},
        {ProcIx::allocationENR_EPHOS, "allocationENR_EPHOS"},
        {ProcIx::totalEallocation, "totalEallocation"},
        {ProcIx::allocationEPHOS, "allocationEPHOS"},
        {ProcIx::allocationEPP, "allocationEPP"},
        {ProcIx::allocationEHC, "allocationEHC"},
        {ProcIx::allocationENR, "allocationENR"},
        {ProcIx::syn_EPP_N, "syn_EPP_N"},
        {ProcIx::syn_EPP, "syn_EPP"},
        {ProcIx::syn_EHC_N, "syn_EHC_N"},
        {ProcIx::syn_EHC, "syn_EHC"},
        {ProcIx::syn_ENR_N, "syn_ENR_N"},
        {ProcIx::syn_ENR, "syn_ENR"},
        {ProcIx::syn_EPHOS_N, "syn_EPHOS_N"},
        {ProcIx::syn_EPHOS, "syn_EPHOS"},
        {ProcIx::B_EPP_N, "B_EPP_N"},
        {ProcIx::B_EPP, "B_EPP"},
        {ProcIx::B_EHC_N, "B_EHC_N"},
        {ProcIx::B_EHC, "B_EHC"},
        {ProcIx::B_ENR_N, "B_ENR_N"},
        {ProcIx::B_ENR, "B_ENR"},
        {ProcIx::B_EPHOS_N, "B_EPHOS_N"},
        {ProcIx::B_EPHOS, "B_EPHOS"},
        {ProcIx::brkdownEnztotal, "brkdownEnztotal"},
        {ProcIx::brkdownEnztotal_N, "brkdownEnztotal_N"},
        {ProcIx::enztoDOC, "enztoDOC"},
        {ProcIx::enztoDON, "enztoDON"},
        {ProcIx::enztoDON_C, "enztoDON_C"},
        {ProcIx::resp_maintenance, "resp_maintenance"},
        {ProcIx::q10R, "q10R"},
        {ProcIx::growthresp, "growthresp"},
        {ProcIx::wasteresp, "wasteresp"},
        {ProcIx::Nmin, "Nmin"},
        {ProcIx::Pmin, "Pmin"},
        {ProcIx::Gr_mic, "Gr_mic"},
        {ProcIx::GC_mic, "GC_mic"},
        {ProcIx::micCUE, "micCUE"},
        {ProcIx::GN_mic, "GN_mic"},
        {ProcIx::GP_mic, "GP_mic"},
        {ProcIx::lambdaDOC, "lambdaDOC"},
        {ProcIx::lambdaNH4, "lambdaNH4"},
        {ProcIx::lambdaDON, "lambdaDON"},
        {ProcIx::lambdaPO4, "lambdaPO4"},
        {ProcIx::reqCT_mic, "reqCT_mic"},
        {ProcIx::reqNT_mic, "reqNT_mic"},
        {ProcIx::reqPT_mic, "reqPT_mic"},
        {ProcIx::req_mic_DOC, "req_mic_DOC"},
        {ProcIx::req_mic_NH4, "req_mic_NH4"},
        {ProcIx::req_mic_DON, "req_mic_DON"},
        {ProcIx::req_mic_PO4, "req_mic_PO4"},
        {ProcIx::PhiI, "PhiI"},
        {ProcIx::q10mort, "q10mort"},
        {ProcIx::mortality_mic_C, "mortality_mic_C"},
        {ProcIx::mortality_mic_N, "mortality_mic_N"},
        {ProcIx::mortality_mic_P, "mortality_mic_P"},
        {ProcIx::mictoDON, "mictoDON"},
        {ProcIx::mictonrSOM_N, "mictonrSOM_N"},
        {ProcIx::mictonrSOM_P, "mictonrSOM_P"},
        {ProcIx::mictonrSOM, "mictonrSOM"},
        {ProcIx::mictoDON_C, "mictoDON_C"},
        {ProcIx::mictoDOC, "mictoDOC"},
        {ProcIx::micto_hcSOM, "micto_hcSOM"},
        {ProcIx::totalCresp, "totalCresp"},
        {ProcIx::LCI, "LCI"},
        {ProcIx::newWoodBiomass, "newWoodBiomass"},
        {ProcIx::newLeafBiomass, "newLeafBiomass"},
        {ProcIx::newRootBiomass, "newRootBiomass"},
        {ProcIx::plantNP_target, "plantNP_target"},
        {ProcIx::newWoodBiomass_N, "newWoodBiomass_N"},
        {ProcIx::newLeafBiomass_N, "newLeafBiomass_N"},
        {ProcIx::newRootBiomass_N, "newRootBiomass_N"},
        {ProcIx::newShootBiomass_N, "newShootBiomass_N"},
        {ProcIx::newLeafBiomass_P, "newLeafBiomass_P"},
        {ProcIx::newRootBiomass_P, "newRootBiomass_P"},
        {ProcIx::newShootBiomass_P, "newShootBiomass_P"},
        {ProcIx::newWoodBiomass_P, "newWoodBiomass_P"},
        {ProcIx::newRootBiomass_P_target, "newRootBiomass_P_target"},
        {ProcIx::newWoodBiomass_P_target, "newWoodBiomass_P_target"},
        {ProcIx::newLeafBiomass_P_target, "newLeafBiomass_P_target"},
        {ProcIx::plantNP, "plantNP"},
        {ProcIx::plantNPimbalance, "plantNPimbalance"},
        {ProcIx::syn_EPHOSp, "syn_EPHOSp"},
        {ProcIx::syn_EPHOSp_N, "syn_EPHOSp_N"},
        {ProcIx::shoottoroot, "shoottoroot"},
        {ProcIx::activeroot, "activeroot"},
        {ProcIx::UplNH4, "UplNH4"},
        {ProcIx::plantPtarget, "plantPtarget"},
        {ProcIx::UplDON, "UplDON"},
        {ProcIx::UplPO4, "UplPO4"},
        {ProcIx::UplDON_C, "UplDON_C"},
        {ProcIx::woodlitter, "woodlitter"},
        {ProcIx::woodlitter_N, "woodlitter_N"},
        {ProcIx::woodlitter_P, "woodlitter_P"},
        {ProcIx::leaflitter, "leaflitter"},
        {ProcIx::leaflitter_N, "leaflitter_N"},
        {ProcIx::leaflitter_P, "leaflitter_P"},
        {ProcIx::rootlitter, "rootlitter"},
        {ProcIx::rootlitter_N, "rootlitter_N"},
        {ProcIx::rootlitter_P, "rootlitter_P"},
        {ProcIx::LNH4, "LNH4"},
        {ProcIx::LDOC, "LDOC"},
        {ProcIx::LDON, "LDON"},
        {ProcIx::LPO4, "LPO4"},
        {ProcIx::LDON_C, "LDON_C"},
        {ProcIx::woodNP, "woodNP"},
        {ProcIx::leafNP, "leafNP"},
        {ProcIx::rootNP, "rootNP"},
        {ProcIx::leafCN, "leafCN"},
        {ProcIx::rootCN, "rootCN"},
        {ProcIx::woodCN, "woodCN"},
        {ProcIx::MCtoMN, "MCtoMN"},
        {ProcIx::MNtoMP, "MNtoMP"},
        {ProcIx::DNtoDOC, "DNtoDOC"},
        {ProcIx::retransN, "retransN"},
        {ProcIx::retransP, "retransP"},
        {ProcIx::plantavailableP, "plantavailableP"},
        {ProcIx::retransN_leaf, "retransN_leaf"},
        {ProcIx::retransP_leaf, "retransP_leaf"},
        {ProcIx::retransN_wood, "retransN_wood"},
        {ProcIx::retransP_wood, "retransP_wood"},
        {ProcIx::retransN_root, "retransN_root"},
        {ProcIx::EPP_N, "EPP_N"},
        {ProcIx::EPHOS_N, "EPHOS_N"},
        {ProcIx::EHC_N, "EHC_N"},
        {ProcIx::ENR_N, "ENR_N"},
        {ProcIx::mictoPO4, "mictoPO4"},
        {ProcIx::NP_target, "NP_target"},
        {ProcIx::trueNP, "trueNP"},
        {ProcIx::deficitDOC, "deficitDOC"},
        {ProcIx::deficitDON, "deficitDON"},
        {ProcIx::deficitDON_C, "deficitDON_C"},
        {ProcIx::deficitNH4, "deficitNH4"},
        {ProcIx::deficitPO4, "deficitPO4"},
        {ProcIx::retransP_root, "retransP_root"},
        {ProcIx::rootDOC, "rootDOC"},
        {ProcIx::TotalP, "TotalP"},
        {ProcIx::TotalN, "TotalN"},
    };
    // Processes are numbered on from the states, so the range starts at NumState + 1. With 33
    // states and the 168 rows above it runs from 34 to 201: NumProcess must be 201, and 201 - 34 +
    // 1 gives back 168. Adding a state therefore moves every process index up by one. Entries of
    // Proc at or below NumState are not examined here.
    ExpectNamesAndCover(processes, S->Proc, NumState + 1, NumProcess);
}

// The equations read parameter j of process p at a fixed position; it must be the position
// ParCount gives, Par[ParCount(p) + j], and carry the parameter's symbol.
TEST_F(FenwortIndex, ParameterPositionsAreTheParCountPositions) {
    // Positions run 1, 2, 3 and so on within each owner, as with kmslope and km0_nr in km_nr. A
    // process without parameters, such as PDOCpp, has no row. The constant switch_ carries an
    // underscore because switch is a C++ keyword, while its symbol in the catalogue stays
    // "switch".
    const TParameterIndex parameters[] = {
        {ParIx::kmslope, "kmslope", "km_nr", 1},
        {ParIx::km0_nr, "km0_nr", "km_nr", 2},
        {ParIx::km0_hc, "km0_hc", "km_hc", 1},
        {ParIx::km0_pp, "km0_pp", "km_pp", 1},
        {ParIx::km0_PHOS, "km0_PHOS", "km_PHOS", 1},
        {ParIx::Ea, "Ea", "Vmax_nr", 1},
        {ParIx::Vmax0_nr, "Vmax0_nr", "Vmax_nr", 2},
        {ParIx::Vmax0_hc, "Vmax0_hc", "Vmax_hc", 1},
        {ParIx::Vmax0_pp, "Vmax0_pp", "Vmax_pp", 1},
        {ParIx::Vmax0_PHOS, "Vmax0_PHOS", "Vmax_PHOS", 1},
        {ParIx::Eaphos, "Eaphos", "Vmax_PHOS", 2},
        {ParIx::qDONpp, "qDONpp", "PDONpp", 1},
        {ParIx::kmuptakeslope, "kmuptakeslope", "kmuptake_DOC", 1},
        {ParIx::kmuptake0_DOC, "kmuptake0_DOC", "kmuptake_DOC", 2},
        {ParIx::kmuptake0_PO4, "kmuptake0_PO4", "kmuptake_DOC", 3},
        {ParIx::Q10Ubelow0, "Q10Ubelow0", "Q10U", 1},
        {ParIx::rUDOC, "rUDOC", "UDOC", 1},
        {ParIx::lambda, "lambda", "UDOC", 2},
        {ParIx::rUDON, "rUDON", "UDON", 1},
        {ParIx::rUNH4, "rUNH4", "UNH4", 1},
        {ParIx::rUPO4, "rUPO4", "UPO4", 1},
        {ParIx::x, "x", "qstar", 1},
        {ParIx::qmin, "qmin", "qstar", 2},
        {ParIx::qmax, "qmax", "qstar", 3},
        {ParIx::qnorm, "qnorm", "qstar", 4},
        {ParIx::gamma3, "gamma3", "qstar", 5},
        {ParIx::qnormmodifier, "qnormmodifier", "qstar", 6},
        {ParIx::qmicNP, "qmicNP", "qstar", 7},
        {ParIx::alpha1, "alpha1", "allocationEPP_ENR", 1},
        {ParIx::gamma1, "gamma1", "allocationEPP_ENR", 2},
        {ParIx::alpha2, "alpha2", "allocationEPP", 1},
        {ParIx::gamma2, "gamma2", "allocationEPP", 2},
        {ParIx::qENZ, "qENZ", "syn_EPP_N", 1},
        {ParIx::rateEnzSynth, "rateEnzSynth", "syn_EPP", 1},
        {ParIx::q10enz, "q10enz", "syn_EPP", 2},
        {ParIx::rB_ENZ, "rB_ENZ", "B_EPP", 1},
        {ParIx::resp_mic, "resp_mic", "resp_maintenance", 1},
        {ParIx::Q10Rbelow0, "Q10Rbelow0", "q10R", 1},
        {ParIx::growthresprate, "growthresprate", "growthresp", 1},
        {ParIx::wasteresprate, "wasteresprate", "wasteresp", 1},
        {ParIx::rNmin, "rNmin", "Nmin", 1},
        {ParIx::rPmin, "rPmin", "Pmin", 1},
        {ParIx::gamma_mic, "gamma_mic", "PhiI", 1},
        {ParIx::Vmin, "Vmin", "PhiI", 2},
        {ParIx::q10mortality, "q10mortality", "q10mort", 1},
        {ParIx::mort, "mort", "mortality_mic_C", 1},
        {ParIx::deathDONfrac, "deathDONfrac", "mictonrSOM_N", 1},
        {ParIx::qwood, "qwood", "newWoodBiomass", 1},
        {ParIx::qleaf, "qleaf", "newLeafBiomass", 1},
        {ParIx::qroot, "qroot", "newRootBiomass", 1},
        {ParIx::qwoodP, "qwoodP", "plantNP_target", 1},
        {ParIx::qleafP, "qleafP", "plantNP_target", 2},
        {ParIx::qrootP, "qrootP", "plantNP_target", 3},
        {ParIx::percentleaf, "percentleaf", "newWoodBiomass_N", 1},
        {ParIx::qShootToRoot, "qShootToRoot", "shoottoroot", 1},
        {ParIx::activetototalroot, "activetototalroot", "activeroot", 1},
        {ParIx::rootSAtoactive, "rootSAtoactive", "activeroot", 2},
        {ParIx::plantuptakerateNH4, "plantuptakerateNH4", "UplNH4", 1},
        {ParIx::q10plant, "q10plant", "UplNH4", 2},
        {ParIx::kmuptakeplantNH4, "kmuptakeplantNH4", "UplNH4", 3},
        {ParIx::switch_, "switch", "UplNH4", 4},
        {ParIx::plantuptakerateDON, "plantuptakerateDON", "UplDON", 1},
        {ParIx::kmuptakeplantDON, "kmuptakeplantDON", "UplDON", 2},
        {ParIx::plantuptakeratePO4, "plantuptakeratePO4", "UplPO4", 1},
        {ParIx::kmuptakeplantPO4, "kmuptakeplantPO4", "UplPO4", 2},
        {ParIx::woodLitterRate, "woodLitterRate", "woodlitter", 1},
        {ParIx::leafLitterRate, "leafLitterRate", "leaflitter", 1},
        {ParIx::rootLitterRate, "rootLitterRate", "rootlitter", 1},
        {ParIx::q10litter, "q10litter", "rootlitter", 2},
        {ParIx::rLNH4, "rLNH4", "LNH4", 1},
        {ParIx::rLDOC, "rLDOC", "LDOC", 1},
        {ParIx::rLDON, "rLDON", "LDON", 1},
        {ParIx::fractavailable, "fractavailable", "LDON", 2},
        {ParIx::fractavailableP, "fractavailableP", "LDON", 3},
        {ParIx::rLPO4, "rLPO4", "LPO4", 1},
        {ParIx::kmuptake0_DON, "kmuptake0_DON", "DNtoDOC", 1},
        {ParIx::kmuptake0_NH4, "kmuptake0_NH4", "DNtoDOC", 2},
        {ParIx::MCtoMNcrit, "MCtoMNcrit", "DNtoDOC", 3},
        {ParIx::CNexp, "CNexp", "DNtoDOC", 4},
        {ParIx::qLeaflitter, "qLeaflitter", "retransN", 1},
        {ParIx::qRootlitter, "qRootlitter", "retransN", 2},
        {ParIx::qWoodlitter, "qWoodlitter", "retransN", 3},
        {ParIx::retrans_param, "retrans_param", "retransN", 4},
        {ParIx::qLeaflitterP, "qLeaflitterP", "retransP", 1},
        {ParIx::qRootlitterP, "qRootlitterP", "retransP", 2},
        {ParIx::qWoodlitterP, "qWoodlitterP", "retransP", 3},
        {ParIx::retrans_paramP, "retrans_paramP", "retransP", 4},
        {ParIx::q10enzbrkdown, "q10enzbrkdown", "retransN_root", 1},
        {ParIx::gamma6, "gamma6", "retransN_root", 2},
        {ParIx::gamma7, "gamma7", "retransN_root", 3},
        {ParIx::alpha7, "alpha7", "retransN_root", 4},
        {ParIx::gamma8, "gamma8", "retransN_root", 5},
        {ParIx::alpha8, "alpha8", "retransN_root", 6},
        {ParIx::leafmin, "leafmin", "retransN_root", 7},
        {ParIx::leafmax, "leafmax", "retransN_root", 8},
        {ParIx::NPsystRat, "NPsystRat", "retransN_root", 9},
        {ParIx::ratePlantEnzSynth, "ratePlantEnzSynth", "retransN_root", 10},
        {ParIx::gamma10, "gamma10", "retransN_root", 11},
        {ParIx::CorrExp, "CorrExp", "retransN_root", 12},
        {ParIx::alpha9, "alpha9", "retransN_root", 13},
        {ParIx::gamma9, "gamma9", "retransN_root", 14},
        {ParIx::alpha10, "alpha10", "retransN_root", 15},
        {ParIx::gamma11, "gamma11", "retransN_root", 16},
        {ParIx::alpha11, "alpha11", "retransN_root", 17},
        {ParIx::pmodulator, "pmodulator", "retransN_root", 18},
        {ParIx::deathPO4frac, "deathPO4frac", "mictoPO4", 1},
        {ParIx::DOCfrac, "DOCfrac", "rootDOC", 1},
        {ParIx::q10exhude, "q10exhude", "rootDOC", 2},
        {ParIx::EnzMetCost, "EnzMetCost", "rootDOC", 3},
    };
    // Gathers the indices of all owners together, because Par is one table shared by every
    // process.
    std::set<int> seen;
    for (const TParameterIndex& row : parameters) {
        // Looked up by symbol and not through ProcIx, so this test does not lean on the process
        // constants that the previous test checks. The result serves both as ParCount's argument
        // and as a subscript into Proc.
        const int process = GetArrayIndex(*S, TVarType::vtProcess, row.Process);
        // The offset is the same for all parameters of one process, so their constants must be
        // spaced as their positions are. In retransN_root, q10enzbrkdown is at 1 and pmodulator at
        // 18, so the two constants must differ by 17 whatever ParCount returns.
        EXPECT_EQ(row.Index, ParCount(S->Proc, S->ModelDef.NumState, process) + row.Position)
            << row.Symbol;
        // Keeps the position inside its owner's own block. A position that is too large could
        // still add up to a valid index, namely that of a parameter belonging to a later process,
        // and the sum above would not reveal it.
        EXPECT_LE(row.Position, S->Proc[process].Parameters) << row.Symbol;
        // The arithmetic above only relates the constant to this table's own row. If kmslope and
        // km0_nr were exchanged in both places it would still hold, and only the symbol stored in
        // Par would show the error.
        EXPECT_EQ(S->Par[row.Index].Symbol, row.Symbol);
        seen.insert(row.Index);
    }
    // The 109 rows must give 109 distinct indices, so NumParam has to be 109. A parameter added to
    // the catalogue without a row here makes this fail.
    EXPECT_EQ(static_cast<int>(seen.size()), NumParam);
    // With the count already fixed, requiring the ends to be 1 and NumParam rules out both gaps
    // and a shifted numbering, the same reasoning as in ExpectNamesAndCover. That helper is not
    // used here because its rows carry no owner or position.
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), NumParam);
}

} // namespace
} // namespace orvane
