/*
 * Checks run options and words the messages that refuse or correct them. ReadWholeNumber and
 * ReadPositiveNumber judge text; CheckRunOptions formats numbers already stored and sends them
 * through the same two readers, so both ways in give one wording. The output and discrete step
 * checks share CheckStep and differ only in their texts, and the Fit functions write its result
 * back into the options. Nothing is kept between calls.
 */
#include "run/runoptions.h"

#include "model/fpfault.h"
#include "model/numtext.h"

#include <cmath>

namespace orvane {

namespace {

// One message for each test in CheckStep. The texts end in a space because callers may append a
// further sentence.
struct TStepTexts {
    const char* TooSmall;
    const char* TooLarge;
    const char* NotMultiple;
};

constexpr TStepTexts OutputStepTexts = {
    "Output time step is less than integrator time step. Output time step increased to time "
    "step. ",
    "Output time step is greater than run length. Output time step decreased to run length. ",
    "Output time step must be a multiple of integrator time step. Output time step changed to "
    "current integrator time_step. "};

constexpr TStepTexts DiscreteStepTexts = {
    "Discrete time step is less than integrator time step. Discrete time step increased to time "
    "step. ",
    "Discrete time step is greater than run length. Discrete time step decreased to run length. ",
    "Discrete time step must be a multiple of integrator time step. Discrete time step changed "
    "to current integrator time step. "};

// The first test that fails decides both the value and the message. With a time step of 0.1 and a
// run from 0 to 10, 0.05 becomes 0.1, 20 becomes 10, and 0.25 (quotient 2.5) becomes 0.1, while
// 0.5 is kept with an empty message.
TStepCheck CheckStep(double value, double timeStep, double timeStart, double timeStop,
                     const TStepTexts& texts) {
    if (timeStep > value) return {timeStep, texts.TooSmall};
    if (timeStop - timeStart < value) return {timeStop - timeStart, texts.TooLarge};
    // The tolerance applies to the quotient, not to the difference of the times.
    const double q = CheckedDivide(value, timeStep);
    // An exact test would refuse good values: in doubles 0.3 / 0.1 comes out just below 3.
    if (std::fabs(q - std::nearbyint(q)) > 1e-08) return {timeStep, texts.NotMultiple};
    return {value, {}};
}

} // namespace

std::string OptionName(TOptionNaming naming, std::string_view option) {
    std::string name(option);
    switch (naming) {
    case TOptionNaming::CommandLine:
        return "--" + name;
    case TOptionNaming::Python:
        // A dash cannot stand in a Python identifier.
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    case TOptionNaming::Window:
        break;
    }
    static constexpr std::pair<std::string_view, std::string_view> Labels[] = {
        {"start", "Start Time"},
        {"stop", "Stop Time"},
        {"time-step", "Integrator Time Step"},
        {"discrete-step", "Discrete Time Step"},
        {"error-multiplier", "Error Multiplier"},
        {"output-step", "Output every"},
        {"output-offset", "Output beginning at"},
        {"write-every", "Write output to file every"},
        {"repeat-drivers", "Repeat drivers every"},
        {"reset-states", "Reset selected state variables every"},
        // The calibration and sensitivity windows.
        {"fit", "Parameters"},
        {"observations", "Observation file"},
        {"max-runs", "Most runs"},
        {"max-seconds", "Time limit (s)"},
        {"tolerance", "Tolerance"},
        {"starts", "Starts"},
        {"profiles", "Profile points"},
        {"threads", "Threads"},
        {"seed", "Seed"},
        {"percent", "Move by (%)"},
        {"trajectories", "Trajectories"},
        {"levels", "Levels"},
        {"responses", "Outputs"},
    };
    for (const auto& [key, label] : Labels)
        if (key == option) return std::string(label);
    // An option without a label keeps its own spelling, as "set" does in the window naming.
    return name;
}

TOptionValue ReadWholeNumber(const std::string& option, const std::string& text, std::int32_t least,
                             bool days) {
    std::int32_t value = 0;
    // The range is tested only once the text has been read, so `value` is then the user's number.
    if (!TryStrToInt(text, value) || value < least)
        return {0.0, option + " must be a whole number of " + (days ? "days, " : "") +
                         std::to_string(least) + " or more: \"" + text + "\""};
    // A double holds every 32-bit integer exactly, so a caller can cast the value back without
    // loss.
    return {static_cast<double>(value), {}};
}

TOptionValue ReadPositiveNumber(const std::string& option, const std::string& text,
                                bool zeroAllowed) {
    double value = 0.0;
    // The isfinite test is needed for NaN, which fails both comparisons with 0, and for positive
    // infinity, which is above 0; without it both would be accepted.
    if (!TryStrToFloat(text, value) || !std::isfinite(value) || value < 0.0 ||
        (value == 0.0 && !zeroAllowed))
        return {0.0, option + " must be a number greater than " +
                         std::string(zeroAllowed ? "or equal to " : "") + "0: \"" + text + "\""};
    return {value, {}};
}

std::optional<std::string> CheckRunOptions(const TRunOptions& o, TOptionNaming naming) {
    // The stored number goes back to text, up to 15 significant digits, so that the reader for
    // typed text can judge it and quote it in the refusal.
    const auto positive = [naming](std::string_view option, double value, bool zeroAllowed) {
        return ReadPositiveNumber(OptionName(naming, option), FormatGeneral(value, 15),
                                  zeroAllowed);
    };
    const auto whole = [naming](std::string_view option, double value, std::int32_t least,
                                bool days) {
        return ReadWholeNumber(OptionName(naming, option), FormatGeneral(value, 15), least, days);
    };
    // The order of this list decides which refusal is reported when several options are wrong. The
    // repeat and reset times count only while their switch is on; otherwise an empty TOptionValue,
    // which refuses nothing, takes the place.
    const TOptionValue checks[] = {
        positive("time-step", o.Time_Step, false),
        positive("discrete-step", o.DiscreteStep, false),
        positive("output-step", o.OutputStep, false),
        whole("error-multiplier", o.ErrorMult, 1, false),
        o.RepeatDrivers ? whole("repeat-drivers", o.RepeatDriveTime, 1, true) : TOptionValue{},
        o.ResetStates ? positive("reset-states", o.ResetStateTime, false) : TOptionValue{},
        positive("write-every", o.WriteEvery, true),
    };
    for (const TOptionValue& check : checks)
        if (check.Refused()) return check.Refusal;
    return std::nullopt;
}

TStepCheck CheckOutputStep(double value, double timeStep, double timeStart, double timeStop) {
    return CheckStep(value, timeStep, timeStart, timeStop, OutputStepTexts);
}

TStepCheck CheckDiscreteStep(double value, double timeStep, double timeStart, double timeStop) {
    return CheckStep(value, timeStep, timeStart, timeStop, DiscreteStepTexts);
}

TStepCheck FitOutputStep(TRunOptions& o, double timeStart, double timeStop) {
    const TStepCheck check = CheckOutputStep(o.OutputStep, o.Time_Step, timeStart, timeStop);
    // Reached only when the check has not thrown, which is what keeps the options unchanged on a
    // division fault. An accepted step is written back as it was.
    o.OutputStep = check.Value;
    return check;
}

TStepCheck FitDiscreteStep(TRunOptions& o, double timeStart, double timeStop) {
    const TStepCheck check = CheckDiscreteStep(o.DiscreteStep, o.Time_Step, timeStart, timeStop);
    o.DiscreteStep = check.Value;
    return check;
}

std::optional<std::string> CheckOutputOffset(double value, double timeStop) {
    if (value > timeStop) return "Output offset is greater than simulation length. ";
    return std::nullopt;
}

bool ApplyNormalRun(TRunOptions& o) {
    // Read before ResetStates is switched off below; afterwards the answer would be false every
    // time.
    const bool clearResetMarks = o.ResetStates;
    o.NormalRun = true;
    o.RepeatDrivers = false;
    o.ResetStates = false;
    o.HoldStatesConstant = false;
    o.RunToSS = false;
    return clearResetMarks;
}

bool TimeStepsDiffer(const TRunOptions& o, const TRunOptions& d) {
    return !(o.Time_Step == d.Time_Step && o.DiscreteStep == d.DiscreteStep);
}

bool OutputOptionsDiffer(const TRunOptions& o, const TRunOptions& d) {
    // These count as a difference whenever they are set, whatever `d` holds; only the output step
    // and offset below are compared with the defaults.
    if (o.OutputEORonly || o.OutputAnnually || o.AppendOutputFile || o.OutputFile ||
        o.WriteEvery != 0.0)
        return true;
    return !(o.OutputStep == d.OutputStep && o.OutputOffset == d.OutputOffset);
}

} // namespace orvane
