/*
 * Builds the controls that the analysis dialogs share and drives one background job from the
 * window's own thread. A derived window hands its work to StartAnalysis, which makes FJob and
 * starts a timer; ticks show the progress, and the tick that finds the job finished calls Finish,
 * which passes the result to KeepResult, drops the job and calls ShowResult. A non-null FJob is
 * the sign that an analysis runs, and the other methods ask for it through Running(). The settings
 * travel to and from a project as text pairs under the derived window's prefix.
 */
#include "analysiswindows/analysiswindow.h"

#include "ui/uiutil.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <cstdlib>

#include <limits>

namespace orvane {

// LblObservations, EdObservations and BtnBrowse are copies of pointers held by Observations, which
// therefore has to stay declared before them in the class. The controls made here get no layout:
// the derived window places them.
TAnalysisWindow::TAnalysisWindow(TAppContext& app, QWidget* parent, const char* what)
    : QDialog(parent), Observations(app, this, QStringLiteral("&Observation file:"),
                                    QStringLiteral("Observation File")),
      LblObservations(Observations.LblFiles), EdObservations(Observations.EdFiles),
      BtnBrowse(Observations.BtnBrowse), FApp(app), FSession(app.Session), FDialogs(app.Dialogs),
      FWhat(what) {
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setModal(false);
    CbxFileStates = new QCheckBox(QStringLiteral("Initial states from the parameter &file"), this);
    CbxFileStates->setObjectName(QStringLiteral("CbxFileStates"));
    CbxFileStates->setChecked(true);
    CbxFileStates->setToolTip(QStringLiteral(
        "Start every run from the parameter file's states; untick to start from the states "
        "the Run button would start from next (after a run, its end states)"));
    NameByCaption(CbxFileStates);
    LblRuns = new QLabel(this);
    LblRuns->setObjectName(QStringLiteral("LblRuns"));
    LblRuns->setWordWrap(true);
    // ShowRuns reads CbxFileStates and writes LblRuns, so both have to exist by now.
    ShowRuns();
    LblProgress = new QLabel(QStringLiteral("Not started."), this);
    LblProgress->setObjectName(QStringLiteral("LblProgress"));
    LblProgress->setWordWrap(true);
    LblProgress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LblThreads = new QLabel(QStringLiteral("T&hreads:"), this);
    SpThreads = new QSpinBox(this);
    SpThreads->setObjectName(QStringLiteral("SpThreads"));
    SpThreads->setRange(0, 1024);
    // The special text stands in for the lowest value of the range, 0, so the minimum has to stay
    // 0 for it to show.
    SpThreads->setSpecialValueText(QStringLiteral("one per core"));
    SetBuddy(LblThreads, SpThreads);
    LblSeed = new QLabel(QStringLiteral("S&eed:"), this);
    SpSeed = new QSpinBox(this);
    SpSeed->setObjectName(QStringLiteral("SpSeed"));
    SpSeed->setRange(0, std::numeric_limits<int>::max());
    SpSeed->setValue(1);
    SetBuddy(LblSeed, SpSeed);
    BtnStart = new QPushButton(QStringLiteral("&Start"), this);
    BtnStart->setObjectName(QStringLiteral("BtnStart"));
    BtnCancel = new QPushButton(QStringLiteral("Ca&ncel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setEnabled(false);
    BtnClose = new QPushButton(QStringLiteral("&Close"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    for (QPushButton* b : {BtnStart, BtnCancel, BtnClose}) {
        NameByCaption(b);
        // Push buttons of a QDialog are auto-default: without this, Enter in one of the edit boxes
        // would press one of them.
        b->setAutoDefault(false);
    }
    connect(BtnStart, &QPushButton::clicked, this, [this] { BtnStartClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
    connect(BtnClose, &QPushButton::clicked, this, [this] { close(); });
    FRefresh = new QTimer(this);
    FRefresh->setInterval(RefreshInterval);
    connect(FRefresh, &QTimer::timeout, this, [this] { Tick(); });
    // The callback holds `this`, so the subscription must not outlive the window; the destructor
    // ends it with the number kept here.
    FSessionListener = FSession.Subscribe([this](TChange changes) {
        if (Touches(changes, TChange::Times) || Touches(changes, TChange::States) ||
            Touches(changes, TChange::Run))
            ShowRuns();
        // The values the window shows as current follow the model.
        if (Touches(changes, TChange::Parameters) || Touches(changes, TChange::States))
            ShowCurrentValues();
    });
    connect(CbxFileStates, &QCheckBox::toggled, this, [this] { ShowRuns(); });
}

// The job, when one runs, is stopped and waited for as it goes, and gives the gate back.
TAnalysisWindow::~TAnalysisWindow() {
    // The job goes first, while the session and the window's members that it may still need exist;
    // the listener follows, before the labels it writes to are destroyed.
    FJob.reset();
    FSession.Unsubscribe(FSessionListener);
}

void TAnalysisWindow::ShowRuns() {
    const TModelState& s = FSession.State();
    const QString days = QStringLiteral("Each run: days %1 to %2")
                             .arg(NumberText(s.Time_Start), NumberText(s.Time_Stop));
    if (StatesFromParamFile())
        LblRuns->setText(days + QStringLiteral(", from the parameter file's initial states."));
    else
        LblRuns->setText(days + QStringLiteral(", as Run would run them next; initial states %1.")
                                    .arg(ToQString(Describe(FSession.InitialStatesSource()))));
}

bool TAnalysisWindow::Guard(const std::function<void()>& handler) {
    return Guarded(FDialogs, this, handler);
}

// The shared settings come first, then the derived window appends its own. With the prefix
// "calibration" the thread count is stored as "calibration/threads".
void TAnalysisWindow::SaveToProject(TProjectTexts& settings, TProjectTexts& results) const {
    const std::string p = ProjectPrefix() + "/";
    settings.emplace_back(p + "observation_files", ToStdString(Observations.EdFiles->text()));
    settings.emplace_back(p + "observation_origin", ToStdString(Observations.EdOrigin->text()));
    settings.emplace_back(p + "observation_missing", ToStdString(Observations.EdMissing->text()));
    settings.emplace_back(p + "states_from_parameter_file", CbxFileStates->isChecked() ? "1" : "0");
    settings.emplace_back(p + "threads", std::to_string(SpThreads->value()));
    settings.emplace_back(p + "seed", std::to_string(SpSeed->value()));
    SaveOwnSettings(settings, results);
}

void TAnalysisWindow::LoadFromProject(const TProjectTexts& settings, const TProjectTexts& results) {
    // A running analysis keeps its settings on display, so a project loaded meanwhile changes
    // nothing here, the derived window's own settings included.
    if (Running()) return;
    const std::string p = ProjectPrefix() + "/";
    const auto text = [&](const std::string& key, const std::string& otherwise = {}) {
        return ProjectText(settings, p + key, otherwise);
    };
    Observations.EdFiles->setText(ToQString(text("observation_files")));
    Observations.EdOrigin->setText(ToQString(text("observation_origin")));
    Observations.EdMissing->setText(ToQString(text("observation_missing")));
    // A missing key counts as ticked; a stored text other than "1" unticks the box.
    CbxFileStates->setChecked(text("states_from_parameter_file", "1") == "1");
    // Text that is no number reads as 0, and the spin box clamps what lies outside its range: a
    // stored 5000 becomes 1024 threads, a stored -3 becomes 0.
    SpThreads->setValue(std::atoi(text("threads", "0").c_str()));
    SpSeed->setValue(std::atoi(text("seed", "1").c_str()));
    LoadOwnSettings(settings, results);
}

void TAnalysisWindow::ShowAnalysis() {
    Observations.ShowLoaded(FSession.Observations());
    show();
    raise();
    activateWindow();
}

// Returns a copy, so a job can keep working on these observations when the session loads others.
// An empty box leaves the session's observations and the notes as they were, and so does an
// exception from the reader as far as the notes go.
std::optional<TObservations> TAnalysisWindow::NamedObservations() {
    const std::vector<std::string> files = Observations.FileNames(FApp);
    if (files.empty()) return std::nullopt;
    FSession.LoadObservations(files, Observations.Options());
    FObservationNotes.clear();
    for (const std::string& w : FSession.Observations()->Warnings)
        FObservationNotes << ToQString(w);
    return *FSession.Observations();
}

// The job is made first: if that throws, the controls, the label and the timer are still untouched
// and the window stays idle.
void TAnalysisWindow::StartAnalysis(TAnalysisJob::TWork work) {
    FJob = std::make_unique<TAnalysisJob>(FWhat, std::move(work), &FSession);
    FLastProgress = {};
    LblProgress->setText(QStringLiteral("Starting..."));
    SetRunning(true);
    FRefresh->start();
}

TAnalysisProgress TAnalysisWindow::Progress() const {
    return FJob ? FJob->Progress() : FLastProgress;
}

QString TAnalysisWindow::ProgressText() const {
    return FJob ? ToQString(FJob->ProgressText()) : QString();
}

// Without a job there is nothing to take, so the last improvements have to be fetched before
// Finish drops it.
std::vector<TImprovement> TAnalysisWindow::TakeImprovements() {
    return FJob ? FJob->TakeImprovements() : std::vector<TImprovement>{};
}

void TAnalysisWindow::Tick() {
    // A tick that arrives when the job has already gone does nothing. Finish resets FJob, so no
    // line after that call may use it.
    if (!FJob) return;
    ShowProgress();
    if (FJob->Finished()) Finish();
}

void TAnalysisWindow::BtnCancelClick() {
    if (!Running()) return;
    // This only asks the job to end. Running() stays true until a later tick finds it finished,
    // and the disabled button keeps the request from being repeated.
    FJob->Cancel();
    BtnCancel->setEnabled(false);
}

void TAnalysisWindow::SetRunning(bool running) {
    Observations.SetEnabled(!running);
    for (QWidget* w : std::initializer_list<QWidget*>{CbxFileStates, SpThreads, SpSeed, BtnStart})
        w->setEnabled(!running);
    BtnCancel->setEnabled(running);
    if (running) BtnCancel->setFocus();
}

// Ends the job in a fixed order; called by the tick that finds it finished and by closeEvent after
// its wait.
void TAnalysisWindow::Finish() {
    FRefresh->stop();
    // The last call while the job still exists: it picks up the improvements made since the
    // previous tick.
    ShowProgress();
    std::string error;
    try {
        // An exception from the job's result or from KeepResult is kept as text and reported at
        // the end, once the controls are back in use.
        KeepResult(FJob->TakeResult());
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Copied before the job goes, so that Progress() still answers for the analysis just ended.
    FLastProgress = FJob->Progress();
    // The job goes: the session takes runs again.
    FJob.reset();
    // Comes after KeepResult because an override may enable controls according to the new result,
    // as the calibration window does with Apply.
    SetRunning(false);
    if (!error.empty()) {
        LblProgress->setText(
            QStringLiteral("The %1 did not start.").arg(QString::fromLatin1(FWhat)));
        FDialogs.ReportError(this, ToQString(error));
        return;
    }
    ShowResult();
}

// The tick alone does not decide: with no parameter file named, the runs start from the session's
// states even when the box is ticked.
bool TAnalysisWindow::StatesFromParamFile() const {
    return CbxFileStates->isChecked() && !FSession.State().ParamFilename.empty();
}

TRunInputs TAnalysisWindow::AnalysisInputs() const {
    return FSession.RunInputs(StatesFromParamFile());
}

// The end of an analysis is noticed by the timer's tick, which needs the event loop, so this loop
// processes events instead of blocking. False means the time ran out with the job still going; a
// timeout of 0 just reports the present state.
bool TAnalysisWindow::WaitForEnd(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (Running() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !Running();
}

void TAnalysisWindow::closeEvent(QCloseEvent* event) {
    if (Running()) {
        if (FDialogs.Message(this, TMsgKind::Confirmation,
                             QStringLiteral("A %1 is running. Cancel it and close the window?")
                                 .arg(QString::fromLatin1(FWhat)),
                             TMsgButtons::YesNo) != TMsgResult::Yes) {
            // An ignored close event leaves the window open and the analysis running.
            event->ignore();
            return;
        }
        FJob->Cancel();
        FJob->Wait();
        // Called directly instead of waiting for a tick: the cancelled job's result is kept and
        // the timer stopped before the window closes.
        Finish();
    }
    QDialog::closeEvent(event);
}

void TAnalysisWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window as Close does (asking while the analysis runs).
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orvane
