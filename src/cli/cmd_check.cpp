// orvane-run check: reads parameter, driver and output files the way a run or the display
// window reads them and says what they hold, or exactly what is wrong and where.
#include "cli/commands.h"
#include "cli/common.h"
#include "files/outputfile.h"
#include "model/numtext.h"
#include "session/provenance.h"

#include <algorithm>
#include <iostream>
#include <memory>

namespace orvane::cli {

namespace {

// Each named file goes to the checker for its kind, which loads it into a model state made for
// that file alone and returns a report as text. Findings that leave the file readable become note
// or warning lines in that text; a file that can't be read, or an output file whose inputs no
// longer match its side file, ends in an exception. RunCheck prints reports to standard output and
// exceptions to standard error, carries on with the next file either way, and turns the failure
// count into the exit code.
struct TCheckOptions {
    std::vector<std::string> ParamFiles;
    std::vector<std::string> DriverFiles;
    std::vector<std::string> OutputFiles;
};

// Values that are not finite are only warned about in the text, so a parameter file holding them
// still counts as a successful check.
std::string CheckParams(const std::string& fileName) {
    auto state = std::make_unique<TModelState>();
    const double residual = LoadParameters(*state, fileName);
    int held = 0, reset = 0;
    // The state array is counted from 1, so the loop includes NumState itself.
    for (std::int32_t i = 1; i <= state->ModelDef.NumState; ++i) {
        held += state->Stat[i].HoldConstant ? 1 : 0;
        reset += state->Stat[i].Reset ? 1 : 0;
    }
    std::string text = "parameter file \"" + fileName + "\": " + state->ModelDef.ModelName + " " +
                       state->ParamFileVersion + ", " + std::to_string(state->ModelDef.NumState) +
                       " states (" + std::to_string(held) + " marked Holdconstant, " +
                       std::to_string(reset) + " marked Reset), " +
                       std::to_string(state->ModelDef.NumParam) + " parameters, total residual " +
                       FormatGeneral(residual, 15);
    // The reader accepts these, and a run with them fails or computes NaN.
    for (const TNotFiniteValue& value : NotFiniteValues(*state))
        text += "\n  warning: " + NotFiniteText(value) + ": a run with it fails or computes NaN";
    return text;
}

std::string CheckDrivers(const std::string& fileName) {
    auto state = std::make_unique<TModelState>();
    TDriverList lines;
    // The load also hands back the file's lines, which the names-line and field-count checks below
    // work on.
    const TDriverRows rows = LoadDriverFile(*state, fileName, lines);
    std::string text = "driver file \"" + fileName + "\": " + std::to_string(rows.Count) +
                       " data rows, times " + FormatGeneral(rows.FirstTime, 15) + " to " +
                       FormatGeneral(rows.LastTime, 15) + ", " + std::to_string(rows.Interpolated) +
                       " marked for interpolation";
    // The template built from the loaded model supplies the names line to compare with; a
    // difference is a note and does not fail the check.
    const TDriverList header = DriverFileTemplate(state->ModelDef, state->Drive);
    if (lines[0] != header[0])
        text += "\n  note: the names line differs from this model's drivers: \"" + header[0] + "\"";
    if (!rows.Increasing)
        text += "\n  note: the times do not increase; the lookup only moves forward, so an earlier "
                "row after a later one is never used";
    if (const std::string warning = DriverFieldCountWarning(fileName, lines); !warning.empty())
        text += "\n  warning: " + warning;
    return text;
}

std::string CheckOutput(const std::string& fileName) {
    auto state = std::make_unique<TModelState>();
    const TModelDef& def = state->ModelDef;
    TOutputFile file(def);
    std::int64_t rows = 0;
    double first = 0, last = 0;
    // A read error partway through discards the row count so far: the exception, reworded to name
    // the file, replaces the whole report.
    try {
        file.OpenOutputFile(fileName, def.NumDrive, state->Drive, def.NumState, state->Stat,
                            def.NumProcess, state->Proc, TAction::flRead);
        double time = 0;
        // Each read overwrites the same drivers, states and processes, so memory does not grow
        // with the file; only the time is kept, for the first and the latest row.
        while (file.ReadOutputFile(time, def.NumDrive, state->Drive, def.NumState, state->Stat,
                                   def.NumProcess, state->Proc)) {
            if (rows == 0) first = time;
            last = time;
            ++rows;
        }
    } catch (const std::exception& e) {
        throw std::runtime_error(FileError("output file", fileName, e));
    }
    // A row's values are the time, the drivers and the processes: 3 drivers and 40 processes give
    // 1 + 3 + 40 = 44. The time range is left out when there are no rows, as first and last would
    // still be their initial 0.
    std::string text =
        "output file \"" + fileName + "\": " + std::to_string(rows) + " data rows of " +
        std::to_string(1 + def.NumDrive + def.NumProcess) + " values" +
        (rows > 0 ? ", times " + FormatGeneral(first, 15) + " to " + FormatGeneral(last, 15) : "");
    // Where it came from, and whether its inputs are still those of the run.
    const TProvenanceCheck origin = CheckProvenance(fileName);
    // A missing side file is no failure: the function returns normally with a note, and the exit
    // code is unaffected.
    if (!origin.Found)
        return text + "\n  note: no side file says where it came from (" +
               ProvenanceFileName(fileName) + ")";
    for (const std::string& line : origin.Lines) text += "\n  " + line;
    // The text gathered so far travels inside the exception, so the row summary and provenance
    // lines still reach the user, on standard error.
    if (!origin.Matches)
        throw std::runtime_error(text + "\n  the inputs of the run that made \"" + fileName +
                                 "\" no longer match its side file");
    text += "\n  its inputs match its side file";
    return text;
}

int RunCheck(const TCheckOptions& c) {
    // Thrown outside the check lambda, so it leaves RunCheck as a usage error instead of being
    // counted as a failed file.
    if (c.ParamFiles.empty() && c.DriverFiles.empty() && c.OutputFiles.empty())
        throw EUsageError("name at least one file to check (--params, --drivers or --output)");
    int failures = 0;
    auto check = [&failures](const std::string& fileName, std::string (*what)(const std::string&)) {
        try {
            std::cout << what(fileName) << "\n";
        } catch (const std::exception& e) {
            // Reports end in a plain newline, which need not flush; flushing here keeps them ahead
            // of the error when both streams go to the same place.
            std::cout << std::flush;
            std::cerr << "orvane-run: " << e.what() << "\n";
            ++failures;
        }
    };
    // Files are checked by kind, in this order, however the options were mixed on the command
    // line.
    for (const std::string& f : c.ParamFiles) check(f, CheckParams);
    for (const std::string& f : c.DriverFiles) check(f, CheckDrivers);
    for (const std::string& f : c.OutputFiles) check(f, CheckOutput);
    return failures > 0 ? ExitFailure : 0;
}

} // namespace

void AddCheckCommand(CLI::App& app, int& exitCode) {
    // The options are bound to these fields and the callback runs after this function has
    // returned, so the callback's copy of the shared pointer keeps them alive. exitCode is held by
    // reference and must outlive the parsing.
    auto c = std::make_shared<TCheckOptions>();
    CLI::App* cmd = app.add_subcommand(
        "check", "Read parameter, driver and output files as a run would, and say what they hold "
                 "or what is wrong and where.");
    cmd->add_option("--params,-p", c->ParamFiles, "Parameter files (.par)");
    cmd->add_option("--drivers,-d", c->DriverFiles, "Driver files (.drr)");
    cmd->add_option("--output,-o", c->OutputFiles, "Output files (.out)");
    cmd->callback([c, &exitCode] { exitCode = RunCheck(*c); });
}

} // namespace orvane::cli
