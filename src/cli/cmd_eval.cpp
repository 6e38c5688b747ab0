// orvane-run eval: the model's equations evaluated once, at one time, from a parameter file
// and a driver file: every derivative and process value with its symbol, name and units, as
// the parameter editor's process view shows them, for a terminal or a script.
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/textformat.h"
#include "files/fileio.h"
#include "model/equations.h"
#include "model/numtext.h"
#include "session/session.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace orvane::cli {

namespace {

// Evaluates the model once through a session and prints the result as a table, CSV or JSON.
// RunEval parses the time, opens the parameter file and then the driver file, sets the run
// options, evaluates, and only then passes the session's state to one printer. The printers only
// read that state, whose arrays are counted from 1. Bad input leaves RunEval as an exception
// before anything is printed.
struct TEvalOptions {
    std::string ParamFile;
    std::string DriverFile;
    std::string Time;
    std::string Format = "table";
    bool HoldStates = false;
};

// Works in two passes over the processes: the first finds the column widths, the second prints, so
// the columns line up whatever the model's names are.
void PrintTable(const TModelState& s, double time, const TEvalOptions& c) {
    std::cout << s.ModelDef.ModelName << " " << s.ModelDef.VersionNumber << " at time "
              << FormatGeneral(time, 15) << " (parameters " << c.ParamFile << ", drivers "
              << c.DriverFile << ")\n";
    std::cout << "Drivers:";
    for (std::int32_t i = 1; i <= s.ModelDef.NumDrive; ++i)
        std::cout << (i > 1 ? "," : "") << " " << s.Drive[i].Symbol << " = "
                  << FormatGeneral(s.Drive[i].Value, 15) << " " << s.Drive[i].Units;
    std::cout << "\n\n";
    // The starting widths are the lengths of the headings Symbol, Name and Value, so a column is
    // never narrower than its heading, even with no processes.
    std::size_t symbolWidth = 6, nameWidth = 4, valueWidth = 5;
    for (std::int32_t i = 1; i <= s.ModelDef.NumProcess; ++i) {
        symbolWidth = std::max(symbolWidth, s.Proc[i].Symbol.size());
        nameWidth = std::max(nameWidth, s.Proc[i].Name.size());
        // Measured with the same 15 digits as the printing below; changing the precision in one
        // place only would break the alignment.
        valueWidth = std::max(valueWidth, FormatGeneral(s.Proc[i].Value, 15).size());
    }
    // The comparison guards an unsigned subtraction: text of 7 characters in a width of 5 would
    // otherwise wrap to a huge count. Longer text is printed whole, not cut.
    auto pad = [](const std::string& text, std::size_t width) {
        return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
    };
    auto padLeft = [](const std::string& text, std::size_t width) {
        return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
    };
    std::cout << padLeft("Index", 5) << "  " << pad("Symbol", symbolWidth) << "  "
              << pad("Name", nameWidth) << "  " << padLeft("Value", valueWidth) << "  Units\n";
    for (std::int32_t i = 1; i <= s.ModelDef.NumProcess; ++i) {
        const TProcessVariable& p = s.Proc[i];
        std::cout << padLeft(std::to_string(i), 5) << "  " << pad(p.Symbol, symbolWidth) << "  "
                  << pad(p.Name, nameWidth) << "  "
                  << padLeft(FormatGeneral(p.Value, 15), valueWidth) << "  " << p.Units << "\n";
    }
}

// Holds the processes only; the time and the driver values appear in the table and JSON forms but
// not here. Text fields go through CsvField, while the index and value are written as they are.
void PrintCsv(const TModelState& s) {
    std::cout << "index,symbol,name,value,units\r\n";
    for (std::int32_t i = 1; i <= s.ModelDef.NumProcess; ++i) {
        const TProcessVariable& p = s.Proc[i];
        std::cout << i << "," << CsvField(p.Symbol) << "," << CsvField(p.Name) << ","
                  << FormatGeneral(p.Value, 15) << "," << CsvField(p.Units) << "\r\n";
    }
}

void PrintJson(const TModelState& s, double time) {
    std::cout << "{\n  \"model\": " << JsonString(s.ModelDef.ModelName)
              << ",\n  \"version\": " << JsonString(s.ModelDef.VersionNumber)
              << ",\n  \"time\": " << JsonNumber(time) << ",\n  \"drivers\": [";
    // The comma goes before each element except the first, so there is no trailing comma and a
    // model without drivers still gives a valid empty list.
    for (std::int32_t i = 1; i <= s.ModelDef.NumDrive; ++i) {
        const TParamVariable& d = s.Drive[i];
        std::cout << (i > 1 ? "," : "") << "\n    {\"index\": " << i
                  << ", \"symbol\": " << JsonString(d.Symbol)
                  << ", \"name\": " << JsonString(d.Name) << ", \"value\": " << JsonNumber(d.Value)
                  << ", \"units\": " << JsonString(d.Units) << "}";
    }
    std::cout << "\n  ],\n  \"processes\": [";
    for (std::int32_t i = 1; i <= s.ModelDef.NumProcess; ++i) {
        const TProcessVariable& p = s.Proc[i];
        std::cout << (i > 1 ? "," : "") << "\n    {\"index\": " << i
                  << ", \"symbol\": " << JsonString(p.Symbol)
                  << ", \"name\": " << JsonString(p.Name) << ", \"value\": " << JsonNumber(p.Value)
                  << ", \"units\": " << JsonString(p.Units) << "}";
    }
    std::cout << "\n  ]\n}\n";
}

void RunEval(const TEvalOptions& c) {
    double time = 0.0;
    // The finite test turns away text that parses to infinity or NaN. It comes before any file is
    // opened, so a mistyped time is reported first, quoted as the user wrote it.
    if (!TryStrToFloat(c.Time, time) || !std::isfinite(time))
        throw EUsageError("--time must be a number: \"" + c.Time + "\"");
    TSession session;
    session.OpenParamFile(c.ParamFile);
    session.OpenDriverFile(c.DriverFile);
    // Starts from the session's current options, so settings other than the two changed below keep
    // their values.
    TRunOptions options = session.Options();
    // The two flags are set as opposites, so exactly one of them is true: with --hold-states
    // NormalRun is false and HoldStatesConstant true.
    options.NormalRun = !c.HoldStates;
    options.HoldStatesConstant = c.HoldStates;
    session.SetRunOptions(options);
    session.Evaluate(time);
    const TModelState& s = session.State();
    // Any other format falls through to the table, which is also the default; the option's
    // IsMember check lets only the three names through.
    if (c.Format == "json")
        PrintJson(s, time);
    else if (c.Format == "csv")
        PrintCsv(s);
    else
        PrintTable(s, time, c);
}

} // namespace

void AddEvalCommand(CLI::App& app) {
    // Shared with the callback, which runs once this function has returned and the parser has
    // filled the fields.
    auto c = std::make_shared<TEvalOptions>();
    CLI::App* cmd = app.add_subcommand(
        "eval", "Evaluate the model's equations once at one time and print every derivative and "
                "process value.");
    cmd->add_option("--params,-p", c->ParamFile, "Parameter file (.par)")->required();
    cmd->add_option("--drivers,-d", c->DriverFile, "Driver file (.drr)")->required();
    // Kept as text so that RunEval does the parsing with TryStrToFloat and words the error itself.
    cmd->add_option("--time,-t", c->Time, "Model time at which the drivers are looked up")
        ->required();
    cmd->add_option("--format,-f", c->Format,
                    "table (aligned, 15 significant digits), csv (the same columns) or json "
                    "(17 significant digits: every bit of every value)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    cmd->add_flag("--hold-states", c->HoldStates,
                  "Derivatives of the states marked Holdconstant in the parameter file are 0");
    cmd->callback([c] { RunEval(*c); });
}

} // namespace orvane::cli
