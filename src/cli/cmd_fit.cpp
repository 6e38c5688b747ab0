// orvane-run fit: how well the rows of a run match observations. For every variable of an
// observation file, the model's values at the observation times (interpolated between the
// output rows around each) against the observed ones: n, mean bias, RMSE, normalised RMSE,
// Nash-Sutcliffe and Kling-Gupta efficiency, R squared, and the observations left out. The
// rows come from an output file, or from a run made first with the options of `run`.
#include "analysis/fit.h"
#include "analysis/results.h"
#include "cli/analysiscli.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/runsetup.h"
#include "cli/textformat.h"
#include "files/observations.h"
#include "files/textinput.h"
#include "model/numtext.h"
#include "run/outputtable.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>

namespace orvane::cli {

namespace {

struct TFitOptions {
    TObservationArgs Observations;
    std::string OutputFile;
    std::string Format = "table";
    TRunCommandOptions Run;             // the run made first, when no output file is given
    std::vector<CLI::Option*> RunGiven; // the run's options, to tell whether any was given
};

// The rows the observations are compared with, and where they come from.
struct TFitRows {
    std::unique_ptr<TOutputTable> Loaded; // the rows of an output file
    std::unique_ptr<TSession> Session;    // or the session of the run that made them
    const TOutputTable* Table = nullptr;
    std::string Source;   // "output file "<name>"", "run of parameter file "<name>" ..."
    std::string FileName; // the output file that holds the rows, when one does
    std::string ParamFile;
    std::string DriverFile;
};

// The rows of an output file already written.
TFitRows LoadOutputRows(const TModelState& s, const std::string& fileName) {
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec))
        throw std::runtime_error(InFile("output file", fileName, "the file does not exist"));
    TFitRows rows;
    rows.Loaded = std::make_unique<TOutputTable>(s.ModelDef, s.Drive, s.Stat, s.Proc);
    rows.Table = rows.Loaded.get();
    rows.Source = "output file \"" + fileName + "\"";
    rows.FileName = fileName;
    TLoadResult loaded;
    std::string firstLine;
    try {
        loaded = rows.Loaded->LoadFromFile(fileName);
        TTextInput in(fileName);
        in.ReadLine(firstLine);
    } catch (const std::exception& e) {
        throw std::runtime_error(FileError("output file", fileName, e));
    }
    std::string names;
    for (std::int32_t col = 0; col < rows.Table->ColCount(); ++col)
        names += (col > 0 ? ", " : "") + rows.Table->Cell(col, 1);
    if (firstLine != names)
        std::cerr << "orvane-run: warning: the first line of output file \"" << fileName
                  << "\" does not name the columns of " << s.ModelDef.ModelName << " "
                  << s.ModelDef.VersionNumber << "; the fit takes its columns by position\n";
    if (!loaded.Complete)
        std::cerr << "orvane-run: warning: output file \"" << fileName << "\" has more than "
                  << rows.Table->DataRowCount()
                  << " rows, as many as the program's table holds; the fit uses those (up to "
                     "time "
                  << FormatGeneral(rows.Table->Value(0, rows.Table->RowCount() - 1), 15)
                  << ") and leaves out the observations after them\n";
    return rows;
}

// The rows of a run made now, as `run` makes it, through the session; written to an output
// file only when one is named. A run that fails or is interrupted gives no fit.
TFitRows RunRows(const TRunCommandOptions& c) {
    TFitRows rows;
    rows.Session = std::make_unique<TSession>();
    TSession& session = *rows.Session;
    PrepareRun(session, c, TOutputOptions::Optional);
    const TRunOutcome outcome = RunWithProgress(session, c);
    WarnAboutRun(outcome);
    const TModelState& s = session.State();
    if (outcome.Failed)
        throw std::runtime_error("the run failed at time " + FormatGeneral(s.Time, 15) + ": " +
                                 outcome.ErrorMessage);
    if (outcome.Cancelled)
        throw std::runtime_error("the run was interrupted at time " + FormatGeneral(s.Time, 15));
    if (outcome.LargeOutput || outcome.RowsStored > session.Table().DataRowCount())
        throw std::runtime_error(
            "the run made more rows than the table holds (" +
            std::to_string(TOutputTable::RowLimit - TOutputTable::FirstRow) +
            "); fit its output file instead: orvane-run run, then orvane-run fit OUTPUT_FILE");
    rows.Table = &session.Table();
    rows.Source =
        "run of parameter file \"" + c.ParamFile + "\" with driver file \"" + c.DriverFile + "\"";
    rows.FileName = outcome.FinalWriteDone ? c.OutputFile.value_or("") : std::string();
    rows.ParamFile = c.ParamFile;
    rows.DriverFile = c.DriverFile;
    return rows;
}

std::string RowsText(const TOutputTable& table) {
    const std::int32_t rows = table.DataRowCount();
    std::string text = std::to_string(rows) + (rows == 1 ? " row" : " rows");
    if (rows > 0)
        text += ", times " + FormatGeneral(table.Value(0, TOutputTable::FirstRow), 15) + " to " +
                FormatGeneral(table.Value(0, table.RowCount() - 1), 15);
    return text;
}

void PrintTable(const TFitRows& rows, const TObservations& obs,
                const std::vector<TVariableFit>& fits) {
    std::cout << "Fit of " << rows.Source << " (" << RowsText(*rows.Table)
              << ") to observation file \"" << obs.FileName << "\"\nObservations: " << obs.Summary()
              << "\n\n";
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"Variable", "Symbol", "Units", "n", "Left out"});
    for (const TFitStatisticField& field : FitStatisticFields)
        lines.back().emplace_back(field.Heading);
    for (const TVariableFit& f : fits) {
        lines.push_back({f.Variable.Name, f.Variable.Symbol, f.Variable.Units,
                         std::to_string(f.Fit.N), std::to_string(f.Fit.LeftOut)});
        for (const TFitStatisticField& field : FitStatisticFields)
            lines.back().push_back(NumberText(f.Fit.*field.Member, 6));
    }
    PrintAligned(lines, 3);
    std::cout << "\nLeft out: observations outside the times of the rows. NA: not defined for "
                 "these values (see docs/fit.md).\n";
}

void PrintCsv(const std::vector<TVariableFit>& fits) {
    std::cout << "symbol,name,units,n,left_out";
    for (const TFitStatisticField& field : FitStatisticFields) std::cout << "," << field.Key;
    std::cout << "\r\n";
    for (const TVariableFit& f : fits) {
        std::cout << CsvField(f.Variable.Symbol) << "," << CsvField(f.Variable.Name) << ","
                  << CsvField(f.Variable.Units) << "," << f.Fit.N << "," << f.Fit.LeftOut;
        for (const TFitStatisticField& field : FitStatisticFields)
            std::cout << "," << NumberText(f.Fit.*field.Member, 17);
        std::cout << "\r\n";
    }
}

void PrintJson(const TFitRows& rows, const TObservations& obs,
               const std::vector<TVariableFit>& fits) {
    const TOutputTable& table = *rows.Table;
    const std::int32_t count = table.DataRowCount();
    TResultValue record = TResultValue::Record();
    record.Add("output_file",
               rows.FileName.empty() ? TResultValue::Null() : TResultValue(rows.FileName));
    if (rows.Session)
        record.Add("parameter_file", rows.ParamFile).Add("driver_file", rows.DriverFile);
    record.Add("observation_file", obs.FileName)
        .Add("rows", count)
        .Add("first_time", count > 0 ? TResultValue(table.Value(0, TOutputTable::FirstRow))
                                     : TResultValue::Null())
        .Add("last_time",
             count > 0 ? TResultValue(table.Value(0, table.RowCount() - 1)) : TResultValue::Null());
    TResultValue variables = TResultValue::List();
    for (const TVariableFit& f : fits) variables.Append(FitRecord(f));
    record.Add("variables", std::move(variables));
    std::cout << ToJson(record) << "\n";
}

void RunFit(const TFitOptions& c) {
    // Rows from an output file, or from a run: one or the other.
    const bool runGiven = std::any_of(c.RunGiven.begin(), c.RunGiven.end(),
                                      [](const CLI::Option* o) { return o->count() > 0; });
    if (!c.OutputFile.empty() && runGiven)
        throw EUsageError("give either OUTPUT_FILE or the run's options (--params, --drivers, "
                          "--start, --stop, ...), not both");
    if (c.OutputFile.empty()) {
        for (const auto& [given, name] : {std::pair{!c.Run.ParamFile.empty(), "--params"},
                                          std::pair{!c.Run.DriverFile.empty(), "--drivers"},
                                          std::pair{!c.Run.Request.Start.empty(), "--start"},
                                          std::pair{!c.Run.Request.Stop.empty(), "--stop"}})
            if (!given)
                throw EUsageError(
                    runGiven ? std::string(name) + " is required to run the model first"
                             : "OUTPUT_FILE is required, or --params, --drivers, --start and "
                               "--stop to run the model first");
    }
    auto state = std::make_unique<TModelState>();
    const TModelState& s = *state;
    const TObservations obs = ReadObservations(c.Observations, s);
    const TFitRows rows = c.OutputFile.empty() ? RunRows(c.Run) : LoadOutputRows(s, c.OutputFile);
    std::vector<TVariableFit> fits;
    try {
        fits = FitObservations(*rows.Table, obs);
    } catch (const std::exception& e) {
        throw std::runtime_error(rows.Source + ": " + e.what());
    }
    // Observations that no row reaches are left out; when none is reached there is no fit.
    if (rows.Table->DataRowCount() > 0) {
        try {
            for (const std::string& w :
                 CheckObservationsCover(obs, rows.Table->Value(0, TOutputTable::FirstRow),
                                        rows.Table->Value(0, rows.Table->RowCount() - 1)))
                std::cerr << "orvane-run: warning: " << w << "\n";
        } catch (const EObservationError& e) {
            throw std::runtime_error(rows.Source + ": " + e.what());
        }
    }
    if (c.Format == "json")
        PrintJson(rows, obs, fits);
    else if (c.Format == "csv")
        PrintCsv(fits);
    else
        PrintTable(rows, obs, fits);
}

} // namespace

void AddFitCommand(CLI::App& app) {
    auto c = std::make_shared<TFitOptions>();
    CLI::App* cmd = app.add_subcommand(
        "fit", "Compare the rows of an output file, or of a run made first with the options of "
               "run, with an observation file: for each observed variable n, bias, RMSE, "
               "NRMSE, NSE, KGE and R2 (docs/fit.md).");
    AddObservationOptions(*cmd, c->Observations, true);
    cmd->add_option("OUTPUT_FILE", c->OutputFile,
                    "Output file (.out) written by a run; or give the options of run below "
                    "to run the model first");
    cmd->add_option("--format,-f", c->Format,
                    "table (6 significant digits), csv or json (17 significant digits: every "
                    "bit of every value)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    c->RunGiven =
        AddRunOptions(*cmd, c->Run, {.InputsRequired = false, .Output = TOutputOptions::Optional});
    cmd->callback([c] { RunFit(*c); });
}

} // namespace orvane::cli
