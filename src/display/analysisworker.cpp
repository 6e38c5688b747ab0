/*
 * Runs one piece of work at a time on a background thread and hands its progress and outcome back
 * to the thread this object lives on. Start resets the results of the previous analysis and
 * launches the thread; the hooks then write under FMutex what Progress and TakeImprovements read
 * under the same lock. A queued call brings the end back to the object's thread, where End joins
 * the worker, releases the session and calls the callback.
 */
#include "display/analysisworker.h"

#include <cmath>
#include <limits>

namespace orvane {

TAnalysisWorker::~TAnalysisWorker() {
    if (FThread.joinable()) {
        FThread.request_stop();
        FThread.join();
    }
    if (FRunning) FSession.EndAnalysis();
}

void TAnalysisWorker::Start(const std::string& what,
                            std::function<void(const TAnalysisHooks&)> work,
                            std::function<void(const std::string&)> finished) {
    if (FRunning) return;
    // Comes before any state is touched, so a refusal raised here leaves the worker as it was.
    FSession.BeginAnalysis(what);
    if (FThread.joinable()) FThread.join();
    {
        const std::lock_guard lock(FMutex);
        FProgress = {};
        FImprovements.clear();
        FBest = std::numeric_limits<double>::infinity();
        FError.clear();
    }
    FFinished = std::move(finished);
    FRunning = true;
    FThread = std::jthread([this, work = std::move(work)](std::stop_token stop) {
        TAnalysisHooks hooks;
        hooks.Cancel = stop;
        hooks.Progress = [this](const TAnalysisProgress& p) {
            const std::lock_guard lock(FMutex);
            // FBest starts at infinity, so the first finite value counts: reports of 5, 7 and 3
            // leave points for 5 and 3.
            if (std::isfinite(p.Best) && p.Best < FBest) {
                FBest = p.Best;
                FImprovements.emplace_back(static_cast<double>(p.Runs), p.Best);
            }
            FProgress = p;
        };
        std::string error;
        try {
            work(hooks);
        } catch (const std::exception& e) {
            error = e.what();
        }
        {
            const std::lock_guard lock(FMutex);
            FError = std::move(error);
        }
        QMetaObject::invokeMethod(
            this, [this] { End(); }, Qt::QueuedConnection);
    });
}

void TAnalysisWorker::Cancel() {
    if (FRunning) FThread.request_stop();
}

void TAnalysisWorker::CancelAndWait() {
    if (!FRunning) return;
    FThread.request_stop();
    FThread.join();
    End();
}

void TAnalysisWorker::End() {
    // The queued report of an end already reported (CancelAndWait) comes to nothing.
    if (!FRunning) return;
    if (FThread.joinable()) FThread.join();
    // Cleared before the callback, which therefore sees Running() as false.
    FRunning = false;
    FSession.EndAnalysis();
    std::string error;
    {
        // The message is copied out so that the callback runs without the lock and may call
        // Progress.
        const std::lock_guard lock(FMutex);
        error = FError;
    }
    if (FFinished) FFinished(error);
}

TAnalysisProgress TAnalysisWorker::Progress() const {
    const std::lock_guard lock(FMutex);
    return FProgress;
}

std::vector<std::pair<double, double>> TAnalysisWorker::TakeImprovements() {
    const std::lock_guard lock(FMutex);
    return std::exchange(FImprovements, {});
}

} // namespace orvane
