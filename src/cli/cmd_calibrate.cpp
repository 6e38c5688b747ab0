// orvane-run calibrate: the values of chosen parameters or initial states that bring a run
// closest to observations (docs/calibration.md), from the files, times and options of run.
// The results as text, CSV or JSON; --save-params writes the parameter file with the best
// values and the total residual.
#include "analysis/analysisjob.h"
#include "analysis/calibration.h"
#include "analysis/results.h"
#include "cli/analysiscli.h"
#include "cli/commands.h"
#include "cli/runsetup.h"
#include "cli/textformat.h"
#include "files/inputfiles.h"
#include "model/numtext.h"
#include "session/session.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>

namespace orvane::cli {

namespace {

// The initial values are the defaults of the command line, and the help texts in
// AddCalibrateCommand repeat them by hand, so the two must be changed together. Seed is signed so
// that CalibrateCommand can see a negative number and refuse it.
struct TCalibrateOptions {
    TRunCommandOptions Run; // the files, times, settings and sets of the runs
    TObservationArgs Observations;
    std::vector<std::string> Fits;
    std::string Algorithm = "local";
    std::int64_t MaxRuns = 500;
    double MaxSeconds = 0.0;
    double Tolerance = 1e-6;
    std::int32_t Starts = 1;
    std::int32_t Profiles = 0;
    std::int32_t Threads = 0;
    std::int64_t Seed = 1;
    std::string SaveParams;
    std::string Format = "table";
};

// The parameter file --save-params names must be one a run may write: in an existing folder,
// not a folder, not one of the run's other inputs.
void CheckSaveParams(const TCalibrateOptions& c) {
    if (c.SaveParams.empty()) return;
    namespace fs = std::filesystem;
    const fs::path out(c.SaveParams);
    std::error_code ec;
    // A bare name such as "best.par" has no parent path, and an empty path is not a folder, so the
    // current folder stands in for it.
    const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
    // With an error code the query does not throw: a folder that cannot be examined is reported
    // like one that does not exist.
    if (!fs::is_directory(folder, ec))
        throw std::runtime_error(
            InFile("parameter file", c.SaveParams, "its folder does not exist"));
    if (fs::is_directory(out, ec))
        throw std::runtime_error(InFile("parameter file", c.SaveParams, "is a folder"));
    // The run's own parameter file is not in this list, so this check does not stop --save-params
    // from naming it.
    std::vector<std::string> inputs = c.Observations.Files;
    inputs.push_back(c.Run.DriverFile);
    // equivalent compares the files, not the spelling of their paths, so "./obs.csv" is recognised
    // as "obs.csv". It needs a file that exists; an output that is still to be created cannot be
    // one of the inputs.
    for (const std::string& input : inputs)
        if (fs::exists(out, ec) && fs::equivalent(out, input, ec))
            throw EUsageError("--save-params \"" + c.SaveParams + "\" is the input file \"" +
                              input + "\"; it would be overwritten");
}

void PrintJson(const TCalibrateOptions& c, const TCalibrationResult& r) {
    TResultValue record = CalibrationRecord(r);
    // The condition is the reverse of `save` in CalibrateCommand and must stay so, or the record
    // would name a file that was not written.
    record.Add("saved_params", c.SaveParams.empty() || !r.Found || r.Cancelled
                                   ? TResultValue::Null()
                                   : TResultValue(c.SaveParams));
    std::cout << ToJson(record) << "\n";
}

// Writes a row per fitted parameter. The two objectives belong to the whole calibration and are
// repeated on each row, so the table stays rectangular: 2 parameters give 11 + 2 + 2 = 15 columns.
void PrintCsv(const TCalibrationResult& r) {
    const std::size_t p = r.Parameters.size();
    std::cout << "symbol,name,units,kind,scale,low,high,current,best,standard_error,at_bound";
    for (const TFittedParameter& f : r.Parameters)
        std::cout << "," << CsvField("corr_" + f.Parameter.Target.Symbol);
    std::cout << ",objective_before,objective\r\n";
    for (std::size_t j = 0; j < p; ++j) {
        const TFittedParameter& f = r.Parameters[j];
        const TFitParameter& q = f.Parameter;
        std::cout << CsvField(q.Target.Symbol) << "," << CsvField(q.Target.Name) << ","
                  << CsvField(q.Target.Units) << "," << KindName(q.Target) << ","
                  << ScaleName(q.Scale) << "," << NumberText(q.Low, 17) << ","
                  << NumberText(q.High, 17) << "," << NumberText(q.Current, 17) << ","
                  << NumberText(f.Best, 17) << "," << NumberText(f.StandardError, 17) << ","
                  << (f.AtBound ? "true" : "false");
        // The correlations are a p by p matrix stored row by row: with 3 parameters, row 1 and
        // column 2 are at 1 * 3 + 2 = 5. Without computed statistics the matrix is not read, and
        // NA fills the cells so that the columns still match the heading.
        for (std::size_t i = 0; i < p; ++i)
            std::cout << ","
                      << (r.Statistics.Computed
                              ? NumberText(r.Statistics.Correlations[j * p + i], 17)
                              : std::string("NA"));
        std::cout << "," << NumberText(r.StartObjective, 17) << "," << NumberText(r.Objective, 17)
                  << "\r\n";
    }
}

// Prints the report for a reader, with rounded numbers; PrintCsv and PrintJson serve other
// programs. `lines` is one buffer that is cleared and refilled for the successive tables, so each
// section must print it before the next clears it.
void PrintTable(const TCalibrateOptions& c, const TSession& session, const TObservations& obs,
                const TCalibrationResult& r) {
    const TModelState& s = session.State();
    const std::size_t p = r.Parameters.size();
    std::cout << "Calibration against observation file \"" << r.ObservationFile
              << "\": " << r.Algorithm << ", " << c.Starts << (c.Starts == 1 ? " start" : " starts")
              << ", seed " << c.Seed << ", days " << FormatGeneral(s.Time_Start, 15) << " to "
              << FormatGeneral(s.Time_Stop, 15) << "\nObservations: " << obs.Summary() << "\n\n";
    std::vector<std::vector<std::string>> lines;
    lines.push_back(
        {"Symbol", "Kind", "Scale", "Units", "Low", "High", "Current", "Best", "Std. error"});
    for (const TFittedParameter& f : r.Parameters) {
        const TFitParameter& q = f.Parameter;
        // The asterisk after a best value is explained by the footnote at the end of the report.
        lines.push_back({q.Target.Symbol, KindName(q.Target), ScaleName(q.Scale), q.Target.Units,
                         NumberText(q.Low, 6), NumberText(q.High, 6), NumberText(q.Current, 6),
                         NumberText(f.Best, 6) + (f.AtBound ? "*" : ""),
                         NumberText(f.StandardError, 3)});
    }
    PrintAligned(lines, 4);
    std::cout << "\nObjective (the total residual): " << NumberText(r.StartObjective, 6)
              << " at the current values, " << NumberText(r.Objective, 6) << " at the best point";
    // BestStart counts from 0. The 1 added here makes the number agree with the Starts table
    // below, where the first start is 1.
    if (r.Starts.size() > 1 && r.Found) std::cout << " (start " << r.BestStart + 1 << ")";
    std::cout << "\nRuns: " << r.Runs << " in " << FormatGeneral(r.Seconds, 3) << " s, "
              << r.SearchRuns << " of them by the search (at most " << c.MaxRuns << "); "
              << r.FailedRuns << " failed\n";
    const TAnalysisEnd end = EndOf(r);
    std::cout << "Ended: " << end.Message << "\n";

    const TLeastSquaresSummary& st = r.Statistics;
    // With a single parameter the matrix would hold just its correlation with itself, so the
    // section is left out.
    if (st.Computed && p > 1) {
        std::cout << "\nCorrelations of the fitted values (condition number "
                  << FormatGeneral(st.ConditionNumber, 3) << "):\n";
        lines.clear();
        // The empty first cell stands above the column of symbols and keeps the headings over
        // their own numbers.
        lines.push_back({""});
        for (const TFittedParameter& f : r.Parameters)
            lines.back().push_back(f.Parameter.Target.Symbol);
        for (std::size_t i = 0; i < p; ++i) {
            lines.push_back({r.Parameters[i].Parameter.Target.Symbol});
            for (std::size_t j = 0; j < p; ++j)
                lines.back().push_back(NumberText(st.Correlations[i * p + j], 3));
        }
        PrintAligned(lines, 1);
    }

    const TProfiles& profiles = r.Profiles;
    if (!profiles.Profiles.empty()) {
        std::cout << "\nProfiles: the objective minimised over the other fitted values, with "
                     "each value held (95 % threshold "
                  << NumberText(profiles.Threshold, 6) << "; " << profiles.Runs << " runs):\n";
        lines.clear();
        lines.push_back({"Symbol", "Value", "Objective", "Within 95 %"});
        for (const TProfile& profile : profiles.Profiles)
            for (const TProfilePoint& point : profile.Points) {
                // A point is marked as the best only when its value and its objective both equal
                // the result's exactly. The comparison has no tolerance, so a point that merely
                // lies close gets no mark.
                const bool best = point.Value == r.Parameters[profile.Parameter].Best &&
                                  point.Objective == r.Objective;
                // A threshold that is not finite gives NA. Otherwise the limit itself counts as
                // within: with a threshold of 12.5, an objective of 12.5 gives yes and 12.6 gives
                // no. A NaN objective fails the comparison and gives no.
                lines.push_back({r.Parameters[profile.Parameter].Parameter.Target.Symbol,
                                 NumberText(point.Value, 6) + (best ? " (best)" : ""),
                                 NumberText(point.Objective, 6),
                                 !std::isfinite(profiles.Threshold)      ? "NA"
                                 : point.Objective <= profiles.Threshold ? "yes"
                                                                         : "no"});
            }
        PrintAligned(lines, 1);
    }

    std::cout << "\nThe observations at the current values and at the best point:\n";
    lines.clear();
    lines.push_back({"Variable", "Symbol", "Weights", "n", "Left out", "Term before", "Term after",
                     "RMSE before", "RMSE after", "NSE before", "NSE after"});
    // The lists for the best point may be shorter than those for the current values, so `after` is
    // tested before they are indexed. Where they end, n and Left out fall back to the counts at
    // the current values and the other cells show NA. FitBefore is indexed without a test and must
    // be as long as TermsBefore.
    for (std::size_t v = 0; v < r.TermsBefore.size(); ++v) {
        const TObjectiveTerm& t = r.TermsBefore[v];
        const bool after = v < r.TermsAfter.size() && v < r.FitAfter.size();
        lines.push_back({t.Variable.Name, t.Variable.Symbol, t.BySd ? "sd" : "variance",
                         std::to_string(after ? r.TermsAfter[v].Compared : t.Compared),
                         std::to_string(after ? r.TermsAfter[v].LeftOut : t.LeftOut),
                         NumberText(t.Term, 6), after ? NumberText(r.TermsAfter[v].Term, 6) : "NA",
                         NumberText(r.FitBefore[v].Fit.Rmse, 6),
                         after ? NumberText(r.FitAfter[v].Fit.Rmse, 6) : "NA",
                         NumberText(r.FitBefore[v].Fit.Nse, 6),
                         after ? NumberText(r.FitAfter[v].Fit.Nse, 6) : "NA"});
    }
    PrintAligned(lines, 3);

    if (r.Starts.size() > 1) {
        std::cout << "\nStarts:\n";
        lines.clear();
        lines.push_back({"Start", "Runs", "Failed", "Objective", "Ended"});
        for (std::size_t k = 0; k < r.Starts.size(); ++k) {
            const TStartResult& sr = r.Starts[k];
            // A start that was not begun has no reason for stopping, so its last cell says "not
            // started".
            lines.push_back({std::to_string(k + 1), std::to_string(sr.Runs),
                             std::to_string(sr.FailedRuns), NumberText(sr.Objective, 6),
                             sr.Started ? sr.StopReason : "not started"});
        }
        PrintAligned(lines, 0);
    }
    // The closing words depend on the outcome: the warning that the errors are rough appears only
    // when statistics were computed and the search did not end in success.
    std::cout << "\n* on a bound. Std. error: approximate, from the Jacobian of the weighted "
                 "residuals (see docs/calibration.md)"
              << (end.Success || !r.Statistics.Computed
                      ? "."
                      : "; the search did not converge, so they are those of the best point so "
                        "far and only rough.")
              << "\n";
}

// Takes the calibration from the input files to the exit code. Everything that can be refused
// beforehand is checked ahead of the job; afterwards the parameter file is saved, the results are
// printed, and the outcome is judged last. An interrupted or failed search thus still prints its
// results before the command returns ExitFailure.
int CalibrateCommand(const TCalibrateOptions& c) {
    TSession session;
    PrepareRun(session, c.Run, TOutputOptions::None);
    const TObservations observations = ReadObservations(c.Observations, session.State());
    TCalibrationSettings settings;
    settings.Parameters = ParseFitParameters(c.Fits, session.State(), TOptionNaming::CommandLine);
    // The option's IsMember check admits three keys. A key added there but unknown to
    // AlgorithmFromKey would run the local search without a message.
    settings.Algorithm = AlgorithmFromKey(c.Algorithm).value_or(TCalibrationAlgorithm::Local);
    settings.MaxRuns = c.MaxRuns;
    settings.MaxSeconds = c.MaxSeconds;
    settings.Tolerance = c.Tolerance;
    settings.Starts = c.Starts;
    settings.ProfilePoints = c.Profiles;
    settings.Threads = c.Threads;
    // This test must precede the cast: -1 would turn into 18446744073709551615 and be taken as a
    // valid seed.
    if (c.Seed < 0)
        throw EUsageError("--seed must be a whole number of 0 or more: " + std::to_string(c.Seed));
    settings.Seed = static_cast<std::uint64_t>(c.Seed);
    CheckCalibrationSettings(settings);
    // Checking the path now means that a mistyped folder is reported at once and not after a
    // search of perhaps hundreds of runs.
    CheckSaveParams(c);
    const TRunInputs inputs = session.RunInputs();

    bool interrupted = false;
    TCalibrationResult result;
    {
        // The function captures the inputs, observations and settings by reference; they are
        // declared before this block, so they are still there when the job is destroyed at its
        // end.
        TAnalysisJob job(
            "calibration",
            [&](const TAnalysisHooks& hooks) {
                return TAnalysisResult(Calibrate(inputs, observations, settings, hooks));
            },
            &session);
        try {
            result = std::get<TCalibrationResult>(RunJob(job, c.Run.Quiet, interrupted));
        } catch (const EObservationError& e) {
            throw std::runtime_error(e.what());
        }
    }
    for (const std::string& w : result.Warnings) std::cerr << "orvane-run: warning: " << w << "\n";

    // A file is written only for a finished search that found a point. A cancelled one may have a
    // best point so far, which is printed but not saved.
    const bool save = !c.SaveParams.empty() && result.Found && !result.Cancelled;
    if (save) {
        // The best values must be in the session before the file is saved from it. Both steps come
        // before the printing, so an error raised while saving ends the command before any output
        // says that the file was written.
        session.ApplyCalibration(result);
        session.SaveParamFileAs(c.SaveParams);
    }
    if (c.Format == "json")
        PrintJson(c, result);
    else if (c.Format == "csv")
        PrintCsv(result);
    else {
        PrintTable(c, session, observations, result);
        if (save)
            std::cout << "Parameter file \"" << c.SaveParams
                      << "\" written with the best values and the total residual "
                      << FormatGeneral(result.Objective, 6) << ".\n";
    }
    // The interruption is tested first, so a search cancelled before it found a point is reported
    // as interrupted and not as one without a successful run. These messages go to standard error
    // and stay out of CSV or JSON output.
    if (interrupted || result.Cancelled) {
        std::cerr << "orvane-run: the calibration was interrupted; the results are those of the "
                     "best point so far"
                  << (c.SaveParams.empty() ? "" : ", and the parameter file was not written")
                  << "\n";
        return ExitFailure;
    }
    if (!result.Found) {
        std::cerr << "orvane-run: the calibration found no point whose run succeeded"
                  << (c.SaveParams.empty() ? "" : "; the parameter file was not written") << "\n";
        return ExitFailure;
    }
    // A search that stopped without converging, but has a point, is worth a warning only: the
    // command still returns 0, and a script must read the message or the results to tell the
    // difference.
    if (const TAnalysisEnd end = EndOf(result); !end.Success)
        std::cerr << "orvane-run: warning: the calibration did not converge: " << end.Message
                  << "\n";
    return 0;
}

} // namespace

// CLI11 writes the parsed values into the fields of `c` and then calls the callback, all after
// this function has returned, which is why the options are shared with the callback and not local.
void AddCalibrateCommand(CLI::App& app, int& exitCode) {
    auto c = std::make_shared<TCalibrateOptions>();
    CLI::App* cmd = app.add_subcommand(
        "calibrate",
        "Fit parameters or initial states to observations: the values within their bounds that "
        "minimise the weighted squared residuals (docs/calibration.md).");
    AddRunOptions(*cmd, c->Run, {.InputsRequired = true, .Output = TOutputOptions::None});
    // The observations are required here, as there is nothing to fit without them.
    AddObservationOptions(*cmd, c->Observations, true);
    cmd->add_option("--fit", c->Fits,
                    "SYMBOL=LOW:HIGH or SYMBOL=LOW:HIGH:log: a parameter (or else an initial "
                    "state) to fit within its bounds, on a linear or logarithmic scale "
                    "(repeatable)")
        ->required();
    cmd->add_option("--algorithm", c->Algorithm,
                    "local (least squares on the residuals, Levenberg-Marquardt: the default), "
                    "bobyqa (BOBYQA on the objective) or global (differential evolution, "
                    "polished by least squares)")
        ->check(CLI::IsMember({"local", "bobyqa", "global"}));
    cmd->add_option("--max-runs", c->MaxRuns,
                    "Runs of the search, shared by the starts (default 500)");
    cmd->add_option("--max-seconds", c->MaxSeconds,
                    "Time limit of the search in seconds (default 0: none)");
    cmd->add_option("--tolerance", c->Tolerance,
                    "A start ends when its steps move every value by less than this fraction of "
                    "its range, or the objective by less than this fraction (default 1e-6)");
    cmd->add_option("--starts", c->Starts,
                    "Starts of the search: the current values, then a Latin hypercube from the "
                    "seed (default 1)");
    cmd->add_option("--threads", c->Threads,
                    "Threads that run the starts (default 0: one per core)");
    cmd->add_option("--seed", c->Seed, "Seed of the starts and of the global search (default 1)");
    cmd->add_option("--profiles", c->Profiles,
                    "After the search, the profile of each fitted value at N points across its "
                    "range: the objective minimised over the other values (default 0: none)")
        ->type_name("N");
    cmd->add_option("--save-params", c->SaveParams,
                    "Write the parameter file (whole or not at all) with the best values and the "
                    "total residual");
    // CalibrateCommand tests for json and csv and prints the table for anything else, so a new
    // format needs a branch there as well as a name in this list.
    cmd->add_option("--format,-f", c->Format,
                    "table (6 significant digits), csv or json (17 significant digits: every bit "
                    "of every value)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    cmd->callback([c, &exitCode] { exitCode = CalibrateCommand(*c); });
}

} // namespace orvane::cli
