// Calibrations as a modeller runs them: orvane-run calibrate on
//   twin:      a twin experiment of two years (days 1 to 730), three values changed from the
//              example (resp_mic, leafLitterRate, rUDOC), monthly observations of microbial
//              carbon, DOC and leaf carbon with 5 % noise from a fixed seed; 3 values fitted;
//   example-2, -4, -8: the ten-year example against its observations with 2, 4 and 8 values;
// each with the default method (least squares) and the twin also with the global search.
// Reported per calibration: its runs, the wall time of the whole orvane-run process, the
// objective, and the ratio of the wall time to runs x floor / cores, where the floor is the
// time of the exp and log calls of one run at the start values alone (floor/mathcalls.h: what
// no run can go below). Targets on 2 cores: the twin at most half of SciPy's least_squares
// around orvane.run (BM_ScipyLeastSquares, when SciPy and the Python module are there) at an
// objective within 0.01 %; the 8-value example under 8 s; every ratio under 2.8.
#include "analysis/analysisrun.h"
#include "analysis/fitparameters.h"
#include "files/fileio.h"
#include "files/inputfiles.h"
#include "floor/mathcalls.h"
#include "run/runinputs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvane::bench {
namespace {

namespace fs = std::filesystem;

const std::string Examples = ORVANE_EXAMPLES;
const std::string ParamFile = Examples + "/temperate-forest.par";
const std::string DriverFile = Examples + "/seattle_2012_2015.drr";
const std::string ExampleObservations = Examples + "/temperate-forest-observations.csv";

struct TProblem {
    std::string Name;
    double Stop = 3650.0;
    std::string Observations;
    std::vector<std::string> Fits;
    std::string Algorithm = "local";
};

const std::vector<std::string> Observed = {"MC", "DOC", "leafC"};

// The inputs of the example's runs from day 1 to `stop`.
TRunInputs Inputs(double stop) {
    auto s = std::make_unique<TModelState>();
    LoadParameters(*s, ParamFile);
    TDriverList lines;
    LoadDriverFile(*s, DriverFile, lines);
    s->Time_Start = 1.0;
    s->Time_Stop = stop;
    s->RunOptions.NormalRun = false;
    s->RunOptions.RepeatDrivers = true;
    s->RunOptions.RepeatDriveTime = 1461.0;
    s->RunOptions.OutputFile = false;
    return MakeRunInputs(*s, lines);
}

std::vector<std::int32_t> ObservedColumns(const TModelState& s) {
    std::vector<std::int32_t> columns;
    for (const std::string& symbol : Observed)
        columns.push_back(s.ModelDef.NumDrive + GetArrayIndex(s, TVarType::vtState, symbol));
    return columns;
}

// The twin's observations: the run with the truth, every 30 days from day 15, each value with
// normal noise of 5 % of its variable's mean over the run (Box-Muller on the raw bits of a
// seeded Mersenne Twister: the same file on every machine).
std::string WriteTwin(const fs::path& folder) {
    const TRunInputs inputs = Inputs(730.0);
    std::vector<TValueTarget> targets;
    const std::vector<std::pair<std::string, double>> truth = {
        {"resp_mic", 0.0205}, {"leafLitterRate", 0.0068}, {"rUDOC", 1.2}};
    std::vector<double> values;
    for (const auto& [symbol, value] : truth) {
        targets.push_back(*FindValueTarget(*inputs.State, symbol));
        values.push_back(value);
    }
    TAnalysisRunner runner(inputs, ObservedColumns(*inputs.State));
    const TRunOutcome outcome = runner.Run(targets, values);
    if (outcome.Failed) throw std::runtime_error("the twin's run: " + outcome.ErrorMessage);
    const TColumnRows& rows = runner.Rows();
    std::mt19937_64 random(2026);
    const auto uniform = [&random] {
        return (static_cast<double>(random() >> 11) + 0.5) * 0x1.0p-53;
    };
    std::vector<double> means(Observed.size(), 0.0);
    for (std::size_t k = 0; k < Observed.size(); ++k) {
        for (std::size_t r = 0; r < rows.Count(); ++r) means[k] += rows.Value(r, k);
        means[k] /= static_cast<double>(rows.Count());
    }
    const fs::path file = folder / "twin-observations.csv";
    std::ofstream out(file);
    out << "time";
    for (const std::string& symbol : Observed) out << "," << symbol;
    out << "\n";
    out.precision(6);
    for (double t = 15.0; t <= 730.0; t += 30.0) {
        std::size_t row = 0;
        while (row < rows.Count() && rows.Time(row) < t) ++row;
        out << t;
        for (std::size_t k = 0; k < Observed.size(); ++k) {
            const double normal =
                std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
            out << "," << rows.Value(row, k) + 0.05 * means[k] * normal;
        }
        out << "\n";
    }
    return file.string();
}

// The floor of one run of the problem at its start values: its exp and log calls alone.
double FloorSeconds(double stop) {
    const TRunInputs inputs = Inputs(stop);
    TAnalysisRunner runner(inputs, ObservedColumns(*inputs.State));
    std::vector<TMathCall> calls;
    calls.reserve(std::size_t{1} << 23);
    RecordMathCalls(&calls);
    const TRunOutcome outcome = runner.Run({}, {});
    RecordMathCalls(nullptr);
    if (outcome.Failed) throw std::runtime_error(outcome.ErrorMessage);
    double best = 1e300;
    for (int repeat = 0; repeat < 5; ++repeat) {
        const auto begin = std::chrono::steady_clock::now();
        double sum = 0.0;
        for (const TMathCall& c : calls)
            sum += c.IsLog ? LibraryLog(c.Argument) : LibraryExp(c.Argument);
        benchmark::DoNotOptimize(sum);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    return best;
}

std::string Quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a command and returns its standard output; throws when it fails.
std::string Output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return out;
}

// The number after "key": at the top of a JSON text.
double JsonNumber(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) throw std::runtime_error("no " + key + " in " + json);
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

std::string RunOptions(const TProblem& problem) {
    std::ostringstream s;
    s << " --params " << Quoted(ParamFile) << " --drivers " << Quoted(DriverFile)
      << " --start 1 --stop " << problem.Stop << " --repeat-drivers 1461 --observations "
      << Quoted(problem.Observations);
    for (const std::string& fit : problem.Fits) s << " --fit " << fit;
    return s.str();
}

void Report(benchmark::State& state, double runs, double seconds, double objective, double floor) {
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    state.counters["runs"] = runs;
    state.counters["wall_s"] = seconds;
    state.counters["objective"] = objective;
    state.counters["floor_ms_per_run"] = 1e3 * floor;
    state.counters["ratio_to_floor"] = seconds / (runs * floor / cores);
}

void BM_Calibrate(benchmark::State& state, const TProblem& problem) {
    const double floor = FloorSeconds(problem.Stop);
    const std::string command = Quoted(ORVANE_RUN) + " calibrate" + RunOptions(problem) +
                                " --algorithm " + problem.Algorithm + " --format json -q";
    double runs = 0.0, objective = 0.0, seconds = 0.0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const std::string json = Output(command);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        runs = JsonNumber(json, "runs");
        objective = JsonNumber(json, "objective");
    }
    Report(state, runs, seconds, objective, floor);
}

bool HasScipy() {
    return std::system(("PYTHONPATH=" + Quoted(ORVANE_PYTHON_DIR) +
                        " /usr/bin/python3 -c 'import scipy, orvane' >/dev/null 2>&1")
                           .c_str()) == 0;
}

void BM_ScipyLeastSquares(benchmark::State& state, const TProblem& problem) {
    const double floor = FloorSeconds(problem.Stop);
    const std::string command = "PYTHONPATH=" + Quoted(ORVANE_PYTHON_DIR) + " /usr/bin/python3 " +
                                Quoted(ORVANE_SCIPY_SCRIPT) + RunOptions(problem);
    double runs = 0.0, objective = 0.0, seconds = 0.0;
    for (auto _ : state) {
        const std::string json = Output(command);
        seconds = JsonNumber(json, "seconds");
        state.SetIterationTime(seconds);
        runs = JsonNumber(json, "runs");
        objective = JsonNumber(json, "objective");
    }
    Report(state, runs, seconds, objective, floor);
}

void Register(const TProblem& problem, bool scipy) {
    const std::string name = problem.Name + "/" + problem.Algorithm;
    benchmark::RegisterBenchmark(("BM_Calibrate/" + name).c_str(), BM_Calibrate, problem)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
    if (scipy && problem.Algorithm == "local")
        benchmark::RegisterBenchmark(("BM_ScipyLeastSquares/" + problem.Name).c_str(),
                                     BM_ScipyLeastSquares, problem)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
}

} // namespace
} // namespace orvane::bench

int main(int argc, char** argv) {
    using namespace orvane::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        const fs::path folder = fs::temp_directory_path() / "orvane-calibration-bench";
        fs::create_directories(folder);
        const std::string twin = WriteTwin(folder);
        const std::vector<std::string> two = {"resp_mic=0.0095:0.038",
                                              "leafLitterRate=0.004:0.016"};
        std::vector<std::string> four = two;
        four.insert(four.end(), {"rUDOC=0.55:2.2", "rootLitterRate=0.0015:0.006"});
        std::vector<std::string> eight = four;
        eight.insert(eight.end(), {"DOCfrac=0.00015:0.0006", "qLeaflitter=35:140",
                                   "kmuptake0_DOC=1.5:6", "q10mortality=1:4"});
        const bool scipy = HasScipy();
        if (!scipy)
            std::cerr << "orvane_calibration_bench: SciPy or the Python module is missing: "
                         "no comparison with SciPy's least_squares\n";
        const std::vector<std::string> twinFits = {"resp_mic=0.0095:0.038",
                                                   "leafLitterRate=0.004:0.016", "rUDOC=0.55:2.2"};
        Register({"twin", 730.0, twin, twinFits, "local"}, scipy);
        Register({"twin", 730.0, twin, twinFits, "global"}, scipy);
        Register({"example-2", 3650.0, ExampleObservations, two, "local"}, scipy);
        Register({"example-4", 3650.0, ExampleObservations, four, "local"}, scipy);
        Register({"example-8", 3650.0, ExampleObservations, eight, "local"}, scipy);
    } catch (const std::exception& e) {
        std::cerr << "orvane_calibration_bench: " << e.what() << "\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
