// The parameter file: a header with the model's name and version, one fixed-width line
// per state and per parameter, and the total residual line. Every field is 25 characters,
// fields are separated by one blank, lines end with CR LF.
#include "files/atomicfile.h"
#include "files/fileio.h"
#include "files/textinput.h"
#include "model/numtext.h"
#include "model/text.h"

#include <algorithm>
#include <memory>

namespace orvane {

namespace {

constexpr std::size_t FieldWidth = StringLength;    // 25
constexpr std::size_t FieldStep = StringLength + 1; // a field and its separating blank
constexpr const char* ColumnTitles = "Units                     Holdconstant              Reset";
constexpr const char* LineBreak = "\r\n";

// A 25-character field: the text cut to 25 characters or filled up with blanks.
void AppendField(std::string& out, const std::string& text, std::size_t width = FieldWidth) {
    const std::size_t n = std::min(text.size(), width);
    out.append(text, 0, n);
    out.append(width - n, ' ');
}

std::string TrimmedText(const std::string& text) {
    return std::string(TrimBlanks(text));
}

std::string WithoutBlanks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// Field k (from 1) of a body line: the 26 characters from position 26(k-1), or what is
// left of the line.
std::string Field(const std::string& line, int k) {
    const std::size_t start = FieldStep * static_cast<std::size_t>(k - 1);
    if (start >= line.size()) return {};
    return line.substr(start, FieldStep);
}

// A flag is true exactly when its first non-blank character is "T" or "t".
bool FlagValue(const std::string& field) {
    const std::string text = TrimmedText(field);
    return !text.empty() && (text[0] == 'T' || text[0] == 't');
}

constexpr const char* ResidualLabel = "Total Residual";

// Whether the line is a residual line: its first field, without blanks, is the label the
// program writes there (letter case ignored).
bool IsResidualLine(const std::string& line) {
    return EqualsIgnoringCase(TrimmedText(Field(line, 1)), ResidualLabel);
}

// The refusal of a file whose residual line, line `line`, stands where the last parameter
// belongs: one state or parameter line is missing.
std::string MissingLineMessage(std::int32_t numState, std::int32_t numParam, std::int64_t line) {
    return std::string(ParamCountMessage) + " The file has " + std::to_string(line - 2) +
           " state and parameter lines; the model has " + std::to_string(numState + numParam) +
           " (" + std::to_string(numState) + " states and " + std::to_string(numParam) +
           " parameters): line " + std::to_string(line) + ", read as the last parameter, is the " +
           ResidualLabel + " line.";
}

// The residual: skip the label field (not past the line's end), then read one number,
// skipping blanks and line breaks before it; the number ends at the next blank or line
// break. Nothing left in the file reads as 0. Afterwards the input is at the start of the
// next line.
double ReadResidual(TTextInput& in) {
    for (std::size_t skipped = 0; skipped < FieldStep; ++skipped) {
        const int c = in.Peek();
        if (c < 0 || c == '\n' || c == '\r') break;
        in.Get();
    }
    while (true) {
        const int c = in.Peek();
        if (c < 0) return 0.0;
        if (c > ' ') break;
        in.Get();
    }
    std::string token;
    constexpr std::size_t maxToken = 1024;
    while (true) {
        const int c = in.Peek();
        if (c < 0 || c <= ' ') break;
        if (token.size() <= maxToken) token += static_cast<char>(c);
        in.Get();
    }
    double value = 0.0;
    if (token.size() > maxToken || !TryStrToFloat(token, value)) throw EInOutError("Invalid input");
    in.SkipLine();
    return value;
}

} // namespace

std::string ParamFileText(const TModelDef& modelDef, std::int32_t nPar, const ParamArray& pArray,
                          std::int32_t nStat, const StateArray& sArray, double tResid) {
    std::string out;
    out.reserve(static_cast<std::size_t>(nStat + nPar + 2) * 131);
    AppendField(out, modelDef.ModelName);
    out += ' ';
    AppendField(out, modelDef.VersionNumber);
    out += ' ';
    AppendField(out, ColumnTitles, 77);
    out += LineBreak;
    for (std::int32_t i = 1; i <= nStat; ++i) {
        const TStateVariable& s = sArray[i];
        AppendField(out, s.Name);
        out += ' ';
        AppendField(out, FormatExponent(s.Value));
        out += ' ';
        AppendField(out, s.Units);
        out += ' ';
        AppendField(out, s.HoldConstant ? "True" : "False");
        out += ' ';
        AppendField(out, s.Reset ? "True" : "False");
        out += LineBreak;
    }
    for (std::int32_t j = 1; j <= nPar; ++j) {
        const TParamVariable& p = pArray[j];
        AppendField(out, p.Name);
        out += ' ';
        AppendField(out, FormatExponent(p.Value));
        out += ' ';
        AppendField(out, p.Units);
        out += LineBreak;
    }
    AppendField(out, std::string(ResidualLabel) + " ");
    out += ' ';
    AppendField(out, FormatGeneral(tResid, 15));
    out += LineBreak;
    return out;
}

void WriteParamFile(const TModelDef& modelDef, const std::string& fileName, std::int32_t nPar,
                    const ParamArray& pArray, std::int32_t nStat, const StateArray& sArray,
                    double tResid) {
    WriteWholeFile(fileName, ParamFileText(modelDef, nPar, pArray, nStat, sArray, tResid));
}

bool ReadParamFile(const TModelDef& modelDef, const std::string& fileName, std::int32_t /*nPar*/,
                   ParamArray& pArray, std::int32_t /*nStat*/, StateArray& sArray, double& tResid,
                   std::string& paramFileVersion) {
    TTextInput in(fileName);

    // Header: the model's name in the first field, its version in the second.
    std::string header;
    in.ReadLine(header);
    if (header.starts_with(Utf8Bom)) header.erase(0, Utf8Bom.size());
    paramFileVersion = header;
    const std::string fileModel =
        WithoutBlanks(TrimmedText(header.substr(0, std::min<std::size_t>(26, header.size()))));
    if (!EqualsIgnoringCase(fileModel, WithoutBlanks(modelDef.ModelName))) {
        paramFileVersion = "Unknown";
    } else {
        std::string version = TrimmedText(header.size() > 26 ? header.substr(26) : std::string());
        const std::size_t blank = version.find(' ');
        if (blank != std::string::npos) version.erase(blank);
        paramFileVersion = version;
    }
    if (paramFileVersion != modelDef.VersionNumber) throw EFileError(IncompatibleParamFileMessage);

    // Body: the states, then the parameters, told apart by counting lines; the line after
    // the last parameter is the residual line.
    const std::int32_t numState = modelDef.NumState;
    const std::int32_t numParam = modelDef.NumParam;
    std::int32_t i = 0;
    bool statesRead = false;
    bool parametersRead = false;
    std::string line;
    std::int64_t lineNumber = 1; // the line being read, counted in the file
    try {
        do {
            ++i;
            ++lineNumber;
            in.ReadLine(line, 8 * FieldStep);
            if (!statesRead && i <= numState) {
                sArray[i].Value = StrToFloat(Field(line, 2));
                sArray[i].HoldConstant = FlagValue(Field(line, 4));
                sArray[i].Reset = FlagValue(Field(line, 5));
                if (i == numState) {
                    statesRead = true;
                    i = 0;
                }
            }
            if (statesRead && i > 0) {
                // One line missing: the residual line comes where the last parameter should.
                if (i == numParam && IsResidualLine(line))
                    throw EFileError(MissingLineMessage(numState, numParam, lineNumber));
                const double value = StrToFloat(Field(line, 2));
                if (i <= numParam) pArray[i].Value = value;
                if (i == numParam) parametersRead = true;
            }
            if (statesRead && parametersRead) {
                ++lineNumber;
                const double residual = ReadResidual(in);
                tResid = residual == 0.0 ? 999.0 : residual;
            }
        } while (!in.AtEof());
    } catch (EConvertError& e) {
        e.Line = lineNumber;
        throw;
    }

    if (i != numParam) throw EFileError(ParamCountMessage);
    return true;
}

bool ReadParamFile(TModelState& state, const std::string& fileName, double& tResid) {
    return ReadParamFile(state.ModelDef, fileName, state.ModelDef.NumParam, state.Par,
                         state.ModelDef.NumState, state.Stat, tResid, state.ParamFileVersion);
}

void ReadParamFileWhole(TModelState& state, const std::string& fileName, double& tResid) {
    auto par = std::make_unique<ParamArray>(state.Par);
    auto stat = std::make_unique<StateArray>(state.Stat);
    double resid = tResid;
    std::string version;
    ReadParamFile(state.ModelDef, fileName, state.ModelDef.NumParam, *par, state.ModelDef.NumState,
                  *stat, resid, version);
    state.Par = *par;
    state.Stat = *stat;
    tResid = resid;
    state.ParamFileVersion = version;
}

void WriteParamFile(TModelState& state, const std::string& fileName, double tResid) {
    WriteParamFile(state.ModelDef, fileName, state.ModelDef.NumParam, state.Par,
                   state.ModelDef.NumState, state.Stat, tResid);
}

} // namespace orvane
