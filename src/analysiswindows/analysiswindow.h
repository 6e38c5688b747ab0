// What the windows of the Analysis menu share: the analysis job (on threads of its own, read
// from a timer), the observation file box with its Browse button, the line that says what
// every run is, and closing: closing the window while the analysis runs asks whether to
// cancel it.
#pragma once

#include "analysis/analysisjob.h"
#include "ui/appcontext.h"
#include "ui/observationsdialog.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace orvane {

class TAnalysisWindow : public QDialog, public TAnalysisWindowLink, public TProjectPart {
    Q_OBJECT
public:
    // `what` names the analysis in the session and in the question on closing
    // ("calibration", "sensitivity analysis").
    TAnalysisWindow(TAppContext& app, QWidget* parent, const char* what);
    ~TAnalysisWindow() override;

    // The observation files (several: "; " between them), their origin and missing values.
    TObservationBoxes Observations;
    QLabel* LblObservations;
    QLineEdit* EdObservations;
    QPushButton* BtnBrowse;
    // Every run from the parameter file's initial states (ticked at first), or from the
    // states the Run button would start from next (after a run, its end states).
    QCheckBox* CbxFileStates;
    // The times and initial states of the runs.
    QLabel* LblRuns;
    // How the analysis goes, and how it ended.
    QLabel* LblProgress;
    QLabel* LblThreads;
    QSpinBox* SpThreads; // 0: one per core
    QLabel* LblSeed;
    QSpinBox* SpSeed;
    QPushButton* BtnStart;
    QPushButton* BtnCancel;
    QPushButton* BtnClose;

    // How often the progress is shown again while an analysis runs.
    static constexpr int RefreshInterval = 100; // ms

    bool Running() const { return FJob != nullptr; }
    // The progress of the analysis running, or of the last one.
    TAnalysisProgress Progress() const;
    // Waits (processing events) until the analysis ends; for tests and scripts.
    bool WaitForEnd(int timeoutMs);
    // Reads the settings and starts the analysis; a refused setting is reported and starts
    // nothing.
    virtual void BtnStartClick() = 0;
    // The analysis ends after the runs in progress finish their step.
    virtual void BtnCancelClick();
    // TAnalysisWindowLink: shows the window beside the main window, the observation file of
    // the display window in the box when it is empty.
    void ShowAnalysis() override;
    // TProjectPart: the boxes every analysis window has (observations, the initial states'
    // tick, threads, seed) under "<prefix>/"; a window adds its own.
    void SaveToProject(TProjectTexts& settings, TProjectTexts& results) const override;
    void LoadFromProject(const TProjectTexts& settings, const TProjectTexts& results) override;

protected:
    // The key prefix of the window's settings ("calibration", "sensitivity").
    virtual std::string ProjectPrefix() const = 0;
    virtual void SaveOwnSettings(TProjectTexts& settings, TProjectTexts& results) const = 0;
    virtual void LoadOwnSettings(const TProjectTexts& settings, const TProjectTexts& results) = 0;
    // Starts `work` as the analysis job (EBusyError while a run or another analysis goes);
    // ShowProgress every RefreshInterval ms meanwhile. At its end KeepResult takes its result
    // and the job goes (the session takes runs again), then the window shows the error or
    // ShowResult.
    void StartAnalysis(TAnalysisJob::TWork work);
    virtual void KeepResult(TAnalysisResult result) = 0;
    // The job's progress as one line, for the progress label.
    QString ProgressText() const;
    // The (runs, best objective) points where the best objective fell since the last call.
    std::vector<TImprovement> TakeImprovements();
    virtual void ShowProgress() = 0;
    // The values of the model changed (an edit, Reload, Apply): the window shows them.
    virtual void ShowCurrentValues() {}
    virtual void ShowResult() = 0;
    // The controls take no input while an analysis runs, Cancel only then; a window
    // extends it with its own controls.
    virtual void SetRunning(bool running);
    // The observations named in the boxes (a relative name counts from the current folder),
    // read and loaded into the session, so that the chart shows them; nullopt when the box is
    // empty. Raises the reader's error. What the reader noticed is kept for the summary.
    std::optional<TObservations> NamedObservations();
    // The reader's warnings about the observations named last, for the summary.
    QStringList ObservationNotes() const { return FObservationNotes; }
    // The runs' inputs from the session, their states as CbxFileStates says.
    TRunInputs AnalysisInputs() const;
    bool StatesFromParamFile() const;
    bool Guard(const std::function<void()>& handler);
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    TAppContext& FApp;
    TSession& FSession;
    TUserDialogs& FDialogs;
    const char* FWhat;

private:
    // The timer's tick: the progress, and the end when the job has finished.
    void Tick();
    // The job's end: its result kept (or its error reported) and the job gone.
    void Finish();
    void ShowRuns();

    std::unique_ptr<TAnalysisJob> FJob;
    TAnalysisProgress FLastProgress;
    QStringList FObservationNotes;

    QTimer* FRefresh;
    std::size_t FSessionListener = 0;
};

} // namespace orvane
