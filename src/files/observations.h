// Observation files: measured values of the model's variables over time, to compare a run
// with. Comma-, tab- or semicolon-separated text (semicolons with decimal commas, as
// spreadsheets in many locales write it); the first line names the columns: the time (or a
// date, or a year and a day of the year, counted from an origin), then drivers, states or
// processes by their symbol or their output file name, with their units in brackets if
// wished, each optionally followed by a column "<name> sd" of standard deviations. Lines
// "# origin: 2012-01-01" and "# missing: -9999" before the names line give the date of day 1
// and the values that stand for a missing one. docs/file-formats.md describes the format.
#pragma once

#include "model/stypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// ---------------------------------------------------------------------------------------
// The columns an observation file may name
// ---------------------------------------------------------------------------------------

// One column of the output table that a text may name.
struct TColumnEntry {
    std::int32_t Column = 0; // in the output table: 1..NumDrive drivers, NumDrive + i state or
                             // process i
    std::string Symbol;      // "MC"
    std::string Name;        // "microbeC", as the output file's first line names the column
    std::string Units;
};

// The drivers, states and processes of the model as output columns, found by symbol or by
// output file name without regard to the case of their letters (ASCII).
class TColumnCatalogue {
public:
    TColumnCatalogue(const TModelDef& modelDef, const DriveArray& drive, const StateArray& stat,
                     const ProcessArray& proc);
    explicit TColumnCatalogue(const TModelState& state);

    // The entries in column order (drivers, states, processes).
    const std::vector<TColumnEntry>& Entries() const { return FEntries; }
    // The number of columns of the output table: the time and every entry.
    std::int32_t ColCount() const { return static_cast<std::int32_t>(FEntries.size()) + 1; }

    // The entry whose symbol or name equals `text` without regard to case; nullptr when none
    // does. A symbol is matched before a name.
    const TColumnEntry* Find(std::string_view text) const;
    // The entry of an output column (1..ColCount() - 1); nullptr for any other number.
    const TColumnEntry* AtColumn(std::int32_t column) const;
    // Up to `count` entries whose symbol or name is closest to `text` (edit distance without
    // regard to case, small distances only), closest first; ties in column order.
    std::vector<const TColumnEntry*> Nearest(std::string_view text, std::size_t count = 3) const;

    // "microbeC (MC)"; the name alone when it equals the symbol ("DOC").
    static std::string Describe(const TColumnEntry& entry);
    // The model's name and version, "Fenwort 13.1".
    const std::string& Model() const { return FModel; }

private:
    std::string FModel;
    std::vector<TColumnEntry> FEntries;
    std::vector<std::string> FSymbolKeys; // lower-case symbols, in entry order
    std::vector<std::string> FNameKeys;   // lower-case names
};

// ---------------------------------------------------------------------------------------
// Observations
// ---------------------------------------------------------------------------------------

// The observed values of one variable, in increasing order of time.
struct TObservedVariable {
    TColumnEntry Variable;      // the output column observed
    std::string Heading;        // the column's name as the file writes it
    std::string Units;          // the units the heading gives ("gC m-2"); empty when none
    std::string File;           // the file it comes from
    bool HasSd = false;         // the file gives standard deviations for it
    std::vector<double> Times;  // the times of the rows that give a value, increasing
    std::vector<double> Values; // finite numbers
    std::vector<double> Sd;     // with HasSd, one per value: 0 or more, NaN where not given;
                                // empty otherwise
    // The line of the file (from 1) of each value.
    std::vector<std::int64_t> Lines;
};

// An observation file as read: every data row's time and each variable's values.
struct TObservations {
    std::string FileName;                     // the files' names, "; " between them
    std::vector<double> Times;                // every data row's time, increasing, distinct
    std::vector<TObservedVariable> Variables; // in the order of the file's columns
    // How the file was read: "comma-separated", "tab-separated", "semicolon-separated with
    // decimal commas", ... and how its times were given ("times in days", "dates from the
    // origin 2012-01-01", ...); for files merged, each file's.
    std::vector<std::string> Formats;
    // The values that were taken as missing (declared in the file or given by the caller).
    std::vector<double> MissingCodes;
    // What the reader noticed and a user should know: values equal to a usual missing-value
    // code that no one declared, units that differ from the model's.
    std::vector<std::string> Warnings;

    // The number of values over all variables.
    std::size_t ValueCount() const;
    // The variable of an output column; nullptr when the file does not observe it.
    const TObservedVariable* Find(std::int32_t column) const;
    // "3 variables, 366 values, times 15 to 3635; semicolon-separated with decimal commas,
    // dates from the origin 2012-01-01".
    std::string Summary() const;
};

// Where observations come from: a file's lines, or a table that a program hands over (a
// Python DataFrame), whose rows are counted from 1.
enum class TObservationSource : std::uint8_t { File, Table };

// Observations that cannot be read. The message names the file and, where one applies, the
// line: "observation file "<file>", line <n>: <reason>"; for a table "observations "<name>",
// row <n>: <reason>".
class EObservationError : public std::runtime_error {
public:
    EObservationError(const std::string& fileName, std::int64_t line, const std::string& reason,
                      TObservationSource source = TObservationSource::File);

    std::int64_t Line = 0; // 0 when the reason concerns the whole file
    std::string Reason;
};

// Limits that keep a file that could not be an observation file from filling the memory:
// a line may have at most MaxObservationLineLength characters, the file at most
// MaxObservationRows data rows and MaxObservationCells value cells (rows times the columns
// after the time). A daily series of a century holds 36 525 rows.
inline constexpr std::size_t MaxObservationLineLength = std::size_t{1} << 20; // 1 MiB
inline constexpr std::size_t MaxObservationRows = std::size_t{1} << 22;       // 4 194 304
inline constexpr std::size_t MaxObservationCells = std::size_t{1} << 24;      // 16 777 216

// Reads an observation file whole. Columns are separated by tabs when the first line (the
// column names) holds a tab, by commas otherwise. Blanks around a field are dropped, and a
// field in double quotes loses them ("" inside stands for "). Lines that are empty, hold
// only blanks and separators, or start with # are skipped; a UTF-8 byte-order mark before
// the first line is dropped. The first column is the time; each further column names a
// driver, state or process (catalogue.Find), or is "<name> sd" (blanks between), the
// standard deviations of a variable that has a column too. A value is a finite number,
// or missing: an empty field or NA (any case). A standard deviation is a finite number,
// 0 or more, or missing. The rows may come in any order; their times must be distinct.
// Raises EObservationError (nothing else) for every other file.
// How observations are to be read, besides what the file says of itself.
struct TObservationOptions {
    // Values that stand for a missing one (besides the file's own "# missing:" line).
    std::vector<double> MissingCodes;
    // The date of day 1, in days since 1970-01-01; it takes the place of the file's own
    // "# origin:" line. Dates and years need an origin.
    std::optional<std::int64_t> Origin;
};

// The values that loggers and spreadsheets use for missing values: a value equal to one that
// nobody declared is read, and named in a warning.
inline constexpr double UsualMissingCodes[] = {-9999.0, -999.0, -99.99, 9999.0};

TObservations ReadObservationFile(const std::string& fileName, const TColumnCatalogue& catalogue,
                                  const TObservationOptions& options = {});

// Observations of several files (or tables) merged by variable: a variable observed in two
// of them is refused, naming both. The warnings say which file they concern.
TObservations MergeObservations(std::vector<TObservations> parts);

// Several observation files read and merged by variable (soil and plant measurements apart):
// a variable observed in two of them is refused. One file reads as ReadObservationFile.
TObservations ReadObservationFiles(const std::vector<std::string>& fileNames,
                                   const TColumnCatalogue& catalogue,
                                   const TObservationOptions& options = {});

// "2012-01-15" as days since 1970-01-01; nullopt for any other text, or a date that does not
// exist. And the other way.
std::optional<std::int64_t> ParseIsoDate(std::string_view text);
std::string FormatIsoDate(std::int64_t days);
// The origin as a caller gives it ("2012-01-01"): raises std::invalid_argument naming
// `option` for a text that is no date.
std::int64_t ReadOrigin(const std::string& option, const std::string& text);

// Observations a run can be compared with: whose times lie within the run's rows, `first` to
// `last`. Raises EObservationError when no variable has any (naming the run's days and the
// file's times); returns a warning for each variable that has none (it is left out).
std::vector<std::string> CheckObservationsCover(const TObservations& observations, double first,
                                                double last);

// Observations that a program hands over as a table (Python's DataFrame): the headings of
// the columns after the time, the time of each row and its values row after row (NaN where
// missing), read by the rules and with the messages of the file reader: the headings found
// by symbol or name with the nearest names for an unknown one, "<name> sd" columns, finite
// values, standard deviations of 0 or more, finite and distinct times in any order.
TObservations ObservationsFromTable(const std::string& name,
                                    const std::vector<std::string>& headings,
                                    std::span<const double> times, std::span<const double> values,
                                    const TColumnCatalogue& catalogue,
                                    const std::vector<double>& missingCodes = {});

} // namespace orvane
