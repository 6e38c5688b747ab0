// The main window: the hub of the desktop program. It names the model, holds the three file
// names and the start and stop times, enables Run when a run is possible, runs the model,
// and opens every other window through its menus.
#pragma once

#include "ui/appcontext.h"
#include "ui/uiutil.h"

#include <QMainWindow>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace orvane {

// The large-output warning at the end of a run whose table was flushed because of its size.
inline constexpr const char* LargeOutputMessage =
    "Output was very large. To prevent a system crash, output was written to the output file "
    "and removed from memory during the run. Only the final portion of the run is in memory. "
    "You will need to use a different program to view the results.";

class TFmShellMain;
class TFmOptions;
class TFmAbout;
class TFmTrouble;
class TFmProgress;
class TDlgReload;
class TProjectFiles;

// The windows of the shell, which the main window opens: created once each in the start-up
// order by the application, after the main window. The main window reaches the other windows
// through their links (TAppContext::Links).
struct TShellWindows {
    TFmShellMain* FmShellMain = nullptr;
    TFmOptions* FmOptions = nullptr;
    TFmAbout* FmAbout = nullptr;
    TFmTrouble* FmTrouble = nullptr;
    TFmProgress* FmProgress = nullptr;
    TDlgReload* DlgReload = nullptr;
};

class TFmShellMain : public QMainWindow, public TMainWindowLink {
    Q_OBJECT
public:
    // The windows are those the application creates, filled in as it creates them.
    TFmShellMain(TAppContext& app, const TShellWindows& windows);
    ~TFmShellMain() override;

    // Controls.
    TClickLabel* ParamLabel;
    QLineEdit* ParamBox;
    TClickLabel* DriverLabel;
    QLineEdit* DriverBox;
    TClickLabel* OutputLabel;
    QLineEdit* OutputBox;
    QLabel* StartLabel;
    QLineEdit* MEStartTime;
    QLabel* StopLabel;
    QLineEdit* MEStopTime;
    QLabel* PresentLabel;
    QLineEdit* PresentBox;
    QPushButton* BtnRun;
    QPushButton* BtnReload;
    QPushButton* BtnCloseShell;
    // Where the states the next run starts from come from.
    QLabel* LblInitialStates;

    // Main menu.
    QMenu* MIFiles;
    QMenu* MIParamFile;
    QAction* MIChooseParam;
    QAction* MISaveParam;
    QAction* MISaveAsParam;
    QMenu* MIDriverFile;
    QAction* MIChooseDrv;
    QAction* MIEditDrv;
    QMenu* MIOutput;
    QAction* MIChooseOutput;
    QAction* MISaveMemOutput;
    QAction* MIExit;
    QMenu* MIEdit;
    QAction* MIUndo;
    QAction* MIRedo;
    QAction* MIEditParam;
    QAction* MIEditStates;
    QAction* MIEditDrv2;
    QMenu* MICalculate;
    QAction* MICalTime;
    QAction* MICalcSS;
    QMenu* Run1;
    QAction* MITimeSteps;
    QAction* MINormalRun;
    QAction* MISpecialRun;
    QAction* MIOutOptions;
    QMenu* MIView;
    QAction* MIShowChart;
    QAction* MIShowTable;
    QAction* MIViewOutFile;
    QAction* MIAutoChart;
    QMenu* MIAnalysis;
    QAction* MICalibrate;
    QAction* MISensitivity;
    QMenu* Help1;
    QAction* MIAbout;

    // File dialogs.
    TFileDialogSpec DlgOpenParam;
    TFileDialogSpec DlgSaveParam;
    TFileDialogSpec DlgOpenDriver;
    TFileDialogSpec DlgSaveDriver;
    TFileDialogSpec DlgSaveOutput;
    TFileDialogSpec DlgOpenOutput;

    // The current folder: where every file dialog of the program starts, and the process's
    // current folder. It ends with a separator.
    QString CurrentPath;
    bool RunningInteractive = false;
    // The Files menu's projects, the title bar and the recovery copy.
    TProjectFiles* Project = nullptr;
    // The Options menu item through which the options window was opened last.
    QObject* LastItem = nullptr;

    // The folder of the program file, with a trailing separator.
    static QString GetResourcePath();

    // Handlers and operations used by the other windows.
    void ChooseParamFile(QObject* sender);
    void ChooseDriver(QObject* sender) override;
    bool ChooseOutputFile(QObject* sender) override;
    void MEStartTimeExit();
    void MEStopTimeExit();
    void UpdateFmShellMain();
    void BtnRunClick();
    void BtnReloadClick();
    void CancelRun();
    void ResetStatesNow();
    void ShowProgressBar();
    bool RunInProgress() const { return FRunInProgress; }

    void MISaveParamClick();
    void MISaveAsParamClick();
    void MIEditParamClick();
    void MIEditStatesClick();
    void MIEditDrvClick();
    void MISaveMemOutputClick();
    void MIOpenOptionsClick(QObject* item);
    void MINormalRunClick();
    void DisplayOutput(QObject* sender);
    void MIViewOutFileClick();
    void MIAutoChartClick();
    void MIAboutClick();
    // The Analysis menu's windows, beside the main window.
    void MICalibrateClick();
    void MISensitivityClick();
    void MIExitClick();
    // Edit > Undo and Redo: the session's last step undone or redone.
    void MIUndoClick();
    void MIRedoClick();
    void ShowUndoItems();

    // Names the files as if the user had typed them into the boxes and left each box.
    void OpenFiles(const QStringList& fileNames);
    // Start and stop times and run options checked as orvane-run checks them (the program's
    // command line), shown in the boxes and the options window.
    void ApplyRunSettings(const TRunSettings& settings);

    // TMainWindowLink.
    QWidget* MainWidget() override;
    QString CurrentFolder() const override;
    TFileDialogSpec OpenOutputDialog() const override;
    TFileDialogSpec SaveDriverDialog() const override;
    void RunModel() override;
    void ShowFilesAndTimes() override;

signals:
    // A run has begun; the other windows take no input until it has finished.
    void RunStarted();
    void RunFinished();
    // The main window has closed: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void ShowInitialStatesSource();
    // The files, the readiness to run, the run's completeness and the Options menu's ticks
    // as the session holds them: after every change, whichever window made it.
    void ShowSessionState();
    // The Options menu's radio items and ticks as the run options are.
    void ShowOptionTicks();
    void BuildMenus();
    void BuildFileDialogs();
    void FormCreate();
    void ExitTimeBox(QLineEdit* box, double time, const std::function<void(double)>& set);
    // The question before the program ends; true when it may end.
    bool MayEnd();
    void SetCurrentFolder(const QString& fileName);
    // The file name typed into a box, a relative one made absolute.
    std::string TypedName(const QLineEdit* box) const;
    // The file name the sender gives: a box's text, or the dialog's choice (false when the
    // dialog was cancelled; `name` is then `current`).
    bool NameFromSender(QObject* sender, TFileDialogSpec& dialog, const std::string& current,
                        std::string& name);
    // Runs `name`, after which (or after whose error) the box shows `current`.
    void NameInBox(QLineEdit* box, const std::string& current, const std::function<void()>& name);
    bool Guard(const std::function<void()>& handler);

    TAppContext& FApp;
    TSession& FSession;
    const TModelState& FState;
    TUserDialogs& FDialogs;
    const TShellWindows& FWindows;
    // The folder the program was started in: relative names typed count from it.
    QString FStartFolder;
    std::size_t FSessionListener = 0;
    bool FRunInProgress = false;
    bool FMayClose = false;
    // The session's state is to be shown once the events waiting now are handled.
    bool FStateQueued = false;
};

} // namespace orvane
