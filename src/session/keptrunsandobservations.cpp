// The session's kept runs and observations: keeping the output table's rows to compare runs
// side by side, and the fit of the runs to measured values.
#include "session/session.h"

#include "files/atomicfile.h"

#include <filesystem>
#include <random>

namespace orvane {

// The values are captured before the change and handed to Remember after it. If Keep throws,
// neither Remember nor Notify runs, so a refused run leaves no entry behind.
std::size_t TSession::KeepRun(const std::string& name) {
    TSessionValues before = Values();
    const std::size_t index = FKeptRuns.Keep(*FState, *FTable, FTableRecord, name);
    Remember("Keep run", std::move(before));
    Notify(TChange::KeptRuns);
    return index;
}

// Follows the same order as KeepRun: a bad index or a blank name throws before anything is
// remembered or announced.
void TSession::RenameKeptRun(std::size_t index, const std::string& name) {
    TSessionValues before = Values();
    FKeptRuns.Rename(index, name);
    Remember("Rename kept run", std::move(before));
    Notify(TChange::KeptRuns);
}

void TSession::RemoveKeptRun(std::size_t index) {
    TSessionValues before = Values();
    FKeptRuns.Remove(index);
    Remember("Remove kept run", std::move(before));
    Notify(TChange::KeptRuns);
}

// An unchanged mark returns early without a notification. Unlike keeping, renaming and removing,
// this does not call Remember. The call to At also checks the index.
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

namespace {

// The files' contents as they are now, for a project to keep; a file that cannot be read
// again keeps no content.
std::vector<TSession::TObservationFile> ContentsOf(const std::vector<std::string>& fileNames) {
    std::vector<TSession::TObservationFile> files;
    for (const std::string& name : fileNames)
        files.push_back({name, ReadWholeFile(name).value_or(std::string())});
    return files;
}

// Splits at "; ": "a.csv; b.csv" is cut at position 5, and the search goes on at 7. An empty text
// gives no names rather than one empty name, while a separator at the very end gives an empty last
// name.
std::vector<std::string> SplitNames(const std::string& joined) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= joined.size() && !joined.empty()) {
        const std::size_t end = joined.find("; ", start);
        names.push_back(joined.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return names;
}

} // namespace

void TSession::LoadObservations(const std::vector<std::string>& fileNames,
                                const TObservationOptions& options) {
    // The files are read into a new object first, so if reading throws, the present observations,
    // files and options stay in place.
    auto observations = std::make_unique<TObservations>(
        ReadObservationFiles(fileNames, TColumnCatalogue(*FState), options));
    FObservations = std::move(observations);
    FObservationFiles = ContentsOf(fileNames);
    FObservationOptions = options;
    Notify(TChange::Observed);
}

// Takes observations that are already read. Missing file names are derived from the joined
// FileName, and missing options become the defaults with the observations' own missing codes. Both
// must happen before the observations are moved from below.
void TSession::SetObservations(TObservations observations, std::vector<std::string> fileNames,
                               std::optional<TObservationOptions> options) {
    if (fileNames.empty()) fileNames = SplitNames(observations.FileName);
    if (!options) {
        options = TObservationOptions{};
        options->MissingCodes = observations.MissingCodes;
    }
    FObservations = std::make_unique<TObservations>(std::move(observations));
    FObservationFiles = ContentsOf(fileNames);
    FObservationOptions = *options;
    Notify(TChange::Observed);
}

void TSession::LoadObservationContents(std::vector<TObservationFile> files,
                                       const TObservationOptions& options) {
    // The reader reads files: each content goes to a file of the same name in a folder of
    // its own, and the observations are named after the files they came from.
    namespace fs = std::filesystem;
    // The error code overload keeps a missing temporary folder from throwing; the current folder
    // is used instead.
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec) folder = ".";
    // Random digits in the folder name keep concurrent calls from sharing a folder.
    std::random_device random;
    folder /= "orvane-observations-" + std::to_string(random()) + std::to_string(random());
    fs::create_directories(folder);
    // Deletes the folder on each way out, including exceptions. It uses the overload with an error
    // code because an exception leaving a destructor would end the program.
    struct TRemove {
        fs::path Folder;
        ~TRemove() {
            std::error_code e;
            fs::remove_all(Folder, e);
        }
    } remove{folder};
    std::vector<std::string> copies;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path name = fs::path(files[i].Name).filename();
        // The numbered subfolder keeps files with equal names apart: "a/obs.csv" and "b/obs.csv"
        // become "0/obs.csv" and "1/obs.csv".
        const fs::path sub = folder / std::to_string(i);
        fs::create_directories(sub);
        WriteWholeFile(sub / (name.empty() ? fs::path("observations") : name), files[i].Content);
        copies.push_back((sub / (name.empty() ? fs::path("observations") : name)).string());
    }
    TObservations observations;
    try {
        observations = ReadObservationFiles(copies, TColumnCatalogue(*FState), options);
    } catch (const EObservationError& error) {
        // The message names the temporary copy, which the user has never seen and which is about
        // to be deleted. The error is raised again with the name of the original file, keeping its
        // line and reason; if no copy is named, it passes on unchanged.
        const std::string message = error.what();
        for (std::size_t i = 0; i < copies.size(); ++i)
            if (message.find(copies[i]) != std::string::npos)
                throw EObservationError(files[i].Name, error.Line, error.Reason);
        throw;
    }
    // Puts the original names back wherever the reader recorded a copy's path. This has to run
    // before files is moved from below, since it reads the names there.
    const auto rename = [&](std::string& text) {
        for (std::size_t i = 0; i < copies.size(); ++i)
            for (std::size_t at; (at = text.find(copies[i])) != std::string::npos;)
                text.replace(at, copies[i].size(), files[i].Name);
    };
    rename(observations.FileName);
    for (TObservedVariable& v : observations.Variables) rename(v.File);
    for (std::string& w : observations.Warnings) rename(w);
    FObservations = std::make_unique<TObservations>(std::move(observations));
    FObservationFiles = std::move(files);
    FObservationOptions = options;
    Notify(TChange::Observed);
}

void TSession::ClearObservations() {
    if (!FObservations) return;
    FObservations.reset();
    Notify(TChange::Observed);
}

// The current table comes first, if it holds rows, followed by the kept runs marked as shown. The
// table pointers are borrowed just for the call to FitRuns, and the fits returned hold copies of
// the names and values.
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
