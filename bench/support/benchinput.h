// The input of the run benchmarks: the example parameter and driver files from the
// repository's examples/ folder, or, while there are none, a stand-in made of the test
// fixture's values and the Seattle drivers of the tests.
#pragma once

#include <string>
#include <vector>

namespace orvane::bench {

struct TExampleRun {
    std::string Name; // the driver file's name, or what stands in for the example
    std::string ParamFile;
    std::string DriverFile;
    double Time_Start = 1.0;
    double Time_Stop = 3650.0;    // daily time step: one pass a day
    double RepeatDriveTime = 0.0; // the length of the driver series
    bool FromExamples = false;    // false: the fixture stand-in
    double Years() const { return (Time_Stop + 1.0 - Time_Start) / 365.0; }
};

// The ten-year example runs, days 1 to 3650 with daily output, the drivers repeated after
// their last row: the only parameter file of examples/ with each driver file there, in the
// order of their names. ORVANE_BENCH_PARAMS and ORVANE_BENCH_DRIVERS name other files. When
// examples/ holds no such files, the one run is a stand-in: the fixture's values written to a
// temporary parameter file and the tests' Seattle drivers, for one year only (the fixture's
// microbes die out in its second year).
const std::vector<TExampleRun>& ExampleRuns();

// Writes the test fixture's parameter and state values as a parameter file.
void WriteFixtureParamFile(const std::string& fileName);

} // namespace orvane::bench
