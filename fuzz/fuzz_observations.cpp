// libFuzzer target: arbitrary bytes as an observation file.
#include "readers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const orvane::fuzz::TScratch scratch;
    orvane::fuzz::ExerciseObservationFile(
        std::string_view(reinterpret_cast<const char*>(data), size), scratch);
    return 0;
}
