// What the commands that run an analysis share: the progress line on a terminal, Ctrl-C as the
// stop request, reading the observations, and aligned text tables.
#pragma once

#include "analysis/calibration.h"
#include "files/observations.h"

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace orvane::cli {

// For the life of the object, Ctrl-C requests a stop on Token() (the analysis returns what it
// has); a progress line is drawn on standard error when it is a terminal and not quiet.
class TAnalysisConsole {
public:
    TAnalysisConsole(const std::string& command, bool quiet);
    ~TAnalysisConsole();
    TAnalysisConsole(const TAnalysisConsole&) = delete;
    TAnalysisConsole& operator=(const TAnalysisConsole&) = delete;

    // The hooks of the analysis: its progress drawn, the stop request.
    TAnalysisHooks Hooks();
    bool Interrupted() const;
    // Clears the progress line.
    void Finish();

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// The observation file read; its errors name the file and the line.
TObservations ReadObservations(const std::string& fileName, const TModelState& state);

// A number with `digits` significant digits; NA when it is not a number, Inf when infinite.
std::string NumberText(double value, int digits);

// Prints rows of cells as columns two blanks apart, the first `leftColumns` columns aligned
// left (text) and the others right (numbers), without trailing blanks.
void PrintAligned(const std::vector<std::vector<std::string>>& lines, std::size_t leftColumns);

} // namespace orvane::cli
