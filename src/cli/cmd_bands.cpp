// orvane-run bands: prediction bands of chosen series from the runs of a sample of parameter
// sets (a CSV with a column per symbol, such as the draws file of orvane-run sample), with the
// files, times and options of run: per row time, the 2.5, 25, 50, 75 and 97.5 % quantiles of
// each series over the runs (docs/uncertainty.md).
#include "analysis/analysisjob.h"
#include "analysis/bands.h"
#include "cli/analysiscli.h"
#include "cli/commands.h"
#include "cli/runsetup.h"
#include "cli/textformat.h"
#include "files/atomicfile.h"
#include "files/observations.h"
#include "model/numtext.h"
#include "session/session.h"

#include <iostream>
#include <memory>
#include <sstream>

namespace orvane::cli {

namespace {

// The defaults hold for options that are not given: an empty Output sends the bands to standard
// output, and 0 threads means one per core.
struct TBandsOptions {
    TRunCommandOptions Run;
    std::string Samples;
    std::vector<std::string> Responses;
    std::string Output;
    std::int32_t Threads = 0;
};

// Blanks and a carriage return are trimmed before the quotes are taken off, so a quoted cell is
// recognised at the end of a CRLF line and blanks inside the quotes survive. The line is cut at
// the commas first, without regard to quotes.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) {
        while (!field.empty() && (field.back() == '\r' || field.back() == ' ')) field.pop_back();
        while (!field.empty() && field.front() == ' ') field.erase(field.begin());
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
            field = field.substr(1, field.size() - 2);
        fields.push_back(field);
    }
    return fields;
}

// The samples file: a heading per column, then a parameter set per line. The columns of a
// draws file that are not values (chain, draw, log_likelihood, log_prior) are left out.
void ReadSamples(const std::string& file, const TModelState& state, TBandsSettings& settings) {
    // The targets and values are appended to `settings`, which must come in without any.
    const std::optional<std::string> text = ReadWholeFile(file);
    if (!text) throw std::runtime_error(InFile("samples file", file, "cannot be read"));
    std::istringstream in(*text);
    std::string line;
    if (!std::getline(in, line)) throw std::runtime_error(InFile("samples file", file, "is empty"));
    const std::vector<std::string> headings = Fields(line);
    // `used` holds the column of each target, in the order of settings.Targets. With the headings
    // chain, draw, A, B it becomes 2, 3, and the values of A and B are read from those columns.
    std::vector<std::size_t> used;
    for (std::size_t k = 0; k < headings.size(); ++k) {
        const std::string& h = headings[k];
        if (h == "chain" || h == "draw" || h == "log_likelihood" || h == "log_prior") continue;
        const std::optional<TValueTarget> target = FindValueTarget(state, h);
        if (!target)
            throw std::runtime_error(InFile("samples file", file,
                                            "line 1: \"" + h +
                                                "\" is neither a parameter nor a state "
                                                "(symbols are case-sensitive)"));
        settings.Targets.push_back(*target);
        used.push_back(k);
    }
    if (used.empty())
        throw std::runtime_error(
            InFile("samples file", file, "line 1: no column names a parameter or a state"));
    std::int64_t number = 1;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line == "\r") continue;
        const std::vector<std::string> fields = Fields(line);
        // This check must come before the loop below, which indexes `fields` by heading position.
        if (fields.size() != headings.size())
            throw std::runtime_error(InFile("samples file", file,
                                            "line " + std::to_string(number) + " has " +
                                                std::to_string(fields.size()) + " fields, not " +
                                                std::to_string(headings.size())));
        for (const std::size_t k : used) {
            double value = 0.0;
            if (!TryStrToFloat(fields[k], value) || !std::isfinite(value))
                throw std::runtime_error(InFile("samples file", file,
                                                "line " + std::to_string(number) + ": \"" +
                                                    fields[k] + "\" of " + headings[k] +
                                                    " is not a number"));
            // The sets lie one after another in a flat list, in target order: with 2 targets, set
            // 1 (counting from 0) fills places 2 and 3. Since any bad cell raises an error, no set
            // is left half filled.
            settings.Samples.push_back(value);
        }
    }
    if (settings.Samples.empty())
        throw std::runtime_error(InFile("samples file", file, "holds no parameter set"));
}

std::string BandsCsv(const TBandsResult& r) {
    std::ostringstream out;
    out << "time";
    // These names must match the order of the quantiles in the result, and their number must equal
    // BandQuantileCount, or headings and values no longer line up.
    const char* names[] = {"q2.5", "q25", "q50", "q75", "q97.5"};
    for (const TColumnEntry& e : r.Series)
        for (const char* q : names) out << "," << CsvField(e.Symbol + " " + q);
    out << "\r\n";
    const std::size_t m = r.Series.size();
    for (std::size_t i = 0; i < r.Times.size(); ++i) {
        out << NumberText(r.Times[i], 17);
        // The quantiles are stored by time, then series, then quantile. With 2 series and 5
        // quantiles, time 1, series 0, quantile 2 is at (1 * 2 + 0) * 5 + 2 = 12. Seventeen
        // significant digits let a double be read back exactly.
        for (std::size_t s = 0; s < m; ++s)
            for (std::size_t q = 0; q < BandQuantileCount; ++q)
                out << "," << NumberText(r.Quantiles[(i * m + s) * BandQuantileCount + q], 17);
        out << "\r\n";
    }
    return out.str();
}

// PrepareRun comes first because the headings of the samples and the responses are looked up in
// the session's model state. All the settings are read before the job starts, so a misspelt symbol
// ends the command before the ensemble is run.
int BandsCommand(const TBandsOptions& c) {
    TSession session;
    PrepareRun(session, c.Run, TOutputOptions::None);
    TBandsSettings settings;
    ReadSamples(c.Samples, session.State(), settings);
    const TColumnCatalogue catalogue(session.State());
    for (const std::string& text : c.Responses) {
        const TColumnEntry* entry = catalogue.Find(text);
        if (entry == nullptr)
            throw EUsageError("--response " + text +
                              ": not a driver, state or process of the model");
        settings.Series.push_back(*entry);
    }
    settings.Threads = c.Threads;
    CheckThreads(settings.Threads, TOptionNaming::CommandLine);
    const TRunInputs inputs = session.RunInputs();
    bool interrupted = false;
    TBandsResult result;
    {
        // The job's function holds `inputs` and `settings` by reference, so both are declared
        // outside this block and outlive the job.
        TAnalysisJob job(
            "prediction bands",
            [&](const TAnalysisHooks& hooks) {
                return TAnalysisResult(PredictionBands(inputs, settings, hooks));
            },
            &session);
        result = std::get<TBandsResult>(RunJob(job, c.Run.Quiet, interrupted));
    }
    for (const std::string& w : result.Warnings) std::cerr << "orvane-run: warning: " << w << "\n";
    const std::string csv = BandsCsv(result);
    if (c.Output.empty())
        std::cout << csv;
    else
        WriteWholeFile(c.Output, csv);
    // What an interrupted analysis returned has been written by now; the exit code alone tells the
    // caller that it is incomplete.
    if (interrupted || result.Cancelled) return ExitFailure;
    // One successful run is enough: 99 failures in 100 runs still end with 0, 100 failures with
    // ExitFailure.
    return result.Runs > result.FailedRuns ? 0 : ExitFailure;
}

} // namespace

// The options bind to fields of `c` and the callback runs during parsing, after this function has
// returned. The callback's copy of the shared pointer keeps the fields alive until then;
// `exitCode` is held by reference and must live as long.
void AddBandsCommand(CLI::App& app, int& exitCode) {
    auto c = std::make_shared<TBandsOptions>();
    CLI::App* cmd = app.add_subcommand(
        "bands", "Prediction bands: the 2.5, 25, 50, 75 and 97.5 % quantiles of series over the "
                 "runs of a sample of parameter sets (docs/uncertainty.md).");
    AddRunOptions(*cmd, c->Run, {.InputsRequired = true, .Output = TOutputOptions::None});
    cmd->add_option("--samples", c->Samples,
                    "A CSV file with a column per parameter or state symbol and a parameter set "
                    "per line, such as the draws file of sample")
        ->required();
    cmd->add_option("--response", c->Responses,
                    "A driver, state or process by symbol or output file name (repeatable)")
        ->required();
    cmd->add_option("--output", c->Output, "The CSV file of the bands (default: standard output)");
    cmd->add_option("--threads", c->Threads,
                    "Threads that run the model (default 0: one per core)");
    cmd->callback([c, &exitCode] { exitCode = BandsCommand(*c); });
}

} // namespace orvane::cli
