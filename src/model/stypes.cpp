/*
 * Raises the index errors of the fixed arrays, fills a new model state through Counts, and finds a
 * symbol's table index by a linear scan bounded by the counts in ModelDef.
 */
#include "model/stypes.h"

#include "model/equations.h"

namespace orvane {

void ThrowRangeError(int index, int low, int high) {
    throw ERangeError("Range check error: index " + std::to_string(index) + " is outside " +
                      std::to_string(low) + ".." + std::to_string(high));
}

TModelState::TModelState() {
    Counts(ModelDef, Drive, Stat, Proc, Par);
}

std::int32_t GetArrayIndex(const TModelState& state, TVarType varType, const std::string& symbol) {
    const TModelDef& def = state.ModelDef;
    // Table indices start at 1, so 0 can mean no match. The loops don't stop at a hit, so a later
    // duplicate wins: a symbol at 2 and 5 gives 5.
    std::int32_t found = 0;
    switch (varType) {
    case TVarType::vtDriver:
        for (std::int32_t i = 1; i <= def.NumDrive; ++i)
            if (state.Drive[i].Symbol == symbol) found = i;
        break;
    case TVarType::vtState:
        for (std::int32_t i = 1; i <= def.NumState; ++i)
            if (state.Stat[i].Symbol == symbol) found = i;
        break;
    case TVarType::vtParameter:
        for (std::int32_t i = 1; i <= def.NumParam; ++i)
            if (state.Par[i].Symbol == symbol) found = i;
        break;
    case TVarType::vtProcess:
        for (std::int32_t i = def.NumState; i <= def.NumProcess; ++i)
            if (state.Proc[i].Symbol == symbol) found = i;
        break;
    }
    if (found == 0) throw ESymbolError("Could not find symbol, " + symbol + " in array.");
    return found;
}

} // namespace orvane
