// What the commands that run an analysis share: an analysis job run to its end on a terminal
// (its progress line, Ctrl-C as its Cancel), reading the observations, and aligned text tables.
#pragma once

#include "analysis/analysisjob.h"
#include "files/observations.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace orvane::cli {

// Waits for the job's end, drawing its progress line on standard error when that is a
// terminal and `quiet` is not set; Ctrl-C cancels the job (the analysis then returns what it
// has, and `interrupted` is set). Returns the job's result; raises what the analysis raised.
TAnalysisResult RunJob(TAnalysisJob& job, bool quiet, bool& interrupted);

// The observation files of a command (--observations, repeatable) and how to read them.
struct TObservationArgs {
    std::vector<std::string> Files;
    std::vector<std::string> Missing; // --missing CODE, repeatable
    std::string Origin;               // --origin DATE: the date of day 1
};

// --observations (required or not), --missing and --origin on `command`.
void AddObservationOptions(CLI::App& command, TObservationArgs& args, bool required);
// The files read and merged by variable; what the reader noticed goes to standard error as
// warnings. Errors name the file and the line; a refused --missing or --origin is a usage
// error.
TObservations ReadObservations(const TObservationArgs& args, const TModelState& state);

// A number with `digits` significant digits; NA when it is not a number, Inf when infinite.
std::string NumberText(double value, int digits);

// Prints rows of cells as columns two blanks apart, the first `leftColumns` columns aligned
// left (text) and the others right (numbers), without trailing blanks.
void PrintAligned(const std::vector<std::vector<std::string>>& lines, std::size_t leftColumns);

} // namespace orvane::cli
