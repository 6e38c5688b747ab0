// The sensitivity window (Analysis > Sensitivity...): the parameters and initial states to
// move, the outputs to watch, and the method: local (each value moved by -p % and +p %) or
// Morris screening (elementary effects over the values' ranges). The result is a tornado
// chart of the local effects (largest on top, each bar with its number) or a mu*-sigma chart
// of the screening with the sigma/mu* lines, one output at a time, with the table of every
// effect beside it, largest first and sortable by any column (Ctrl+C copies it). The analysis runs
// on a thread of its own, as a calibration does.
#pragma once

#include "analysis/sensitivity.h"
#include "analysiswindows/analysiswindow.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace orvane {

class TFitParameterPanel;

class TFmSensitivity : public TAnalysisWindow {
    Q_OBJECT
public:
    TFmSensitivity(TAppContext& app, QWidget* parent);
    ~TFmSensitivity() override;

    TFitParameterPanel* PnlParameters;
    QLabel* LblOutputs;
    QLineEdit* EdOutputs;
    QLabel* LblMethod;
    QRadioButton* RbLocal;
    QRadioButton* RbMorris;
    QLabel* LblPercent;
    QDoubleSpinBox* SpPercent;
    QLabel* LblTrajectories;
    QSpinBox* SpTrajectories;
    QLabel* LblLevels;
    QSpinBox* SpLevels;
    QLabel* LblShowOutput;
    QListWidget* LbxShowOutput;
    QCheckBox* CbxRelativeMean;
    QCustomPlot* ChSensitivity;
    QTableWidget* SgSensitivity;

    void ShowAnalysis() override;

    void BtnStartClick() override;
    const std::optional<TSensitivityResult>& Result() const { return FResult; }
    // The settings as the window holds them (the observations aside). Raises EOptionError.
    TSensitivitySettings Settings() const;
    // Draws the chart of the output chosen in LbxShowOutput.
    void DrawChart();

protected:
    std::string ProjectPrefix() const override { return "sensitivity"; }
    void SaveOwnSettings(TProjectTexts& settings, TProjectTexts& results) const override;
    void LoadOwnSettings(const TProjectTexts& settings, const TProjectTexts& results) override;

private:
    void KeepResult(TAnalysisResult result) override;
    void ShowCurrentValues() override;
    void ShowProgress() override;
    void ShowResult() override;
    void SetRunning(bool running) override;
    void MethodChanged();

    std::optional<TSensitivityResult> FResult;
};

} // namespace orvane
