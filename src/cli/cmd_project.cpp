// orvane-run project: makes a project (.orvane) from run's files, times and options, and says
// what a project holds.
#include "cli/commands.h"
#include "cli/runsetup.h"
#include "files/inputfiles.h"
#include "model/numtext.h"
#include "project/project.h"
#include "session/provenance.h"

#include <iostream>
#include <memory>

namespace orvane::cli {

namespace {

// Registers the project command with its subcommands new and show, and carries both out. The
// parser fills a TProjectNew or a TProjectShow, and the subcommand's callback passes it to
// ProjectNew or ProjectShow, whose return value becomes the exit code. Making a project fills a
// session through PrepareRun without running the model, then saves what that session holds.
// Showing one reads the file, opens it on a throwaway session for its warnings and kept runs,
// compares its values with its parameter file, and prints the lot as one JSON record or as lines
// of text.
struct TProjectNew {
    std::string File;
    TRunCommandOptions Run;
};

struct TProjectShow {
    std::string File;
    std::string Format = "table";
};

int ProjectNew(const TProjectNew& c) {
    TSession session;
    PrepareRun(session, c.Run, TOutputOptions::Optional);
    if (c.Run.OutputFile) {
        // A project's Run writes an output file when it names one.
        TRunOptions options = session.Options();
        // The options are copied, changed and set back as a whole, so the other options keep what
        // PrepareRun gave them. This has to come before ProjectOf, which takes the project from
        // the session as it then stands.
        options.OutputFile = true;
        session.SetRunOptions(options);
    }
    SaveProject(c.File, ProjectOf(session));
    // Reached only when SaveProject has not thrown. The names and times are read back from the
    // session rather than from the command's options, so the line tells what went into the
    // project.
    std::cout << "Project " << c.File << ": " << session.State().ParamFilename << ", "
              << session.State().DriverFilename << ", days "
              << FormatGeneral(session.State().Time_Start, 15) << " to "
              << FormatGeneral(session.State().Time_Stop, 15) << "\n";
    return 0;
}

// The values of the project that differ from its parameter file's (none when the file cannot
// be read).
std::vector<TChangedValue> ProjectChanges(const TProject& project) {
    // Both model states live on the heap, which keeps them off the stack. This one holds the
    // parameter file as it reads today, not as it was when the project was saved.
    auto file = std::make_unique<TModelState>();
    try {
        LoadParameters(*file, project.Setup.ParamFile);
    } catch (const std::exception&) {
        // An empty list here looks the same as a project without changes; the failure is not
        // reported from this function.
        return {};
    }
    // Starting from a copy of the file's state means that whatever is not overwritten below is
    // equal on both sides, so ChangedValues can find differences only in parameter values and
    // initial states.
    auto now = std::make_unique<TModelState>(*file);
    const TSessionValues& v = project.Setup.Values;
    // The model's arrays count from 1 and the project's vectors from 0: with three parameters,
    // Par[1] takes Parameters[0] and Par[3] takes Parameters[2]. The states below are shifted in
    // the same way.
    for (std::int32_t i = 1; i <= now->ModelDef.NumParam; ++i)
        now->Par[i].Value = v.Parameters[static_cast<std::size_t>(i) - 1];
    for (std::int32_t i = 1; i <= now->ModelDef.NumState; ++i)
        now->Stat[i].Value = v.States[static_cast<std::size_t>(i) - 1];
    return ChangedValues(*file, *now);
}

int ProjectShow(const TProjectShow& c) {
    const TProject project = ReadProject(c.File);
    const TSessionSetup& setup = project.Setup;
    const TSessionValues& v = setup.Values;
    // The notes of opening it, on a session of its own (nothing is changed).
    TSession session;
    // The session has to live until the end of the function, because both forms of output read the
    // kept runs from it and not from the project.
    const std::vector<std::string> notes = OpenProject(session, project);
    const std::vector<TChangedValue> changed = ProjectChanges(project);

    // The record is filled whichever format was asked for, but only JSON prints it. The text form
    // further down reads the same sources by itself, so a new item has to be added in both places.
    TResultValue record = TResultValue::Record();
    record.Add("project", c.File);
    record.Add("layout", project.SchemaVersion);
    record.Add("saved_by", project.Program);
    record.Add("saved_at", project.SavedAt);
    TResultValue files = TResultValue::Record();
    files.Add("parameter_file", setup.ParamFile);
    files.Add("driver_file", setup.DriverFile);
    files.Add("output_file", setup.OutputFile);
    record.Add("files", std::move(files));
    record.Add("start_time", v.Time_Start);
    record.Add("stop_time", v.Time_Stop);
    record.Add("run_options", RunOptionsRecord(v.Options));
    record.Add("changed_from_parameter_file", ChangedValuesRecord(changed));
    TResultValue kept = TResultValue::List();
    for (std::size_t i = 0; i < session.KeptRuns().Count(); ++i) {
        const TKeptRun& run = session.KeptRuns().At(i);
        TResultValue item = TResultValue::Record();
        item.Add("name", run.Name);
        item.Add("shown", run.Shown);
        item.Add("rows", run.Table->DataRowCount());
        item.Add("note", run.Note);
        kept.Append(std::move(item));
    }
    record.Add("kept_runs", std::move(kept));
    TResultValue observations = TResultValue::List();
    for (const auto& f : setup.ObservationFiles) observations.Append(f.Name);
    record.Add("observation_files", std::move(observations));
    TResultValue results = TResultValue::List();
    // Just the names of the stored results are listed; the JSON text held with each one is left
    // out.
    for (const auto& [name, json] : project.Results) results.Append(name);
    record.Add("results", std::move(results));
    TResultValue warnings = TResultValue::List();
    for (const std::string& note : notes) warnings.Append(note);
    record.Add("warnings", std::move(warnings));

    if (c.Format == "json") {
        std::cout << ToJson(record) << "\n";
        return 0;
    }
    std::cout << "Project " << c.File << " (layout " << project.SchemaVersion << ", saved by "
              << project.Program << " at " << project.SavedAt << ")\n";
    std::cout << "Parameter file: " << setup.ParamFile << "\nDriver file:    " << setup.DriverFile
              << "\nOutput file:    " << setup.OutputFile << "\nDays "
              << FormatGeneral(v.Time_Start, 15) << " to " << FormatGeneral(v.Time_Stop, 15)
              << "\n";
    // The text form lists only the options that differ from a default TRunOptions, while the JSON
    // record carries them all. Both sets go through RunOptionsRecord so that they can be matched
    // by key, and comparing the values as JSON text works for whatever type an option has.
    const TRunOptions defaults;
    const TResultValue now = RunOptionsRecord(v.Options);
    const TResultValue base = RunOptionsRecord(defaults);
    for (const TResultEntry& e : std::get<TResultValue::TRecord>(now.Data()))
        if (ToJson(e.Value) != ToJson(*base.Find(e.Key)))
            std::cout << "Option " << e.Key << ": " << ToJson(e.Value) << "\n";
    for (const TChangedValue& x : changed)
        std::cout << (x.State ? "Initial state " : "Parameter ") << x.Symbol << ": "
                  << FormatGeneral(x.Value, 15)
                  << " (the parameter file: " << FormatGeneral(x.InFile, 15) << ")\n";
    std::cout << "Kept runs: " << session.KeptRuns().Count() << "\n";
    for (std::size_t i = 0; i < session.KeptRuns().Count(); ++i) {
        const TKeptRun& run = session.KeptRuns().At(i);
        // A hidden run of 366 rows with the note "dry year" ends as ": 366 rows, hidden; dry
        // year"; a shown run without a note ends after "rows".
        std::cout << "  " << run.Name << ": " << run.Table->DataRowCount() << " rows"
                  << (run.Shown ? "" : ", hidden")
                  << (run.Note.empty() ? std::string() : "; " + run.Note) << "\n";
    }
    for (const auto& f : setup.ObservationFiles) std::cout << "Observations: " << f.Name << "\n";
    for (const auto& [name, json] : project.Results) std::cout << "Last result: " << name << "\n";
    for (const std::string& note : notes) std::cout << "Warning: " << note << "\n";
    return 0;
}

} // namespace

void AddProjectCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand(
        "project",
        "Make a project (.orvane) from files, times and options, or say what one holds.");
    // Exactly one of new and show has to be given; project alone is refused by the parser.
    cmd->require_subcommand(1);

    // The options are bound to fields of this object and the callback runs during parsing, after
    // this function has returned. The callback's copy of the shared pointer keeps the object alive
    // until then; exitCode is held by reference and has to outlive the parsing too.
    auto n = std::make_shared<TProjectNew>();
    CLI::App* make = cmd->add_subcommand(
        "new", "Make a project from a parameter file, a driver file, times and run options (the "
               "options of run), ready to run in the desktop program or with run --project.");
    make->add_option("FILE", n->File, "The project file to write (.orvane)")->required();
    AddRunOptions(*make, n->Run, {.InputsRequired = true, .Output = TOutputOptions::Optional});
    make->callback([n, &exitCode] { exitCode = ProjectNew(*n); });

    auto s = std::make_shared<TProjectShow>();
    CLI::App* show = cmd->add_subcommand("show", "Say what a project holds.");
    show->add_option("FILE", s->File, "The project file (.orvane)")->required();
    // The check limits Format to two values, so ProjectShow can treat whatever is not json as the
    // table.
    show->add_option("--format,-f", s->Format, "table (default) or json")
        ->check(CLI::IsMember({"table", "json"}));
    show->callback([s, &exitCode] { exitCode = ProjectShow(*s); });
}

} // namespace orvane::cli
