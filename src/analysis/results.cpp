/*
 * Turns the outcome of a calibration, a sensitivity analysis or a posterior sampling into a tree
 * of named values, writes such a tree as JSON text and reads JSON text back into a tree. Each
 * record builder first asks EndOf how the analysis ended, puts that at the head of the record,
 * then adds the settings, the numbers and lastly the warnings; the order of the Add calls is the
 * order of the fields in the JSON. Writing walks the tree recursively, with the depth choosing the
 * line breaks. Reading is a recursive descent that builds its tree through the same Add and
 * Append, and TextField and NumberField then pick out single fields with a default. No state is
 * shared between calls: the reader's position lives in an object made for one parse.
 */
#include "analysis/results.h"

#include "model/numtext.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace orvane {

// ---------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------

TResultValue TResultValue::Numbers(const std::vector<double>& values) {
    TList list;
    // One allocation for the whole list: correlation rows, profile columns and draw rows all pass
    // through here.
    list.reserve(values.size());
    for (const double v : values) list.emplace_back(v);
    return TResultValue(std::move(list));
}

// Returns the value itself so that fields can be chained. A key already present is not looked for:
// a second field of the same name is simply stored after the first, and Find will keep giving the
// first.
TResultValue& TResultValue::Add(std::string key, TResultValue value) {
    // A default-made value is null, not an empty record, so it must come from Record() before a
    // field can be added; otherwise this pointer is null and the call throws.
    auto* record = std::get_if<TRecord>(&FData);
    if (record == nullptr) throw std::logic_error("a field added to a value that is no record");
    record->push_back({std::move(key), std::move(value)});
    return *this;
}

// The same contract as Add, for a list: the value must already hold one, if only an empty one from
// List(), or std::logic_error is raised.
TResultValue& TResultValue::Append(TResultValue value) {
    auto* list = std::get_if<TList>(&FData);
    if (list == nullptr) throw std::logic_error("an item added to a value that is no list");
    list->push_back(std::move(value));
    return *this;
}

// A linear search in the order the fields were added, so the first of two equal keys wins. The
// pointer leads into the record's vector: a later Add to that record may move the entries and
// leave it dangling, so use it before adding more.
const TResultValue* TResultValue::Find(const std::string& key) const {
    const auto* record = std::get_if<TRecord>(&FData);
    if (record == nullptr) return nullptr;
    for (const TResultEntry& e : *record)
        if (e.Key == key) return &e.Value;
    return nullptr;
}

// Goes byte by byte, with short escapes for the quote, the backslash, newline, carriage return and
// tab, and the four-digit form for the other control characters. The surrounding quotes are part
// of the result, so callers add none.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // there and pass as a control character. As unsigned it is 195, and goes out unchanged
            // by the branch below.
            if (static_cast<unsigned char>(c) < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                // The codes here are below 0x20, so the first two hex digits are zero and the
                // byte's two halves give the rest: 0x1B yields 1 and b, thus 001b.
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value) {
    // Infinities and NaN leave here, so only finite values reach the formatting. The record
    // builders count on it: they store NaN for a number that is absent, and it shows as null.
    if (!std::isfinite(value)) return "null";
    // Negative zero compares equal to 0.0, so only its sign bit tells the two apart.
    if (value == 0.0 && std::signbit(value)) return "-0";
    return FormatGeneral(value, 17);
}

namespace {

bool IsRecord(const TResultValue& v) {
    return std::holds_alternative<TResultValue::TRecord>(v.Data());
}

// `depth` 0: the value itself, whose fields stand one a line; 1: a field of it, whose list
// of records has one record a line; deeper: on one line.
void WriteJson(const TResultValue& value, int depth, std::string& out) {
    // The visitor has one overload for each alternative of the value. It holds the output by
    // reference, so the whole recursion appends to one string; the list and record overloads call
    // WriteJson again with the depth one higher.
    struct TWriter {
        int Depth;
        std::string& Out;
        void operator()(std::monostate) const { Out += "null"; }
        void operator()(bool b) const { Out += b ? "true" : "false"; }
        void operator()(std::int64_t n) const { Out += std::to_string(n); }
        void operator()(double d) const { Out += JsonNumber(d); }
        void operator()(const std::string& s) const { Out += JsonString(s); }
        void operator()(const TResultValue::TList& list) const {
            // Only the first item is looked at, so a mixed list is laid out by its front. The test
            // for emptiness must come before front(), which is undefined on an empty list. With
            // depth 1 required, a list of records inside a list's record stays on that record's
            // line.
            const bool lines = Depth == 1 && !list.empty() && IsRecord(list.front());
            Out += "[";
            for (std::size_t k = 0; k < list.size(); ++k) {
                // The separator is written before an item and holds the comma only from the second
                // item on, so no comma trails the last. For a record with a field b holding one
                // record, the inner record stands on its own line, indented by four spaces.
                Out += lines ? (k > 0 ? ",\n    " : "\n    ") : (k > 0 ? ", " : "");
                WriteJson(list[k], Depth + 1, Out);
            }
            Out += lines ? "\n  ]" : "]";
        }
        void operator()(const TResultValue::TRecord& record) const {
            Out += "{";
            for (std::size_t k = 0; k < record.size(); ++k) {
                // Fields of the outermost record get a line each, indented by two spaces; a record
                // further down separates its fields by a comma and a space.
                Out += Depth == 0 ? (k > 0 ? ",\n  " : "\n  ") : (k > 0 ? ", " : "");
                Out += JsonString(record[k].Key) + ": ";
                WriteJson(record[k].Value, Depth + 1, Out);
            }
            // An outermost record without fields got no line break above, so it closes at once as
            // {}.
            Out += Depth == 0 && !record.empty() ? "\n}" : "}";
        }
    };
    std::visit(TWriter{depth, out}, value.Data());
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

// Starting at depth 0 is what gives the outermost record one field a line.
std::string ToJson(const TResultValue& value) {
    std::string out;
    WriteJson(value, 0, out);
    return out;
}

// ---------------------------------------------------------------------------------------
// How an analysis ended
// ---------------------------------------------------------------------------------------

TAnalysisEnd EndOf(const TCalibrationResult& r) {
    if (!r.Found) {
        if (r.Cancelled) return {false, "cancelled before a run of the search succeeded"};
        return {false, r.SearchRuns == 0 ? "the search made no run"
                                         : "every run of the search failed: no best point"};
    }
    // Cancellation is asked before the time limit, so a search with both flags set is reported as
    // cancelled. Both count as no success although a best point is there.
    if (r.Cancelled) return {false, "cancelled: the best point so far"};
    if (r.TimeLimitReached)
        return {false, "the time limit ended the search: the best point so far"};
    // An index outside Starts gives null instead of a read past the end. Both uses below then skip
    // the start's details, and the message is plain "converged".
    const TStartResult* best = r.BestStart < r.Starts.size() ? &r.Starts[r.BestStart] : nullptr;
    if (best != nullptr && !best->Converged)
        return {false, "the search ended before it converged (" + best->StopReason +
                           "): the best point so far"};
    // The stop reason is added in brackets only when it says more than the word itself, so
    // "converged (converged)" cannot appear.
    return {true, "converged" + (best != nullptr && best->StopReason != "converged"
                                     ? " (" + best->StopReason + ")"
                                     : std::string())};
}

// Cancellation outranks failed runs, and some failed runs do not spoil success: 40 runs with 3
// failures end as "done: 40 runs, 3 of them failed". Only when all of them failed is the analysis
// unsuccessful.
TAnalysisEnd EndOf(const TSensitivityResult& r) {
    if (r.Cancelled) return {false, "cancelled after " + Plural(r.Runs, "run", "runs")};
    // Without the test for more than zero runs, 0 failures of 0 runs would count as every run
    // having failed.
    if (r.Runs > 0 && r.FailedRuns == r.Runs)
        return {false, "every run failed or gave an output that is not a number"};
    std::string message = "done: " + Plural(r.Runs, "run", "runs");
    if (r.FailedRuns > 0) message += ", " + std::to_string(r.FailedRuns) + " of them failed";
    return {true, message};
}

// The missing draws are dealt with first, because the messages after it speak of draws. A
// cancelled sampling is never called converged, whatever its diagnostics say.
TAnalysisEnd EndOf(const TPosteriorResult& r) {
    if (r.DrawCount() == 0)
        return {false, r.Cancelled ? "cancelled in the burn-in: no draws" : "no draws"};
    if (r.Cancelled) return {false, "cancelled: the draws so far"};
    // The verdict arrives in Converged; the limits 1.1 and 100 are only words here. If the limits
    // behind the flag change, both messages below must change with them.
    if (!r.Converged)
        return {false, "not converged: some R-hat is above 1.1 or some effective sample size "
                       "below 100; sample longer"};
    return {true, "converged: every R-hat at most 1.1 and every effective sample size 100 or "
                  "more"};
}

// ---------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------

const char* KindName(const TValueTarget& target) {
    return target.Kind == TValueKind::Parameter ? "parameter" : "state";
}

const char* ScaleName(TScale scale) {
    return scale == TScale::Log ? "log" : "linear";
}

TResultValue FitRecord(const TVariableFit& f) {
    TResultValue record = TResultValue::Record();
    record.Add("symbol", f.Variable.Symbol)
        .Add("name", f.Variable.Name)
        .Add("units", f.Variable.Units)
        .Add("n", f.Fit.N)
        .Add("left_out", f.Fit.LeftOut);
    // The statistics come from a table that pairs each key with a pointer to a member of the fit,
    // so the table alone fixes which of them appear, under which key and in which order.
    for (const TFitStatisticField& field : FitStatisticFields)
        record.Add(field.Key, f.Fit.*field.Member);
    return record;
}

namespace {

TResultValue FitList(const std::vector<TVariableFit>& fits) {
    TResultValue list = TResultValue::List();
    for (const TVariableFit& f : fits) list.Append(FitRecord(f));
    return list;
}

// A symbol -> value record of the fitted values.
TResultValue ValuesRecord(const std::vector<TFittedParameter>& parameters,
                          const std::vector<double>& values) {
    // Symbols and values are matched by position, and the shorter of the two vectors ends the
    // loop. A start without values therefore gives an empty record, not an error.
    TResultValue record = TResultValue::Record();
    for (std::size_t j = 0; j < parameters.size() && j < values.size(); ++j)
        record.Add(parameters[j].Parameter.Target.Symbol, values[j]);
    return record;
}

// The builders call this before adding anything else, so success and message lead each result.
void AddEnd(TResultValue& record, const TAnalysisEnd& end) {
    record.Add("success", end.Success).Add("message", end.Message);
}

void AddWarnings(TResultValue& record, const std::vector<std::string>& warnings) {
    TResultValue list = TResultValue::List();
    for (const std::string& w : warnings) list.Append(w);
    record.Add("warnings", std::move(list));
}

} // namespace

// Lists that can be absent or shorter than their partners are filled with NaN or left empty
// instead of being dropped, so the set of top-level fields is the same for a failed search as for
// a converged one.
TResultValue CalibrationRecord(const TCalibrationResult& r) {
    const std::size_t p = r.Parameters.size();
    const TLeastSquaresSummary& s = r.Statistics;
    TResultValue record = TResultValue::Record();
    AddEnd(record, EndOf(r));
    record.Add("observation_file", r.ObservationFile)
        .Add("algorithm", r.Algorithm)
        .Add("seed", static_cast<std::int64_t>(r.Seed))
        .Add("found", r.Found)
        .Add("objective_before", r.StartObjective)
        .Add("objective", r.Objective);
    TResultValue parameters = TResultValue::List();
    for (const TFittedParameter& f : r.Parameters) {
        const TFitParameter& q = f.Parameter;
        TResultValue item = TResultValue::Record();
        item.Add("symbol", q.Target.Symbol)
            .Add("name", q.Target.Name)
            .Add("units", q.Target.Units)
            .Add("kind", KindName(q.Target))
            .Add("scale", ScaleName(q.Scale))
            .Add("low", q.Low)
            .Add("high", q.High)
            .Add("current", q.Current)
            .Add("best", f.Best)
            .Add("standard_error", f.StandardError)
            .Add("at_bound", f.AtBound);
        parameters.Append(std::move(item));
    }
    // The note is empty when the statistics were computed and holds the reason when they were not,
    // so a reader should look at standard_errors_computed before using the errors or the
    // correlations.
    record.Add("parameters", std::move(parameters))
        .Add("standard_errors_computed", s.Computed)
        .Add("statistics_note", s.Computed ? std::string() : s.Reason)
        .Add("residuals", s.Residuals)
        .Add("residual_variance", s.ResidualVariance)
        .Add("condition_number", s.ConditionNumber)
        .Add("ill_conditioned", s.IllConditioned);
    // The matrix is stored flat, row after row, and is cut here into p lists of p numbers: with p
    // = 3, row 1 is the elements 3 to 5. When the statistics were not computed the loop does not
    // run and the list stays empty; when they were, the vector must hold p * p values.
    TResultValue correlations = TResultValue::List();
    for (std::size_t i = 0; i < p && s.Computed; ++i)
        correlations.Append(TResultValue::Numbers(std::vector<double>(
            s.Correlations.begin() + static_cast<std::ptrdiff_t>(i * p),
            s.Correlations.begin() + static_cast<std::ptrdiff_t>((i + 1) * p))));
    record.Add("correlations", std::move(correlations));
    // The profiles: per fitted value its points, each with the other values at its minimum.
    const TProfiles& pr = r.Profiles;
    TResultValue profiles = TResultValue::List();
    for (const TProfile& profile : pr.Profiles) {
        TResultValue values = TResultValue::List();
        TResultValue objectives = TResultValue::List();
        TResultValue others = TResultValue::Record();
        // One column for each fitted value except the profiled one. The test keeps p - 1 from
        // wrapping round to a huge unsigned number when there are no parameters.
        std::vector<std::vector<double>> columns(p > 0 ? p - 1 : 0);
        for (const TProfilePoint& point : profile.Points) {
            values.Append(point.Value);
            objectives.Append(point.Objective);
            // The points are turned from rows into columns. A point with too few other values gets
            // NaN in the gap, so each column stays as long as the list of profiled values and
            // index n means the same point in all of them.
            for (std::size_t k = 0; k < columns.size(); ++k)
                columns[k].push_back(k < point.Others.size() ? point.Others[k] : std::nan(""));
        }
        // Here j runs over all the parameters and k over the columns, and k moves on only when a
        // column is used. With three parameters and number 1 profiled, column 0 belongs to
        // parameter 0 and column 1 to parameter 2.
        for (std::size_t j = 0, k = 0; j < p; ++j)
            if (j != profile.Parameter)
                others.Add(r.Parameters[j].Parameter.Target.Symbol,
                           TResultValue::Numbers(columns[k++]));
        TResultValue item = TResultValue::Record();
        item.Add("symbol", r.Parameters[profile.Parameter].Parameter.Target.Symbol)
            .Add("values", std::move(values))
            .Add("objectives", std::move(objectives))
            .Add("others", std::move(others));
        profiles.Append(std::move(item));
    }
    record.Add("profile_points", static_cast<std::int64_t>(pr.Points))
        .Add("profile_threshold", pr.Threshold)
        .Add("profile_runs", pr.Runs)
        .Add("profiles", std::move(profiles));
    TResultValue terms = TResultValue::List();
    // The loop covers the longer of the two lists, so terms known only before or only after the
    // search still appear. They are paired by position, which needs both lists to name the
    // variables in the same order.
    for (std::size_t v = 0; v < r.TermsAfter.size() || v < r.TermsBefore.size(); ++v) {
        // The term after the search is preferred, so symbol, weights, compared and left_out
        // describe that one where it exists; the missing side of before and after becomes NaN.
        const TObjectiveTerm& t = v < r.TermsAfter.size() ? r.TermsAfter[v] : r.TermsBefore[v];
        TResultValue item = TResultValue::Record();
        item.Add("symbol", t.Variable.Symbol)
            .Add("weights", t.BySd ? "sd" : "variance")
            .Add("before", v < r.TermsBefore.size() ? r.TermsBefore[v].Term : std::nan(""))
            .Add("after", v < r.TermsAfter.size() ? r.TermsAfter[v].Term : std::nan(""))
            .Add("compared", t.Compared)
            .Add("left_out", t.LeftOut);
        terms.Append(std::move(item));
    }
    // best_start is counted from 1 here, to match the "start" number in the entries of "starts":
    // index 0 is written as 1.
    record.Add("terms", std::move(terms))
        .Add("fit_before", FitList(r.FitBefore))
        .Add("fit_after", FitList(r.FitAfter))
        .Add("runs", r.Runs)
        .Add("failed_runs", r.FailedRuns)
        .Add("search_runs", r.SearchRuns)
        .Add("search_failed_runs", r.SearchFailedRuns)
        .Add("seconds", r.Seconds)
        .Add("cancelled", r.Cancelled)
        .Add("time_limit_reached", r.TimeLimitReached)
        .Add("best_start", r.BestStart + 1);
    TResultValue starts = TResultValue::List();
    for (std::size_t k = 0; k < r.Starts.size(); ++k) {
        const TStartResult& st = r.Starts[k];
        TResultValue history = TResultValue::List();
        // Each point of the history is a bare list of two, the run and then the objective, without
        // keys of its own.
        for (const THistoryPoint& h : st.History)
            history.Append(TResultValue(TResultValue::TList{h.Run, h.Objective}));
        TResultValue item = TResultValue::Record();
        item.Add("start", k + 1)
            .Add("started", st.Started)
            .Add("start_values", ValuesRecord(r.Parameters, st.StartValues))
            .Add("best_values", ValuesRecord(r.Parameters, st.BestValues))
            .Add("objective", st.Objective)
            .Add("runs", st.Runs)
            .Add("failed_runs", st.FailedRuns)
            .Add("stop_reason", st.StopReason)
            .Add("converged", st.Converged)
            .Add("history", std::move(history));
        starts.Append(std::move(item));
    }
    record.Add("starts", std::move(starts));
    AddWarnings(record, r.Warnings);
    return record;
}

namespace {

// The head of an effect of a value over its range (Morris, Sobol): the value, its range and
// scale, and the output.
TResultValue RangedEffect(const TSensitivityResult& r, std::size_t parameter,
                          std::size_t response) {
    // Both indices are used unchecked: the effect must point to an existing parameter and response
    // of the same result.
    const TFitParameter& q = r.Parameters[parameter];
    TResultValue item = TResultValue::Record();
    item.Add("parameter", q.Target.Symbol)
        .Add("low", q.Low)
        .Add("high", q.High)
        .Add("scale", ScaleName(q.Scale))
        .Add("output", ResponseName(r.Responses[response]));
    return item;
}

} // namespace

// The settings written depend on the method, and so do the fields of an effect, while runs,
// outputs, effects and warnings are common to all. A reader should look at "method" before asking
// for the rest.
TResultValue SensitivityRecord(const TSensitivityResult& r) {
    const bool local = r.Method == TSensitivityMethod::Local;
    const bool sobol = r.Method == TSensitivityMethod::Sobol;
    TResultValue record = TResultValue::Record();
    AddEnd(record, EndOf(r));
    // Morris is what remains when the method is neither of the other two. A further method would
    // be written as "morris", with its settings, until a branch is added here and in the choice
    // below.
    record.Add("method", local ? "local" : (sobol ? "sobol" : "morris"));
    if (local)
        record.Add("percent", r.Percent);
    else if (sobol)
        record.Add("base_samples", r.BaseSamples).Add("seed", static_cast<std::int64_t>(r.Seed));
    else
        record.Add("trajectories", r.Trajectories)
            .Add("levels", r.Levels)
            .Add("delta", r.Delta)
            .Add("seed", static_cast<std::int64_t>(r.Seed));
    record.Add("runs", r.Runs)
        .Add("failed_runs", r.FailedRuns)
        .Add("seconds", r.Seconds)
        .Add("cancelled", r.Cancelled);
    TResultValue outputs = TResultValue::List();
    for (const TResponse& response : r.Responses) outputs.Append(ResponseName(response));
    // output_means, like output_variances below, carries no symbols of its own; its numbers are to
    // be read against the names in "outputs" by position.
    record.Add("outputs", std::move(outputs))
        .Add("output_means", TResultValue::Numbers(r.OutputMeans));
    if (sobol) record.Add("output_variances", TResultValue::Numbers(r.OutputVariances));
    TResultValue effects = TResultValue::List();
    // The three loops run whatever the method is, and a list without effects adds nothing. Local
    // effects do not use RangedEffect, since they describe a value and its two shifted neighbours
    // instead of a range with a scale.
    for (const TLocalEffect& e : r.Local) {
        TResultValue item = TResultValue::Record();
        item.Add("parameter", r.Parameters[e.Parameter].Target.Symbol)
            .Add("output", ResponseName(r.Responses[e.Response]))
            .Add("value", e.Value)
            .Add("minus", e.Minus)
            .Add("plus", e.Plus)
            .Add("at_value", e.AtValue)
            .Add("at_minus", e.AtMinus)
            .Add("at_plus", e.AtPlus)
            .Add("derivative", e.Derivative)
            .Add("normalised", e.Normalised);
        effects.Append(std::move(item));
    }
    for (const TMorrisEffect& e : r.Morris) {
        TResultValue item = RangedEffect(r, e.Parameter, e.Response);
        item.Add("mu_star", e.Statistics.MuStar)
            .Add("mu", e.Statistics.Mu)
            .Add("sigma", e.Statistics.Sigma)
            .Add("effects", e.Statistics.Effects);
        effects.Append(std::move(item));
    }
    for (const TSobolEffect& e : r.Sobol) {
        const TSobolStatistics& st = e.Statistics;
        TResultValue item = RangedEffect(r, e.Parameter, e.Response);
        item.Add("first", st.First)
            .Add("first_low", st.FirstLow)
            .Add("first_high", st.FirstHigh)
            .Add("total", st.Total)
            .Add("total_low", st.TotalLow)
            .Add("total_high", st.TotalHigh)
            .Add("samples", st.Samples);
        effects.Append(std::move(item));
    }
    record.Add("effects", std::move(effects));
    AddWarnings(record, r.Warnings);
    return record;
}

// The summary is written in any case, and the draws only on request, because they add a row of p +
// 4 numbers for each draw.
TResultValue PosteriorRecord(const TPosteriorResult& r, bool withDraws) {
    TResultValue record = TResultValue::Record();
    AddEnd(record, EndOf(r));
    const std::size_t p = r.Parameters.size();
    record.Add("method", "DREAM(ZS)")
        .Add("observation_file", r.ObservationFile)
        .Add("chains", static_cast<std::int64_t>(r.Chains))
        .Add("iterations", r.Iterations)
        .Add("burn_in", r.BurnIn)
        .Add("thin", static_cast<std::int64_t>(r.Thin))
        .Add("seed", static_cast<std::int64_t>(r.Seed))
        .Add("draws", static_cast<std::int64_t>(r.DrawCount()))
        .Add("acceptance_rate", r.AcceptanceRate)
        .Add("converged", r.Converged);
    TResultValue parameters = TResultValue::List();
    for (std::size_t j = 0; j < p; ++j) {
        const TFitParameter& q = r.Parameters[j];
        // The two branches differ in kind, so the result is a temporary copy whose life the
        // reference extends to the end of the loop body. A parameter without a summary gets the
        // defaults of TPosteriorSummary, so the list still has an entry for each parameter.
        const TPosteriorSummary& s = j < r.Summary.size() ? r.Summary[j] : TPosteriorSummary{};
        TResultValue item = TResultValue::Record();
        item.Add("symbol", q.Target.Symbol)
            .Add("kind", KindName(q.Target))
            .Add("low", q.Low)
            .Add("high", q.High)
            .Add("scale", ScaleName(q.Scale))
            .Add("prior", PriorName(j < r.Priors.size() ? r.Priors[j] : TPrior{}, q.Scale))
            .Add("current", q.Current)
            .Add("mean", s.Mean)
            .Add("sd", s.Sd)
            .Add("q2_5", s.Q025)
            .Add("median", s.Q50)
            .Add("q97_5", s.Q975)
            .Add("map", s.Map)
            .Add("r_hat", s.RHat)
            .Add("effective_samples", s.EffectiveSamples);
        parameters.Append(std::move(item));
    }
    record.Add("parameters", std::move(parameters));
    TResultValue correlations = TResultValue::List();
    // The size is tested before a row is cut, so a matrix that was not filled gives an empty list
    // instead of a read past its end.
    for (std::size_t a = 0; a < p && r.Correlations.size() == p * p; ++a)
        correlations.Append(TResultValue::Numbers(std::vector<double>(
            r.Correlations.begin() + static_cast<std::ptrdiff_t>(a * p),
            r.Correlations.begin() + static_cast<std::ptrdiff_t>((a + 1) * p))));
    record.Add("correlations", std::move(correlations))
        .Add("runs", r.Runs)
        .Add("failed_runs", r.FailedRuns)
        .Add("seconds", r.Seconds)
        .Add("cancelled", r.Cancelled);
    if (withDraws) {
        TResultValue draws = TResultValue::List();
        // At least 1, because the number divides below and zero chains would be a division by
        // zero.
        const std::size_t chains = static_cast<std::size_t>(std::max(r.Chains, 1));
        // The draws of the chains are interleaved, one of each chain in turn. With 3 chains, k = 7
        // gives chain 7 % 3 + 1 = 2 and draw 7 / 3 + 1 = 3, both counted from 1. Draws must hold p
        // values for each k, and LogLikelihood and LogPrior one each.
        for (std::size_t k = 0; k < r.DrawCount(); ++k) {
            std::vector<double> row = {static_cast<double>(k % chains + 1),
                                       static_cast<double>(k / chains + 1)};
            row.insert(row.end(), r.Draws.begin() + static_cast<std::ptrdiff_t>(k * p),
                       r.Draws.begin() + static_cast<std::ptrdiff_t>((k + 1) * p));
            row.push_back(r.LogLikelihood[k]);
            row.push_back(r.LogPrior[k]);
            draws.Append(TResultValue::Numbers(row));
        }
        record.Add("draw_rows", std::move(draws));
    }
    AddWarnings(record, r.Warnings);
    return record;
}

// ---------------------------------------------------------------------------------------
// Reading JSON
// ---------------------------------------------------------------------------------------

namespace {

// A recursive-descent reader over a view of the text, with FAt as the next byte to read. Take and
// Expect skip blanks first, while Word, Hex4 and Number read exactly where they stand. It does not
// recover: the first fault throws out of the whole parse. The text must outlive the reader, but
// the values returned own their strings.
class TJsonReader {
public:
    explicit TJsonReader(std::string_view text) : FText(text) {}

    TResultValue Document() {
        TResultValue value = Value(0);
        // Blanks may follow the value, but nothing else: "1 2" fails here at the 2.
        Blanks();
        if (FAt != FText.size()) Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        // The place is counted in bytes from 1, so characters of several UTF-8 bytes count more
        // than once.
        throw std::invalid_argument("JSON: " + what + " at character " + std::to_string(FAt + 1));
    }
    void Blanks() {
        while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\t' ||
                                      FText[FAt] == '\n' || FText[FAt] == '\r'))
            ++FAt;
    }
    // The blanks stay skipped even when the character is not there, which is harmless between
    // tokens but rules this out inside a string.
    bool Take(char c) {
        Blanks();
        if (FAt < FText.size() && FText[FAt] == c) {
            ++FAt;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("'") + c + "' expected");
    }
    bool Word(std::string_view word) {
        // FAt must not lie beyond the end, or substr throws; near the end it gives a shorter
        // piece, which simply differs from the word. Nothing is consumed without a match, so the
        // words can be tried one after another.
        if (FText.substr(FAt, word.size()) != word) return false;
        FAt += word.size();
        return true;
    }
    unsigned Hex4() {
        // The length is checked once for all four digits, so the loop can read without a check of
        // its own.
        if (FAt + 4 > FText.size()) Fail("a short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = FText[FAt++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                Fail("a bad \\u escape");
        }
        return code;
    }
    // Spreads a code point over one to four bytes, the first telling the length and the others
    // carrying six bits each. For example 0xE9 falls in the second branch and becomes 0xC3 0xA9.
    static void Utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    std::string String() {
        Expect('"');
        std::string out;
        while (true) {
            if (FAt >= FText.size()) Fail("an unterminated string");
            const char c = FText[FAt++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (FAt >= FText.size()) Fail("an unterminated string");
            const char e = FText[FAt++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = Hex4();
                // Characters beyond 0xFFFF are written in JSON as two escapes, a high and a low
                // surrogate, which have to be joined before encoding. D83D and DE00 give 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600, which Utf8 writes as four bytes.
                if (code >= 0xD800 && code < 0xDC00 && Word("\\u")) {
                    const unsigned low = Hex4();
                    if (low >= 0xDC00 && low < 0xE000)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                Utf8(out, code);
                break;
            }
            default:
                Fail("a bad escape");
            }
        }
    }
    // Collects the characters a number may hold without checking their order, then leaves the
    // verdict to the conversion: "1-2" is gathered whole and refused below. A point, an exponent
    // or a later sign makes it a double.
    TResultValue Number() {
        const std::size_t start = FAt;
        bool whole = true;
        if (FAt < FText.size() && FText[FAt] == '-') ++FAt;
        while (FAt < FText.size()) {
            const char c = FText[FAt];
            if (c >= '0' && c <= '9') {
                ++FAt;
            } else if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
                whole = false;
                ++FAt;
            } else {
                break;
            }
        }
        const std::string text(FText.substr(start, FAt - start));
        // Value comes here for whatever it does not recognise, so this is also the message for a
        // stray character or for the bracket after a trailing comma, as in "[1,]".
        if (text.empty() || text == "-") Fail("a value expected");
        // At most 18 characters, so the value is below 10^18 in size and stoll cannot overflow.
        // Whole numbers of 19 characters or more are read as doubles.
        if (whole && text.size() < 19)
            return TResultValue(static_cast<std::int64_t>(std::stoll(text)));
        double value = 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars stops at the first character that does not fit and reports no error for it,
        // so the end has to be compared too. A number out of the range of a double is refused here
        // as well.
        if (error != std::errc() || end != text.data() + text.size()) Fail("a bad number");
        return TResultValue(value);
    }
    TResultValue Value(int depth) {
        // Each nested list or record costs a level of recursion, so the limit keeps a text of
        // endless opening brackets from exhausting the stack. The outermost value has depth 0.
        if (depth > 200) Fail("values nested too deep");
        Blanks();
        if (FAt >= FText.size()) Fail("a value expected");
        const char c = FText[FAt];
        if (c == '{') {
            ++FAt;
            TResultValue record = TResultValue::Record();
            // The empty record is settled before the loop, which demands a key on each round; for
            // the same reason a comma before the closing brace is a fault.
            if (Take('}')) return record;
            do {
                Blanks();
                std::string key = String();
                Expect(':');
                record.Add(std::move(key), Value(depth + 1));
            } while (Take(','));
            Expect('}');
            return record;
        }
        if (c == '[') {
            ++FAt;
            TResultValue list = TResultValue::List();
            if (Take(']')) return list;
            do list.Append(Value(depth + 1));
            while (Take(','));
            Expect(']');
            return list;
        }
        if (c == '"') return TResultValue(String());
        if (Word("true")) return TResultValue(true);
        if (Word("false")) return TResultValue(false);
        if (Word("null")) return TResultValue::Null();
        return Number();
    }

    std::string_view FText;
    std::size_t FAt = 0;
};

} // namespace

TResultValue ParseJson(std::string_view text) {
    return TJsonReader(text).Document();
}

// A field that is null, a number or of some other type gives the default, just like a missing one;
// numbers are not turned into text.
std::string TextField(const TResultValue& record, const std::string& key,
                      const std::string& otherwise) {
    const TResultValue* v = record.Find(key);
    if (v == nullptr) return otherwise;
    if (const auto* text = std::get_if<std::string>(&v->Data())) return *text;
    return otherwise;
}

double NumberField(const TResultValue& record, const std::string& key, double otherwise) {
    const TResultValue* v = record.Find(key);
    if (v == nullptr) return otherwise;
    if (const auto* d = std::get_if<double>(&v->Data())) return *d;
    // The reader stores 5 as a whole number and 5.0 as a double, so both must be accepted for a
    // field meant as a number. Truth values and texts holding digits are not converted and give
    // the default.
    if (const auto* i = std::get_if<std::int64_t>(&v->Data())) return static_cast<double>(*i);
    return otherwise;
}

} // namespace orvane
