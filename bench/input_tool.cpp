// orvane_bench_input: prints the parameter file and the driver file of the first example run
// of the benchmarks (writing the fixture's parameter file first when the repository has no
// examples), one a line, for scripts/bench.
#include "support/benchinput.h"

#include <exception>
#include <iostream>

int main() {
    try {
        const orvane::bench::TExampleRun& run = orvane::bench::ExampleRuns().front();
        std::cout << run.ParamFile << "\n" << run.DriverFile << "\n";
    } catch (const std::exception& e) {
        std::cerr << "orvane_bench_input: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
