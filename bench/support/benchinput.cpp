#include "support/benchinput.h"

#include "files/fileio.h"
#include "model/numtext.h"
#include "support/fenwort_fixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orvane::bench {

namespace {

namespace fs = std::filesystem;

const fs::path SourceDir = ORVANE_SOURCE_DIR;

// The time of the driver file's last row: the length of the series.
double SeriesLength(const std::string& driverFile) {
    TDriverList lines;
    if (!OpenDriverFile(driverFile, lines) || lines.size() < 3)
        throw std::runtime_error("no driver rows in " + driverFile);
    const std::vector<std::string> fields = SplitDriverLine(lines.back());
    return std::fabs(static_cast<double>(StrToInt(fields.at(0))));
}

// The only file in `folder` whose name ends with `extension`; empty when there are none
// or several.
fs::path OnlyFile(const fs::path& folder, const std::string& extension) {
    std::error_code ec;
    fs::path found;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) {
            found = entry.path();
            ++count;
        }
    }
    return count == 1 ? found : fs::path();
}

TExampleRun FindExampleRun() {
    TExampleRun run;
    const char* params = std::getenv("ORVANE_BENCH_PARAMS");
    const char* drivers = std::getenv("ORVANE_BENCH_DRIVERS");
    if (params != nullptr && drivers != nullptr) {
        run.ParamFile = params;
        run.DriverFile = drivers;
        run.FromExamples = true;
        run.Description = fs::path(run.ParamFile).filename().string();
    } else {
        const fs::path par = OnlyFile(SourceDir / "examples", ".par");
        const fs::path drr = OnlyFile(SourceDir / "examples", ".drr");
        if (!par.empty() && !drr.empty()) {
            run.ParamFile = par.string();
            run.DriverFile = drr.string();
            run.FromExamples = true;
            run.Description = "examples/" + par.filename().string();
        }
    }
    if (!run.FromExamples) {
        run.ParamFile = (fs::temp_directory_path() / "orvane-bench-fixture.par").string();
        WriteFixtureParamFile(run.ParamFile);
        run.DriverFile = (SourceDir / "tests" / "data" / "seattle_2012_2015.drr").string();
        run.Time_Stop = 365.0;
        run.Description = "fixture, 1 year";
    }
    run.RepeatDriveTime = SeriesLength(run.DriverFile);
    return run;
}

} // namespace

const TExampleRun& ExampleRun() {
    static const TExampleRun run = FindExampleRun();
    return run;
}

void WriteFixtureParamFile(const std::string& fileName) {
    auto state = std::make_unique<TModelState>();
    test::FillFenwortFixture(*state);
    WriteParamFile(*state, fileName, 0.0);
}

} // namespace orvane::bench
