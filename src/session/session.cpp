/*
 * Keeps one model's working state together with its run flags, undo steps and listeners. An edit
 * that can be undone takes Values() first, changes the state, hands the earlier values to Remember
 * and ends with Notify. OpenParamFile and Reload read into copies, so a failed read leaves the
 * session's values as they were. Run and BeginAnalysis shut each other out through FRunInProgress
 * and FAnalysis. Run also gathers where its results come from and has that written beside the
 * output file.
 */
#include "session/session.h"

#include "model/numtext.h"
#include "run/runoptions.h"
#include "run/runrequest.h"

#include "files/sha256.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace orvane {

namespace {

constexpr const char* RunBusyMessage = "A run is in progress: wait for it to end, or cancel it.";

// A named function rather than a lambda, because ChangeStep compares its address to tell the
// output step from the integration steps.
double& OutputStepOf(TRunOptions& options) {
    return options.OutputStep;
}

// Takes the name given to BeginAnalysis as it is: "calibration" gives "A calibration is running:
// ...".
std::string BusyMessage(const std::string& analysis) {
    return "A " + analysis + " is running: wait for it to end, or cancel it.";
}

} // namespace

std::string ReplaceValuesQuestion(const std::string& fileName) {
    return "Replace current values with those in file, " + fileName + " ?";
}

std::string Describe(const TInitialStatesSource& source) {
    using K = TInitialStatesSource::TKind;
    // Day matters for LastRun alone. The return after the switch is reached only if Kind holds a
    // value outside the enumeration.
    switch (source.Kind) {
    case K::None:
        return "all 0 (no parameter file read)";
    case K::ParameterFile:
        return "from the parameter file";
    case K::LastRun:
        return "from the end of the last run, day " + FormatGeneral(source.Day, 15);
    case K::Edited:
        return "as edited";
    }
    return {};
}

// Members are initialised in the order the class declares them, so FState must be declared before
// the table, driver list and lookup, whose initialisers use it.
TSession::TSession()
    : FState(std::make_unique<TModelState>()),
      FTable(std::make_unique<TOutputTable>(FState->ModelDef, FState->Drive, FState->Stat,
                                            FState->Proc)),
      FDriverList(DriverFileTemplate(FState->ModelDef, FState->Drive)),
      FLookup(std::make_unique<TDriverLookup>(FDriverList, FState->ModelDef.NumDrive)),
      FInitialStates(std::make_unique<StateArray>()) {}

TSession::~TSession() = default;

// ---------------------------------------------------------------------------------------
// Flags and listeners
// ---------------------------------------------------------------------------------------

bool TSession::UpdateReadiness() {
    const TModelState& s = *FState;
    // Only raises the flag; ClearRunFlags lowers it. Listeners are told just on the change from
    // false to true, and the flag is set before Notify, so a listener that asks again gets true
    // without starting another round.
    if (!FReadyToRun && !s.ParamFilename.empty() && !s.DriverFilename.empty() &&
        !s.OutFilename.empty() && s.Time_Stop > s.Time_Start) {
        FReadyToRun = true;
        Notify(TChange::Flags);
    }
    return FReadyToRun;
}

// The arguments pick the flags to lower, not the values to give them: (true, true) lowers both,
// (false, true) keeps readiness and drops only the completed run. Listeners are not told here;
// that is left to the caller.
void TSession::ClearRunFlags(bool readyToRun, bool runComplete) {
    if (readyToRun) FReadyToRun = false;
    if (runComplete) FRunComplete = false;
}

// Returns the id that Unsubscribe needs. Ids count up and are not handed out again when a listener
// leaves, so an old id does not remove a newer listener.
std::size_t TSession::Subscribe(TListener listener) {
    FListeners.emplace_back(FNextListener, std::move(listener));
    return FNextListener++;
}

// An unknown id removes nothing. A listener taken off during a notification is still called in
// that round, because Notify goes through its copy.
void TSession::Unsubscribe(std::size_t id) {
    std::erase_if(FListeners, [id](const auto& entry) { return entry.first == id; });
}

void TSession::SetInitialStatesSource(TInitialStatesSource::TKind kind, double day) {
    FInitialStatesSource = {kind, day};
}

void TSession::Notify(TChange changes) {
    // A pending history change joins whatever is announced next. It is lowered before the
    // listeners are called, so a Notify made from inside a listener does not announce it again.
    if (FHistoryChanged) changes = changes | TChange::History;
    FHistoryChanged = false;
    // A listener may subscribe or unsubscribe others: call a copy of the list.
    const auto listeners = FListeners;
    for (const auto& [id, listener] : listeners)
        if (listener) listener(changes);
}

// ---------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------

bool TSession::NameParamFile(const std::string& fileName, TSessionPrompts& prompts) {
    TModelState& s = *FState;
    const std::string oldName = s.ParamFilename;
    // The same name ends the call here. Otherwise the run flags are lowered and the listeners told
    // even when the user declines and the old name stays; the result says whether the name
    // changed.
    if (fileName == oldName) return false;
    TChange changes = TChange::Files | TChange::Flags;
    if (!fileName.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(fileName, ec)) {
            if (prompts.Confirm(CreateFileQuestion)) {
                // The new file is filled with the session's current values, so neither parameters
                // nor states are announced as changed. The name is set after the write, so a write
                // that throws leaves the old one.
                WriteParamFile(s, fileName, FCurrentResid);
                s.ParamFilename = fileName;
                MarkSaved();
                SetInitialStatesSource(TInitialStatesSource::TKind::ParameterFile);
            }
        } else if (oldName.empty() || prompts.Confirm(ReplaceValuesQuestion(fileName))) {
            // The question is asked only when a parameter file is already named; without one the
            // file is read at once.
            ReadParamFileWhole(s, fileName, FCurrentResid);
            s.ParamFilename = fileName;
            MarkSaved();
            SetInitialStatesSource(TInitialStatesSource::TKind::ParameterFile);
            changes = changes | TChange::Parameters | TChange::States;
        }
    } else {
        // An empty name only lets go of the file; the values in memory stay.
        s.ParamFilename = fileName;
    }
    ClearRunFlags(true, true);
    Notify(changes);
    return s.ParamFilename != oldName;
}

// An existing file is only named here, not read, so FDriverList keeps its rows. A declined
// question returns before anything has changed.
bool TSession::NameDriverFile(const std::string& fileName, TSessionPrompts& prompts) {
    TModelState& s = *FState;
    if (fileName == s.DriverFilename) return false;
    std::error_code ec;
    // A driver file that cannot be created is not the driver file.
    if (!fileName.empty() && !std::filesystem::exists(fileName, ec)) {
        if (!prompts.Confirm(CreateFileQuestion)) return false;
        WriteDriverFile(fileName, FDriverList);
    }
    s.DriverFilename = fileName;
    ClearRunFlags(true, true);
    Notify(TChange::Files | TChange::Flags);
    return true;
}

void TSession::NameOutputFile(const std::string& fileName) {
    // The table's rows are not in that file until a run or a save writes them there.
    FState->OutFilename = fileName;
    // The table has a name field of its own, which Run and SaveOutput set again from the state
    // before they use it.
    FTable->OutFilename = fileName;
    ClearRunFlags(true, true);
    Notify(TChange::Files | TChange::Output | TChange::Flags);
}

void TSession::SaveParamFile() {
    WriteParamFile(*FState, FState->ParamFilename, FCurrentResid);
    MarkSaved();
    // No file name changes here, so readiness stays and only the completed run is dropped.
    ClearRunFlags(false, true);
    Notify(TChange::Files | TChange::Flags);
}

void TSession::SaveParamFileAs(const std::string& fileName) {
    // The parameter file is named only once it has been written.
    WriteParamFile(*FState, fileName, FCurrentResid);
    MarkSaved();
    FState->ParamFilename = fileName;
    ClearRunFlags(true, true);
    Notify(TChange::Files | TChange::Flags);
}

// Writes the lines it is given and leaves FDriverList alone. Saving under the name already in use
// keeps the run flags; a new name lowers them.
void TSession::SaveDriverFileAs(const std::string& fileName, const TDriverList& lines) {
    WriteDriverFile(fileName, lines);
    if (fileName != FState->DriverFilename) {
        FState->DriverFilename = fileName;
        ClearRunFlags(true, true);
    }
    Notify(TChange::Files | TChange::Flags);
}

void TSession::OpenParamFile(const std::string& fileName) {
    // Read into a copy, so that a file that fails part way changes nothing.
    auto copy = std::make_unique<TModelState>(*FState);
    const double residual = LoadParameters(*copy, fileName);
    // Just the parameters, the states and the file version come back from the copy; anything else
    // the load touched there is dropped with it.
    FState->Par = copy->Par;
    FState->Stat = copy->Stat;
    FState->ParamFileVersion = copy->ParamFileVersion;
    FState->ParamFilename = fileName;
    FCurrentResid = residual;
    MarkSaved();
    SetInitialStatesSource(TInitialStatesSource::TKind::ParameterFile);
    ClearRunFlags(true, true);
    Notify(TChange::Files | TChange::Parameters | TChange::States | TChange::Flags);
}

TDriverRows TSession::OpenDriverFile(const std::string& fileName) {
    TDriverList lines;
    // The rows go into a local list first, so a load that throws leaves FDriverList whole. The
    // lookup is restarted because a place reached in the old rows means nothing in the new ones.
    const TDriverRows rows = LoadDriverFile(*FState, fileName, lines);
    FDriverList = std::move(lines);
    FLookup->Restart();
    FState->DriverFilename = fileName;
    ClearRunFlags(true, true);
    Notify(TChange::Files | TChange::Flags);
    return rows;
}

void TSession::UseDriverLines(TDriverList lines) {
    FDriverList = std::move(lines);
    FLookup->Restart();
    // These lines come from memory and belong to no file. UpdateReadiness asks for a driver file
    // name, so the session does not become ready again until one is set.
    FState->DriverFilename.clear();
    ClearRunFlags(true, true);
    Notify(TChange::Files | TChange::Flags);
}

// ---------------------------------------------------------------------------------------
// Times and options
// ---------------------------------------------------------------------------------------

void TSession::ForgetRun() {
    ClearRunFlags(true, true);
    Notify(TChange::Flags);
}

void TSession::SetStartTime(double time) {
    if (time == FState->Time_Start) return;
    // Must be taken before the assignment: later it would hold the new time, and undo would have
    // nothing to go back to. An unchanged time has already returned, so it makes no undo step.
    TSessionValues before = Values();
    FState->Time_Start = time;
    ClearRunFlags(true, true);
    Remember("Start time", std::move(before));
    Notify(TChange::Times | TChange::Flags);
}

void TSession::SetStopTime(double time) {
    if (time == FState->Time_Stop) return;
    TSessionValues before = Values();
    FState->Time_Stop = time;
    ClearRunFlags(true, true);
    Remember("Stop time", std::move(before));
    Notify(TChange::Times | TChange::Flags);
}

void TSession::SetCalTime(double time) {
    // This time makes no undo step and leaves the run flags alone.
    FState->CalTime = time;
    Notify(TChange::Times);
}

void TSession::SetRunOptions(TRunOptions options) {
    TSessionValues before = Values();
    TChange changes = TChange::Options;
    // ApplyNormalRun may change the local options. When it returns true the reset marks of the
    // states are cleared too, before Remember, so that options and marks fall into one undo step.
    if (options.NormalRun && ApplyNormalRun(options)) {
        for (std::int32_t i = 1; i <= FState->ModelDef.NumState; ++i) FState->Stat[i].Reset = false;
        changes = changes | TChange::States;
    }
    FState->RunOptions = options;
    Remember("Run options", std::move(before));
    Notify(changes | TChange::History);
}

// Shared body of the three step setters: `step` picks the field and `fit` checks it against the
// start and stop times. Both work on a copy of the options, so the state takes the new step and
// any correction in one assignment.
TStepCheck TSession::ChangeStep(double& (*step)(TRunOptions&), double value,
                                TStepCheck (*fit)(TRunOptions&, double, double)) {
    TRunOptions options = FState->RunOptions;
    double& changed = step(options);
    // The same value changes nothing; a step typed anew counts as a change even when the
    // check corrects it back.
    if (value == changed) return TStepCheck{value, {}};
    changed = value;
    const TStepCheck check = fit(options, FState->Time_Start, FState->Time_Stop);
    TSessionValues before = Values();
    FState->RunOptions = options;
    // The output step leaves the run flags up, the other steps lower them. The test compares
    // function addresses, so SetOutputStep must pass OutputStepOf itself; a lambda returning the
    // same field would count as an integration step.
    const bool integration = step != &OutputStepOf;
    if (integration) ClearRunFlags(true, true);
    Remember("Run options", std::move(before));
    Notify(integration ? TChange::Options | TChange::Flags : TChange::Options);
    return check;
}

TStepCheck TSession::SetTimeStep(double timeStep) {
    // A lambda without captures converts to the plain function pointer that ChangeStep takes.
    return ChangeStep([](TRunOptions& o) -> double& { return o.Time_Step; }, timeStep,
                      FitOutputStep);
}

TStepCheck TSession::SetDiscreteStep(double discreteStep) {
    return ChangeStep([](TRunOptions& o) -> double& { return o.DiscreteStep; }, discreteStep,
                      FitDiscreteStep);
}

TStepCheck TSession::SetOutputStep(double outputStep) {
    return ChangeStep(&OutputStepOf, outputStep, FitOutputStep);
}

void TSession::SetNormalRun() {
    TRunOptions options = FState->RunOptions;
    options.NormalRun = true;
    // Lowered here because SetRunOptions leaves the run flags alone; it then makes the undo step
    // and tells the listeners.
    ClearRunFlags(true, true);
    SetRunOptions(options);
}

void TSession::SetDefaultOptions(const TRunOptions& defaults) {
    TSessionValues before = Values();
    // Only the defaults change; the options in use stay as they are.
    FState->DefaultRunOptions = defaults;
    Remember("Default options", std::move(before));
    Notify(TChange::Options);
}

void TSession::ApplyRunSettings(const TRunSettings& settings) {
    // One snapshot covers both times and the options, so a single undo takes all of them back; the
    // separate setters would each make a step.
    TSessionValues before = Values();
    FState->Time_Start = settings.Time_Start;
    FState->Time_Stop = settings.Time_Stop;
    FState->RunOptions = settings.RunOptions;
    ClearRunFlags(true, true);
    Remember("Times and options", std::move(before));
    Notify(TChange::Times | TChange::Options | TChange::Flags);
}

// ---------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------

void TSession::SetParameter(std::int32_t index, double value) {
    // `index` counts from 1 and must lie within the model's parameters.
    TParamVariable& p = FState->Par[index];
    if (value == p.Value) return;
    TSessionValues before = Values();
    p.Value = value;
    // The parameter file no longer holds the model's values: Exit offers to save.
    MarkUnsaved(true, false);
    Remember("Edit " + p.Symbol, std::move(before));
    Notify(TChange::Parameters | TChange::Flags);
}

void TSession::SetState(std::int32_t index, double value) {
    TStateVariable& v = FState->Stat[index];
    if (value == v.Value) return;
    TSessionValues before = Values();
    v.Value = value;
    MarkUnsaved(false, true);
    // From here on Describe says "as edited" instead of naming the parameter file or the last run.
    SetInitialStatesSource(TInitialStatesSource::TKind::Edited);
    Remember("Edit " + v.Symbol + " (initial)", std::move(before));
    Notify(TChange::States | TChange::Flags);
}

void TSession::ApplySets(const std::vector<std::string>& sets, TOptionNaming naming) {
    if (sets.empty()) return;
    // All or nothing: a bad item leaves every value as it was.
    auto copy = std::make_unique<TModelState>(*FState);
    // The qualified name reaches the free function, which the member of the same name would
    // otherwise hide.
    orvane::ApplySets(sets, *copy, naming);
    TSessionValues before = Values();
    // The comparisons need the old arrays, so each one comes before its array is overwritten;
    // after the assignment no difference would be left to find. Items that set a value to what it
    // already is mark nothing unsaved.
    MarkUnsaved(!(copy->Par == FState->Par), !(copy->Stat == FState->Stat));
    FState->Par = copy->Par;
    if (!(copy->Stat == FState->Stat)) SetInitialStatesSource(TInitialStatesSource::TKind::Edited);
    FState->Stat = copy->Stat;
    Remember("Set values", std::move(before));
    Notify(TChange::Parameters | TChange::States | TChange::Flags);
}

// Stores values without an undo step or an unsaved mark. The caller keeps the earlier ParamArray
// and finishes with AcceptParameterEdit to keep the edit or RestoreParameters to drop it.
void TSession::StoreParameterValues(const std::vector<std::pair<std::int32_t, double>>& values) {
    for (const auto& [index, value] : values) FState->Par[index].Value = value;
    Notify(TChange::Parameters);
}

void TSession::AcceptParameterEdit(const ParamArray& before) {
    // The new values are already in place, so Values() alone would record them as the old ones.
    // Writing `before` over its parameters gives the snapshot from before the edit. Par counts
    // from 1 and the snapshot from 0: parameter 3 goes to Parameters[2].
    TSessionValues start = Values();
    for (std::int32_t i = 1; i <= FState->ModelDef.NumParam; ++i)
        start.Parameters[static_cast<std::size_t>(i) - 1] = before[i].Value;
    if (!(FState->Par == before)) MarkUnsaved(true, false);
    ClearRunFlags(false, true);
    FCurrentResid = 999.0;
    Remember("Edit parameters", std::move(start));
    Notify(TChange::Parameters | TChange::Flags);
}

void TSession::RestoreParameters(const ParamArray& before) {
    FState->Par = before;
    Notify(TChange::Parameters);
}

void TSession::StoreStateValues(const std::vector<std::pair<std::int32_t, double>>& values) {
    for (const auto& [index, value] : values) {
        // Compared before the assignment, so storing an unchanged value leaves the source alone; a
        // single differing value makes it Edited.
        if (FState->Stat[index].Value != value)
            SetInitialStatesSource(TInitialStatesSource::TKind::Edited);
        FState->Stat[index].Value = value;
    }
    Notify(TChange::States);
}

void TSession::AcceptStateEdit(const StateArray& before) {
    // Rebuilds the earlier snapshot as AcceptParameterEdit does, with the hold and reset marks as
    // well, since SetStateMarks changes those without an undo step. The marks are kept as 1 or 0.
    TSessionValues start = Values();
    for (std::int32_t i = 1; i <= FState->ModelDef.NumState; ++i) {
        const auto at = static_cast<std::size_t>(i) - 1;
        start.States[at] = before[i].Value;
        start.Hold[at] = before[i].HoldConstant ? 1 : 0;
        start.Reset[at] = before[i].Reset ? 1 : 0;
    }
    MarkUnsaved(false, true);
    ClearRunFlags(false, true);
    Remember("Edit initial states", std::move(start));
    Notify(TChange::States | TChange::Flags);
}

void TSession::RestoreStates(const StateArray& before) {
    FState->Stat = before;
    Notify(TChange::States);
}

void TSession::SetStateMarks(std::int32_t index, bool holdConstant, bool reset) {
    // Marks change within the state editor, whose OK makes its whole edit one undo step
    // (AcceptStateEdit) and whose Cancel puts them back: no step of their own.
    TStateVariable& v = FState->Stat[index];
    v.HoldConstant = holdConstant;
    v.Reset = reset;
    Notify(TChange::States);
}

void TSession::ResetStatesNow() {
    TSessionValues before = Values();
    // Calls the free function, not this method again. FInitialStates is the array that Run hands
    // to the simulation.
    orvane::ResetStatesNow(FState->Stat, *FInitialStates, FState->ModelDef.NumState);
    Remember("Reset states", std::move(before));
    Notify(TChange::States);
}

void TSession::ClearResetMarks() {
    TSessionValues before = Values();
    for (std::int32_t i = 1; i <= FState->ModelDef.NumState; ++i) FState->Stat[i].Reset = false;
    Remember("Clear reset marks", std::move(before));
    Notify(TChange::States);
}

// Fills the caller's arrays and leaves the session's alone, so the caller decides what to keep.
// The file's version text is read and dropped.
void TSession::ReadParamFileValues(ParamArray& par, StateArray& stat, double& resid) const {
    const TModelState& s = *FState;
    std::string version;
    ReadParamFile(s.ModelDef, s.ParamFilename, s.ModelDef.NumParam, par, s.ModelDef.NumState, stat,
                  resid, version);
}

std::string ReloadQuestion(bool parameters, bool states) {
    // With both arguments false this would say "initial states"; Reload asks only when at least
    // one part is both wanted and unsaved.
    const std::string what = parameters && states ? "parameters and initial states"
                             : parameters         ? "parameters"
                                                  : "initial states";
    return "The " + what +
           " hold values that were edited or applied from a calibration and are not saved in "
           "the parameter file. Reload them from the file, and lose those values?";
}

bool TSession::ReloadWouldLose(bool parameters, bool states) const {
    // Unsaved values count only in a part that is being reloaded: with edited states and a reload
    // of the parameters alone, the answer is false.
    return (parameters && FUnsavedParameters) || (states && FUnsavedStates);
}

bool TSession::Reload(bool parameters, bool states, TSessionPrompts& prompts) {
    return Reload(parameters, states, &prompts);
}

void TSession::MarkUnsaved(bool parameters, bool states) {
    if (!parameters && !states) return;
    FNeedToSavePar = true;
    // Marks only add up here: marking the states keeps an earlier mark on the parameters.
    // MarkSaved clears both, Reload those of the part it reloads.
    FUnsavedParameters = FUnsavedParameters || parameters;
    FUnsavedStates = FUnsavedStates || states;
}

void TSession::MarkSaved() {
    ++FSaveCount;
    FNeedToSavePar = false;
    FUnsavedParameters = false;
    FUnsavedStates = false;
}

void TSession::Reload(bool parameters, bool states) {
    Reload(parameters, states, nullptr);
}

// Body of both public forms. A null `prompts` means that unsaved values are replaced without a
// question. False comes back only when the user declines.
bool TSession::Reload(bool parameters, bool states, TSessionPrompts* prompts) {
    TModelState& s = *FState;
    auto par = std::make_unique<ParamArray>(s.Par);
    auto stat = std::make_unique<StateArray>(s.Stat);
    double resid = FCurrentResid;
    // The file is read first: one that cannot be read changes nothing and asks nothing.
    ReadParamFileValues(*par, *stat, resid);
    if (prompts != nullptr && ReloadWouldLose(parameters, states) &&
        !prompts->Confirm(
            ReloadQuestion(parameters && FUnsavedParameters, states && FUnsavedStates)))
        return false;
    TSessionValues before = Values();
    ++FSaveCount;
    FCurrentResid = resid;
    if (parameters) {
        s.Par = *par;
        FUnsavedParameters = false;
    }
    if (states) FUnsavedStates = false;
    // After a reload of one part the other may still be unsaved: if both were and only the
    // parameters are reloaded, FUnsavedStates stays up and so does FNeedToSavePar.
    if (!FUnsavedParameters && !FUnsavedStates) FNeedToSavePar = false;
    if (states) {
        s.Stat = *stat;
        SetInitialStatesSource(TInitialStatesSource::TKind::ParameterFile);
    }
    ClearRunFlags(false, true);
    Remember("Reload", std::move(before));
    Notify(TChange::Parameters | TChange::States | TChange::Flags);
    return true;
}

// ---------------------------------------------------------------------------------------
// Runs and evaluations
// ---------------------------------------------------------------------------------------

TRunOutcome TSession::Run(const TRunHooks& hooks) {
    // One run at a time: a front end may process its messages during a run.
    if (FRunInProgress) throw EBusyError(RunBusyMessage);
    if (!FAnalysis.empty()) throw EBusyError(BusyMessage(FAnalysis));
    TModelState& s = *FState;
    if (const auto refusal = CheckRunOptions(s.RunOptions, FOptionNaming))
        throw EOptionError(*refusal);
    // Nothing is written before the output file is known to be a file of its own: not a
    // folder, in a folder that exists, and none of the run's input files.
    // An output file that cannot be written is refused before anything starts, as an
    // unreadable driver file is (not after the run, when its rows would be lost).
    if (s.RunOptions.OutputFile) {
        CheckOutputFile(s.OutFilename, {s.ParamFilename, s.DriverFilename});
    }
    FRunInProgress = true;
    // Lowers the flag however the call ends, also when StartProvenance or a listener throws. A
    // flag left up would have every later run refused as busy.
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FRunInProgress};
    FTable->OutFilename = s.OutFilename;
    // Must be filled before StartProvenance, which copies it as the run's inputs. The checksums
    // worked out there then come back into this record.
    FTableRecord = RunRecordOf(s);
    TProvenance provenance = StartProvenance();
    FTableRecord.ParamFileSha256 = provenance.ParamFileSha256;
    FTableRecord.DriverFileSha256 = provenance.DriverFileSha256;
    Notify(TChange::Run);

    TSimulationRun run(s, *FTable, FDriverList, *FLookup, *FInitialStates);
    TRunOutcome outcome;
    try {
        outcome = run.Execute(hooks);
    } catch (...) {
        // The driver file could not be read: the run did not start.
        FRunInProgress = false;
        Notify(TChange::Run);
        throw;
    }
    provenance.Ended = UtcTimeText(std::chrono::system_clock::now());
    // Copied before the side file is tried, so a SideFileError reaches the caller's outcome but
    // not the provenance kept in FLastProvenance.
    provenance.Outcome = outcome;
    provenance.EndTime = s.Time;
    // With neither a final write nor large output no side file is written, so the one beside an
    // earlier output file is not replaced.
    if (s.RunOptions.OutputFile && (outcome.FinalWriteDone || outcome.LargeOutput)) {
        try {
            WriteProvenance(s.OutFilename, s.ModelDef, provenance);
        } catch (const std::exception& e) {
            // A side file that fails does not make the run fail: its message goes back with the
            // outcome, and the session still takes over the results.
            outcome.SideFileError = e.what();
        }
    }
    FLastProvenance = std::move(provenance);
    FLargeOutput = outcome.LargeOutput;
    FRunComplete = true;
    SetInitialStatesSource(TInitialStatesSource::TKind::LastRun, s.Time);
    // The table holds this run's rows: in the output file too when the run's end wrote them.
    FTableFile = s.RunOptions.OutputFile && outcome.FinalWriteDone ? s.OutFilename : "Memory";
    // The next lookup starts from the first driver row.
    FLookup->Restart();
    // Down before the listeners hear of the end, so one that starts the next run from its callback
    // is not refused as busy.
    FRunInProgress = false;
    Notify(TChange::Run | TChange::Output | TChange::States | TChange::Processes | TChange::Flags);
    return outcome;
}

TProvenance TSession::StartProvenance() const {
    const TModelState& s = *FState;
    TProvenance p;
    p.RanBy = FRunOrigin;
    p.Inputs = FTableRecord;
    // When the session names no file of its own, the script's name is used, both in the record and
    // for the checksum.
    const std::string& paramFile = s.ParamFilename.empty() ? FScriptParamFile : s.ParamFilename;
    const std::string& driverFile = s.DriverFilename.empty() ? FScriptDriverFile : s.DriverFilename;
    p.Inputs.ParamFile = paramFile;
    p.Inputs.DriverFile = driverFile;
    p.ParamFileSha256 = paramFile.empty() ? std::string() : FileSha256(paramFile);
    p.DriverFileSha256 = driverFile.empty() ? std::string() : FileSha256(driverFile);
    // Raised only after a successful read. An unnamed or unreadable file thus leads to a null list
    // of changes, not an empty one, which would say that nothing differs.
    p.ParamFileReadable = false;
    if (!paramFile.empty()) {
        try {
            // The file is read into a copy because the session's own values are the other side of
            // the comparison.
            auto file = std::make_unique<TModelState>(s);
            double resid = 0.0;
            std::string version;
            ReadParamFile(file->ModelDef, paramFile, file->ModelDef.NumParam, file->Par,
                          file->ModelDef.NumState, file->Stat, resid, version);
            p.ParamFileReadable = true;
            p.Changed = ChangedValues(*file, s);
        } catch (const std::exception&) {
            // The file could not be read: nothing is compared (the side file says so).
        }
    }
    // Taken after the hashing and the comparison, so the time they need does not count as part of
    // the run.
    p.Started = UtcTimeText(std::chrono::system_clock::now());
    return p;
}

void TSession::CancelRun() {
    // Only raises a flag in the state the simulation works on; FRunInProgress stays up until Run
    // itself ends.
    FState->StopRun = true;
}

TRunInputs TSession::RunInputs(bool statesFromParamFile) const {
    std::unique_ptr<TModelState> fromFile;
    if (statesFromParamFile) {
        fromFile = std::make_unique<TModelState>(*FState);
        // Only the states are wanted from the file. Its parameters go into a scratch array that is
        // dropped, so fromFile->Par keeps the session's current values.
        auto par = std::make_unique<ParamArray>(fromFile->Par);
        double resid = 0.0;
        ReadParamFileValues(*par, fromFile->Stat, resid);
    }
    const TModelState& s = fromFile ? *fromFile : *FState;
    std::error_code ec;
    TRunInputs inputs;
    // A named driver file that exists is read afresh into a local list; otherwise the rows in
    // memory serve. With the error_code form, a lookup that fails counts as a missing file instead
    // of throwing.
    if (!s.DriverFilename.empty() && std::filesystem::exists(s.DriverFilename, ec)) {
        TDriverList lines;
        LoadDriverFile(s, s.DriverFilename, lines);
        inputs = MakeRunInputs(s, lines);
    } else {
        inputs = MakeRunInputs(s, FDriverList);
    }
    inputs.StatesFromParamFile = statesFromParamFile;
    return inputs;
}

void TSession::BeginAnalysis(const std::string& what) {
    if (!FAnalysis.empty()) throw EBusyError(BusyMessage(FAnalysis));
    if (FRunInProgress) throw EBusyError(RunBusyMessage);
    // FAnalysis is both the name used in messages and the busy mark, and empty means that none is
    // running. An empty `what` therefore becomes "analysis"; stored as it is, it would hold
    // nothing back.
    FAnalysis = what.empty() ? std::string("analysis") : what;
    Notify(TChange::Run);
}

void TSession::EndAnalysis() {
    // Without an analysis under way the call does nothing, so a second one sends no notification.
    if (FAnalysis.empty()) return;
    FAnalysis.clear();
    Notify(TChange::Run);
}

void TSession::ApplyCalibration(const TCalibrationResult& result) {
    if (!result.Found)
        throw std::invalid_argument("the calibration found no best point: no run succeeded");
    // All or nothing: the values are checked against the model before any is stored.
    auto copy = std::make_unique<TModelState>(*FState);
    // The base values go in first and the fitted ones on top; in the other order the base would
    // overwrite the best values. Without a base the fitted values go over the session's current
    // ones.
    if (const TModelState* base = result.Base.get()) {
        for (std::int32_t i = 1; i <= copy->ModelDef.NumParam; ++i)
            copy->Par[i].Value = base->Par[i].Value;
        for (std::int32_t i = 1; i <= copy->ModelDef.NumState; ++i) {
            copy->Stat[i].Value = base->Stat[i].Value;
            copy->Stat[i].HoldConstant = base->Stat[i].HoldConstant;
            copy->Stat[i].Reset = base->Stat[i].Reset;
        }
    }
    for (const TFittedParameter& p : result.Parameters)
        SetTargetValue(*copy, p.Parameter.Target, p.Best);
    bool statesMoved = false;
    for (std::int32_t i = 1; i <= copy->ModelDef.NumState; ++i)
        statesMoved = statesMoved || copy->Stat[i].Value != FState->Stat[i].Value;
    // Applied values are the calibration's, not the parameter file's, even where they are
    // equal to the values held before.
    bool fittedStates = false;
    for (const TFittedParameter& p : result.Parameters)
        fittedStates = fittedStates || p.Parameter.Target.Kind == TValueKind::State;
    // With no state fitted, the parameters count as changed even when equal: a best value of 0.5
    // over a current 0.5 still marks them unsaved. Once a state is among the fitted values they
    // are compared instead, so a calibration that moves only states leaves them unmarked.
    const bool parametersMoved = fittedStates ? !(copy->Par == FState->Par) : true;
    TSessionValues before = Values();
    FState->Par = copy->Par;
    FState->Stat = copy->Stat;
    // When neither case holds, no state value has moved and the source stays as it was.
    if (result.Base && result.BaseStatesFromParamFile)
        SetInitialStatesSource(TInitialStatesSource::TKind::ParameterFile);
    else if (statesMoved)
        SetInitialStatesSource(TInitialStatesSource::TKind::Edited);
    FCurrentResid = result.Objective;
    MarkUnsaved(parametersMoved, statesMoved || fittedStates);
    ClearRunFlags(false, true);
    Remember("Apply calibration", std::move(before));
    Notify(TChange::Parameters | TChange::States | TChange::Flags);
}

void TSession::Evaluate(double time, const std::function<void()>& driverFileMissing) {
    TModelState& s = *FState;
    // A false return does not end the evaluation: the callback is told, if there is one, and
    // EvaluateOnce goes on with what FDriverList then holds.
    if (!orvane::OpenDriverFile(s.DriverFilename, FDriverList) && driverFileMissing)
        driverFileMissing();
    FLookup->Restart();
    // Notifying from a destructor makes sure the listeners hear of it also when EvaluateOnce
    // throws.
    struct TNotify {
        TSession& Session;
        ~TNotify() { Session.Notify(TChange::Processes); }
    } notify{*this};
    EvaluateOnce(s, FDriverList, s.DriverFilename, time, s.RunOptions.HoldStatesConstant);
}

// ---------------------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------------------

void TSession::SaveOutput() {
    FTable->OutFilename = FState->OutFilename;
    FTable->WriteOutputFromMem();
    // Set after the write, so if that throws FTableFile still tells where the rows were before.
    FTableFile = FState->OutFilename;
    Notify(TChange::Output);
}

TLoadResult TSession::LoadOutputFile(const std::string& fileName) {
    // Runs after the return value has been worked out, so the listeners are told once the rows are
    // loaded, and also when loading throws.
    struct TNotify {
        TSession& Session;
        ~TNotify() { Session.Notify(TChange::Output); }
    } notify{*this};
    FTableFile = fileName;
    FTableRecord = LoadedRecord(fileName);
    return FTable->LoadFromFile(fileName);
}

void TSession::ClearOutput() {
    FTable->ClearGrid();
    Notify(TChange::Output);
}

} // namespace orvane
