// The undo history: each step keeps the values before and after it; undo and redo put back,
// of what a step changed, the other side, and leave alone what changed by other means.
#include "session/session.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <set>

namespace orvane {

namespace {

// Equal to the bit (a NaN equals itself; 0 and -0 differ).
bool Same(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool Same(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) { return Same(x, y); });
}

// The kept runs as the history compares them: which runs, in which order, and their names.
bool SameKeptRuns(const TKeptRunsSnapshot& a, const TKeptRunsSnapshot& b) {
    if (a.Runs.size() != b.Runs.size() || a.KeptSoFar != b.KeptSoFar) return false;
    for (std::size_t i = 0; i < a.Runs.size(); ++i)
        if (a.Runs[i].Id != b.Runs[i].Id || a.Runs[i].Name != b.Runs[i].Name) return false;
    return true;
}

bool SameValues(const TSessionValues& a, const TSessionValues& b) {
    return Same(a.Parameters, b.Parameters) && Same(a.States, b.States) && a.Hold == b.Hold &&
           a.Reset == b.Reset && Same(a.TotalResidual, b.TotalResidual) &&
           Same(a.Time_Start, b.Time_Start) && Same(a.Time_Stop, b.Time_Stop) &&
           a.Options == b.Options && a.Defaults == b.Defaults &&
           SameKeptRuns(a.KeptRuns, b.KeptRuns);
}

const TKeptRun* FindRun(const std::vector<TKeptRun>& runs, std::uint64_t id) {
    for (const TKeptRun& run : runs)
        if (run.Id == id) return &run;
    return nullptr;
}

// The kept runs now with the change from `from` to `to` made: the runs `to` lacks are
// removed, the runs only `to` has come back at their place, and names follow `to`. Runs
// kept by other means since stay, and each run keeps its tick.
std::vector<TKeptRun> MoveKeptRuns(std::vector<TKeptRun> now, const TKeptRunsSnapshot& from,
                                   const TKeptRunsSnapshot& to) {
    std::erase_if(now, [&](const TKeptRun& run) {
        return FindRun(from.Runs, run.Id) != nullptr && FindRun(to.Runs, run.Id) == nullptr;
    });
    for (std::size_t i = 0; i < to.Runs.size(); ++i) {
        const TKeptRun& run = to.Runs[i];
        if (FindRun(from.Runs, run.Id) != nullptr || FindRun(now, run.Id) != nullptr) continue;
        // After the run that comes before it in `to`, or first.
        std::size_t at = 0;
        for (std::size_t j = i; j-- > 0;) {
            const auto before = std::find_if(
                now.begin(), now.end(), [&](const TKeptRun& r) { return r.Id == to.Runs[j].Id; });
            if (before != now.end()) {
                at = static_cast<std::size_t>(before - now.begin()) + 1;
                break;
            }
        }
        now.insert(now.begin() + static_cast<std::ptrdiff_t>(at), run);
    }
    for (TKeptRun& run : now) {
        const TKeptRun* a = FindRun(from.Runs, run.Id);
        const TKeptRun* b = FindRun(to.Runs, run.Id);
        if (a != nullptr && b != nullptr && a->Name != b->Name) run.Name = b->Name;
    }
    return now;
}

} // namespace

TSessionValues TSession::Values() const {
    const TModelState& s = *FState;
    TSessionValues v;
    const std::int32_t numParam = s.ModelDef.NumParam;
    const std::int32_t numState = s.ModelDef.NumState;
    v.Parameters.reserve(static_cast<std::size_t>(numParam));
    for (std::int32_t i = 1; i <= numParam; ++i) v.Parameters.push_back(s.Par[i].Value);
    for (std::int32_t i = 1; i <= numState; ++i) {
        v.States.push_back(s.Stat[i].Value);
        v.Hold.push_back(s.Stat[i].HoldConstant ? 1 : 0);
        v.Reset.push_back(s.Stat[i].Reset ? 1 : 0);
    }
    v.TotalResidual = FCurrentResid;
    v.Time_Start = s.Time_Start;
    v.Time_Stop = s.Time_Stop;
    v.Options = s.RunOptions;
    v.Defaults = s.DefaultRunOptions;
    v.Source = FInitialStatesSource;
    v.KeptRuns = FKeptRuns.Snapshot();
    v.UnsavedParameters = FUnsavedParameters;
    v.UnsavedStates = FUnsavedStates;
    v.SaveCount = FSaveCount;
    return v;
}

void TSession::Remember(std::string label, TSessionValues before) {
    TSessionValues after = Values();
    if (SameValues(before, after)) return;
    FUndo.push_back({std::move(label), std::move(before), std::move(after)});
    if (FUndo.size() > MaxUndoSteps) FUndo.erase(FUndo.begin());
    FRedo.clear();
    // Removed kept runs live on in the steps that can bring them back: the oldest steps go
    // while those rows would hold more memory than the kept runs may.
    while (FUndo.size() > 1 && HistoryOnlyBytes() > FKeptRuns.Limit()) FUndo.erase(FUndo.begin());
    FHistoryChanged = true;
}

std::size_t TSession::HistoryOnlyBytes() const {
    std::set<const TOutputTable*> kept;
    for (std::size_t i = 0; i < FKeptRuns.Count(); ++i) kept.insert(FKeptRuns.At(i).Table.get());
    std::set<const TOutputTable*> counted;
    std::size_t bytes = 0;
    const auto add = [&](const TSessionValues& values) {
        for (const TKeptRun& run : values.KeptRuns.Runs)
            if (!kept.contains(run.Table.get()) && counted.insert(run.Table.get()).second)
                bytes += run.Bytes;
    };
    for (const TUndoStep& step : FUndo) {
        add(step.Before);
        add(step.After);
    }
    for (const TUndoStep& step : FRedo) {
        add(step.Before);
        add(step.After);
    }
    return bytes;
}

void TSession::PutValues(const TSessionValues& from, const TSessionValues& to) {
    TModelState& s = *FState;
    bool parameters = false;
    bool states = false;
    for (std::size_t i = 0; i < to.Parameters.size() && i < from.Parameters.size(); ++i) {
        if (Same(from.Parameters[i], to.Parameters[i])) continue;
        s.Par[static_cast<std::int32_t>(i) + 1].Value = to.Parameters[i];
        parameters = true;
    }
    bool stateValues = false;
    for (std::size_t i = 0; i < to.States.size() && i < from.States.size(); ++i) {
        TStateVariable& v = s.Stat[static_cast<std::int32_t>(i) + 1];
        if (!Same(from.States[i], to.States[i])) {
            v.Value = to.States[i];
            stateValues = true;
        }
        if (from.Hold[i] != to.Hold[i]) v.HoldConstant = to.Hold[i] != 0;
        if (from.Reset[i] != to.Reset[i]) v.Reset = to.Reset[i] != 0;
        states = states || from.Hold[i] != to.Hold[i] || from.Reset[i] != to.Reset[i];
    }
    states = states || stateValues;
    if (stateValues) FInitialStatesSource = to.Source;
    if (!Same(from.TotalResidual, to.TotalResidual)) {
        FCurrentResid = to.TotalResidual;
        parameters = true;
    }
    const bool times = !Same(from.Time_Start, to.Time_Start) || !Same(from.Time_Stop, to.Time_Stop);
    if (!Same(from.Time_Start, to.Time_Start)) s.Time_Start = to.Time_Start;
    if (!Same(from.Time_Stop, to.Time_Stop)) s.Time_Stop = to.Time_Stop;
    const bool options = !(from.Options == to.Options) || !(from.Defaults == to.Defaults);
    if (!(from.Options == to.Options)) s.RunOptions = to.Options;
    if (!(from.Defaults == to.Defaults)) s.DefaultRunOptions = to.Defaults;
    const bool kept = !SameKeptRuns(from.KeptRuns, to.KeptRuns);
    if (kept) {
        TKeptRunsSnapshot now = FKeptRuns.Snapshot();
        now.Runs = MoveKeptRuns(std::move(now.Runs), from.KeptRuns, to.KeptRuns);
        FKeptRuns.Restore(std::move(now));
    }

    // Back to values the parameter file held as last read or written: saved again;
    // otherwise changed.
    if (parameters || stateValues) {
        if (to.SaveCount == FSaveCount) {
            FUnsavedParameters = to.UnsavedParameters;
            FUnsavedStates = to.UnsavedStates;
            FNeedToSavePar = FUnsavedParameters || FUnsavedStates;
        } else {
            MarkUnsaved(parameters, stateValues);
        }
    }
    if (times || parameters || states || options) ClearRunFlags(times, true);

    TChange changes = TChange::History | TChange::Flags;
    if (parameters) changes = changes | TChange::Parameters;
    if (states) changes = changes | TChange::States;
    if (times) changes = changes | TChange::Times;
    if (options) changes = changes | TChange::Options;
    if (kept) changes = changes | TChange::KeptRuns;
    Notify(changes);
}

void TSession::Undo() {
    if (FUndo.empty()) return;
    FRedo.push_back(std::move(FUndo.back()));
    FUndo.pop_back();
    const TUndoStep step = FRedo.back();
    PutValues(step.After, step.Before);
}

void TSession::Redo() {
    if (FRedo.empty()) return;
    FUndo.push_back(std::move(FRedo.back()));
    FRedo.pop_back();
    const TUndoStep step = FUndo.back();
    PutValues(step.Before, step.After);
}

void TSession::ClearHistory() {
    FUndo.clear();
    FRedo.clear();
    Notify(TChange::History);
}

} // namespace orvane
