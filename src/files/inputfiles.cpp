#include "files/inputfiles.h"

#include "model/numtext.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace orvane {

std::string InFile(const std::string& kind, const std::string& fileName,
                   const std::string& message) {
    return kind + " \"" + fileName + "\": " + message;
}

std::string FileError(const std::string& kind, const std::string& fileName,
                      const std::exception& e) {
    const auto* convert = dynamic_cast<const EConvertError*>(&e);
    if (convert != nullptr && convert->Line > 0)
        return kind + " \"" + fileName + "\", line " + std::to_string(convert->Line) + ": " +
               e.what();
    return InFile(kind, fileName, e.what());
}

double LoadParameters(TModelState& state, const std::string& fileName) {
    double residual = 999.0;
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec))
        throw std::runtime_error(InFile("parameter file", fileName, "the file does not exist"));
    try {
        ReadParamFile(state, fileName, residual);
    } catch (const std::exception& e) {
        throw std::runtime_error(FileError("parameter file", fileName, e));
    }
    return residual;
}

TDriverRows LoadDriverFile(const TModelState& state, const std::string& fileName,
                           TDriverList& lines) {
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec))
        throw std::runtime_error(InFile("driver file", fileName, DriverFileMissingMessage));
    try {
        OpenDriverFile(fileName, lines);
    } catch (const std::exception& e) {
        throw std::runtime_error(FileError("driver file", fileName, e));
    }
    if (lines.size() < 3)
        throw std::runtime_error(InFile("driver file", fileName,
                                        "the file has no data row (a names line and a units line "
                                        "come first)"));
    const std::int32_t numDrive = state.ModelDef.NumDrive;
    TDriverRows rows;
    rows.Count = static_cast<std::int64_t>(lines.size()) - 2;
    for (std::size_t k = 2; k < lines.size(); ++k) {
        try {
            const std::vector<std::string> fields = SplitDriverLine(lines[k]);
            if (fields.size() < static_cast<std::size_t>(numDrive) + 1)
                throw std::runtime_error("the row has " + std::to_string(fields.size()) +
                                         " fields; a time and " + std::to_string(numDrive) +
                                         " driver values are needed");
            const double time = StrToInt(fields[0]);
            const double t = std::abs(time);
            if (time < 0) ++rows.Interpolated;
            if (k == 2) rows.FirstTime = t;
            if (k > 2 && t < rows.LastTime) rows.Increasing = false;
            rows.LastTime = t;
            for (std::int32_t i = 1; i <= numDrive; ++i)
                StrToFloat(fields[static_cast<std::size_t>(i)]);
        } catch (const std::exception& e) {
            std::int64_t line = 0; // unknown, should the file have changed or gone since
            try {
                const std::vector<std::int64_t> numbers = DriverFileLineNumbers(fileName);
                if (k < numbers.size()) line = numbers[k];
            } catch (const std::exception&) {
            }
            throw std::runtime_error("driver file \"" + fileName + "\", line " +
                                     std::to_string(line) + ": " + e.what());
        }
    }
    return rows;
}

} // namespace orvane
