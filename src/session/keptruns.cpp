/*
 * Records what made a table of rows, compares two such records, and holds a list of copied tables
 * whose total memory stays subject to a limit. A record comes from the model state or from a
 * loaded file's name; RunDifferences turns two records into a list of entries, and
 * MostTellingDifference picks the entry that goes into a default name. The first run in the list
 * is the base for default names and for Differences, so removing or restoring runs can change what
 * the others are compared with. FitRuns stands apart from that list: it works on borrowed tables
 * and pairs their rows with observations.
 */
#include "session/keptruns.h"

#include "model/numtext.h"
#include "model/text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace orvane {

namespace {

constexpr const char* Arrow = " \xE2\x86\x92 "; // " → "

std::string Number(double value) {
    return FormatGeneral(value, 15);
}

std::string OnOff(bool value) {
    return value ? "on" : "off";
}

// Marks the entry Numeric even when no percentage can be given, which lets MostTellingDifference
// rank it. Text that merely looks like a number goes through TextDifference and stays out of that
// ranking.
TRunDifference NumberDifference(TRunDifference::TKind kind, std::string name, double first,
                                double other) {
    TRunDifference d;
    d.Kind = kind;
    d.Name = std::move(name);
    d.First = Number(first);
    d.Other = Number(other);
    d.Numeric = true;
    // Dividing by the absolute value keeps the sign equal to the direction of change: from -10 to
    // -5 is 5 / 10 * 100 = +50, not -50. A first value of 0, or an infinite or NaN value on either
    // side, leaves ChangePercent at its NaN default.
    if (first != 0.0 && std::isfinite(first) && std::isfinite(other))
        d.ChangePercent = (other - first) / std::abs(first) * 100.0;
    return d;
}

TRunDifference TextDifference(TRunDifference::TKind kind, std::string name, std::string first,
                              std::string other) {
    TRunDifference d;
    d.Kind = kind;
    d.Name = std::move(name);
    d.First = std::move(first);
    d.Other = std::move(other);
    return d;
}

// Two values differ unless they are the same number (NaN is the same as NaN).
bool Differ(double a, double b) {
    // NaN never equals itself, so without the second test a value that is NaN in both runs would
    // be listed as a difference. The comparison is exact, with no tolerance, and 0.0 equals -0.0.
    return !(a == b || (std::isnan(a) && std::isnan(b)));
}

// The option values a difference list compares, each with its name.
struct TOptionField {
    const char* Name;
    double (*Get)(const TRunOptions&);
    // True for values that Get returns as 1.0 or 0.0; they are shown as "on" or "off" and get no
    // percentage.
    bool IsSwitch;
};

constexpr TOptionField OptionFields[] = {
    {"Normal run", [](const TRunOptions& o) { return o.NormalRun ? 1.0 : 0.0; }, true},
    {"Time step", [](const TRunOptions& o) { return o.Time_Step; }, false},
    {"Discrete time step", [](const TRunOptions& o) { return o.DiscreteStep; }, false},
    {"Error multiplier", [](const TRunOptions& o) { return static_cast<double>(o.ErrorMult); },
     false},
    {"Repeat drivers", [](const TRunOptions& o) { return o.RepeatDrivers ? 1.0 : 0.0; }, true},
    {"Repeat drivers every", [](const TRunOptions& o) { return o.RepeatDriveTime; }, false},
    {"Reset states", [](const TRunOptions& o) { return o.ResetStates ? 1.0 : 0.0; }, true},
    {"Reset states every", [](const TRunOptions& o) { return o.ResetStateTime; }, false},
    {"Hold states constant", [](const TRunOptions& o) { return o.HoldStatesConstant ? 1.0 : 0.0; },
     true},
    {"Run to steady state", [](const TRunOptions& o) { return o.RunToSS ? 1.0 : 0.0; }, true},
    {"Steady-state criterion", [](const TRunOptions& o) { return o.SSCriteria; }, false},
    {"Steady-state interval", [](const TRunOptions& o) { return o.SSTime; }, false},
    {"Output step", [](const TRunOptions& o) { return o.OutputStep; }, false},
    {"Output offset", [](const TRunOptions& o) { return o.OutputOffset; }, false},
    {"Output at the end of the run only",
     [](const TRunOptions& o) { return o.OutputEORonly ? 1.0 : 0.0; }, true},
    {"Output once a year", [](const TRunOptions& o) { return o.OutputAnnually ? 1.0 : 0.0; }, true},
    {"Output day of the year", [](const TRunOptions& o) { return o.OutputAnnuallyDay; }, false},
    {"Append to the output file",
     [](const TRunOptions& o) { return o.AppendOutputFile ? 1.0 : 0.0; }, true},
    {"Write an output file", [](const TRunOptions& o) { return o.OutputFile ? 1.0 : 0.0; }, true},
    {"Write every", [](const TRunOptions& o) { return o.WriteEvery; }, false},
};

// File names as a user tells them apart: without their folder, unless only the folder differs.
void AddFileDifference(std::vector<TRunDifference>& list, const char* name,
                       const std::string& first, const std::string& other) {
    // The whole paths decide whether there is a difference; the shortening below affects only what
    // is shown.
    if (first == other) return;
    namespace fs = std::filesystem;
    std::string a = fs::path(first).filename().string();
    std::string b = fs::path(other).filename().string();
    // With "x/a.drr" and "y/a.drr" both short names are "a.drr", which would read as no change, so
    // the full paths are shown instead.
    if (a == b) {
        a = first;
        b = other;
    }
    // An empty name means no file on that side, and "(none)" keeps the text from ending at the
    // arrow.
    list.push_back(TextDifference(TRunDifference::TKind::File, name, a.empty() ? "(none)" : a,
                                  b.empty() ? "(none)" : b));
}

std::string SourceText(const TRunRecord& inputs) {
    return inputs.FromRun
               ? "a run"
               : "output file " + std::filesystem::path(inputs.LoadedFrom).filename().string();
}

std::string Trimmed(const std::string& text) {
    return std::string(TrimBlanks(text));
}

} // namespace

std::string TRunDifference::ShortText() const {
    return Name + " " + First + Arrow + Other;
}

std::string TRunDifference::Text() const {
    std::string text = ShortText();
    if (!std::isnan(ChangePercent)) {
        const double change = ChangePercent == 0.0 ? 0.0 : ChangePercent; // no "-0"
        text += " (" + std::string(change > 0.0 ? "+" : "") + FormatGeneral(change, 3) + "%)";
    }
    return text;
}

// Copies the values out of the state, so later edits to the model do not alter the record.
// LoadedFrom and the two checksums are left empty here.
TRunRecord RunRecordOf(const TModelState& state) {
    TRunRecord inputs;
    inputs.FromRun = true;
    const TModelDef& def = state.ModelDef;
    inputs.Parameters.reserve(static_cast<std::size_t>(def.NumParam));
    // The state's arrays are read from 1 to NumParam, while the record's vector starts at 0:
    // parameter 1 lands at index 0. RunDifferences adds the 1 back when it looks up names.
    for (std::int32_t i = 1; i <= def.NumParam; ++i)
        inputs.Parameters.push_back(state.Par[i].Value);
    inputs.States.reserve(static_cast<std::size_t>(def.NumState));
    for (std::int32_t i = 1; i <= def.NumState; ++i) inputs.States.push_back(state.Stat[i].Value);
    inputs.ParamFile = state.ParamFilename;
    inputs.DriverFile = state.DriverFilename;
    inputs.OutputFile = state.OutFilename;
    inputs.Time_Start = state.Time_Start;
    inputs.Time_Stop = state.Time_Stop;
    inputs.Options = state.RunOptions;
    return inputs;
}

// FromRun keeps its false default, which tells RunDifferences to ignore the empty value lists and
// zero times.
TRunRecord LoadedRecord(const std::string& fileName) {
    TRunRecord inputs;
    inputs.LoadedFrom = fileName;
    return inputs;
}

// The model supplies just the names; the values come from the two records. It must therefore have
// a parameter and a state for each index compared, and its current names are the ones shown.
std::vector<TRunDifference> RunDifferences(const TModelState& model, const TRunRecord& first,
                                           const TRunRecord& other) {
    using TKind = TRunDifference::TKind;
    std::vector<TRunDifference> list;
    // Rows loaded from a file: the values that made them are not known.
    if (!first.FromRun || !other.FromRun) {
        // Two records loaded from the same file name give an empty list. If one side is a run, or
        // the file names differ, a single Source entry is the whole result, since default values
        // in a loaded record would otherwise show up as false differences.
        if (first.FromRun != other.FromRun || first.LoadedFrom != other.LoadedFrom)
            list.push_back(
                TextDifference(TKind::Source, "Rows from", SourceText(first), SourceText(other)));
        return list;
    }
    // The lists may differ in length, so the comparison stops at the shorter one; values beyond it
    // are not reported.
    const std::size_t params = std::min(first.Parameters.size(), other.Parameters.size());
    for (std::size_t i = 0; i < params; ++i)
        if (Differ(first.Parameters[i], other.Parameters[i]))
            list.push_back(NumberDifference(TKind::Parameter,
                                            model.Par[static_cast<std::int32_t>(i) + 1].Symbol,
                                            first.Parameters[i], other.Parameters[i]));
    const std::size_t states = std::min(first.States.size(), other.States.size());
    for (std::size_t i = 0; i < states; ++i)
        if (Differ(first.States[i], other.States[i]))
            list.push_back(NumberDifference(
                TKind::State, model.Stat[static_cast<std::int32_t>(i) + 1].Name + " (initial)",
                first.States[i], other.States[i]));
    AddFileDifference(list, "Parameter file", first.ParamFile, other.ParamFile);
    AddFileDifference(list, "Driver file", first.DriverFile, other.DriverFile);
    AddFileDifference(list, "Output file", first.OutputFile, other.OutputFile);
    if (Differ(first.Time_Start, other.Time_Start))
        list.push_back(
            NumberDifference(TKind::Time, "Start time", first.Time_Start, other.Time_Start));
    if (Differ(first.Time_Stop, other.Time_Stop))
        list.push_back(
            NumberDifference(TKind::Time, "Stop time", first.Time_Stop, other.Time_Stop));
    for (const TOptionField& field : OptionFields) {
        const double a = field.Get(first.Options);
        const double b = field.Get(other.Options);
        // Comparing the numeric form works for switches too, since on and off are 1.0 and 0.0.
        if (!Differ(a, b)) continue;
        list.push_back(field.IsSwitch ? TextDifference(TKind::Option, field.Name, OnOff(a != 0.0),
                                                       OnOff(b != 0.0))
                                      : NumberDifference(TKind::Option, field.Name, a, b));
    }
    return list;
}

// The result points into the caller's vector, so that vector must outlive the use of the pointer
// and must not be changed meanwhile.
const TRunDifference* MostTellingDifference(const std::vector<TRunDifference>& differences) {
    const TRunDifference* best = nullptr;
    // Starts below any absolute change, so that even a change of 0 percent can become the best.
    double bestChange = -1.0;
    for (const TRunDifference& d : differences) {
        if (!d.Numeric) continue;
        // A numeric entry without a percentage, such as 0 → 5, ranks as infinite and beats a
        // change of 900 percent.
        const double change = std::isnan(d.ChangePercent) ? std::numeric_limits<double>::infinity()
                                                          : std::abs(d.ChangePercent);
        // The strict comparison lets the earlier entry win a tie, so among several changes from 0
        // the first listed is chosen.
        if (change > bestChange) {
            best = &d;
            bestChange = change;
        }
    }
    // Reached with no best when the list has text entries alone, such as files and switches.
    if (best == nullptr && !differences.empty()) best = &differences.front();
    return best;
}

const TKeptRun& TKeptRuns::At(std::size_t index) const {
    Check(index);
    return FRuns[index];
}

// Guards the access by index in the methods below; each calls it, directly or through At, before
// touching the list.
void TKeptRuns::Check(std::size_t index) const {
    if (index >= FRuns.size())
        ThrowRangeError(static_cast<int>(std::min<std::size_t>(index, 1u << 30)), 0,
                        static_cast<int>(FRuns.size()) - 1);
}

// Summed afresh on each call, so Remove and Restore have no running total to keep in step.
std::size_t TKeptRuns::Bytes() const {
    std::size_t bytes = 0;
    for (const TKeptRun& run : FRuns) bytes += run.Bytes;
    return bytes;
}

// The number comes from the count of runs kept, not from the list's length: after keeping three
// runs and removing one, the next is "Run 4". Must be called before the new run is added and
// counted, as Keep does.
std::string TKeptRuns::DefaultName(const TModelState& model, const TRunRecord& inputs) const {
    std::string name = "Run " + std::to_string(FKeptSoFar + 1);
    if (FRuns.empty()) return name;
    // Held in a local because the pointer from MostTellingDifference refers into it.
    const std::vector<TRunDifference> differences =
        RunDifferences(model, FRuns.front().Inputs, inputs);
    if (const TRunDifference* d = MostTellingDifference(differences)) name += ": " + d->ShortText();
    return name;
}

// Both refusals come before the table is copied, and the list and count change last, so a failure
// on the way leaves the kept runs as they were.
std::size_t TKeptRuns::Keep(const TModelState& model, const TOutputTable& table,
                            const TRunRecord& inputs, const std::string& name) {
    if (table.DataRowCount() == 0)
        throw EKeepError("There is no run to keep: the output table holds no rows.");
    // Estimates the size before copying. The factors are widened first so that the product is not
    // computed in a narrower type: 100000 rows of 20 columns at 8 bytes need 16000000 bytes.
    const std::size_t needed = static_cast<std::size_t>(table.DataRowCount()) *
                               static_cast<std::size_t>(table.ColCount()) * sizeof(double);
    const std::size_t held = Bytes();
    // Written as a subtraction because held + needed could wrap around; the first test ensures
    // that FLimit - needed does not. With a limit of 100 and 30 needed, 70 held still fits and 71
    // is refused.
    if (needed > FLimit || held > FLimit - needed)
        throw EKeepError("Cannot keep this run: its " + std::to_string(table.DataRowCount()) +
                         " rows need " + MemoryText(needed) + ", and the kept runs already hold " +
                         MemoryText(held) + " of the " + MemoryText(FLimit) +
                         " they may hold together. Remove a kept run to make room.");
    TKeptRun run;
    run.Id = FKeptSoFar + 1;
    const std::string trimmed = Trimmed(name);
    run.Name = trimmed.empty() ? DefaultName(model, inputs) : trimmed;
    // The run owns its own copy, so later changes to the output table do not reach it.
    run.Table = table.Clone();
    run.Inputs = inputs;
    // Takes the size the copy reports rather than the estimate above; this is what Bytes adds up
    // for the next check.
    run.Bytes = run.Table->MemoryBytes();
    FRuns.push_back(std::move(run));
    ++FKeptSoFar;
    return FRuns.size() - 1;
}

void TKeptRuns::Rename(std::size_t index, const std::string& name) {
    Check(index);
    const std::string trimmed = Trimmed(name);
    if (trimmed.empty()) throw EKeepError("A kept run needs a name: type at least one letter.");
    FRuns[index].Name = trimmed;
}

// Runs after the removed one move down by one index. Removing index 0 makes the next run the base
// for Differences and DefaultName. The count of runs kept is not lowered.
void TKeptRuns::Remove(std::size_t index) {
    Check(index);
    FRuns.erase(FRuns.begin() + static_cast<std::ptrdiff_t>(index));
}

void TKeptRuns::Restore(TKeptRunsSnapshot snapshot) {
    FRuns = std::move(snapshot.Runs);
    // The count is raised to at least the number of runs restored: four runs with a count of 0
    // give 4, so the next default name is "Run 5". FRuns has to be assigned first, as its new size
    // is used here.
    FKeptSoFar = std::max(snapshot.KeptSoFar, FRuns.size());
}

void TKeptRuns::SetShown(std::size_t index, bool shown) {
    Check(index);
    FRuns[index].Shown = shown;
}

// The index is checked before the shortcut for 0, so asking for the first run of an empty list
// raises an error instead of returning an empty list.
std::vector<TRunDifference> TKeptRuns::Differences(const TModelState& model,
                                                   std::size_t index) const {
    Check(index);
    if (index == 0) return {};
    return RunDifferences(model, FRuns.front().Inputs, FRuns[index].Inputs);
}

// Units change at powers of 1024: 1023 gives "1023 bytes" and 1536 gives "1.5 KiB".
std::string MemoryText(std::size_t bytes) {
    const auto value = static_cast<double>(bytes);
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    if (bytes < (std::size_t{1} << 20)) return FormatGeneral(value / 1024.0, 3) + " KiB";
    if (bytes < (std::size_t{1} << 30)) return FormatGeneral(value / 1048576.0, 3) + " MiB";
    return FormatGeneral(value / 1073741824.0, 3) + " GiB";
}

// Each table pointer must be non-null and stay valid during the call, since it is dereferenced
// without a test.
std::vector<TRunFit> FitRuns(const std::vector<TFitRun>& runs, const TObservations& observations,
                             const std::vector<std::int32_t>& columns) {
    // Each run's times are checked once: a run whose times go back cannot be fitted.
    std::vector<std::string> errors(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        try {
            CheckRowTimes(TSeriesView(*runs[r].Table, 0));
        } catch (const std::exception& e) {
            // The message is held per run instead of ending the call, so one run with bad times
            // does not stop the others from being fitted.
            errors[r] = e.what();
        }
    }
    std::vector<TRunFit> fits;
    std::vector<double> scratch;
    for (const std::int32_t column : columns) {
        const TObservedVariable* observed = observations.Find(column);
        if (observed == nullptr) continue;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            TRunFit fit;
            fit.Run = runs[r].Name;
            fit.Variable = observed->Variable;
            // A run that failed the check still gets an entry for each observed variable, with the
            // reason and no pairs, so the results keep one entry per run and variable.
            fit.Error = errors[r];
            if (fit.Error.empty()) {
                const TSeriesView rows(*runs[r].Table, column);
                fit.Fit = FitSeries(rows, observed->Times, observed->Values, scratch);
                // The pairs themselves, those with a finite observation and model value.
                std::vector<double> modelled(observed->Times.size());
                const TInsideRows inside = InterpolateAt(rows, observed->Times, modelled);
                for (std::size_t i = 0; i < inside.Count; ++i) {
                    // The modelled values are packed from index 0, while the observations are
                    // counted from their own start. If inside.First is 2, modelled[0] belongs to
                    // observation 2.
                    const std::size_t k = inside.First + i;
                    // Dropping a pair as a whole keeps the three vectors equally long and aligned
                    // by index.
                    if (!std::isfinite(observed->Values[k]) || !std::isfinite(modelled[i]))
                        continue;
                    fit.Times.push_back(observed->Times[k]);
                    fit.Observed.push_back(observed->Values[k]);
                    fit.Modelled.push_back(modelled[i]);
                }
            }
            fits.push_back(std::move(fit));
        }
    }
    return fits;
}

} // namespace orvane
