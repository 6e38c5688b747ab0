/*
 * Runs an analysis job to its end for a console command, reads the observation files it needs, and
 * lays out numbers and text tables. RunJob polls the job while a SIGINT handler, installed for
 * just that wait, marks one process-wide flag; the polling loop turns the mark into the job's
 * Cancel. ReadObservations works on the arguments that AddObservationOptions bound, so the command
 * line must be parsed before it is called. Tables go to standard output, progress and warnings to
 * standard error, so a redirected table holds neither.
 */
#include "cli/analysiscli.h"

#include "cli/commands.h"
#include "model/numtext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <stdexcept>

#include <unistd.h>

namespace orvane::cli {

namespace {

// A volatile sig_atomic_t may be written by a signal handler and read by the code it interrupts.
// Two TInterruptFlag objects alive at once would share it.
volatile std::sig_atomic_t AnalysisInterrupted = 0;

extern "C" void OnAnalysisInterrupt(int) {
    AnalysisInterrupted = 1;
}

// Ctrl-C sets a flag for the life of the object (a signal handler may do no more).
class TInterruptFlag {
public:
    // Clearing the flag keeps a Ctrl-C from an earlier job from cancelling this one.
    TInterruptFlag() : FPrevious(std::signal(SIGINT, OnAnalysisInterrupt)) {
        AnalysisInterrupted = 0;
    }
    ~TInterruptFlag() { std::signal(SIGINT, FPrevious); }
    TInterruptFlag(const TInterruptFlag&) = delete;
    TInterruptFlag& operator=(const TInterruptFlag&) = delete;
    bool Raised() const { return AnalysisInterrupted != 0; }

private:
    void (*FPrevious)(int);
};

} // namespace

TAnalysisResult RunJob(TAnalysisJob& job, bool quiet, bool& interrupted) {
    const bool draw = !quiet && ::isatty(STDERR_FILENO) == 1;
    std::size_t width = 0;
    interrupted = false;
    {
        const TInterruptFlag flag;
        while (!job.WaitFor(std::chrono::milliseconds(100))) {
            // Cancel is asked for once; the loop then goes on waiting, because the job still has
            // to wind up and hand over what it has.
            if (flag.Raised() && !job.CancelRequested()) {
                interrupted = true;
                job.Cancel();
            }
            if (!draw) continue;
            std::string line = job.ProgressText();
            const std::size_t length = line.size();
            // Blanks cover the tail of a longer line before: after 40 characters, a line of 35
            // gets 5 blanks.
            if (length < width) line += std::string(width - length, ' ');
            width = length;
            std::cerr << "\r" << line << std::flush;
        }
        // A Ctrl-C during the last wait never reaches the loop's body, so it is picked up here.
        interrupted = interrupted || flag.Raised();
    }
    if (width > 0) std::cerr << "\r" << std::string(width, ' ') << "\r" << std::flush;
    return job.TakeResult();
}

// CLI11 keeps references to the fields of `args`, which must therefore outlive the parsing.
void AddObservationOptions(CLI::App& command, TObservationArgs& args, bool required) {
    CLI::Option* files = command.add_option(
        "--observations", args.Files,
        "Observation file: the time (or a date, or a year and a day of the year) and observed "
        "variables by symbol or name, with optional \"<name> sd\" columns; comma-, tab- or "
        "semicolon-separated (docs/file-formats.md). Repeatable: the files are merged by "
        "variable");
    // One file a --observations: what follows is another argument.
    files->allow_extra_args(false);
    if (required) files->required();
    command
        .add_option("--missing", args.Missing,
                    "A value that stands for a missing one in the observation files, such as "
                    "-9999 (repeatable; besides the files' own \"# missing:\" lines)")
        ->allow_extra_args(false);
    command.add_option("--origin", args.Origin,
                       "The date of day 1 (YYYY-MM-DD), for observation files that give dates or "
                       "years and days of the year: 2012-01-15 is day 15 of the origin "
                       "2012-01-01");
}

TObservations ReadObservations(const TObservationArgs& args, const TModelState& state) {
    TObservationOptions options;
    for (const std::string& text : args.Missing) {
        double code = 0.0;
        // The finite test also refuses texts that convert to NaN or infinity.
        if (!TryStrToFloat(text, code) || !std::isfinite(code))
            throw EUsageError("--missing " + ConversionMessage(text, "is not a number"));
        options.MissingCodes.push_back(code);
    }
    if (!args.Origin.empty()) {
        try {
            options.Origin = ReadOrigin("--origin", args.Origin);
        } catch (const std::invalid_argument& e) {
            throw EUsageError(e.what());
        }
    }
    TObservations observations;
    try {
        observations = ReadObservationFiles(args.Files, TColumnCatalogue(state), options);
    } catch (const EObservationError& e) {
        throw std::runtime_error(e.what());
    }
    for (const std::string& w : observations.Warnings)
        std::cerr << "orvane-run: warning: " << w << "\n";
    return observations;
}

std::string NumberText(double value, int digits) {
    if (std::isnan(value)) return "NA";
    return FormatGeneral(value, digits);
}

void PrintAligned(const std::vector<std::vector<std::string>>& lines, std::size_t leftColumns) {
    // The widths need a full pass over the rows before the first is printed; rows may differ in
    // length.
    std::vector<std::size_t> widths;
    for (const auto& line : lines) {
        if (widths.size() < line.size()) widths.resize(line.size(), 0);
        for (std::size_t c = 0; c < line.size(); ++c)
            widths[c] = std::max(widths[c], line[c].size());
    }
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t c = 0; c < line.size(); ++c) {
            const std::string pad(widths[c] - line[c].size(), ' ');
            if (c > 0) text += "  ";
            text += c < leftColumns ? line[c] + pad : pad + line[c];
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::cout << text << "\n";
    }
}

} // namespace orvane::cli
