/*
 * Reads a run's parameter file and driver file through the readers of fileio.h and rethrows what
 * they raise as std::runtime_error, with the file and, where it is known, the line put in front.
 * LoadParameters fills the program state, which NotFiniteValues can then search for NaN and
 * infinities that the reader accepts. LoadDriverFile fills the caller's list of lines and tries
 * the data rows before a run; DriverFieldCountWarning takes the same list afterwards and returns
 * text instead of throwing. Nothing is kept between calls: the state and the list belong to the
 * caller.
 */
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
    // The line is named only for an EConvertError that carries one above 0; other exceptions get
    // the form without a line.
    const auto* convert = dynamic_cast<const EConvertError*>(&e);
    if (convert != nullptr && convert->Line > 0)
        return kind + " \"" + fileName + "\", line " + std::to_string(convert->Line) + ": " +
               e.what();
    return InFile(kind, fileName, e.what());
}

double LoadParameters(TModelState& state, const std::string& fileName) {
    double residual = 999.0;
    std::error_code ec;
    // This form of exists does not throw: a path that cannot be examined counts as missing.
    if (!std::filesystem::exists(fileName, ec))
        throw std::runtime_error(InFile("parameter file", fileName, "the file does not exist"));
    try {
        // A failure part way leaves the values already read in the state, so a caller that catches
        // the error cannot count on the old ones.
        ReadParamFile(state, fileName, residual);
    } catch (const std::exception& e) {
        throw std::runtime_error(FileError("parameter file", fileName, e));
    }
    return residual;
}

std::vector<TNotFiniteValue> NotFiniteValues(const TModelState& state) {
    std::vector<TNotFiniteValue> found;
    const TModelDef& def = state.ModelDef;
    // Line 1 is the header, the states follow, then the parameters.
    for (std::int32_t i = 1; i <= def.NumState; ++i) {
        const TStateVariable& v = state.Stat[i];
        if (!std::isfinite(v.Value)) found.push_back({1 + i, v.Symbol, v.Name, v.Value});
    }
    for (std::int32_t j = 1; j <= def.NumParam; ++j) {
        const TParamVariable& p = state.Par[j];
        if (!std::isfinite(p.Value))
            found.push_back({1 + def.NumState + j, p.Symbol, p.Name, p.Value});
    }
    return found;
}

std::string NotFiniteText(const TNotFiniteValue& value) {
    // NaN is tested first because it compares false with 0 and would otherwise be called -Inf.
    const char* text = std::isnan(value.Value) ? "NaN" : value.Value > 0 ? "Inf" : "-Inf";
    return "line " + std::to_string(value.Line) + ": " + value.Symbol + " (" + value.Name +
           ") is " + text;
}

std::string DriverFieldCountWarning(const std::string& fileName, const TDriverList& lines) {
    const TFieldCounts counts = FieldCountMismatches(lines);
    if (counts.Rows.empty()) return {};
    std::vector<std::int64_t> numbers;
    try {
        // The loaded list has lost the blank lines, so their numbers need a second reading of the
        // file.
        numbers = DriverFileLineNumbers(fileName);
    } catch (const std::exception&) {
        // The file has gone since it was loaded: the rows are named by their place.
    }
    constexpr std::size_t listed = 10;
    const std::size_t count = counts.Rows.size();
    std::string text =
        InFile("driver file", fileName,
               std::to_string(count) + (count == 1 ? " data row has" : " data rows have") +
                   " another number of fields than the names line, which has " +
                   std::to_string(counts.HeaderFields) + ": ");
    for (std::size_t r = 0; r < count && r < listed; ++r) {
        const TFieldCountRow& row = counts.Rows[r];
        if (r > 0) text += ", ";
        // The numbers count only when there are as many as loaded lines; a file changed meanwhile
        // would give wrong ones. Index 2 is otherwise "data row 1".
        text += row.Index < numbers.size() && numbers.size() == lines.size()
                    ? "line " + std::to_string(numbers[row.Index])
                    : "data row " + std::to_string(row.Index - 1);
        text += " has " + std::to_string(row.Fields);
    }
    if (count > listed) text += ", and " + std::to_string(count - listed) + " more";
    return text + ". A comma always separates fields (it is never a decimal comma), so the "
                  "values of such a row may be read from the wrong fields.";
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
            // Extra fields pass here; DriverFieldCountWarning reports them.
            if (fields.size() < static_cast<std::size_t>(numDrive) + 1)
                throw std::runtime_error("the row has " + std::to_string(fields.size()) +
                                         " fields; a time and " + std::to_string(numDrive) +
                                         " driver values are needed");
            // The sign only marks interpolation, so order and range use the absolute value.
            const double time = StrToInt(fields[0]);
            const double t = std::abs(time);
            if (time < 0) ++rows.Interpolated;
            if (k == 2) rows.FirstTime = t;
            if (k > 2 && t < rows.LastTime) rows.Increasing = false;
            rows.LastTime = t;
            // Converted only for the exception a bad value raises; the numbers are dropped.
            for (std::int32_t i = 1; i <= numDrive; ++i)
                StrToFloat(fields[static_cast<std::size_t>(i)]);
        } catch (const std::exception& e) {
            std::int64_t line = 0; // unknown, should the file have changed or gone since
            try {
                // The file is read again only after a row has failed. Index k fits because both
                // lists leave out the same blank lines.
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
