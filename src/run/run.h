// A simulation run: from the start time to one time step past the stop time, one integrator
// time step per pass, storing output rows in the output table as the run options say.
// Core code: the desktop program and the command line drive it through small hooks.
#pragma once

#include "files/fileio.h"
#include "integrator/integrator.h"
#include "model/equations.h"
#include "model/stypes.h"
#include "run/outputtable.h"

#include <cstdint>
#include <functional>
#include <string>

namespace orvane {

// What a run asks of the program around it. Every hook may be left empty.
struct TRunHooks {
    // The driver file does not exist; the run goes on with the driver lines already held.
    std::function<void()> DriverFileMissing;
    // The run has begun (the desktop program shows its progress window here).
    std::function<void()> Started;
    // Progress after every pass, in percent of the run (0..100).
    std::function<void(int percent)> Progress;
    // Called after every pass: the window system processes pending messages; Cancel sets
    // the program state's StopRun, which ends the run after this pass.
    std::function<void()> ProcessMessages;
    // A row labelled `time` is about to be stored in the output table from the program
    // state's Drive, Stat and Proc (a script takes its copy of the values here, so that it
    // has every row whatever the table writes out and empties during the run).
    std::function<void(double time)> StoringRow;
};

struct TRunOutcome {
    bool Failed = false;         // an error ended the run (after the end-of-run steps)
    bool Cancelled = false;      // StopRun ended the run
    std::string ErrorMessage;    // the error window's message when Failed
    bool LargeOutput = false;    // the table was flushed during the run because of its size
    bool FinalWriteDone = false; // the end-of-run write wrote the table's rows to the file
    std::int64_t RowsStored = 0;
    std::int64_t Passes = 0;
    // The run looked the drivers up a whole day or more after the driver file's last row, and
    // held that row's values from there on (only when the drivers are not repeated, or
    // repeated with a period longer than the file): LastDriverTime is that row's time.
    bool PastDriverEnd = false;
    double LastDriverTime = 0.0;
    // The driver file the run loaded has rows with more or fewer fields than its names line
    // (DriverFieldCountWarning's text); empty when it has none or no file was loaded.
    std::string DriverFieldWarning;
    // The side file that says where the output file came from could not be written (why).
    std::string SideFileError;
};

// The warning after a run that went past the driver file's last day (TRunOutcome's
// PastDriverEnd), one text for every front end: `repeat` names the way to repeat the drivers
// every lastDriverTime days there ("--repeat-drivers 1461").
std::string PastDriverEndMessage(double lastDriverTime, const std::string& repeat);

// The model as the integrator sees it: derivatives from the program's parameters and the
// hold-constant flags of its states, drivers from the run's driver lookup. It keeps the
// temperature factors of its evaluations for the next ones (see TTemperatureFactors).
class TFenwortModel : public TIntegratorModel {
public:
    TFenwortModel(const TModelState& state, TDriverLookup& lookup)
        : FState(state), FLookup(lookup) {}
    void Derivs(double t, double drt, const DriveValueArray& tDrive, const yValueArray& y,
                yValueArray& dydt) override;
    void GetCurrentDrivers(double drt, DriveValueArray& tDrive) override;
    std::string StateName(std::int32_t index) const override;
    // The temperature factors of the model's evaluations, for the run's own Processes calls.
    TTemperatureFactors& Factors() { return FFactors; }

private:
    const TModelState& FState;
    TDriverLookup& FLookup;
    TTemperatureFactors FFactors;
};

// Where a run without an output table puts its rows: an analysis that keeps only the
// values it needs. A run into a sink writes no file.
class TRowSink {
public:
    virtual ~TRowSink() = default;
    // The run begins: the rows of an earlier run are dropped.
    virtual void Clear() = 0;
    // One row labelled `time`, from the program state's drivers, states and processes.
    virtual void StoreRow(double time, const DriveArray& drive, const StateArray& stat,
                          const ProcessArray& proc) = 0;
};

// Every state marked Reset gets back its value from initialStates.
void ResetStatesNow(StateArray& stat, const StateArray& initialStates, std::int32_t numState);

class TSimulationRun {
public:
    // The run reads and writes the program state (tables, times, run options, flags), fills
    // the output table, loads the driver file into driverList and looks drivers up through
    // lookup (which reads driverList); initialStates receives the states at the start.
    TSimulationRun(TModelState& state, TOutputTable& table, TDriverList& driverList,
                   TDriverLookup& lookup, StateArray& initialStates);
    // The same run with its rows going to `sink` instead of an output table: every pass,
    // every row and every value as above, and no file at all (neither the output file nor
    // the periodic writes, whatever the run options say).
    TSimulationRun(TModelState& state, TRowSink& sink, TDriverList& driverList,
                   TDriverLookup& lookup, StateArray& initialStates);

    // Performs one run from the program state's Stat, Par and Drive, and leaves the final
    // states in Stat (the states marked Reset back at their start values). With an output
    // file (RunOptions.OutputFile) the file holds every row of the run once at the end,
    // periodic writes or not. A driver file that cannot be read raises its error before the
    // run starts; every later error ends the run after the end-of-run steps (the output
    // produced so far is written) and is returned in the outcome.
    TRunOutcome Execute(const TRunHooks& hooks = {});

private:
    // The start of the run, before its protected part: the per-run bookkeeping, the driver
    // file, the Started hook.
    void Begin(const TRunHooks& hooks);
    // Empties the table and sets the clocks and the output interval for the first pass.
    void Start();
    // The processes at the start time and the initial row.
    void StoreInitialRow(TFenwortModel& model);
    // Passes until the run is past its stop time, at steady state or cancelled.
    void RunPasses(TFenwortModel& model);
    // The progress in percent after a pass, for the Progress hook.
    void ReportProgress();
    // The end of the run, also after Cancel or an error: the output file, the flags, the
    // states marked Reset; the outcome with passError (empty: none) and any write error.
    TRunOutcome Finish(const std::string& passError);

    // One pass: the steps below in their order.
    void Pass(TFenwortModel& model, TIntegratorSettings& settings);
    // Integrates the states over one time step; the drivers of the last internal step stay
    // in Drive, also when the integrator fails.
    void IntegrateOneStep(TFenwortModel& model, TIntegratorSettings& settings);
    // Whether the pass ends on a multiple of the discrete step.
    bool EndsOnDiscreteStep() const;
    // The processes of the pass's row.
    void CalculateProcesses(TFenwortModel& model, bool calculateDiscrete);
    // Stores the pass's row when the output options say so.
    void StoreRowIfDue();
    // Appends the table to the output file at every multiple of WriteEvery.
    void WriteIfDue();
    // Resets the states marked Reset at every multiple of ResetStateTime.
    void ResetStatesIfDue();
    // At every steady-state test time, whether no state has changed by more than SSCriteria.
    void TestSteadyState();
    // The next pass's model time and driver time, from the pass counter.
    void AdvanceTime();
    // Keeps the driver time within the driver period and rewinds the lookup when it went
    // back; previousDriveTime is the driver time of the pass just done.
    void RewindDriversIfNeeded(double previousDriveTime);

    void Store(double time);
    // Folds the driver time of the program state's Time into the driver period (repeated
    // drivers); a driver time of exactly 0 becomes the period's end and rewinds the lookup
    // after the next pass.
    void FoldDriveTime();
    // The message of an error of the driver lookup (a driver row that cannot be read),
    // naming the driver file and the row's line.
    std::string DriverRowError(const std::exception& e) const;

    TModelState& FState;
    TOutputTable* FTable = nullptr; // the rows go to the table, or else to the sink
    TRowSink* FSink = nullptr;
    TDriverList& FDriverList;
    TDriverLookup& FLookup;
    StateArray& FInitialStates;

    // Per-run bookkeeping.
    double FDriveTime = 0.0;
    double FNextStep = 0.0;
    std::int32_t FStepCounter = 1; // pass number, 1 in the first pass
    std::int32_t FOutCounter = 0;  // passes since the last output row
    std::int32_t FOutputFreq = 0;
    bool FSteadyState = false;
    bool FResetDriverFile = false;
    StateArray FPreviousStat;
    TRunOutcome FOutcome;
    const TRunHooks* FHooks = nullptr;
};

} // namespace orvane
