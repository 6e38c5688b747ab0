// What every window of the desktop program receives from the application: the program
// state, the dialogs, and the other windows, created once each in the start-up order.
#pragma once

#include "model/stypes.h"
#include "shell/programstate.h"
#include "shell/userdialogs.h"

#include <functional>

class QWidget;

namespace orvane {

class TFmShellMain;
class TFmOptions;
class TFmAbout;
class TFmTrouble;
class TFmProgress;
class TDlgReload;

// The windows of the other parts of the program, as the main window and the options window
// open them. The application sets them when it creates those windows; a menu item whose
// window is not there opens nothing.
class TDisplayWindowLink {
public:
    virtual ~TDisplayWindowLink() = default;
    // Shows the output as a chart or a table: modally when the window is hidden, otherwise
    // it is brought back to its normal state.
    virtual void DisplayOutput(TDisplayStyle style) = 0;
    // The Output menu's From File: loads an output file into the table.
    virtual void LoadOutputFile() = 0;
    virtual bool DisplayVisible() const = 0;
};

class TStateWindowLink {
public:
    virtual ~TStateWindowLink() = default;
    // The modal editor of the initial states and their hold-constant and reset marks.
    virtual void ShowStates() = 0;
};

class TParameterEditorLink {
public:
    virtual ~TParameterEditorLink() = default;
    // Fills the parameter editor from the program state and shows it modally; true when
    // the user accepted it.
    virtual bool EditParameters() = 0;
};

class TDriverEditorLink {
public:
    virtual ~TDriverEditorLink() = default;
    // Shows the driver file editor beside the main window, without making it modal.
    virtual void ShowDriverEditor() = 0;
};

struct TShellWindows {
    TFmShellMain* FmShellMain = nullptr;
    TFmOptions* FmOptions = nullptr;
    TFmAbout* FmAbout = nullptr;
    TFmTrouble* FmTrouble = nullptr;
    TFmProgress* FmProgress = nullptr;
    TDlgReload* DlgReload = nullptr;
    TDisplayWindowLink* Display = nullptr;
    TStateWindowLink* StateWindow = nullptr;
    TParameterEditorLink* ParameterEditor = nullptr;
    TDriverEditorLink* DriverEditor = nullptr;
};

struct TAppContext {
    TProgramState& State;
    TUserDialogs& Dialogs;
    TShellWindows Windows;
};

// Runs an event handler; an error it raises is shown in an error box (the report of every
// error that a handler does not handle itself), so that no error escapes into the event
// loop. Returns false when the handler raised one.
bool Guarded(TUserDialogs& dialogs, QWidget* parent, const std::function<void()>& handler);

} // namespace orvane
