/*
 * Pins down the model's built-in tables of drivers, states, processes and parameters: their sizes,
 * names, units and symbols, and how they refer to one another. The tables are read straight from a
 * newly constructed TModelState, so construction alone must fill them. Processes 1 to 33 are the
 * derivatives of the states with the same index, and parameters are stored in one run, ordered by
 * the process they belong to. A change to the catalogue therefore usually has to be matched here.
 */
#include "model/equations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

namespace orvane {
namespace {

class Catalogue : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so changes made to S in one test cannot reach
    // another.
    std::unique_ptr<TModelState> S = std::make_unique<TModelState>();
};

TEST_F(Catalogue, ModelDefinition) {
    const TModelDef& d = S->ModelDef;
    EXPECT_EQ(d.ModelName, "Fenwort");
    EXPECT_EQ(d.VersionNumber, "13.1");
    EXPECT_EQ(d.TimeUnit, "days");
    EXPECT_EQ(d.NumDrive, 6);
    EXPECT_EQ(d.NumState, 33);
    EXPECT_EQ(d.NumProcess, 201);
    EXPECT_EQ(d.NumParam, 109);
    EXPECT_FALSE(d.ContactPerson.empty());
}

TEST_F(Catalogue, ParCountGivesTheParameterPositionOfEachProcess) {
    // The position is the number of parameters that come before the process's own. Process 185 has
    // position 87 and 18 parameters, so it owns 88 to 105, and process 186 continues from 105.
    // Derivative slots own none and give 0.
    const std::pair<int, int> cases[] = {{34, 0},    {35, 2},    {62, 28},   {185, 87}, {186, 105},
                                         {199, 106}, {200, 109}, {201, 109}, {1, 0},    {33, 0}};
    for (const auto& [process, expected] : cases)
        EXPECT_EQ(ParCount(S->Proc, S->ModelDef.NumState, process), expected) << process;
}

TEST_F(Catalogue, ParametersBelongToTheirProcesses) {
    EXPECT_EQ(S->Par[109].Name, "EnzMet C Cost");
    EXPECT_EQ(S->Par[109].Symbol, "EnzMetCost");
    EXPECT_EQ(S->Proc[185].Symbol, "retransN_root");
    EXPECT_EQ(S->Proc[185].Parameters, 18);
    EXPECT_EQ(S->Par[88].Symbol, "q10enzbrkdown");
    EXPECT_EQ(S->Par[105].Symbol, "pmodulator");
    int largest = 0;
    for (int p = 1; p <= S->ModelDef.NumProcess; ++p)
        largest = std::max(largest, S->Proc[p].Parameters);
    EXPECT_EQ(largest, 18);
}

TEST_F(Catalogue, DerivativeSlotsAreNamedAfterTheirStates) {
    EXPECT_EQ(S->Proc[1].Name, "dpolyphenolic SOMdt");
    EXPECT_EQ(S->Proc[1].Units, "gCm-2t-1");
    EXPECT_EQ(S->Proc[1].Symbol, "dppSOMdt");
    EXPECT_EQ(S->Proc[33].Name, "dtotalplantNuptakedt");
    EXPECT_EQ(S->Proc[33].Units, "gNm-2t-1");
    // State 33 has the same text for name and symbol, so its derivative slot does too.
    EXPECT_EQ(S->Proc[33].Symbol, S->Proc[33].Name);
    for (int i = 1; i <= 33; ++i) {
        EXPECT_EQ(S->Proc[i].Name, "d" + S->Stat[i].Name + "dt");
        EXPECT_EQ(S->Proc[i].Units, S->Stat[i].Units + "t-1");
        EXPECT_EQ(S->Proc[i].Symbol, "d" + S->Stat[i].Symbol + "dt");
        EXPECT_EQ(S->Proc[i].Parameters, 0);
    }
}

// The label of a process in messages is its symbol and its name in the table, derivatives
// included; an index outside the table is a range error.
TEST_F(Catalogue, ProcessLabelsAreTheTablesSymbolsAndNames) {
    // ProcessLabel is given only an index, not the model state, so its texts have to be checked
    // against the tables for the whole range.
    for (int i = 1; i <= S->ModelDef.NumProcess; ++i)
        EXPECT_EQ(ProcessLabel(i), S->Proc[i].Symbol + " (" + S->Proc[i].Name + ")");
    EXPECT_EQ(ProcessLabel(56), "UDOC (microbialDOCuptake)");
    EXPECT_THROW(ProcessLabel(0), ERangeError);
    EXPECT_THROW(ProcessLabel(S->ModelDef.NumProcess + 1), ERangeError);
}

// Spacing and spelling differ between similar entries, as in the name and symbol of process 67.
// The texts are compared as they stand, so tidying one up fails here.
TEST_F(Catalogue, IrregularTextsAreKeptLiterally) {
    EXPECT_EQ(S->Stat[25].Units, "gC m-2");
    EXPECT_EQ(S->Stat[27].Units, "gCm-2");
    EXPECT_EQ(S->Proc[67].Name, "totalEllocation");
    EXPECT_EQ(S->Proc[67].Symbol, "totalEallocation");
    EXPECT_EQ(S->Proc[112].Units, "gNm-2 day-1");
    EXPECT_EQ(S->Drive[6].Name, "PO4driver");
    EXPECT_EQ(S->Proc[34].Symbol, "km_nr");
    EXPECT_EQ(S->Proc[201].Name, "TotalN");
}

TEST_F(Catalogue, SymbolsAreUniqueWithoutRegardToCase) {
    std::set<std::string> seen;
    auto add = [&](const std::string& symbol) {
        std::string lower = symbol;
        // The lambda takes unsigned char because std::tolower is undefined for negative values
        // other than EOF.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_FALSE(symbol.empty());
        EXPECT_TRUE(seen.insert(lower).second) << "duplicate symbol " << symbol;
    };
    for (int i = 1; i <= S->ModelDef.NumDrive; ++i) add(S->Drive[i].Symbol);
    for (int i = 1; i <= S->ModelDef.NumState; ++i) add(S->Stat[i].Symbol);
    for (int i = 1; i <= S->ModelDef.NumProcess; ++i) add(S->Proc[i].Symbol);
    for (int i = 1; i <= S->ModelDef.NumParam; ++i) add(S->Par[i].Symbol);
    // Drivers, states, processes and parameters share one set, so a symbol may not recur even in
    // another table. The sum also fails if a table changes size.
    EXPECT_EQ(seen.size(), 6u + 201u + 109u + 33u);
}

TEST_F(Catalogue, CountsAgainRebuildsIdenticalTablesAndLeavesValues) {
    auto again = std::make_unique<TModelState>(*S);
    // A value that differs from the initial one shows whether Counts overwrites it.
    again->Par[5].Value = 3.0;
    Counts(again->ModelDef, again->Drive, again->Stat, again->Proc, again->Par);
    EXPECT_EQ(again->ModelDef, S->ModelDef);
    EXPECT_EQ(again->Stat, S->Stat);
    EXPECT_EQ(again->Proc, S->Proc);
    EXPECT_EQ(again->Par[5].Value, 3.0);
    // The value goes back to 0.0 so that the whole parameter tables can be compared.
    again->Par[5].Value = 0.0;
    EXPECT_EQ(again->Par, S->Par);
    // Slots above the last parameter, from 110 to MaxParam, must stay unnamed.
    for (int i = S->ModelDef.NumParam + 1; i <= MaxParam; ++i) EXPECT_TRUE(S->Par[i].Name.empty());
}

} // namespace
} // namespace orvane
