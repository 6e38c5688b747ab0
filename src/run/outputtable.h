// The output table: one row per output time with the model time and the value of every
// driver, state and process, shown by the display window and written to the output file.
// Core code; the windows only show it.
#pragma once

#include "model/stypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What loading an output file stored.
struct TLoadResult {
    std::int32_t RowsLoaded = 0; // data lines stored in the table
    bool Complete = true;        // false: the file has more lines than the table can hold
};

// Columns: 0 time, 1..NumDrive drivers, NumDrive + i for state i (i <= NumState) and for
// process i (NumState < i <= NumProcess); process i always sits in column NumDrive + i.
// Rows: 0 the column indices, 1 names, 2 units, FirstRow.. data rows, oldest first.
// A data cell's text is its value in the general form with 8 significant digits (the
// time: 15). The table keeps the values and writes their text when it is asked for it,
// so that long runs stay small in memory (8 bytes a cell).
class TOutputTable {
public:
    static constexpr std::int32_t FirstRow = 3;
    // The table flushes itself to the output file when its row count reaches this.
    static constexpr std::int32_t RowLimit = 100000;

    TOutputTable(const TModelDef& modelDef, const DriveArray& drive, const StateArray& stat,
                 const ProcessArray& proc);
    ~TOutputTable();

    TOutputTable(const TOutputTable&) = delete;
    TOutputTable& operator=(const TOutputTable&) = delete;

    std::int32_t ColCount() const;
    // Row count including the three header rows; CurrentRow equals it.
    std::int32_t RowCount() const;
    std::int32_t CurrentRow() const { return RowCount(); }
    std::int32_t DataRowCount() const { return RowCount() - FirstRow; }

    // The text of a cell; rows 0..RowCount()-1, columns 0..ColCount()-1.
    std::string Cell(std::int32_t col, std::int32_t row) const;
    // The value of a data cell as stored (the time in column 0).
    double Value(std::int32_t col, std::int32_t row) const;

    // Appends one row labelled cTime. When the row count reaches RowLimit, the table is
    // written to OutFilename (whatever the run options say) and emptied, and LargeOutput
    // is set; when that write fails its error is raised and the table keeps every row.
    void StoreResults(double cTime, const DriveArray& dArray, const StateArray& sArray,
                      const ProcessArray& pArray);
    // Appends one data row of ColCount() values as they are (a row a project kept); unlike
    // StoreResults it never writes a file, and a full table (RowLimit rows) raises
    // std::length_error.
    void StoreRow(const double* values);
    // Writes the table to OutFilename: a new file with both header lines while FirstWrite
    // is set (replacing the old one whole or not at all), otherwise the data rows appended
    // to the existing file (on failure it is cut back to its old size). The table and
    // FirstWrite are left as they are. Raises EInOutError.
    void WriteOutputFromMem();
    // The same, then FirstWrite is cleared and the data rows are emptied; a failed write
    // changes neither.
    void WritePurgeOutputFromMem();
    // Empties the data rows. The memory that held them stays with the table for the rows to
    // come (see ReleaseUnusedMemory).
    void ClearGrid();
    // Frees the memory that holds no rows now, which the table otherwise keeps until it is
    // destroyed: after a run that was much longer than those to come, for example.
    void ReleaseUnusedMemory();
    // The highest column whose name (row 1) equals seriesName exactly; -1 when none does.
    std::int32_t GetColumnNumber(const std::string& seriesName) const;
    // Whether column col holds a process's values (not the time, a driver's or a state's).
    bool IsProcessColumn(std::int32_t col) const;

    // A table of the same model with a copy of this one's data rows (not its file name or
    // write state), in memory just large enough for them: copied a block of rows at a time.
    std::unique_ptr<TOutputTable> Clone() const;
    // The bytes the table holds for its data rows, whether they hold rows now or not.
    std::size_t MemoryBytes() const;

    // Empties the table and fills it from an output file of this model, each line stored
    // as StoreResults stores a run's row (so the cell texts are those a run would give). Loading
    // never writes a file: it stops when the table is full (RowLimit rows) and then reports
    // Complete false when the file has further lines. A line that cannot be read raises its error;
    // the rows before it stay.
    TLoadResult LoadFromFile(const std::string& fileName);

    bool FirstWrite = true;   // the output file is still to be created in this run
    bool LargeOutput = false; // the table was flushed because of its size
    std::string OutFilename;  // the output file

private:
    TOutputTable(const TOutputTable& other, std::int32_t rowsPerChunk);

    // Data rows are kept as their values, ColCount() doubles a row, in chunks of
    // FRowsPerChunk rows (DefaultRowsPerChunk; a clone's one chunk holds all its rows): the
    // table grows without ever copying what it holds. Emptying the table keeps the chunks,
    // which the next rows fill again; they are freed with the table or by
    // ReleaseUnusedMemory.
    static constexpr std::int32_t DefaultRowsPerChunk = 1024;

    // The memory of the next row (FDataRows), taking a new chunk when the last one is full.
    double* NextRowValues();
    void AppendRow(double cTime, const DriveArray& dArray, const StateArray& sArray,
                   const ProcessArray& pArray);
    const double* RowValues(std::int32_t dataRow) const;
    void CheckDataCell(std::int32_t col, std::int32_t row) const;
    // Formats the data rows into large blocks and hands each block to `write`.
    void WriteDataRows(const std::function<void(std::string_view)>& write) const;
    void WriteToFile();

    TModelDef FModelDef;
    std::int32_t FColCount = 0;
    std::vector<std::string> FNames; // row 1
    std::vector<std::string> FUnits; // row 2
    std::string FHeaderText;         // rows 1 and 2 as the file's first two lines
    std::vector<std::unique_ptr<double[]>> FChunks;
    std::int32_t FRowsPerChunk = DefaultRowsPerChunk; // rows of every chunk
    std::int32_t FDataRows = 0;
};

} // namespace orvane
