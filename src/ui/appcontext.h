// What every window of the desktop program receives from the application: the session (the
// program's state and every change of it), the dialogs, the small link interfaces through
// which one window reaches another, and the few settings the windows share.
#pragma once

#include "session/session.h"
#include "ui/userdialogs.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QObject;
class QWidget;

namespace orvane {

// How the display window shows the output.
enum class TDisplayStyle : std::uint8_t { dsChart, dsTable };

// The main window, as the other windows reach it.
class TMainWindowLink {
public:
    virtual ~TMainWindowLink() = default;
    virtual QWidget* MainWidget() = 0;
    // The current folder, where the file dialogs start; it ends with a separator.
    virtual QString CurrentFolder() const = 0;
    // The main window's dialogs that other windows use: opening an output file, saving a
    // driver file.
    virtual TFileDialogSpec OpenOutputDialog() const = 0;
    virtual TFileDialogSpec SaveDriverDialog() const = 0;
    // The main window's file choosers, as from a menu item or button (`sender`): the file
    // dialog, then the session's rules. The output file's chooser returns false when no name
    // was chosen (the dialog was cancelled, or the name was refused).
    virtual bool ChooseOutputFile(QObject* sender) = 0;
    virtual void ChooseDriver(QObject* sender) = 0;
    // The Run button: one run with its progress window, its end and its error report.
    virtual void RunModel() = 0;
    // The file and time boxes show the session's names and times again (a project opened,
    // a step undone).
    virtual void ShowFilesAndTimes() = 0;
};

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
    // Shows the chart of these series (output column names) against time, as if chosen in
    // the series list; the names the table does not hold are left out.
    virtual void ShowSeries(const QStringList& names) = 0;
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
    // Fills the parameter editor from the session and shows it modally; true when the user
    // accepted it.
    virtual bool EditParameters() = 0;
};

class TDriverEditorLink {
public:
    virtual ~TDriverEditorLink() = default;
    // Shows the driver file editor beside the main window, without making it modal.
    virtual void ShowDriverEditor() = 0;
};

// A window of the Analysis menu (calibration, sensitivity), shown beside the main window.
class TAnalysisWindowLink {
public:
    virtual ~TAnalysisWindowLink() = default;
    virtual void ShowAnalysis() = 0;
};

// Named texts: a window's choices as a project keeps them ("display/series" → "MC\nDOC").
using TProjectTexts = std::vector<std::pair<std::string, std::string>>;

// A window whose choices (and last result) a project keeps and puts back.
class TProjectPart {
public:
    virtual ~TProjectPart() = default;
    // Adds the window's choices to `settings` (keys that start with the window's own prefix)
    // and its last result, if it has one, to `results` (name, JSON).
    virtual void SaveToProject(TProjectTexts& settings, TProjectTexts& results) const = 0;
    // Shows the choices of a project (a key that is missing keeps the window's default).
    virtual void LoadFromProject(const TProjectTexts& settings, const TProjectTexts& results) = 0;
};

// The value of `key` in `texts`, or `otherwise`.
std::string ProjectText(const TProjectTexts& texts, const std::string& key,
                        const std::string& otherwise = {});

struct TWindowLinks {
    TMainWindowLink* Main = nullptr;
    TDisplayWindowLink* Display = nullptr;
    TStateWindowLink* StateWindow = nullptr;
    TParameterEditorLink* ParameterEditor = nullptr;
    TDriverEditorLink* DriverEditor = nullptr;
    TAnalysisWindowLink* Calibration = nullptr;
    TAnalysisWindowLink* Sensitivity = nullptr;
    // The windows whose choices a project keeps, in the order they are put back.
    std::vector<TProjectPart*> ProjectParts;
};

// What the Reload dialog reloads; the display window's rerun boxes show the same choice.
struct TReloadChoice {
    bool Parameters = false;
    bool States = true;
};

struct TAppContext {
    TSession& Session;
    TUserDialogs& Dialogs;
    TWindowLinks Links;
    TReloadChoice Reload;
    // Open the chart after every run (the Output menu's AutoChart item).
    bool AutoShowChart = false;
    // A window's choice that a project keeps changed (the session's own changes are seen by
    // the project without it); set by the main window.
    std::function<void()> ProjectChanged;
    void MarkProjectChanged() const {
        if (ProjectChanged) ProjectChanged();
    }
};

// The session's questions asked in message boxes over `parent`.
class TDialogPrompts : public TSessionPrompts {
public:
    TDialogPrompts(TUserDialogs& dialogs, QWidget* parent) : FDialogs(dialogs), FParent(parent) {}
    bool Confirm(const std::string& question) override;

private:
    TUserDialogs& FDialogs;
    QWidget* FParent;
};

// The dialog that chooses an observation file, starting in the current folder.
TFileDialogSpec ObservationFileDialog(const TAppContext& app, const QString& title);

// Runs an event handler; an error it raises is shown in an error box (the report of every
// error that a handler does not handle itself), so that no error escapes into the event
// loop. Returns false when the handler raised one.
bool Guarded(TUserDialogs& dialogs, QWidget* parent, const std::function<void()>& handler);

} // namespace orvane
