// The model catalogue: the one place where Fenwort declares its variables to the host.
#include "model/equations.h"

#include <iterator>

namespace orvane {

namespace {

// One row of the driver, state or parameter table. A row carries no number of its own: its place
// in the table is its number, counted from 1 in the host's arrays and from 0 here, so stat[1]
// comes from KStates[0]. The pointers refer to string literals, which live as long as the program.
struct TCatalogueEntry {
    const char* Name;
    const char* Units;
    const char* Symbol;
};

// A process row also says how many parameters belong to the process, but not which. The process
// takes the next rows of KParameters after those taken by the processes above it: km_nr, the
// first, has 2 and takes rows 1 and 2, and km_hc, with 1, takes row 3.
struct TProcessEntry {
    const char* Name;
    const char* Units;
    const char* Symbol;
    std::int32_t Parameters;
};

// Drivers, states, model processes (Proc[NumState + k]) and parameters, in index order.
// Every text is literal, including the irregular ones ("gC m-2" for leafC, "gCm-2" for
// the plant nutrient pools, the name "totalEllocation").
const TCatalogueEntry KDrivers[] = {
    {"Temperature", "oC", "T"},
    {"Julian day", "Jul", "Jday"},
    {"DON driver", "gNm-2", "DONinput"},
    {"DIN driver", "gNm-2", "DINinput"},
    {"plantDOC driver", "gCm-2", "DOCinput"},
    {"PO4driver", "gPm-2", "PO4input"},
};

// The order fixes three things at once. Row r, counted from 1, describes stat[r]; the derivative
// of that state has the slot proc[r]; and the parameter file holds the state on the r-th line
// after its header. ReadParamFile goes by the line count and does not compare names, so if two
// rows are swapped under the same version number, existing files load their values into the wrong
// states.
const TCatalogueEntry KStates[] = {
    {"polyphenolic SOM", "gCm-2", "ppSOM"},
    {"polyphenolic SOM_N", "gNm-2", "ppSOM_N"},
    {"holocellulose SOM", "gCm-2", "hcSOM"},
    {"N_rich SOM", "gCm-2", "nrSOM"},
    {"N_rich SOM_N", "gNm-2", "nrSOM_N"},
    {"N_rich SOM_P", "gPm-2", "nrSOM_P"},
    {"DOC", "gCm-2", "DOC"},
    {"DON", "gNm-2", "DON"},
    {"DON_C", "gCm-2", "DON_C"},
    {"NH4", "gNm-2", "NH4"},
    {"PO4", "gPm-2", "PO4"},
    {"microbeC", "gCm-2", "MC"},
    {"microbeN", "gNm-2", "MN"},
    {"microbeP", "gPm-2", "MP"},
    {"polyphenolenzyme", "gCm-2", "EPP"},
    {"holocelluloseenzyme", "gCm-2", "EHC"},
    {"N_rich compoundenzyme", "gCm-2", "ENR"},
    {"phosphataseenzyme", "gCm-2", "EPHOS"},
    {"effortMicrobeNH4uptake", "fraction", "VNH4"},
    {"effortMicrobeDONuptake", "fraction", "VDON"},
    {"effortMicrobeDOCuptake", "fraction", "VDOC"},
    {"effortMicrobePO4uptake", "fraction", "VPO4"},
    {"qmicB", "none", "qmicB"},
    {"woodC", "gCm-2", "woodC"},
    {"leafC", "gC m-2", "leafC"},
    {"rootC", "gCm-2", "rootC"},
    {"woodN", "gCm-2", "woodN"},
    {"leafN", "gCm-2", "leafN"},
    {"rootN", "gCm-2", "rootN"},
    {"woodP", "gCm-2", "woodP"},
    {"leafP", "gCm-2", "leafP"},
    {"rootP", "gCm-2", "rootP"},
    {"totalplantNuptake", "gNm-2", "totalplantNuptake"},
};

// Row k, counted from 1, describes proc[33 + k]: the first row is proc[34] and the last, TotalN,
// is proc[201]. Moving a row with parameters past another that has some, or changing a count,
// shifts which rows of KParameters the processes get, so that table must be rearranged in the same
// change. Moving a row with a count of 0 only changes process numbers.
const TProcessEntry KProcesses[] = {
    {"DOCnrprodhalfsat", "gCm-2", "km_nr", 2},
    {"DOChcprodhalfsat", "gCm-2", "km_hc", 1},
    {"DOCppprodhalfsat", "gCm-2", "km_pp", 1},
    {"PHOSprodhalfsat", "gPm-2", "km_PHOS", 1},
    {"Vmax_nr", "gCm-2day-1", "Vmax_nr", 2},
    {"Vmax_hc", "gCm-2day-1", "Vmax_hc", 1},
    {"Vmax_pp", "gCm-2day-1", "Vmax_pp", 1},
    {"Vmax_PHOS", "gPm-2day-1", "Vmax_PHOS", 2},
    {"ProductionDOCpp", "gCm-2day-1", "PDOCpp", 0},
    {"ProductionDONpp", "gNm-2day-1", "PDONpp", 1},
    {"ProductionDONpp_C", "gCm-2day-1", "PDONpp_C", 0},
    {"ProductionDOChc", "gCm-2day-1", "PDOChc", 0},
    {"ProductionDOCnr", "gCm-2day-1", "PDOCnr", 0},
    {"ProductionDONnr", "gNm-2day-1", "PDONnr", 0},
    {"ProductionDONnr_C", "gCm-2day-1", "PDONnr_C", 0},
    {"ProductionPO4nr", "gPm-2day-1", "PPO4nr", 0},
    {"DOCtotal", "gCm-2day-1", "DOCtotal", 0},
    {"DONtotal", "gNm-2day-1", "DONtotal", 0},
    {"DONtotal_C", "gCm-2day-1", "DONtotal_C", 0},
    {"kmuptake_DOC", "g m-2", "kmuptake_DOC", 3},
    {"Q10Uptake", "none", "Q10U", 1},
    {"Q10UptakeUDON", "none", "Q10Udon", 0},
    {"microbialDOCuptake", "gCm-2day-1", "UDOC", 2},
    {"microbialDONuptake", "gNm-2day-1", "UDON", 1},
    {"microbialDON_Cuptake", "gCm-2day-1", "UDON_C", 0},
    {"microbialNH4uptake", "gNm-2day-1", "UNH4", 1},
    {"microbialPO4uptake", "gPm-2day-1", "UPO4", 1},
    {"qstar", "gCgNm-2", "qstar", 7},
    {"PNmicrobeNeed", "fraction", "PNmicrobeNeed", 0},
    {"allocationEPP_ENR", "none", "allocationEPP_ENR", 2},
    {"allocationEHPNrat", "fraction", "allocationEHPNrat", 0},
    {"allocationPEPPNR", "fraction", "allocationPEPPNR", 0},
    {"allocationENR_EPHOS", "fraction", "allocationENR_EPHOS", 0},
    {"totalEllocation", "fraction", "totalEallocation", 0},
    {"allocationEPHOS", "fraction", "allocationEPHOS", 0},
    {"allocationEPP", "fraction", "allocationEPP", 2},
    {"allocationEHC", "fraction", "allocationEHC", 0},
    {"allocationENR", "fraction", "allocationENR", 0},
    {"EPP_Nsynth", "gNm-2day-1", "syn_EPP_N", 1},
    {"EPPsynth", "gCm-2day-1", "syn_EPP", 2},
    {"EHC_Nsynth", "gNm-2day-1", "syn_EHC_N", 0},
    {"EHCsynth", "gCm-2day-1", "syn_EHC", 0},
    {"ENR_Nsynth", "gNm-2day-1", "syn_ENR_N", 0},
    {"ENRsynth", "gCm-2day-1", "syn_ENR", 0},
    {"EPHOS_Nsynth", "gNm-2day-1", "syn_EPHOS_N", 0},
    {"EPHOSsynth", "gCm-2day-1", "syn_EPHOS", 0},
    {"EPP_Nbreakdn", "gNm-2day-1", "B_EPP_N", 0},
    {"EPPbreakdn", "gCm-2day-1", "B_EPP", 1},
    {"EHC_Nbreakdn", "gNm-2day-1", "B_EHC_N", 0},
    {"EHCbreakdn", "gCm-2day-1", "B_EHC", 0},
    {"ENR_Nbreakdn", "gNm-2day-1", "B_ENR_N", 0},
    {"ENRbreakdn", "gCm-2day-1", "B_ENR", 0},
    {"EPHOS_Nbreakdn", "gNm-2day-1", "B_EPHOS_N", 0},
    {"EPHOSbreakdn", "gCm-2day-1", "B_EPHOS", 0},
    {"brkdownEnztotal", "gCm-2day-1", "brkdownEnztotal", 0},
    {"brkdownEnztotal_N", "gNm-2day-1", "brkdownEnztotal_N", 0},
    {"enztoDOC", "gCm-2day-1", "enztoDOC", 0},
    {"enztoDON", "gNm-2day-1", "enztoDON", 0},
    {"enztoDON_C", "gCm-2day-1", "enztoDON_C", 0},
    {"maintresp", "gCm-2day-1", "resp_maintenance", 1},
    {"q10 microbe metab", "none", "q10R", 1},
    {"growthresp", "gCm-2day-1", "growthresp", 1},
    {"wasteresp", "gCm-2day-1", "wasteresp", 1},
    {"Nmin", "gNm-2day-1", "Nmin", 1},
    {"Pmin", "gPm-2day-1", "Pmin", 1},
    {"microbe_balanced_growth", "gCm-2day-1", "Gr_mic", 0},
    {"microbeCgrowth", "gCm-2day-1", "GC_mic", 0},
    {"microbeCUE", "fraction", "micCUE", 0},
    {"microbeNgrowth", "gCm-2day-1", "GN_mic", 0},
    {"microbePgrowth", "gCm-2day-1", "GP_mic", 0},
    {"weightedRDOC:UDOC", "none", "lambdaDOC", 0},
    {"weightedRNH4:RNH4", "none", "lambdaNH4", 0},
    {"weightedRDON:UDON", "none", "lambdaDON", 0},
    {"weightedRPO4:UPO4", "none", "lambdaPO4", 0},
    {"totalCrec", "gCm-2day-1", "reqCT_mic", 0},
    {"totalNrec", "gNm-2day-1", "reqNT_mic", 0},
    {"totalPrec", "gPm-2day-1", "reqPT_mic", 0},
    {"DOCrequirement", "gCm-2day-1", "req_mic_DOC", 0},
    {"NH4requirement", "gNm-2 day-1", "req_mic_NH4", 0},
    {"DONrequirement", "gNm-2day-1", "req_mic_DON", 0},
    {"PO4requirement", "gPm-2day-1", "req_mic_PO4", 0},
    {"mean_mic_req", "none", "PhiI", 2},
    {"Q10 mic death", "none", "q10mort", 1},
    {"microbe_Cdeath", "gCm-2day-1", "mortality_mic_C", 1},
    {"microbe_Ndeath", "gNm-2day-1", "mortality_mic_N", 0},
    {"microbe_Pdeath", "gPm-2day-1", "mortality_mic_P", 0},
    {"mictoDON", "gNm-2day-1", "mictoDON", 0},
    {"mictonrSOM_N", "gNm-2day-1", "mictonrSOM_N", 1},
    {"mictonrSOM_P", "gPm-2day-1", "mictonrSOM_P", 0},
    {"mictonrSOM", "gCm-2day-1", "mictonrSOM", 0},
    {"mictoDON_C", "gCm-2day-1", "mictoDON_C", 0},
    {"mictoDOC", "gCm-2day-1", "mictoDOC", 0},
    {"micto_hcSOM", "gCm-2day-1", "micto_hcSOM", 0},
    {"totalCrespiration", "gCm-2day-1", "totalCresp", 0},
    {"lignintocellulose", "none", "LCI", 0},
    {"newwoodbiomass", "g C m-2", "newWoodBiomass", 1},
    {"newleafbiomass", "g C m-2", "newLeafBiomass", 1},
    {"newrootbiomass", "g C m-2", "newRootBiomass", 1},
    {"plantNP_target", "none", "plantNP_target", 3},
    {"newwoodbiomass_N", "gNm-2", "newWoodBiomass_N", 1},
    {"newleafbiomass_N", "gNm-2", "newLeafBiomass_N", 0},
    {"newrootbiomass_N", "gNm-2", "newRootBiomass_N", 0},
    {"newshootbiomass_N", "gNm-2", "newShootBiomass_N", 0},
    {"newleafbiomass_P", "gPm-2", "newLeafBiomass_P", 0},
    {"newrootbiomass_P", "gPm-2", "newRootBiomass_P", 0},
    {"newshootbiomass_P", "gPm-2", "newShootBiomass_P", 0},
    {"newwoodbiomass_P", "gPm-2", "newWoodBiomass_P", 0},
    {"newRootBiomass_P_target", "gPm-2", "newRootBiomass_P_target", 0},
    {"newWoodBiomass_P_target", "gPm-2", "newWoodBiomass_P_target", 0},
    {"newleafBiomass_P_target", "gPm-2", "newLeafBiomass_P_target", 0},
    {"plantNP", "none", "plantNP", 0},
    {"plantNPimbalance", "none", "plantNPimbalance", 0},
    {"plant PHOS synth", "g C", "syn_EPHOSp", 0},
    {"plant PHOS synthN", "g N", "syn_EPHOSp_N", 0},
    {"shoottoroot biomass", "none", "shoottoroot", 1},
    {"activeroot", "m-2 m-2", "activeroot", 2},
    {"plantNH4uptake", "gNm-2day-1", "UplNH4", 4},
    {"total plantPtarget", "gPm-2day-1", "plantPtarget", 0},
    {"plantDONuptake", "gNm-2day-1", "UplDON", 2},
    {"plantPO4uptake", "gNm-2day-1", "UplPO4", 2},
    {"plantDONCuptake", "gCm-2day-1", "UplDON_C", 0},
    {"woodlitter", "g C m-2", "woodlitter", 1},
    {"woodlitter_N", "g N m-2", "woodlitter_N", 0},
    {"woodlitter_P", "g P m-2", "woodlitter_P", 0},
    {"leaflitter", "g C m-2", "leaflitter", 1},
    {"leaflitter_N", "g N m-2", "leaflitter_N", 0},
    {"leaflitter_P", "g P m-2", "leaflitter_P", 0},
    {"rootlitter", "g C m-2", "rootlitter", 2},
    {"rootlitter_N", "g N m-2", "rootlitter_N", 0},
    {"rootlitter_P", "g P m-2", "rootlitter_P", 0},
    {"NH4leaching", "gNm-2day-1", "LNH4", 1},
    {"DOCleaching", "gCm-2day-1", "LDOC", 1},
    {"DONleaching", "gNm-2day-1", "LDON", 3},
    {"PO4leaching", "gPm-2day-1", "LPO4", 1},
    {"DON_Cleaching", "gCm-2day-1", "LDON_C", 0},
    {"woodNP", "none", "woodNP", 0},
    {"leafNP", "none", "leafNP", 0},
    {"rootNP", "none", "rootNP", 0},
    {"leafCN", "gCN m-2", "leafCN", 0},
    {"rootCN", "gCN m-2", "rootCN", 0},
    {"woodCN", "gCN m-2", "woodCN", 0},
    {"microbialC:N", "gCg-1N", "MCtoMN", 0},
    {"microbialN:P", "gNg-1P", "MNtoMP", 0},
    {"DNtoDOC", "gCg-1N", "DNtoDOC", 4},
    {"retranslocationN", "gN m-2", "retransN", 4},
    {"retranslocationP", "gP m-2", "retransP", 4},
    {"plantavailableP", "gPm-2", "plantavailableP", 0},
    {"retransN_leaf", "gN m-2", "retransN_leaf", 0},
    {"retransP_leaf", "gP m-2", "retransP_leaf", 0},
    {"retransN_wood", "gN m-2", "retransN_wood", 0},
    {"retransP_wood", "gP m-2", "retransP_wood", 0},
    {"retransN_root", "gN m-2", "retransN_root", 18},
    {"EPP_N", "gNm-2", "EPP_N", 0},
    {"EPHOS_N", "gNm-2", "EPHOS_N", 0},
    {"EHC_N", "gNm-2", "EHC_N", 0},
    {"ENR_N", "gNm-2", "ENR_N", 0},
    {"mictoPO4", "g P m-2", "mictoPO4", 1},
    {"systemNP_target", "gNgP-1", "NP_target", 0},
    {"system_trueNP", "gNgP-1", "trueNP", 0},
    {"deficitDOC", "gCm-2", "deficitDOC", 0},
    {"deficitDON", "gNm-2", "deficitDON", 0},
    {"deficitDON_C", "gCm-2", "deficitDON_C", 0},
    {"deficitNH4", "gNm-2", "deficitNH4", 0},
    {"deficitPO4", "gPm-2", "deficitPO4", 0},
    {"retransP_root", "gP m-2", "retransP_root", 0},
    {"rootDOC production", "gCm-2", "rootDOC", 3},
    {"TotalP", "gPm-2", "TotalP", 0},
    {"TotalN", "gNm-2", "TotalN", 0},
};

// The rows stand in blocks, one for each process that has parameters, in the order of KProcesses.
// For example, the processes above qstar have 21 parameters together and qstar has 7, so it owns
// rows 22 to 28, from x to qmicNP. The longest block belongs to retransN_root: 18 rows, 88 to 105,
// from q10enzbrkdown to pmodulator. A new parameter goes inside the block of its process, whose
// count rises by one; the rows after it then get higher numbers, and their lines in the parameter
// file move down.
const TCatalogueEntry KParameters[] = {
    {"kmtempresponse", "unitless", "kmslope"},
    {"km0nr", "gCm-2", "km0_nr"},
    {"km0hc", "gCm-2", "km0_hc"},
    {"km0pp", "gCm-2", "km0_pp"},
    {"km0PHOS", "gPm-2", "km0_PHOS"},
    {"PDOC activation energy", "J mol-1", "Ea"},
    {"PDOC_N rate const_nr", "gCm-2day-1", "Vmax0_nr"},
    {"PDOC_N rate const_hc", "gCm-2day-1", "Vmax0_hc"},
    {"PDOC_N rate const_pp", "gCm-2day-1", "Vmax0_pp"},
    {"PPO4_P rate const_pp", "gPm-2day-1", "Vmax0_PHOS"},
    {"PHOS activation energy", "J mol-1", "Eaphos"},
    {"C:N DONpp", "g C g-1 N", "qDONpp"},
    {"kmuptakeslope", "g m-2 degree-1", "kmuptakeslope"},
    {"kmuptake0_DOC", "g m-2", "kmuptake0_DOC"},
    {"kmuptake0_PO4", "g m-2", "kmuptake0_PO4"},
    {"Q10Ubelow0", "none", "Q10Ubelow0"},
    {"UDOC rate const", "g C day-1", "rUDOC"},
    {"uptake exponent", "none", "lambda"},
    {"UDON rate const", "gNm-2day-1", "rUDON"},
    {"UNH4 rate const", "gNm-2 day", "rUNH4"},
    {"UPO4 rate const", "gPm-2 day", "rUPO4"},
    {"C:N acclimation const", "none", "x"},
    {"qmin", "C:N", "qmin"},
    {"qmax", "C:N", "qmax"},
    {"qnorm", "C:N", "qnorm"},
    {"qstar_rate", "none", "gamma3"},
    {"qnorm_modifier", "none", "qnormmodifier"},
    {"qmicNP", "none", "qmicNP"},
    {"alpha1", "gCgNm-2", "alpha1"},
    {"alloparam1", "none", "gamma1"},
    {"alpha2", "none", "alpha2"},
    {"alloparam2", "gNm-2", "gamma2"},
    {"C:N enzymes", "g C g-1 N", "qENZ"},
    {"Rate of enzy synthesis", "g C day-1", "rateEnzSynth"},
    {"q10 enzyme synth", "g C g-1 N", "q10enz"},
    {"enzyme breakdown rate const", "day-1", "rB_ENZ"},
    {"resp rate constant", "day-1", "resp_mic"},
    {"Q10Rbelow0", "none", "Q10Rbelow0"},
    {"growth rate constant", "day-1", "growthresprate"},
    {"waste rate constant", "day-1", "wasteresprate"},
    {"N mineralization rate", "day-1", "rNmin"},
    {"P mineralization rate", "day-1", "rPmin"},
    {"Acclim rate const", "day-1", "gamma_mic"},
    {"minimum effort", "fraction", "Vmin"},
    {"q10mortality", "none", "q10mortality"},
    {"mic death rate constant", "gC m-2 day-1", "mort"},
    {"deathDONfrac", "fraction", "deathDONfrac"},
    {"stemC:N", "gC g-1N", "qwood"},
    {"leafC:N", "gC g-1N", "qleaf"},
    {"rootC:N", "gC g-1N", "qroot"},
    {"wood C:P target", "gC g-1P", "qwoodP"},
    {"leaf C:P target", "gC g-1P", "qleafP"},
    {"root C:P target", "gC g-1P", "qrootP"},
    {"percentleaf", "none", "percentleaf"},
    {"shoottoroot allocation", "none", "qShootToRoot"},
    {"active_rootbiomass:total", "none", "activetototalroot"},
    {"rootSA:active", "m-2 g-1", "rootSAtoactive"},
    {"plant NH4 uptake rate", "none", "plantuptakerateNH4"},
    {"plant uptake q10", "none", "q10plant"},
    {"km plant uptake NH4", "g N m-2", "kmuptakeplantNH4"},
    {"switch", "none", "switch"},
    {"plant DON uptake rate", "none", "plantuptakerateDON"},
    {"km plant uptake DON", "g N m-2", "kmuptakeplantDON"},
    {"plant PO4 uptake rate", "none", "plantuptakeratePO4"},
    {"km plant uptake PO4", "g P m-2", "kmuptakeplantPO4"},
    {"woodLitterRate", "none", "woodLitterRate"},
    {"leafLitterRate", "none", "leafLitterRate"},
    {"rootLitterRate", "none", "rootLitterRate"},
    {"q10litter", "none", "q10litter"},
    {"NH4 leach rate", "day-1", "rLNH4"},
    {"DOC leach rate", "day-1", "rLDOC"},
    {"DON leach rate", "day-1", "rLDON"},
    {"fractavailable", "none", "fractavailable"},
    {"fractavailableP", "none", "fractavailableP"},
    {"PO4 leach rate", "day-1", "rLPO4"},
    {"kmuptake0_DON", "g m-2", "kmuptake0_DON"},
    {"kmuptake0_NH4", "g m-2", "kmuptake0_NH4"},
    {"MCtoMNcrit", "none", "MCtoMNcrit"},
    {"CNexp", "none", "CNexp"},
    {"qLeaflitter", "CN", "qLeaflitter"},
    {"qRootlitter", "CN", "qRootlitter"},
    {"qWoodlitter", "CN", "qWoodlitter"},
    {"retrans_param", "none", "retrans_param"},
    {"qLeaflitterP", "CP", "qLeaflitterP"},
    {"qRootlitterP", "CP", "qRootlitterP"},
    {"qWoodlitterP", "CP", "qWoodlitterP"},
    {"retrans_paramP", "none", "retrans_paramP"},
    {"q10enzbrkdown", "none", "q10enzbrkdown"},
    {"gamma6", "none", "gamma6"},
    {"gamma7", "none", "gamma7"},
    {"alpha7", "none", "alpha7"},
    {"gamma8", "none", "gamma8"},
    {"alpha8", "none", "alpha8"},
    {"leafmin", "none", "leafmin"},
    {"leafmax", "none", "leafmax"},
    {"Syst NP dmnd rat", "none", "NPsystRat"},
    {"plant PHOS synth rat", "g C day-1", "ratePlantEnzSynth"},
    {"MN MP imbalance EEA ratio", "none", "gamma10"},
    {"Plant NP correction exp", "none", "CorrExp"},
    {"alpha9", "none", "alpha9"},
    {"gamma9", "none", "gamma9"},
    {"alpha10", "none", "alpha10"},
    {"gamma11", "none", "gamma11"},
    {"alpha11", "none", "alpha11"},
    {"pmodulator", "none", "pmodulator"},
    {"deathPO4frac", "none", "deathPO4frac"},
    {"DOCfrac", "gCgCday-1", "DOCfrac"},
    {"q10exhude", "unitless", "q10exhude"},
    {"EnzMet C Cost", "multiplier", "EnzMetCost"},
};

constexpr std::int32_t KNumDrive = 6;
// Also the offset of the processes: slots 1 to 33 of proc are the derivatives and 34 to 201 the
// processes. One more state would move every process up by one, km_nr from 34 to 35.
constexpr std::int32_t KNumState = 33;
constexpr std::int32_t KNumModelProcesses = 168;

// The array sizes come from the initialisers, so a row added or removed without its count stops
// the build here, before a loop in Counts could miss a row or read past the table.
static_assert(std::size(KDrivers) == KNumDrive);
static_assert(std::size(KStates) == KNumState);
static_assert(std::size(KProcesses) == KNumModelProcesses);
// The length must also equal the sum of the Parameters column in KProcesses, because Counts copies
// as many rows as the processes claim. This line compares the length only, so a new parameter
// needs its row, the count of its process and this number changed together.
static_assert(std::size(KParameters) == 109);

} // namespace

// Builds the text from the tables above and not from the host's arrays, so it works whether or not
// Counts has run. For a state slot the result agrees with the Symbol and Name that Counts gives
// that slot; a change of the wording in one place needs the same change in the other.
std::string ProcessLabel(std::int32_t index) {
    if (index >= 1 && index <= KNumState) {
        const TCatalogueEntry& state = KStates[index - 1];
        // Index 1 gives "dppSOMdt (dpolyphenolic SOMdt)". The explicit std::string is needed
        // because two plain character pointers cannot be joined with +.
        return std::string("d") + state.Symbol + "dt (d" + state.Name + "dt)";
    }
    if (index > KNumState && index <= KNumState + KNumModelProcesses) {
        // Index 34 gives row 0, "km_nr (DOCnrprodhalfsat)", and index 201 gives row 167, "TotalN
        // (TotalN)".
        const TProcessEntry& process = KProcesses[index - KNumState - 1];
        return std::string(process.Symbol) + " (" + process.Name + ")";
    }
    // Reached for 0, for negative numbers and for numbers above 201. No return follows, so the
    // function relies on this call not coming back.
    ThrowRangeError(index, 1, KNumState + KNumModelProcesses);
}

// The number of parameters owned by the processes before processNum, which is also the offset of
// its own block. For Vmax_nr, process 38, the processes 34 to 37 have 2 + 1 + 1 + 1 = 5, so its
// block starts at parameter 6. The derivative slots are left out because they own no parameters,
// and for processNum up to numState + 1 the loop does not run and the result is 0.
std::int32_t ParCount(const ProcessArray& proc, std::int32_t numState, std::int32_t processNum) {
    std::int32_t count = 0;
    for (std::int32_t i = numState + 1; i <= processNum - 1; ++i) count += proc[i].Parameters;
    return count;
}

// Fills the definition and the four arrays in an order that later steps depend on. The states come
// first because the derivative slots are named after them; the processes are filled in rising
// order because ParCount adds up the counts of those already done; the parameter total comes last,
// once the derivative slots have a count of 0. A state's Value, HoldConstant and Reset and a
// parameter's Value are not set here.
void Counts(TModelDef& modelDef, DriveArray& drive, StateArray& stat, ProcessArray& proc,
            ParamArray& par) {
    modelDef.ModelName = "Fenwort";
    // ReadParamFile refuses a file whose version is not exactly this text, while blanks and letter
    // case in the model's name do not matter. Because the file is read by position, a change in
    // the order of the states or parameters needs a new version here. The text must fit in 25
    // characters and contain no blank, since the reader cuts the version at the first one.
    modelDef.VersionNumber = "13.1";
    modelDef.TimeUnit = "days";
    modelDef.ContactPerson = "The Fenwort model maintainers";
    modelDef.ContactAddress1 = "Soil and plant ecosystem modelling";
    modelDef.ContactAddress2 = "Carbon, nitrogen and phosphorus cycling";
    modelDef.ContactAddress3 = "Distributed with Orvane";

    modelDef.NumState = KNumState;
    for (std::int32_t i = 1; i <= KNumState; ++i) {
        const TCatalogueEntry& entry = KStates[i - 1];
        stat[i].Name = entry.Name;
        stat[i].Units = entry.Units;
        stat[i].Symbol = entry.Symbol;
    }

    // 33 + 168 = 201. NumState has to be set before this line and the loop below, which use it as
    // the offset.
    modelDef.NumProcess = modelDef.NumState + KNumModelProcesses;
    for (std::int32_t k = 1; k <= KNumModelProcesses; ++k) {
        const std::int32_t current = modelDef.NumState + k;
        const TProcessEntry& entry = KProcesses[k - 1];
        proc[current].Name = entry.Name;
        proc[current].Units = entry.Units;
        proc[current].Symbol = entry.Symbol;
        proc[current].Parameters = entry.Parameters;
        proc[current].PType = ProcessType::ptGroup1;
        // The parameters follow their process; ParCount sees the Parameters just set.
        const std::int32_t npar = ParCount(proc, modelDef.NumState, current);
        // Does nothing for a count of 0. For Vmax_nr, npar is 5, so KParameters[5] and
        // KParameters[6], Ea and Vmax0_nr, go to par[6] and par[7]. The blocks follow one another
        // without gap or overlap, so the processes together fill par[1] to par[109].
        for (std::int32_t j = 1; j <= entry.Parameters; ++j) {
            const TCatalogueEntry& p = KParameters[npar + j - 1];
            // WriteParamFile cuts names to 25 characters, so "enzyme breakdown rate const" appears
            // in the file as "enzyme breakdown rate con". Reading is not affected, as it takes
            // parameters by position.
            par[npar + j].Name = p.Name;
            par[npar + j].Units = p.Units;
            par[npar + j].Symbol = p.Symbol;
        }
    }

    modelDef.NumDrive = KNumDrive;
    for (std::int32_t i = 1; i <= KNumDrive; ++i) {
        drive[i].Name = KDrivers[i - 1].Name;
        drive[i].Units = KDrivers[i - 1].Units;
        drive[i].Symbol = KDrivers[i - 1].Symbol;
    }

    // One derivative slot per state: Proc[i] holds the time derivative of Stat[i].
    for (std::int32_t i = 1; i <= modelDef.NumState; ++i) proc[i].Name = "d" + stat[i].Name + "dt";
    // The suffix is joined without a blank: "gCm-2" becomes "gCm-2t-1" and "fraction" becomes
    // "fractiont-1".
    for (std::int32_t i = 1; i <= modelDef.NumState; ++i) proc[i].Units = stat[i].Units + "t-1";
    for (std::int32_t i = 1; i <= modelDef.NumState; ++i)
        proc[i].Symbol = "d" + stat[i].Symbol + "dt";
    // The 0 is needed by the total below, which runs over the derivative slots as well; ParCount
    // skips them.
    for (std::int32_t i = 1; i <= modelDef.NumState; ++i) {
        proc[i].Parameters = 0;
        proc[i].PType = ProcessType::ptGroup1;
    }

    // The loop adds to NumParam, so it has to start from 0; the result is 109. ReadParamFile takes
    // NumState and NumParam as the numbers of body lines to expect, so a written file has 1 + 33 +
    // 109 + 1 = 144 lines, counting the header and the residual line.
    modelDef.NumParam = 0;
    for (std::int32_t i = 1; i <= modelDef.NumProcess; ++i) modelDef.NumParam += proc[i].Parameters;
}

} // namespace orvane
