// Goodness of fit at its largest: a full output table (99 997 rows of the model's 208
// columns) against ten observed variables of 1 000 observations each. Target: at most
// 10 ms for the whole fit.
#include "analysis/fit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {
namespace {

constexpr int FullRows = TOutputTable::RowLimit - TOutputTable::FirstRow; // 99 997
constexpr int Variables = 10;
constexpr int ObservationsEach = 1000;

// A full table: time 0.25 k (a run with quarter-day output), smooth seasonal values. A
// table flushes itself before it holds that many rows from a run, so the rows are written
// to an output file in two parts, as a long run writes them, and loaded back.
std::unique_ptr<TOutputTable> FullTable(TModelState& s) {
    const std::string file =
        (std::filesystem::temp_directory_path() / "orvane-bench-fit.out").string();
    {
        TOutputTable writer(s.ModelDef, s.Drive, s.Stat, s.Proc);
        writer.OutFilename = file;
        for (int k = 0; k < FullRows; ++k) {
            const double t = 0.25 * k;
            for (int j = 1; j <= s.ModelDef.NumDrive; ++j)
                s.Drive[j].Value = std::sin(t / 58.1 + j);
            for (int j = 1; j <= s.ModelDef.NumState; ++j)
                s.Stat[j].Value = 100.0 * j + 10.0 * std::sin(t / 58.1 + j);
            for (int j = s.ModelDef.NumState + 1; j <= s.ModelDef.NumProcess; ++j)
                s.Proc[j].Value = std::cos(t / 58.1 + j);
            writer.StoreResults(t, s.Drive, s.Stat, s.Proc);
            if (k == FullRows / 2) writer.WritePurgeOutputFromMem();
        }
        writer.WriteOutputFromMem();
    }
    auto table = std::make_unique<TOutputTable>(s.ModelDef, s.Drive, s.Stat, s.Proc);
    table->LoadFromFile(file);
    std::filesystem::remove(file);
    if (table->DataRowCount() != FullRows) throw std::runtime_error("the table is not full");
    return table;
}

// Ten states observed at 1 000 distinct random times each, a few of them outside the rows.
TObservations Observations(const TModelState& s, const TOutputTable& table) {
    const TColumnCatalogue catalogue(s);
    const double last = table.Value(0, table.RowCount() - 1);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> when(-10.0, last + 10.0);
    std::normal_distribution<double> noise(0.0, 2.0);
    TObservations obs;
    for (int v = 0; v < Variables; ++v) {
        TObservedVariable variable;
        variable.Variable = *catalogue.AtColumn(s.ModelDef.NumDrive + 1 + 3 * v);
        std::vector<double> times;
        while (times.size() < ObservationsEach) {
            times.push_back(std::round(when(rng) * 8.0) / 8.0);
            std::sort(times.begin(), times.end());
            times.erase(std::unique(times.begin(), times.end()), times.end());
        }
        for (const double t : times) {
            variable.Times.push_back(t);
            variable.Values.push_back(100.0 * (1 + 3 * v) + 10.0 * std::sin(t / 58.1) + noise(rng));
        }
        obs.Variables.push_back(std::move(variable));
    }
    return obs;
}

struct TFitInput {
    std::unique_ptr<TModelState> State = std::make_unique<TModelState>();
    std::unique_ptr<TOutputTable> Table = FullTable(*State);
    TObservations Obs = Observations(*State, *Table);
};

const TFitInput& Input() {
    static const TFitInput input;
    return input;
}

// The whole fit of the table: its times checked once, then every variable.
void BM_FitObservations(benchmark::State& state) {
    const TFitInput& in = Input();
    for (auto _ : state) {
        const std::vector<TVariableFit> fits = FitObservations(*in.Table, in.Obs);
        benchmark::DoNotOptimize(fits.data());
    }
    state.SetItemsProcessed(state.iterations() * Variables * ObservationsEach);
}
BENCHMARK(BM_FitObservations)->Unit(benchmark::kMillisecond);

// The same variables over the rows in plain arrays (as the Python module hands them over).
void BM_FitSeriesArrays(benchmark::State& state) {
    const TFitInput& in = Input();
    std::vector<double> times;
    std::vector<double> values; // row-major, a column a variable
    for (std::int32_t row = TOutputTable::FirstRow; row < in.Table->RowCount(); ++row) {
        times.push_back(in.Table->Value(0, row));
        for (const TObservedVariable& v : in.Obs.Variables)
            values.push_back(in.Table->Value(v.Variable.Column, row));
    }
    std::vector<double> scratch;
    for (auto _ : state) {
        const TSeriesView rowTimes(times.data(), 1, times.data(), 1, times.size());
        CheckRowTimes(rowTimes);
        for (std::size_t v = 0; v < in.Obs.Variables.size(); ++v) {
            const TObservedVariable& obs = in.Obs.Variables[v];
            const TSeriesView rows(times.data(), 1, values.data() + v, Variables, times.size());
            const TFitStatistics fit = FitSeries(rows, obs.Times, obs.Values, scratch);
            benchmark::DoNotOptimize(fit.Rmse);
        }
    }
    state.SetItemsProcessed(state.iterations() * Variables * ObservationsEach);
}
BENCHMARK(BM_FitSeriesArrays)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvane
