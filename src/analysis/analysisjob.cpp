/*
 * Runs one piece of analysis work on a worker thread while other threads watch, cancel and collect
 * it. Both sides meet in one shared state: the hooks handed to the work record progress and
 * improvements there under a mutex, and the outcome is stored together with the finished flag
 * before waiters are woken. Cancelling only sets a stop request, which the work reads through its
 * token. Destruction requests the stop, joins the thread and then ends the analysis at the gate,
 * in that order.
 */
#include "analysis/analysisjob.h"

#include "model/numtext.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>

namespace orvane {

std::string ProgressText(const std::string& what, const TAnalysisProgress& p) {
    std::string line = what + ": " + p.Stage + ", " + std::to_string(p.Runs) + " of at most " +
                       std::to_string(p.Planned) + " runs";
    if (p.FailedRuns > 0) line += " (" + std::to_string(p.FailedRuns) + " failed)";
    if (std::isfinite(p.Best)) line += ", best objective " + FormatGeneral(p.Best, 6);
    if (!p.Starts.empty()) {
        const auto done = std::count_if(p.Starts.begin(), p.Starts.end(),
                                        [](const TStartProgress& s) { return s.Finished; });
        line +=
            ", " + std::to_string(done) + " of " + std::to_string(p.Starts.size()) + " starts done";
    }
    return line;
}

struct TAnalysisJob::TState {
    std::string What;
    TAnalysisGate* Gate = nullptr;
    std::stop_source Stop;
    // Guards what both sides touch: Finished, Progress, Improvements, Result and Error. TakeResult
    // reads the last two without it, which holds because it has joined the thread first.
    mutable std::mutex Mutex;
    mutable std::condition_variable Done;
    bool Finished = false;
    TAnalysisProgress Progress;
    double Best = std::numeric_limits<double>::infinity();
    std::vector<TImprovement> Improvements;
    std::optional<TAnalysisResult> Result;
    std::exception_ptr Error;
    std::jthread Thread;
};

TAnalysisJob::TAnalysisJob(std::string what, TWork work, TAnalysisGate* gate)
    : F(std::make_unique<TState>()) {
    F->What = std::move(what);
    if (gate != nullptr) gate->BeginAnalysis(F->What);
    F->Gate = gate;
    TState* state = F.get();
    F->Thread = std::jthread([state, work = std::move(work)] {
        TAnalysisHooks hooks;
        hooks.Cancel = state->Stop.get_token();
        hooks.Progress = [state](const TAnalysisProgress& p) {
            const std::lock_guard<std::mutex> guard(state->Mutex);
            // Best starts at infinity, so reported objectives of 5.0, 5.2 and 4.1 leave two
            // improvements, 5.0 and 4.1; an infinite or NaN objective leaves none.
            if (std::isfinite(p.Best) && p.Best < state->Best) {
                state->Best = p.Best;
                state->Improvements.push_back({static_cast<double>(p.Runs), p.Best, p.BestValues});
            }
            state->Progress = p;
        };
        std::optional<TAnalysisResult> result;
        std::exception_ptr error;
        // An exception that left the thread function would terminate the program, so it is kept
        // for TakeResult to raise on the caller's thread.
        try {
            result.emplace(work(hooks));
        } catch (...) {
            error = std::current_exception();
        }
        {
            // Outcome and flag change under one lock, so a waiter that sees Finished also finds
            // the result or the error in place.
            const std::lock_guard<std::mutex> guard(state->Mutex);
            state->Result = std::move(result);
            state->Error = error;
            state->Finished = true;
        }
        state->Done.notify_all();
    });
}

TAnalysisJob::~TAnalysisJob() {
    F->Stop.request_stop();
    // The worker uses a plain pointer to the state, so it must have ended before F is freed.
    if (F->Thread.joinable()) F->Thread.join();
    if (F->Gate != nullptr) F->Gate->EndAnalysis();
}

const std::string& TAnalysisJob::What() const {
    return F->What;
}

void TAnalysisJob::Cancel() {
    F->Stop.request_stop();
}

bool TAnalysisJob::CancelRequested() const {
    return F->Stop.stop_requested();
}

bool TAnalysisJob::Finished() const {
    const std::lock_guard<std::mutex> guard(F->Mutex);
    return F->Finished;
}

bool TAnalysisJob::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(F->Mutex);
    return F->Done.wait_for(lock, timeout, [this] { return F->Finished; });
}

void TAnalysisJob::Wait() const {
    std::unique_lock<std::mutex> lock(F->Mutex);
    F->Done.wait(lock, [this] { return F->Finished; });
}

TAnalysisProgress TAnalysisJob::Progress() const {
    const std::lock_guard<std::mutex> guard(F->Mutex);
    return F->Progress;
}

std::string TAnalysisJob::ProgressText() const {
    return orvane::ProgressText(F->What, Progress());
}

std::vector<TImprovement> TAnalysisJob::TakeImprovements() {
    const std::lock_guard<std::mutex> guard(F->Mutex);
    return std::exchange(F->Improvements, {});
}

TAnalysisResult TAnalysisJob::TakeResult() {
    Wait();
    if (F->Thread.joinable()) F->Thread.join();
    if (F->Error) std::rethrow_exception(F->Error);
    if (!F->Result) throw std::logic_error("the analysis result was taken already");
    TAnalysisResult result = std::move(*F->Result);
    // A moved-from optional still counts as holding a value; the reset is what makes a second call
    // raise the logic error. A stored error stays and is raised again on each call.
    F->Result.reset();
    return result;
}

} // namespace orvane
