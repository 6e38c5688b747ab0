// A session's setup as a project keeps it, and putting one back.
#include "session/session.h"

#include "files/atomicfile.h"

namespace orvane {

// Output rows and their run record go into the setup together, and only when the table holds data.
// An empty Output tells RestoreSetup to leave the table cleared.
TSessionSetup TSession::Setup() const {
    TSessionSetup setup;
    setup.ParamFile = FState->ParamFilename;
    setup.DriverFile = FState->DriverFilename;
    setup.OutputFile = FState->OutFilename;
    setup.CalTime = FState->CalTime;
    setup.Values = Values();
    setup.ObservationFiles = FObservationFiles;
    setup.ObservationOptions = FObservationOptions;
    if (FTable->DataRowCount() > 0) {
        setup.Output = FTable->Clone();
        setup.OutputRecord = FTableRecord;
    }
    return setup;
}

// Replaces the session's current setup and returns messages about observations that could not be
// taken from their files as saved; an empty list means nothing to report. The Notify at the end
// comes after all the assignments, so listeners look at a finished state.
std::vector<std::string> TSession::RestoreSetup(const TSessionSetup& setup) {
    std::vector<std::string> notes;
    TModelState& s = *FState;
    s.ParamFilename = setup.ParamFile;
    s.DriverFilename = setup.DriverFile;
    s.OutFilename = setup.OutputFile;
    s.ParamFileVersion.clear();
    // The parameter file's version text, which a save writes back.
    if (!setup.ParamFile.empty()) {
        try {
            // The read fills parameters and states as well as the version text, so it works on a
            // copy. Reading straight into s would put the file's values into the session, and a
            // failure halfway would leave them mixed. After a failed read the version stays
            // cleared.
            auto copy = std::make_unique<TModelState>(s);
            double resid = 0.0;
            ReadParamFile(copy->ModelDef, setup.ParamFile, copy->ModelDef.NumParam, copy->Par,
                          copy->ModelDef.NumState, copy->Stat, resid, copy->ParamFileVersion);
            s.ParamFileVersion = copy->ParamFileVersion;
        } catch (const std::exception&) {
            // A missing or changed file is named by the project's own checks.
        }
    }
    const TSessionValues& v = setup.Values;
    // The model's arrays count from 1 and the saved lists from 0, so Par[1] takes Parameters[0].
    // With 5 parameters and a saved list of 3, Par[4] and Par[5] keep the values they had.
    for (std::int32_t i = 1; i <= s.ModelDef.NumParam; ++i)
        if (static_cast<std::size_t>(i) <= v.Parameters.size())
            s.Par[i].Value = v.Parameters[static_cast<std::size_t>(i) - 1];
    for (std::int32_t i = 1; i <= s.ModelDef.NumState; ++i) {
        const auto at = static_cast<std::size_t>(i) - 1;
        if (at >= v.States.size()) break;
        s.Stat[i].Value = v.States[at];
        // A mark list shorter than the state list reads as unmarked for the states beyond its end.
        s.Stat[i].HoldConstant = at < v.Hold.size() && v.Hold[at] != 0;
        s.Stat[i].Reset = at < v.Reset.size() && v.Reset[at] != 0;
    }
    FCurrentResid = v.TotalResidual;
    s.Time_Start = v.Time_Start;
    s.Time_Stop = v.Time_Stop;
    s.CalTime = setup.CalTime;
    s.RunOptions = v.Options;
    s.DefaultRunOptions = v.Defaults;
    FInitialStatesSource = v.Source;
    FUnsavedParameters = v.UnsavedParameters;
    FUnsavedStates = v.UnsavedStates;
    FNeedToSavePar = FUnsavedParameters || FUnsavedStates;
    ++FSaveCount;
    FKeptRuns.Restore(v.KeptRuns);
    FTable->ClearGrid();
    FTableFile = "Memory";
    FTableRecord = TRunRecord{};
    // The current run's rows as they were: the chart and the fit table show them again.
    if (setup.Output && setup.Output->ColCount() == FTable->ColCount()) {
        std::vector<double> row(static_cast<std::size_t>(FTable->ColCount()));
        for (std::int32_t r = TOutputTable::FirstRow; r < setup.Output->RowCount(); ++r) {
            for (std::int32_t c = 0; c < FTable->ColCount(); ++c)
                row[static_cast<std::size_t>(c)] = setup.Output->Value(c, r);
            FTable->StoreRow(row.data());
        }
        FTableRecord = setup.OutputRecord;
    }
    FReadyToRun = false;
    FRunComplete = false;

    FObservations.reset();
    FObservationFiles.clear();
    FObservationOptions = setup.ObservationOptions;
    if (!setup.ObservationFiles.empty()) {
        bool filesHoldTheSame = true;
        std::vector<std::string> names;
        for (const TObservationFile& f : setup.ObservationFiles) {
            names.push_back(f.Name);
            filesHoldTheSame = filesHoldTheSame && ReadWholeFile(f.Name) == f.Content;
        }
        try {
            // The choice holds for the whole set: if the second of three files was edited, all
            // three are loaded from the stored contents, and one note names the second.
            if (filesHoldTheSame) {
                LoadObservations(names, setup.ObservationOptions);
            } else {
                LoadObservationContents(setup.ObservationFiles, setup.ObservationOptions);
                for (const TObservationFile& f : setup.ObservationFiles)
                    if (ReadWholeFile(f.Name) != f.Content)
                        notes.push_back("The observation file \"" + f.Name +
                                        "\" is missing or changed since the project was saved: "
                                        "the observations are the copy the project kept.");
            }
        } catch (const std::exception& e) {
            // A failed load adds a note instead of ending the restore, so the steps below still
            // run.
            notes.push_back(std::string("The observations could not be read again: ") + e.what());
        }
    }
    FUndo.clear();
    FRedo.clear();
    Notify(TChange::Files | TChange::Times | TChange::Options | TChange::Parameters |
           TChange::States | TChange::Output | TChange::Flags | TChange::KeptRuns |
           TChange::Observed | TChange::History);
    return notes;
}

void TSession::Clear() {
    const auto fresh = std::make_unique<TModelState>();
    TSessionSetup setup;
    setup.Values.Options = fresh->RunOptions;
    setup.Values.Defaults = fresh->DefaultRunOptions;
    // The lists get their full length because RestoreSetup leaves entries beyond a short list
    // unchanged; with an empty list the old values would survive the clearing.
    setup.Values.Parameters.assign(static_cast<std::size_t>(fresh->ModelDef.NumParam), 0.0);
    setup.Values.States.assign(static_cast<std::size_t>(fresh->ModelDef.NumState), 0.0);
    setup.Values.Hold.assign(setup.Values.States.size(), 0);
    setup.Values.Reset.assign(setup.Values.States.size(), 0);
    RestoreSetup(setup);
    FDriverList = DriverFileTemplate(FState->ModelDef, FState->Drive);
    // The lookup is built from FDriverList, so the list has to be renewed first.
    FLookup = std::make_unique<TDriverLookup>(FDriverList, FState->ModelDef.NumDrive);
}

} // namespace orvane
