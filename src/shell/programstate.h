// The state of one desktop program: what the windows share. The application creates one at
// start-up and hands it to every window; nothing of it lives in a global.
#pragma once

#include "files/fileio.h"
#include "model/stypes.h"
#include "run/outputtable.h"

namespace orvane {

class TProgramState : public TModelState {
public:
    TProgramState();

    // The output table that runs fill and the display window shows.
    TOutputTable Table;
    // The lines of the current driver file (the template of a new one until a file is loaded)
    // and the driver lookup that reads them.
    TDriverList DriverList;
    TDriverLookup Lookup;
    // The states at the start of the last run: the values that reset states return to.
    StateArray InitialStates;
    // The total residual carried by the parameter file, written back with it.
    double CurrentResid = 0.0;
    // The output table was flushed to the output file during the last run because of its size.
    bool LargeOutput = false;
    // Open the chart after every run (the Output menu's AutoChart item).
    bool AutoShowChart = false;
};

} // namespace orvane
