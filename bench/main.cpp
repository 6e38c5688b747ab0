// The benchmark program: Google Benchmark's own main, with the example runs registered
// first (they depend on the files in examples/).
#include "run/run_bench.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        orvane::bench::RegisterExampleRunBenchmarks();
        orvane::bench::RegisterAnalysisBenchmarks();
    } catch (const std::exception& e) {
        std::cerr << "orvane_bench: the example runs: " << e.what() << "\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
