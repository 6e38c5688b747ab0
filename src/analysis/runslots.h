// The one pool of run slots of every analysis: a thread per slot, each with a runner of its
// own (a model state, driver lines, lookup and rows: nothing mutable is shared), that runs
// whatever an analysis hands it: the points of a sensitivity design, the two sides of each
// fitted value for the standard errors, the starts of a calibration. Several callers may hand
// it work at once; a caller that is itself work of the pool (a start) runs its own points
// while it waits, so the pool never waits on itself and every slot stays busy whatever the
// method.
//
// Work comes in batches of items numbered from 0, each item run once on some slot. Results
// go by item number, so they never depend on the number of slots. The first exception an
// item raises ends its batch (the items not yet begun do not run) and is raised again by
// Run. A stop requested on the pool's token leaves every item not yet begun undone; Run then
// returns once the items in progress have ended.
#pragma once

#include "analysis/analysisrun.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace orvane {

class TRunSlots {
public:
    // `slots` threads (at least 1) whose runners copy `inputs` and keep `columns` (made on
    // first use). A stop requested on `cancel` ends the runs in progress after their pass.
    TRunSlots(const TRunInputs& inputs, std::vector<std::int32_t> columns, std::size_t slots,
              std::stop_token cancel = {});
    ~TRunSlots();
    TRunSlots(const TRunSlots&) = delete;
    TRunSlots& operator=(const TRunSlots&) = delete;

    std::size_t Count() const;
    const std::stop_token& Cancel() const;

    // Runs item(runner, k) for every k in [0, count) on the slots, and waits for them.
    using TItem = std::function<void(TAnalysisRunner& runner, std::size_t k)>;
    void Run(std::size_t count, const TItem& item);

    // The runs at points: point k sets targets[j] to points[k * targets.size() + j]. After
    // each run that was not cancelled, measure(k, runner, outcome) is called on the slot's
    // thread (for different k at once: it must write only what belongs to k, or lock).
    using TMeasure = std::function<void(std::size_t point, const TAnalysisRunner& runner,
                                        const TRunOutcome& outcome)>;
    void RunPoints(std::span<const TValueTarget> targets, std::span<const double> points,
                   const TMeasure& measure);

private:
    struct TPool;
    std::unique_ptr<TPool> F;
};

} // namespace orvane
