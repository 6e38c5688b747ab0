/*
 * Decides which runs the benchmarks time. The sources are tried in order: files named by the
 * environment, then the examples folder, then a fixture written to the temporary folder. Each
 * choice goes through Run, which reads the driver file for its length, so an unreadable driver
 * file ends the search with an exception. The list is built at the first call of ExampleRuns and
 * kept.
 */
#include "support/benchinput.h"

#include "files/fileio.h"
#include "model/numtext.h"
#include "support/fenwort_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace orvane::bench {

namespace {

namespace fs = std::filesystem;

const fs::path SourceDir = ORVANE_SOURCE_DIR;

// The time of the driver file's last row: the length of the series.
double SeriesLength(const std::string& driverFile) {
    // Two heading lines come before the rows, so a usable list has at least three lines.
    TDriverList lines;
    if (!OpenDriverFile(driverFile, lines) || lines.size() < 3)
        throw std::runtime_error("no driver rows in " + driverFile);
    const std::vector<std::string> fields = SplitDriverLine(lines.back());
    // A row's time may carry a minus sign: a last row of -45 gives a length of 45.
    return std::fabs(static_cast<double>(StrToInt(fields.at(0))));
}

// The files in `folder` whose names end with `extension`, by name.
std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> files;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == extension)
            files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the runs in the same order everywhere.
    std::sort(files.begin(), files.end());
    return files;
}

TExampleRun Run(const fs::path& paramFile, const fs::path& driverFile, bool fromExamples) {
    TExampleRun run;
    run.Name = driverFile.stem().string();
    run.ParamFile = paramFile.string();
    run.DriverFile = driverFile.string();
    run.FromExamples = fromExamples;
    run.RepeatDriveTime = SeriesLength(run.DriverFile);
    return run;
}

std::vector<TExampleRun> FindExampleRuns() {
    const char* params = std::getenv("ORVANE_BENCH_PARAMS");
    const char* drivers = std::getenv("ORVANE_BENCH_DRIVERS");
    // Both variables are needed; one alone is ignored.
    if (params != nullptr && drivers != nullptr) return {Run(params, drivers, true)};

    const std::vector<fs::path> parFiles = FilesIn(SourceDir / "examples", ".par");
    const std::vector<fs::path> drrFiles = FilesIn(SourceDir / "examples", ".drr");
    if (parFiles.size() == 1 && !drrFiles.empty()) {
        std::vector<TExampleRun> runs;
        for (const fs::path& drr : drrFiles) runs.push_back(Run(parFiles[0], drr, true));
        return runs;
    }

    const fs::path fixture = fs::temp_directory_path() / "orvane-bench-fixture.par";
    WriteFixtureParamFile(fixture.string());
    TExampleRun run = Run(fixture, SourceDir / "tests" / "data" / "seattle_2012_2015.drr", false);
    run.Name = "fixture_1_year";
    // With Time_Start at 1, Years() gives (365 + 1 - 1) / 365 = 1.
    run.Time_Stop = 365.0;
    return {run};
}

} // namespace

const std::vector<TExampleRun>& ExampleRuns() {
    static const std::vector<TExampleRun> runs = FindExampleRuns();
    return runs;
}

void WriteFixtureParamFile(const std::string& fileName) {
    auto state = std::make_unique<TModelState>();
    test::FillFenwortFixture(*state);
    WriteParamFile(*state, fileName, 0.0);
}

} // namespace orvane::bench
