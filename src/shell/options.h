// The Run and Output Options window: the only place where the user edits the run options.
// Every change takes effect in the program state's RunOptions at once; Cancel brings back
// the options the window was opened with.
#pragma once

#include "ui/appcontext.h"

#include <QDialog>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace orvane {

class TFmShellMain;

class TFmOptions : public QDialog {
    Q_OBJECT
public:
    TFmOptions(TAppContext& app, TFmShellMain& main);
    ~TFmOptions() override;

    QTabWidget* PcOptions;
    QPushButton* BtnDefaults;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;

    // Run Options page.
    QWidget* TsRunOptions;
    QRadioButton* RbNormalRun;
    QRadioButton* RbSpecialRun;
    QCheckBox* CbRepeatDrivers;
    QLineEdit* EdRepeatDriveTime;
    QLabel* LblTimeUnit2;
    QCheckBox* CbResetStates;
    QLineEdit* EdResetStateTime;
    QLabel* LblTimeUnit1;
    QCheckBox* CbHoldStatesConstant;
    QPushButton* BtnOpenStates;

    // Output Options page.
    QWidget* TsOutputOptions;
    QFrame* PnlOutputMode;
    QRadioButton* RbOutputIntervals;
    QLineEdit* EdOutputTimeStep;
    QLabel* LblTimeUnit3;
    QLineEdit* EdOutputOffset;
    QRadioButton* RbOutEndofRunOnly;
    QCheckBox* CbxWriteEvery;
    QLineEdit* EdWriteEvery;
    QLabel* LblTimeUnit6;
    QCheckBox* CbNoOutputFile;

    // Time Steps page.
    QWidget* TsTimeSteps;
    QLabel* LblTimeStep;
    QLineEdit* METimeStep;
    QLabel* LblTimeUnit4;
    QLabel* LblDiscreteStep;
    QLineEdit* MEDiscreteStep;
    QLabel* LblTimeUnit5;
    QLabel* LblErrorMult;
    QLineEdit* MeErrorMult;
    QLabel* LblErrorMult2;

    // Makes every control and the two menu ticks of the main window agree with RunOptions.
    void UpdateFmRunOptions(QObject* sender = nullptr);

    // Handlers.
    void RbRunKindClick();
    void CbRepeatDriversClick();
    void CbResetStatesClick();
    void CbHoldStatesConstantClick();
    void EdRepeatDriveTimeExit();
    void EdResetStateTimeExit();
    void RbOutputModeClick();
    void EdOutputTimeStepExit();
    void EdOutputOffsetExit();
    void CbxWriteEveryClick();
    void EdWriteEveryExit();
    void CbNoOutputFileClick();
    void METimeStepExit();
    void MEDiscreteStepExit();
    void MeErrorMultExit();
    void BtnDefaultsClick();
    void BtnOKClick();
    void BtnCancelClick();
    void BtnOpenStatesClick();

    // The options the window was opened with, which Cancel restores.
    const TRunOptions& InitialRunOptions() const { return FIntialRunOptions; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildRunPage();
    void BuildOutputPage();
    void BuildTimeStepsPage();
    // Ticks or unticks a box or radio button as the program, not the user: its handler
    // runs as for a click, but moves no focus.
    void SetTick(QAbstractButton* button, bool ticked);
    bool UserAction() const { return FProgrammatic == 0; }
    void Focus(QWidget* widget);
    void Warn(const QString& text);
    // Changes the run options through the session: a copy of them, edited.
    void Change(const std::function<void(TRunOptions&)>& edit);
    // The integrator or discrete step box left: the new step, then the output or discrete
    // step checked against it.
    void ExitStepBox(QLineEdit* box, const std::function<TStepCheck(double)>& set, bool discrete);
    // A period box (repeated drivers, state resets) left, with its tick and what the text
    // gave; `store` puts the period into the options.
    void ExitPeriodBox(QLineEdit* box, QAbstractButton* tick, const TOptionValue& period,
                       const std::function<void(TRunOptions&)>& store);

    TAppContext& FApp;
    TSession& FSession;
    const TModelState& FState;
    TFmShellMain& FMain;
    // The window shows the options again when another window (or the command line) changes
    // them; not while it changes them itself.
    void SessionChanged(TChange changes);

    TRunOptions FIntialRunOptions;
    std::size_t FSessionListener = 0;
    int FOwnChange = 0;
    int FRefreshing = 0;
    int FProgrammatic = 0;
    bool FClosingByBox = false;
};

} // namespace orvane
