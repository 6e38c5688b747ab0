// The model files: the parameter file (fixed-width text), the driver file (comma-separated
// text) and the output file reader.
#pragma once

#include "model/stypes.h"

#include <string>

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
// count, EConvertError for a value that is not a number, EInOutError for a file that
// cannot be read or a residual that is not a number ("Invalid input").
bool ReadParamFile(const TModelDef& modelDef, const std::string& fileName, std::int32_t nPar,
                   ParamArray& pArray, std::int32_t nStat, StateArray& sArray, double& tResid,
                   std::string& paramFileVersion);

// Writes nStat state lines, nPar parameter lines and the residual line. The file is
// replaced whole or not at all: on failure an existing file keeps its old content.
void WriteParamFile(const TModelDef& modelDef, const std::string& fileName, std::int32_t nPar,
                    const ParamArray& pArray, std::int32_t nStat, const StateArray& sArray,
                    double tResid);

// The same on the program state: reads into state.Par and state.Stat, or writes them,
// clears NeedToSavePar (the reader before anything else) and keeps ParamFileVersion.
bool ReadParamFile(TModelState& state, const std::string& fileName, double& tResid);
void WriteParamFile(TModelState& state, const std::string& fileName, double tResid);

// The text of a parameter file, as WriteParamFile writes it.
std::string ParamFileText(const TModelDef& modelDef, std::int32_t nPar, const ParamArray& pArray,
                          std::int32_t nStat, const StateArray& sArray, double tResid);

} // namespace orvane
