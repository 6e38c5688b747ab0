// Records, fixed arrays, limits, enumerations and error classes through which every part
// of Orvane exchanges model data, and the program state that lives for the whole run of
// the program.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvane {

// ---------------------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------------------

inline constexpr int MaxState = 150;    // highest state index; also the size of yValueArray
inline constexpr int MaxDrive = 75;     // highest driver index
inline constexpr int MaxProcess = 500;  // highest process index
inline constexpr int MaxParam = 500;    // highest parameter index
inline constexpr int StringLength = 25; // column width of the fixed-width parameter file

// ---------------------------------------------------------------------------------------
// Error classes
// ---------------------------------------------------------------------------------------

// Base of run-time failures.
class ERuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Base of integrator failures.
class EIntegratorError : public ERuntimeError {
public:
    using ERuntimeError::ERuntimeError;
};

// Every integrator failure: step size too small, too many steps.
class EIntStepTooSmall : public EIntegratorError {
public:
    using EIntegratorError::EIntegratorError;
};

// Base of the output and discrete step checks of the run options.
class EStepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EStepTooSmall : public EStepError {
public:
    using EStepError::EStepError;
};

class EStepTooLarge : public EStepError {
public:
    using EStepError::EStepError;
};

class EStepNotMultiple : public EStepError {
public:
    using EStepError::EStepError;
};

// A parameter file of another model or model version.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text that is not a number: "\"abc\" is an invalid float", "\"1.5\" is an invalid integer".
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The line of the file where the text stood, when a file reader knows it (0: unknown).
    // The message itself never changes.
    std::int64_t Line = 0;
};

// A file that cannot be created, opened, read or written, or unreadable input ("Invalid
// input").
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An index outside the bounds of a fixed array.
class ERangeError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// An index outside the lines of a text list (the driver file's lines).
class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Floating-point faults of the model equations and the run loop.
class EMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
    // The message followed by `where` (" in process ... at day ...").
    explicit EZeroDivide(const std::string& where)
        : EMathError("Floating point division by zero" + where) {}
};

class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
    // The message followed by `where` (" in process ... at day ...").
    explicit EInvalidOp(const std::string& where)
        : EMathError("Invalid floating point operation" + where) {}
};

class EOverflow : public EMathError {
public:
    EOverflow() : EMathError("Floating point overflow") {}
    // The message followed by `where` (" in process ... at day ...").
    explicit EOverflow(const std::string& where) : EMathError("Floating point overflow" + where) {}
};

// A symbol that names no driver, state, parameter or process.
class ESymbolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowRangeError(int index, int low, int high);

// ---------------------------------------------------------------------------------------
// Fixed arrays indexed from 1
// ---------------------------------------------------------------------------------------

// A value-type array with indices 1..High. Index 0 and indices above High raise
// ERangeError; nothing reads or writes outside the array. Copying copies every element.
template <typename T, int High> class TFixedArray {
public:
    static constexpr int Low = 1;
    static constexpr int Size = High;

    T& operator[](int index) {
        if (index < 1 || index > High) ThrowRangeError(index, 1, High);
        return FItems[static_cast<std::size_t>(index - 1)];
    }
    const T& operator[](int index) const {
        if (index < 1 || index > High) ThrowRangeError(index, 1, High);
        return FItems[static_cast<std::size_t>(index - 1)];
    }

    // Unchecked access to the elements for inner loops: Data()[i - 1] is element i.
    T* Data() noexcept { return FItems.data(); }
    const T* Data() const noexcept { return FItems.data(); }

    auto begin() noexcept { return FItems.begin(); }
    auto end() noexcept { return FItems.end(); }
    auto begin() const noexcept { return FItems.begin(); }
    auto end() const noexcept { return FItems.end(); }

    bool operator==(const TFixedArray&) const = default;

private:
    std::array<T, static_cast<std::size_t>(High)> FItems{};
};

// ---------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------

struct TModelDef {
    std::string ModelName;
    std::string VersionNumber;
    std::string ContactPerson;
    std::string ContactAddress1;
    std::string ContactAddress2;
    std::string ContactAddress3;
    std::string TimeUnit;
    std::int32_t NumDrive = 0;
    std::int32_t NumState = 0;
    std::int32_t NumProcess = 0;
    std::int32_t NumParam = 0;

    bool operator==(const TModelDef&) const = default;
};

// Used for both parameters and drivers.
struct TParamVariable {
    std::string Name;
    double Value = 0.0;
    std::string Units;
    std::string Symbol;

    bool operator==(const TParamVariable&) const = default;
};

struct TStateVariable {
    std::string Name;
    double Value = 0.0;
    std::string Units;
    std::string Symbol;
    bool HoldConstant = false; // held at its value when a run holds selected states
    bool Reset = false;        // reset to its initial value when a run resets states

    bool operator==(const TStateVariable&) const = default;
};

enum class ProcessType : std::uint8_t { ptGroup1, ptGroup2, ptGroup3, ptGroup4, ptGroup5 };

struct TProcessVariable {
    std::string Name;
    double Value = 0.0;
    std::string Units;
    std::string Symbol;
    std::int32_t Parameters = 0; // number of parameters owned by this process
    ProcessType PType = ProcessType::ptGroup1;

    bool operator==(const TProcessVariable&) const = default;
};

using StateArray = TFixedArray<TStateVariable, MaxState>;
using DriveArray = TFixedArray<TParamVariable, MaxDrive>;
using ParamArray = TFixedArray<TParamVariable, MaxParam>;
using ProcessArray = TFixedArray<TProcessVariable, MaxProcess>;
// The plain numeric state vector (and its derivatives); element i belongs to Stat[i].
using yValueArray = TFixedArray<double, MaxState>;
// The values of a driver table without its names: what the driver lookup and the
// integrator move around. Element i is the Value of Drive[i].
using DriveValueArray = TFixedArray<double, MaxDrive>;

// ---------------------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------------------

enum class TDataType : std::uint8_t { dtState, dtProcess, dtParameter };
enum class TAxis : std::uint8_t { axLeft, axBottom };
enum class TVarType : std::uint8_t { vtDriver, vtState, vtParameter, vtProcess };
enum class TAction : std::uint8_t { flRead, flWrite };

// ---------------------------------------------------------------------------------------
// Run options
// ---------------------------------------------------------------------------------------

// The settings of one run; times are in model time units.
struct TRunOptions {
    bool NormalRun = true;
    double Time_Step = 1.0;     // integrator time step: the length of one pass
    double DiscreteStep = 1.0;  // a multiple of Time_Step
    bool RepeatDrivers = false; // restart the driver series every RepeatDriveTime
    double RepeatDriveTime = 0.0;
    bool ResetStates = false; // reset the states marked Reset every ResetStateTime
    double ResetStateTime = 0.0;
    bool RunToSS = false;    // stop the run at steady state
    double SSCriteria = 0.0; // accepted relative change at steady state (a fraction)
    double SSTime = 0.0;     // interval of the steady-state test
    bool HoldStatesConstant = false;
    double OutputStep = 1.0;   // a multiple of Time_Step
    double OutputOffset = 0.0; // time of the first output
    bool OutputEORonly = false;
    bool OutputAnnually = false;
    double OutputAnnuallyDay = 0.0;
    bool AppendOutputFile = false;
    bool OutputFile = true;     // false: output stays in memory only
    double WriteEvery = 0.0;    // append the output to the file every this many time units
    std::int32_t ErrorMult = 1; // larger values allow larger integrator errors

    bool operator==(const TRunOptions&) const = default;
};

// ---------------------------------------------------------------------------------------
// Program state
// ---------------------------------------------------------------------------------------

// The model data of one program instance: the model definition, the four tables, the times,
// the file names and the run options. A session (src/session) owns one and changes it
// through its transitions; the core functions take it, or the tables they need, as
// arguments. Construction fills the model catalogue; every value starts at 0.
class TModelState {
public:
    TModelState();

    TModelDef ModelDef;
    DriveArray Drive;
    StateArray Stat;
    ParamArray Par;
    ProcessArray Proc;

    double Time = 0.0;       // current model time during and after a run
    double Time_Start = 0.0; // run start time
    double Time_Stop = 0.0;  // run stop time
    double CalTime = 0.0;    // time at which the parameter editor computes processes

    std::string ParamFilename;
    std::string DriverFilename;
    std::string OutFilename;
    std::string ParamFileVersion; // version text of the parameter file read last

    bool StopRun = false;     // set by Cancel during a run
    std::int32_t CountTT = 0; // step-control attempts of the integrator
    double DayOfYear = 0.0;   // compared by yearly output; never assigned by this model

    TRunOptions RunOptions;        // the current run options
    TRunOptions DefaultRunOptions; // the defaults
};

// Index of the last entry whose Symbol equals symbol exactly (case-sensitive), searching
// the drivers, states, parameters or processes (processes from NumState to NumProcess).
// Raises ESymbolError "Could not find symbol, <symbol> in array." when none matches.
std::int32_t GetArrayIndex(const TModelState& state, TVarType varType, const std::string& symbol);

} // namespace orvane
