// Kept runs: copies of output tables that a user keeps to compare runs side by side, each
// with what made it (the parameter and initial state values, the three files, the times and
// the run options), a name and a shown mark; what differs between two runs, and the fit of
// runs to observations. Core code: the session holds the kept runs, the display window shows
// them.
#pragma once

#include "analysis/fit.h"
#include "files/observations.h"
#include "model/stypes.h"
#include "run/outputtable.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {

// What made the rows of an output table.
struct TRunRecord {
    // The rows came from a run with the values below; false: they were loaded from an
    // output file (LoadedFrom) and the values that made them are not known.
    bool FromRun = false;
    std::string LoadedFrom;
    std::vector<double> Parameters; // parameter i at [i - 1]
    std::vector<double> States;     // initial state i at [i - 1]
    std::string ParamFile;
    std::string DriverFile;
    std::string OutputFile;
    double Time_Start = 0.0;
    double Time_Stop = 0.0;
    TRunOptions Options;
    // The SHA-256 checksums of the parameter and driver files at the start of the run (empty
    // when unknown), to tell later whether they changed.
    std::string ParamFileSha256;
    std::string DriverFileSha256;
};

// The inputs of a run about to start from the state's values, files, times and options.
TRunRecord RunRecordOf(const TModelState& state);
// The inputs of rows loaded from an output file.
TRunRecord LoadedRecord(const std::string& fileName);

// One thing that differs between two runs.
struct TRunDifference {
    enum class TKind { Parameter, State, File, Time, Option, Source };
    TKind Kind = TKind::Parameter;
    std::string Name;  // "resp_mic", "microbeC (initial)", "Driver file", "Stop time"
    std::string First; // the value in the run compared with, as text
    std::string Other; // the value in this run
    // The change from First to Other in percent, where both are numbers and First is not
    // 0; NaN otherwise.
    double ChangePercent = std::numeric_limits<double>::quiet_NaN();
    // Both values are numbers (ChangePercent may still be NaN: First is 0).
    bool Numeric = false;

    // "resp_mic 0.3 → 0.36 (+20%)"; "Driver file a.drr → b.drr".
    std::string Text() const;
    // "resp_mic 0.3 → 0.36", the part a default run name takes.
    std::string ShortText() const;
};

// Everything that differs from `first` in `other`, in the order parameters, initial states,
// files, times, options (and where the rows came from when either was loaded from a file).
std::vector<TRunDifference> RunDifferences(const TModelState& model, const TRunRecord& first,
                                           const TRunRecord& other);

// The difference that tells most: the numeric one with the largest relative change (a
// change from 0 counts as the largest), else the first one; nullptr when there is none.
const TRunDifference* MostTellingDifference(const std::vector<TRunDifference>& differences);

// A run that cannot be kept, with the reason.
class EKeepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TKeptRun {
    std::uint64_t Id = 0; // never the same for two runs kept by one TKeptRuns, never 0
    std::string Name;
    bool Shown = true;
    // Shared with the undo history, which keeps a removed run; never changed once kept.
    std::shared_ptr<const TOutputTable> Table;
    TRunRecord Inputs;
    std::size_t Bytes = 0; // the memory the kept rows hold
    // What a user should know of the run's inputs now ("its parameter file changed since");
    // empty when nothing.
    std::string Note;
};

// Every kept run and the count of runs kept so far (which numbers the next default name):
// what the undo history and a project hold of the kept runs. Copies share the rows.
struct TKeptRunsSnapshot {
    std::vector<TKeptRun> Runs;
    std::size_t KeptSoFar = 0;
};

class TKeptRuns {
public:
    // The most memory kept runs may hold together.
    static constexpr std::size_t DefaultLimit = std::size_t{1} << 30; // 1 GiB

    explicit TKeptRuns(std::size_t limitBytes = DefaultLimit) : FLimit(limitBytes) {}

    std::size_t Count() const { return FRuns.size(); }
    const TKeptRun& At(std::size_t index) const;
    // The memory all kept runs hold, and the limit.
    std::size_t Bytes() const;
    std::size_t Limit() const { return FLimit; }
    // A new limit applies to the next run kept; the runs kept stay.
    void SetLimit(std::size_t limitBytes) { FLimit = limitBytes; }

    // The name a run gets when it is kept now: "Run N" (N counts the runs kept so far, this
    // one included), followed by its most telling difference from the first kept run:
    // "Run 3: resp_mic 0.3 → 0.36".
    std::string DefaultName(const TModelState& model, const TRunRecord& inputs) const;

    // Keeps a copy of the table's rows under `name` (the default name when empty), shown.
    // Raises EKeepError when the table holds no rows, or when the copy would take the memory
    // of the kept runs past the limit (nothing is kept then). Returns the new run's index.
    std::size_t Keep(const TModelState& model, const TOutputTable& table, const TRunRecord& inputs,
                     const std::string& name = {});
    // Renames run `index` (a name of blanks only is refused with EKeepError).
    void Rename(std::size_t index, const std::string& name);
    void Remove(std::size_t index);
    void SetShown(std::size_t index, bool shown);
    TKeptRunsSnapshot Snapshot() const { return {FRuns, FKeptSoFar}; }
    // The runs of a snapshot replace those kept (the limit is not checked: they were kept).
    void Restore(TKeptRunsSnapshot snapshot);
    // What differs in run `index` from the first kept run (nothing for the first itself).
    std::vector<TRunDifference> Differences(const TModelState& model, std::size_t index) const;

private:
    void Check(std::size_t index) const;

    std::size_t FLimit;
    std::vector<TKeptRun> FRuns;
    std::size_t FKeptSoFar = 0;
};

// "13.6 MiB", "1 GiB": a memory size for the user, in binary units.
std::string MemoryText(std::size_t bytes);

// The fit of one run's rows to the observations of one variable.
struct TRunFit {
    std::string Run;       // the run's name
    TColumnEntry Variable; // the variable observed
    TFitStatistics Fit;
    std::string Error; // why the run could not be fitted (its times are not in order); the
                       // statistics are then undefined
    // The pairs compared, for the fit plots: each observation within the run's times, its
    // time, observed value and the modelled value there (docs/fit.md).
    std::vector<double> Times;
    std::vector<double> Observed;
    std::vector<double> Modelled;
};

// One run to fit: its name and its rows.
struct TFitRun {
    std::string Name;
    const TOutputTable* Table = nullptr;
};

// The fit of every run to the observations of each column in `columns` that the observations
// name (columns they do not name are skipped), variable by variable in the order of
// `columns`, each variable's runs in their order.
std::vector<TRunFit> FitRuns(const std::vector<TFitRun>& runs, const TObservations& observations,
                             const std::vector<std::int32_t>& columns);

} // namespace orvane
