// The model files: the parameter file (fixed-width text), the driver file (comma-separated
// text) and the output file reader.
#pragma once

#include "model/stypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// ---------------------------------------------------------------------------------------
// Parameter file
// ---------------------------------------------------------------------------------------

// Message of a parameter file of another model or version.
inline constexpr const char* IncompatibleParamFileMessage =
    "The parameter file selected is not compatible with this model. No parameters read.";
// Message of a parameter file with too few or too many lines.
inline constexpr const char* ParamCountMessage =
    "Model and parameter file have a different number of parameters.";

// Reads a parameter file into the Value fields of pArray[1..NumParam] and the Value,
// HoldConstant and Reset fields of sArray[1..NumState] (the counts of modelDef are the
// ones enforced), and the total residual into tResid (999 when the file holds 0 or none).
// paramFileVersion receives the version text of the file's header ("Unknown" for another
// model). Values are stored line by line: a failure part way leaves the lines before it
// read. Raises EFileError for another model or version (nothing changed) or a wrong line
// count (also when one line is missing, which puts the residual line where the last
// parameter belongs: its message names the counts and the line), EConvertError for a value
// that is not a number, EInOutError for a file that cannot be read or a residual that is not
// a number ("Invalid input"). A UTF-8 byte-order mark before the header is dropped. NaN, Inf
// and -Inf read as values.
bool ReadParamFile(const TModelDef& modelDef, const std::string& fileName, std::int32_t nPar,
                   ParamArray& pArray, std::int32_t nStat, StateArray& sArray, double& tResid,
                   std::string& paramFileVersion);

// Writes nStat state lines, nPar parameter lines and the residual line. The file is
// replaced whole or not at all: on failure an existing file keeps its old content.
void WriteParamFile(const TModelDef& modelDef, const std::string& fileName, std::int32_t nPar,
                    const ParamArray& pArray, std::int32_t nStat, const StateArray& sArray,
                    double tResid);

// The same on the program state: reads into state.Par and state.Stat (keeping
// ParamFileVersion), or writes them.
bool ReadParamFile(TModelState& state, const std::string& fileName, double& tResid);
void WriteParamFile(TModelState& state, const std::string& fileName, double tResid);

// Reads a parameter file into the program state whole or not at all: a file that cannot be
// read leaves Par, Stat, tResid and ParamFileVersion as they were.
void ReadParamFileWhole(TModelState& state, const std::string& fileName, double& tResid);

// The text of a parameter file, as WriteParamFile writes it.
std::string ParamFileText(const TModelDef& modelDef, std::int32_t nPar, const ParamArray& pArray,
                          std::int32_t nStat, const StateArray& sArray, double tResid);

// ---------------------------------------------------------------------------------------
// Driver file and driver lookup
// ---------------------------------------------------------------------------------------

// The lines of a driver file: a names header, a units header, then one row per time.
using TDriverList = std::vector<std::string>;

inline constexpr const char* DriverFileMissingMessage =
    "Cannot read driver file. File does not exist.";
inline constexpr const char* DriverFileUnreadableMessage = "Unable to read driver file.";

// The two header lines of an empty driver file for this model: "Time, <driver names>"
// and "<time unit>, <driver units>".
TDriverList DriverFileTemplate(const TModelDef& modelDef, const DriveArray& drive);

// A driver file's lines are kept whole in memory, so a file that could not be a driver
// file of any model is refused instead of filling the memory: a line (blank or not) may
// have at most MaxDriverLineLength characters, and the lines kept (the non-blank ones)
// may be at most MaxDriverLines in number and MaxDriverText characters together. A row of
// this model takes well under 200 characters; the limits allow hourly rows for over a
// thousand years and hold loading below about 2 GiB of memory.
inline constexpr std::size_t MaxDriverLineLength = std::size_t{1} << 22; // 4 MiB
inline constexpr std::size_t MaxDriverLines = std::size_t{1} << 24;      // 16 777 216
inline constexpr std::size_t MaxDriverText = std::size_t{1} << 30;       // 1 GiB

// Replaces dList with the file's lines, dropping lines that are empty or hold only blanks
// and control characters. Returns false, leaving dList as it was, when the file does not
// exist (the caller shows DriverFileMissingMessage); raises EInOutError with
// DriverFileUnreadableMessage when it exists but cannot be read or goes beyond the limits
// above.
bool OpenDriverFile(const std::string& fileName, TDriverList& dList);
// The number in the file (from 1) of each line that OpenDriverFile keeps, in order; for
// messages that name a kept line by its place in the file. Raises EInOutError.
std::vector<std::int64_t> DriverFileLineNumbers(const std::string& fileName);

// Writes the lines, each followed by CR LF, whole or not at all. Raises EInOutError.
bool WriteDriverFile(const std::string& fileName, const TDriverList& dList);

// The fields of a driver file line: the comma is the only separator; a field that begins
// with a double quote extends to its closing double quote ("" inside stands for "), or to
// the end of the line when there is none, and text between the closing quote and the next
// comma is added to it. Blanks belong to the fields. An empty line has no field.
std::vector<std::string> SplitDriverLine(std::string_view line);

// The number of fields of a driver file line, as SplitDriverLine splits it.
std::size_t CountDriverFields(std::string_view line);

// A data row whose number of fields differs from the names line's: a decimal comma
// ("1, 8,9, 1, 0,0,0,0") makes more fields, and the values are then read from the wrong ones.
struct TFieldCountRow {
    std::size_t Index = 0;  // the row's index in the driver list (2 is the first data row)
    std::size_t Fields = 0; // its number of fields
};

struct TFieldCounts {
    std::size_t HeaderFields = 0; // the number of fields of the names line (index 0)
    std::vector<TFieldCountRow> Rows;
};

// The data rows of `lines` (from index 2) whose number of fields is not the names line's. A
// list without a names line has none.
TFieldCounts FieldCountMismatches(const TDriverList& lines);

// The message of a driver file whose names header does not name the model's drivers.
inline constexpr const char* DriverHeaderMismatchMessage =
    "Drivers in the driver file do not match model drivers.";

// Checks the names header of a driver file (its very first line, blank or not) against the
// model's drivers: field i (i = 1..NumDrive, split as SplitDriverLine does), without its
// surrounding blanks and control characters and ignoring the case of its letters, must be
// drive[i].Name. Field 0 and the fields after the drivers are not looked at. Raises
// EFileError with DriverHeaderMismatchMessage for a field that names another driver, and
// EListError when the line has fewer fields than that.
void CheckDriverHeader(std::string_view line, const TModelDef& modelDef, const DriveArray& drive);

// Driver values for a model time, from the rows of a driver list: stepped between rows,
// or interpolated towards a row whose time is negative. The lookup only moves forward;
// Restart (or Last_Time = Next_Time = 0) starts it again at the first row. Each row is
// split and converted once, when the lookup reaches it; between rows a call only compares
// times (and interpolates). Raises EListError when the list has no data row or a row has
// too few fields, EConvertError for a time that is not a whole number or a value that is
// not a number.
class TDriverLookup {
public:
    // The lookup reads `list`, which must outlive it; numDrive drivers per row (0..MaxDrive,
    // otherwise ERangeError).
    TDriverLookup(const TDriverList& list, std::int32_t numDrive);

    void Restart();

    // Sets currDrivers[1..numDrive] for currTime. In a stepped interval the array is only
    // written when a new row is reached, so it must hold the values of the previous call.
    void GetCurrentDrivers(double currTime, DriveValueArray& currDrivers);
    // The same on the Value fields of a driver table; names, units and symbols stay.
    void GetCurrentDrivers(double currTime, DriveArray& currDrivers);

    double Last_Time = 0.0; // time of the current row
    double Next_Time = 0.0; // time of the following row as written (negative: interpolate)
    DriveValueArray Last_Drive;
    DriveValueArray Next_Drive;
    std::int32_t CurrDLine = 0; // index in the list of the row held in Next_Drive

    // Set when the lookup was asked for a time a whole time unit or more after the last row's
    // time, where it held the last row's values (a row holds for the day it is written for);
    // LastRowTime is then that row's |time|. Restart leaves them: a run clears them when it
    // starts.
    bool PastLastRow = false;
    double LastRowTime = 0.0;

private:
    // The lookup on either kind of driver array; only the Value of element i is written.
    template <typename TArray> void Lookup(double currTime, TArray& currDrivers);

    const TDriverList* FList;
    std::int32_t FNumDrive;
};

} // namespace orvane
