#pragma once

namespace orvane::bench {

// Registers BM_ExampleRun/<driver file> for each example run (see ExampleRuns).
void RegisterExampleRunBenchmarks();

} // namespace orvane::bench
