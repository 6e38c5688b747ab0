// The Files menu's projects: New, Open, Recent, Save and Save As, the title bar that names the
// project and marks unsaved changes, the question before unsaved work is closed, and the
// recovery copy written in the background after each change, which the next start offers to
// restore when the program ended without closing.
#pragma once

#include "project/project.h"
#include "ui/appcontext.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QAction;
class QMainWindow;
class QMenu;
class QTimer;

namespace orvane {

class TProjectFiles : public QObject {
    Q_OBJECT
public:
    // Adds its items at the top of `files` (the Files menu) of `window`.
    TProjectFiles(TAppContext& app, QMainWindow& window, QMenu& files);
    ~TProjectFiles() override;

    QAction* MINewProject;
    QAction* MIOpenProject;
    QMenu* MIRecentProjects;
    QAction* MISaveProject;
    QAction* MISaveProjectAs;

    // The project's file ("" while it has none) and whether it has changes not saved.
    const QString& FileName() const { return FFileName; }
    bool Modified() const { return FModified; }

    // Each asks first when the work now has unsaved changes; false when nothing happened.
    bool NewProject();
    bool OpenProject(const QString& fileName);
    bool OpenProjectDialog();
    bool Save();
    bool SaveAs();
    // Before the program ends: Save, Don't Save or Cancel when there are unsaved changes;
    // false: the program stays open.
    bool MayClose();
    // The program ends normally: the recovery copy goes.
    void Closing();
    // At start-up: a recovery copy left by a program that did not close is offered back.
    void OfferRecovery();
    // The folder of the recovery copy and of the list of recent projects
    // (ORVANE_RECOVERY_FOLDER, else the user's application data folder).
    static QString StateFolder();
    static QString RecoveryFile();
    // The work changed: the title marks it, and a recovery copy follows within seconds.
    void Changed();
    // Waits for a recovery copy being written (tests, the end of the program).
    void WaitForRecovery();
    // The program's start-up is done: what it set is no unsaved work.
    void Started();
    // The title bar: the project's name, marked when it has unsaved changes.
    void UpdateTitle();

private:
    TProject Collect() const;
    void Apply(const TProject& project, const QString& fileName, bool modified);
    bool AskToSave(const QString& doing);
    bool SaveTo(const QString& fileName);
    void WriteRecovery();
    void AddRecent(const QString& fileName);
    QStringList Recent() const;
    void FillRecent();
    TFileDialogSpec ProjectDialog(TFileDialogSpec::TKind kind) const;

    TAppContext& FApp;
    QMainWindow& FWindow;
    QString FFileName;
    bool FModified = false;
    bool FLoading = false; // a project being put back: its own changes are not new work
    std::size_t FListener = 0;
    QTimer* FRecoveryTimer;
    std::shared_ptr<std::atomic<bool>> FWriting;
};

} // namespace orvane
