// Replays every input that once broke a file reader (fuzz/regressions/<target>/) and the
// fuzz targets' seed inputs (fuzz/corpus/<target>/) through the code the fuzz targets
// run: each input must read or fail with one of the program's errors, and keep every
// promise the readers make (see fuzz/readers.h).
#include "readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;

using TExercise = std::function<void(std::string_view, const fuzz::TScratch&)>;

const std::map<std::string, TExercise>& Targets() {
    static const std::map<std::string, TExercise> targets = {
        {"fuzz_paramfile", fuzz::ExerciseParamFile},
        {"fuzz_driverfile", fuzz::ExerciseDriverFile},
        {"fuzz_outputfile", fuzz::ExerciseOutputFile},
        {"fuzz_observations", fuzz::ExerciseObservationFile},
    };
    return targets;
}

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Replays every file of the folder; a folder that is missing or holds no file fails, since
// then nothing would be replayed at all.
void Replay(const std::string& target, const fs::path& folder) {
    const std::vector<fs::path> files = FilesIn(folder);
    ASSERT_FALSE(files.empty()) << folder << " is missing or holds no input";
    const fuzz::TScratch scratch;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        try {
            Targets().at(target)(ReadBytes(file), scratch);
        } catch (const fuzz::TFuzzFailure& failure) {
            ADD_FAILURE() << failure.What;
        }
    }
}

class FuzzInputs : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzInputs, RegressionsReadOrFailWithTheProgramsErrors) {
    Replay(GetParam(), fs::path(ORVANE_FUZZ_DIR) / "regressions" / GetParam());
}

TEST_P(FuzzInputs, SeedsReadOrFailWithTheProgramsErrors) {
    Replay(GetParam(), fs::path(ORVANE_FUZZ_DIR) / "corpus" / GetParam());
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs,
                         ::testing::Values("fuzz_paramfile", "fuzz_driverfile", "fuzz_outputfile",
                                           "fuzz_observations"),
                         [](const auto& info) { return info.param; });

TEST(FuzzRegressions, EveryFolderBelongsToATarget) {
    const fs::path root = fs::path(ORVANE_FUZZ_DIR) / "regressions";
    ASSERT_TRUE(fs::is_directory(root)) << root;
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_TRUE(entry.is_directory() && Targets().contains(entry.path().filename().string()))
            << entry.path();
}

} // namespace
} // namespace orvane
