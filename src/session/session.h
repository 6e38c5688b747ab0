// The program as a user drives it, without windows: the model tables, the three files, the
// start and stop times, the run options, the output table, the driver lookup, the initial
// states and the total residual, and every change of them. The desktop program, orvane-run
// and the Python module all go through one session, so that a run is put together in one
// place and behaves the same from every front end.
//
// The three run flags (ReadyToRun, RunComplete, NeedToSavePar) change only inside the
// transitions below; after every transition the listeners are told what changed.
#pragma once

#include "analysis/analysisjob.h"
#include "analysis/calibration.h"
#include "files/fileio.h"
#include "files/inputfiles.h"
#include "files/observations.h"
#include "model/stypes.h"
#include "run/outputtable.h"
#include "run/run.h"
#include "run/runinputs.h"
#include "run/runoptions.h"
#include "run/runrequest.h"
#include "session/keptruns.h"
#include "session/provenance.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// What a transition changed; listeners receive the union of the parts it touched.
enum class TChange : std::uint32_t {
    None = 0,
    Files = 1u << 0,      // a file name
    Times = 1u << 1,      // the start or stop time
    Options = 1u << 2,    // the run options
    Parameters = 1u << 3, // parameter values or the total residual
    States = 1u << 4,     // initial state values or their hold and reset marks
    Output = 1u << 5,     // the output table, or the file that holds it
    Flags = 1u << 6,      // ReadyToRun, RunComplete or NeedToSavePar
    Run = 1u << 7,        // a run began or ended
    Processes = 1u << 8,  // the drivers and processes of an evaluation
    KeptRuns = 1u << 9,   // a run kept, renamed, removed, shown or hidden
    Observed = 1u << 10,  // observations loaded or cleared
    History = 1u << 11,   // a step added to the undo history, undone or redone
};

constexpr TChange operator|(TChange a, TChange b) {
    return static_cast<TChange>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool Touches(TChange changes, TChange part) {
    return (static_cast<std::uint32_t>(changes) & static_cast<std::uint32_t>(part)) != 0;
}

// A run or an analysis refused because another is in progress.
class EBusyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Questions a transition asks the user. A front end without a user answers them itself.
class TSessionPrompts {
public:
    virtual ~TSessionPrompts() = default;
    // A question with the answers Yes and No; true for Yes.
    virtual bool Confirm(const std::string& question) = 0;
};

// The text of the question before a parameter file's values replace the current ones.
std::string ReplaceValuesQuestion(const std::string& fileName);
// The question before a Reload replaces parameters or initial states that were edited or
// applied and not saved.
std::string ReloadQuestion(bool parameters, bool states);
// The question before a file that does not exist is created.
inline constexpr const char* CreateFileQuestion = "This file does not exist. Create the file?";

// Where the initial states of the next run come from: a run starts from the current states,
// so that a second run continues from where the first ended (a spin-up) until the parameter
// file's values are read again.
struct TInitialStatesSource {
    enum class TKind : std::uint8_t { None, ParameterFile, LastRun, Edited };
    TKind Kind = TKind::None;
    double Day = 0.0; // the time the last run ended at (LastRun)
    bool operator==(const TInitialStatesSource&) const = default;
};

// "from the parameter file", "from the end of the last run, day 3651", ...
std::string Describe(const TInitialStatesSource& source);

// The values and settings a user changes, as the undo history keeps them: the parameter and
// initial state values with their marks, the total residual, the times, the run options and
// the kept runs (their names and rows shared, not copied).
struct TSessionValues {
    std::vector<double> Parameters; // parameter i at [i - 1]
    std::vector<double> States;     // initial state i at [i - 1]
    std::vector<std::uint8_t> Hold; // 1: state i is held constant
    std::vector<std::uint8_t> Reset;
    double TotalResidual = 0.0;
    double Time_Start = 0.0;
    double Time_Stop = 0.0;
    TRunOptions Options;
    TRunOptions Defaults;
    TInitialStatesSource Source;
    TKeptRunsSnapshot KeptRuns;
    // Whether the values were the parameter file's, and which save of it they refer to.
    bool UnsavedParameters = false;
    bool UnsavedStates = false;
    std::uint64_t SaveCount = 0;
};

// Everything of a session that a project keeps and puts back: the three files, the times,
// the run options, the values (with the kept runs), where the states come from, and the
// observation files with their contents.
struct TSessionSetup {
    std::string ParamFile;
    std::string DriverFile;
    std::string OutputFile;
    double CalTime = 0.0;
    TSessionValues Values;
    struct TObservationFile {
        std::string Name;
        std::string Content;
    };
    std::vector<TObservationFile> ObservationFiles;
    TObservationOptions ObservationOptions;
    // The output table's rows (the current run) and what made them; none when it is empty.
    std::shared_ptr<const TOutputTable> Output;
    TRunRecord OutputRecord;
};

// One step of the undo history: what it is called ("Apply calibration") and the values
// before and after it.
struct TUndoStep {
    std::string Label;
    TSessionValues Before;
    TSessionValues After;
};

// The name of the output table's rows beside kept runs.
inline constexpr const char* CurrentRunName = "Current run";

class TSession : public TAnalysisGate {
public:
    // The model's catalogue filled, every value 0, no file named, times 0 and 0, the
    // default run options; the driver lines are the template of a new driver file.
    TSession();
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // ---------------------------------------------------------------------------------
    // What the session holds (read only: every change goes through a transition)
    // ---------------------------------------------------------------------------------

    const TModelState& State() const { return *FState; }
    const TRunOptions& Options() const { return FState->RunOptions; }
    const TRunOptions& DefaultOptions() const { return FState->DefaultRunOptions; }
    const TOutputTable& Table() const { return *FTable; }
    // The file that holds the output table's rows ("Memory" when none does): the output
    // file of the last run when its end wrote the rows there, the file they were saved to,
    // or the file the table was loaded from.
    const std::string& TableFile() const { return FTableFile; }
    const TDriverList& DriverLines() const { return FDriverList; }
    // The states at the start of the last run: the values that reset states return to.
    const StateArray& InitialStates() const { return *FInitialStates; }
    // The total residual carried by the parameter file, written back with it.
    double CurrentResid() const { return FCurrentResid; }
    // The output table was flushed to the output file during the last run (its size).
    bool LargeOutput() const { return FLargeOutput; }
    // Where the states the next run starts from come from.
    const TInitialStatesSource& InitialStatesSource() const { return FInitialStatesSource; }

    // The three files are named and the stop time lies after the start time, as found by
    // the last UpdateReadiness since a transition cleared the flag.
    bool ReadyToRun() const { return FReadyToRun; }
    // A run has ended since the files, times or values last changed; the table holds its
    // output.
    bool RunComplete() const { return FRunComplete; }
    // Parameters or states changed since the parameter file was last read or written.
    bool NeedToSavePar() const { return FNeedToSavePar; }
    bool RunInProgress() const { return FRunInProgress; }
    // A calibration or a sensitivity analysis is running on threads of its own (what it
    // is: "calibration", "sensitivity analysis"); empty when none is.
    const std::string& AnalysisInProgress() const { return FAnalysis; }

    // Sets ReadyToRun when it is clear and the three files are named and the stop time lies
    // after the start time; returns ReadyToRun. The transitions that change files or times
    // clear the flag, and a front end asks again when it shows the program's state.
    bool UpdateReadiness();

    // ---------------------------------------------------------------------------------
    // Undo and redo
    // ---------------------------------------------------------------------------------

    // Every transition a user makes to values and settings (parameter and state edits and
    // marks, Reload, Apply of a calibration, times, run options, kept runs kept, renamed and
    // removed) adds a step to the history; a new step clears what could be redone. Undo puts
    // back, of what the step changed, the values before it: what changed since by other means
    // (a run's end states, another edit) stays. At most MaxUndoSteps steps are kept.
    static constexpr std::size_t MaxUndoSteps = 100;
    TSessionValues Values() const;
    bool CanUndo() const { return !FUndo.empty(); }
    bool CanRedo() const { return !FRedo.empty(); }
    // The label of the step Undo (Redo) would undo (redo); empty when there is none.
    std::string UndoLabel() const { return FUndo.empty() ? std::string() : FUndo.back().Label; }
    std::string RedoLabel() const { return FRedo.empty() ? std::string() : FRedo.back().Label; }
    void Undo();
    void Redo();
    // Forgets every step (a project opened, a new project).
    void ClearHistory();

    // ---------------------------------------------------------------------------------
    // Projects
    // ---------------------------------------------------------------------------------

    TSessionSetup Setup() const;
    // Puts a setup in place as one change: the file names (the parameter file read only for
    // its version), times, options and values as they were, the kept runs, the observations
    // (from their files when those still hold what was kept, else from the contents kept);
    // the output table emptied, the history cleared. Returns what a user should know (an
    // observation file read from the copy kept, observations that could not be read).
    std::vector<std::string> RestoreSetup(const TSessionSetup& setup);
    // A new, empty session's values: no files, times 0, default options, every value 0, no
    // kept runs or observations, no history.
    void Clear();

    // ---------------------------------------------------------------------------------
    // Listeners
    // ---------------------------------------------------------------------------------

    using TListener = std::function<void(TChange)>;
    // Every transition calls the listeners once, after the change, with what it touched.
    std::size_t Subscribe(TListener listener);
    void Unsubscribe(std::size_t id);

    // ---------------------------------------------------------------------------------
    // Files
    // ---------------------------------------------------------------------------------

    // Names the parameter file as the user typed or chose it. When the name differs from the
    // current one: a file that does not exist is created from the current values once
    // prompts.Confirm(CreateFileQuestion) says so; an existing one is read whole after
    // prompts.Confirm(ReplaceValuesQuestion) when a parameter file was named before. No keeps
    // the old name. Any error keeps the old name and the values, and is raised. Returns true
    // when the name changed (the run flags are cleared whenever the name given differed).
    bool NameParamFile(const std::string& fileName, TSessionPrompts& prompts);
    // Names the driver file; a file that does not exist is created from the driver lines
    // held (the template of a new file until one is loaded) once prompts.Confirm(
    // CreateFileQuestion) says so (No keeps the old name). An error keeps the old name and
    // is raised. Returns true when the name changed.
    bool NameDriverFile(const std::string& fileName, TSessionPrompts& prompts);
    // Names the output file (always clears the run flags).
    void NameOutputFile(const std::string& fileName);

    // Writes the parameter file under its name, or under a new one that becomes its name
    // once written. Writing clears NeedToSavePar.
    void SaveParamFile();
    void SaveParamFileAs(const std::string& fileName);
    // Writes a driver file whole and makes it the driver file.
    void SaveDriverFileAs(const std::string& fileName, const TDriverList& lines);

    // For orvane-run and scripts: reads the parameter file (which must exist) into the
    // values and names it; an error names the file and the line and changes nothing.
    void OpenParamFile(const std::string& fileName);
    // Loads and checks every row of a driver file (which must exist) and names it; an error
    // names the file and the line.
    TDriverRows OpenDriverFile(const std::string& fileName);
    // Driver lines already loaded (a script's), with no driver file named: a run uses them
    // as they are.
    void UseDriverLines(TDriverList lines);

    // ---------------------------------------------------------------------------------
    // Times and options
    // ---------------------------------------------------------------------------------

    // The run is no longer complete, and readiness is checked again: the driver editor may
    // change the driver file under the program.
    void ForgetRun();

    // A changed start or stop time clears the run flags; the same value changes nothing.
    void SetStartTime(double time);
    void SetStopTime(double time);
    void SetCalTime(double time);

    // Replaces the run options. A normal run has its special options cleared (and the reset
    // marks of the states, when state resets were on). The run flags stay.
    void SetRunOptions(TRunOptions options);
    // The integrator time step: a changed value clears the run flags, and the output step is
    // corrected when it no longer fits (FitOutputStep); returns that check, whose message
    // says what was corrected. A division fault of the check is raised and changes nothing.
    TStepCheck SetTimeStep(double timeStep);
    // The discrete time step, corrected when it does not fit the integrator step; a changed
    // value clears the run flags. Returns the check.
    TStepCheck SetDiscreteStep(double discreteStep);
    // The output step, corrected when it does not fit the integrator step; returns the check.
    TStepCheck SetOutputStep(double outputStep);
    // The Options menu's Normal Run: a normal run, and the run flags cleared.
    void SetNormalRun();
    // Sets the defaults of the options (the options window derives them from its boxes).
    void SetDefaultOptions(const TRunOptions& defaults);
    // The times and options of a run request (orvane-run, Python), as one change.
    void ApplyRunSettings(const TRunSettings& settings);

    // ---------------------------------------------------------------------------------
    // Values
    // ---------------------------------------------------------------------------------

    // A quick edit of one parameter: the parameter file no longer holds the model's values.
    void SetParameter(std::int32_t index, double value);
    // An initial state's value, for scripts; marks the values unsaved like SetParameter.
    void SetState(std::int32_t index, double value);
    // "SYMBOL=VALUE" items of a script, each setting the parameter, or else the initial
    // state, of that symbol. Raises EOptionError.
    void ApplySets(const std::vector<std::string>& sets,
                   TOptionNaming naming = TOptionNaming::CommandLine);

    // The editors work on the values in place, so that an evaluation sees them: they store
    // typed values, then accept the edit or put the values from its beginning back.
    void StoreParameterValues(const std::vector<std::pair<std::int32_t, double>>& values);
    // The parameter editor closed with OK: unsaved when the values differ from `before`;
    // the run is no longer complete and the total residual becomes unknown (999).
    void AcceptParameterEdit(const ParamArray& before);
    void RestoreParameters(const ParamArray& before);
    void StoreStateValues(const std::vector<std::pair<std::int32_t, double>>& values);
    // The state editor closed with OK: the values count as changed (`before`: the states when
    // the edit began, for the undo history).
    void AcceptStateEdit(const StateArray& before);
    void RestoreStates(const StateArray& before);
    void SetStateMarks(std::int32_t index, bool holdConstant, bool reset);
    // Every state marked Reset gets back its value from the start of the last run.
    void ResetStatesNow();
    void ClearResetMarks();

    // Reads the parameter file again and takes its parameters and/or its states (and the
    // total residual); a file that cannot be read changes nothing and raises its error.
    void Reload(bool parameters, bool states);
    // A Reload of these would replace values that were edited or applied (a calibration's)
    // and not saved in the parameter file.
    bool ReloadWouldLose(bool parameters, bool states) const;
    // The same Reload, asking first (ReloadQuestion) when it would replace unsaved values;
    // false when the answer was No (nothing changes).
    bool Reload(bool parameters, bool states, TSessionPrompts& prompts);

    // ---------------------------------------------------------------------------------
    // Runs and evaluations
    // ---------------------------------------------------------------------------------

    // One run from the current values, times and options, into the output table and the
    // output file (see TSimulationRun). Raises, and does not start, when a run option is one
    // no run can start with (CheckRunOptions, the option named as SetOptionNaming says), when
    // the output file is a folder, lies in a folder that does not exist or is one of the
    // input files (CheckOutputFile) or cannot be written (CheckOutputWritable), or when the driver
    // file's lines cannot be loaded; every later error is in the outcome. A run while another
    // run or an analysis is in progress raises EBusyError.
    TRunOutcome Run(const TRunHooks& hooks = {});
    // How messages name the run options (the options window's labels in the desktop
    // program, the command line's options by default).
    void SetOptionNaming(TOptionNaming naming) { FOptionNaming = naming; }
    // What the side file of the next runs' output files names as having run them
    // ("orvane-run run --params a.par ...").
    void SetRunOrigin(std::string origin) { FRunOrigin = std::move(origin); }
    // For scripts whose values and driver lines were read before (no file named): the files
    // they came from, which the side file names, checks and compares the values with.
    void SetScriptInputs(std::string paramFile, std::string driverFile) {
        FScriptParamFile = std::move(paramFile);
        FScriptDriverFile = std::move(driverFile);
    }
    // Where the last run's rows came from (also when it wrote no output file): what the
    // side file NAME.out.json holds.
    const TProvenance& LastProvenance() const { return FLastProvenance; }
    // Cancel: the run ends after its current pass.
    void CancelRun();

    // What a run from the current values, times and options needs, for an analysis that runs
    // the model many times (calibration, sensitivity) on threads of its own: a copy of the
    // state and of the driver lines, which later changes of the session leave alone. The
    // driver file, when one is named and exists, is read and checked row by row first (its
    // error names the file and the line); otherwise the lines held are taken, as a run takes
    // them. Every analysis run is then the run Run() makes from the same values. With
    // `statesFromParamFile`, the runs start from the parameter file's states instead (with
    // their marks), as a run after Reload of the states does; the file's error is raised.
    TRunInputs RunInputs(bool statesFromParamFile = false) const;

    // An analysis begins (`what`: "calibration", "sensitivity analysis"): until it ends, Run
    // and a second analysis raise EBusyError naming it. Raises EBusyError while a run or
    // another analysis is in progress. An analysis job holds this gate for its lifetime.
    void BeginAnalysis(const std::string& what) override;
    void EndAnalysis() override;

    // The values the calibration started from come back (every parameter value, the initial
    // states with their hold and reset marks, kept with the result), then its best values
    // become the parameters and initial states, and its objective the total residual: the
    // parameter file no longer holds the model's values, and the run is no longer complete.
    // The next run is then the calibration's best run, whatever changed while it ran (times
    // and options aside). What the desktop program's Apply does and what orvane-run calibrate
    // --save-params writes. A result without a best point (Found false) raises
    // std::invalid_argument and changes nothing.
    void ApplyCalibration(const TCalibrationResult& result);

    // Every process and derivative at `time` from the current values and the drivers of that
    // time, into the state's Drive and Proc (as orvane-run eval computes them). The driver
    // file is loaded first; when it does not exist, driverFileMissing is called and the
    // lines held are used. Raises the error of a driver row or of the equations.
    void Evaluate(double time, const std::function<void()>& driverFileMissing = {});

    // ---------------------------------------------------------------------------------
    // Output
    // ---------------------------------------------------------------------------------

    // Writes the output table to the output file, which then holds the table's rows.
    void SaveOutput();
    // Empties the table and loads an output file into it; the file becomes the table's.
    TLoadResult LoadOutputFile(const std::string& fileName);
    // Empties the output table (a script that keeps its own copy of the rows).
    void ClearOutput();
    // What made the output table's rows: the values, files, times and options at the start
    // of the last run, or the file they were loaded from.
    const TRunRecord& TableRecord() const { return FTableRecord; }

    // ---------------------------------------------------------------------------------
    // Kept runs and observations (keptrunsandobservations.cpp)
    // ---------------------------------------------------------------------------------

    const TKeptRuns& KeptRuns() const { return FKeptRuns; }
    // Keeps a copy of the output table's rows with what made them, under `name` (the
    // default name when empty), shown; raises EKeepError (nothing kept) when the table is
    // empty or the kept runs would hold more than their limit. Returns the run's index.
    std::size_t KeepRun(const std::string& name = {});
    void RenameKeptRun(std::size_t index, const std::string& name);
    void RemoveKeptRun(std::size_t index);
    void ShowKeptRun(std::size_t index, bool shown);
    // The most memory the kept runs may hold together (TKeptRuns::DefaultLimit); a lower
    // limit refuses the next run kept, and keeps the runs already kept.
    void SetKeptRunsLimit(std::size_t bytes);

    // The observations loaded, or nullptr.
    const TObservations* Observations() const { return FObservations.get(); }
    // Reads observation files (ReadObservationFiles, merged by variable) and makes them the
    // observations; an error (EObservationError) keeps the observations that were loaded.
    // Their warnings are in Observations()->Warnings.
    void LoadObservations(const std::string& fileName, const TObservationOptions& options = {});
    void LoadObservations(const std::vector<std::string>& fileNames,
                          const TObservationOptions& options = {});
    void ClearObservations();
    // Observations already read become the session's (a calibration's, for its Apply), read
    // from `fileNames` with `options` (the files named in the observations, and their missing
    // codes, when none are given).
    void SetObservations(TObservations observations, std::vector<std::string> fileNames = {},
                         std::optional<TObservationOptions> options = std::nullopt);
    // The files the observations were read from, with their content as it was then (what a
    // project keeps), and the options they were read with.
    using TObservationFile = TSessionSetup::TObservationFile;
    const std::vector<TObservationFile>& ObservationFiles() const { return FObservationFiles; }
    const TObservationOptions& ObservationOptions() const { return FObservationOptions; }
    // Observations from the contents of files kept elsewhere (a project's copies of files
    // that moved or changed), read as the files were and named as they were.
    void LoadObservationContents(std::vector<TObservationFile> files,
                                 const TObservationOptions& options);
    // The fit to the observations of the variables of `columns` that they name: of the
    // output table's rows (CurrentRunName), when it holds any, and of every shown kept run.
    // No observations: no fit.
    std::vector<TRunFit> FitShownRuns(const std::vector<std::int32_t>& columns) const;

private:
    void Notify(TChange changes);
    // The memory of the kept rows that only the undo history holds (runs removed since).
    std::size_t HistoryOnlyBytes() const;
    // The provenance of a run about to start (its times of end and outcome still to come).
    TProvenance StartProvenance() const;
    // A step of the history from `before` to the values now, unless nothing changed.
    void Remember(std::string label, TSessionValues before);
    // The parts of `to` that differ from `from` put into the session (undo: to = Before).
    void PutValues(const TSessionValues& from, const TSessionValues& to);
    // The parameter file's values, states (with their marks) and total residual, into the
    // arrays given; raises the file's error.
    void ReadParamFileValues(ParamArray& par, StateArray& stat, double& resid) const;
    void SetInitialStatesSource(TInitialStatesSource::TKind kind, double day = 0.0);
    // The values no longer are the parameter file's (parameters, states, or both); and are
    // again.
    void MarkUnsaved(bool parameters, bool states);
    void MarkSaved();
    // Reload, asking through `prompts` when given.
    bool Reload(bool parameters, bool states, TSessionPrompts* prompts);
    // The transitions that make a run necessary again clear the run flags.
    void ClearRunFlags(bool readyToRun, bool runComplete);
    // A step of the options set to `value` and the steps fitted, on a copy of the options
    // (all or nothing), then stored; a step of the integration clears the run flags.
    TStepCheck ChangeStep(double& (*step)(TRunOptions&), double value,
                          TStepCheck (*fit)(TRunOptions&, double, double));

    std::unique_ptr<TModelState> FState;
    std::unique_ptr<TOutputTable> FTable;
    TDriverList FDriverList;
    std::unique_ptr<TDriverLookup> FLookup;
    std::unique_ptr<StateArray> FInitialStates;
    std::string FTableFile = "Memory";
    double FCurrentResid = 0.0;
    bool FLargeOutput = false;
    TInitialStatesSource FInitialStatesSource;
    bool FReadyToRun = false;
    bool FRunComplete = false;
    bool FNeedToSavePar = false;
    bool FUnsavedParameters = false;
    bool FUnsavedStates = false;
    bool FRunInProgress = false;
    std::string FAnalysis;
    TOptionNaming FOptionNaming = TOptionNaming::CommandLine;
    std::vector<std::pair<std::size_t, TListener>> FListeners;
    std::size_t FNextListener = 1;
    TRunRecord FTableRecord;
    TKeptRuns FKeptRuns;
    std::unique_ptr<TObservations> FObservations;
    std::vector<TObservationFile> FObservationFiles;
    TObservationOptions FObservationOptions;
    std::string FRunOrigin = "orvane";
    std::string FScriptParamFile;
    std::string FScriptDriverFile;
    TProvenance FLastProvenance;
    std::vector<TUndoStep> FUndo;
    std::vector<TUndoStep> FRedo;
    std::uint64_t FSaveCount = 0; // the parameter file's values read or written
    bool FHistoryChanged = false; // a step remembered since the listeners were last told
};

} // namespace orvane
