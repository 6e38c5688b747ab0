// The calibration window (Analysis > Calibrate...): the parameters and initial states to fit
// with their bounds, the observation file, the algorithm, the budget and the threads; Start
// and Cancel; the best objective against the runs as the calibration goes; at its end the
// best values with their standard errors and the fit before and after. Apply puts the best
// values into the model and shows the run with them over the observations.
//
// The calibration runs on a thread of its own from a copy of the session's inputs, so the
// window and the rest of the program stay responsive; the session refuses any other run
// until it ends.
#pragma once

#include "analysis/calibration.h"
#include "shell/base/appcontext.h"

#include <QDialog>

#include <optional>

class QCPGraph;
class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace orvane {

class TAnalysisWorker;
class TFitParameterPanel;

class TFmCalibration : public QDialog, public TAnalysisWindowLink {
    Q_OBJECT
public:
    // How often the progress and the chart are shown again while a calibration runs.
    static constexpr int RefreshInterval = 100; // ms

    TFmCalibration(TAppContext& app, QWidget* parent);
    ~TFmCalibration() override;

    TFitParameterPanel* PnlParameters;
    QLabel* LblObservations;
    QLineEdit* EdObservations;
    QPushButton* BtnBrowse;
    QLabel* LblAlgorithm;
    QRadioButton* RbLocal;
    QRadioButton* RbGlobal;
    QLabel* LblMaxRuns;
    QSpinBox* SpMaxRuns;
    QLabel* LblMaxSeconds;
    QDoubleSpinBox* SpMaxSeconds;
    QLabel* LblStarts;
    QSpinBox* SpStarts;
    QLabel* LblThreads;
    QSpinBox* SpThreads;
    QLabel* LblSeed;
    QSpinBox* SpSeed;
    QPushButton* BtnStart;
    QPushButton* BtnCancel;
    QPushButton* BtnApply;
    QPushButton* BtnClose;
    // The times and initial states of the runs.
    QLabel* LblRuns;
    QLabel* LblProgress;
    QCustomPlot* ChObjective;
    QLabel* LblSummary;
    QTableWidget* SgResults;
    QTableWidget* SgFit;

    // TAnalysisWindowLink: shows the window beside the main window.
    void ShowAnalysis() override;

    void BtnBrowseClick();
    // Reads the settings, starts the calibration; a refused setting is reported and starts
    // nothing.
    void BtnStartClick();
    void BtnCancelClick();
    // The best values into the model, the total residual, and the run with them charted over
    // the observations.
    void BtnApplyClick();
    bool Running() const;
    const TAnalysisWorker& Worker() const { return *FWorker; }
    // The last calibration's result (after it ended).
    const std::optional<TCalibrationResult>& Result() const { return FResult; }
    // Waits (processing events) until the calibration ends; for tests and scripts.
    bool WaitForEnd(int timeoutMs);
    // The settings as the window holds them. Raises EOptionError for a refused one.
    TCalibrationSettings Settings() const;
    // The results as tab-separated text (the results table, then the fit table).
    QString ResultText() const;
    // Shows the progress and the chart again (the refresh timer's work).
    void ShowProgress();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Finished(const std::string& error);
    void ShowResult();
    void SetRunning(bool running);
    bool Guard(const std::function<void()>& handler);

    TAppContext& FApp;
    TSession& FSession;
    TUserDialogs& FDialogs;
    QCPGraph* FBestGraph = nullptr;
    QTimer* FRefresh = nullptr;
    std::size_t FSessionListener = 0;
    TAnalysisWorker* FWorker = nullptr;
    std::optional<TCalibrationResult> FResult;
};

} // namespace orvane
