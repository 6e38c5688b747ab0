// The calibration window (Analysis > Calibrate...): the parameters and initial states to fit
// with their bounds, the observation file, the algorithm, the budget and the threads; Start
// and Cancel; as the calibration goes, the best objective against the runs (on a logarithmic
// axis) and each fitted value's best so far within its range; at its end the best values
// with their standard errors, their correlations, the fit before and after, and the profiles
// of the fitted values with their 95 % threshold. Apply puts the best values into the model
// and shows the run with them over the observations.
//
// The calibration runs on a thread of its own from a copy of the session's inputs, so the
// window and the rest of the program stay responsive; the session refuses any other run
// until it ends.
#pragma once

#include "analysis/calibration.h"
#include "analysiswindows/analysiswindow.h"

#include <QDialog>

#include <optional>

class QCPGraph;
class QComboBox;
class QCustomPlot;
class QTabWidget;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace orvane {

class TFitParameterPanel;

class TFmCalibration : public TAnalysisWindow {
    Q_OBJECT
public:
    TFmCalibration(TAppContext& app, QWidget* parent);
    ~TFmCalibration() override;

    TFitParameterPanel* PnlParameters;
    QLabel* LblAlgorithm;
    QRadioButton* RbLocal;
    QRadioButton* RbBobyqa;
    QRadioButton* RbGlobal;
    QLabel* LblMaxRuns;
    QSpinBox* SpMaxRuns;
    QLabel* LblMaxSeconds;
    QDoubleSpinBox* SpMaxSeconds;
    QLabel* LblStarts;
    QSpinBox* SpStarts;
    QLabel* LblProfiles;
    QSpinBox* SpProfiles;
    QPushButton* BtnApply;
    QTabWidget* TabCharts;
    QCustomPlot* ChObjective; // the best objective against the runs
    QCustomPlot* ChTrace;     // each fitted value's best so far, in parts of its range
    QLabel* LblProfileOf;
    QComboBox* CbProfileOf;
    QCustomPlot* ChProfiles; // the profile of the value chosen in CbProfileOf
    QLabel* LblSummary;
    QTableWidget* SgResults;
    QTableWidget* SgCorrelations;
    QTableWidget* SgFit;

    void ShowAnalysis() override;

    void BtnStartClick() override;
    void BtnCancelClick() override;
    // The values the calibration started from and its best values into the model with the
    // total residual (the session's Apply), then the run with them charted over the
    // observations.
    void BtnApplyClick();
    // The last calibration's result (after it ended).
    const std::optional<TCalibrationResult>& Result() const { return FResult; }
    // The settings as the window holds them. Raises EOptionError for a refused one.
    TCalibrationSettings Settings() const;
    // Draws the profile of the value chosen in CbProfileOf.
    void DrawProfile();

protected:
    std::string ProjectPrefix() const override { return "calibration"; }
    void SaveOwnSettings(TProjectTexts& settings, TProjectTexts& results) const override;
    void LoadOwnSettings(const TProjectTexts& settings, const TProjectTexts& results) override;

private:
    TCalibrationAlgorithm SelectedAlgorithm() const;
    void KeepResult(TAnalysisResult result) override;
    void ShowCurrentValues() override;
    void ShowProgress() override;
    void ShowResult() override;
    void SetRunning(bool running) override;

    QCPGraph* FBestGraph = nullptr;
    // The fitted values of the calibration in progress (the trace's lines, in their order).
    std::vector<TFitParameter> FTraced;
    std::optional<TCalibrationResult> FResult;
    // The observations the last calibration fitted.
    std::optional<TObservations> FUsed;
};

} // namespace orvane
