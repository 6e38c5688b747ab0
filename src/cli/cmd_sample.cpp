// orvane-run sample: the posterior distribution of chosen parameters or initial states given
// observations (docs/uncertainty.md), by DREAM(ZS) chains on every core, from the files, times
// and options of run. The summary with its diagnostics as text, CSV or JSON; --draws-file
// writes every draw kept.
#include "analysis/analysisjob.h"
#include "analysis/posterior.h"
#include "analysis/results.h"
#include "cli/analysiscli.h"
#include "cli/commands.h"
#include "cli/runsetup.h"
#include "cli/textformat.h"
#include "files/atomicfile.h"
#include "files/inputfiles.h"
#include "model/numtext.h"
#include "session/session.h"

#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace orvane::cli {

namespace {

// Samples the posterior distribution of the values named by --fit and prints its summary.
// AddSampleCommand binds the options to a TSampleOptions, and SampleCommand turns them into a
// prepared session, observations and checked settings before any model run starts. The sampling,
// with an optional calibration ahead of it, runs inside a TAnalysisJob that reports through hooks
// and can be interrupted. Its TPosteriorResult then goes to the draws file if one is named and to
// one of three printers, which rely on the parameters, priors and summaries having the same order.
struct TSampleOptions {
    TRunCommandOptions Run;
    TObservationArgs Observations;
    std::vector<std::string> Fits;
    std::vector<std::string> Priors;
    // Zero is passed on as it is and leaves the number of chains to the sampler.
    std::int32_t Chains = 0;
    std::int64_t Draws = 4000;
    // A negative number stands for "not given", since 0 is a meaningful request for no burn-in at
    // all. It is handed on unresolved.
    std::int64_t BurnIn = -1;
    std::int32_t Thin = 1;
    std::int32_t Threads = 0;
    // Signed although the sampler's seed is not, so that a negative number can be recognised and
    // refused.
    std::int64_t Seed = 1;
    bool CalibrateFirst = false;
    std::string DrawsFile;
    std::string Format = "table";
};

// Builds the whole CSV text in memory, one row per draw kept, so that it can be handed to
// WriteWholeFile in one piece.
std::string DrawsCsv(const TPosteriorResult& r) {
    std::ostringstream out;
    out << "chain,draw";
    for (const TFitParameter& q : r.Parameters) out << "," << CsvField(q.Target.Symbol);
    out << ",log_likelihood,log_prior\r\n";
    const std::size_t p = r.Parameters.size();
    // At least 1, because the chain count divides below and a result without chains would
    // otherwise divide by zero.
    const auto chains = static_cast<std::size_t>(std::max(r.Chains, 1));
    for (std::size_t k = 0; k < r.DrawCount(); ++k) {
        // Draws are stored in turns, one from each chain, and both numbers are printed from 1.
        // With 3 chains, k = 4 is chain 4 % 3 + 1 = 2 and draw 4 / 3 + 1 = 2.
        out << k % chains + 1 << "," << k / chains + 1;
        // Draws is one flat array with p values per draw: with p = 2, the second value of draw k =
        // 4 is at 4 * 2 + 1 = 9. Seventeen significant digits are enough to read back the same
        // double.
        for (std::size_t j = 0; j < p; ++j) out << "," << NumberText(r.Draws[k * p + j], 17);
        out << "," << NumberText(r.LogLikelihood[k], 17) << "," << NumberText(r.LogPrior[k], 17)
            << "\r\n";
    }
    return out.str();
}

void PrintTable(const TPosteriorResult& r) {
    std::cout << "Posterior by DREAM(ZS) against observation file \"" << r.ObservationFile
              << "\": " << r.Chains << " chains of " << r.Iterations << " iterations (" << r.BurnIn
              << " of burn-in, thinned by " << r.Thin << "), seed " << r.Seed
              << "\nDraws kept: " << r.DrawCount() << "; runs: " << r.Runs << " in "
              << FormatGeneral(r.Seconds, 3) << " s, " << r.FailedRuns
              << " failed; acceptance rate " << NumberText(r.AcceptanceRate, 3) << "\n"
              << "Ended: " << EndOf(r).Message << "\n\n";
    // The first line is the heading, and each later line has to give its cells in that same order.
    // Rounding to a few digits is for reading; the CSV form keeps full precision.
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"Symbol", "Prior", "Low", "High", "Mean", "Sd", "2.5 %", "Median", "97.5 %",
                     "MAP", "R-hat", "Eff. samples"});
    for (std::size_t j = 0; j < r.Parameters.size(); ++j) {
        const TFitParameter& q = r.Parameters[j];
        // Summary and Priors are indexed by the position of the value in Parameters. The scale
        // goes to PriorName as well, because a uniform prior is uniform on the scale of its
        // bounds.
        const TPosteriorSummary& s = r.Summary[j];
        lines.push_back({q.Target.Symbol, PriorName(r.Priors[j], q.Scale), NumberText(q.Low, 6),
                         NumberText(q.High, 6), NumberText(s.Mean, 6), NumberText(s.Sd, 3),
                         NumberText(s.Q025, 6), NumberText(s.Q50, 6), NumberText(s.Q975, 6),
                         NumberText(s.Map, 6), NumberText(s.RHat, 3),
                         NumberText(s.EffectiveSamples, 4)});
    }
    PrintAligned(lines, 2);
    std::cout << "\nR-hat near 1 (at most 1.1) and 100 or more effective samples per value: the "
                 "chains agree and the quantiles are worth reading (docs/uncertainty.md).\n";
}

// Prints one row per sampled value, with that value's row of the correlation matrix at the end.
// The number of columns therefore depends on the command: 12 fixed ones and one for each value of
// --fit.
void PrintCsv(const TPosteriorResult& r) {
    std::cout << "symbol,prior,low,high,mean,sd,q2_5,median,q97_5,map,r_hat,effective_samples";
    for (const TFitParameter& q : r.Parameters) std::cout << ",corr_" << q.Target.Symbol;
    std::cout << "\r\n";
    const std::size_t p = r.Parameters.size();
    for (std::size_t j = 0; j < p; ++j) {
        const TFitParameter& q = r.Parameters[j];
        const TPosteriorSummary& s = r.Summary[j];
        std::cout << CsvField(q.Target.Symbol) << "," << CsvField(PriorName(r.Priors[j], q.Scale))
                  << "," << NumberText(q.Low, 17) << "," << NumberText(q.High, 17) << ","
                  << NumberText(s.Mean, 17) << "," << NumberText(s.Sd, 17) << ","
                  << NumberText(s.Q025, 17) << "," << NumberText(s.Q50, 17) << ","
                  << NumberText(s.Q975, 17) << "," << NumberText(s.Map, 17) << ","
                  << NumberText(s.RHat, 17) << "," << NumberText(s.EffectiveSamples, 17);
        // The matrix is stored row by row: with p = 3, the correlation of value j = 2 with k = 1
        // is at 2 * 3 + 1 = 7. When the result holds no full p by p matrix, NaN takes each place,
        // so that the rows still have as many fields as the heading.
        for (std::size_t k = 0; k < p; ++k)
            std::cout << ","
                      << NumberText(r.Correlations.size() == p * p ? r.Correlations[j * p + k]
                                                                   : std::nan(""),
                                    17);
        std::cout << "\r\n";
    }
}

// Everything that can be refused is checked before the job starts, so a mistake in an option costs
// no model runs. PrepareRun comes first because the observations and the --fit symbols are looked
// up in the session's state.
int SampleCommand(const TSampleOptions& c) {
    TSession session;
    PrepareRun(session, c.Run, TOutputOptions::None);
    const TObservations observations = ReadObservations(c.Observations, session.State());
    TPosteriorSettings settings;
    settings.Parameters = ParseFitParameters(c.Fits, session.State(), TOptionNaming::CommandLine);
    // Each value starts with a default prior, so Priors has the length and order of Parameters
    // even when --prior names only some of them.
    settings.Priors.assign(settings.Parameters.size(), TPrior{});
    for (const std::string& text : c.Priors) {
        // The text is split at the first equals sign: "X=normal:5:2" gives the symbol X and the
        // prior text "normal:5:2". Without an equals sign the symbol is the whole text, and the
        // test after the search refuses it.
        const std::size_t eq = text.find('=');
        const std::string symbol = text.substr(0, eq);
        std::size_t j = 0;
        while (j < settings.Parameters.size() && settings.Parameters[j].Target.Symbol != symbol)
            ++j;
        if (eq == std::string::npos || j == settings.Parameters.size())
            throw EUsageError("--prior \"" + text +
                              "\": give SYMBOL=normal:MEAN:SD, SYMBOL=lognormal:MEANLOG:SDLOG or "
                              "SYMBOL=uniform for a value of --fit");
        // A second --prior for the same symbol replaces the first.
        settings.Priors[j] = ParsePrior(text.substr(eq + 1), "--prior " + symbol);
    }
    settings.Chains = c.Chains;
    settings.Draws = c.Draws;
    settings.BurnIn = c.BurnIn;
    settings.Thin = c.Thin;
    settings.Threads = c.Threads;
    // The test has to come before the cast below, which would turn -1 into 18446744073709551615
    // without complaint.
    if (c.Seed < 0)
        throw EUsageError("--seed must be a whole number of 0 or more: " + std::to_string(c.Seed));
    settings.Seed = static_cast<std::uint64_t>(c.Seed);
    CheckPosteriorSettings(settings);
    const TRunInputs inputs = session.RunInputs();

    bool interrupted = false;
    TPosteriorResult result;
    {
        // The job is declared after the inputs, observations and settings that its function refers
        // to, so it is destroyed before them. The braces end it before the results are printed.
        TAnalysisJob job(
            "posterior sampling",
            [&](const TAnalysisHooks& hooks) {
                // Worked on as a copy, since the calibration adds starting values to it and the
                // checked settings stay as they were.
                TPosteriorSettings s = settings;
                if (c.CalibrateFirst) {
                    // The calibration gets the same values, bounds and threads; its other settings
                    // keep their defaults. It shares the hooks with the sampling, so both steps
                    // report and can be cancelled in the same way.
                    TCalibrationSettings calibration;
                    calibration.Parameters = s.Parameters;
                    calibration.Threads = s.Threads;
                    const TCalibrationResult best =
                        Calibrate(inputs, observations, calibration, hooks);
                    // The start is given on each value's own scale, in the order of Parameters. If
                    // the calibration found no point, Start stays empty and the sampling goes
                    // ahead without one.
                    if (best.Found)
                        for (std::size_t j = 0; j < s.Parameters.size(); ++j)
                            s.Start.push_back(ToScaled(s.Parameters[j], best.Parameters[j].Best));
                }
                return TAnalysisResult(SamplePosterior(inputs, observations, s, hooks));
            },
            &session);
        // An observation error raised inside the job leaves here as a plain runtime_error with the
        // same message.
        try {
            result = std::get<TPosteriorResult>(RunJob(job, c.Run.Quiet, interrupted));
        } catch (const EObservationError& e) {
            throw std::runtime_error(e.what());
        }
    }
    // Warnings go to the error stream, which keeps CSV or JSON on standard output readable by
    // another program.
    for (const std::string& w : result.Warnings) std::cerr << "orvane-run: warning: " << w << "\n";
    if (!c.DrawsFile.empty()) WriteWholeFile(c.DrawsFile, DrawsCsv(result));
    if (c.Format == "json")
        std::cout << ToJson(PosteriorRecord(result)) << "\n";
    else if (c.Format == "csv")
        PrintCsv(result);
    else
        PrintTable(result);
    // An interrupted sampling has already printed its summary and written its draws by now; just
    // the message and the exit code tell it from a complete one.
    if (interrupted || result.Cancelled) {
        std::cerr << "orvane-run: the sampling was interrupted; the results use the draws so far\n";
        return ExitFailure;
    }
    // Ending without a single draw counts as a failure even when nobody interrupted the sampling.
    return result.DrawCount() > 0 ? 0 : ExitFailure;
}

} // namespace

void AddSampleCommand(CLI::App& app, int& exitCode) {
    auto c = std::make_shared<TSampleOptions>();
    CLI::App* cmd = app.add_subcommand(
        "sample", "The posterior distribution of parameters or initial states given "
                  "observations: DREAM(ZS) chains on every core (docs/uncertainty.md).");
    // The same TOutputOptions value has to be used here and in SampleCommand's call of PrepareRun,
    // so that the options offered are the ones prepared.
    AddRunOptions(*cmd, c->Run, {.InputsRequired = true, .Output = TOutputOptions::None});
    AddObservationOptions(*cmd, c->Observations, true);
    cmd->add_option("--fit", c->Fits,
                    "SYMBOL=LOW:HIGH or SYMBOL=LOW:HIGH:log: a parameter (or else an initial "
                    "state) to sample within its bounds, its prior uniform on that scale unless "
                    "--prior says otherwise (repeatable)")
        ->required();
    cmd->add_option("--prior", c->Priors,
                    "SYMBOL=normal:MEAN:SD or SYMBOL=lognormal:MEANLOG:SDLOG: the prior of a "
                    "value of --fit, truncated to its bounds (repeatable)");
    cmd->add_option("--chains", c->Chains,
                    "Chains (default 0: at least 3, a multiple of the cores)");
    cmd->add_option("--draws", c->Draws,
                    "Draws kept after burn-in and thinning, all chains together (default 4000)");
    cmd->add_option("--burn-in", c->BurnIn,
                    "Iterations of each chain left out at the start (default: as many as it "
                    "keeps)");
    cmd->add_option("--thin", c->Thin, "Keep every Nth iteration after the burn-in (default 1)");
    cmd->add_option("--threads", c->Threads,
                    "Threads that run the model (default 0: one per core)");
    cmd->add_option("--seed", c->Seed, "Seed of the archive and of the proposals (default 1)");
    cmd->add_flag("--calibrate-first", c->CalibrateFirst,
                  "Start the chains around the best point of a least-squares calibration");
    cmd->add_option("--draws-file", c->DrawsFile,
                    "Write every draw kept as CSV: chain, draw, the values, log_likelihood, "
                    "log_prior");
    cmd->add_option("--format,-f", c->Format, "The summary as table (default), csv or json")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    cmd->callback([c, &exitCode] { exitCode = SampleCommand(*c); });
}

} // namespace orvane::cli
