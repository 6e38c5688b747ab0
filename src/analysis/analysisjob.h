// One analysis job: a calibration or a sensitivity analysis on a thread of its own, as every
// front end runs it. The job owns that thread, the stop request, the latest progress and its
// one text, the improvements of the best objective, and the result or the error; it holds the
// analysis gate (the session's refusal of every other run) from its start to its end. A
// window reads it from a timer, the command line draws its text and turns Ctrl-C into Cancel,
// Python releases the interpreter lock and polls for signals; none of them runs a thread of
// its own.
#pragma once

#include "analysis/bands.h"
#include "analysis/calibration.h"
#include "analysis/posterior.h"
#include "analysis/sensitivity.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvane {

// What an analysis gives.
using TAnalysisResult =
    std::variant<TCalibrationResult, TSensitivityResult, TPosteriorResult, TBandsResult>;

// The program's refusal of other runs while an analysis goes (the session). Begin raises when
// the analysis may not start (a run or another analysis in progress).
class TAnalysisGate {
public:
    virtual ~TAnalysisGate() = default;
    virtual void BeginAnalysis(const std::string& what) = 0;
    virtual void EndAnalysis() = 0;
};

// "calibration: search, 12 of at most 511 runs (1 failed), best objective 0.113, 0 of 1
// starts done": the progress as one line, begun by `what`.
std::string ProgressText(const std::string& what, const TAnalysisProgress& progress);

// A fall of the best objective: after how many runs, to what, and the fitted values there
// (empty when the analysis does not report them).
struct TImprovement {
    double Runs = 0.0;
    double Best = 0.0;
    std::vector<double> Values;
};

class TAnalysisJob {
public:
    using TWork = std::function<TAnalysisResult(const TAnalysisHooks& hooks)>;

    // Begins the analysis at the gate, when one is given (what it raises is raised here and
    // nothing starts), then runs `work` on a thread of its own. `what` names the analysis in
    // the gate and in the progress text ("calibration", "sensitivity analysis").
    TAnalysisJob(std::string what, TWork work, TAnalysisGate* gate = nullptr);
    // Asks the work to stop and waits for it, then ends the analysis at the gate: the job
    // holds the gate for its lifetime, and must go on the thread that made it.
    ~TAnalysisJob();
    TAnalysisJob(const TAnalysisJob&) = delete;
    TAnalysisJob& operator=(const TAnalysisJob&) = delete;

    const std::string& What() const;

    // The work stops after the runs in progress finish their step, and returns what it has.
    void Cancel();
    bool CancelRequested() const;

    // The work has returned or raised.
    bool Finished() const;
    // Waits at most `timeout` for the work to finish; true when it has.
    bool WaitFor(std::chrono::milliseconds timeout) const;
    void Wait() const;

    // The progress last reported, and the same as one line.
    TAnalysisProgress Progress() const;
    std::string ProgressText() const;
    // The points where the best objective fell since the last call.
    std::vector<TImprovement> TakeImprovements();

    // After Finished: the result, moved out; raises what the work raised.
    TAnalysisResult TakeResult();
    template <typename TResult> TResult Take() { return std::get<TResult>(TakeResult()); }

private:
    struct TState;
    std::unique_ptr<TState> F;
};

} // namespace orvane
