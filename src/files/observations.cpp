// Observation files: the catalogue of the columns they may name, and the reader.
#include "files/observations.h"

#include "files/textinput.h"
#include "model/numtext.h"
#include "model/text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <stdexcept>

namespace orvane {

namespace {

// NaN marks a missing cell until Arrange drops it. It has to be found with isnan, since NaN
// compares equal to nothing, itself included.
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
        // Fields from `most` on are counted but not stored, so a caller can tell a line that is
        // too long without keeping its text. An empty line counts as one empty field.
        std::size_t count = 0;
        std::size_t pos = 0;
        while (true) {
            std::string* field = nullptr;
            if (count < most) {
                // The vector grows and never shrinks. After a shorter line, the entries past the
                // returned count still hold text of an earlier one, so callers must stay below
                // that count.
                if (FFields.size() <= count) FFields.emplace_back();
                field = &FFields[count];
                field->clear();
            }
            // The skipping of blanks after this stops at the separator even where that is itself a
            // blank, as a tab is; otherwise the empty field between two tabs would be lost.
            ++count;
            while (pos < line.size() && IsBlank(line[pos]) && line[pos] != separator) ++pos;
            if (pos < line.size() && line[pos] == '"') {
                ++pos;
                while (pos < line.size()) {
                    // Split at the semicolon, the line "a;""b"" c" x;5 gives two fields, a;"b" c x
                    // and 5: the separator inside the quotes is text, the doubled quotes become
                    // single ones and the x after the closing quote is added.
                    const std::size_t quote = line.find('"', pos);
                    const std::size_t end = quote == std::string_view::npos ? line.size() : quote;
                    if (field != nullptr) field->append(line.substr(pos, end - pos));
                    pos = end;
                    // Without a closing quote pos is already at the end of the line, so the search
                    // for a separator finds none and this is the last field.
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
            // When no separator is left, find gives npos, which min turns into the length of the
            // line.
            const std::size_t next = std::min(line.find(separator, pos), line.size());
            if (field != nullptr) {
                field->append(line.substr(pos, next - pos));
                const std::string_view trimmed = TrimBlanks(*field);
                // The view points into *field itself, so the text is copied to a new string before
                // it replaces the old one. Blanks just inside the quotes are dropped too, since
                // the quotes are gone by now.
                if (trimmed.size() != field->size()) *field = std::string(trimmed);
            }
            // Only a search without a result gives the line's length. A separator as the last
            // character lies one before it, so "a;b;" goes round once more and has three fields,
            // the last one empty.
            if (next >= line.size()) break;
            pos = next + 1;
        }
        return count;
    }

    // Valid for k below both the last returned count and `most`; the next Split overwrites the
    // text behind the reference.
    const std::string& operator[](std::size_t k) const { return FFields[k]; }

private:
    std::vector<std::string> FFields; // reused from line to line
};

bool IsComment(std::string_view line) {
    const std::string_view t = TrimBlanks(line);
    // Only a # that is the first character after any blanks makes a comment; further along the
    // line it belongs to a field.
    return !t.empty() && t.front() == '#';
}

// A line that holds nothing but blanks and separators.
bool IsEmptyRow(std::string_view line, char separator) {
    // An empty line counts as an empty row as well, since all_of is true for no characters. A row
    // such as ";;" is therefore skipped and not reported for its missing time.
    return std::all_of(line.begin(), line.end(),
                       [separator](char c) { return IsBlank(c) || c == separator; });
}

bool IsMissing(std::string_view field) {
    // The field must come without blanks around it, as Split leaves it. The text "NaN" is not a
    // missing value here: it goes on to the conversion and the test for finite numbers, and the
    // row is refused.
    return field.empty() || EqualsIgnoringCase(field, "NA");
}

// What a column after the time holds.
struct TColumnPlan {
    std::size_t Variable = 0; // index in the variables
    bool IsSd = false;
    std::string Heading;
    std::string Units; // given in the heading, in brackets
};

// A heading "MC [gC m-2]" or "MC (gC m-2)": the name before the brackets and the units in
// them; false when the heading ends in no bracket.
bool SplitUnits(std::string_view heading, std::string_view& name, std::string_view& units) {
    if (heading.empty()) return false;
    const char close = heading.back();
    const char open = close == ']' ? '[' : close == ')' ? '(' : '\0';
    if (open == '\0') return false;
    // The last opening bracket is taken, so "a (b) (c)" has the name "a (b)" and the units "c".
    const std::size_t at = heading.rfind(open);
    // A heading that is all bracket, such as "[gC]", has no name in front and is not split.
    if (at == std::string_view::npos || at == 0) return false;
    // Both views point into the heading's text and must not outlive it.
    name = TrimBlanks(heading.substr(0, at));
    // In "MC [gC m-2]", 11 characters with the bracket at 3, the units start at 4 and are 11 - 3 -
    // 2 = 6 characters long: both brackets are left out.
    units = TrimBlanks(heading.substr(at + 1, heading.size() - at - 2));
    return !name.empty();
}

// Units compared as written, blanks aside ("gC m-2" is "gCm-2").
bool SameUnits(std::string_view a, std::string_view b) {
    // Only blanks are ignored. The case of letters counts, since it can change what a unit means.
    std::string x, y;
    for (const char c : a)
        if (!IsBlank(c)) x += c;
    for (const char c : b)
        if (!IsBlank(c)) y += c;
    return x == y;
}

// "5, 9 and 12" of at most `most` numbers, "and N more" after them.
std::string ListOf(const std::vector<std::int64_t>& numbers, std::size_t most = 5) {
    std::string text;
    const std::size_t shown = std::min(numbers.size(), most);
    for (std::size_t k = 0; k < shown; ++k) {
        // The "and" goes before the last number only when none is left over: three numbers give
        // "5, 9 and 12", seven give "1, 2, 3, 4, 5 and 2 more".
        if (k > 0) text += k + 1 == shown && numbers.size() <= most ? " and " : ", ";
        text += std::to_string(numbers[k]);
    }
    if (numbers.size() > most) text += " and " + std::to_string(numbers.size() - most) + " more";
    return text;
}

// The heading's variable when it reads "<name> sd" with blanks before "sd".
const TColumnEntry* SdOf(const TColumnCatalogue& catalogue, std::string_view heading,
                         std::string_view& base) {
    // A blank before "sd" is required, so a name that merely ends in these letters is not cut. The
    // length test comes first, because the two tests after it look at the last three characters.
    if (heading.size() < 3 || !EqualsIgnoringCase(heading.substr(heading.size() - 2), "sd") ||
        !IsBlank(heading[heading.size() - 3]))
        return nullptr;
    // base is set even when the catalogue does not know the name, and is left alone when the
    // heading has no "sd" at its end. UnknownColumnMessage tells the two cases apart by this.
    base = TrimBlanks(heading.substr(0, heading.size() - 2));
    return catalogue.Find(base);
}

// The text in double quotes, cut short when it is very long (as in conversion messages).
std::string Quoted(std::string_view text) {
    // Rests on ConversionMessage ending in exactly one blank when the description is empty; in
    // another form of that message pop_back would take off something else.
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
    // For an unknown "MCC sd" the suggestions are looked up with "MCC", since the ending would
    // otherwise add to the distance from every name.
    std::string_view base = heading;
    std::string_view sdBase;
    if (SdOf(catalogue, heading, sdBase) == nullptr && !sdBase.empty()) base = sdBase;
    std::string message = ColumnName(source, fileColumn, heading) +
                          (source == TObservationSource::File ? ", " + Quoted(heading) + "," : "") +
                          " names no driver, state or process of " + catalogue.Model() +
                          " (by symbol or output file name)";
    const std::vector<const TColumnEntry*> nearest = catalogue.Nearest(base);
    // With no name near enough the message ends here, without an empty list.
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
    // Times and Lines have one entry a row and Cells has Width, so the three must grow together,
    // as they do in PushRow.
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
    // The name and the catalogue are kept as references and must outlive the table. The calls have
    // an order: SetTimeColumns and SetMissingCodes first, then Header, then the rows, and Arrange
    // once at the end.
    TObservationTable(const std::string& name, const TColumnCatalogue& catalogue,
                      TObservationSource source)
        : FName(name), FCatalogue(catalogue), FSource(source) {}

    // The columns before the first variable (the time; a year and a day of the year).
    void SetTimeColumns(std::size_t columns) { FTimeColumns = columns; }
    // Values that stand for a missing one.
    void SetMissingCodes(std::vector<double> codes) { FCodes = std::move(codes); }
    const std::vector<double>& MissingCodes() const { return FCodes; }

    // Callers need no return after a failed check, because this one does not come back. A line of
    // 0 leaves the place out of the message.
    [[noreturn]] void Fail(std::int64_t line, const std::string& reason) const {
        throw EObservationError(FName, line, reason, FSource);
    }

    // The headings of the columns after the time; `count` columns in all (the time
    // included), of which `headings` holds at most MostColumns() - 1.
    std::size_t MostColumns() const { return 2 * FCatalogue.Entries().size() + 2; }
    void Header(const std::vector<std::string>& headings, std::size_t count, std::int64_t line) {
        // With 30 entries this is 62: the time, a value and an sd column for each entry, and one
        // to spare. The loop thus still looks at the first heading too many and can name what it
        // repeats.
        const std::size_t most = MostColumns();
        // Both lists grow together with FVariables, one entry for each variable in the order of
        // first mention, and an entry stays 0 until a column of its kind is met.
        std::vector<std::size_t> variableColumn; // the column of each variable (from 1)
        std::vector<std::size_t> sdColumn;       // of its sd column, 0 when none
        for (std::size_t k = 0; k < headings.size() && k + 1 < most; ++k) {
            // Where a year and a day of the year come first, FTimeColumns is 2 and heading 0 is
            // column 3.
            const std::size_t fileColumn = k + 1 + FTimeColumns;
            const std::string& heading = headings[k];
            if (heading.empty())
                Fail(line, FSource == TObservationSource::File
                               ? "column " + std::to_string(fileColumn) + " has no name"
                               : std::string("a column has no name"));
            TColumnPlan plan;
            plan.Heading = heading;
            std::string_view base;
            // The heading is tried as it stands, then as a standard deviation, and only then
            // without its brackets. A catalogue name that itself ends in a bracket or in " sd" is
            // therefore still found whole.
            const TColumnEntry* entry = FCatalogue.Find(heading);
            if (entry == nullptr) {
                entry = SdOf(FCatalogue, heading, base);
                plan.IsSd = entry != nullptr;
            }
            // Units in brackets after the name: "MC [gC m-2]", "MC sd (gC m-2)".
            std::string_view name, units;
            if (entry == nullptr && SplitUnits(heading, name, units)) {
                entry = FCatalogue.Find(name);
                if (entry == nullptr) {
                    entry = SdOf(FCatalogue, name, base);
                    plan.IsSd = entry != nullptr;
                }
                if (entry != nullptr) plan.Units = std::string(units);
            }
            if (entry == nullptr)
                Fail(line, UnknownColumnMessage(FCatalogue, FSource, fileColumn, heading));
            // The symbol and the output file name of a variable lead to the same entry, so columns
            // are matched by the entry's column number and not by the text of the heading.
            std::size_t v = 0;
            while (v < FVariables.size() && FVariables[v].Variable.Column != entry->Column) ++v;
            // An sd column may stand before the column of its variable. The variable is then made
            // here, and the check after the loop makes sure that its own column did follow.
            if (v == FVariables.size()) {
                TObservedVariable variable;
                variable.Variable = *entry;
                FVariables.push_back(std::move(variable));
                variableColumn.push_back(0);
                sdColumn.push_back(0);
            }
            // The two kinds are kept apart: "MC" and "MC sd" belong together, but two columns of
            // the same kind are an error. This is a reference, so storing the column below marks
            // the place as taken.
            std::size_t& seen = plan.IsSd ? sdColumn[v] : variableColumn[v];
            if (seen != 0)
                Fail(line, "columns " + Name(seen, headings) + " and " +
                               Name(fileColumn, headings) + " both " +
                               (plan.IsSd ? "give standard deviations of " : "name ") +
                               TColumnCatalogue::Describe(*entry));
            seen = fileColumn;
            // Units given in the heading of an sd column are accepted but not compared; the
            // heading, units and file of a variable come from its value column.
            if (plan.IsSd) {
                FVariables[v].HasSd = true;
            } else {
                FVariables[v].Heading = heading;
                FVariables[v].Units = plan.Units;
                FVariables[v].File = FName;
                // Other units give a warning and no error, and no value is converted.
                if (!plan.Units.empty() && !SameUnits(plan.Units, entry->Units))
                    FWarnings.push_back(ColumnLabel(FSource, fileColumn, heading) + ": the " +
                                        (FSource == TObservationSource::File ? "file" : "table") +
                                        " gives " + TColumnCatalogue::Describe(*entry) + " in " +
                                        plan.Units + "; the model's units are " +
                                        (entry->Units.empty() ? "none" : entry->Units) +
                                        ": the values are compared as they stand");
            }
            plan.Variable = v;
            // Plan k describes cell k of every row. Each heading adds exactly one plan, which
            // makes their number the width of a row.
            FPlan.push_back(std::move(plan));
        }
        // Each variable may have a column and an sd column: a table with more columns than
        // that names some variable twice, or something unknown, among the first ones.
        if (count > most)
            Fail(line,
                 (FSource == TObservationSource::File ? "the line names " : "the table has ") +
                     std::to_string(count) + " columns, more than the model has variables");
        // The index into the headings reverses the sum that gave the column number: after one time
        // column, column 3 is headings[3 - 1 - 1], the second one.
        for (std::size_t v = 0; v < FVariables.size(); ++v)
            if (variableColumn[v] == 0)
                Fail(line,
                     ColumnName(FSource, sdColumn[v], headings[sdColumn[v] - 1 - FTimeColumns]) +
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

    // Column `fileColumn` of the headings, as a message names it.
    std::string Name(std::size_t fileColumn, const std::vector<std::string>& headings) const {
        return FSource == TObservationSource::File
                   ? std::to_string(fileColumn)
                   : Quoted(headings[fileColumn - 1 - FTimeColumns]);
    }
    // The number of column k of the variables (from 1, the time columns before them).
    std::size_t ColumnNumber(std::size_t k) const { return k + 1 + FTimeColumns; }
    const std::string& Heading(std::size_t k) const { return FPlan[k].Heading; }

    // Room for one more row (of Width() cells), within the limits of a table.
    void MakeRoom(std::int64_t line) const {
        // Tested before the row is added, so a table of exactly MaxObservationRows rows is still
        // accepted.
        if (FRows.Times.size() >= MaxObservationRows)
            Fail(line, "the " +
                           std::string(FSource == TObservationSource::File ? "file" : "table") +
                           " has more than " + std::to_string(MaxObservationRows) + " data rows");
        // Missing cells count towards this limit too, since a row stores all its cells.
        if (FRows.Cells.size() + FRows.Width > MaxObservationCells)
            Fail(line, "the " +
                           std::string(FSource == TObservationSource::File ? "file" : "table") +
                           " has more than " + std::to_string(MaxObservationCells) + " values");
    }

    // The checks of a row's time and of its cell k (unless it is missing), `text` as written.
    void CheckTime(double time, const std::string& text, std::int64_t line) const {
        // Only NaN and infinities are refused; a time of 0 or below passes.
        if (!std::isfinite(time))
            Fail(line, "the time " + ConversionMessage(text, "is not a finite number"));
    }
    // The value cell k keeps: NaN where it is missing or a missing-value code.
    double CheckCell(std::size_t k, double value, bool missing, const std::string& text,
                     std::int64_t line) {
        if (missing) return Missing;
        // The declared codes are compared before the other tests. A declared -9999 in an sd column
        // is thus a missing value, while an undeclared one is refused further down as a negative
        // standard deviation.
        for (const double code : FCodes)
            if (value == code) return Missing;
        if (!std::isfinite(value))
            Fail(line, ColumnLabel(FSource, ColumnNumber(k), FPlan[k].Heading) + ": " +
                           ConversionMessage(text, "is not a finite number") +
                           "; a missing value is written NA or left empty");
        if (FPlan[k].IsSd && value < 0.0)
            Fail(line, ColumnLabel(FSource, ColumnNumber(k), FPlan[k].Heading) + ": " +
                           ConversionMessage(text, "is negative") +
                           "; a standard deviation is 0 or more");
        // A usual code that was not declared stays a value and is only noted with its line; a
        // declared one has returned above and is not noted. Arrange makes one warning of the notes
        // for each column and code.
        for (const double code : UsualMissingCodes)
            if (value == code) FSuspects[{k, code}].push_back(line);
        return value;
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
        // In a table of numbers NaN is the way to leave a value out, so it is passed on as
        // missing, and only an infinity can fail the test for finite values.
        FRow.resize(FPlan.size());
        for (std::size_t k = 0; k < FPlan.size(); ++k)
            FRow[k] = CheckCell(k, cells[k], std::isnan(cells[k]), Text(cells[k]), line);
        PushRow(time, FRow.data(), line);
    }

    std::size_t RowCount() const { return FRows.Times.size(); }

    // The rows in increasing order of time, each variable's values where it has one.
    TObservations Arrange() {
        if (FRows.Times.empty())
            Fail(0, FSource == TObservationSource::File ? "the file has no data row"
                                                        : "the table has no row");
        const std::size_t rows = FRows.Times.size();
        // Row indexes are sorted, not the rows, so that times, lines and cells stay in step
        // without being moved.
        std::vector<std::size_t> order(rows);
        std::iota(order.begin(), order.end(), std::size_t{0});
        // The sort has to be stable: rows of equal time keep the order in which they were read,
        // and the earlier one is then order[k - 1]. CheckTime has kept NaN out, with which the
        // comparison would not be a valid order.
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
        result.MissingCodes = FCodes;
        result.Warnings = FWarnings;
        // The map is ordered by column and then by code, so the warnings come in that order
        // whatever the order of the rows.
        for (const auto& [suspect, lines] : FSuspects)
            result.Warnings.push_back(
                ColumnLabel(FSource, ColumnNumber(suspect.first), FPlan[suspect.first].Heading) +
                ": " + FormatGeneral(suspect.second, 15) + " on " +
                (FSource == TObservationSource::File ? "line" : "row") +
                (lines.size() == 1 ? " " : "s ") + ListOf(lines) +
                " looks like a missing-value code and is read as a value; if it is one, "
                "declare it (a \"# missing: " +
                FormatGeneral(suspect.second, 15) + "\" line, orvane-run --missing " +
                FormatGeneral(suspect.second, 15) + ", missing= in Python)");
        result.Times.reserve(rows);
        // Every row's time is kept here, also when all its cells are missing; the Times of a
        // variable hold only the rows in which it has a value.
        for (const std::size_t r : order) result.Times.push_back(FRows.Times[r]);
        for (std::size_t k = 0; k < FPlan.size(); ++k) {
            // Columns of standard deviations are fetched through their variable below and have no
            // turn of their own.
            if (FPlan[k].IsSd) continue;
            TObservedVariable& variable = FVariables[FPlan[k].Variable];
            // The number of plans stands for "no sd column". Header lets a variable have one at
            // most, so the search finds the only one.
            std::size_t sd = FPlan.size();
            for (std::size_t j = 0; j < FPlan.size(); ++j)
                if (FPlan[j].IsSd && FPlan[j].Variable == FPlan[k].Variable) sd = j;
            for (const std::size_t r : order) {
                // The cells lie row after row: with a width of 3, cell 1 of row 4 is Cells[4 * 3 +
                // 1], the element with index 13.
                const double value = FRows.Cells[r * FRows.Width + k];
                // A missing value takes its time, line and standard deviation with it, which keeps
                // the lists of a variable parallel.
                if (std::isnan(value)) continue;
                variable.Times.push_back(FRows.Times[r]);
                variable.Values.push_back(value);
                variable.Lines.push_back(FRows.Lines[r]);
                // The standard deviation alone may be missing. Its NaN is stored all the same,
                // since Sd would otherwise be shorter than Values and no longer match it.
                if (sd < FPlan.size()) variable.Sd.push_back(FRows.Cells[r * FRows.Width + sd]);
            }
        }
        // Moves the variables out of the table, which cannot be arranged a second time.
        result.Variables = std::move(FVariables);
        return result;
    }

private:
    // With 17 significant digits two different doubles do not look alike, so a message shows the
    // very value that was refused.
    static std::string Text(double value) { return FormatGeneral(value, 17); }

    const std::string& FName;
    const TColumnCatalogue& FCatalogue;
    TObservationSource FSource;
    std::size_t FTimeColumns = 1;
    std::vector<double> FCodes;
    std::vector<TColumnPlan> FPlan;
    std::vector<TObservedVariable> FVariables;
    TRawRows FRows;
    std::vector<double> FRow;
    std::vector<std::string> FWarnings;
    // The lines of each column's values equal to a usual missing-value code, by column and
    // code.
    std::map<std::pair<std::size_t, double>, std::vector<std::int64_t>> FSuspects;
};

// How a file gives its times: in days; as dates from an origin; as a year and a day of the
// year, from an origin.
enum class TTimeKind : std::uint8_t { Days, Dates, YearDay };

// "2012-01-15", with a time of day ("2012-01-15T12:00", "2012-01-15 12:00:30") or without, as
// days since 1970-01-01 and the fraction of the day; false for any other text.
bool ParseDateTime(std::string_view text, std::int64_t& days, double& fraction) {
    text = TrimBlanks(text);
    // "2012-01-15T12:00" splits at index 10. Without a time of day the result is npos, and substr
    // then takes the whole text as the date.
    const std::size_t split = text.find_first_of("T ");
    const std::optional<std::int64_t> date = ParseIsoDate(text.substr(0, split));
    if (!date) return false;
    days = *date;
    fraction = 0.0;
    if (split == std::string_view::npos) return true;
    std::string_view clock = TrimBlanks(text.substr(split + 1));
    // A closing Z is dropped and changes nothing. Other time zones are not read: the "00+01" in
    // "12:00+01:00" is not a two-character number, so the text is refused.
    if (!clock.empty() && clock.back() == 'Z') clock.remove_suffix(1);
    int parts[3] = {0, 0, 0};
    int count = 0;
    while (!clock.empty() && count < 3) {
        const std::size_t colon = clock.find(':');
        const std::string_view part = clock.substr(0, colon);
        const auto [end, ec] =
            std::from_chars(part.data(), part.data() + part.size(), parts[count]);
        // Each part needs two characters: "9:00" is refused where "09:00" is read.
        if (ec != std::errc() || end != part.data() + part.size() || part.size() != 2) return false;
        ++count;
        if (colon == std::string_view::npos) {
            clock = {};
            break;
        }
        clock.remove_prefix(colon + 1);
    }
    // A count below 2 means an hour without minutes or nothing at all, and text left in clock
    // means a fourth part; neither is a time of day. "24:00" is refused too and not taken as the
    // next midnight.
    if (count < 2 || !clock.empty() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        return false;
    // "12:00:30" gives (43200 + 0 + 30) / 86400, about 0.50035. Seconds that are not written count
    // as 0.
    fraction = (parts[0] * 3600.0 + parts[1] * 60.0 + parts[2]) / 86400.0;
    return true;
}

// A line "# key: value" before the names line; false for any other comment.
bool Directive(std::string_view line, std::string_view& key, std::string_view& value) {
    std::string_view t = TrimBlanks(line);
    if (t.empty() || t.front() != '#') return false;
    t = TrimBlanks(t.substr(1));
    // The first colon ends the key, so the value may hold further ones.
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) return false;
    key = TrimBlanks(t.substr(0, colon));
    value = TrimBlanks(t.substr(colon + 1));
    // A line such as "# site: north" gives false with key and value already overwritten, and
    // ReadLines then skips it as a comment. Where the line stands is not judged here but in
    // ReadDirective.
    return EqualsIgnoringCase(key, "origin") || EqualsIgnoringCase(key, "missing");
}

// An observation file: its lines split into fields and read as numbers, then the rules of
// the table.
class TObservationReader {
public:
    // The reader and its table keep references to the arguments, which must live as long as the
    // reader. FCodes is a copy, because the codes of the file are added to the caller's.
    TObservationReader(const std::string& fileName, const TColumnCatalogue& catalogue,
                       const TObservationOptions& options)
        : FFileName(fileName), FTable(fileName, catalogue, TObservationSource::File),
          FOptions(options), FCodes(options.MissingCodes) {}

    TObservations Read() {
        std::error_code ec;
        if (!std::filesystem::exists(FFileName, ec)) FTable.Fail(0, "the file does not exist");
        // Only errors of the input itself are reworded here, without a line. An EObservationError
        // raised for a line passes through and keeps it.
        try {
            TTextInput in(FFileName);
            ReadLines(in);
        } catch (const EInOutError& e) {
            FTable.Fail(0, e.what());
        }
        // A file of comments and blank lines ends here, while one with a names line but no rows
        // fails in Arrange.
        if (!FHaveHeader) FTable.Fail(0, "the file has no line naming the columns");
        TObservations result = FTable.Arrange();
        // Put together only after all rows are read, since no earlier point can tell whether the
        // file has decimal commas.
        std::string format = FSeparator == ';'    ? (FDecimalCommas ? "semicolon-separated with "
                                                                      "decimal commas"
                                                                    : "semicolon-separated")
                             : FSeparator == '\t' ? "tab-separated"
                                                  : "comma-separated";
        // FOrigin has a value for both kinds of dates, because ReadHeader fails without one.
        if (FTimeKind == TTimeKind::Dates)
            format += ", dates from the origin " + FormatIsoDate(*FOrigin);
        else if (FTimeKind == TTimeKind::YearDay)
            format += ", years and days of the year from the origin " + FormatIsoDate(*FOrigin);
        result.Formats.push_back(std::filesystem::path(FFileName).filename().string() + ": " +
                                 format);
        return result;
    }

private:
    void ReadLines(TTextInput& in) {
        std::string line;
        std::int64_t number = 0;
        while (!in.AtEof()) {
            // One character more than a line may have tells a line that is too long.
            in.ReadLine(line, MaxObservationLineLength + 1);
            // Comments and blank lines are counted too, so that the number in a message is the
            // line's place in the file.
            ++number;
            if (line.size() > MaxObservationLineLength)
                FTable.Fail(number, "the line is longer than " +
                                        std::to_string(MaxObservationLineLength) + " characters");
            std::string_view text = line;
            // Left in place, the byte-order mark would hide a # at the start of the file or become
            // part of the first heading.
            if (number == 1 && text.starts_with(Utf8Bom)) text.remove_prefix(Utf8Bom.size());
            std::string_view key, value;
            // Has to come before the test for comments, which would skip these lines because they
            // begin with # as well.
            if (Directive(text, key, value)) {
                ReadDirective(key, value, number);
                continue;
            }
            // Before the first line the separator is not known: commas, tabs and semicolons
            // (blanks) alike.
            if (IsComment(text) || (FHaveHeader ? IsEmptyRow(text, FSeparator)
                                                : IsEmptyRow(text, ',') || IsEmptyRow(text, ';')))
                continue;
            // The first line that is no directive, no comment and not empty is taken as the names
            // line, whatever it holds, and each such line after it is a row.
            if (!FHaveHeader) {
                ReadHeader(text, number);
                FHaveHeader = true;
            } else {
                ReadRow(text, number);
            }
        }
    }

    // "# origin: 2012-01-01" and "# missing: -9999, -999", before the names line.
    void ReadDirective(std::string_view key, std::string_view value, std::int64_t number) {
        // The origin and the codes are put to use when the names line is read. A directive after
        // it would have no effect and is refused instead of ignored.
        if (FHaveHeader)
            FTable.Fail(number, "a \"# " + std::string(key) +
                                    ":\" line must stand before the line naming the columns");
        if (EqualsIgnoringCase(key, "origin")) {
            // The date has to be valid even when the caller's origin takes its place. Of several
            // origin lines the last one counts.
            const std::optional<std::int64_t> origin = ParseIsoDate(value);
            if (!origin)
                FTable.Fail(number, "the origin " + Quoted(value) +
                                        " is not a date (YYYY-MM-DD, such as 2012-01-01)");
            // An origin the caller gives takes the place of the file's.
            if (!FOptions.Origin) FFileOrigin = origin;
            return;
        }
        std::size_t start = 0;
        const std::string text(value);
        // With <= the loop also sees an empty piece at the end: "-9999," gives "-9999" and then
        // "", which is refused, as is a directive without any value.
        while (start <= text.size()) {
            // The comma separates codes here whatever the separator of the file, so a code with
            // decimals has to be written with a point.
            std::size_t end = text.find_first_of(",;", start);
            if (end == std::string::npos) end = text.size();
            const std::string code(TrimBlanks(std::string_view(text).substr(start, end - start)));
            double number2 = 0.0;
            if (code.empty() || !TryStrToFloat(code, number2) || !std::isfinite(number2))
                FTable.Fail(number, "the missing-value code " + Quoted(code) +
                                        " is not a number (# missing: -9999, or several with "
                                        "commas between them)");
            // Unlike the origin, the codes of the file are added to those of the caller.
            FCodes.push_back(number2);
            start = end + 1;
        }
    }

    void ReadHeader(std::string_view line, std::int64_t number) {
        // A semicolon anywhere in the line, quoted text included, goes before a tab, and a tab
        // before a comma. Commas in a semicolon-separated file are thus free to be decimal commas.
        // A line with none of the three names a single column.
        FSeparator = line.find(';') != std::string_view::npos    ? ';'
                     : line.find('\t') != std::string_view::npos ? '\t'
                                                                 : ',';
        const std::size_t most = FTable.MostColumns();
        // One field more than MostColumns() is kept, because that number counts the time as one
        // column while a year and a day take two fields.
        const std::size_t count = FFields.Split(line, FSeparator, most + 1);
        // The time: "time" (or anything: the first column), "date", or "year" and "doy".
        std::string_view first = count > 0 ? std::string_view(FFields[0]) : std::string_view();
        std::string_view name, units;
        // Text in brackets after the first heading, as in "time [d]", is dropped for the
        // comparison and not checked.
        if (SplitUnits(first, name, units)) first = name;
        if (EqualsIgnoringCase(first, "date") || EqualsIgnoringCase(first, "datetime")) {
            FTimeKind = TTimeKind::Dates;
        } else if (EqualsIgnoringCase(first, "year") && count > 1 &&
                   (EqualsIgnoringCase(FFields[1], "doy") ||
                    EqualsIgnoringCase(FFields[1], "day of year"))) {
            FTimeKind = TTimeKind::YearDay;
            // Must come before Header, which numbers the columns with it.
            FTable.SetTimeColumns(2);
        }
        // A file whose times are plain days needs no origin; an origin line in it is read and has
        // no effect on the times.
        if (FTimeKind != TTimeKind::Days) {
            FOrigin = FOptions.Origin ? FOptions.Origin : FFileOrigin;
            if (!FOrigin)
                FTable.Fail(number,
                            std::string("the times are ") +
                                (FTimeKind == TTimeKind::Dates ? "dates" : "years and days") +
                                ": give the date of day 1 (a \"# origin: 2012-01-01\" line before "
                                "this one, orvane-run --origin 2012-01-01, origin= in Python)");
        }
        const std::size_t timeColumns = FTimeKind == TTimeKind::YearDay ? 2 : 1;
        std::vector<std::string> headings;
        // The bound keeps a names line of very many columns from making an equally long list.
        // Header gets the full count and refuses the line by it.
        for (std::size_t k = timeColumns; k < std::min(count, most + timeColumns - 1); ++k)
            headings.push_back(FFields[k]);
        // CheckCell compares with these codes, so they have to be in place before the first row.
        FTable.SetMissingCodes(FCodes);
        // The time counts as one column here however many fields it takes: year, doy, MC and MC sd
        // are 4 fields and 4 - 1 = 3 columns.
        FTable.Header(headings, count - (timeColumns - 1), number);
        FColumns = count;
        FCells.resize(FTable.Width());
    }

    // A number as the file writes it: with a decimal comma in a semicolon-separated file.
    bool Number(const std::string& text, double& value) {
        // "3,5" is read as 3.5 and "1,234" as 1.234, not as a thousand. A field without a comma is
        // read as it stands, so both ways of writing may occur in one file.
        if (FSeparator == ';' && text.find(',') != std::string::npos) {
            std::string point = text;
            std::replace(point.begin(), point.end(), ',', '.');
            if (!TryStrToFloat(point, value)) return false;
            // Set only after a successful conversion, so that text which merely contains a comma
            // does not make the summary speak of decimal commas.
            FDecimalCommas = true;
            return true;
        }
        return TryStrToFloat(text, value);
    }

    // The row's time in days, from its first field (or two).
    double Time(std::int64_t number) {
        const std::string& text = FFields[0];
        if (IsMissing(text)) FTable.Fail(number, "the time is missing");
        double time = 0.0;
        switch (FTimeKind) {
        case TTimeKind::Days:
            if (!Number(text, time))
                FTable.Fail(number, "the time " + ConversionMessage(text, "is not a number"));
            // Only a time written as a plain number can be NaN or infinite; the other two kinds
            // are built from parts of limited size.
            FTable.CheckTime(time, text, number);
            return time;
        case TTimeKind::Dates: {
            std::int64_t days = 0;
            double fraction = 0.0;
            if (!ParseDateTime(text, days, fraction))
                FTable.Fail(number, "the date " + ConversionMessage(text, "is not a date") +
                                        " (YYYY-MM-DD, such as 2012-01-15, with a time of day "
                                        "hh:mm after it if wished)");
            // The origin is day 1, hence the + 1: from 2012-01-01, "2012-01-15T12:00" is 14 + 1 +
            // 0.5 = 15.5. The day before the origin is 0, and earlier ones are negative.
            return static_cast<double>(days - *FOrigin + 1) + fraction;
        }
        case TTimeKind::YearDay: {
            double year = 0.0, day = 0.0;
            const std::string& dayText = FFields[1];
            // NaN is refused too, as it differs from its own floor. The range has to be tested
            // before the conversion to int below, which is undefined for a value that does not
            // fit.
            if (!Number(text, year) || year != std::floor(year) || year < 1 || year > 9999)
                FTable.Fail(number,
                            "the year " + ConversionMessage(text, "is not a year (1 to 9999)"));
            const auto y = static_cast<int>(year);
            // Of the full centuries only those divisible by 400 are leap years: 2000 is one, 1900
            // is not.
            const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
            // The comparisons are negated so that NaN fails them. The day may have a fraction for
            // the time of day, so the limit is one above the last day: 365.75 is still inside a
            // year of 365 days.
            if (IsMissing(dayText) || !Number(dayText, day) || !(day >= 1.0) ||
                !(day < (leap ? 367.0 : 366.0)))
                FTable.Fail(number,
                            "the day of the year " +
                                ConversionMessage(dayText, std::string("is not a day of ") +
                                                               std::to_string(y) + " (1 to " +
                                                               (leap ? "366)" : "365)")));
            // The year is between 1 and 9999 and padded to four digits, so ParseIsoDate always
            // finds a date here.
            const std::int64_t newYear = *ParseIsoDate(FormatYear(y) + "-01-01");
            // No + 1 is needed, since the day of the year itself starts at 1: from the origin
            // 2012-01-01, day 15 of 2012 is 0 + 15 = 15, the same as the date 2012-01-15.
            return static_cast<double>(newYear - *FOrigin) + day;
        }
        }
        return time;
    }

    static std::string FormatYear(int year) {
        std::string text = std::to_string(year);
        // Year 7 becomes "0007", the form ParseIsoDate asks for. The min keeps the unsigned
        // subtraction from wrapping round for a longer text.
        return std::string(4 - std::min<std::size_t>(4, text.size()), '0') + text;
    }

    void ReadRow(std::string_view line, std::int64_t number) {
        const std::size_t count = FFields.Split(line, FSeparator, FColumns);
        // Too few fields are as wrong as too many, since the cells could then stand under the
        // wrong headings. A missing value in the last column still needs the separator before it.
        if (count != FColumns)
            FTable.Fail(number, "the row has " + std::to_string(count) + " field" +
                                    (count == 1 ? "" : "s") + "; the line naming the columns has " +
                                    std::to_string(FColumns));
        FTable.MakeRoom(number);
        const double time = Time(number);
        // The difference is the number of time fields: 5 columns with 3 cells leave 2, and cell 0
        // is then field 2.
        const std::size_t first = FColumns - FCells.size();
        for (std::size_t k = 0; k < FCells.size(); ++k) {
            const std::string& text = FFields[k + first];
            double value = Missing;
            const bool missing = IsMissing(text);
            // A missing cell is not converted and goes to CheckCell as NaN, with the flag that
            // tells it from a number.
            if (!missing && !Number(text, value))
                FTable.Fail(number, ColumnLabel(TObservationSource::File, FTable.ColumnNumber(k),
                                                FTable.Heading(k)) +
                                        ": " + ConversionMessage(text, "is not a number"));
            FCells[k] = FTable.CheckCell(k, value, missing, text, number);
        }
        // Stored only after the time and every cell have passed, so no row is ever kept in part.
        FTable.PushRow(time, FCells.data(), number);
    }

    const std::string& FFileName;
    TObservationTable FTable;
    const TObservationOptions& FOptions;
    std::vector<double> FCodes;
    // FFileOrigin is what the file says and FOrigin what the times are counted from. ReadHeader
    // sets the latter, and it stays empty for times in plain days.
    std::optional<std::int64_t> FFileOrigin;
    std::optional<std::int64_t> FOrigin;
    TTimeKind FTimeKind = TTimeKind::Days;
    bool FHaveHeader = false;
    bool FDecimalCommas = false;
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
    // The entry and its two lower-case keys are added together, so one index serves all three
    // lists.
    auto add = [this](std::int32_t column, const auto& variable) {
        FEntries.push_back({column, variable.Symbol, variable.Name, variable.Units});
        FSymbolKeys.push_back(LowerAscii(variable.Symbol));
        FNameKeys.push_back(LowerAscii(variable.Name));
    };
    // Columns count from 1 through drivers, states and processes. With 3 drivers and 4 states,
    // state 1 is column 3 + 1 = 4 and process 5, the first one added, is column 3 + 5 = 8.
    for (std::int32_t j = 1; j <= modelDef.NumDrive; ++j) add(j, drive[j]);
    for (std::int32_t i = 1; i <= modelDef.NumState; ++i) add(modelDef.NumDrive + i, stat[i]);
    // Starts after NumState because a lower index would give a column number that a state already
    // has.
    for (std::int32_t i = modelDef.NumState + 1; i <= modelDef.NumProcess; ++i)
        add(modelDef.NumDrive + i, proc[i]);
}

TColumnCatalogue::TColumnCatalogue(const TModelState& state)
    : TColumnCatalogue(state.ModelDef, state.Drive, state.Stat, state.Proc) {}

const TColumnEntry* TColumnCatalogue::Find(std::string_view text) const {
    // All symbols are tried before any name, so a text that is the symbol of one variable and the
    // name of another finds the first of these. The pointer leads into FEntries and is good only
    // as long as the catalogue.
    for (std::size_t k = 0; k < FEntries.size(); ++k)
        if (EqualsIgnoringCase(text, FSymbolKeys[k])) return &FEntries[k];
    for (std::size_t k = 0; k < FEntries.size(); ++k)
        if (EqualsIgnoringCase(text, FNameKeys[k])) return &FEntries[k];
    return nullptr;
}

const TColumnEntry* TColumnCatalogue::AtColumn(std::int32_t column) const {
    if (column < 1 || column >= ColCount()) return nullptr;
    // The constructor numbers the columns without gaps in the order of the entries, so column c is
    // entry c - 1. The comparison after this gives null should the two ever disagree.
    const TColumnEntry& entry = FEntries[static_cast<std::size_t>(column - 1)];
    return entry.Column == column ? &entry : nullptr;
}

std::vector<const TColumnEntry*> TColumnCatalogue::Nearest(std::string_view text,
                                                           std::size_t count) const {
    std::vector<const TColumnEntry*> nearest;
    // A long text is turned away before its distance to every key is computed.
    if (text.empty() || text.size() > MostSuggestedLength) return nearest;
    const std::string key = LowerAscii(text);
    // Close enough to be a slip of the keyboard, not another word.
    const std::size_t limit = std::max<std::size_t>(2, key.size() / 3);
    std::vector<std::pair<std::size_t, std::size_t>> scored; // distance, entry
    for (std::size_t k = 0; k < FEntries.size(); ++k) {
        // The nearer of symbol and name counts, so an entry is suggested once at most.
        const std::size_t d =
            std::min(EditDistance(key, FSymbolKeys[k]), EditDistance(key, FNameKeys[k]));
        if (d <= limit) scored.emplace_back(d, k);
    }
    // Entries at the same distance stay in the order of the catalogue, because the sort is stable.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < std::min(count, scored.size()); ++k)
        nearest.push_back(&FEntries[scored[k].second]);
    return nearest;
}

std::string TColumnCatalogue::Describe(const TColumnEntry& entry) {
    // A variable whose name is also its symbol is named once, not twice.
    return entry.Name == entry.Symbol ? entry.Name : entry.Name + " (" + entry.Symbol + ")";
}

// ---------------------------------------------------------------------------------------
// Observations
// ---------------------------------------------------------------------------------------

std::size_t TObservations::ValueCount() const {
    // Missing values were dropped in Arrange, and standard deviations are not counted.
    std::size_t count = 0;
    for (const TObservedVariable& v : Variables) count += v.Values.size();
    return count;
}

const TObservedVariable* TObservations::Find(std::int32_t column) const {
    for (const TObservedVariable& v : Variables)
        if (v.Variable.Column == column) return &v;
    return nullptr;
}

std::string TObservations::Summary() const {
    const std::size_t values = ValueCount();
    std::string text = std::to_string(Variables.size()) +
                       (Variables.size() == 1 ? " variable, " : " variables, ") +
                       std::to_string(values) + (values == 1 ? " value" : " values");
    // Times is in increasing order, so its ends are the earliest and the latest time.
    if (!Times.empty())
        text += ", times " + FormatGeneral(Times.front(), 15) + " to " +
                FormatGeneral(Times.back(), 15);
    for (const std::string& format : Formats) text += "; " + format;
    if (!MissingCodes.empty()) {
        text += "; missing values ";
        for (std::size_t k = 0; k < MissingCodes.size(); ++k)
            text += (k > 0 ? ", " : "") + FormatGeneral(MissingCodes[k], 15);
    }
    return text;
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

TObservations ReadObservationFile(const std::string& fileName, const TColumnCatalogue& catalogue,
                                  const TObservationOptions& options) {
    // The reader lives only for this statement, so the references it keeps to the arguments hold
    // throughout.
    return TObservationReader(fileName, catalogue, options).Read();
}

TObservations MergeObservations(std::vector<TObservations> parts) {
    if (parts.empty()) throw EObservationError("", 0, "no observations are named");
    // The first part is moved into the result and not looked at again; the loop starts with the
    // second.
    TObservations merged = std::move(parts.front());
    const bool several = parts.size() > 1;
    // Done before the loop, which adds the other names to merged.FileName; afterwards the first
    // file's warnings would carry all of them. A single part keeps its warnings as they are.
    if (several)
        for (std::string& w : merged.Warnings) w = "\"" + merged.FileName + "\", " + w;
    for (std::size_t f = 1; f < parts.size(); ++f) {
        TObservations& part = parts[f];
        for (TObservedVariable& v : part.Variables) {
            // Two files may not share a variable, so values are never mixed, and each variable
            // keeps the ordered, distinct times that Arrange gave it.
            if (const TObservedVariable* seen = merged.Find(v.Variable.Column))
                throw EObservationError(part.FileName, 0,
                                        TColumnCatalogue::Describe(v.Variable) +
                                            " is observed in \"" + seen->File +
                                            "\" too: give each variable in one observation file");
            merged.Variables.push_back(std::move(v));
        }
        merged.FileName += "; " + part.FileName;
        std::vector<double> times;
        // std::merge needs both lists sorted, as Arrange leaves them. Equal times then stand side
        // by side and unique drops the repeat: 1, 2, 4 and 2, 3 give 1, 2, 3, 4.
        std::merge(merged.Times.begin(), merged.Times.end(), part.Times.begin(), part.Times.end(),
                   std::back_inserter(times));
        times.erase(std::unique(times.begin(), times.end()), times.end());
        merged.Times = std::move(times);
        merged.Formats.insert(merged.Formats.end(), part.Formats.begin(), part.Formats.end());
        // Each part was read with its own codes already, so joining the lists changes no value.
        for (const double code : part.MissingCodes)
            if (std::find(merged.MissingCodes.begin(), merged.MissingCodes.end(), code) ==
                merged.MissingCodes.end())
                merged.MissingCodes.push_back(code);
        for (std::string& w : part.Warnings)
            merged.Warnings.push_back("\"" + part.FileName + "\", " + w);
    }
    return merged;
}

TObservations ReadObservationFiles(const std::vector<std::string>& fileNames,
                                   const TColumnCatalogue& catalogue,
                                   const TObservationOptions& options) {
    std::vector<TObservations> parts;
    // Each file is read by itself: an origin or missing line in one has no effect on the others,
    // while the options apply to all.
    for (const std::string& name : fileNames)
        parts.push_back(ReadObservationFile(name, catalogue, options));
    return MergeObservations(std::move(parts));
}

std::optional<std::int64_t> ParseIsoDate(std::string_view text) {
    text = TrimBlanks(text);
    // The two hyphens have fixed places and the length is exactly ten, so "2012-1-5" is refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int parts[3] = {0, 0, 0};
    const std::string_view fields[3] = {text.substr(0, 4), text.substr(5, 2), text.substr(8, 2)};
    for (int k = 0; k < 3; ++k) {
        // from_chars would accept a minus sign, so the digits are tested first. With digits alone,
        // and four at most, the conversion cannot fail, and its result needs no check.
        for (const char c : fields[k])
            if (c < '0' || c > '9') return std::nullopt;
        std::from_chars(fields[k].data(), fields[k].data() + fields[k].size(), parts[k]);
    }
    const std::chrono::year_month_day date{std::chrono::year(parts[0]),
                                           std::chrono::month(static_cast<unsigned>(parts[1])),
                                           std::chrono::day(static_cast<unsigned>(parts[2]))};
    // Refuses days that the calendar does not have, such as month 13 or 2013-02-29.
    if (!date.ok()) return std::nullopt;
    // 1970-01-02 gives 1, and dates before 1970 give negative numbers.
    return std::chrono::sys_days(date).time_since_epoch().count();
}

std::string FormatIsoDate(std::int64_t days) {
    // The reverse of ParseIsoDate: 0 gives 1970-01-01.
    const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(days))};
    const auto padded = [](int value, std::size_t width) {
        std::string text = std::to_string(value);
        // The comparison keeps the unsigned difference from wrapping round when the text is
        // already as long as the width, or longer.
        return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
    };
    // The month and the day of chrono convert to unsigned and not directly to int, hence the two
    // casts.
    return padded(static_cast<int>(date.year()), 4) + "-" +
           padded(static_cast<int>(static_cast<unsigned>(date.month())), 2) + "-" +
           padded(static_cast<int>(static_cast<unsigned>(date.day())), 2);
}

std::int64_t ReadOrigin(const std::string& option, const std::string& text) {
    const std::optional<std::int64_t> origin = ParseIsoDate(text);
    if (!origin)
        throw std::invalid_argument(option + " \"" + text +
                                    "\" is not a date (YYYY-MM-DD, such as 2012-01-01)");
    return *origin;
}

std::vector<std::string> CheckObservationsCover(const TObservations& obs, double first,
                                                double last) {
    // Both ends belong to the run: a time equal to first or last is inside.
    const auto inside = [&](double t) { return t >= first && t <= last; };
    const std::string days = FormatGeneral(first, 15) + " to " + FormatGeneral(last, 15);
    std::vector<std::string> warnings;
    std::size_t covered = 0;
    for (const TObservedVariable& v : obs.Variables) {
        // One time inside is enough for a variable. Nothing is removed from obs here; the caller
        // gets warnings only.
        if (std::any_of(v.Times.begin(), v.Times.end(), inside)) {
            ++covered;
            continue;
        }
        warnings.push_back(TColumnCatalogue::Describe(v.Variable) +
                           ": no observation lies within the run's days " + days +
                           " (its times run from " + FormatGeneral(v.Times.front(), 15) + " to " +
                           FormatGeneral(v.Times.back(), 15) + "), so it is left out");
    }
    // Variables outside the run are an error only when no variable is left; with one covered, the
    // others stay warnings. A set without variables passes.
    if (covered == 0 && !obs.Variables.empty())
        throw EObservationError(
            obs.FileName, 0,
            "no observation lies within the run's days " + days + ": the observations' times " +
                "run from " + FormatGeneral(obs.Times.front(), 15) + " to " +
                FormatGeneral(obs.Times.back(), 15) +
                " (times count in days from day 1 of the run's time scale; dates need the " +
                "origin, the date of day 1)");
    return warnings;
}

TObservations ObservationsFromTable(const std::string& name,
                                    const std::vector<std::string>& headings,
                                    std::span<const double> times, std::span<const double> values,
                                    const TColumnCatalogue& catalogue,
                                    const std::vector<double>& missingCodes) {
    TObservationTable table(name, catalogue, TObservationSource::Table);
    table.SetMissingCodes(missingCodes);
    std::vector<std::string> trimmed;
    // Header compares the headings as they are, so they are trimmed here as Split does for a file.
    for (const std::string& heading : headings) trimmed.emplace_back(TrimBlanks(heading));
    const std::size_t most = table.MostColumns();
    // Header looks at no more than most - 1 headings, so the rest are cut off, and the true count
    // goes with them for the check on too many columns.
    if (trimmed.size() + 1 > most) trimmed.resize(most - 1);
    // The + 1 counts the time, which is not among the headings. A table has no line of headings,
    // so errors about them carry 0.
    table.Header(trimmed, headings.size() + 1, 0);
    const std::size_t width = headings.size();
    // The values lie row after row. With 3 times and 2 headings there must be 6, and the second
    // row starts at values[2]. This is checked before the loop, which would otherwise read past
    // the end of the span.
    if (values.size() != times.size() * width)
        table.Fail(0, std::to_string(times.size()) + " times for " + std::to_string(values.size()) +
                          " values of " + std::to_string(width) + " columns");
    // Rows are numbered from 1 in messages.
    for (std::size_t r = 0; r < times.size(); ++r)
        table.AddRow(times[r], values.data() + r * width, static_cast<std::int64_t>(r + 1));
    return table.Arrange();
}

} // namespace orvane
