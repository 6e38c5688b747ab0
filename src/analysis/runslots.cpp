#include "analysis/runslots.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace orvane {

namespace {

// One caller's items, on the caller's stack while it waits in Run.
struct TBatch {
    std::size_t Count = 0;
    const TRunSlots::TItem* Item = nullptr;
    std::size_t Next = 0;    // the next item to begin
    std::size_t Running = 0; // items begun and not ended
    std::exception_ptr Error;

    bool Open() const { return Next < Count; }
    bool Ended() const { return Next >= Count && Running == 0; }
};

} // namespace

struct TRunSlots::TPool {
    struct TSlot {
        TPool* Pool = nullptr;
        std::optional<TAnalysisRunner> Runner; // made on the slot's first item
        TAnalysisRunner& Get() {
            if (!Runner) Runner.emplace(Pool->Inputs, Pool->Columns);
            return *Runner;
        }
    };

    TPool(const TRunInputs& inputs, std::vector<std::int32_t> columns, std::size_t slots,
          std::stop_token cancel)
        : Inputs(inputs), Columns(std::move(columns)), Cancel(std::move(cancel)), Slots(slots) {
        for (TSlot& slot : Slots) slot.Pool = this;
        for (TSlot& slot : Slots) Threads.emplace_back([this, &slot] { Work(slot); });
    }

    ~TPool() {
        {
            const std::lock_guard<std::mutex> guard(Mutex);
            Stopping = true;
        }
        WorkReady.notify_all();
        Threads.clear(); // joins
    }

    // Under Mutex: a stop request closes every batch (their items not begun never run).
    void CloseOnStop() {
        if (!Cancel.stop_requested()) return;
        for (TBatch* b : Queue) b->Next = b->Count;
        Queue.clear();
        BatchEnded.notify_all();
    }

    // Under Mutex: item k of batch b begins; a batch with no item left leaves the queue,
    // another goes to its back, so that the batches of several callers take turns.
    std::size_t Begin(TBatch& b) {
        const std::size_t k = b.Next++;
        ++b.Running;
        const auto at = std::find(Queue.begin(), Queue.end(), &b);
        if (at != Queue.end()) {
            Queue.erase(at);
            if (b.Open()) Queue.push_back(&b);
        }
        return k;
    }

    // Runs item k of b on `slot`, with the lock released meanwhile.
    void RunItem(std::unique_lock<std::mutex>& lock, TSlot& slot, TBatch& b, std::size_t k) {
        lock.unlock();
        std::exception_ptr error;
        try {
            (*b.Item)(slot.Get(), k);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        --b.Running;
        if (error && !b.Error) {
            b.Error = error;
            b.Next = b.Count;
            std::erase(Queue, &b);
        }
        if (b.Ended()) BatchEnded.notify_all();
    }

    void Work(TSlot& slot) {
        Current = &slot;
        std::unique_lock<std::mutex> lock(Mutex);
        while (true) {
            WorkReady.wait(lock, [this] { return Stopping || !Queue.empty(); });
            if (Stopping) return;
            CloseOnStop();
            if (Queue.empty()) continue;
            TBatch& b = *Queue.front();
            const std::size_t k = Begin(b);
            RunItem(lock, slot, b, k);
        }
    }

    void Run(std::size_t count, const TItem& item) {
        if (count == 0) return;
        TBatch b;
        b.Count = count;
        b.Item = &item;
        // A caller that is a slot of this pool runs its own items while it waits.
        TSlot* own = Current != nullptr && Current->Pool == this ? Current : nullptr;
        std::unique_lock<std::mutex> lock(Mutex);
        Queue.push_back(&b);
        WorkReady.notify_all();
        while (true) {
            CloseOnStop();
            if (b.Ended()) break;
            if (own != nullptr && b.Open()) {
                const std::size_t k = Begin(b);
                RunItem(lock, *own, b, k);
                continue;
            }
            BatchEnded.wait(lock);
        }
        std::erase(Queue, &b);
        if (b.Error) std::rethrow_exception(b.Error);
    }

    const TRunInputs& Inputs;
    const std::vector<std::int32_t> Columns;
    const std::stop_token Cancel;
    std::vector<TSlot> Slots;
    std::mutex Mutex;
    std::condition_variable WorkReady;
    std::condition_variable BatchEnded;
    std::deque<TBatch*> Queue; // the batches with items not begun
    bool Stopping = false;
    std::vector<std::jthread> Threads;

    static thread_local TSlot* Current;
};

thread_local TRunSlots::TPool::TSlot* TRunSlots::TPool::Current = nullptr;

TRunSlots::TRunSlots(const TRunInputs& inputs, std::vector<std::int32_t> columns, std::size_t slots,
                     std::stop_token cancel)
    : F(std::make_unique<TPool>(inputs, std::move(columns), std::max<std::size_t>(1, slots),
                                std::move(cancel))) {}

TRunSlots::~TRunSlots() = default;

std::size_t TRunSlots::Count() const {
    return F->Slots.size();
}

const std::stop_token& TRunSlots::Cancel() const {
    return F->Cancel;
}

void TRunSlots::Run(std::size_t count, const TItem& item) {
    F->Run(count, item);
}

void TRunSlots::RunPoints(std::span<const TValueTarget> targets, std::span<const double> points,
                          const TMeasure& measure) {
    const std::size_t width = targets.size();
    if (width == 0) return;
    const std::stop_token& cancel = F->Cancel;
    const TItem item = [&](TAnalysisRunner& runner, std::size_t k) {
        const TRunOutcome outcome = runner.Run(targets, points.subspan(k * width, width), cancel);
        if (!outcome.Cancelled && measure) measure(k, runner, outcome);
    };
    Run(points.size() / width, item);
}

} // namespace orvane
