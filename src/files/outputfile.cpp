/*
 * Builds the two header lines of an output file and reads its data lines back into numbers.
 * OpenOutputFile first closes whatever the object held, then either opens a file for reading,
 * opens one for appending or writes a new file that holds just the headers. ReadOutputFile sizes a
 * buffer for one line, has ReadOutputValues fill it and then spreads it over the caller's arrays.
 * Reading needs an earlier open with flRead, and the line count kept from there on goes into the
 * error reports.
 */
#include "files/outputfile.h"

#include "files/atomicfile.h"
#include "model/numtext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane {

TOutputColumns OutputColumns(const TModelDef& modelDef, std::int32_t nDrive,
                             const DriveArray& dArray, std::int32_t nStat, const StateArray& sArray,
                             std::int32_t nProc, const ProcessArray& pArray) {
    TOutputColumns columns;
    columns.Names.push_back("Time");
    columns.Units.push_back(modelDef.TimeUnit);
    for (std::int32_t j = 1; j <= nDrive; ++j) {
        columns.Names.push_back(dArray[j].Name);
        columns.Units.push_back(dArray[j].Units);
    }
    for (std::int32_t j = 1; j <= nStat; ++j) {
        columns.Names.push_back(sArray[j].Name);
        columns.Units.push_back(sArray[j].Units);
    }
    // Processes 1..NumState get no column: with NumState 10 and nProc 12, columns 11 and 12 are
    // added, and with nProc 10 none.
    for (std::int32_t j = modelDef.NumState + 1; j <= nProc; ++j) {
        columns.Names.push_back(pArray[j].Name);
        columns.Units.push_back(pArray[j].Units);
    }
    return columns;
}

void AppendOutputLine(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) out += OutputFieldSeparator;
        out += fields[k];
    }
    out += OutputLineBreak;
}

// The definition is copied, so later changes to the caller's modelDef do not alter which columns
// are read or written.
TOutputFile::TOutputFile(const TModelDef& modelDef) : FModelDef(modelDef) {}

TOutputFile::~TOutputFile() {
    CloseOutputFile();
}

// May be called repeatedly, since both members are empty afterwards.
void TOutputFile::CloseOutputFile() {
    FInput.reset();
    if (FAppend != nullptr) std::fclose(FAppend);
    FAppend = nullptr;
}

void TOutputFile::OpenOutputFile(const std::string& filename, std::int32_t nDrive,
                                 const DriveArray& dArray, std::int32_t numStat,
                                 const StateArray& sArray, std::int32_t numProc,
                                 const ProcessArray& pArray, TAction action,
                                 bool appendOutputFile) {
    CloseOutputFile();
    FFileName = filename;
    FLineNumber = 0;
    if (action == TAction::flRead) {
        FInput = std::make_unique<TTextInput>(filename);
        FInput->SkipLine();
        FInput->SkipLine();
        FLineNumber = 2;
        return;
    }
    if (appendOutputFile) {
        // Cleared so that the message cannot carry an error code left by an earlier call.
        errno = 0;
        FAppend = std::fopen(filename.c_str(), "ab");
        if (FAppend == nullptr)
            throw EInOutError(FileErrorMessage("Cannot open file", filename, errno));
        return;
    }
    const TOutputColumns columns =
        OutputColumns(FModelDef, nDrive, dArray, numStat, sArray, numProc, pArray);
    std::string header;
    AppendOutputLine(header, columns.Names);
    AppendOutputLine(header, columns.Units);
    // No handle stays open here: AtEnd is then true, and reading raises until a file is opened
    // with flRead.
    WriteWholeFile(filename, header);
}

bool TOutputFile::AtEnd() {
    return FInput == nullptr || FInput->AtEof();
}

bool TOutputFile::ReadOutputFile(double& time, std::int32_t numDrive, DriveArray& dArray,
                                 std::int32_t numStat, StateArray& sArray, std::int32_t numProc,
                                 ProcessArray& pArray) {
    if (FInput == nullptr)
        throw EInOutError(FileErrorMessage("File not open for input", FFileName, 0));
    if (numDrive > MaxDrive) ThrowRangeError(numDrive, 1, MaxDrive);
    if (numStat > MaxState) ThrowRangeError(numStat, 1, MaxState);
    if (numProc > MaxProcess) ThrowRangeError(numProc, 1, MaxProcess);

    // The fields in order: the time, the drivers, the states, the processes.
    const std::int32_t firstProc = FModelDef.NumState + 1;
    // With NumState 10, 5 drivers, 10 states and numProc 30 this gives 1 + 5 + 10 + 20 = 36. The
    // clamps keep a negative count from turning into a huge unsigned size.
    const std::size_t fields = 1 + static_cast<std::size_t>(std::max(numDrive, 0)) +
                               static_cast<std::size_t>(std::max(numStat, 0)) +
                               static_cast<std::size_t>(std::max(numProc - firstProc + 1, 0));
    FValues.resize(fields);
    if (!ReadOutputValues(FValues.data(), fields)) return false;

    // Every field is a number: only now are the values handed over.
    std::size_t k = 0;
    const double newTime = FValues[k++];
    for (std::int32_t j = 1; j <= numDrive; ++j) dArray[j].Value = FValues[k++];
    for (std::int32_t j = 1; j <= numStat; ++j) sArray[j].Value = FValues[k++];
    for (std::int32_t j = firstProc; j <= numProc; ++j) pArray[j].Value = FValues[k++];
    time = newTime;
    return true;
}

bool TOutputFile::ReadOutputValues(double* values, std::size_t count) {
    if (FInput == nullptr)
        throw EInOutError(FileErrorMessage("File not open for input", FFileName, 0));
    if (FInput->AtEof()) return false;
    // One character more than a line may have tells a line that is too long.
    FInput->ReadLine(FLine, MaxOutputLineLength + 1);
    ++FLineNumber;
    // An overlong line still yields the fields that end in a comma before the cut; it is refused
    // once a wanted field reaches the cut, as its number may be incomplete.
    const bool cut = FLine.size() > MaxOutputLineLength;

    // Each field is the text up to the next comma (or the end of the line), which is consumed
    // with it. The numbers the program writes are read by the quick way (not in a line cut
    // short); any other text by StrToFloat, which also refuses what is not a number.
    const std::size_t size = FLine.size();
    // Appending can move the text, so the pointers are taken afterwards; `end` leaves the padding
    // out of the comma search.
    FLine.append(FieldPadding, ',');
    const char* p = FLine.data();
    const char* const end = p + size;
    try {
        for (std::size_t k = 0; k < count; ++k) {
            if (!cut) {
                k += QuickFieldsToFloat(p, end, ',', values + k, count - k);
                // Without this exit the code below would store a value past the end of `values`.
                if (k == count) break;
            }
            const auto* comma =
                static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
            if (comma == nullptr) {
                if (cut)
                    throw EInOutError("Line " +
                                      FormatGeneral(static_cast<double>(FLineNumber), 15) +
                                      " of \"" + FFileName + "\" is longer than " +
                                      FormatGeneral(static_cast<double>(MaxOutputLineLength), 15) +
                                      " characters");
                comma = end;
            }
            values[k] = StrToFloat(std::string_view(p, static_cast<std::size_t>(comma - p)));
            // Staying at `end` makes each further wanted field empty, so "1, 2" read with count 3
            // fails on the third.
            p = comma == end ? end : comma + 1;
        }
    } catch (EConvertError& e) {
        e.Line = FLineNumber;
        throw;
    }
    return true;
}

} // namespace orvane
