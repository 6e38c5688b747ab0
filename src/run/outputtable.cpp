/*
 * Keeps rows of model results as doubles in equally sized chunks of memory, and turns them into
 * text only when a cell is asked for or the rows go to a file. A new row is built in the memory
 * that NextRowValues gives and exists for readers only once FDataRows has been raised.
 * StoreResults writes the rows out and empties the table when it reaches RowLimit, so a long run
 * passes through memory in parts. FirstWrite decides whether a write makes the file with its
 * header or adds bare rows to its end.
 */
#include "run/outputtable.h"

#include "files/atomicfile.h"
#include "files/outputfile.h"
#include "model/numtext.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace orvane {

namespace {

constexpr int TimeDigits = 15;                          // significant digits of the time column
constexpr int ValueDigits = 8;                          // significant digits of every other column
constexpr std::size_t BlockSize = std::size_t{1} << 20; // bytes handed to the file at once

// Appends to an existing file whole or not at all: unless Commit succeeds, the file is
// cut back to the size it had when it was opened.
class TAppendFile {
public:
    // Mode r+b fails on a file that does not exist instead of creating it, so an append needs the
    // earlier write that made the file and its header.
    explicit TAppendFile(const std::string& fileName) : FFileName(fileName) {
        errno = 0;
        FFile = std::fopen(fileName.c_str(), "r+b");
        if (FFile == nullptr)
            throw EInOutError(FileErrorMessage("Cannot append to file", fileName, errno));
        errno = 0;
        long size = -1;
        if (std::fseek(FFile, 0, SEEK_END) == 0) size = std::ftell(FFile);
        if (size < 0) {
            // The error number is saved first because fclose may change it. The file must be
            // closed here: a constructor that throws gets no destructor call.
            const int error = errno;
            std::fclose(FFile);
            FFile = nullptr;
            throw EInOutError(FileErrorMessage("Cannot append to file", fileName, error));
        }
        FOldSize = static_cast<std::uintmax_t>(size);
    }

    // An open file here means that neither Commit nor Fail has finished with it, as when an
    // exception passes through the writer. Closing comes before cutting back, because fclose still
    // writes out buffered bytes.
    ~TAppendFile() {
        if (FFile != nullptr) {
            std::fclose(FFile);
            Restore();
        }
    }

    // A copy would close the same stream a second time.
    TAppendFile(const TAppendFile&) = delete;
    TAppendFile& operator=(const TAppendFile&) = delete;

    void Write(std::string_view text) {
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), FFile) != text.size()) Fail();
    }

    void Commit() {
        errno = 0;
        // Buffered bytes may meet a full disk only now, so the flush is checked like a write.
        if (std::fflush(FFile) != 0) Fail();
        std::FILE* file = FFile;
        // The stream is gone after fclose even when that fails. Clearing the member first keeps
        // the destructor from closing it again.
        FFile = nullptr;
        if (std::fclose(file) != 0) {
            const int error = errno;
            Restore();
            throw EInOutError(FileErrorMessage("Cannot write file", FFileName, error));
        }
    }

private:
    [[noreturn]] void Fail() {
        const int error = errno;
        std::fclose(FFile);
        FFile = nullptr;
        Restore();
        throw EInOutError(FileErrorMessage("Cannot write file", FFileName, error));
    }

    // The error_code form does not throw, which matters because the destructor runs this while
    // another exception may be under way.
    void Restore() {
        std::error_code ec;
        std::filesystem::resize_file(FFileName, FOldSize, ec);
    }

    std::string FFileName;
    std::FILE* FFile = nullptr;
    std::uintmax_t FOldSize = 0;
};

} // namespace

// The columns are the time, the drives, then the processes, with the states in the first process
// places. With 3 drives, 4 states and 10 processes there are 14 columns: time 0, drives 1 to 3,
// states 4 to 7, the other processes 8 to 13.
TOutputTable::TOutputTable(const TModelDef& modelDef, const DriveArray& drive,
                           const StateArray& stat, const ProcessArray& proc)
    : FModelDef(modelDef), FColCount(1 + modelDef.NumDrive + modelDef.NumProcess) {
    // States are the first processes' columns: there are never more states than processes.
    if (modelDef.NumState < 0 || modelDef.NumState > modelDef.NumProcess)
        ThrowRangeError(modelDef.NumState, 0, modelDef.NumProcess);
    if (modelDef.NumDrive < 0) ThrowRangeError(modelDef.NumDrive, 0, MaxDrive);
    TOutputColumns columns = OutputColumns(modelDef, modelDef.NumDrive, drive, modelDef.NumState,
                                           stat, modelDef.NumProcess, proc);
    FNames = std::move(columns.Names);
    FUnits = std::move(columns.Units);
    AppendOutputLine(FHeaderText, FNames);
    AppendOutputLine(FHeaderText, FUnits);
}

// Takes over the layout and header text but no rows; the chunk size may differ from that of the
// source.
TOutputTable::TOutputTable(const TOutputTable& other, std::int32_t rowsPerChunk)
    : FModelDef(other.FModelDef), FColCount(other.FColCount), FNames(other.FNames),
      FUnits(other.FUnits), FHeaderText(other.FHeaderText), FRowsPerChunk(rowsPerChunk) {}

TOutputTable::~TOutputTable() = default;

// An empty table still gets a chunk size of 1, since row positions are found by dividing by it.
// With 2500 rows in chunks of 1000, the loop copies 1000, 1000 and 500 rows.
std::unique_ptr<TOutputTable> TOutputTable::Clone() const {
    // One chunk that holds every row: a single allocation, filled a source chunk at a time.
    auto copy = std::unique_ptr<TOutputTable>(new TOutputTable(*this, std::max(1, FDataRows)));
    if (FDataRows == 0) return copy;
    const auto cols = static_cast<std::size_t>(FColCount);
    auto values =
        std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(FDataRows) * cols);
    for (std::int32_t first = 0; first < FDataRows; first += FRowsPerChunk) {
        const std::int32_t rows = std::min(FRowsPerChunk, FDataRows - first);
        std::memcpy(values.get() + static_cast<std::size_t>(first) * cols, RowValues(first),
                    static_cast<std::size_t>(rows) * cols * sizeof(double));
    }
    copy->FChunks.push_back(std::move(values));
    copy->FDataRows = FDataRows;
    return copy;
}

// Counts whole chunks, including those kept after ClearGrid, so the result can be above zero for
// an empty table.
std::size_t TOutputTable::MemoryBytes() const {
    return FChunks.size() * static_cast<std::size_t>(FRowsPerChunk) *
           static_cast<std::size_t>(FColCount) * sizeof(double);
}

std::int32_t TOutputTable::ColCount() const {
    return FColCount;
}

std::int32_t TOutputTable::RowCount() const {
    return FirstRow + FDataRows;
}

// Takes a data row counted from 0, without a range check. With 1000 rows per chunk, row 2500 is in
// chunk 2 at offset 500 times the column count. Values are contiguous within a chunk only.
const double* TOutputTable::RowValues(std::int32_t dataRow) const {
    return FChunks[static_cast<std::size_t>(dataRow / FRowsPerChunk)].get() +
           static_cast<std::size_t>(dataRow % FRowsPerChunk) * static_cast<std::size_t>(FColCount);
}

std::string TOutputTable::Cell(std::int32_t col, std::int32_t row) const {
    if (col < 0 || col >= FColCount) ThrowRangeError(col, 0, FColCount - 1);
    if (row < 0 || row >= RowCount()) ThrowRangeError(row, 0, RowCount() - 1);
    switch (row) {
    case 0:
        return FormatGeneral(static_cast<double>(col), TimeDigits);
    case 1:
        return FNames[static_cast<std::size_t>(col)];
    case 2:
        return FUnits[static_cast<std::size_t>(col)];
    default:
        return FormatGeneral(RowValues(row - FirstRow)[col], col == 0 ? TimeDigits : ValueDigits);
    }
}

// Gives the stored double unrounded, unlike Cell, and refuses the header rows, which have no
// number behind them.
double TOutputTable::Value(std::int32_t col, std::int32_t row) const {
    if (col < 0 || col >= FColCount) ThrowRangeError(col, 0, FColCount - 1);
    if (row < FirstRow || row >= RowCount()) ThrowRangeError(row, FirstRow, RowCount() - 1);
    return RowValues(row - FirstRow)[col];
}

// Gives the memory of the row after the last counted one, with undefined contents. Until the
// caller raises FDataRows, another call returns the same place, so an abandoned row costs nothing.
// A chunk is allocated only when no kept one is left.
double* TOutputTable::NextRowValues() {
    const auto chunk = static_cast<std::size_t>(FDataRows / FRowsPerChunk);
    if (chunk == FChunks.size())
        FChunks.push_back(std::make_unique_for_overwrite<double[]>(
            static_cast<std::size_t>(FRowsPerChunk) * static_cast<std::size_t>(FColCount)));
    return FChunks[chunk].get() + static_cast<std::size_t>(FDataRows % FRowsPerChunk) *
                                      static_cast<std::size_t>(FColCount);
}

void TOutputTable::AppendRow(double cTime, const DriveArray& dArray, const StateArray& sArray,
                             const ProcessArray& pArray) {
    double* v = NextRowValues();
    const std::int32_t numDrive = FModelDef.NumDrive;
    v[0] = cTime;
    for (std::int32_t j = 1; j <= numDrive; ++j) v[j] = dArray[j].Value;
    // The model arrays count from 1. With 3 drives and 4 states, sArray[1] goes to column 4 and
    // pArray[5] to column 8; the first 4 entries of pArray are not stored.
    for (std::int32_t j = 1; j <= FModelDef.NumState; ++j) v[numDrive + j] = sArray[j].Value;
    for (std::int32_t j = FModelDef.NumState + 1; j <= FModelDef.NumProcess; ++j)
        v[numDrive + j] = pArray[j].Value;
    // The row counts only once all of it is in place.
    ++FDataRows;
}

void TOutputTable::StoreRow(const double* values) {
    // Checked before any memory is touched, so a refused row leaves the table as it was. With a
    // RowLimit of 10, a row is accepted at a RowCount of 8 and refused at 9.
    if (RowCount() + 1 >= RowLimit) throw std::length_error("the output table is full");
    double* v = NextRowValues();
    std::copy(values, values + FColCount, v);
    ++FDataRows;
}

// The row is stored before the limit is tested, so the row that fills the table is part of what is
// written out.
void TOutputTable::StoreResults(double cTime, const DriveArray& dArray, const StateArray& sArray,
                                const ProcessArray& pArray) {
    AppendRow(cTime, dArray, sArray, pArray);
    if (RowCount() >= RowLimit) {
        WritePurgeOutputFromMem();
        LargeOutput = true;
    }
}

void TOutputTable::WriteDataRows(const std::function<void(std::string_view)>& write) const {
    if (FDataRows == 0) return;
    // An upper bound for the text of one row: the longest number and a separator for every column,
    // plus the line break.
    const std::size_t maxRowText =
        static_cast<std::size_t>(FColCount) *
            (static_cast<std::size_t>(MaxNumberText) + OutputFieldSeparator.size()) +
        OutputLineBreak.size();
    const std::size_t size = std::max(BlockSize, 2 * maxRowText);
    const auto buffer = std::make_unique_for_overwrite<char[]>(size);
    char* const begin = buffer.get();
    char* const end = begin + size;
    char* p = begin;
    for (std::int32_t r = 0; r < FDataRows; ++r) {
        // The formatting calls get no end of buffer, so room for the longest possible row must be
        // there beforehand. The block is handed on early rather than splitting a row.
        if (static_cast<std::size_t>(end - p) < maxRowText) {
            write(std::string_view(begin, static_cast<std::size_t>(p - begin)));
            p = begin;
        }
        const double* v = RowValues(r);
        p = FormatGeneralTo(p, v[0], TimeDigits);
        p = FormatGeneralFieldsTo(p, v + 1, static_cast<std::size_t>(FColCount - 1), ValueDigits,
                                  OutputFieldSeparator);
        std::memcpy(p, OutputLineBreak.data(), OutputLineBreak.size());
        p += OutputLineBreak.size();
    }
    if (p != begin) write(std::string_view(begin, static_cast<std::size_t>(p - begin)));
}

// The header goes out only with the first write; later parts add data rows alone. If a write
// throws before Commit in the append branch, the destructor of TAppendFile cuts the file back.
void TOutputTable::WriteToFile() {
    if (OutFilename.empty())
        throw EInOutError(FileErrorMessage("Cannot write file", OutFilename, ENOENT));
    if (FirstWrite) {
        TAtomicFile file(OutFilename);
        file.Write(FHeaderText);
        WriteDataRows([&file](std::string_view block) { file.Write(block); });
        file.Commit();
    } else {
        TAppendFile file(OutFilename);
        WriteDataRows([&file](std::string_view block) { file.Write(block); });
        file.Commit();
    }
}

// Leaves the rows and FirstWrite alone, so before any purge a repeated call writes the whole file
// anew.
void TOutputTable::WriteOutputFromMem() {
    WriteToFile();
}

// Writing comes first: if it throws, the rows and FirstWrite are unchanged and nothing is lost
// from memory.
void TOutputTable::WritePurgeOutputFromMem() {
    WriteToFile();
    FirstWrite = false;
    ClearGrid();
}

void TOutputTable::ClearGrid() {
    // The chunks stay for the rows of the next run, flush or load: memory that has been
    // written once is not handed back and faulted in anew, page by page, every time.
    FDataRows = 0;
}

// Rounds up to whole chunks: 2500 rows at 1000 per chunk keep 3, and an empty table keeps none.
void TOutputTable::ReleaseUnusedMemory() {
    FChunks.resize(static_cast<std::size_t>((FDataRows + FRowsPerChunk - 1) / FRowsPerChunk));
    FChunks.shrink_to_fit();
}

// Searches from the right, so of several columns with the same name the last one is found; -1
// means there is none.
std::int32_t TOutputTable::GetColumnNumber(const std::string& seriesName) const {
    for (std::int32_t col = FColCount - 1; col >= 0; --col)
        if (FNames[static_cast<std::size_t>(col)] == seriesName) return col;
    return -1;
}

// State columns do not count, although they lie in the process range. With 3 drives and 4 states
// the first process column is 8.
bool TOutputTable::IsProcessColumn(std::int32_t col) const {
    return col > FModelDef.NumDrive + FModelDef.NumState && col < FColCount;
}

// The old rows are dropped before the file is opened, so a failed opening leaves an empty table.
TLoadResult TOutputTable::LoadFromFile(const std::string& fileName) {
    ClearGrid();
    // Opening for reading takes the arrays of a write but uses nothing of them.
    const auto dArray = std::make_unique<DriveArray>();
    const auto sArray = std::make_unique<StateArray>();
    const auto pArray = std::make_unique<ProcessArray>();
    TOutputFile file(FModelDef);
    file.OpenOutputFile(fileName, FModelDef.NumDrive, *dArray, FModelDef.NumState, *sArray,
                        FModelDef.NumProcess, *pArray, TAction::flRead);
    // Each line is read straight into the memory of its row, which counts once it is complete.
    TLoadResult result;
    while (true) {
        // A full table ends the loading, and the result is complete only if the file ends at that
        // very row.
        if (RowCount() >= RowLimit) {
            result.Complete = file.AtEnd();
            break;
        }
        // A line that cannot be read ends the loading too. Its partly filled row is never counted,
        // and the rows before it stay.
        if (file.AtEnd() ||
            !file.ReadOutputValues(NextRowValues(), static_cast<std::size_t>(FColCount)))
            break;
        ++FDataRows;
        ++result.RowsLoaded;
    }
    file.CloseOutputFile();
    return result;
}

} // namespace orvane
