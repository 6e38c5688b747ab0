/*
 * Creates the program state, the shared context and then the windows, and takes them down in
 * reverse. Each window receives the same context, and its pointer is entered there as soon as it
 * exists, so a window's constructor can rely only on those created before it.
 */
#include "shell/application.h"

#include "editors/data.h"
#include "editors/note.h"
#include "editors/parameter.h"
#include "shell/aboutbox.h"
#include "shell/frontend.h"
#include "shell/options.h"
#include "shell/progressbar.h"
#include "shell/reloaddlg.h"
#include "shell/trouble.h"

namespace orvane {

TOrvaneApp::TOrvaneApp(TUserDialogs& dialogs)
    : FState(std::make_unique<TProgramState>()),
      FContext(std::make_unique<TAppContext>(TAppContext{*FState, dialogs, {}})) {
    TAppContext& app = *FContext;
    TShellWindows& w = app.Windows;
    // The main window first: creating it must not touch any other window.
    auto main = std::make_unique<TFmShellMain>(app);
    // Set before the other windows are made, since most of them take it as their parent.
    w.FmShellMain = main.get();
    FWindows.push_back(std::move(main));
    const auto add = [this](auto window) {
        auto* raw = window.get();
        FWindows.push_back(std::move(window));
        return raw;
    };
    w.FmOptions = add(std::make_unique<TFmOptions>(app, w.FmShellMain));
    // Kept under its own type because the parameter editor below needs the form itself, not just
    // the StateWindow link.
    auto* dataForm = add(std::make_unique<TDataForm>(app, w.FmShellMain));
    w.StateWindow = dataForm;
    w.FmAbout = add(std::make_unique<TFmAbout>(app, w.FmShellMain));
    w.FmTrouble = add(std::make_unique<TFmTrouble>(app, w.FmShellMain));
    w.DriverEditor = add(std::make_unique<TFmNote>(app, w.FmShellMain));
    w.ParameterEditor = add(std::make_unique<TFmParameter>(app, *dataForm, w.FmShellMain));
    w.FmProgress = add(std::make_unique<TFmProgress>(app));
    w.DlgReload = add(std::make_unique<TDlgReload>(app, w.FmShellMain));
}

// A Qt child that is destroyed first leaves its parent's list, so the main window does not delete
// it a second time.
TOrvaneApp::~TOrvaneApp() {
    // The main window, parent of several windows, goes last.
    while (!FWindows.empty()) FWindows.pop_back();
}

} // namespace orvane
