// Observation files: measured values of the model's variables over time, to compare a run
// with. Comma- or tab-separated text; the first line names the columns: the time first,
// then drivers, states or processes by their symbol or their output file name, each
// optionally followed by a column "<name> sd" of standard deviations.
#pragma once

#include "model/stypes.h"

#include <cstddef>
#include <cstdint>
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
    std::string FileName;
    std::vector<double> Times;                // every data row's time, increasing, distinct
    std::vector<TObservedVariable> Variables; // in the order of the file's columns

    // The number of values over all variables.
    std::size_t ValueCount() const;
    // The variable of an output column; nullptr when the file does not observe it.
    const TObservedVariable* Find(std::int32_t column) const;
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
TObservations ReadObservationFile(const std::string& fileName, const TColumnCatalogue& catalogue);

// Observations that a program hands over as a table (Python's DataFrame): the headings of
// the columns after the time, the time of each row and its values row after row (NaN where
// missing), read by the rules and with the messages of the file reader: the headings found
// by symbol or name with the nearest names for an unknown one, "<name> sd" columns, finite
// values, standard deviations of 0 or more, finite and distinct times in any order.
TObservations ObservationsFromTable(const std::string& name,
                                    const std::vector<std::string>& headings,
                                    std::span<const double> times, std::span<const double> values,
                                    const TColumnCatalogue& catalogue);

} // namespace orvane
