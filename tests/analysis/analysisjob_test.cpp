// The one pool of run slots and the one analysis job every front end runs: results that do not
// depend on the number of slots, work of the pool that hands the pool work of its own, the
// first error, a stop request; the job's gate, progress, cancel and error; the results' schema.
#include "analysis/analysis_fixture.h"
#include "analysis/analysisjob.h"
#include "analysis/results.h"
#include "analysis/runslots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The final microbial carbon of runs with resp_mic at each of `values`, on `slots` slots.
std::vector<double> FinalCarbon(const TRunInputs& inputs, const std::vector<double>& values,
                                std::size_t slots) {
    // One column is recorded, so it is series 0 of the rows read below.
    const std::int32_t column = test::Column(*inputs.State, "MC").Column;
    const std::vector<TValueTarget> targets{*FindValueTarget(*inputs.State, "resp_mic")};
    // The -1 marks a point whose callback never came. Each callback writes only its own element,
    // so several slots can fill the vector without a lock.
    std::vector<double> finals(values.size(), -1.0);
    TRunSlots pool(inputs, {column}, slots);
    pool.RunPoints(targets, values,
                   [&](std::size_t k, const TAnalysisRunner& runner, const TRunOutcome& outcome) {
                       EXPECT_FALSE(outcome.Failed);
                       finals[k] = runner.Rows().Value(runner.Rows().Count() - 1, 0);
                   });
    return finals;
}

// Seven points do not divide evenly among three slots, so the slots cannot all do the same number
// of runs, and each result must still land at its own index.
TEST(RunSlots, GiveEachPointItsOwnRunWhateverTheNumberOfSlots) {
    const TRunInputs inputs = test::ExampleInputs(60.0);
    const std::vector<double> values{0.015, 0.017, 0.019, 0.021, 0.023, 0.025, 0.027};
    const std::vector<double> one = FinalCarbon(inputs, values, 1);
    const std::vector<double> three = FinalCarbon(inputs, values, 3);
    ASSERT_EQ(one.size(), three.size());
    // Compares the bytes, not the values: even a difference in the last bit, or between 0 and -0,
    // fails.
    for (std::size_t k = 0; k < one.size(); ++k)
        EXPECT_EQ(std::memcmp(&one[k], &three[k], sizeof(double)), 0) << k;
    // Neighbouring results must differ; otherwise a pool that ignored the value of each point
    // would pass the comparison above.
    for (std::size_t k = 1; k < one.size(); ++k) EXPECT_NE(one[k], one[k - 1]);
}

// With one slot, the outer task holds the only one when it asks for three more runs. A pool that
// waited for a free slot would hang here instead of failing an expectation.
TEST(RunSlots, WorkOfThePoolRunsItsOwnPointsSoThePoolNeverWaitsOnItself) {
    const TRunInputs inputs = test::ExampleInputs(30.0);
    const std::int32_t column = test::Column(*inputs.State, "MC").Column;
    const std::vector<TValueTarget> targets{*FindValueTarget(*inputs.State, "resp_mic")};
    for (const std::size_t slots : {std::size_t{1}, std::size_t{2}}) {
        TRunSlots pool(inputs, {column}, slots);
        // Atomic, because the callbacks of different tasks may come from different threads.
        std::atomic<int> runs{0};
        // Four tasks (as the starts of a calibration), each handing the pool three points.
        pool.Run(4, [&](TAnalysisRunner&, std::size_t task) {
            // The middle point depends on the task, from 0.019 for task 0 to 0.022 for task 3, so
            // the tasks do not all ask for the same work.
            const std::vector<double> points{0.018, 0.019 + 0.001 * static_cast<double>(task),
                                             0.02};
            pool.RunPoints(
                targets, points,
                [&](std::size_t, const TAnalysisRunner&, const TRunOutcome&) { ++runs; });
        });
        // 4 tasks of 3 points each make 12 runs, whatever the number of slots.
        EXPECT_EQ(runs, 12) << slots << " slots";
    }
}

TEST(RunSlots, RaiseTheFirstErrorAndRunNothingAfterAStopRequest) {
    const TRunInputs inputs = test::ExampleInputs(30.0);
    const std::int32_t column = test::Column(*inputs.State, "MC").Column;
    {
        TRunSlots pool(inputs, {column}, 2);
        std::atomic<int> ran{0};
        EXPECT_THROW(pool.Run(50,
                              [&](TAnalysisRunner&, std::size_t k) {
                                  ++ran;
                                  // The count goes up before the throw, so the failing item is
                                  // counted among those that ran.
                                  if (k == 3) throw std::runtime_error("item 3");
                                  // The pause keeps the other slot from getting through all the
                                  // remaining items before the error is noticed.
                                  std::this_thread::sleep_for(2ms);
                              }),
                     std::runtime_error);
        // Only the upper bound is tested, because how many items have begun by then depends on
        // thread timing.
        EXPECT_LT(ran, 50) << "the items not begun when item 3 failed do not run";
    }
    std::stop_source stop;
    // The stop is requested before the pool exists, so not one item may begin, and a plain int is
    // enough for the count.
    stop.request_stop();
    TRunSlots pool(inputs, {column}, 2, stop.get_token());
    int ran = 0;
    pool.Run(10, [&](TAnalysisRunner&, std::size_t) { ++ran; });
    EXPECT_EQ(ran, 0);
}

// A gate that counts, and refuses a second analysis.
class TCountingGate : public TAnalysisGate {
public:
    void BeginAnalysis(const std::string& what) override {
        // The refusal comes before any change, so a refused analysis neither counts in Begun nor
        // replaces the name of the one that holds the gate.
        if (!Open.empty()) throw std::runtime_error("busy with " + Open);
        Open = what;
        ++Begun;
    }
    void EndAnalysis() override {
        Open.clear();
        ++Ended;
    }
    std::string Open;
    int Begun = 0;
    int Ended = 0;
};

TEST(AnalysisJob, HoldsTheGateForItsLifetimeAndGivesItsResult) {
    TCountingGate gate;
    {
        TAnalysisJob job(
            "sensitivity analysis",
            [](const TAnalysisHooks& hooks) {
                // The same record is reported twice with some fields changed, so Stage and Planned
                // carry over to the second report.
                TAnalysisProgress p;
                p.Stage = "runs";
                p.Runs = 3;
                p.Planned = 5;
                p.Best = 0.5;
                hooks.Progress(p);
                p.Runs = 4;
                p.Best = 0.25;
                p.BestValues = {1.5, 2.5};
                hooks.Progress(p);
                TSensitivityResult r;
                r.Runs = 4;
                return TAnalysisResult(r);
            },
            &gate);
        EXPECT_EQ(gate.Open, "sensitivity analysis");
        // The gate refuses this job in its constructor, so its empty work is never called. An
        // object whose constructor throws has no destructor run, and the gate must stay with the
        // first job.
        EXPECT_THROW(TAnalysisJob("calibration", {}, &gate), std::runtime_error);
        job.Wait();
        EXPECT_TRUE(job.Finished());
        // The text shows the latest report: 4 runs and 0.25, with the 5 planned runs from the
        // first.
        EXPECT_EQ(job.ProgressText(),
                  "sensitivity analysis: runs, 4 of at most 5 runs, best objective 0.25");
        // Both reports lowered the best objective, first to 0.5 and then to 0.25, so there are two
        // improvements. Taking them empties the list, as the second call below shows.
        const std::vector<TImprovement> improvements = job.TakeImprovements();
        ASSERT_EQ(improvements.size(), 2u);
        EXPECT_EQ(improvements[1].Runs, 4.0);
        EXPECT_EQ(improvements[1].Best, 0.25);
        EXPECT_EQ(improvements[1].Values, (std::vector<double>{1.5, 2.5}));
        EXPECT_TRUE(job.TakeImprovements().empty());
        EXPECT_EQ(job.Take<TSensitivityResult>().Runs, 4);
        EXPECT_EQ(gate.Ended, 0) << "the gate is held until the job goes";
    }
    // The block has destroyed the job, which gives the gate back. One begin and one end also show
    // that the refused job left no trace.
    EXPECT_EQ(gate.Begun, 1);
    EXPECT_EQ(gate.Ended, 1);
    EXPECT_TRUE(gate.Open.empty());
}

TEST(AnalysisJob, CancelIsTheWorksStopRequestAndItsErrorIsRaisedWithTheResult) {
    TAnalysisJob job("calibration", [](const TAnalysisHooks& hooks) {
        while (!hooks.Cancel.stop_requested()) std::this_thread::sleep_for(1ms);
        throw std::runtime_error("stopped as asked");
        // Never reached, but it gives the lambda its return type; with the throw alone it would
        // return void and not fit the job's work.
        return TAnalysisResult(TCalibrationResult{});
    });
    // The work loops until it is asked to stop, so it cannot have finished here, however slow the
    // machine is.
    EXPECT_FALSE(job.WaitFor(20ms));
    job.Cancel();
    EXPECT_TRUE(job.CancelRequested());
    // Waiting does not raise the work's error; it is kept until the result is asked for.
    job.Wait();
    EXPECT_THROW(job.TakeResult(), std::runtime_error);
}

TEST(ResultSchema, NamesEveryFieldOnceAndWritesEveryBitAsJson) {
    TResultValue record = TResultValue::Record();
    TResultValue items = TResultValue::List();
    // -0.0 must come out as -0, because writing 0 would lose the sign bit.
    items.Append(TResultValue(TResultValue::TRecord{{"a", 1}, {"b", -0.0}}));
    items.Append(TResultValue(TResultValue::TRecord{{"a", 0.1}, {"b", "x\"y"}}));
    record.Add("ok", true)
        .Add("values", TResultValue::Numbers({1.0 / 3.0, std::nan("")}))
        .Add("items", std::move(items))
        .Add("none", TResultValue::Null());
    // The sixteen digits of 1/3 read back as the same double. NaN becomes null, as JSON has no
    // number for it, and the quote inside the string is escaped.
    EXPECT_EQ(ToJson(record), "{\n  \"ok\": true,\n  \"values\": [0.3333333333333333, null],\n"
                              "  \"items\": [\n    {\"a\": 1, \"b\": -0},\n"
                              "    {\"a\": 0.1, \"b\": \"x\\\"y\"}\n  ],\n"
                              "  \"none\": null\n}");
    ASSERT_NE(record.Find("items"), nullptr);
    EXPECT_EQ(record.Find("nothing"), nullptr);
}

// The steps change one result in turn, so each expectation rests on the fields set before it.
TEST(ResultSchema, SaysWhetherACalibrationSucceededAndWhyNot) {
    TCalibrationResult r;
    r.Starts.resize(1);
    EXPECT_FALSE(EndOf(r).Success);
    EXPECT_EQ(EndOf(r).Message, "the search made no run");
    // A point was found but the start did not converge: still no success, and the message quotes
    // the reason the start stopped.
    r.Found = true;
    r.Starts[0].StopReason = "its share of the run budget is used";
    EXPECT_FALSE(EndOf(r).Success);
    EXPECT_EQ(EndOf(r).Message, "the search ended before it converged (its share of the run "
                                "budget is used): the best point so far");
    r.Starts[0].StopReason = "converged";
    r.Starts[0].Converged = true;
    EXPECT_TRUE(EndOf(r).Success);
    // The start still counts as converged here, so this shows that a cancel takes precedence in
    // the message.
    r.Cancelled = true;
    EXPECT_EQ(EndOf(r).Message, "cancelled: the best point so far");
    // The record the command line prints and Python reads: the end first, then every field.
    const TResultValue record = CalibrationRecord(r);
    ASSERT_NE(record.Find("success"), nullptr);
    for (const char* key : {"message", "runs", "parameters", "fit_before", "starts", "warnings"})
        EXPECT_NE(record.Find(key), nullptr) << key;
    // Read as the list of fields, since Find() tells that a key is there but not where it stands.
    const auto& fields = std::get<TResultValue::TRecord>(record.Data());
    EXPECT_EQ(fields.front().Key, "success");
}

} // namespace
} // namespace orvane
