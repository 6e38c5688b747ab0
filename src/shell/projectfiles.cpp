/*
 * Ties the session's work to a project file and keeps a recovery copy of it. Changes reported by
 * the session or through ProjectChanged arrive in Changed, which marks the title and restarts a
 * timer; when that runs out, WriteRecovery collects the work and a pool thread saves it. Collect
 * gathers the session and the ProjectParts into one TProject, and Apply hands one back to both,
 * for an opened project as for a restored one. FLoading is set meanwhile, so that loading does not
 * count as an edit.
 */
#include "shell/projectfiles.h"

#include "ui/uiutil.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace orvane {

namespace {

// The recovery copy follows a change after this many milliseconds without another.
constexpr int RecoveryDelay = 2000;
constexpr int MaxRecent = 8;
// Where a recovery copy keeps the name of the project it belongs to.
constexpr const char* RecoveryOf = "project/file";

// The session changes that count as project work. A change with none of these leaves the title and
// the recovery timer alone.
constexpr TChange ProjectChanges = TChange::Files | TChange::Times | TChange::Options |
                                   TChange::Parameters | TChange::States | TChange::KeptRuns |
                                   TChange::Observed | TChange::History;

} // namespace

// FWriting is shared with the pool job, so the flag stays alive until the job has let go of it,
// even if this object is destroyed just after the flag turns false.
TProjectFiles::TProjectFiles(TAppContext& app, QMainWindow& window, QMenu& files)
    : QObject(&window), FApp(app), FWindow(window), FRecoveryTimer(new QTimer(this)),
      FWriting(std::make_shared<std::atomic<bool>>(false)) {
    // Each item goes in before the entry that was first until now, so the items appear in the
    // order they are made here. With an empty menu `first` is null, and Qt then appends.
    QAction* first = files.actions().isEmpty() ? nullptr : files.actions().first();
    const auto item = [&](const char* name, const char* caption, std::function<void()> handler) {
        auto* action = new QAction(QString::fromUtf8(caption), &files);
        action->setObjectName(QString::fromUtf8(name));
        connect(action, &QAction::triggered, this,
                [this, handler = std::move(handler)] { Guarded(FApp.Dialogs, &FWindow, handler); });
        files.insertAction(first, action);
        return action;
    };
    MINewProject = item("MINewProject", "&New Project", [this] { NewProject(); });
    MINewProject->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    MIOpenProject = item("MIOpenProject", "Open Pro&ject...", [this] { OpenProjectDialog(); });
    MIOpenProject->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    MIRecentProjects = new QMenu(QStringLiteral("&Recent Projects"), &files);
    MIRecentProjects->setObjectName(QStringLiteral("MIRecentProjects"));
    files.insertMenu(first, MIRecentProjects);
    MISaveProject = item("MISaveProject", "Sa&ve Project", [this] { Save(); });
    MISaveProject->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    MISaveProjectAs = item("MISaveProjectAs", "Save Project &As...", [this] { SaveAs(); });
    files.insertSeparator(first);
    connect(MIRecentProjects, &QMenu::aboutToShow, this, [this] { FillRecent(); });
    FillRecent();

    FRecoveryTimer->setSingleShot(true);
    FRecoveryTimer->setInterval(RecoveryDelay);
    connect(FRecoveryTimer, &QTimer::timeout, this, [this] { WriteRecovery(); });
    FListener = FApp.Session.Subscribe([this](TChange changes) {
        if (Touches(changes, ProjectChanges)) Changed();
    });
    FApp.ProjectChanged = [this] { Changed(); };
    UpdateTitle();
}

// The callbacks hold `this`, so both are taken away before the object goes. The wait then lets a
// copy that is being written finish.
TProjectFiles::~TProjectFiles() {
    FApp.Session.Unsubscribe(FListener);
    FApp.ProjectChanged = nullptr;
    WaitForRecovery();
}

QString TProjectFiles::StateFolder() {
    const QString folder = qEnvironmentVariable("ORVANE_RECOVERY_FOLDER");
    // An unset variable reads as an empty string too, so both cases fall through to the
    // application data folder.
    if (!folder.isEmpty()) return folder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString TProjectFiles::RecoveryFile() {
    return QDir(StateFolder()).filePath(QStringLiteral("recovery.orvane"));
}

void TProjectFiles::Changed() {
    // Putting a project back makes the session report changes; counted here, they would mark a
    // project just opened as modified.
    if (FLoading) return;
    if (!FModified) {
        FModified = true;
        UpdateTitle();
    }
    // Starting a running timer begins its delay again. Changes at 0 s and 1.5 s give one copy at
    // 3.5 s, and a steady stream of changes puts it off until there is a pause.
    FRecoveryTimer->start();
}

void TProjectFiles::Started() {
    FModified = false;
    FRecoveryTimer->stop();
    UpdateTitle();
}

void TProjectFiles::UpdateTitle() {
    // Without a project the window keeps the model's name as its title.
    const QString model = ToQString(FApp.Session.State().ModelDef.ModelName);
    // Qt shows "[*]" as an asterisk while the window is marked modified and as nothing otherwise:
    // "farm.orvane[*] - Model" reads "farm.orvane* - Model" after an edit. The title must contain
    // this placeholder for setWindowModified to have a visible effect.
    FWindow.setWindowTitle(FFileName.isEmpty() ? model + QStringLiteral("[*]")
                                               : QFileInfo(FFileName).fileName() +
                                                     QStringLiteral("[*] - ") + model);
    FWindow.setWindowModified(FModified);
}

TProject TProjectFiles::Collect() const {
    TProjectTexts settings;
    TProjectTexts results;
    // Each part adds to the same two collections: what it stores as settings, and what it stores
    // as results.
    for (const TProjectPart* part : FApp.Links.ProjectParts) part->SaveToProject(settings, results);
    return ProjectOf(FApp.Session, std::move(settings), std::move(results));
}

void TProjectFiles::Apply(const TProject& project, const QString& fileName, bool modified) {
    FLoading = true;
    // Clears FLoading on every way out, an exception included. If the flag stayed set, Changed
    // would ignore all later edits, and they would get neither a mark nor a recovery copy.
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FLoading};
    // The qualifier is needed: the member function OpenProject hides the free function of that
    // name. The session is filled before the parts load their own texts.
    const std::vector<std::string> notes = orvane::OpenProject(FApp.Session, project);
    for (TProjectPart* part : FApp.Links.ProjectParts)
        part->LoadFromProject(project.Settings, project.Results);
    FFileName = fileName;
    // Set outright, because Changed was silent during the load: false for a project just opened,
    // true for restored work.
    FModified = modified;
    FRecoveryTimer->stop();
    UpdateTitle();
    if (FApp.Links.Main) FApp.Links.Main->ShowFilesAndTimes();
    if (!notes.empty()) {
        QString text;
        for (const std::string& note : notes)
            text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + ToQString(note);
        FApp.Dialogs.Warn(&FWindow, text);
    }
}

// True means that the caller may go on, not that anything was saved.
bool TProjectFiles::AskToSave(const QString& doing) {
    if (!FModified) return true;
    // Work without a project is asked about once it holds what only a project keeps (kept
    // runs, observations); values alone are the parameter file's question.
    if (FFileName.isEmpty() && FApp.Session.KeptRuns().Count() == 0 &&
        FApp.Session.Observations() == nullptr)
        return true;
    const QString name =
        FFileName.isEmpty()
            ? QStringLiteral("the untitled project")
            : QStringLiteral("the project \"%1\"").arg(QFileInfo(FFileName).fileName());
    const TMsgResult answer =
        FApp.Dialogs.Message(&FWindow, TMsgKind::Confirmation,
                             QStringLiteral("Save the changes to %1 before %2?").arg(name, doing),
                             TMsgButtons::SaveDiscardCancel);
    if (answer == TMsgResult::Cancel) return false;
    // Don't Save arrives as No: the caller goes on and the changes are given up.
    if (answer == TMsgResult::No) return true;
    // If the user leaves the Save As dialog or the write fails, this is false and the caller's
    // action stops with the work still in place.
    return Save();
}

bool TProjectFiles::NewProject() {
    // Tested before the question, so nobody is asked to save for an action that cannot start.
    if (!FApp.Session.AnalysisInProgress().empty() || FApp.Session.RunInProgress())
        throw EBusyError("Wait for the run or the analysis to end, or cancel it.");
    if (!AskToSave(QStringLiteral("starting a new one"))) return false;
    FLoading = true;
    FApp.Session.Clear();
    for (TProjectPart* part : FApp.Links.ProjectParts) part->LoadFromProject({}, {});
    FLoading = false;
    FFileName.clear();
    FModified = false;
    FRecoveryTimer->stop();
    // The old work is saved or given up by now; its recovery copy would only be offered again at
    // the next start.
    QFile::remove(RecoveryFile());
    UpdateTitle();
    if (FApp.Links.Main) FApp.Links.Main->ShowFilesAndTimes();
    return true;
}

bool TProjectFiles::OpenProject(const QString& fileName) {
    if (!FApp.Session.AnalysisInProgress().empty() || FApp.Session.RunInProgress())
        throw EBusyError("Wait for the run or the analysis to end, or cancel it.");
    if (!AskToSave(QStringLiteral("opening another"))) return false;
    // Read whole before anything changes: a file that is refused changes nothing.
    const QString absolute = QFileInfo(fileName).absoluteFilePath();
    const TProject project = ReadProject(ToStdString(absolute));
    Apply(project, absolute, false);
    // Reached only once the file has been read and applied, so a refused file does not enter the
    // list.
    AddRecent(absolute);
    return true;
}

TFileDialogSpec TProjectFiles::ProjectDialog(TFileDialogSpec::TKind kind) const {
    TFileDialogSpec spec;
    spec.Kind = kind;
    spec.Title = kind == TFileDialogSpec::TKind::Open ? QStringLiteral("Open project")
                                                      : QStringLiteral("Save project as");
    spec.DefaultExt = QStringLiteral("orvane");
    spec.Filter = QStringLiteral("Orvane projects (*.orvane)|*.orvane|All Files|*.*");
    // Starts in the project's own folder; without a project, in the main window's current folder,
    // if there is a main window.
    spec.InitialDir = FFileName.isEmpty()
                          ? (FApp.Links.Main ? FApp.Links.Main->CurrentFolder() : QString())
                          : QFileInfo(FFileName).absolutePath();
    spec.FileName = FFileName.isEmpty() ? QString() : QFileInfo(FFileName).fileName();
    spec.PathMustExist = true;
    spec.FileMustExist = kind == TFileDialogSpec::TKind::Open;
    spec.OverwritePrompt = kind == TFileDialogSpec::TKind::Save;
    return spec;
}

bool TProjectFiles::OpenProjectDialog() {
    QString chosen;
    if (!FApp.Dialogs.ChooseFile(&FWindow, ProjectDialog(TFileDialogSpec::TKind::Open), chosen))
        return false;
    return OpenProject(chosen);
}

bool TProjectFiles::SaveTo(const QString& fileName) {
    QString name = QFileInfo(fileName).absoluteFilePath();
    // Only a name with no suffix at all gets one: "farm" becomes "farm.orvane", while "farm.v2"
    // stays as typed.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".orvane");
    TProject project = Collect();
    // A failed write throws, so nothing below runs: the old file name, the modified mark and the
    // recovery copy all stay.
    SaveProject(ToStdString(name), project);
    FFileName = name;
    FModified = false;
    FRecoveryTimer->stop();
    QFile::remove(RecoveryFile());
    UpdateTitle();
    AddRecent(name);
    return true;
}

bool TProjectFiles::Save() {
    if (FFileName.isEmpty()) return SaveAs();
    // Turns true only if SaveTo returns, so a write that throws is reported to the caller as not
    // saved.
    bool saved = false;
    Guarded(FApp.Dialogs, &FWindow, [&] { saved = SaveTo(FFileName); });
    return saved;
}

bool TProjectFiles::SaveAs() {
    QString chosen;
    if (!FApp.Dialogs.ChooseFile(&FWindow, ProjectDialog(TFileDialogSpec::TKind::Save), chosen))
        return false;
    bool saved = false;
    Guarded(FApp.Dialogs, &FWindow, [&] { saved = SaveTo(chosen); });
    return saved;
}

bool TProjectFiles::MayClose() {
    return AskToSave(QStringLiteral("closing"));
}

// The order matters: with the timer stopped no new write begins, and a write still running must
// end before the file is removed, or it would put the file back.
void TProjectFiles::Closing() {
    FRecoveryTimer->stop();
    WaitForRecovery();
    QFile::remove(RecoveryFile());
}

// Blocks the calling thread, looking every 5 ms. The pool job clears the flag without needing the
// event loop, so the wait can end although no events are handled.
void TProjectFiles::WaitForRecovery() {
    while (FWriting->load()) QThread::msleep(5);
}

void TProjectFiles::WriteRecovery() {
    if (!FModified) return;
    // One copy at a time: a change during a write makes another once it is done.
    if (FWriting->exchange(true)) {
        FRecoveryTimer->start();
        return;
    }
    // Collected here because the pool thread must not touch the session or the windows. The job
    // owns this snapshot, so edits made during the write do not reach it.
    TProject project = Collect();
    // Added to recovery copies only, as they lie outside the project's folder; OfferRecovery reads
    // it back. It is empty for untitled work.
    project.Settings.emplace_back(RecoveryOf, ToStdString(FFileName));
    const std::string target = ToStdString(RecoveryFile());
    QDir().mkpath(StateFolder());
    QThreadPool::globalInstance()->start(
        [project = std::move(project), target, writing = FWriting] {
            // An exception that left the pool thread would end the whole program.
            try {
                SaveProject(target, project);
            } catch (const std::exception&) {
                // The work itself is still in the program; the next change tries again.
            }
            // Also reached after a failed write; otherwise WaitForRecovery would never return and
            // no further copy would be made.
            writing->store(false);
        });
}

void TProjectFiles::OfferRecovery() {
    const QString file = RecoveryFile();
    if (!QFileInfo::exists(file)) return;
    TProject project;
    try {
        project = ReadProject(ToStdString(file));
    } catch (const std::exception& e) {
        FApp.Dialogs.Warn(&FWindow, QStringLiteral("The work kept when Orvane last ended without "
                                                   "closing cannot be read: %1")
                                        .arg(ToQString(e.what())));
        // Removed so that the same unreadable file is not reported at every start.
        QFile::remove(file);
        return;
    }
    const QString of = ToQString(SettingOf(project, RecoveryOf));
    const QString when =
        QFileInfo(file).lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    const TMsgResult answer = FApp.Dialogs.Message(
        &FWindow, TMsgKind::Confirmation,
        QStringLiteral("Orvane ended without closing, and kept the unsaved work of %1 (%2). "
                       "Restore it?")
            .arg(of.isEmpty() ? QStringLiteral("an untitled project")
                              : QStringLiteral("the project \"%1\"").arg(of),
                 when),
        TMsgButtons::YesNo);
    if (answer != TMsgResult::Yes) {
        QFile::remove(file);
        return;
    }
    // The restored work is unsaved work of its project.
    Apply(project, of, true);
    // Apply stopped the timer and kept Changed silent, so the restored work needs this start to
    // get a fresh copy without waiting for an edit. Until then the old copy stays on disk.
    FRecoveryTimer->start();
}

QStringList TProjectFiles::Recent() const {
    QFile file(QDir(StateFolder()).filePath(QStringLiteral("recent-projects.txt")));
    QStringList names;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return names;
    // The list is written with a final line break, which leaves an empty last piece to skip.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) names << line;
    return names;
}

void TProjectFiles::AddRecent(const QString& fileName) {
    QStringList names = Recent();
    // Removing before prepending moves a known project to the top instead of listing it twice: A,
    // B, C becomes C, A, B when C is opened. The match is on the exact text, so callers pass
    // absolute names.
    names.removeAll(fileName);
    names.prepend(fileName);
    while (names.size() > MaxRecent) names.removeLast();
    QDir().mkpath(StateFolder());
    // QSaveFile replaces the old list only at commit, so an interrupted write leaves the old one
    // whole. A list that cannot be written is passed over silently, as the project itself is not
    // affected.
    QSaveFile file(QDir(StateFolder()).filePath(QStringLiteral("recent-projects.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return;
    file.write(names.join(QLatin1Char('\n')).toUtf8() + '\n');
    file.commit();
}

void TProjectFiles::FillRecent() {
    MIRecentProjects->clear();
    const QStringList names = Recent();
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Copied into the handler below, which runs long after this loop has ended.
        const QString name = names[i];
        QAction* a = MIRecentProjects->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(name).fileName()));
        a->setToolTip(name);
        connect(a, &QAction::triggered, this,
                [this, name] { Guarded(FApp.Dialogs, &FWindow, [&] { OpenProject(name); }); });
    }
    MIRecentProjects->setEnabled(!names.isEmpty());
}

} // namespace orvane
