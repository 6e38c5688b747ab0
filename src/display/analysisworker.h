// An analysis (a calibration, a sensitivity analysis) on a thread of its own, for a window:
// the session refuses other runs while it goes, the window reads its latest progress when
// it likes (a timer), and the end is reported on the window's thread.
#pragma once

#include "analysis/calibration.h"
#include "session/session.h"

#include <QObject>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvane {

class TAnalysisWorker : public QObject {
    Q_OBJECT
public:
    TAnalysisWorker(TSession& session, QObject* parent) : QObject(parent), FSession(session) {}
    // Stops the analysis, waits for its thread and ends it in the session, without reporting.
    ~TAnalysisWorker() override;

    // Begins the analysis in the session (`what` names it; EBusyError while a run or another
    // analysis goes) and runs `work` on a thread of its own with hooks that record progress
    // and carry the stop request. When it has returned, `finished` runs on this object's
    // thread with the message of what `work` raised (empty when it raised nothing).
    void Start(const std::string& what, std::function<void(const TAnalysisHooks&)> work,
               std::function<void(const std::string& error)> finished);
    // Asks the analysis to stop; it ends after the runs in progress finish their step.
    void Cancel();
    // Cancels, waits for the thread and reports the end now.
    void CancelAndWait();
    bool Running() const { return FRunning; }

    // The progress last reported.
    TAnalysisProgress Progress() const;
    // The (runs, best objective) points where the best improved since the last call.
    std::vector<std::pair<double, double>> TakeImprovements();

private:
    void End();

    TSession& FSession;
    mutable std::mutex FMutex;
    TAnalysisProgress FProgress;
    std::vector<std::pair<double, double>> FImprovements;
    double FBest = 0.0;
    std::string FError;
    std::function<void(const std::string&)> FFinished;
    std::jthread FThread;
    bool FRunning = false;
};

} // namespace orvane
