#include "cli/analysiscli.h"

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

volatile std::sig_atomic_t AnalysisInterrupted = 0;

extern "C" void OnAnalysisInterrupt(int) {
    AnalysisInterrupted = 1;
}

// Ctrl-C sets a flag for the life of the object (a signal handler may do no more).
class TInterruptFlag {
public:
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
            if (flag.Raised() && !job.CancelRequested()) {
                interrupted = true;
                job.Cancel();
            }
            if (!draw) continue;
            std::string line = job.ProgressText();
            const std::size_t length = line.size();
            if (length < width) line += std::string(width - length, ' ');
            width = length;
            std::cerr << "\r" << line << std::flush;
        }
        interrupted = interrupted || flag.Raised();
    }
    if (width > 0) std::cerr << "\r" << std::string(width, ' ') << "\r" << std::flush;
    return job.TakeResult();
}

TObservations ReadObservations(const std::string& fileName, const TModelState& state) {
    try {
        return ReadObservationFile(fileName, TColumnCatalogue(state));
    } catch (const EObservationError& e) {
        throw std::runtime_error(e.what());
    }
}

std::string NumberText(double value, int digits) {
    if (std::isnan(value)) return "NA";
    return FormatGeneral(value, digits);
}

void PrintAligned(const std::vector<std::vector<std::string>>& lines, std::size_t leftColumns) {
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
