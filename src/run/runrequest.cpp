/*
 * Turns a run request given as text into checked times and options, puts it and SYMBOL=VALUE items
 * into a model state, tests the output file and evaluates the equations once. The option texts go
 * through the readers and step checks of runoptions.h, and what those refuse or correct is thrown
 * as EOptionError. ReadRunRequest works on its own copy of the options, which ApplyRunRequest
 * stores only after the whole request has passed; ApplySets writes to the state item by item.
 */
#include "run/runrequest.h"

#include "files/atomicfile.h"
#include "files/inputfiles.h"
#include "model/equations.h"
#include "model/numtext.h"
#include "run/runoptions.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvane {

namespace {

// The rules of the options, refused as an error of the command line.
std::int32_t WholeNumber(const std::string& option, const std::string& text, std::int32_t least,
                         bool days) {
    const TOptionValue value = ReadWholeNumber(option, text, least, days);
    if (value.Refused()) throw EOptionError(value.Refusal);
    // Exact, since the reader got this number from a 32-bit integer.
    return static_cast<std::int32_t>(value.Value);
}

// A whole non-negative time, as the main window's time boxes take them.
double WholeTime(const std::string& option, const std::string& text) {
    return WholeNumber(option, text, 0, true);
}

double PositiveNumber(const std::string& option, const std::string& text,
                      bool zeroAllowed = false) {
    const TOptionValue value = ReadPositiveNumber(option, text, zeroAllowed);
    if (value.Refused()) throw EOptionError(value.Refusal);
    return value.Value;
}

// The options window's step check, refused instead of corrected.
void RefuseCorrection(const std::string& option, const std::string& prefix,
                      const TStepCheck& check) {
    // The step's message already ends in a space, so the closing sentence joins on directly.
    if (check.Corrected())
        throw EOptionError(option + ": " + prefix + check.Message +
                           "(The desktop program would correct the value; give a valid one.)");
}

} // namespace

// The order of the steps matters: the times come first because the step checks need the run
// length, and the integrator step is set before the discrete and output steps are tested against
// it.
TRunSettings ReadRunRequest(const TRunRequest& c, const TRunOptions& options) {
    const auto name = [&c](std::string_view option) { return OptionName(c.Naming, option); };
    TRunSettings s;
    s.RunOptions = options;
    TRunOptions& o = s.RunOptions;
    s.Time_Start = WholeTime(name("start"), c.Start);
    s.Time_Stop = WholeTime(name("stop"), c.Stop);
    // Equal times are refused too. Both are whole numbers, so the run length used below is at
    // least 1.
    if (!(s.Time_Stop > s.Time_Start))
        throw EOptionError("the stop time must be greater than the start time");

    if (c.TimeStep) o.Time_Step = PositiveNumber(name("time-step"), *c.TimeStep);
    if (c.ErrorMultiplier)
        o.ErrorMult = WholeNumber(name("error-multiplier"), *c.ErrorMultiplier, 1, false);
    // The rule the options window corrects by, refused: the steps must fit the integrator step.
    if (c.DiscreteStep) {
        o.DiscreteStep = PositiveNumber(name("discrete-step"), *c.DiscreteStep);
        // The fit corrects its argument in place, so it gets a trial copy; only its message is
        // wanted here.
        TRunOptions trial = o;
        RefuseCorrection(name("discrete-step"), "",
                         FitDiscreteStep(trial, s.Time_Start, s.Time_Stop));
    }
    if (c.OutputStep) o.OutputStep = PositiveNumber(name("output-step"), *c.OutputStep);
    {
        // Checked even when the request gives no output step, because a new integrator step can
        // make the current one unfit: a time step of 2 with an output step of 1 is refused, and
        // the message then names the time step as the option to look at.
        TRunOptions trial = o;
        const TStepCheck check = FitOutputStep(trial, s.Time_Start, s.Time_Stop);
        if (c.OutputStep)
            RefuseCorrection(name("output-step"), "Invalid output time step. ", check);
        else
            // The output step is checked again whenever the integrator step changes.
            RefuseCorrection(name("time-step") + " (the output step is 1 unless " +
                                 name("output-step") + " is given)",
                             "", check);
    }
    if (c.OutputOffset) {
        std::int32_t offset = 0;
        std::string problem;
        // A text that is no integer and an offset past the stop time both end up in `problem`, so
        // they share one message. With a stop time of 10, an offset of 10 passes and 12 is
        // refused.
        try {
            offset = StrToInt(*c.OutputOffset);
            problem = CheckOutputOffset(offset, s.Time_Stop).value_or("");
        } catch (const std::exception& e) {
            problem = e.what();
        }
        if (!problem.empty()) {
            throw EOptionError(name("output-offset") + ": Invalid output offset. " + problem +
                               "Output offset reset to simulation time step. (The desktop program "
                               "would correct the value; give a valid one.)");
        }
        o.OutputOffset = offset;
    }
    // Plain flags, not optionals: they replace what `options` held even when the request leaves
    // them false.
    o.OutputEORonly = c.EndOfRunOnly;
    o.OutputFile = !c.NoOutputFile;
    // Periodic writes append to the output file; a run without one has nowhere to write.
    if (c.WriteEvery && c.NoOutputFile)
        throw EOptionError(name("write-every") + " appends the output to the output file during " +
                           "the run, and " + name("no-output-file") + " asks for none: give one " +
                           "of the two");
    // Each special option given from here on turns NormalRun off. Nothing here turns it on again,
    // nor switches off a special option that `options` already had on.
    if (c.WriteEvery) {
        o.WriteEvery = PositiveNumber(name("write-every"), *c.WriteEvery, true);
        o.NormalRun = false;
    }
    if (c.RepeatDrivers) {
        o.RepeatDriveTime = WholeNumber(name("repeat-drivers"), *c.RepeatDrivers, 1, true);
        o.NormalRun = false;
        o.RepeatDrivers = true;
    }
    if (c.ResetStates) {
        o.NormalRun = false;
        o.ResetStates = true;
        o.ResetStateTime = PositiveNumber(name("reset-states"), *c.ResetStates);
    }
    if (c.HoldStates) {
        o.NormalRun = false;
        o.HoldStatesConstant = true;
    }
    return s;
}

void ApplyRunRequest(const TRunRequest& request, TModelState& state) {
    // The request is read in full before the first assignment, so a refusal leaves the state as it
    // was.
    const TRunSettings settings = ReadRunRequest(request, state.RunOptions);
    state.Time_Start = settings.Time_Start;
    state.Time_Stop = settings.Time_Stop;
    state.RunOptions = settings.RunOptions;
}

// Items take effect one by one: when a symbol comes twice the last value stands, and items ahead
// of a refused one stay set.
void ApplySets(const std::vector<std::string>& sets, TModelState& s, TOptionNaming naming) {
    const std::string option = OptionName(naming, "set");
    for (const std::string& item : sets) {
        // The first equals sign splits the item, so "A=B=1" gives the symbol "A" and the value
        // text "B=1", which is no number. A sign in first place leaves no symbol and is refused.
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            throw EOptionError(option + " needs SYMBOL=VALUE: \"" + item + "\"");
        const std::string symbol = item.substr(0, eq);
        double value = 0.0;
        if (!TryStrToFloat(item.substr(eq + 1), value))
            throw EOptionError(option + " " + symbol + ": " +
                               ConversionMessage(item.substr(eq + 1), "is an invalid float"));
        // The lookup reports an unknown symbol by throwing ESymbolError, which here means "try the
        // states next". A parameter therefore takes precedence over a state of the same name.
        try {
            s.Par[GetArrayIndex(s, TVarType::vtParameter, symbol)].Value = value;
        } catch (const ESymbolError&) {
            try {
                s.Stat[GetArrayIndex(s, TVarType::vtState, symbol)].Value = value;
            } catch (const ESymbolError&) {
                throw EOptionError(option + ": " + symbol +
                                   " is neither a parameter nor a state of " +
                                   s.ModelDef.ModelName + " (symbols are case-sensitive)");
            }
        }
    }
}

void CheckOutputWritable(const std::string& outputFile) {
    namespace fs = std::filesystem;
    if (outputFile.empty()) throw std::runtime_error("no output file is named");
    const fs::path out(outputFile);
    // Passing an error code picks the overloads that do not throw; a folder that cannot be queried
    // is reported as not existing.
    std::error_code ec;
    // A bare file name has no parent path, so the current folder is tested instead.
    const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        throw std::runtime_error(InFile("output file", outputFile, "its folder does not exist"));
    if (fs::is_directory(out, ec))
        throw std::runtime_error(InFile("output file", outputFile, "is a folder"));
    // Left to the end because it tries out a file in the folder, which must exist by then. A
    // result other than 0 is an error number that generic_category can put into words.
    if (const int error = CanReplace(out); error != 0)
        throw std::runtime_error(
            InFile("output file", outputFile,
                   "cannot be written: no file can be created in its folder (" +
                       std::generic_category().message(error) + ")"));
}

void CheckOutputFile(const std::string& outputFile, std::initializer_list<std::string> inputFiles) {
    namespace fs = std::filesystem;
    CheckOutputWritable(outputFile);
    const fs::path out(outputFile);
    std::error_code ec;
    // Compares the files themselves rather than the spelling of their paths, so "./a.txt" and
    // "a.txt" count as one file. An output file that does not exist yet cannot be an input.
    for (const std::string& input : inputFiles)
        if (!input.empty() && fs::exists(out, ec) && fs::equivalent(out, input, ec))
            throw EOptionError("the output file \"" + outputFile + "\" is the input file \"" +
                               input + "\"; the run would overwrite it");
}

void EvaluateOnce(TModelState& s, const TDriverList& lines, const std::string& driverFile,
                  double time, bool holdStates) {
    // The drivers are looked up first because Processes reads them from s.Drive. Separate try
    // blocks let the message tell a driver file problem from a failure in the equations, and a
    // failed lookup ends the call before s.Proc is touched.
    try {
        TDriverLookup lookup(lines, s.ModelDef.NumDrive);
        lookup.GetCurrentDrivers(time, s.Drive);
    } catch (const std::exception& e) {
        throw std::runtime_error(FileError("driver file", driverFile, e));
    }
    try {
        Processes(time, time, s.Drive, s.Par, s.Stat, s.Proc, false, holdStates);
    } catch (const std::exception& e) {
        throw ERuntimeError(std::string("the model's equations failed at time ") +
                            FormatGeneral(time, 15) + ": " + e.what());
    }
}

} // namespace orvane
