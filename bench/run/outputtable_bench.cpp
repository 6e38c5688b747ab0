// The output table at its largest: 99 997 rows of the model's 208 columns, the most a run
// holds before the table flushes itself to the output file.
#include "run/outputtable.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace orvane {
namespace {

constexpr int FullRows = TOutputTable::RowLimit - TOutputTable::FirstRow; // 99 997

// Values as a run produces them: full-precision doubles over many orders of magnitude,
// both signs, and some zeros and -999 markers.
void FillValues(TModelState& s, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> exponent(-6.0, 5.0);
    std::uniform_int_distribution<int> kind(0, 19);
    auto next = [&] {
        const int k = kind(rng);
        if (k == 0) return 0.0;
        if (k == 1) return -999.0;
        const double v = std::pow(10.0, exponent(rng));
        return k < 5 ? -v : v;
    };
    for (int j = 1; j <= s.ModelDef.NumDrive; ++j) s.Drive[j].Value = next();
    for (int j = 1; j <= s.ModelDef.NumState; ++j) s.Stat[j].Value = next();
    for (int j = 1; j <= s.ModelDef.NumProcess; ++j) s.Proc[j].Value = next();
}

std::string BenchFile() {
    return (std::filesystem::temp_directory_path() / "orvane-bench-output.out").string();
}

// Storing one row: what a run pays per output time.
void BM_StoreResults(benchmark::State& state) {
    auto s = std::make_unique<TModelState>();
    TOutputTable table(s->ModelDef, s->Drive, s->Stat, s->Proc);
    std::mt19937_64 rng(1);
    FillValues(*s, rng);
    double time = 0.0;
    for (auto _ : state) {
        if (table.DataRowCount() == FullRows - 1) table.ClearGrid();
        table.StoreResults(time, s->Drive, s->Stat, s->Proc);
        time += 1.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreResults);

// Rows to store, prepared once: the benchmarks below cycle through them.
struct TRowPool {
    static constexpr int Size = 256;
    std::unique_ptr<TModelState> States[Size];
    TRowPool() {
        std::mt19937_64 rng(2);
        for (auto& s : States) {
            s = std::make_unique<TModelState>();
            FillValues(*s, rng);
        }
    }
    const TModelState& operator[](int k) const { return *States[k % Size]; }
};

const TRowPool& Pool() {
    static const TRowPool pool;
    return pool;
}

void StoreRow(TOutputTable& table, int k) {
    const TModelState& s = Pool()[k];
    table.StoreResults(k * 0.25 + 1.0 / 3.0, s.Drive, s.Stat, s.Proc);
}

// The flush at the row limit: the 99 997th row of a run formats and writes the whole table
// to a new output file and empties it.
void BM_FlushAtRowLimit(benchmark::State& state) {
    auto s = std::make_unique<TModelState>();
    TOutputTable table(s->ModelDef, s->Drive, s->Stat, s->Proc);
    table.OutFilename = BenchFile();
    for (auto _ : state) {
        state.PauseTiming();
        table.FirstWrite = true;
        table.ClearGrid();
        for (int k = 0; k < FullRows - 1; ++k) StoreRow(table, k);
        state.ResumeTiming();
        StoreRow(table, FullRows - 1);
        if (!table.LargeOutput) state.SkipWithError("the table did not flush");
    }
    const auto bytes = std::filesystem::file_size(table.OutFilename);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * FullRows);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["stored_bytes_per_row"] = 8.0 * table.ColCount();
}
BENCHMARK(BM_FlushAtRowLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

// Loading the file of a full table back.
void BM_LoadFromFile(benchmark::State& state) {
    auto s = std::make_unique<TModelState>();
    TOutputTable table(s->ModelDef, s->Drive, s->Stat, s->Proc);
    table.OutFilename = BenchFile();
    for (int k = 0; k < FullRows; ++k) StoreRow(table, k);
    for (auto _ : state) {
        const TLoadResult result = table.LoadFromFile(table.OutFilename);
        if (result.RowsLoaded != FullRows) state.SkipWithError("not every row was loaded");
    }
    state.SetItemsProcessed(state.iterations() * FullRows);
    std::filesystem::remove(table.OutFilename);
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace orvane
