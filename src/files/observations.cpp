// Observation files: the catalogue of the columns they may name, and the reader.
#include "files/observations.h"

#include "files/textinput.h"
#include "model/numtext.h"
#include "model/text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>

namespace orvane {

namespace {

constexpr double Missing = std::numeric_limits<double>::quiet_NaN();
constexpr const char* Kind = "observation file";

// Texts longer than this get no suggestions: names of this model are far shorter.
constexpr std::size_t MostSuggestedLength = 64;

// The fields of a line: split at the separator, blanks around each field dropped. A field
// whose first non-blank character is a double quote runs to the closing quote ("" inside
// stands for one quote), or to the end of the line when there is none; text between the
// closing quote and the next separator is added to it.
class TFieldSplitter {
public:
    // Splits `line` and keeps at most `most` fields; returns how many fields the line has.
    std::size_t Split(std::string_view line, char separator, std::size_t most) {
        std::size_t count = 0;
        std::size_t pos = 0;
        while (true) {
            std::string* field = nullptr;
            if (count < most) {
                if (FFields.size() <= count) FFields.emplace_back();
                field = &FFields[count];
                field->clear();
            }
            ++count;
            while (pos < line.size() && IsBlank(line[pos]) && line[pos] != separator) ++pos;
            if (pos < line.size() && line[pos] == '"') {
                ++pos;
                while (pos < line.size()) {
                    const std::size_t quote = line.find('"', pos);
                    const std::size_t end = quote == std::string_view::npos ? line.size() : quote;
                    if (field != nullptr) field->append(line.substr(pos, end - pos));
                    pos = end;
                    if (quote == std::string_view::npos) break;
                    if (quote + 1 < line.size() && line[quote + 1] == '"') {
                        if (field != nullptr) *field += '"';
                        pos = quote + 2;
                        continue;
                    }
                    pos = quote + 1;
                    break;
                }
            }
            const std::size_t next = std::min(line.find(separator, pos), line.size());
            if (field != nullptr) {
                field->append(line.substr(pos, next - pos));
                const std::string_view trimmed = TrimBlanks(*field);
                if (trimmed.size() != field->size()) *field = std::string(trimmed);
            }
            if (next >= line.size()) break;
            pos = next + 1;
        }
        return count;
    }

    const std::string& operator[](std::size_t k) const { return FFields[k]; }

private:
    std::vector<std::string> FFields; // reused from line to line
};

bool IsComment(std::string_view line) {
    const std::string_view t = TrimBlanks(line);
    return !t.empty() && t.front() == '#';
}

// A line that holds nothing but blanks and separators.
bool IsEmptyRow(std::string_view line, char separator) {
    return std::all_of(line.begin(), line.end(),
                       [separator](char c) { return IsBlank(c) || c == separator; });
}

bool IsMissing(std::string_view field) {
    return field.empty() || EqualsIgnoringCase(field, "NA");
}

// What a column after the time holds.
struct TColumnPlan {
    std::size_t Variable = 0; // index in the variables
    bool IsSd = false;
    std::string Heading;
};

// The heading's variable when it reads "<name> sd" with blanks before "sd".
const TColumnEntry* SdOf(const TColumnCatalogue& catalogue, std::string_view heading,
                         std::string_view& base) {
    if (heading.size() < 3 || !EqualsIgnoringCase(heading.substr(heading.size() - 2), "sd") ||
        !IsBlank(heading[heading.size() - 3]))
        return nullptr;
    base = TrimBlanks(heading.substr(0, heading.size() - 2));
    return catalogue.Find(base);
}

// The text in double quotes, cut short when it is very long (as in conversion messages).
std::string Quoted(std::string_view text) {
    std::string quoted = ConversionMessage(text, "");
    quoted.pop_back(); // the blank before the (empty) description
    return quoted;
}

// A column as a message names it: by its number in a file (the time is column 1), by its
// heading in a table.
std::string ColumnName(TObservationSource source, std::size_t fileColumn,
                       std::string_view heading) {
    return "column " +
           (source == TObservationSource::File ? std::to_string(fileColumn) : Quoted(heading));
}

// "column 2 ("MC")" in a file, "column "MC"" in a table: before a reason about its cells.
std::string ColumnLabel(TObservationSource source, std::size_t fileColumn,
                        const std::string& heading) {
    const std::string name = ColumnName(source, fileColumn, heading);
    return source == TObservationSource::File ? name + " (" + Quoted(heading) + ")" : name;
}

std::string UnknownColumnMessage(const TColumnCatalogue& catalogue, TObservationSource source,
                                 std::size_t fileColumn, std::string_view heading) {
    std::string_view base = heading;
    std::string_view sdBase;
    if (SdOf(catalogue, heading, sdBase) == nullptr && !sdBase.empty()) base = sdBase;
    std::string message = ColumnName(source, fileColumn, heading) +
                          (source == TObservationSource::File ? ", " + Quoted(heading) + "," : "") +
                          " names no driver, state or process of " + catalogue.Model() +
                          " (by symbol or output file name)";
    const std::vector<const TColumnEntry*> nearest = catalogue.Nearest(base);
    if (nearest.empty()) return message;
    message += "; nearest: ";
    for (std::size_t k = 0; k < nearest.size(); ++k) {
        if (k > 0) message += ", ";
        message += TColumnCatalogue::Describe(*nearest[k]);
    }
    return message;
}

// The rows of a table as read, before they are sorted.
struct TRawRows {
    std::vector<double> Times;
    std::vector<std::int64_t> Lines;
    std::vector<double> Cells; // Width values a row, NaN where missing
    std::size_t Width = 0;
};

// The rules of an observation table, wherever it comes from (a file's lines, a table that a
// program hands over): the headings planned, every row's time and values checked, the rows
// put in order of time. Its errors name the table and the line (or row) of the fault.
class TObservationTable {
public:
    TObservationTable(const std::string& name, const TColumnCatalogue& catalogue,
                      TObservationSource source)
        : FName(name), FCatalogue(catalogue), FSource(source) {}

    [[noreturn]] void Fail(std::int64_t line, const std::string& reason) const {
        throw EObservationError(FName, line, reason, FSource);
    }

    // The headings of the columns after the time; `count` columns in all (the time
    // included), of which `headings` holds at most MostColumns() - 1.
    std::size_t MostColumns() const { return 2 * FCatalogue.Entries().size() + 2; }
    void Header(const std::vector<std::string>& headings, std::size_t count, std::int64_t line) {
        const std::size_t most = MostColumns();
        std::vector<std::size_t> variableColumn; // the column of each variable (from 1)
        std::vector<std::size_t> sdColumn;       // of its sd column, 0 when none
        for (std::size_t k = 0; k < headings.size() && k + 1 < most; ++k) {
            const std::size_t fileColumn = k + 2;
            const std::string& heading = headings[k];
            if (heading.empty())
                Fail(line, FSource == TObservationSource::File
                               ? "column " + std::to_string(fileColumn) + " has no name"
                               : std::string("a column has no name"));
            TColumnPlan plan;
            plan.Heading = heading;
            std::string_view base;
            const TColumnEntry* entry = FCatalogue.Find(heading);
            if (entry == nullptr) {
                entry = SdOf(FCatalogue, heading, base);
                plan.IsSd = entry != nullptr;
            }
            if (entry == nullptr)
                Fail(line, UnknownColumnMessage(FCatalogue, FSource, fileColumn, heading));
            std::size_t v = 0;
            while (v < FVariables.size() && FVariables[v].Variable.Column != entry->Column) ++v;
            if (v == FVariables.size()) {
                TObservedVariable variable;
                variable.Variable = *entry;
                FVariables.push_back(std::move(variable));
                variableColumn.push_back(0);
                sdColumn.push_back(0);
            }
            std::size_t& seen = plan.IsSd ? sdColumn[v] : variableColumn[v];
            if (seen != 0)
                Fail(line, "columns " + Name(seen, headings) + " and " +
                               Name(fileColumn, headings) + " both " +
                               (plan.IsSd ? "give standard deviations of " : "name ") +
                               TColumnCatalogue::Describe(*entry));
            seen = fileColumn;
            if (plan.IsSd)
                FVariables[v].HasSd = true;
            else
                FVariables[v].Heading = heading;
            plan.Variable = v;
            FPlan.push_back(std::move(plan));
        }
        // Each variable may have a column and an sd column: a table with more columns than
        // that names some variable twice, or something unknown, among the first ones.
        if (count > most)
            Fail(line,
                 (FSource == TObservationSource::File ? "the line names " : "the table has ") +
                     std::to_string(count) + " columns, more than the model has variables");
        for (std::size_t v = 0; v < FVariables.size(); ++v)
            if (variableColumn[v] == 0)
                Fail(line, ColumnName(FSource, sdColumn[v], headings[sdColumn[v] - 2]) +
                               " gives standard deviations of " +
                               TColumnCatalogue::Describe(FVariables[v].Variable) +
                               ", which has no column of its own");
        if (FVariables.empty())
            Fail(line, FSource == TObservationSource::File
                           ? "the line names no observed variable after the time column"
                           : "the table names no observed variable");
        FRows.Width = FPlan.size();
    }

    std::size_t Width() const { return FRows.Width; }

    // Column `fileColumn` (from 2) of the headings, as a message names it.
    std::string Name(std::size_t fileColumn, const std::vector<std::string>& headings) const {
        return FSource == TObservationSource::File ? std::to_string(fileColumn)
                                                   : Quoted(headings[fileColumn - 2]);
    }
    const std::string& Heading(std::size_t k) const { return FPlan[k].Heading; }

    // Room for one more row (of Width() cells), within the limits of a table.
    void MakeRoom(std::int64_t line) const {
        if (FRows.Times.size() >= MaxObservationRows)
            Fail(line, "the " +
                           std::string(FSource == TObservationSource::File ? "file" : "table") +
                           " has more than " + std::to_string(MaxObservationRows) + " data rows");
        if (FRows.Cells.size() + FRows.Width > MaxObservationCells)
            Fail(line, "the " +
                           std::string(FSource == TObservationSource::File ? "file" : "table") +
                           " has more than " + std::to_string(MaxObservationCells) + " values");
    }

    // The checks of a row's time and of its cell k (unless it is missing), `text` as written.
    void CheckTime(double time, const std::string& text, std::int64_t line) const {
        if (!std::isfinite(time))
            Fail(line, "the time " + ConversionMessage(text, "is not a finite number"));
    }
    void CheckCell(std::size_t k, double value, bool missing, const std::string& text,
                   std::int64_t line) const {
        if (missing) return;
        if (!std::isfinite(value))
            Fail(line, ColumnLabel(FSource, k + 2, FPlan[k].Heading) + ": " +
                           ConversionMessage(text, "is not a finite number") +
                           "; a missing value is written NA or left empty");
        if (FPlan[k].IsSd && value < 0.0)
            Fail(line, ColumnLabel(FSource, k + 2, FPlan[k].Heading) + ": " +
                           ConversionMessage(text, "is negative") +
                           "; a standard deviation is 0 or more");
    }
    // A row whose time and cells (Width() of them) passed the checks.
    void PushRow(double time, const double* cells, std::int64_t line) {
        FRows.Cells.insert(FRows.Cells.end(), cells, cells + FPlan.size());
        FRows.Times.push_back(time);
        FRows.Lines.push_back(line);
    }
    // A row of numbers, checked.
    void AddRow(double time, const double* cells, std::int64_t line) {
        MakeRoom(line);
        CheckTime(time, Text(time), line);
        for (std::size_t k = 0; k < FPlan.size(); ++k)
            CheckCell(k, cells[k], std::isnan(cells[k]), Text(cells[k]), line);
        PushRow(time, cells, line);
    }

    std::size_t RowCount() const { return FRows.Times.size(); }

    // The rows in increasing order of time, each variable's values where it has one.
    TObservations Arrange() {
        if (FRows.Times.empty())
            Fail(0, FSource == TObservationSource::File ? "the file has no data row"
                                                        : "the table has no row");
        const std::size_t rows = FRows.Times.size();
        std::vector<std::size_t> order(rows);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return FRows.Times[a] < FRows.Times[b];
        });
        // Of the rows whose time stands earlier in the table too, the one nearest the top.
        std::size_t clash = rows;
        for (std::size_t k = 1; k < rows; ++k)
            if (FRows.Times[order[k]] == FRows.Times[order[k - 1]] &&
                (clash == rows || FRows.Lines[order[k]] < FRows.Lines[order[clash]]))
                clash = k;
        if (clash < rows)
            Fail(FRows.Lines[order[clash]],
                 "the time " + FormatGeneral(FRows.Times[order[clash]], 15) + " stands on " +
                     (FSource == TObservationSource::File ? "line " : "row ") +
                     std::to_string(FRows.Lines[order[clash - 1]]) +
                     " too; every row needs a time of its own");

        TObservations result;
        result.FileName = FName;
        result.Times.reserve(rows);
        for (const std::size_t r : order) result.Times.push_back(FRows.Times[r]);
        for (std::size_t k = 0; k < FPlan.size(); ++k) {
            if (FPlan[k].IsSd) continue;
            TObservedVariable& variable = FVariables[FPlan[k].Variable];
            std::size_t sd = FPlan.size();
            for (std::size_t j = 0; j < FPlan.size(); ++j)
                if (FPlan[j].IsSd && FPlan[j].Variable == FPlan[k].Variable) sd = j;
            for (const std::size_t r : order) {
                const double value = FRows.Cells[r * FRows.Width + k];
                if (std::isnan(value)) continue;
                variable.Times.push_back(FRows.Times[r]);
                variable.Values.push_back(value);
                variable.Lines.push_back(FRows.Lines[r]);
                if (sd < FPlan.size()) variable.Sd.push_back(FRows.Cells[r * FRows.Width + sd]);
            }
        }
        result.Variables = std::move(FVariables);
        return result;
    }

private:
    static std::string Text(double value) { return FormatGeneral(value, 17); }

    const std::string& FName;
    const TColumnCatalogue& FCatalogue;
    TObservationSource FSource;
    std::vector<TColumnPlan> FPlan;
    std::vector<TObservedVariable> FVariables;
    TRawRows FRows;
};

// An observation file: its lines split into fields and read as numbers, then the rules of
// the table.
class TObservationReader {
public:
    TObservationReader(const std::string& fileName, const TColumnCatalogue& catalogue)
        : FFileName(fileName), FTable(fileName, catalogue, TObservationSource::File) {}

    TObservations Read() {
        std::error_code ec;
        if (!std::filesystem::exists(FFileName, ec)) FTable.Fail(0, "the file does not exist");
        try {
            TTextInput in(FFileName);
            ReadLines(in);
        } catch (const EInOutError& e) {
            FTable.Fail(0, e.what());
        }
        if (!FHaveHeader) FTable.Fail(0, "the file has no line naming the columns");
        return FTable.Arrange();
    }

private:
    void ReadLines(TTextInput& in) {
        std::string line;
        std::int64_t number = 0;
        while (!in.AtEof()) {
            // One character more than a line may have tells a line that is too long.
            in.ReadLine(line, MaxObservationLineLength + 1);
            ++number;
            if (line.size() > MaxObservationLineLength)
                FTable.Fail(number, "the line is longer than " +
                                        std::to_string(MaxObservationLineLength) + " characters");
            std::string_view text = line;
            if (number == 1 && text.starts_with(Utf8Bom)) text.remove_prefix(Utf8Bom.size());
            // Before the first line the separator is not known: commas and tabs (blanks) alike.
            if (IsComment(text) || IsEmptyRow(text, FHaveHeader ? FSeparator : ',')) continue;
            if (!FHaveHeader) {
                ReadHeader(text, number);
                FHaveHeader = true;
            } else {
                ReadRow(text, number);
            }
        }
    }

    void ReadHeader(std::string_view line, std::int64_t number) {
        FSeparator = line.find('\t') != std::string_view::npos ? '\t' : ',';
        const std::size_t most = FTable.MostColumns();
        const std::size_t count = FFields.Split(line, FSeparator, most);
        std::vector<std::string> headings;
        for (std::size_t k = 1; k < std::min(count, most); ++k) headings.push_back(FFields[k]);
        FTable.Header(headings, count, number);
        FColumns = count;
        FCells.resize(FTable.Width());
    }

    void ReadRow(std::string_view line, std::int64_t number) {
        const std::size_t count = FFields.Split(line, FSeparator, FColumns);
        if (count != FColumns)
            FTable.Fail(number, "the row has " + std::to_string(count) + " field" +
                                    (count == 1 ? "" : "s") + "; the line naming the columns has " +
                                    std::to_string(FColumns));
        FTable.MakeRoom(number);
        const std::string& timeText = FFields[0];
        if (IsMissing(timeText)) FTable.Fail(number, "the time is missing");
        double time = 0.0;
        if (!TryStrToFloat(timeText, time))
            FTable.Fail(number, "the time " + ConversionMessage(timeText, "is not a number"));
        FTable.CheckTime(time, timeText, number);
        for (std::size_t k = 0; k < FCells.size(); ++k) {
            const std::string& text = FFields[k + 1];
            double value = Missing;
            const bool missing = IsMissing(text);
            if (!missing && !TryStrToFloat(text, value))
                FTable.Fail(number,
                            ColumnLabel(TObservationSource::File, k + 2, FTable.Heading(k)) + ": " +
                                ConversionMessage(text, "is not a number"));
            FTable.CheckCell(k, value, missing, text, number);
            FCells[k] = value;
        }
        FTable.PushRow(time, FCells.data(), number);
    }

    const std::string& FFileName;
    TObservationTable FTable;
    bool FHaveHeader = false;
    char FSeparator = ',';
    std::size_t FColumns = 0; // of the line naming the columns, the time included
    TFieldSplitter FFields;
    std::vector<double> FCells;
};

} // namespace

// ---------------------------------------------------------------------------------------
// The catalogue
// ---------------------------------------------------------------------------------------

TColumnCatalogue::TColumnCatalogue(const TModelDef& modelDef, const DriveArray& drive,
                                   const StateArray& stat, const ProcessArray& proc)
    : FModel(modelDef.ModelName + " " + modelDef.VersionNumber) {
    auto add = [this](std::int32_t column, const auto& variable) {
        FEntries.push_back({column, variable.Symbol, variable.Name, variable.Units});
        FSymbolKeys.push_back(LowerAscii(variable.Symbol));
        FNameKeys.push_back(LowerAscii(variable.Name));
    };
    for (std::int32_t j = 1; j <= modelDef.NumDrive; ++j) add(j, drive[j]);
    for (std::int32_t i = 1; i <= modelDef.NumState; ++i) add(modelDef.NumDrive + i, stat[i]);
    for (std::int32_t i = modelDef.NumState + 1; i <= modelDef.NumProcess; ++i)
        add(modelDef.NumDrive + i, proc[i]);
}

TColumnCatalogue::TColumnCatalogue(const TModelState& state)
    : TColumnCatalogue(state.ModelDef, state.Drive, state.Stat, state.Proc) {}

const TColumnEntry* TColumnCatalogue::Find(std::string_view text) const {
    for (std::size_t k = 0; k < FEntries.size(); ++k)
        if (EqualsIgnoringCase(text, FSymbolKeys[k])) return &FEntries[k];
    for (std::size_t k = 0; k < FEntries.size(); ++k)
        if (EqualsIgnoringCase(text, FNameKeys[k])) return &FEntries[k];
    return nullptr;
}

const TColumnEntry* TColumnCatalogue::AtColumn(std::int32_t column) const {
    if (column < 1 || column >= ColCount()) return nullptr;
    const TColumnEntry& entry = FEntries[static_cast<std::size_t>(column - 1)];
    return entry.Column == column ? &entry : nullptr;
}

std::vector<const TColumnEntry*> TColumnCatalogue::Nearest(std::string_view text,
                                                           std::size_t count) const {
    std::vector<const TColumnEntry*> nearest;
    if (text.empty() || text.size() > MostSuggestedLength) return nearest;
    const std::string key = LowerAscii(text);
    // Close enough to be a slip of the keyboard, not another word.
    const std::size_t limit = std::max<std::size_t>(2, key.size() / 3);
    std::vector<std::pair<std::size_t, std::size_t>> scored; // distance, entry
    for (std::size_t k = 0; k < FEntries.size(); ++k) {
        const std::size_t d =
            std::min(EditDistance(key, FSymbolKeys[k]), EditDistance(key, FNameKeys[k]));
        if (d <= limit) scored.emplace_back(d, k);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < std::min(count, scored.size()); ++k)
        nearest.push_back(&FEntries[scored[k].second]);
    return nearest;
}

std::string TColumnCatalogue::Describe(const TColumnEntry& entry) {
    return entry.Name == entry.Symbol ? entry.Name : entry.Name + " (" + entry.Symbol + ")";
}

// ---------------------------------------------------------------------------------------
// Observations
// ---------------------------------------------------------------------------------------

std::size_t TObservations::ValueCount() const {
    std::size_t count = 0;
    for (const TObservedVariable& v : Variables) count += v.Values.size();
    return count;
}

const TObservedVariable* TObservations::Find(std::int32_t column) const {
    for (const TObservedVariable& v : Variables)
        if (v.Variable.Column == column) return &v;
    return nullptr;
}

EObservationError::EObservationError(const std::string& fileName, std::int64_t line,
                                     const std::string& reason, TObservationSource source)
    : std::runtime_error(
          (source == TObservationSource::File ? std::string(Kind) : std::string("observations")) +
          " \"" + fileName + "\"" +
          (line > 0
               ? (source == TObservationSource::File ? ", line " : ", row ") + std::to_string(line)
               : std::string()) +
          ": " + reason),
      Line(line), Reason(reason) {}

TObservations ReadObservationFile(const std::string& fileName, const TColumnCatalogue& catalogue) {
    return TObservationReader(fileName, catalogue).Read();
}

TObservations ObservationsFromTable(const std::string& name,
                                    const std::vector<std::string>& headings,
                                    std::span<const double> times, std::span<const double> values,
                                    const TColumnCatalogue& catalogue) {
    TObservationTable table(name, catalogue, TObservationSource::Table);
    std::vector<std::string> trimmed;
    for (const std::string& heading : headings) trimmed.emplace_back(TrimBlanks(heading));
    const std::size_t most = table.MostColumns();
    if (trimmed.size() + 1 > most) trimmed.resize(most - 1);
    table.Header(trimmed, headings.size() + 1, 0);
    const std::size_t width = headings.size();
    if (values.size() != times.size() * width)
        table.Fail(0, std::to_string(times.size()) + " times for " + std::to_string(values.size()) +
                          " values of " + std::to_string(width) + " columns");
    for (std::size_t r = 0; r < times.size(); ++r)
        table.AddRow(times[r], values.data() + r * width, static_cast<std::int64_t>(r + 1));
    return table.Arrange();
}

} // namespace orvane
