#pragma once

namespace orvane::bench {

// Registers BM_ExampleRun/<driver file> for each example run (see ExampleRuns).
void RegisterExampleRunBenchmarks();
// Registers BM_AnalysisRun/<driver file> and BM_AnalysisThreads/<driver file>/<threads>: the
// runs of an analysis on the example (bench/analysis/analysis_bench.cpp).
void RegisterAnalysisBenchmarks();

} // namespace orvane::bench
