// orvane-run sensitivity: how chosen outputs respond to chosen parameters or initial states,
// by local moves of +-p % or by Morris elementary effects over the values' ranges
// (docs/calibration.md), from the files, times and options of run.
#include "analysis/analysisjob.h"
#include "analysis/results.h"
#include "analysis/sensitivity.h"
#include "cli/analysiscli.h"
#include "cli/commands.h"
#include "cli/runsetup.h"
#include "cli/textformat.h"
#include "model/numtext.h"
#include "session/session.h"

#include <iostream>
#include <memory>
#include <optional>

namespace orvane::cli {

namespace {

// Measures how model outputs respond to changes in chosen parameters or initial states, by local
// moves, Morris screening or Sobol indices. AddSensitivityCommand binds the options to a
// TSensitivityOptions; SensitivityCommand turns them into a prepared session, optional
// observations and checked settings, and runs the analysis in a TAnalysisJob. The
// TSensitivityResult holds one list of effects per method, and the printers read the list that
// belongs to the method used. Each effect names its parameter and its output by index into the
// result's own lists.
struct TSensitivityOptions {
    TRunCommandOptions Run; // the files, times, settings and sets of the runs
    std::string Method = "local";
    std::vector<std::string> Fits;
    std::vector<std::string> Responses;
    TObservationArgs Observations;
    double Percent = 10.0;
    std::int32_t Trajectories = 10;
    // Used by Sobol only. The number of runs grows with the number of values as well: 512 base
    // samples and 3 values need 512 * (3 + 2) = 2560 runs.
    std::int32_t BaseSamples = 512;
    std::int32_t Bootstrap = 1000;
    std::int32_t Levels = 4;
    std::int32_t Threads = 0;
    // Kept signed so that a negative seed can be refused instead of wrapping round to a huge one.
    std::int64_t Seed = 1;
    std::string Format = "table";
};

// Writes 10.0 as "10 %" and 2.5 as "2.5 %". The sign is left to the caller, which puts - or + in
// front.
std::string PercentText(double percent) {
    return FormatGeneral(percent, 6) + " %";
}

// Prints one line for each pair of a moved value and an output. The percentage comes from the
// command's options, the runs and seconds from the result.
void PrintLocalTable(const TSensitivityOptions& c, const TSensitivityResult& r) {
    std::cout << "Local sensitivity: each value moved by -" << PercentText(c.Percent) << " and +"
              << PercentText(c.Percent) << ", " << r.Runs << " runs in "
              << FormatGeneral(r.Seconds, 3) << " s\n\n";
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"Value", "Output", "At value", "At -" + PercentText(c.Percent),
                     "At +" + PercentText(c.Percent), "Derivative", "Normalised"});
    // The value's symbol and its unmoved value share the first cell. The normalised figure allows
    // outputs in different units to be compared: an output that goes evenly from 10 to 10.5 while
    // the value rises by 10 % has 5 % / 10 % = 0.5.
    for (const TLocalEffect& e : r.Local)
        lines.push_back({r.Parameters[e.Parameter].Target.Symbol + " = " + NumberText(e.Value, 6),
                         ResponseName(r.Responses[e.Response]), NumberText(e.AtValue, 6),
                         NumberText(e.AtMinus, 6), NumberText(e.AtPlus, 6),
                         NumberText(e.Derivative, 6), NumberText(e.Normalised, 4)});
    PrintAligned(lines, 2);
    std::cout << "\nDerivative: output units per unit of the value. Normalised: the output's "
                 "change in percent per percent of the value.\n";
}

// Prints one line for each pair of a value and an output. Trajectories, levels and seed are
// repeated from the options, while the step size is taken from the result, where the analysis left
// it.
void PrintMorrisTable(const TSensitivityOptions& c, const TSensitivityResult& r) {
    std::cout << "Morris screening: " << c.Trajectories << " trajectories on " << c.Levels
              << " levels (each move " << FormatGeneral(r.Delta, 4) << " of a range), seed "
              << c.Seed << ", " << r.Runs << " runs in " << FormatGeneral(r.Seconds, 3) << " s\n\n";
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"Value", "Range", "Output", "mu*", "mu", "sigma", "Effects"});
    // Two effects of +2 and -2 give mu = 0 but mu* = 2, so a small mu beside a large mu* means an
    // output that rises in one part of the ranges and falls in another.
    for (const TMorrisEffect& e : r.Morris) {
        const TFitParameter& q = r.Parameters[e.Parameter];
        // The bounds are printed as plain values; the suffix tells that the range between them is
        // covered on a log scale.
        lines.push_back({q.Target.Symbol,
                         NumberText(q.Low, 6) + " to " + NumberText(q.High, 6) +
                             (q.Scale == TScale::Log ? " (log)" : ""),
                         ResponseName(r.Responses[e.Response]), NumberText(e.Statistics.MuStar, 4),
                         NumberText(e.Statistics.Mu, 4), NumberText(e.Statistics.Sigma, 4),
                         std::to_string(e.Statistics.Effects)});
    }
    // The number passed with the lines equals the count of text columns in front of the figures:
    // three here and in the Sobol table, two in the local one.
    PrintAligned(lines, 3);
    std::cout << "\nmu*, mu, sigma: the mean of the absolute elementary effects, their mean and "
                 "their standard deviation, in output units per whole range of the value.\n";
}

// Prints one line for each pair of a value and an output, with both indices and their intervals.
// The base samples, resamples and seed come from the options, so the heading is enough to repeat
// the analysis with the same inputs.
void PrintSobolTable(const TSensitivityOptions& c, const TSensitivityResult& r) {
    std::cout << "Sobol indices: " << c.BaseSamples << " base samples (Saltelli's design, "
              << r.Runs << " runs in " << FormatGeneral(r.Seconds, 3) << " s), 95 % intervals from "
              << c.Bootstrap << " bootstrap resamples, seed " << c.Seed << "\n\n";
    std::vector<std::vector<std::string>> lines;
    // Two columns carry the same heading; each interval belongs to the index on its left.
    lines.push_back({"Value", "Range", "Output", "First order", "95 % interval", "Total",
                     "95 % interval", "Samples"});
    // Uses the same three digits as the indices themselves, so that an index and its bounds can be
    // compared by eye.
    const auto interval = [](double low, double high) {
        return NumberText(low, 3) + " to " + NumberText(high, 3);
    };
    // The gap between the two indices is the part due to interactions: a first-order index of 0.3
    // with a total of 0.5 leaves 0.2 of the variance to combinations with other values.
    for (const TSobolEffect& e : r.Sobol) {
        const TFitParameter& q = r.Parameters[e.Parameter];
        const TSobolStatistics& st = e.Statistics;
        lines.push_back({q.Target.Symbol,
                         NumberText(q.Low, 6) + " to " + NumberText(q.High, 6) +
                             (q.Scale == TScale::Log ? " (log)" : ""),
                         ResponseName(r.Responses[e.Response]), NumberText(st.First, 3),
                         interval(st.FirstLow, st.FirstHigh), NumberText(st.Total, 3),
                         interval(st.TotalLow, st.TotalHigh), std::to_string(st.Samples)});
    }
    PrintAligned(lines, 3);
    std::cout << "\nFirst order: the share of the output's variance over the ranges that the "
                 "value carries alone; total: with its interactions (Jansen's estimators).\n";
}

// Each method has its own heading and columns, so a reader has to know the method before reading
// the fields. The first two branches return when they are done, which leaves the code at the end
// to Morris.
void PrintCsv(const TSensitivityResult& r) {
    if (r.Method == TSensitivityMethod::Sobol) {
        std::cout << "parameter,low,high,scale,output,first,first_low,first_high,total,total_low,"
                     "total_high,samples\r\n";
        // Numbers are written with 17 significant digits, enough to read back the same double, and
        // text fields go through CsvField. The order of the fields has to follow the heading
        // above.
        for (const TSobolEffect& e : r.Sobol) {
            const TFitParameter& q = r.Parameters[e.Parameter];
            const TSobolStatistics& st = e.Statistics;
            std::cout << CsvField(q.Target.Symbol) << "," << NumberText(q.Low, 17) << ","
                      << NumberText(q.High, 17) << "," << ScaleName(q.Scale) << ","
                      << CsvField(ResponseName(r.Responses[e.Response])) << ","
                      << NumberText(st.First, 17) << "," << NumberText(st.FirstLow, 17) << ","
                      << NumberText(st.FirstHigh, 17) << "," << NumberText(st.Total, 17) << ","
                      << NumberText(st.TotalLow, 17) << "," << NumberText(st.TotalHigh, 17) << ","
                      << st.Samples << "\r\n";
        }
        return;
    }
    if (r.Method == TSensitivityMethod::Local) {
        std::cout << "parameter,output,value,minus,plus,at_value,at_minus,at_plus,derivative,"
                     "normalised\r\n";
        // Besides the outputs, these rows hold the two moved values themselves, minus and plus,
        // which the table leaves out.
        for (const TLocalEffect& e : r.Local)
            std::cout << CsvField(r.Parameters[e.Parameter].Target.Symbol) << ","
                      << CsvField(ResponseName(r.Responses[e.Response])) << ","
                      << NumberText(e.Value, 17) << "," << NumberText(e.Minus, 17) << ","
                      << NumberText(e.Plus, 17) << "," << NumberText(e.AtValue, 17) << ","
                      << NumberText(e.AtMinus, 17) << "," << NumberText(e.AtPlus, 17) << ","
                      << NumberText(e.Derivative, 17) << "," << NumberText(e.Normalised, 17)
                      << "\r\n";
        return;
    }
    std::cout << "parameter,low,high,scale,output,mu_star,mu,sigma,effects\r\n";
    // Low and high are the bounds as plain values here too; the scale has a field of its own
    // instead of the table's suffix.
    for (const TMorrisEffect& e : r.Morris) {
        const TFitParameter& q = r.Parameters[e.Parameter];
        std::cout << CsvField(q.Target.Symbol) << "," << NumberText(q.Low, 17) << ","
                  << NumberText(q.High, 17) << "," << ScaleName(q.Scale) << ","
                  << CsvField(ResponseName(r.Responses[e.Response])) << ","
                  << NumberText(e.Statistics.MuStar, 17) << "," << NumberText(e.Statistics.Mu, 17)
                  << "," << NumberText(e.Statistics.Sigma, 17) << "," << e.Statistics.Effects
                  << "\r\n";
    }
}

void PrintJson(const TSensitivityResult& r) {
    std::cout << ToJson(SensitivityRecord(r)) << "\n";
}

// Prepares and checks everything before the first model run. PrepareRun has to come first, since
// the observations, the --fit symbols and the columns for --response are all resolved against the
// session's state.
int SensitivityCommand(const TSensitivityOptions& c) {
    TSession session;
    PrepareRun(session, c.Run, TOutputOptions::None);
    // Stays empty when no observation file is given, which is allowed: only the response
    // "objective" needs observations.
    std::optional<TObservations> observations;
    if (!c.Observations.Files.empty())
        observations = ReadObservations(c.Observations, session.State());
    TSensitivitySettings settings;
    // The parser has already limited the method to three names, so whatever is left at the end is
    // local.
    settings.Method = c.Method == "morris"  ? TSensitivityMethod::Morris
                      : c.Method == "sobol" ? TSensitivityMethod::Sobol
                                            : TSensitivityMethod::Local;
    settings.BaseSamples = c.BaseSamples;
    settings.Bootstrap = c.Bootstrap;
    // A bare SYMBOL is a valid --fit for the local method, which moves a value by a percentage of
    // itself and needs no range; the sample command, in contrast, asks for bounds.
    settings.Parameters =
        ParseFitParameters(c.Fits, session.State(), TOptionNaming::CommandLine, false);
    // Built from the prepared state, so a response can be matched with the columns of this very
    // run.
    const TColumnCatalogue catalogue(session.State());
    std::vector<std::string> responses = c.Responses;
    // The default response is added to a copy, as the options are constant. Without --response and
    // without observations the list stays empty and goes to the check below like that.
    if (responses.empty() && observations) responses.push_back("objective");
    for (const std::string& text : responses)
        settings.Responses.push_back(ParseResponse(text, catalogue, TOptionNaming::CommandLine));
    settings.Percent = c.Percent;
    settings.Trajectories = c.Trajectories;
    settings.Levels = c.Levels;
    settings.Threads = c.Threads;
    // Refused before the conversion to unsigned, where -1 would become 18446744073709551615.
    if (c.Seed < 0)
        throw EUsageError("--seed must be a whole number of 0 or more: " + std::to_string(c.Seed));
    settings.Seed = static_cast<std::uint64_t>(c.Seed);
    // Told whether there are observations, because the settings alone do not show it and a
    // response may depend on them. It runs after the last setting is filled in and before the job
    // starts.
    CheckSensitivitySettings(settings, observations.has_value());
    const TRunInputs inputs = session.RunInputs();

    bool interrupted = false;
    TSensitivityResult result;
    {
        // The function holds its settings, inputs and observations by reference, and the job is
        // declared after them so that it ends first. The braces finish it before the printing
        // begins.
        TAnalysisJob job(
            "sensitivity analysis",
            [&](const TAnalysisHooks& hooks) {
                // A null pointer tells the analysis that there are no observations; otherwise the
                // pointer refers into the optional above, which outlives the job.
                return TAnalysisResult(
                    Sensitivity(inputs, observations ? &*observations : nullptr, settings, hooks));
            },
            &session);
        // The result is taken out as the type this analysis returns. An observation error is
        // passed on as a runtime_error with its message unchanged.
        try {
            result = std::get<TSensitivityResult>(RunJob(job, c.Run.Quiet, interrupted));
        } catch (const EObservationError& e) {
            throw std::runtime_error(e.what());
        }
    }
    // Sent to the error stream, so that redirected CSV or JSON output holds nothing but the
    // results.
    for (const std::string& w : result.Warnings) std::cerr << "orvane-run: warning: " << w << "\n";
    // The format is decided first, then the table by the method recorded in the result. JSON and
    // CSV need the result alone, while the tables also take the options for their headings.
    if (c.Format == "json")
        PrintJson(result);
    else if (c.Format == "csv")
        PrintCsv(result);
    else if (result.Method == TSensitivityMethod::Local)
        PrintLocalTable(c, result);
    else if (result.Method == TSensitivityMethod::Sobol)
        PrintSobolTable(c, result);
    else
        PrintMorrisTable(c, result);
    // Checked after printing, so the effects from the runs already done are still shown. Either
    // sign of an interruption, from RunJob or in the result, gives the failing exit code.
    if (interrupted || result.Cancelled) {
        std::cerr << "orvane-run: the sensitivity analysis was interrupted; the results use the "
                     "runs done\n";
        return ExitFailure;
    }
    return 0;
}

} // namespace

void AddSensitivityCommand(CLI::App& app, int& exitCode) {
    // Shared with the callback, which runs after this function has returned and needs the fields
    // that the options were bound to.
    auto c = std::make_shared<TSensitivityOptions>();
    CLI::App* cmd = app.add_subcommand(
        "sensitivity", "How outputs respond to parameters or initial states: local moves of "
                       "+-p %, Morris elementary effects or Sobol indices "
                       "(docs/calibration.md).");
    AddRunOptions(*cmd, c->Run, {.InputsRequired = true, .Output = TOutputOptions::None});
    cmd->add_option("--method", c->Method,
                    "local (each value moved by -p % and +p %, the default), morris "
                    "(elementary effects over the values' ranges) or sobol (first-order and "
                    "total indices over the ranges)")
        ->check(CLI::IsMember({"local", "morris", "sobol"}));
    cmd->add_option("--fit", c->Fits,
                    "SYMBOL (local), or SYMBOL=LOW:HIGH or SYMBOL=LOW:HIGH:log (morris): a "
                    "parameter (or else an initial state) to move (repeatable)")
        ->required();
    cmd->add_option("--response", c->Responses,
                    "SYMBOL (its final value), SYMBOL:final, SYMBOL:mean (its mean over the rows "
                    "of the run) or objective (needs --observations) (repeatable; default: "
                    "objective when --observations is given)");
    // Passed false where the sample command passes true: observations can be left out here.
    AddObservationOptions(*cmd, c->Observations, false);
    cmd->add_option("--percent", c->Percent,
                    "local: the move in percent of the value (default 10)");
    cmd->add_option("--trajectories", c->Trajectories,
                    "morris: the number of trajectories (default 10)");
    cmd->add_option("--levels", c->Levels, "morris: the levels of the grid, even (default 4)");
    cmd->add_option("--base-samples", c->BaseSamples,
                    "sobol: N, the base samples of Saltelli's design: N (p + 2) runs (default "
                    "512)");
    // The resamples serve the intervals only, and reuse the runs already made, so this number does
    // not enter the count N (p + 2).
    cmd->add_option("--bootstrap", c->Bootstrap,
                    "sobol: the bootstrap resamples of the indices' 95 % intervals (default "
                    "1000; 0: none)");
    cmd->add_option("--threads", c->Threads,
                    "Threads that run the model (default 0: one per core)");
    cmd->add_option("--seed", c->Seed,
                    "morris: the seed of the trajectories; sobol: of the bootstrap (default 1)");
    // The check is what allows SensitivityCommand to print a table for whatever is neither json
    // nor csv.
    cmd->add_option("--format,-f", c->Format,
                    "table (a few significant digits), csv or json (17 significant digits)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    cmd->callback([c, &exitCode] { exitCode = SensitivityCommand(*c); });
}

} // namespace orvane::cli
