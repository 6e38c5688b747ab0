// The session's kept runs and observations: keeping the output table's rows to compare runs
// side by side, and the fit of the runs to measured values.
#include "session/session.h"

namespace orvane {

std::size_t TSession::KeepRun(const std::string& name) {
    const std::size_t index = FKeptRuns.Keep(*FState, *FTable, FTableRecord, name);
    Notify(TChange::KeptRuns);
    return index;
}

void TSession::RenameKeptRun(std::size_t index, const std::string& name) {
    FKeptRuns.Rename(index, name);
    Notify(TChange::KeptRuns);
}

void TSession::RemoveKeptRun(std::size_t index) {
    FKeptRuns.Remove(index);
    Notify(TChange::KeptRuns);
}

void TSession::ShowKeptRun(std::size_t index, bool shown) {
    if (FKeptRuns.At(index).Shown == shown) return;
    FKeptRuns.SetShown(index, shown);
    Notify(TChange::KeptRuns);
}

void TSession::SetKeptRunsLimit(std::size_t bytes) {
    FKeptRuns.SetLimit(bytes);
    Notify(TChange::KeptRuns);
}

void TSession::LoadObservations(const std::string& fileName, const TObservationOptions& options) {
    LoadObservations(std::vector<std::string>{fileName}, options);
}

void TSession::LoadObservations(const std::vector<std::string>& fileNames,
                                const TObservationOptions& options) {
    auto observations = std::make_unique<TObservations>(
        ReadObservationFiles(fileNames, TColumnCatalogue(*FState), options));
    FObservations = std::move(observations);
    Notify(TChange::Observed);
}

void TSession::SetObservations(TObservations observations) {
    FObservations = std::make_unique<TObservations>(std::move(observations));
    Notify(TChange::Observed);
}

void TSession::ClearObservations() {
    if (!FObservations) return;
    FObservations.reset();
    Notify(TChange::Observed);
}

std::vector<TRunFit> TSession::FitShownRuns(const std::vector<std::int32_t>& columns) const {
    if (!FObservations) return {};
    std::vector<TFitRun> runs;
    if (FTable->DataRowCount() > 0) runs.push_back({CurrentRunName, FTable.get()});
    for (std::size_t k = 0; k < FKeptRuns.Count(); ++k) {
        const TKeptRun& run = FKeptRuns.At(k);
        if (run.Shown) runs.push_back({run.Name, run.Table.get()});
    }
    return FitRuns(runs, *FObservations, columns);
}

} // namespace orvane
