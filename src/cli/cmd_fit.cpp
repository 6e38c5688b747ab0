// orvane-run fit: how well the rows of a run match observations. For every variable of an
// observation file, the model's values at the observation times (interpolated between the
// output rows around each) against the observed ones: n, mean bias, RMSE, normalised RMSE,
// Nash-Sutcliffe and Kling-Gupta efficiency, R squared, and the observations left out.
#include "analysis/fit.h"
#include "cli/commands.h"
#include "cli/common.h"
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
    std::string ObservationFile;
    std::string OutputFile;
    std::string Format = "table";
};

// The rows the observations are compared with, and where they come from.
struct TFitRows {
    std::unique_ptr<TOutputTable> Table;
    std::string Source;   // "output file "<name>""
    std::string FileName; // the output file, when the rows come from one
};

// The rows of an output file already written. (A mode that runs the model first, from a
// parameter file, a driver file and times, will make its rows through the shared session
// and hand its table to the same fit instead.)
TFitRows LoadOutputRows(const TModelState& s, const std::string& fileName) {
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec))
        throw std::runtime_error(InFile("output file", fileName, "the file does not exist"));
    TFitRows rows;
    rows.Table = std::make_unique<TOutputTable>(s.ModelDef, s.Drive, s.Stat, s.Proc);
    rows.Source = "output file \"" + fileName + "\"";
    rows.FileName = fileName;
    TLoadResult loaded;
    std::string firstLine;
    try {
        loaded = rows.Table->LoadFromFile(fileName);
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

// Text of a statistic: `digits` significant digits, NA when it is not defined.
std::string Number(double value, int digits) {
    return std::isnan(value) ? std::string("NA") : FormatGeneral(value, digits);
}

double Statistic(const TFitStatistics& f, int k) {
    const double values[] = {f.Bias, f.Rmse, f.Nrmse, f.Nse, f.Kge, f.R2};
    return values[k];
}

constexpr const char* StatisticNames[] = {"bias", "rmse", "nrmse", "nse", "kge", "r2"};
constexpr const char* StatisticHeadings[] = {"Bias", "RMSE", "NRMSE", "NSE", "KGE", "R2"};
constexpr int StatisticCount = 6;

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
              << ") to observation file \"" << obs.FileName << "\"\n\n";
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"Variable", "Symbol", "Units", "n", "Left out"});
    for (const char* heading : StatisticHeadings) lines.back().emplace_back(heading);
    for (const TVariableFit& f : fits) {
        lines.push_back({f.Variable.Name, f.Variable.Symbol, f.Variable.Units,
                         std::to_string(f.Fit.N), std::to_string(f.Fit.LeftOut)});
        for (int k = 0; k < StatisticCount; ++k)
            lines.back().push_back(Number(Statistic(f.Fit, k), 6));
    }
    std::vector<std::size_t> widths(lines.front().size(), 0);
    for (const auto& line : lines)
        for (std::size_t c = 0; c < line.size(); ++c)
            widths[c] = std::max(widths[c], line[c].size());
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t c = 0; c < line.size(); ++c) {
            const std::string pad(widths[c] - line[c].size(), ' ');
            if (c > 0) text += "  ";
            text += c < 3 ? line[c] + pad : pad + line[c]; // text left, numbers right
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::cout << text << "\n";
    }
    std::cout << "\nLeft out: observations outside the times of the rows. NA: not defined for "
                 "these values (see docs/fit.md).\n";
}

void PrintCsv(const std::vector<TVariableFit>& fits) {
    std::cout << "symbol,name,units,n,left_out";
    for (const char* name : StatisticNames) std::cout << "," << name;
    std::cout << "\r\n";
    for (const TVariableFit& f : fits) {
        std::cout << CsvField(f.Variable.Symbol) << "," << CsvField(f.Variable.Name) << ","
                  << CsvField(f.Variable.Units) << "," << f.Fit.N << "," << f.Fit.LeftOut;
        for (int k = 0; k < StatisticCount; ++k)
            std::cout << "," << Number(Statistic(f.Fit, k), 17);
        std::cout << "\r\n";
    }
}

void PrintJson(const TFitRows& rows, const TObservations& obs,
               const std::vector<TVariableFit>& fits) {
    const TOutputTable& table = *rows.Table;
    const std::int32_t count = table.DataRowCount();
    std::cout << "{\n  \"output_file\": " << JsonString(rows.FileName)
              << ",\n  \"observation_file\": " << JsonString(obs.FileName)
              << ",\n  \"rows\": " << count << ",\n  \"first_time\": "
              << (count > 0 ? JsonNumber(table.Value(0, TOutputTable::FirstRow)) : "null")
              << ",\n  \"last_time\": "
              << (count > 0 ? JsonNumber(table.Value(0, table.RowCount() - 1)) : "null")
              << ",\n  \"variables\": [";
    for (std::size_t v = 0; v < fits.size(); ++v) {
        const TVariableFit& f = fits[v];
        std::cout << (v > 0 ? "," : "") << "\n    {\"symbol\": " << JsonString(f.Variable.Symbol)
                  << ", \"name\": " << JsonString(f.Variable.Name)
                  << ", \"units\": " << JsonString(f.Variable.Units) << ", \"n\": " << f.Fit.N
                  << ", \"left_out\": " << f.Fit.LeftOut;
        for (int k = 0; k < StatisticCount; ++k)
            std::cout << ", \"" << StatisticNames[k] << "\": " << JsonNumber(Statistic(f.Fit, k));
        std::cout << "}";
    }
    std::cout << "\n  ]\n}\n";
}

void RunFit(const TFitOptions& c) {
    auto state = std::make_unique<TModelState>();
    const TModelState& s = *state;
    TObservations obs;
    try {
        obs = ReadObservationFile(c.ObservationFile, TColumnCatalogue(s));
    } catch (const EObservationError& e) {
        throw std::runtime_error(e.what());
    }
    const TFitRows rows = LoadOutputRows(s, c.OutputFile);
    std::vector<TVariableFit> fits;
    try {
        fits = FitObservations(*rows.Table, obs);
    } catch (const std::exception& e) {
        throw std::runtime_error(rows.Source + ": " + e.what());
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
        "fit", "Compare the rows of an output file with an observation file: for each observed "
               "variable n, bias, RMSE, NRMSE, NSE, KGE and R2 (docs/fit.md).");
    cmd->add_option("--observations", c->ObservationFile,
                    "Observation file: the time and observed variables by symbol or name, "
                    "comma- or tab-separated (docs/file-formats.md)")
        ->required();
    cmd->add_option("OUTPUT_FILE", c->OutputFile, "Output file (.out) written by a run")
        ->required();
    cmd->add_option("--format,-f", c->Format,
                    "table (6 significant digits), csv or json (17 significant digits: every "
                    "bit of every value)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    cmd->callback([c] { RunFit(*c); });
}

} // namespace orvane::cli
