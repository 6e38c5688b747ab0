/*
 * Wraps file failures in one message form, kind, quoted name and cause, so that a caller of the
 * loading and checking functions here learns which file was at fault.
 */
#include "cli/common.h"

#include "cli/commands.h"
#include "files/fileio.h"

#include <filesystem>
#include <stdexcept>

namespace orvane::cli {

std::string InFile(const std::string& kind, const std::string& fileName,
                   const std::string& message) {
    return kind + " \"" + fileName + "\": " + message;
}

void LoadParameters(TModelState& state, const std::string& fileName) {
    // Needed only as a target for the reader; the value is dropped on return.
    double residual = 999.0;
    try {
        ReadParamFile(state, fileName, residual);
    } catch (const std::exception& e) {
        throw std::runtime_error(InFile("parameter file", fileName, e.what()));
    }
}

void RequireDriverFile(const std::string& fileName) {
    // With an error code passed, a path that cannot be examined counts as missing instead of
    // raising a filesystem error.
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec))
        throw std::runtime_error(InFile("driver file", fileName, DriverFileMissingMessage));
    if (std::filesystem::is_directory(fileName, ec))
        throw std::runtime_error(InFile("driver file", fileName, "is a folder"));
}

} // namespace orvane::cli
