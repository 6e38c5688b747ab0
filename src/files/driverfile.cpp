// The driver file: a comma-separated table with a names header, a units header and one
// row per time, and the driver lookup that turns its rows into driver values for a model
// time (stepped between rows, or interpolated towards a row whose time is negative).
#include "files/atomicfile.h"
#include "files/fileio.h"
#include "files/textinput.h"
#include "model/numtext.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace orvane {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view LineBreak = "\r\n";

// Blanks and control characters: what is stripped from the ends of a line.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

bool IsBlankLine(std::string_view line) {
    return std::all_of(line.begin(), line.end(), IsBlankOrControl);
}

std::string ListIndexMessage(std::int64_t index) {
    return "List index out of bounds (" + std::to_string(index) + ")";
}

// The fields of one line, one after the other. A field that begins with a double quote
// runs to the matching closing quote ("" inside is one "), or to the end of the line when
// there is none; text between the closing quote and the next comma is added to it. An
// empty line has no field; a comma at the end of a line is followed by an empty field.
class TFieldReader {
public:
    explicit TFieldReader(std::string_view line) : FRest(line), FMore(!line.empty()) {}

    // The next field, valid until the next call; false when the line has no more.
    bool Next(std::string_view& field) {
        if (!FMore) return false;
        std::size_t end = 0; // where the field's text ends in FRest
        if (!FRest.empty() && FRest.front() == '"') {
            end = ReadQuoted();
            field = FQuoted;
        } else {
            end = std::min(FRest.find(','), FRest.size());
            field = FRest.substr(0, end);
        }
        if (end < FRest.size()) {
            FRest.remove_prefix(end + 1); // the comma
        } else {
            FRest = {};
            FMore = false;
        }
        return true;
    }

private:
    // Decodes the quoted field at the start of FRest into FQuoted; returns the position
    // of the comma that ends it, or the size of FRest.
    std::size_t ReadQuoted() {
        FQuoted.clear();
        std::size_t pos = 1;
        while (pos < FRest.size()) {
            const std::size_t quote = FRest.find('"', pos);
            if (quote == std::string_view::npos) {
                FQuoted.append(FRest.substr(pos));
                return FRest.size();
            }
            FQuoted.append(FRest.substr(pos, quote - pos));
            if (quote + 1 < FRest.size() && FRest[quote + 1] == '"') {
                FQuoted += '"';
                pos = quote + 2;
                continue;
            }
            const std::size_t end = std::min(FRest.find(',', quote + 1), FRest.size());
            FQuoted.append(FRest.substr(quote + 1, end - quote - 1));
            return end;
        }
        return FRest.size();
    }

    std::string_view FRest;
    bool FMore;
    std::string FQuoted;
};

// Reads a data row: field 0 is the time (a whole number), fields 1..numDrive the driver
// values. Each value is stored as soon as it is read, so a failure leaves the fields
// before it in place.
void ReadRow(std::string_view line, std::int32_t numDrive, double& time, DriveValueArray& values) {
    TFieldReader fields(line);
    std::string_view field;
    if (!fields.Next(field)) throw EListError(ListIndexMessage(0));
    time = StrToInt(field);
    for (std::int32_t i = 1; i <= numDrive; ++i) {
        if (!fields.Next(field)) throw EListError(ListIndexMessage(i));
        values[i] = StrToFloat(field);
    }
}

double& ValueOf(DriveValueArray& drivers, std::int32_t i) {
    return drivers.Data()[i - 1];
}

double& ValueOf(DriveArray& drivers, std::int32_t i) {
    return drivers.Data()[i - 1].Value;
}

// Calls keep(line, number) for every line of the file that a driver list keeps, with the
// line's number in the file (from 1): a byte-order mark before the first line is dropped,
// and so are lines that are empty or hold only blanks and control characters. Raises
// EInOutError for a line longer than MaxDriverLineLength.
template <typename Keep> void ForEachKeptLine(const std::string& fileName, Keep keep) {
    TTextInput in(fileName);
    std::string line;
    std::int64_t number = 0;
    while (!in.AtEof()) {
        // One character more than a line may have tells a line that is too long.
        in.ReadLine(line, MaxDriverLineLength + 1);
        ++number;
        if (line.size() > MaxDriverLineLength) throw EInOutError(DriverFileUnreadableMessage);
        if (number == 1 && line.starts_with(Utf8Bom)) line.erase(0, Utf8Bom.size());
        if (IsBlankLine(line)) continue;
        keep(line, number);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// The file
// ---------------------------------------------------------------------------------------

TDriverList DriverFileTemplate(const TModelDef& modelDef, const DriveArray& drive) {
    std::string names = "Time";
    std::string units = modelDef.TimeUnit;
    for (std::int32_t i = 1; i <= modelDef.NumDrive; ++i) {
        names += ", ";
        names += drive[i].Name;
        units += ", ";
        units += drive[i].Units;
    }
    return {std::move(names), std::move(units)};
}

bool OpenDriverFile(const std::string& fileName, TDriverList& dList) {
    std::error_code ec;
    const fs::file_status status = fs::status(fileName, ec);
    if (status.type() == fs::file_type::not_found) return false;
    if (ec) throw EInOutError(DriverFileUnreadableMessage);

    // The lines go to a list of their own, which replaces dList only when the whole file
    // has been read.
    TDriverList lines;
    try {
        std::size_t text = 0;
        ForEachKeptLine(fileName, [&](std::string& line, std::int64_t) {
            text += line.size();
            if (lines.size() == MaxDriverLines || text > MaxDriverText)
                throw EInOutError(DriverFileUnreadableMessage);
            lines.push_back(std::move(line));
        });
    } catch (...) {
        throw EInOutError(DriverFileUnreadableMessage);
    }
    dList.swap(lines);
    return true;
}

std::vector<std::int64_t> DriverFileLineNumbers(const std::string& fileName) {
    std::vector<std::int64_t> numbers;
    ForEachKeptLine(fileName,
                    [&](std::string&, std::int64_t number) { numbers.push_back(number); });
    return numbers;
}

bool WriteDriverFile(const std::string& fileName, const TDriverList& dList) {
    TAtomicFile file(fileName);
    for (const std::string& line : dList) {
        file.Write(line);
        file.Write(LineBreak);
    }
    file.Commit();
    return true;
}

std::vector<std::string> SplitDriverLine(std::string_view line) {
    std::vector<std::string> result;
    if (line.empty()) return result;
    // Every field but the last ends at a comma, so this is room enough.
    result.reserve(static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1);
    TFieldReader fields(line);
    std::string_view field;
    while (fields.Next(field)) result.emplace_back(field);
    return result;
}

std::size_t CountDriverFields(std::string_view line) {
    TFieldReader fields(line);
    std::string_view field;
    std::size_t count = 0;
    while (fields.Next(field)) ++count;
    return count;
}

TFieldCounts FieldCountMismatches(const TDriverList& lines) {
    TFieldCounts counts;
    if (lines.empty()) return counts;
    counts.HeaderFields = CountDriverFields(lines[0]);
    for (std::size_t k = 2; k < lines.size(); ++k) {
        const std::size_t fields = CountDriverFields(lines[k]);
        if (fields != counts.HeaderFields) counts.Rows.push_back({k, fields});
    }
    return counts;
}

void CheckDriverHeader(std::string_view line, const TModelDef& modelDef, const DriveArray& drive) {
    const auto lower = [](std::string_view text) {
        while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
        while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
        std::string result(text);
        for (char& c : result)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return result;
    };
    const std::vector<std::string> fields = SplitDriverLine(line);
    for (std::int32_t i = 1; i <= modelDef.NumDrive; ++i) {
        if (static_cast<std::size_t>(i) >= fields.size()) throw EListError(ListIndexMessage(i));
        if (lower(fields[static_cast<std::size_t>(i)]) != lower(drive[i].Name))
            throw EFileError(DriverHeaderMismatchMessage);
    }
}

// ---------------------------------------------------------------------------------------
// The lookup
// ---------------------------------------------------------------------------------------

TDriverLookup::TDriverLookup(const TDriverList& list, std::int32_t numDrive)
    : FList(&list), FNumDrive(numDrive) {
    if (numDrive < 0 || numDrive > MaxDrive) ThrowRangeError(numDrive, 0, MaxDrive);
}

void TDriverLookup::Restart() {
    Last_Time = 0.0;
    Next_Time = 0.0;
}

template <typename TArray> void TDriverLookup::Lookup(double currTime, TArray& currDrivers) {
    const TDriverList& list = *FList;
    const std::int32_t numDrive = FNumDrive;

    // Start at the first data row (line 2).
    if (Last_Time == 0.0 && Next_Time == 0.0) {
        CurrDLine = 2;
        if (list.size() < 3) throw EListError(ListIndexMessage(2));
        ReadRow(list[2], numDrive, Last_Time, Last_Drive);
        for (std::int32_t i = 1; i <= numDrive; ++i) ValueOf(currDrivers, i) = Last_Drive[i];
        Next_Time = Last_Time;
        Next_Drive = Last_Drive;
    }

    // Move on to the last row whose time has been reached. At the end of the list the
    // following row stays equal to the current one.
    constexpr std::size_t maxLines = std::numeric_limits<std::int32_t>::max();
    const std::int32_t lastLine = static_cast<std::int32_t>(std::min(list.size(), maxLines)) - 1;
    while (std::abs(Next_Time) <= currTime && CurrDLine <= lastLine) {
        Last_Time = Next_Time;
        Last_Drive = Next_Drive;
        for (std::int32_t i = 1; i <= numDrive; ++i) ValueOf(currDrivers, i) = Next_Drive[i];
        ++CurrDLine;
        if (CurrDLine <= lastLine) ReadRow(list[CurrDLine], numDrive, Next_Time, Next_Drive);
    }

    // Past the last row: its values hold (a whole time unit after it, past its own day).
    if (CurrDLine > lastLine && currTime >= std::abs(Next_Time) + 1.0 && !PastLastRow) {
        PastLastRow = true;
        LastRowTime = std::abs(Next_Time);
    }

    // A negative time on the following row: the straight line between the two rows.
    if (Next_Time < 0.0 && std::abs(Next_Time) != std::abs(Last_Time)) {
        const double lastTime = std::abs(Last_Time);
        const double tFrac = (currTime - lastTime) / (std::abs(Next_Time) - lastTime);
        const double* last = Last_Drive.Data();
        const double* next = Next_Drive.Data();
        for (std::int32_t i = 1; i <= numDrive; ++i)
            ValueOf(currDrivers, i) = last[i - 1] + (next[i - 1] - last[i - 1]) * tFrac;
    }
}

void TDriverLookup::GetCurrentDrivers(double currTime, DriveValueArray& currDrivers) {
    Lookup(currTime, currDrivers);
}

void TDriverLookup::GetCurrentDrivers(double currTime, DriveArray& currDrivers) {
    Lookup(currTime, currDrivers);
}

} // namespace orvane
