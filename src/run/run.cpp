#include "run/run.h"

#include "files/inputfiles.h"
#include "model/equations.h"
#include "model/fpfault.h"
#include "model/numtext.h"

#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Tolerance of the tests whether a time is a multiple of a period.
constexpr double Epsilon = 1e-8;

// Rounds to the nearest whole number, halves to even, as a 32-bit count; a value outside
// that range is an invalid operation.
std::int32_t RoundToInt32(double x) {
    const double r = std::nearbyint(x);
    if (!(r >= std::numeric_limits<std::int32_t>::min() &&
          r <= std::numeric_limits<std::int32_t>::max()))
        throw EInvalidOp();
    return static_cast<std::int32_t>(r);
}

std::int64_t RoundToInt64(double x) {
    const double r = std::nearbyint(x);
    if (!(r >= -9.2e18 && r <= 9.2e18)) throw EInvalidOp();
    return static_cast<std::int64_t>(r);
}

// The relative change of a state since the last steady-state check. A state that is
// exactly 0 now has changed by nothing when it was 0 before and infinitely otherwise.
double RelativeChange(double previous, double current) {
    if (current == 0.0) return previous == current ? 0.0 : std::numeric_limits<double>::infinity();
    return std::fabs(previous - current) / current;
}

void CopyDriveValues(const DriveArray& from, DriveValueArray& to) {
    for (std::int32_t i = 1; i <= MaxDrive; ++i) to[i] = from[i].Value;
}

void CopyDriveValues(const DriveValueArray& from, DriveArray& to) {
    for (std::int32_t i = 1; i <= MaxDrive; ++i) to[i].Value = from[i];
}

} // namespace

std::string PastDriverEndMessage(double lastDriverTime, const std::string& repeat) {
    const std::string day = FormatGeneral(lastDriverTime, 15);
    return "The run went past the last day of the driver file (day " + day +
           "): from there on the drivers of that day were held. Repeat the drivers (" + repeat +
           ") to run the series again.";
}

void TFenwortModel::Derivs(double t, double drt, const DriveValueArray& tDrive,
                           const yValueArray& y, yValueArray& dydt) {
    orvane::Derivs(t, drt, tDrive, FState.Par, y, dydt, FState.Stat,
                   FState.RunOptions.HoldStatesConstant, FFactors);
}

void TFenwortModel::GetCurrentDrivers(double drt, DriveValueArray& tDrive) {
    FLookup.GetCurrentDrivers(drt, tDrive);
}

std::string TFenwortModel::StateName(std::int32_t index) const {
    return FState.Stat[index].Name;
}

void ResetStatesNow(StateArray& stat, const StateArray& initialStates, std::int32_t numState) {
    for (std::int32_t i = 1; i <= numState; ++i)
        if (stat[i].Reset) stat[i].Value = initialStates[i].Value;
}

TSimulationRun::TSimulationRun(TModelState& state, TOutputTable& table, TDriverList& driverList,
                               TDriverLookup& lookup, StateArray& initialStates)
    : FState(state), FTable(&table), FDriverList(driverList), FLookup(lookup),
      FInitialStates(initialStates) {}

TSimulationRun::TSimulationRun(TModelState& state, TRowSink& sink, TDriverList& driverList,
                               TDriverLookup& lookup, StateArray& initialStates)
    : FState(state), FSink(&sink), FDriverList(driverList), FLookup(lookup),
      FInitialStates(initialStates) {}

void TSimulationRun::Store(double time) {
    if (FHooks != nullptr && FHooks->StoringRow) FHooks->StoringRow(time);
    if (FTable != nullptr)
        FTable->StoreResults(time, FState.Drive, FState.Stat, FState.Proc);
    else
        FSink->StoreRow(time, FState.Drive, FState.Stat, FState.Proc);
    ++FOutcome.RowsStored;
}

TRunOutcome TSimulationRun::Execute(const TRunHooks& hooks) {
    Begin(hooks);
    std::string passError;
    try {
        Start();
        TFenwortModel model(FState, FLookup);
        StoreInitialRow(model);
        RunPasses(model);
    } catch (const EConvertError& e) {
        passError = DriverRowError(e);
        FOutcome.Failed = true;
    } catch (const EListError& e) {
        passError = DriverRowError(e);
        FOutcome.Failed = true;
    } catch (const std::exception& e) {
        passError = e.what();
        FOutcome.Failed = true;
    }
    return Finish(passError);
}

void TSimulationRun::Begin(const TRunHooks& hooks) {
    FOutcome = TRunOutcome{};
    FHooks = &hooks;
    if (FTable != nullptr) FTable->LargeOutput = false;
    FResetDriverFile = false;
    FStepCounter = 1;
    FOutCounter = 0;

    // Loading the driver file comes before the protected part: a file that exists but
    // cannot be read stops the run before it starts.
    if (OpenDriverFile(FState.DriverFilename, FDriverList))
        FOutcome.DriverFieldWarning = DriverFieldCountWarning(FState.DriverFilename, FDriverList);
    else if (hooks.DriverFileMissing)
        hooks.DriverFileMissing();
    if (hooks.Started) hooks.Started();
}

void TSimulationRun::Start() {
    TModelState& s = FState;
    const TRunOptions& o = s.RunOptions; // read afresh wherever a value is needed
    // The table is emptied before anything of the run can fail, so that a run that fails
    // in its first evaluation leaves no rows of an earlier run behind: its output is an
    // empty table and an output file with the two header lines.
    if (FTable != nullptr) {
        FTable->FirstWrite = true;
        FTable->ClearGrid();
    } else {
        FSink->Clear();
    }
    FInitialStates = s.Stat;
    FLookup.Restart();
    FLookup.PastLastRow = false;
    FNextStep = o.Time_Step;
    s.Time = s.Time_Start;
    FDriveTime = s.Time_Start;
    // A start past the driver period begins at its place within the period, as the
    // passes fold their driver times.
    if (o.RepeatDrivers && s.Time_Start > o.RepeatDriveTime) FoldDriveTime();
    FSteadyState = false;
    FOutputFreq = RoundToInt32(CheckedDivide(o.OutputStep, o.Time_Step));
}

void TSimulationRun::StoreInitialRow(TFenwortModel& model) {
    TModelState& s = FState;
    const TRunOptions& o = s.RunOptions;
    FLookup.GetCurrentDrivers(FDriveTime, s.Drive);
    Processes(s.Time, FDriveTime, s.Drive, s.Par, s.Stat, s.Proc, false, o.HoldStatesConstant,
              model.Factors());

    if (!o.AppendOutputFile && !o.OutputEORonly &&
        o.OutputOffset == s.DefaultRunOptions.OutputOffset) {
        // The initial row, labelled one time unit before the start.
        Store(s.Time_Start - 1.0);
    }
    FPreviousStat = s.Stat;
}

void TSimulationRun::RunPasses(TFenwortModel& model) {
    TModelState& s = FState;
    const TRunOptions& o = s.RunOptions;
    TIntegratorSettings settings;
    while (s.Time < s.Time_Stop + 1.0 && !FSteadyState) {
        settings.Time_Step = o.Time_Step;
        settings.ErrorMult = o.ErrorMult;
        Pass(model, settings);
        ++FOutcome.Passes;
        ReportProgress();
        if (FHooks->ProcessMessages) FHooks->ProcessMessages();
        if (s.StopRun) {
            FOutcome.Cancelled = true;
            break;
        }
    }
}

void TSimulationRun::ReportProgress() {
    if (!FHooks->Progress) return;
    const TModelState& s = FState;
    const std::int64_t length = RoundToInt64(s.Time_Stop - s.Time_Start);
    const std::int64_t done = RoundToInt64(s.Time - s.Time_Start);
    const std::int64_t percent = length > 0 ? done * 100 / length : 100;
    FHooks->Progress(static_cast<int>(percent < 0 ? 0 : percent > 100 ? 100 : percent));
}

TRunOutcome TSimulationRun::Finish(const std::string& passError) {
    TModelState& s = FState;
    const TRunOptions& o = s.RunOptions;
    std::string writeError;
    try {
        // The rows the table holds go to the output file: every row of the run, or the rows
        // stored since the last periodic write (WriteEvery) or flush at the table's row
        // limit, appended; the header lines come first while the file is still to be
        // created in this run. The table keeps its rows.
        if (o.OutputFile && FTable != nullptr) {
            FTable->WriteOutputFromMem();
            FOutcome.FinalWriteDone = true;
        }
    } catch (const std::exception& e) {
        writeError = e.what();
        FOutcome.Failed = true;
    }
    s.StopRun = false;
    ResetStatesNow(s.Stat, FInitialStates, s.ModelDef.NumState);
    FOutcome.LargeOutput = FTable != nullptr && FTable->LargeOutput;
    // Drivers repeated with a period that the file covers start again at its first row; only
    // a pass that ends a period, in time steps longer than a day, looks a little past the last
    // row before that.
    if (FLookup.PastLastRow && (!o.RepeatDrivers || o.RepeatDriveTime > FLookup.LastRowTime)) {
        FOutcome.PastDriverEnd = true;
        FOutcome.LastDriverTime = FLookup.LastRowTime;
    }
    if (!passError.empty() && !writeError.empty())
        FOutcome.ErrorMessage = passError + "\n" + writeError;
    else
        FOutcome.ErrorMessage = passError.empty() ? writeError : passError;
    FHooks = nullptr;
    return FOutcome;
}

void TSimulationRun::Pass(TFenwortModel& model, TIntegratorSettings& settings) {
    IntegrateOneStep(model, settings);
    const bool calculateDiscrete = EndsOnDiscreteStep();
    CalculateProcesses(model, calculateDiscrete);
    StoreRowIfDue();
    WriteIfDue();
    ResetStatesIfDue();
    TestSteadyState();
    const double previousDriveTime = FDriveTime;
    AdvanceTime();
    RewindDriversIfNeeded(previousDriveTime);
}

void TSimulationRun::IntegrateOneStep(TFenwortModel& model, TIntegratorSettings& settings) {
    TModelState& s = FState;
    const TRunOptions& o = s.RunOptions;
    const std::int32_t numState = s.ModelDef.NumState;
    yValueArray tempStat;
    for (std::int32_t j = 1; j <= numState; ++j) tempStat[j] = s.Stat[j].Value;
    DriveValueArray tDrive;
    CopyDriveValues(s.Drive, tDrive);
    settings.CountTT = 0;
    try {
        RK4_5_Integrator(tempStat, numState, s.Time, s.Time + o.Time_Step, FDriveTime, FNextStep,
                         tDrive, model, settings);
    } catch (...) {
        // The drivers of the last internal step stay; the states keep their values from the
        // beginning of the pass.
        CopyDriveValues(tDrive, s.Drive);
        s.CountTT += settings.CountTT;
        throw;
    }
    CopyDriveValues(tDrive, s.Drive);
    s.CountTT += settings.CountTT;
    for (std::int32_t j = 1; j <= numState; ++j) s.Stat[j].Value = tempStat[j];
}

bool TSimulationRun::EndsOnDiscreteStep() const {
    const TModelState& s = FState;
    const TRunOptions& o = s.RunOptions;
    const double x = CheckedDivide(s.Time + o.Time_Step, o.DiscreteStep);
    return std::fabs(x - std::nearbyint(x)) <= Epsilon;
}

void TSimulationRun::CalculateProcesses(TFenwortModel& model, bool calculateDiscrete) {
    // Time and driver time of the beginning of the pass, the drivers the integrator left,
    // the states at the end of the pass.
    TModelState& s = FState;
    Processes(s.Time, FDriveTime, s.Drive, s.Par, s.Stat, s.Proc, calculateDiscrete,
              s.RunOptions.HoldStatesConstant, model.Factors());
}

void TSimulationRun::StoreRowIfDue() {
    // A row is labelled with the time at the beginning of the pass.
    const TModelState& s = FState;
    const TRunOptions& o = s.RunOptions;
    if (FOutCounter == std::numeric_limits<std::int32_t>::max())
        throw ERuntimeError("The run has more passes than the program can count.");
    FOutCounter = FOutCounter + 1;
    if (o.OutputEORonly) {
        if (s.Time >= s.Time_Stop) Store(s.Time);
    } else if (o.OutputAnnually) {
        if (o.OutputAnnuallyDay == s.DayOfYear) Store(s.Time);
    } else if (o.OutputOffset > s.Time) {
        FOutCounter = 0;
    } else if (o.OutputOffset == s.Time || FOutCounter == FOutputFreq) {
        Store(s.Time);
        FOutCounter = 0;
    }
}

void TSimulationRun::WriteIfDue() {
    const TRunOptions& o = FState.RunOptions;
    if (o.WriteEvery != 0.0) {
        const double q = CheckedDivide(FState.Time, o.WriteEvery);
        // A run into a sink writes nothing, but divides as the run with a table does, so
        // that both fail alike.
        if (q - std::trunc(q) < Epsilon && FTable != nullptr) FTable->WritePurgeOutputFromMem();
    }
}

void TSimulationRun::ResetStatesIfDue() {
    // After the row of this pass has been stored.
    TModelState& s = FState;
    const TRunOptions& o = s.RunOptions;
    if (o.ResetStates) {
        const double remainder =
            s.Time - std::trunc(CheckedDivide(s.Time, o.ResetStateTime)) * o.ResetStateTime;
        if (remainder == 0.0) ResetStatesNow(s.Stat, FInitialStates, s.ModelDef.NumState);
    }
}

void TSimulationRun::TestSteadyState() {
    TModelState& s = FState;
    const TRunOptions& o = s.RunOptions;
    if (!o.RunToSS) return;
    const double ssStep =
        o.Time_Step - std::nearbyint(CheckedDivide(o.Time_Step, o.SSTime)) * o.SSTime;
    const double ssTest = s.Time - std::nearbyint(CheckedDivide(s.Time, o.SSTime)) * o.SSTime;
    if (0.0 <= ssTest && ssTest < ssStep) {
        FSteadyState = true;
        for (std::int32_t j = 1; j <= s.ModelDef.NumState; ++j)
            if (!(RelativeChange(FPreviousStat[j].Value, s.Stat[j].Value) <= o.SSCriteria))
                FSteadyState = false;
        FPreviousStat = s.Stat;
        if (FSteadyState && o.OutputEORonly) {
            // One more pass, whose row is the end-of-run row.
            FSteadyState = false;
            s.Time_Stop = s.Time + o.Time_Step;
        }
    }
}

void TSimulationRun::AdvanceTime() {
    // Recomputed from the pass counter so that no rounding error accumulates.
    TModelState& s = FState;
    const TRunOptions& o = s.RunOptions;
    s.Time = FStepCounter * o.Time_Step + s.Time_Start;
    if (!o.RepeatDrivers || o.RepeatDriveTime >= s.Time) FDriveTime = s.Time;
    if (FStepCounter == std::numeric_limits<std::int32_t>::max())
        throw ERuntimeError("The run has more passes than the program can count.");
    FStepCounter = FStepCounter + 1;
}

void TSimulationRun::RewindDriversIfNeeded(double previousDriveTime) {
    // Repeated drivers: the driver time stays within (0, RepeatDriveTime]; the lookup is
    // rewound after the pass that ends a period, and whenever the driver time goes back (a
    // period boundary that no pass ends on exactly), since the lookup only moves forward.
    bool rewound = false;
    if (FResetDriverFile) {
        FDriveTime = FState.Time_Start;
        FLookup.Restart();
        FResetDriverFile = false;
        rewound = true;
    }
    FoldDriveTime();
    if (!rewound && FDriveTime < previousDriveTime) FLookup.Restart();
}

std::string TSimulationRun::DriverRowError(const std::exception& e) const {
    // Only the driver lookup reads text during a run: the row it was reading is at fault.
    // The message names the driver file and the row's line, as a check of the file does.
    const std::string& fileName = FState.DriverFilename;
    if (fileName.empty()) return e.what();
    std::int64_t line = 0;
    try {
        const std::vector<std::int64_t> numbers = DriverFileLineNumbers(fileName);
        const auto index = static_cast<std::size_t>(FLookup.CurrDLine);
        if (FLookup.CurrDLine >= 0 && index < numbers.size()) line = numbers[index];
    } catch (const std::exception&) {
        // The file changed or went since the run loaded it: no line to name.
    }
    return "driver file \"" + fileName + "\"" +
           (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + e.what();
}

void TSimulationRun::FoldDriveTime() {
    const TRunOptions& o = FState.RunOptions;
    const double time = FState.Time;
    if (o.RepeatDrivers && o.RepeatDriveTime <= time)
        FDriveTime = time - std::trunc(CheckedDivide(time, o.RepeatDriveTime)) * o.RepeatDriveTime;
    if (FDriveTime == 0.0) {
        FDriveTime = o.RepeatDriveTime;
        FResetDriverFile = true;
    }
}

} // namespace orvane
