/*
 * Builds the shell's main window and stands between the user and the session. Menu items, buttons
 * and boxes call handlers that change FSession, most of them inside Guard, and then redraw from
 * FState, which shows the session's result. Changes made by other windows arrive through the
 * listener that FormCreate subscribes. FRunInProgress covers the whole of a run: because messages
 * are processed meanwhile, it blocks a second run, closing and most of the listener's work.
 * CurrentPath is the folder the file dialogs start in, while typed relative names count from
 * FStartFolder.
 */
#include "shell/mainwindow.h"

#include "files/fileio.h"
#include "model/numtext.h"
#include "shell/aboutbox.h"
#include "shell/options.h"
#include "shell/progressbar.h"
#include "shell/projectfiles.h"
#include "shell/reloaddlg.h"
#include "shell/trouble.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace orvane {

namespace {

// The window system processes its messages at most this often during a run (milliseconds):
// often enough for the progress bar to move and for Cancel to answer at once, rarely enough
// to cost the run nothing.
constexpr qint64 MessageInterval = 25;

// The folder part of a file name, with its trailing separator ("" when it has none).
QString FolderPart(const QString& fileName) {
    // With "/data/a.par" the result is "/data/", with "/a.par" it is "/", and with "a.par" it is
    // empty. SetCurrentFolder and ChooseOutputFile tell these three cases apart.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : fileName.left(slash + 1);
}

} // namespace

// FStartFolder has to be taken here, before FormCreate moves the process to the program's own
// folder. FormCreate comes last because it reads the time boxes and updates the undo items, which
// the earlier steps create.
TFmShellMain::TFmShellMain(TAppContext& app, const TShellWindows& windows)
    : QMainWindow(nullptr), FApp(app), FSession(app.Session), FState(app.Session.State()),
      FDialogs(app.Dialogs), FWindows(windows), FStartFolder(QDir::currentPath()) {
    setObjectName(QStringLiteral("FmShellMain"));
    BuildControls();
    BuildMenus();
    BuildFileDialogs();
    FormCreate();
}

void TFmShellMain::BuildControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ShellClient"));
    central->setFixedSize(614, 276);
    // A child widget does not fill its background by itself, so without this the Window colour set
    // below would not be seen.
    central->setAutoFillBackground(true);
    QPalette palette = central->palette();
    palette.setColor(QPalette::Window, QColor(2, 157, 21));
    palette.setColor(QPalette::WindowText, Qt::black);
    central->setPalette(palette);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    font.setBold(true);
    central->setFont(font);
    setCentralWidget(central);

    const auto fileLabel = [&](const char* name, const char* caption) {
        auto* label = new TClickLabel(QString::fromUtf8(caption), central);
        label->setObjectName(QString::fromLatin1(name));
        label->setCursor(Qt::PointingHandCursor);
        return label;
    };
    const auto label = [&](const char* name, const char* caption) {
        auto* l = new QLabel(QString::fromUtf8(caption), central);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    const auto box = [&](const char* name) {
        auto* edit = new QLineEdit(central);
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    };
    const auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), central);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setMinimumWidth(120);
        NameByCaption(b);
        return b;
    };

    ParamLabel = fileLabel("ParamLabel", "&Parameter File");
    ParamBox = box("ParamBox");
    DriverLabel = fileLabel("DriverLabel", "&Driver File");
    DriverBox = box("DriverBox");
    OutputLabel = fileLabel("OutputLabel", "O&utput File");
    OutputBox = box("OutputBox");
    StartLabel = label("StartLabel", "&Start Time");
    MEStartTime = box("MEStartTime");
    StopLabel = label("StopLabel", "S&top Time");
    MEStopTime = box("MEStopTime");
    PresentLabel = label("PresentLabel", "Present Time");
    PresentBox = box("PresentBox");
    LblInitialStates = label("LblInitialStates", "");
    LblInitialStates->setFont(QFont(QStringLiteral("Arial"), 9));
    BtnRun = button("BtnRun", "&Run");
    BtnReload = button("BtnReload", "Re&load");
    BtnCloseShell = button("BtnCloseShell", "&Close");

    SetBuddy(ParamLabel, ParamBox);
    SetBuddy(DriverLabel, DriverBox);
    SetBuddy(OutputLabel, OutputBox);
    SetBuddy(StartLabel, MEStartTime);
    SetBuddy(StopLabel, MEStopTime);
    SetBuddy(PresentLabel, PresentBox);

    // Start and stop times are whole numbers of at most seven digits.
    for (QLineEdit* time : {MEStartTime, MEStopTime}) {
        // These limits hold for typing: no sign, no decimal point, and 9999999 as the largest
        // value. The pattern also accepts an empty box, which ExitTimeBox takes as no change.
        time->setMaxLength(7);
        time->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,7}")), time));
        time->setFixedWidth(100);
    }
    // FormCreate reads these two texts back into the session, so they are the real starting times
    // and not just placeholders.
    MEStartTime->setText(QStringLiteral("1"));
    MEStopTime->setText(QStringLiteral("2"));
    PresentBox->setText(QStringLiteral("0"));
    PresentBox->setEnabled(false);
    // The time reached stays readable although the box takes no input.
    QPalette present = PresentBox->palette();
    // Only the colour of the disabled state is changed, since the box is never enabled here.
    present.setColor(QPalette::Disabled, QPalette::Text, QColor(32, 32, 32));
    PresentBox->setPalette(present);
    PresentBox->setFixedWidth(100);
    BtnRun->setEnabled(false);

    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(ParamLabel, 0, 0);
    grid->addWidget(ParamBox, 0, 1, 1, 3);
    grid->addWidget(DriverLabel, 1, 0);
    grid->addWidget(DriverBox, 1, 1, 1, 3);
    grid->addWidget(OutputLabel, 2, 0);
    grid->addWidget(OutputBox, 2, 1, 1, 3);
    grid->setRowMinimumHeight(3, 8);
    grid->addWidget(StartLabel, 4, 0);
    grid->addWidget(MEStartTime, 4, 1);
    grid->addWidget(BtnRun, 4, 3);
    grid->addWidget(StopLabel, 5, 0);
    grid->addWidget(MEStopTime, 5, 1);
    grid->addWidget(BtnReload, 5, 3);
    grid->addWidget(PresentLabel, 6, 0);
    grid->addWidget(PresentBox, 6, 1);
    grid->addWidget(BtnCloseShell, 6, 3);
    grid->addWidget(LblInitialStates, 7, 0, 1, 4);
    // Column 2 holds no widget of its own, so it takes the spare width and pushes the buttons in
    // column 3 to the right edge. The file boxes span columns 1 to 3 and grow with it. The empty
    // row 8 takes the spare height in the same way.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(8, 1);

    // Each call continues from the widget that ended the one before, which makes one chain from
    // the parameter box to Close. A new control has to be linked in at its place in this chain.
    setTabOrder(ParamBox, DriverBox);
    setTabOrder(DriverBox, OutputBox);
    setTabOrder(OutputBox, MEStartTime);
    setTabOrder(MEStartTime, MEStopTime);
    setTabOrder(MEStopTime, BtnRun);
    setTabOrder(BtnRun, BtnReload);
    setTabOrder(BtnReload, BtnCloseShell);

    // The sender passed on decides how the name is obtained: a label or menu item opens the file
    // dialog, while a line edit supplies the text typed into it. See NameFromSender.
    connect(ParamLabel, &TClickLabel::clicked, this, [this] { ChooseParamFile(ParamLabel); });
    connect(DriverLabel, &TClickLabel::clicked, this, [this] { ChooseDriver(DriverLabel); });
    connect(OutputLabel, &TClickLabel::clicked, this, [this] { ChooseOutputFile(OutputLabel); });
    OnExit(ParamBox, [this] { ChooseParamFile(ParamBox); });
    OnExit(DriverBox, [this] { ChooseDriver(DriverBox); });
    OnExit(OutputBox, [this] { ChooseOutputFile(OutputBox); });
    OnExit(MEStartTime, [this] { MEStartTimeExit(); });
    OnExit(MEStopTime, [this] { MEStopTimeExit(); });
    connect(BtnRun, &QPushButton::clicked, this, [this] { BtnRunClick(); });
    connect(BtnReload, &QPushButton::clicked, this, [this] { BtnReloadClick(); });
    // Close takes the same path as the Exit item, so the question about unsaved parameters is
    // asked once, in MIExitClick, before the window gets its close event.
    connect(BtnCloseShell, &QPushButton::clicked, this, [this] { MIExitClick(); });

    // A fixed window: not resizable, no maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

// The listener captures this window. If it stayed subscribed, the next change of the session would
// call into a destroyed object.
TFmShellMain::~TFmShellMain() {
    FSession.Unsubscribe(FSessionListener);
}

void TFmShellMain::ShowInitialStatesSource() {
    LblInitialStates->setText(QStringLiteral("Initial states: ") +
                              ToQString(Describe(FSession.InitialStatesSource())));
}

// The handlers capture the window, not the actions. An item that passes itself as sender, such as
// MIChooseParam, is still unassigned when its lambda is made, but the member is read only when the
// item is chosen.
void TFmShellMain::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    const auto menu = NewMenu;
    const auto item = [this](QMenu* m, const char* name, const char* caption,
                             std::function<void()> handler) {
        return AddMenuItem(m, name, caption, this, std::move(handler));
    };

    MIFiles = menu(this, "MIFiles", "&Files");
    MIParamFile = menu(MIFiles, "MIParamFile", "&Parameter File");
    MIChooseParam =
        item(MIParamFile, "MIChooseParam", "&Open...", [this] { ChooseParamFile(MIChooseParam); });
    MISaveParam = item(MIParamFile, "MISaveParam", "&Save...", [this] { MISaveParamClick(); });
    MISaveParam->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // ShowSessionState enables this once the session has a parameter file name.
    MISaveParam->setEnabled(false);
    MISaveAsParam =
        item(MIParamFile, "MISaveAsParam", "Save &As", [this] { MISaveAsParamClick(); });
    MIFiles->addMenu(MIParamFile);
    MIDriverFile = menu(MIFiles, "MIDriverFile", "&Driver File");
    MIChooseDrv =
        item(MIDriverFile, "MIChooseDrv", "&Open...", [this] { ChooseDriver(MIChooseDrv); });
    MIEditDrv = item(MIDriverFile, "MIEditDrv", "&Edit...", [this] { MIEditDrvClick(); });
    MIFiles->addMenu(MIDriverFile);
    MIOutput = menu(MIFiles, "MIOutput", "&Output");
    MIChooseOutput = item(MIOutput, "MIChooseOutput", "&Enter output filename",
                          [this] { ChooseOutputFile(MIChooseOutput); });
    MISaveMemOutput = item(MIOutput, "MISaveMemOutput", "Save output in &memory to file",
                           [this] { MISaveMemOutputClick(); });
    MIFiles->addMenu(MIOutput);
    MIFiles->addSeparator();
    MIExit = item(MIFiles, "MIExit", "E&xit", [this] { MIExitClick(); });
    bar->addMenu(MIFiles);
    // The project files receive the File menu by reference, so this has to follow its
    // construction.
    Project = new TProjectFiles(FApp, *this, *MIFiles);

    MIEdit = menu(this, "MIEdit", "&Edit");
    MIUndo = item(MIEdit, "MIUndo", "&Undo", [this] { MIUndoClick(); });
    MIUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    MIRedo = item(MIEdit, "MIRedo", "&Redo", [this] { MIRedoClick(); });
    MIRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    MIEdit->addSeparator();
    MIEditParam = item(MIEdit, "MIEditParam", "&Parameters...", [this] { MIEditParamClick(); });
    MIEditStates =
        item(MIEdit, "MIEditStates", "&State Variables...", [this] { MIEditStatesClick(); });
    MIEditDrv2 = item(MIEdit, "MIEditDrv2", "&Drivers...", [this] { MIEditDrvClick(); });
    bar->addMenu(MIEdit);

    // Calculations at one time and to steady state are not offered: the menu is hidden,
    // disabled and kept out of the menu bar, so that no screen reader lists it either.
    MICalculate = menu(this, "MICalculate", "C&alculate");
    MICalTime = item(MICalculate, "MICalTime", "&At Time...", [] {});
    MICalcSS = item(MICalculate, "MICalcSS", "&Steady State...", [] {});
    MICalculate->menuAction()->setVisible(false);
    MICalculate->menuAction()->setEnabled(false);

    // Alt+P belongs to the Parameter File box.
    Run1 = menu(this, "Run1", "Opt&ions");
    MITimeSteps =
        item(Run1, "MITimeSteps", "&Time Steps", [this] { MIOpenOptionsClick(MITimeSteps); });
    MINormalRun = item(Run1, "MINormalRun", "&Normal Run", [this] { MINormalRunClick(); });
    MISpecialRun = item(Run1, "MISpecialRun", "&Special Run ...",
                        [this] { MIOpenOptionsClick(MISpecialRun); });
    Run1->addSeparator();
    MIOutOptions = item(Run1, "MIOutOptions", "&Output Options ...",
                        [this] { MIOpenOptionsClick(MIOutOptions); });
    auto* runKind = new QActionGroup(this);
    runKind->setObjectName(QStringLiteral("RunKindGroup"));
    // At most one of the three items is ticked, and choosing the ticked one unticks it. That is
    // why MINormalRunClick sets its tick again and MIOpenOptionsClick refreshes the ticks before
    // the options open.
    runKind->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* a : {MITimeSteps, MINormalRun, MISpecialRun}) {
        a->setCheckable(true);
        runKind->addAction(a);
    }
    MINormalRun->setChecked(true);
    // This item stays outside the group, so its tick can stand beside any of the run kinds.
    MIOutOptions->setCheckable(true);
    bar->addMenu(Run1);

    MIView = menu(this, "MIView", "&Output");
    MIShowChart = item(MIView, "MIShowChart", "C&hart", [this] { DisplayOutput(MIShowChart); });
    MIShowTable = item(MIView, "MIShowTable", "Ta&ble", [this] { DisplayOutput(MIShowTable); });
    MIViewOutFile =
        item(MIView, "MIViewOutFile", "From &File...", [this] { MIViewOutFileClick(); });
    MIView->addSeparator();
    // The item ticks and unticks itself when it is chosen; the handler copies the tick.
    MIAutoChart = item(MIView, "MIAutoChart", "&AutoChart", [this] { MIAutoChartClick(); });
    MIAutoChart->setCheckable(true);
    const QString autoChartHint =
        QStringLiteral("Check this to automatically show the chart after a run");
    MIAutoChart->setToolTip(autoChartHint);
    MIAutoChart->setStatusTip(autoChartHint);
    // A menu shows no tooltips for its items unless told to, so the hint would otherwise appear
    // only as a status tip.
    MIView->setToolTipsVisible(true);
    bar->addMenu(MIView);

    MIAnalysis = menu(this, "MIAnalysis", "A&nalysis");
    MICalibrate = item(MIAnalysis, "MICalibrate", "&Calibrate...", [this] { MICalibrateClick(); });
    MISensitivity =
        item(MIAnalysis, "MISensitivity", "&Sensitivity...", [this] { MISensitivityClick(); });
    bar->addMenu(MIAnalysis);

    Help1 = menu(this, "Help1", "&Help");
    MIAbout = item(Help1, "MIAbout", "&About", [this] { MIAboutClick(); });
    bar->addMenu(Help1);
}

// Only descriptions are filled in here; no dialog is created. The handlers work on copies when
// they add a file name, so these members keep the common settings for the next use. A filter is a
// list of caption and pattern pairs separated by bars.
void TFmShellMain::BuildFileDialogs() {
    using K = TFileDialogSpec::TKind;
    DlgOpenParam.Kind = K::Open;
    DlgOpenParam.Title = QStringLiteral("Choose Parameter File");
    DlgOpenParam.DefaultExt = QStringLiteral("par");
    DlgOpenParam.Filter = QStringLiteral("Parameter FIles (*.par)|*.par|All Files|*.*");
    DlgOpenParam.PathMustExist = true;
    DlgOpenParam.CreatePrompt = true;
    DlgOpenParam.NoReadOnly = true;

    DlgSaveParam.Kind = K::Save;
    DlgSaveParam.Title = QStringLiteral("Save Parameter File");
    DlgSaveParam.DefaultExt = QStringLiteral("par");
    DlgSaveParam.Filter = QStringLiteral("Parameter Files (*.par)|*.par|All Files|*.*");
    DlgSaveParam.OverwritePrompt = true;
    DlgSaveParam.NoReadOnly = true;

    DlgOpenDriver.Kind = K::Open;
    DlgOpenDriver.Title = QStringLiteral("Open Driver File");
    DlgOpenDriver.DefaultExt = QStringLiteral("drr");
    DlgOpenDriver.Filter = QStringLiteral("Driver files (*.drr)|*.drr|All files|*.*");
    DlgOpenDriver.PathMustExist = true;
    DlgOpenDriver.SizeGrip = false;

    DlgSaveDriver.Kind = K::Save;
    DlgSaveDriver.Title = QStringLiteral("Save Driver File as");
    DlgSaveDriver.DefaultExt = QStringLiteral("drr");
    DlgSaveDriver.Filter = QStringLiteral("Driver Files (*.drr)|*.drr|All Files (*.*)|*.*");
    DlgSaveDriver.OverwritePrompt = true;
    DlgSaveDriver.NoReadOnly = true;

    DlgSaveOutput.Kind = K::Save;
    DlgSaveOutput.Title = QStringLiteral("Save Output File as");
    DlgSaveOutput.DefaultExt = QStringLiteral("out");
    DlgSaveOutput.Filter = QStringLiteral("Output Files (*.out)|*.out|All Files (*.*)|*.*");
    DlgSaveOutput.OverwritePrompt = true;

    DlgOpenOutput.Kind = K::Open;
    DlgOpenOutput.Title = QStringLiteral("Open Output File");
    DlgOpenOutput.DefaultExt = QStringLiteral("out");
    DlgOpenOutput.Filter = QStringLiteral("Output Files (*.out)|*.out|All Files (*.*)|*.*");
    DlgOpenOutput.PathMustExist = true;
    // This is the one dialog that demands an existing file. The parameter and driver dialogs ask
    // only for an existing path, so a name with no file behind it can reach the session.
    DlgOpenOutput.FileMustExist = true;
}

// The window gets its final size first, because KeepOnWorkArea needs it to place the window. The
// session then takes its times from the boxes, and only after that is the listener subscribed, so
// these first settings do not come back as changes.
void TFmShellMain::FormCreate() {
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    KeepOnWorkArea(this);
    CurrentPath = GetResourcePath();
    QDir::setCurrent(CurrentPath);
    FSession.SetStartTime(TextToNumber(MEStartTime->text()));
    FSession.SetStopTime(TextToNumber(MEStopTime->text()));
    // Read from FState after SetStartTime, so the calculation time begins equal to the start time
    // the session accepted.
    FSession.SetCalTime(FState.Time_Start);
    ShowUndoItems();
    RunningInteractive = true;
    // A run starts from the current states: the window says where they come from.
    ShowInitialStatesSource();
    // The listener's work falls in two parts. Undo items, times moved by undo and the source of
    // the initial states are refreshed even during a run. Everything after the test of
    // FRunInProgress waits, because BtnRunClick updates the window when the run ends.
    FSessionListener = FSession.Subscribe([this](TChange changes) {
        if (Touches(changes, TChange::History) || Touches(changes, TChange::Run)) ShowUndoItems();
        // A step undone or redone may move the times.
        if (Touches(changes, TChange::History) && Touches(changes, TChange::Times)) {
            // NumberText is also the form ExitTimeBox compares with, so leaving the box afterwards
            // does not set the same time again.
            MEStartTime->setText(NumberText(FState.Time_Start));
            MEStopTime->setText(NumberText(FState.Time_Stop));
        }
        if (Touches(changes, TChange::States) || Touches(changes, TChange::Run))
            ShowInitialStatesSource();
        // A run's end shows the program's state itself.
        if (FRunInProgress) return;
        // Whatever window changed the files, times, options, values or flags.
        if (Touches(changes, TChange::Options)) ShowOptionTicks();
        const TChange shown = TChange::Files | TChange::Times | TChange::Options |
                              TChange::Parameters | TChange::States | TChange::Flags;
        // Several changes in a row lead to one refresh: the first queues it and sets the flag, and
        // the others find the flag set.
        if (Touches(changes, shown) && !FStateQueued) {
            // Once, after the transition and its other listeners.
            FStateQueued = true;
            // The queued call belongs to this window and is dropped if the window is destroyed
            // before it is delivered.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the refresh, so that a change made during it can queue
                    // another one.
                    FStateQueued = false;
                    // Tested again because a run may have started after the call was queued, and
                    // the events processed during a run deliver queued calls too.
                    if (!FRunInProgress) ShowSessionState();
                },
                Qt::QueuedConnection);
        }
        // No run while a calibration or a sensitivity analysis goes on.
        if (Touches(changes, TChange::Run)) {
            // The window's own run never gets this far, so only an analysis or a run state
            // reported outside BtnRunClick changes the button here. This is also the place that
            // disables the button again, as ShowSessionState only enables it.
            const bool analysis = !FSession.AnalysisInProgress().empty();
            BtnRun->setEnabled(!analysis && FSession.UpdateReadiness());
            BtnRun->setToolTip(analysis ? QStringLiteral("A %1 is running")
                                              .arg(ToQString(FSession.AnalysisInProgress()))
                                        : QString());
        }
    });
}

// The separator is added only where it is missing, as at the root. CurrentPath always ends in one,
// here and in SetCurrentFolder, and ChooseOutputFile relies on that when it appends a bare name.
QString TFmShellMain::GetResourcePath() {
    QString path = QCoreApplication::applicationDirPath();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

// Control comes back to the caller even when the handler stopped halfway. Code after a Guard call
// must not assume success; BtnRunClick learns of it from a flag set in the handler's last
// statement.
bool TFmShellMain::Guard(const std::function<void()>& handler) {
    return Guarded(FDialogs, this, handler);
}

// A name without a folder changes nothing. Otherwise the member and the process's current folder
// move together.
void TFmShellMain::SetCurrentFolder(const QString& fileName) {
    const QString folder = FolderPart(fileName);
    if (folder.isEmpty()) return;
    CurrentPath = folder;
    QDir::setCurrent(CurrentPath);
}

std::string TFmShellMain::TypedName(const QLineEdit* box) const {
    // A relative name counts from the folder the program was started in, as on a command
    // line, whatever folder the file dialogs have moved to since.
    const QString text = box->text();
    // An empty text has to stay empty, since resolving it would yield the start folder itself.
    // With a start folder of /work, "in/../a.par" becomes "/work/a.par".
    if (text.isEmpty() || QDir::isAbsolutePath(text)) return ToStdString(text);
    return ToStdString(QDir::cleanPath(QDir(FStartFolder).absoluteFilePath(text)));
}

// Returns false only when the dialog is cancelled, and name then still holds the current file. A
// sender that is null or not a line edit leads to the dialog.
bool TFmShellMain::NameFromSender(QObject* sender, TFileDialogSpec& dialog,
                                  const std::string& current, std::string& name) {
    dialog.InitialDir = CurrentPath;
    name = current;
    if (auto* edit = qobject_cast<QLineEdit*>(sender)) {
        name = TypedName(edit);
        return true;
    }
    // The name goes into a copy, so that it does not remain in the shared description. The initial
    // folder above is stored in the original and renewed on each call.
    TFileDialogSpec spec = dialog;
    if (!current.empty()) spec.FileName = ToQString(current);
    QString chosen;
    if (!FDialogs.ChooseFile(this, spec, chosen)) return false;
    name = ToStdString(chosen);
    return true;
}

// The callers pass a reference to the name inside FState. It is therefore read after name() has
// run and gives the new file, or the old one if the session kept it. A copy taken beforehand would
// put the old name back in the box. The exception is passed on so that the caller's Guard still
// handles it.
void TFmShellMain::NameInBox(QLineEdit* box, const std::string& current,
                             const std::function<void()>& name) {
    // Whatever happens, the box names the file in use (an error keeps the old one).
    try {
        name();
    } catch (...) {
        box->setText(ToQString(current));
        throw;
    }
    box->setText(ToQString(current));
}

void TFmShellMain::ChooseParamFile(QObject* sender) {
    Guard([&] {
        std::string name;
        // The result is not needed: after a cancelled dialog the name is the current one, and the
        // session is simply given that again.
        NameFromSender(sender, DlgOpenParam, FState.ParamFilename, name);
        TDialogPrompts prompts(FDialogs, this);
        NameInBox(ParamBox, FState.ParamFilename, [&] { FSession.NameParamFile(name, prompts); });
        // The folder comes from the session's name, not from the one entered, because the session
        // decides which file is in use.
        SetCurrentFolder(ToQString(FState.ParamFilename));
        UpdateFmShellMain();
    });
}

void TFmShellMain::ChooseDriver(QObject* sender) {
    Guard([&] {
        std::string name;
        NameFromSender(sender, DlgOpenDriver, FState.DriverFilename, name);
        TDialogPrompts prompts(FDialogs, this);
        NameInBox(DriverBox, FState.DriverFilename,
                  [&] { FSession.NameDriverFile(name, prompts); });
        // The current folder follows the parameter file, not the driver file.
        SetCurrentFolder(ToQString(FState.ParamFilename));
        UpdateFmShellMain();
    });
}

// True means that a name was typed or picked now and the session has one. After a cancelled dialog
// the result is false even if an earlier output file is still in use.
bool TFmShellMain::ChooseOutputFile(QObject* sender) {
    bool named = false;
    Guard([&] {
        std::string name;
        named = NameFromSender(sender, DlgSaveOutput, FState.OutFilename, name);
        // A name chosen at the root of the file system goes to the current folder.
        const QString chosen = ToQString(name);
        // With CurrentPath "/work/", a picked "/run.out" becomes "/work/run.out". A typed
        // "/run.out" is left at the root, because the user wrote it that way.
        if (named && !qobject_cast<QLineEdit*>(sender) && FolderPart(chosen) == QStringLiteral("/"))
            name = ToStdString(CurrentPath + chosen.mid(1));
        FSession.NameOutputFile(name);
        SetCurrentFolder(ToQString(FState.OutFilename));
        UpdateFmShellMain();
    });
    return named && !FState.OutFilename.empty();
}

// The time is set only if the text differs from the current one, so tabbing through the boxes
// changes nothing in the session. With a time of 1, leaving "1" or an empty box does nothing,
// while "5" sets 5.
void TFmShellMain::ExitTimeBox(QLineEdit* box, double time,
                               const std::function<void(double)>& set) {
    Guard([&] {
        const QString text = box->text();
        if (text.isEmpty() || text == NumberText(time)) return;
        set(TextToNumber(text));
        UpdateFmShellMain();
    });
}

void TFmShellMain::MEStartTimeExit() {
    ExitTimeBox(MEStartTime, FState.Time_Start, [this](double t) { FSession.SetStartTime(t); });
}

void TFmShellMain::MEStopTimeExit() {
    ExitTimeBox(MEStopTime, FState.Time_Stop, [this](double t) { FSession.SetStopTime(t); });
}

// Handlers that act for the user call this. The listener calls ShowSessionState instead, so a
// change made in another window does not move the focus.
void TFmShellMain::UpdateFmShellMain() {
    ShowSessionState();
    if (focusWidget() == ParamBox) BtnCloseShell->setFocus(Qt::OtherFocusReason);
}

// The file boxes are rewritten only while the session is not ready to run. Empty driver and output
// names are skipped, which leaves any text in those boxes alone. ShowFilesAndTimes is the method
// that writes every name and both times unconditionally.
void TFmShellMain::ShowSessionState() {
    const TModelState& s = FState;
    if (!FSession.ReadyToRun()) {
        ParamBox->setText(ToQString(s.ParamFilename));
        if (!s.ParamFilename.empty()) MISaveParam->setEnabled(true);
        if (!s.DriverFilename.empty()) DriverBox->setText(ToQString(s.DriverFilename));
        if (!s.OutFilename.empty()) OutputBox->setText(ToQString(s.OutFilename));
        // UpdateReadiness stands first so that it is called even while an analysis is going on.
        // The analysis then only keeps the button from being enabled.
        if (FSession.UpdateReadiness() && FSession.AnalysisInProgress().empty())
            BtnRun->setEnabled(true);
    }
    if (FSession.RunComplete()) {
        MISaveMemOutput->setEnabled(true);
    } else {
        MISaveMemOutput->setEnabled(false);
        // Without a complete run the time reached goes back to 0. BtnRunClick therefore writes the
        // time of a cancelled or failed run after this method, not before.
        PresentBox->setText(QStringLiteral("0"));
    }
    ShowOptionTicks();
}

// The order matters because the first three items exclude each other. Normal or Special is ticked
// first, and if the time steps differ from the defaults, the Time Steps item then takes the tick
// over. A normal run with changed time steps thus shows only Time Steps ticked.
void TFmShellMain::ShowOptionTicks() {
    const TRunOptions& o = FState.RunOptions;
    if (o.NormalRun)
        MINormalRun->setChecked(true);
    else
        MISpecialRun->setChecked(true);
    MITimeSteps->setChecked(TimeStepsDiffer(o, FState.DefaultRunOptions));
    MIOutOptions->setChecked(OutputOptionsDiffer(o, FState.DefaultRunOptions));
}

void TFmShellMain::ShowProgressBar() {
    TFmProgress* progress = FWindows.FmProgress;
    progress->setWindowTitle(ToQString(FState.ModelDef.ModelName) +
                             QStringLiteral(" run progress"));
    progress->LblBegin->setText(NumberText(FState.Time_Start));
    progress->LblEnd->setText(NumberText(FState.Time_Stop));
    progress->CancelProcedure = [this] { CancelRun(); };
    progress->ShowNonModal(this);
}

// Switching the automatic chart off keeps BtnRunClick from opening it for the part of the run that
// was calculated.
void TFmShellMain::CancelRun() {
    FSession.CancelRun();
    FApp.AutoShowChart = false;
}

void TFmShellMain::ResetStatesNow() {
    FSession.ResetStatesNow();
}

void TFmShellMain::BtnRunClick() {
    // One run at a time: the window system's messages are processed during a run, and the
    // display window's rerun comes here too.
    if (FRunInProgress) return;
    FRunInProgress = true;
    TFmProgress* progress = FWindows.FmProgress;

    bool started = false;
    QElapsedTimer sinceMessages;
    // The hooks refer to local variables of this method, so the session may call them only while
    // Run is executing.
    TRunHooks hooks;
    hooks.DriverFileMissing = [this] {
        FDialogs.Message(this, TMsgKind::Error, QString::fromLatin1(DriverFileMissingMessage),
                         TMsgButtons::OK);
    };
    // Reached only if the run really begins. The started flag tells the error path below whether
    // there is anything to take back. The progress window is shown and the main window disabled
    // before the first messages are processed, so no click can reach the main window's controls.
    hooks.Started = [&] {
        started = true;
        ShowProgressBar();
        setEnabled(false);
        emit RunStarted();
        QCoreApplication::processEvents();
        sinceMessages.start();
    };
    hooks.Progress = [progress](int percent) { progress->SetPosition(percent); };
    hooks.ProcessMessages = [&sinceMessages] {
        // Calls after 10 and 24 milliseconds return at once, and one after 25 processes the
        // messages. The clock restarts after the processing, so slow handling of messages does not
        // use up the next interval.
        if (sinceMessages.elapsed() < MessageInterval) return;
        QCoreApplication::processEvents();
        sinceMessages.start();
    };

    TRunOutcome outcome;
    // Stays false if Run throws. A run that fails on the way and still returns is reported through
    // outcome.Failed instead.
    bool ranToTheEnd = false;
    Guard([&] {
        outcome = FSession.Run(hooks);
        ranToTheEnd = true;
    });
    if (!ranToTheEnd) {
        // The driver file could not be read: the run did not start (its error is shown).
        if (started) {
            // Takes back what the Started hook did, so that windows that saw RunStarted also get
            // RunFinished.
            setEnabled(true);
            emit RunFinished();
            progress->hide();
        }
        FRunInProgress = false;
        return;
    }

    // The end of the run, after it finished, was cancelled or failed.
    UpdateFmShellMain();
    setEnabled(true);
    emit RunFinished();
    // Has to follow UpdateFmShellMain, which sets the box to 0 when the run is not complete.
    PresentBox->setText(NumberText(FState.Time, 5));
    progress->hide();
    // Cleared only after the refresh, so the listener stays quiet until the window is up to date,
    // but before the chart and the messages, so that a rerun from the display window is accepted
    // again.
    FRunInProgress = false;
    // A display that is already open is left as it is.
    if (FApp.AutoShowChart && FApp.Links.Display && !FApp.Links.Display->DisplayVisible())
        DisplayOutput(MIShowChart);
    if (FSession.LargeOutput()) FDialogs.Warn(this, QString::fromLatin1(LargeOutputMessage));
    if (outcome.Failed) FWindows.FmTrouble->ShowError(ToQString(outcome.ErrorMessage));
    // What the run read of the driver file that the user should know, once each.
    if (!outcome.DriverFieldWarning.empty())
        FDialogs.Warn(this, ToQString(outcome.DriverFieldWarning));
    // The last time in the driver file is also offered as the period in the hint, so the user can
    // enter it directly as the repeat interval.
    if (outcome.PastDriverEnd) {
        const std::string period = FormatGeneral(outcome.LastDriverTime, 15);
        FDialogs.Warn(this, ToQString(PastDriverEndMessage(
                                outcome.LastDriverTime,
                                "Options > Special Run > Repeat drivers every " + period)));
    }
}

void TFmShellMain::MICalibrateClick() {
    if (FApp.Links.Calibration) FApp.Links.Calibration->ShowAnalysis();
}

void TFmShellMain::MISensitivityClick() {
    if (FApp.Links.Sensitivity) FApp.Links.Sensitivity->ShowAnalysis();
}

void TFmShellMain::BtnReloadClick() {
    if (FState.ParamFilename.empty()) {
        FDialogs.Warn(this, QStringLiteral("Invalid parameter file. No values reloaded."));
        return;
    }
    if (FWindows.DlgReload->exec() == QDialog::Accepted) UpdateFmShellMain();
}

void TFmShellMain::MISaveParamClick() {
    Guard([&] {
        FSession.SaveParamFile();
        UpdateFmShellMain();
        // The beep is the only sign of a successful save. If saving throws, it is not reached.
        QApplication::beep();
    });
}

void TFmShellMain::MISaveAsParamClick() {
    Guard([&] {
        // Works on a copy, so that the proposed file name does not stay in DlgSaveParam. A
        // cancelled dialog leaves the session and the current folder untouched.
        TFileDialogSpec spec = DlgSaveParam;
        spec.InitialDir = CurrentPath;
        spec.FileName = ToQString(FState.ParamFilename);
        QString chosen;
        if (!FDialogs.ChooseFile(this, spec, chosen)) return;
        FSession.SaveParamFileAs(ToStdString(chosen));
        SetCurrentFolder(chosen);
        UpdateFmShellMain();
    });
}

void TFmShellMain::MIEditParamClick() {
    TParameterEditorLink* editor = FApp.Links.ParameterEditor;
    if (!editor) return;
    // The calculation time is set back to the start time before the editor opens. The window is
    // refreshed only if the editor reports true.
    FSession.SetCalTime(FState.Time_Start);
    if (editor->EditParameters()) UpdateFmShellMain();
}

void TFmShellMain::MIEditStatesClick() {
    if (!FApp.Links.StateWindow) return;
    FApp.Links.StateWindow->ShowStates();
    UpdateFmShellMain();
}

void TFmShellMain::MIEditDrvClick() {
    if (!FApp.Links.DriverEditor) return;
    FApp.Links.DriverEditor->ShowDriverEditor();
    // The previous run is dropped whenever the driver editor has been shown, whether or not
    // anything was edited. This comes before the refresh, which reads RunComplete to set the
    // present time and the save item.
    FSession.ForgetRun();
    UpdateFmShellMain();
}

void TFmShellMain::MISaveMemOutputClick() {
    Guard([&] { FSession.SaveOutput(); });
}

// LastItem has to be set before exec, which returns only when the options window closes. The
// refresh beforehand undoes the tick the click has just changed, so a cancelled dialog leaves the
// ticks matching the session.
void TFmShellMain::MIOpenOptionsClick(QObject* item) {
    LastItem = item;
    UpdateFmShellMain();
    FWindows.FmOptions->exec();
}

void TFmShellMain::MINormalRunClick() {
    FSession.SetNormalRun();
    // If the item was already ticked, choosing it has just unticked it, and this puts the tick
    // back.
    MINormalRun->setChecked(true);
}

// The sender is recognised by its object name, so renaming MIShowTable in BuildMenus would make it
// show the chart. A null sender gives the chart too.
void TFmShellMain::DisplayOutput(QObject* sender) {
    if (!FApp.Links.Display) return;
    const bool table = sender && sender->objectName() == QStringLiteral("MIShowTable");
    FApp.Links.Display->DisplayOutput(table ? TDisplayStyle::dsTable : TDisplayStyle::dsChart);
}

void TFmShellMain::MIViewOutFileClick() {
    if (FApp.Links.Display) FApp.Links.Display->LoadOutputFile();
}

void TFmShellMain::MIAutoChartClick() {
    FApp.AutoShowChart = MIAutoChart->isChecked();
}

void TFmShellMain::MIAboutClick() {
    FWindows.FmAbout->ShowModel(FState.ModelDef);
}

void TFmShellMain::ShowFilesAndTimes() {
    ParamBox->setText(ToQString(FState.ParamFilename));
    DriverBox->setText(ToQString(FState.DriverFilename));
    OutputBox->setText(ToQString(FState.OutFilename));
    MEStartTime->setText(NumberText(FState.Time_Start));
    MEStopTime->setText(NumberText(FState.Time_Stop));
    if (!FState.ParamFilename.empty()) SetCurrentFolder(ToQString(FState.ParamFilename));
    ShowSessionState();
}

// A label X from the session makes the caption &Undo "X"; without a label the plain word remains.
// During a run or an analysis both items are disabled even if there are steps to take back.
void TFmShellMain::ShowUndoItems() {
    const bool busy = FSession.RunInProgress() || !FSession.AnalysisInProgress().empty();
    const QString undo = ToQString(FSession.UndoLabel());
    const QString redo = ToQString(FSession.RedoLabel());
    MIUndo->setText(undo.isEmpty() ? QStringLiteral("&Undo")
                                   : QStringLiteral("&Undo \"%1\"").arg(undo));
    MIRedo->setText(redo.isEmpty() ? QStringLiteral("&Redo")
                                   : QStringLiteral("&Redo \"%1\"").arg(redo));
    MIUndo->setEnabled(!busy && FSession.CanUndo());
    MIRedo->setEnabled(!busy && FSession.CanRedo());
}

void TFmShellMain::MIUndoClick() {
    // The items are refreshed only on history and run changes, so the handler checks for itself
    // that nothing is running. It does not redraw anything, because the listener reacts to the
    // change that Undo makes.
    if (FSession.RunInProgress() || !FSession.AnalysisInProgress().empty()) return;
    Guard([&] { FSession.Undo(); });
}

void TFmShellMain::MIRedoClick() {
    if (FSession.RunInProgress() || !FSession.AnalysisInProgress().empty()) return;
    Guard([&] { FSession.Redo(); });
}

// True only if no parameters need saving or the user declines to save them, and the project then
// agrees as well. Cancel returns false at once, without asking the project.
bool TFmShellMain::MayEnd() {
    if (!FSession.NeedToSavePar()) return Project->MayClose();
    const TMsgResult answer = FDialogs.Message(
        this, TMsgKind::Confirmation, QStringLiteral("Save parameter file before exiting?"),
        TMsgButtons::YesNoCancel);
    if (answer == TMsgResult::Cancel) return false;
    if (answer == TMsgResult::No) return Project->MayClose();
    Guard([&] {
        TFileDialogSpec spec = DlgSaveParam;
        spec.InitialDir = CurrentPath;
        spec.FileName = ToQString(FState.ParamFilename);
        QString chosen;
        // Cancelling here saves nothing, and MayEnd still returns false, so the edits are kept.
        if (!FDialogs.ChooseFile(this, spec, chosen)) return;
        FSession.SaveParamFileAs(ToStdString(chosen));
        ParamBox->setText(chosen);
    });
    // The window stays open after Yes: a further Exit finds the parameters saved.
    return false;
}

void TFmShellMain::MIExitClick() {
    if (!MayEnd()) return;
    // Tells closeEvent that the question has been answered; otherwise it would be asked twice.
    FMayClose = true;
    close();
}

void TFmShellMain::closeEvent(QCloseEvent* event) {
    // The close box asks the same question as Exit, so that no edit is lost unasked. While a
    // run is in progress the window cannot be closed.
    if (FRunInProgress || (!FMayClose && !MayEnd())) {
        // Reset on both paths, so that the permission counts for one attempt and the next close
        // asks again. The run is tested first in the condition above, so no question appears while
        // one is in progress.
        FMayClose = false;
        event->ignore();
        return;
    }
    FMayClose = false;
    Project->Closing();
    event->accept();
    emit Closed();
}

// The link the other windows reach the main window through.

QWidget* TFmShellMain::MainWidget() {
    return this;
}

QString TFmShellMain::CurrentFolder() const {
    return CurrentPath;
}

// The caller gets a copy and can complete it without changing this window's description. The
// initial folder is not filled in here; CurrentFolder supplies it.
TFileDialogSpec TFmShellMain::OpenOutputDialog() const {
    return DlgOpenOutput;
}

TFileDialogSpec TFmShellMain::SaveDriverDialog() const {
    return DlgSaveDriver;
}

// BtnRunClick returns when the run is over, or at once if one is already going on. An error window
// that is open by then is brought to the front, above the window that asked for the run.
void TFmShellMain::RunModel() {
    BtnRunClick();
    if (TFmTrouble* trouble = FWindows.FmTrouble; trouble && trouble->isVisible()) {
        trouble->raise();
        trouble->activateWindow();
    }
}

void TFmShellMain::ApplyRunSettings(const TRunSettings& settings) {
    FSession.ApplyRunSettings(settings);
    FSession.SetCalTime(settings.Time_Start);
    // The time boxes are written here because UpdateFmShellMain does not touch them.
    MEStartTime->setText(NumberText(settings.Time_Start));
    MEStopTime->setText(NumberText(settings.Time_Stop));
    UpdateFmShellMain();
}

void TFmShellMain::OpenFiles(const QStringList& fileNames) {
    // A project opens alone: it names its own files.
    if (!fileNames.isEmpty() && fileNames.front().endsWith(QStringLiteral(".orvane"))) {
        Guard([&] { Project->OpenProject(fileNames.front()); });
        return;
    }
    // The position of a name decides its role: parameter, driver, then output file. Names after
    // the third are ignored, and an empty list does nothing.
    QLineEdit* const boxes[] = {ParamBox, DriverBox, OutputBox};
    for (qsizetype i = 0; i < fileNames.size() && i < 3; ++i) {
        // Each name is entered just before its handler runs, as if it had been typed. Filling all
        // the boxes first would not do, because the refresh after the first file may overwrite the
        // other two. An error in one file is handled by that handler's Guard, and the loop goes
        // on.
        boxes[i]->setText(fileNames[i]);
        if (i == 0) ChooseParamFile(ParamBox);
        if (i == 1) ChooseDriver(DriverBox);
        if (i == 2) ChooseOutputFile(OutputBox);
    }
}

} // namespace orvane
