/*
 * Builds, writes and checks the JSON side file that tells how an output file was made, and turns
 * run options into named values and back. One table of option names drives both directions, so the
 * two cannot drift apart. WriteProvenance joins the smaller records into one, turns it into text
 * and writes it under the name ProvenanceFileName gives. CheckProvenance goes the other way: it
 * finds the file by the same name, parses it, hashes the input files again and compares them with
 * the stored checksums. Nothing here keeps state between calls.
 */
#include "session/provenance.h"

#include "files/atomicfile.h"
#include "files/sha256.h"
#include "model/numtext.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#ifndef ORVANE_VERSION
// Stands in when the build does not define a version.
#define ORVANE_VERSION "0.0.0"
#endif

namespace orvane {

namespace {

// Each run option with the name it has in side files and projects.
struct TOptionKey {
    const char* Key;
    // IsSwitch is tested first, then IsWhole; with both false the field is a double.
    bool IsSwitch;
    bool IsWhole;
    // Gives the field's address without its type. The two flags must agree with the member,
    // because they alone decide which type the pointer is cast back to.
    void* (*Field)(TRunOptions&);
};

template <typename T, T TRunOptions::*Member> void* FieldOf(TRunOptions& o) {
    return &(o.*Member);
}

// Records are written in this order, and a row added here is both written and read. The names are
// looked up in stored files, so a renamed key would no longer be found in older ones.
const TOptionKey OptionKeys[] = {
    {"normal_run", true, false, FieldOf<bool, &TRunOptions::NormalRun>},
    {"time_step", false, false, FieldOf<double, &TRunOptions::Time_Step>},
    {"discrete_step", false, false, FieldOf<double, &TRunOptions::DiscreteStep>},
    {"error_multiplier", false, true, FieldOf<std::int32_t, &TRunOptions::ErrorMult>},
    {"repeat_drivers", true, false, FieldOf<bool, &TRunOptions::RepeatDrivers>},
    {"repeat_drivers_every", false, false, FieldOf<double, &TRunOptions::RepeatDriveTime>},
    {"reset_states", true, false, FieldOf<bool, &TRunOptions::ResetStates>},
    {"reset_states_every", false, false, FieldOf<double, &TRunOptions::ResetStateTime>},
    {"hold_states_constant", true, false, FieldOf<bool, &TRunOptions::HoldStatesConstant>},
    {"run_to_steady_state", true, false, FieldOf<bool, &TRunOptions::RunToSS>},
    {"steady_state_criterion", false, false, FieldOf<double, &TRunOptions::SSCriteria>},
    {"steady_state_interval", false, false, FieldOf<double, &TRunOptions::SSTime>},
    {"output_step", false, false, FieldOf<double, &TRunOptions::OutputStep>},
    {"output_offset", false, false, FieldOf<double, &TRunOptions::OutputOffset>},
    {"output_end_of_run_only", true, false, FieldOf<bool, &TRunOptions::OutputEORonly>},
    {"output_annually", true, false, FieldOf<bool, &TRunOptions::OutputAnnually>},
    {"output_annually_day", false, false, FieldOf<double, &TRunOptions::OutputAnnuallyDay>},
    {"append_output_file", true, false, FieldOf<bool, &TRunOptions::AppendOutputFile>},
    {"output_file", true, false, FieldOf<bool, &TRunOptions::OutputFile>},
    {"write_every", false, false, FieldOf<double, &TRunOptions::WriteEvery>},
};

TResultValue FileRecord(const std::string& path, const std::string& sha256) {
    TResultValue file = TResultValue::Record();
    file.Add("path", path);
    // An empty path stays empty rather than being joined to the working folder. Otherwise
    // "../a.par" in a run started from /work/x becomes "/work/a.par", which still finds the file
    // from another folder.
    file.Add("absolute_path", path.empty()
                                  ? std::string()
                                  : std::filesystem::absolute(path).lexically_normal().string());
    file.Add("sha256", sha256.empty() ? TResultValue::Null() : TResultValue(sha256));
    return file;
}

} // namespace

const char* ProgramVersion() {
    return ORVANE_VERSION;
}

TResultValue RunOptionsRecord(const TRunOptions& options) {
    // Field needs a non-const object, so the addresses are taken in a copy.
    TRunOptions o = options;
    TResultValue record = TResultValue::Record();
    for (const TOptionKey& key : OptionKeys) {
        void* field = key.Field(o);
        if (key.IsSwitch)
            record.Add(key.Key, *static_cast<bool*>(field));
        else if (key.IsWhole)
            record.Add(key.Key, static_cast<std::int64_t>(*static_cast<std::int32_t*>(field)));
        else
            record.Add(key.Key, *static_cast<double*>(field));
    }
    return record;
}

TRunOptions RunOptionsFromRecord(const TResultValue& record, TRunOptions base) {
    for (const TOptionKey& key : OptionKeys) {
        const TResultValue* v = record.Find(key.Key);
        if (v == nullptr) continue;
        void* field = key.Field(base);
        if (key.IsSwitch) {
            // A value of another type than bool is passed over, and the option keeps the value of
            // `base`.
            if (const auto* b = std::get_if<bool>(&v->Data())) *static_cast<bool*>(field) = *b;
        } else {
            // NaN serves as the mark for "no usable number", so such a field leaves `base` as it
            // is. A whole option drops any fraction: 3.7 is stored as 3.
            const double value = NumberField(record, key.Key, std::nan(""));
            if (std::isnan(value)) continue;
            if (key.IsWhole)
                *static_cast<std::int32_t*>(field) = static_cast<std::int32_t>(value);
            else
                *static_cast<double*>(field) = value;
        }
    }
    return base;
}

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
    // Rounding down, not toward zero, keeps the milliseconds between 0 and 999 for times before
    // 1970 too: 0.25 s before the epoch gives second -1 and 750 ms, so the text ends in 59.750Z.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time - seconds).count();
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 are printed as 2026-12.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string ProvenanceFileName(const std::string& outputFile) {
    return outputFile + ".json";
}

std::vector<TChangedValue> ChangedValues(const TModelState& file, const TModelState& now) {
    // A plain != would report a value that is NaN on both sides as changed, since NaN is unequal
    // to itself.
    const auto differ = [](double a, double b) {
        return !(a == b || (std::isnan(a) && std::isnan(b)));
    };
    std::vector<TChangedValue> changed;
    // Values are paired by index, so both states must belong to the same model. The arrays count
    // from 1. Parameters come before states in the result.
    for (std::int32_t i = 1; i <= now.ModelDef.NumParam; ++i)
        if (differ(file.Par[i].Value, now.Par[i].Value))
            changed.push_back({now.Par[i].Symbol, false, file.Par[i].Value, now.Par[i].Value});
    for (std::int32_t i = 1; i <= now.ModelDef.NumState; ++i)
        if (differ(file.Stat[i].Value, now.Stat[i].Value))
            changed.push_back({now.Stat[i].Symbol, true, file.Stat[i].Value, now.Stat[i].Value});
    return changed;
}

TResultValue ChangedValuesRecord(const std::vector<TChangedValue>& changed) {
    // With no changes this is an empty list, which ProvenanceRecord keeps apart from the null it
    // writes when nothing could be compared.
    TResultValue list = TResultValue::List();
    for (const TChangedValue& c : changed) {
        TResultValue item = TResultValue::Record();
        item.Add("symbol", c.Symbol);
        item.Add("kind", c.State ? "initial state" : "parameter");
        item.Add("in_file", c.InFile);
        item.Add("value", c.Value);
        list.Append(std::move(item));
    }
    return list;
}

TResultValue ProvenanceRecord(const TModelDef& model, const TProvenance& p) {
    TResultValue record = TResultValue::Record();
    // CheckProvenance accepts a side file only with this exact text, so the two must be changed
    // together.
    record.Add("kind", "orvane output provenance");
    record.Add("program", std::string("Orvane ") + ProgramVersion());
    record.Add("model", model.ModelName + " " + model.VersionNumber);
    record.Add("ran_by", p.RanBy);
    TResultValue files = TResultValue::Record();
    files.Add("parameter_file", FileRecord(p.Inputs.ParamFile, p.ParamFileSha256));
    files.Add("driver_file", FileRecord(p.Inputs.DriverFile, p.DriverFileSha256));
    // The output file gets a path but no checksum, and CheckProvenance does not look at it.
    TResultValue output = TResultValue::Record();
    output.Add("path", p.Inputs.OutputFile);
    files.Add("output_file", std::move(output));
    record.Add("files", std::move(files));
    record.Add("start_time", p.Inputs.Time_Start);
    record.Add("stop_time", p.Inputs.Time_Stop);
    record.Add("run_options", RunOptionsRecord(p.Inputs.Options));
    record.Add("changed_from_parameter_file",
               p.ParamFileReadable ? ChangedValuesRecord(p.Changed) : TResultValue::Null());
    record.Add("run_started", p.Started);
    record.Add("run_ended", p.Ended);
    TResultValue outcome = TResultValue::Record();
    // Failed is tested first, so a run with both marks is recorded as "failed".
    outcome.Add("ended", p.Outcome.Failed      ? "failed"
                         : p.Outcome.Cancelled ? "cancelled"
                                               : "completed");
    outcome.Add("message", p.Outcome.ErrorMessage);
    outcome.Add("end_time", p.EndTime);
    outcome.Add("rows", static_cast<std::int64_t>(p.Outcome.RowsStored));
    outcome.Add("passes", static_cast<std::int64_t>(p.Outcome.Passes));
    record.Add("outcome", std::move(outcome));
    return record;
}

void WriteProvenance(const std::string& outputFile, const TModelDef& model,
                     const TProvenance& provenance) {
    WriteWholeFile(ProvenanceFileName(outputFile),
                   ToJson(ProvenanceRecord(model, provenance)) + "\n");
}

TProvenanceCheck CheckProvenance(const std::string& outputFile) {
    TProvenanceCheck check;
    const std::string side = ProvenanceFileName(outputFile);
    std::error_code ec;
    // The error_code form turns a failed lookup into "not found" instead of an exception. Matches
    // is still true on this return, so a caller has to look at Found first.
    if (!std::filesystem::is_regular_file(side, ec)) return check;
    check.Found = true;
    TResultValue record;
    try {
        const std::optional<std::string> text = ReadWholeFile(side);
        // Thrown inside the try, so that a file that cannot be read gets the same wording around
        // its message as one that cannot be parsed.
        if (!text) throw std::invalid_argument("cannot read \"" + side + "\"");
        record = ParseJson(*text);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("\"" + side + "\" cannot be read: " + e.what());
    }
    if (TextField(record, "kind") != "orvane output provenance")
        throw std::invalid_argument("\"" + side + "\" is not the side file of an output file");
    check.Lines.push_back(
        "made by " + TextField(record, "program", "?") + " (" + TextField(record, "model", "?") +
        "), " + TextField(record, "ran_by", "?") + ", " + TextField(record, "run_started", "?"));
    const TResultValue* files = record.Find("files");
    for (const auto& [key, label] :
         {std::pair{"parameter_file", "parameter file"}, std::pair{"driver_file", "driver file"}}) {
        const TResultValue* f = files != nullptr ? files->Find(key) : nullptr;
        if (f == nullptr) continue;
        const std::string path = TextField(*f, "path");
        const std::string sha = TextField(*f, "sha256");
        if (path.empty()) continue;
        // A relative name counts from the folder the run started in; else from the output's.
        std::string now = FileSha256(path);
        // Tried when the path as given yields no checksum, for example when the check runs in
        // another folder than the run did.
        if (now.empty()) now = FileSha256(TextField(*f, "absolute_path"));
        // Tested before the file's presence: without a stored checksum there is nothing to
        // compare, so even a missing file leaves Matches alone.
        if (sha.empty()) {
            check.Lines.push_back(std::string(label) + " \"" + path +
                                  "\": no checksum was recorded");
        } else if (now.empty()) {
            // Matches only ever goes from true to false, so one bad input decides the result
            // whatever the other one gives.
            check.Matches = false;
            check.Lines.push_back(std::string(label) + " \"" + path + "\": missing");
        } else if (now != sha) {
            check.Matches = false;
            check.Lines.push_back(std::string(label) + " \"" + path +
                                  "\": changed since the run (its SHA-256 differs)");
        } else {
            check.Lines.push_back(std::string(label) + " \"" + path + "\": unchanged");
        }
    }
    return check;
}

} // namespace orvane
