// What the commands that run an analysis share: an analysis job run to its end on a terminal
// (its progress line, Ctrl-C as its Cancel), reading the observations, and aligned text tables.
#pragma once

#include "analysis/analysisjob.h"
#include "files/observations.h"

#include <string>
#include <vector>

namespace orvane::cli {

// Waits for the job's end, drawing its progress line on standard error when that is a
// terminal and `quiet` is not set; Ctrl-C cancels the job (the analysis then returns what it
// has, and `interrupted` is set). Returns the job's result; raises what the analysis raised.
TAnalysisResult RunJob(TAnalysisJob& job, bool quiet, bool& interrupted);

// The observation file read; its errors name the file and the line.
TObservations ReadObservations(const std::string& fileName, const TModelState& state);

// A number with `digits` significant digits; NA when it is not a number, Inf when infinite.
std::string NumberText(double value, int digits);

// Prints rows of cells as columns two blanks apart, the first `leftColumns` columns aligned
// left (text) and the others right (numbers), without trailing blanks.
void PrintAligned(const std::vector<std::vector<std::string>>& lines, std::size_t leftColumns);

} // namespace orvane::cli
