#include "app/application.h"

#include "analysiswindows/calibrationform.h"
#include "analysiswindows/sensitivityform.h"
#include "display/display.h"
#include "display/paramlist.h"
#include "display/scaledlg.h"
#include "display/seriesform.h"
#include "editors/drivereditor.h"
#include "editors/parametereditor.h"
#include "editors/statewindow.h"
#include "shell/aboutbox.h"
#include "shell/options.h"
#include "shell/progressbar.h"
#include "shell/projectfiles.h"
#include "shell/reloaddlg.h"
#include "shell/trouble.h"
#include "session/provenance.h"

namespace orvane {

TOrvaneApp::TOrvaneApp(TUserDialogs& dialogs)
    : FSession(std::make_unique<TSession>()),
      FContext(std::make_unique<TAppContext>(TAppContext{*FSession, dialogs, {}, {}, false, {}})) {
    TAppContext& app = *FContext;
    TShellWindows& w = FWindows;
    TWindowLinks& links = app.Links;
    // The session's messages name the run options by the options window's labels.
    FSession->SetOptionNaming(TOptionNaming::Window);
    // What the side files of its output files name as having made them.
    FSession->SetRunOrigin(std::string("orvane ") + ProgramVersion() + ", the desktop program");
    // The main window first: creating it must not touch any other window.
    auto main = std::make_unique<TFmShellMain>(app, FWindows);
    w.FmShellMain = main.get();
    links.Main = main.get();
    FOwned.push_back(std::move(main));
    const auto add = [this](auto window) {
        auto* raw = window.get();
        FOwned.push_back(std::move(window));
        return raw;
    };
    w.FmOptions = add(std::make_unique<TFmOptions>(app, *w.FmShellMain));
    TFmDisplayOutput* display = add(std::make_unique<TFmDisplayOutput>(app, w.FmShellMain));
    links.Display = display;
    auto* dataForm = add(std::make_unique<TDataForm>(app, w.FmShellMain));
    links.StateWindow = dataForm;
    w.FmAbout = add(std::make_unique<TFmAbout>(app, w.FmShellMain));
    w.FmTrouble = add(std::make_unique<TFmTrouble>(app, w.FmShellMain));
    links.DriverEditor = add(std::make_unique<TFmNote>(app, w.FmShellMain));
    display->QuickEdit->FmParamList =
        add(std::make_unique<TFmParamList>(app, display, *display->QuickEdit));
    links.ParameterEditor = add(std::make_unique<TFmParameter>(app, *dataForm, w.FmShellMain));
    w.FmProgress = add(std::make_unique<TFmProgress>(app));
    w.DlgReload = add(std::make_unique<TDlgReload>(app, w.FmShellMain));
    display->DlgScale = add(std::make_unique<TDlgScale>(app, display, *display->Chart));
    display->FmSeries = add(std::make_unique<TFmSeries>(app, display, *display));
    // The Analysis menu's windows last: they stop their analyses first when the program ends.
    auto* calibration = add(std::make_unique<TFmCalibration>(app, w.FmShellMain));
    auto* sensitivity = add(std::make_unique<TFmSensitivity>(app, w.FmShellMain));
    links.Calibration = calibration;
    links.Sensitivity = sensitivity;
    links.ProjectParts = {display, calibration, sensitivity};
    // The program's first state is no step to undo, and no work to save.
    FSession->ClearHistory();
    w.FmShellMain->Project->Started();
}

TOrvaneApp::~TOrvaneApp() {
    // The main window, parent of several windows, goes last.
    while (!FOwned.empty()) FOwned.pop_back();
}

} // namespace orvane
