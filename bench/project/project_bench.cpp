// Projects: an afternoon's work (five kept runs of the ten-year example, 3 651 rows of 208
// columns each, with the current run) saved to a project and read back. Saving happens on
// the desktop program's Save and, in the background, for each recovery copy.
#include "project/project.h"
#include "support/benchinput.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace orvane {
namespace {

std::unique_ptr<TSession> Afternoon() {
    const bench::TExampleRun& example = bench::ExampleRuns().front();
    auto session = std::make_unique<TSession>();
    session->OpenParamFile(example.ParamFile);
    session->OpenDriverFile(example.DriverFile);
    TRunSettings settings;
    settings.Time_Start = example.Time_Start;
    settings.Time_Stop = example.Time_Stop;
    settings.RunOptions = session->Options();
    settings.RunOptions.OutputFile = false;
    if (example.RepeatDriveTime > 0) {
        settings.RunOptions.NormalRun = false;
        settings.RunOptions.RepeatDrivers = true;
        settings.RunOptions.RepeatDriveTime = example.RepeatDriveTime;
    }
    session->ApplyRunSettings(settings);
    for (int k = 0; k < 5; ++k) {
        session->SetParameter(1, session->State().Par[1].Value * 1.1);
        session->Run();
        session->KeepRun();
    }
    return session;
}

std::string ProjectFile() {
    return (std::filesystem::temp_directory_path() / "orvane-bench.orvane").string();
}

void BM_SaveProject(benchmark::State& state) {
    const auto session = Afternoon();
    const TProject project = ProjectOf(*session);
    for (auto _ : state) SaveProject(ProjectFile(), project);
    state.counters["MiB"] =
        static_cast<double>(std::filesystem::file_size(ProjectFile())) / 1048576.0;
}

void BM_OpenProject(benchmark::State& state) {
    const auto session = Afternoon();
    SaveProject(ProjectFile(), ProjectOf(*session));
    for (auto _ : state) {
        TSession opened;
        benchmark::DoNotOptimize(OpenProject(opened, ReadProject(ProjectFile())));
    }
}

BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvane
