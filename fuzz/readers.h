// Drives the file readers with arbitrary bytes: what the libFuzzer targets run for each
// input and what the unit tests replay for every input kept in fuzz/regressions/.
// An error the readers raise (anything derived from std::exception) is an expected
// outcome; a broken promise of a reader is raised as TFuzzFailure, which derives from
// nothing and so ends a fuzzing run as a crash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::fuzz {

struct TFuzzFailure {
    std::string What;
};

// A folder of its own for the files of one process, removed with it.
class TScratch {
public:
    TScratch();
    ~TScratch();
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    // Writes the bytes to the input file and returns its name.
    std::string WriteInput(std::string_view bytes) const;
    // A further file in the folder, for copies written back by the readers' writers.
    std::string File(const std::string& name) const;

private:
    std::filesystem::path FPath;
};

// ReadParamFile on a fresh model state; a file that reads without error is written back
// and must read again to the same text.
void ExerciseParamFile(std::string_view bytes, const TScratch& scratch);

// OpenDriverFile, SplitDriverLine on every line, and driver lookups over the lines with
// times taken from the input's last bytes: a fixed sweep from before the first row to far
// beyond the last one, restarts, steps forward and backward, and not-a-number.
void ExerciseDriverFile(std::string_view bytes, const TScratch& scratch);

// ReadOutputFile line by line until the end or an error, and TOutputTable::LoadFromFile;
// both must agree, and a loaded table written back must load again to the same text.
void ExerciseOutputFile(std::string_view bytes, const TScratch& scratch);

// ReadObservationFile against the model's catalogue: a file that reads keeps the reader's
// promises (rows in time order, finite values, each variable once), is written back and
// must read again to the same values, and each variable fits itself exactly and lies
// between its neighbours halfway between its times.
void ExerciseObservationFile(std::string_view bytes, const TScratch& scratch);

} // namespace orvane::fuzz
