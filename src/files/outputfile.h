// The output file: a names header, a units header and one line per output time, fields
// separated by a comma and a blank, lines ended by CR LF. The output table writes it; this
// module reads it back line by line and knows its two header lines.
#pragma once

#include "files/textinput.h"
#include "model/stypes.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Separator of the fields of an output file line, and the end of every line.
inline constexpr std::string_view OutputFieldSeparator = ", ";
inline constexpr std::string_view OutputLineBreak = "\r\n";

// A data line longer than this cannot belong to any model this program can hold; the
// reader rejects it instead of keeping it.
inline constexpr std::size_t MaxOutputLineLength = std::size_t{1} << 20;

// The columns of the output file: "Time" and the time unit, then the Name and Units of
// drivers 1..nDrive, of states 1..nStat and of processes modelDef.NumState + 1..nProc.
struct TOutputColumns {
    std::vector<std::string> Names;
    std::vector<std::string> Units;
};

TOutputColumns OutputColumns(const TModelDef& modelDef, std::int32_t nDrive,
                             const DriveArray& dArray, std::int32_t nStat, const StateArray& sArray,
                             std::int32_t nProc, const ProcessArray& pArray);

// Appends the fields joined by ", " and a line break.
void AppendOutputLine(std::string& out, const std::vector<std::string>& fields);

// One output file, opened for reading data lines back (or, with flWrite, created with its
// header lines or opened for appending). The object holds the file; it is closed by
// CloseOutputFile, by the next OpenOutputFile or when the object goes.
class TOutputFile {
public:
    // The model whose files are read: a data line holds the time, then NumDrive drivers,
    // the states and the processes after NumState.
    explicit TOutputFile(const TModelDef& modelDef);
    ~TOutputFile();

    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // flRead: opens the file and skips its two header lines without looking at them.
    // flWrite: with appendOutputFile opens the file for appending and writes nothing;
    // otherwise creates it anew (whole or not at all) with the two header lines of the
    // given columns. Raises EInOutError when the file cannot be opened or created.
    void OpenOutputFile(const std::string& filename, std::int32_t nDrive, const DriveArray& dArray,
                        std::int32_t numStat, const StateArray& sArray, std::int32_t numProc,
                        const ProcessArray& pArray, TAction action, bool appendOutputFile = false);

    // Reads the next data line: the time, then the values of drivers 1..numDrive, states
    // 1..numStat and processes NumState + 1..numProc, each the text up to the next comma
    // (blanks around it ignored; fields after the last process are ignored). Returns false
    // at the end of the file, changing nothing. A field that is missing or not a number
    // raises EConvertError "\"<text>\" is an invalid float"; the arrays and the time are
    // then unchanged. Names, units and symbols are never touched.
    bool ReadOutputFile(double& time, std::int32_t numDrive, DriveArray& dArray,
                        std::int32_t numStat, StateArray& sArray, std::int32_t numProc,
                        ProcessArray& pArray);

    // The same into values[0..count): the next data line's first `count` fields (the time, the
    // drivers, the states and the processes, as ReadOutputFile takes them) in the order of the
    // line. Returns false at the end of the file. Errors as ReadOutputFile; after an error,
    // values[] may hold some of the line's numbers.
    bool ReadOutputValues(double* values, std::size_t count);

    // True when no further line can be read (also when the file is not open for reading).
    bool AtEnd();

    void CloseOutputFile();

private:
    TModelDef FModelDef;
    std::unique_ptr<TTextInput> FInput; // open for reading
    std::FILE* FAppend = nullptr;       // open for appending
    std::string FFileName;
    std::int64_t FLineNumber = 0; // of the line read last
    std::string FLine;
    std::vector<double> FValues;
};

} // namespace orvane
