/*
 * Repeats simulation runs from one set of inputs with a few parameter or initial-state values
 * replaced, and supplies the seeded sampling and the quantiles that go with such runs. Symbols are
 * resolved into targets, and a runner is built for the wanted output columns. Each Run then
 * restores the runner's private state from the shared base, writes the targets over it and
 * executes with the column store as the sink for rows. The state is reused from call to call, so
 * whatever a run alters has to be put back at the start of the next.
 */
#include "analysis/analysisrun.h"

#include "model/fpfault.h"
#include "model/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

namespace orvane {

// ---------------------------------------------------------------------------------------
// The values a run changes
// ---------------------------------------------------------------------------------------

std::optional<TValueTarget> FindValueTarget(const TModelState& s, const std::string& symbol) {
    TValueTarget target;
    try {
        // GetArrayIndex reports an unknown symbol by raising ESymbolError, which here only means
        // trying the next table. Parameters come first, so a symbol present in both tables
        // resolves to the parameter. Other exceptions pass through to the caller.
        target.Index = GetArrayIndex(s, TVarType::vtParameter, symbol);
        target.Kind = TValueKind::Parameter;
        const TParamVariable& p = s.Par[target.Index];
        target.Symbol = p.Symbol;
        target.Name = p.Name;
        target.Units = p.Units;
        return target;
    } catch (const ESymbolError&) {
    }
    try {
        target.Index = GetArrayIndex(s, TVarType::vtState, symbol);
        target.Kind = TValueKind::State;
        const TStateVariable& v = s.Stat[target.Index];
        target.Symbol = v.Symbol;
        target.Name = v.Name;
        target.Units = v.Units;
        return target;
    } catch (const ESymbolError&) {
    }
    return std::nullopt;
}

std::vector<std::string> NearestValueSymbols(const TModelState& s, const std::string& symbol,
                                             std::size_t count) {
    const std::string key = LowerAscii(symbol);
    // The distance allowed grows with the length of the symbol but is at least 2: 4 characters
    // allow 2 edits, 12 allow 4.
    const std::size_t most = std::max<std::size_t>(2, key.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> found;
    auto consider = [&](const std::string& candidate) {
        const std::size_t d = EditDistance(key, LowerAscii(candidate));
        // A symbol that is both a parameter and a state is listed once.
        if (d <= most && std::none_of(found.begin(), found.end(),
                                      [&](const auto& f) { return f.second == candidate; }))
            found.emplace_back(d, candidate);
    };
    for (std::int32_t i = 1; i <= s.ModelDef.NumParam; ++i) consider(s.Par[i].Symbol);
    for (std::int32_t i = 1; i <= s.ModelDef.NumState; ++i) consider(s.Stat[i].Symbol);
    // The stable sort keeps table order among equal distances, so parameters come before states
    // there.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> nearest;
    for (std::size_t k = 0; k < found.size() && k < count; ++k) nearest.push_back(found[k].second);
    return nearest;
}

double TargetValue(const TModelState& s, const TValueTarget& target) {
    return target.Kind == TValueKind::Parameter ? s.Par[target.Index].Value
                                                : s.Stat[target.Index].Value;
}

void SetTargetValue(TModelState& s, const TValueTarget& target, double value) {
    if (target.Kind == TValueKind::Parameter)
        s.Par[target.Index].Value = value;
    else
        s.Stat[target.Index].Value = value;
}

// ---------------------------------------------------------------------------------------
// The rows a run keeps
// ---------------------------------------------------------------------------------------

TColumnRows::TColumnRows(const TModelDef& modelDef, std::vector<std::int32_t> columns)
    : FColumns(std::move(columns)) {
    const std::int32_t last = modelDef.NumDrive + modelDef.NumProcess;
    for (const std::int32_t column : FColumns) {
        if (column < 1 || column > last) ThrowRangeError(column, 1, last);
        TSource source;
        if (column <= modelDef.NumDrive) {
            source.Table = 0;
            source.Index = column;
        } else {
            // States take the first NumState places of the process numbering, and the index into
            // the process array is not shifted past them. With 3 drivers and 4 states, column 5 is
            // state 2 and column 8 is process 5.
            source.Index = column - modelDef.NumDrive;
            source.Table = source.Index <= modelDef.NumState ? 1 : 2;
        }
        FSources.push_back(source);
    }
}

void TColumnRows::Clear() {
    // The memory stays for the rows of the next run.
    FTimes.clear();
    FValues.clear();
}

void TColumnRows::StoreRow(double time, const DriveArray& drive, const StateArray& stat,
                           const ProcessArray& proc) {
    FTimes.push_back(time);
    // Values go in the order of FColumns, exactly one for each column; Value and Series rely on
    // that fixed row width to find their numbers.
    for (const TSource& source : FSources) {
        switch (source.Table) {
        case 0:
            FValues.push_back(drive[source.Index].Value);
            break;
        case 1:
            FValues.push_back(stat[source.Index].Value);
            break;
        default:
            FValues.push_back(proc[source.Index].Value);
            break;
        }
    }
}

std::size_t TColumnRows::Find(std::int32_t column) const {
    return static_cast<std::size_t>(std::find(FColumns.begin(), FColumns.end(), column) -
                                    FColumns.begin());
}

TSeriesView TColumnRows::Series(std::size_t k) const {
    const auto width = static_cast<std::ptrdiff_t>(FColumns.size());
    // Kept column k starts at offset k and recurs every `width` values: with 3 columns, k = 1
    // reads offsets 1, 4, 7. The pointers lead into this object's own vectors, so storing further
    // rows may leave them dangling.
    return TSeriesView(FTimes.data(), 1, FValues.data() + k, width, FTimes.size());
}

// ---------------------------------------------------------------------------------------
// One thread's runs
// ---------------------------------------------------------------------------------------

struct TAnalysisRunner::TState {
    explicit TState(const TRunInputs& inputs)
        : Base(inputs.State), State(*inputs.State), Lines(*inputs.DriverLines),
          Lookup(Lines, State.ModelDef.NumDrive) {}
    // The inputs' state, which every run starts from, and the state the runs change.
    std::shared_ptr<const TModelState> Base;
    TModelState State;
    TDriverList Lines;
    // Declared after State and Lines because its initializer reads both, and members are
    // initialised in declaration order.
    TDriverLookup Lookup;
    StateArray InitialStates;
};

TAnalysisRunner::TAnalysisRunner(const TRunInputs& inputs, std::vector<std::int32_t> columns)
    : F(std::make_unique<TState>(inputs)), FRows(inputs.State->ModelDef, std::move(columns)) {}

TAnalysisRunner::~TAnalysisRunner() = default;

TRunOutcome TAnalysisRunner::Run(std::span<const TValueTarget> targets,
                                 std::span<const double> values, std::stop_token cancel) {
    TModelState& s = F->State;
    const TModelState& base = *F->Base;
    // What a run changes in the state goes back to the inputs' values: the states, the times
    // (a steady-state stop moves the stop time), the options and the run's own fields.
    for (std::int32_t i = 1; i <= s.ModelDef.NumState; ++i) s.Stat[i].Value = base.Stat[i].Value;
    // All parameters are restored, not just the current targets, because the previous call may
    // have changed different ones.
    for (std::int32_t i = 1; i <= s.ModelDef.NumParam; ++i) s.Par[i].Value = base.Par[i].Value;
    s.Time = base.Time;
    s.Time_Start = base.Time_Start;
    s.Time_Stop = base.Time_Stop;
    s.RunOptions = base.RunOptions;
    // A cancelled run leaves this flag set through the hook below; left standing, it would carry
    // the old stop into the next run.
    s.StopRun = false;
    s.CountTT = base.CountTT;
    s.DriverFilename.clear();
    // Comes after the restore, which would otherwise overwrite the targets. `values` must hold at
    // least as many entries as `targets`, since the spans are not checked against each other.
    for (std::size_t k = 0; k < targets.size(); ++k) SetTargetValue(s, targets[k], values[k]);

    TRunHooks hooks;
    // A default token can never be stopped, so such a run gets no hook. The hook captures by
    // reference, which is fine because it is used only while this call lasts.
    if (cancel.stop_possible())
        hooks.ProcessMessages = [&s, &cancel] {
            if (cancel.stop_requested()) s.StopRun = true;
        };
    ClearFloatFaults();
    TSimulationRun run(s, FRows, F->Lines, F->Lookup, F->InitialStates);
    return run.Execute(hooks);
}

double TAnalysisRunner::EndTime() const {
    // Before the first Run this is the inputs' own time, since the state begins as their copy.
    return F->State.Time;
}

std::size_t AnalysisThreads(std::int32_t threads, std::size_t tasks) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    std::size_t n = threads > 0 ? static_cast<std::size_t>(threads)
                                : std::max<std::size_t>(1, std::thread::hardware_concurrency());
    // 8 threads for 3 tasks become 3; no tasks at all still give 1.
    return std::max<std::size_t>(1, std::min(n, tasks));
}

void CheckThreads(std::int32_t threads, TOptionNaming naming) {
    if (threads < 0)
        throw EOptionError(
            OptionName(naming, "threads") +
            " must be a whole number of 0 (one per core) or more: " + std::to_string(threads));
}

// ---------------------------------------------------------------------------------------
// Seeded random numbers
// ---------------------------------------------------------------------------------------

struct TRandom::TEngine {
    std::mt19937_64 Engine;
};

TRandom::TRandom(std::uint64_t seed) : F(std::make_unique<TEngine>()) {
    F->Engine.seed(seed);
}

TRandom::~TRandom() = default;

std::uint64_t TRandom::Bits() {
    return F->Engine();
}

double TRandom::Uniform() {
    // Dropping 11 bits leaves 53, which a double holds exactly. The largest result is therefore 1
    // - 2^-53, never 1.
    return static_cast<double>(Bits() >> 11) * 0x1.0p-53;
}

std::uint64_t TRandom::Below(std::uint64_t n) {
    // The largest multiple of n that fits: draws at or above it are drawn again.
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Taking the remainder of all draws would favour the small ones. For n = 10 the largest 64-bit
    // value ends in 5, so the limit lies 5 below it and the top six draws are rejected. n = 0
    // would divide by zero.
    const std::uint64_t limit = most - most % n;
    std::uint64_t x = Bits();
    while (x >= limit) x = Bits();
    return x % n;
}

std::vector<double> LatinHypercube(TRandom& random, std::size_t count, std::size_t p) {
    std::vector<double> points(count * p);
    // Without this return, count - 1 below would wrap around to a huge index.
    if (count == 0) return points;
    std::vector<std::size_t> strata(count);
    for (std::size_t j = 0; j < p; ++j) {
        for (std::size_t k = 0; k < count; ++k) strata[k] = k;
        // A Fisher-Yates shuffle: Below(k + 1) may return k itself, leaving the entry in place,
        // which equal odds for every order require. Shuffling and placing draw from the same
        // generator, so reordering these loops changes the points a seed gives.
        for (std::size_t k = count - 1; k > 0; --k)
            std::swap(strata[k], strata[random.Below(k + 1)]);
        for (std::size_t k = 0; k < count; ++k)
            points[k * p + j] =
                (static_cast<double>(strata[k]) + random.Uniform()) / static_cast<double>(count);
    }
    return points;
}

double SortedQuantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return std::numeric_limits<double>::quiet_NaN();
    // The position among the sorted values, as a fraction: for 4 values and q = 0.5 it is 1.5,
    // halfway between sorted[1] and sorted[2].
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    // At q = 1 the position is the last element, and the cap stops the upper neighbour from
    // running past the end.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

} // namespace orvane
