#include "cli/analysiscli.h"

#include "model/numtext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace orvane::cli {

namespace {

volatile std::sig_atomic_t AnalysisInterrupted = 0;

extern "C" void OnAnalysisInterrupt(int) {
    AnalysisInterrupted = 1;
}

} // namespace

struct TAnalysisConsole::TState {
    std::string Command;
    bool Draw = false;
    std::stop_source Stop;
    std::atomic<bool> Interrupted{false};
    void (*PreviousHandler)(int) = nullptr;
    std::jthread Watcher;
    std::chrono::steady_clock::time_point LastDrawn;
    std::size_t Width = 0;
};

TAnalysisConsole::TAnalysisConsole(const std::string& command, bool quiet)
    : F(std::make_unique<TState>()) {
    F->Command = command;
    F->Draw = !quiet && ::isatty(STDERR_FILENO) == 1;
    AnalysisInterrupted = 0;
    F->PreviousHandler = std::signal(SIGINT, OnAnalysisInterrupt);
    // A signal handler may only set a flag: a thread of its own turns it into the stop request.
    F->Watcher = std::jthread([state = F.get()](std::stop_token done) {
        while (!done.stop_requested()) {
            if (AnalysisInterrupted != 0) {
                state->Interrupted = true;
                state->Stop.request_stop();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

TAnalysisConsole::~TAnalysisConsole() {
    F->Watcher.request_stop();
    F->Watcher.join();
    std::signal(SIGINT, F->PreviousHandler);
    Finish();
}

TAnalysisHooks TAnalysisConsole::Hooks() {
    TAnalysisHooks hooks;
    hooks.Cancel = F->Stop.get_token();
    if (F->Draw)
        hooks.Progress = [state = F.get()](const TAnalysisProgress& p) {
            const auto now = std::chrono::steady_clock::now();
            if (now - state->LastDrawn < std::chrono::milliseconds(100)) return;
            state->LastDrawn = now;
            std::string line = state->Command + ": " + p.Stage + ", " + std::to_string(p.Runs) +
                               " of at most " + std::to_string(p.Planned) + " runs";
            if (p.FailedRuns > 0) line += " (" + std::to_string(p.FailedRuns) + " failed)";
            if (std::isfinite(p.Best)) line += ", best objective " + FormatGeneral(p.Best, 6);
            if (!p.Starts.empty()) {
                const auto done = std::count_if(p.Starts.begin(), p.Starts.end(),
                                                [](const TStartProgress& s) { return s.Finished; });
                line += ", " + std::to_string(done) + " of " + std::to_string(p.Starts.size()) +
                        " starts done";
            }
            const std::size_t width = line.size();
            if (width < state->Width) line += std::string(state->Width - width, ' ');
            state->Width = width;
            std::cerr << "\r" << line << std::flush;
        };
    return hooks;
}

bool TAnalysisConsole::Interrupted() const {
    return F->Interrupted;
}

void TAnalysisConsole::Finish() {
    if (F->Width > 0) std::cerr << "\r" << std::string(F->Width, ' ') << "\r" << std::flush;
    F->Width = 0;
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
