// The input of the run benchmarks: the example parameter and driver files from the
// repository's examples/ folder, or, while there are none, a stand-in made of the test
// fixture's values and the Seattle drivers of the tests.
#pragma once

#include <string>

namespace orvane::bench {

struct TExampleRun {
    std::string ParamFile;
    std::string DriverFile;
    double Time_Start = 1.0;
    double Time_Stop = 3650.0;    // daily time step: one pass a day
    double RepeatDriveTime = 0.0; // the length of the driver series
    bool FromExamples = false;    // false: the fixture stand-in
    std::string Description;      // what the input is, for the benchmark's label
    double Years() const { return (Time_Stop + 1.0 - Time_Start) / 365.0; }
};

// The ten-year example run, days 1 to 3650 with daily output and repeated drivers.
// ORVANE_BENCH_PARAMS and ORVANE_BENCH_DRIVERS name other files. Without them the files
// are the only .par and the only .drr file in examples/; when examples/ holds no such
// pair, the fixture's values are written to a temporary parameter file and the run is
// shortened to one year, because the fixture's microbes die out in the second year.
const TExampleRun& ExampleRun();

// Writes the test fixture's parameter and state values as a parameter file.
void WriteFixtureParamFile(const std::string& fileName);

} // namespace orvane::bench
