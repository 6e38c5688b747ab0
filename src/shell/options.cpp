/*
 * Presents the run, output and time step options on three tabbed pages and stores edits in the
 * session as they are made, not when OK is pressed. A handler passes its edit to the session,
 * mostly through Change, and UpdateFmRunOptions then rewrites the controls from the session's
 * state, so a refused entry gives way to the value kept. Setting a tick from code runs the same
 * click handlers as a user's click, so counters tell the window's own changes and refreshes from
 * changes made elsewhere. Cancel and Escape put back the copy of the options taken in showEvent,
 * while OK and the title bar's close box leave the stored edits in place.
 */
#include "shell/options.h"

#include "run/runoptions.h"
#include "shell/mainwindow.h"
#include "ui/uiutil.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvane {

namespace {

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The width is fixed in pixels, so the layouts cannot stretch the box along with its column.
QLineEdit* NewBox(QWidget* parent, const char* name, int width = 80) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFixedWidth(width);
    return edit;
}

// An option's name in the messages: its box's label, as the rules of the run options give it.
std::string Named(std::string_view option) {
    return OptionName(TOptionNaming::Window, option);
}

// Works for a button class that can be built from a text and a parent, as QPushButton,
// QRadioButton and QCheckBox can. An ampersand in the caption marks the letter that Alt reaches,
// so the letters must differ among the controls visible together: the page's own and the three
// buttons below the tabs.
template <typename TButton>
TButton* NewButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new TButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    NameByCaption(button);
    return button;
}

} // namespace

// Building the window also resets the session: its run options and its default options are both
// replaced at the end. Options that are to last must therefore be given to the session after this
// constructor has run.
TFmOptions::TFmOptions(TAppContext& app, TFmShellMain& main)
    : QDialog(&main, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FApp(app),
      FSession(app.Session), FState(app.Session.State()), FMain(main) {
    setObjectName(QStringLiteral("FmOptions"));
    // Modal to the main window only: an analysis window keeps its Cancel within reach.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Run and Output Options"));
    // The listener is in place before the controls exist. That works because the pages store
    // nothing while they are built; a session change made before BuildTimeStepsPage has returned
    // could reach UpdateFmRunOptions with controls that are not there yet.
    FSessionListener = FSession.Subscribe([this](TChange changes) { SessionChanged(changes); });

    PcOptions = new QTabWidget(this);
    PcOptions->setObjectName(QStringLiteral("PcOptions"));
    PcOptions->setAccessibleName(QStringLiteral("Options pages"));
    BuildRunPage();
    BuildOutputPage();
    BuildTimeStepsPage();

    BtnDefaults = NewButton<QPushButton>(this, "BtnDefaults", "De&faults");
    BtnOK = NewButton<QPushButton>(this, "BtnOK", "O&K");
    BtnCancel = NewButton<QPushButton>(this, "BtnCancel", "&Cancel");
    // None of the buttons is the default button: Enter in a box only leaves the box.
    for (QPushButton* b : {BtnDefaults, BtnOK, BtnCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumWidth(100);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnDefaults);
    buttons->addSpacing(24);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 12);
    PcOptions->setFixedHeight(257);
    layout->addWidget(PcOptions);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // The window cannot be resized, so the heights have to add up: 330 less the margins of 8 and
    // 12 leaves 310, of which the tabs take 257, and 53 pixels remain for the spacing and the row
    // of buttons. A page that needs more height needs both 257 and 330 raised.
    setFixedSize(740, 330);

    connect(BtnDefaults, &QPushButton::clicked, this, [this] { BtnDefaultsClick(); });
    connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });

    // The defaults: the integrator step from its box's first text, the discrete and output
    // steps equal to it.
    TRunOptions defaults;
    // BuildTimeStepsPage has put "1" into the box, so the integrator, discrete and output steps
    // all start at 1. Changing that first text changes what the Defaults button restores.
    defaults.Time_Step = TextToNumber(METimeStep->text());
    defaults.DiscreteStep = defaults.Time_Step;
    defaults.OutputStep = defaults.Time_Step;
    FSession.SetDefaultOptions(defaults);
    // FOwnChange is 0 here, so a notice the session sends during this call refreshes the whole
    // window. This is why the call comes after all three pages are built.
    FSession.SetRunOptions(defaults);
    // Gives Cancel something valid to restore before the window is first shown; showEvent replaces
    // it at each showing.
    FIntialRunOptions = defaults;
}

void TFmOptions::BuildRunPage() {
    // The page has no parent yet. The addTab call at the end hands it to the tab widget, which
    // owns it from then on, together with the controls on it.
    TsRunOptions = new QWidget;
    TsRunOptions->setObjectName(QStringLiteral("TsRunOptions"));
    // The unit is read once, while the labels are built, so the session must already hold the
    // model's definition when the window is created.
    const QString unit = ToQString(FState.ModelDef.TimeUnit);

    RbNormalRun = NewButton<QRadioButton>(TsRunOptions, "RbNormalRun", "&Normal Run");
    // Ticked before the toggled signals are connected, so this first tick runs no handler and
    // stores nothing in the session. It agrees with the special run's controls, which are disabled
    // further down.
    RbNormalRun->setChecked(true);
    RbSpecialRun = NewButton<QRadioButton>(TsRunOptions, "RbSpecialRun",
                                           "&Special Run (Select options below)");
    CbRepeatDrivers =
        NewButton<QCheckBox>(TsRunOptions, "CbRepeatDrivers", "Repeat &drivers every ");
    EdRepeatDriveTime = NewBox(TsRunOptions, "EdRepeatDriveTime");
    LblTimeUnit2 = NewLabel(TsRunOptions, "LblTimeUnit2", unit + QStringLiteral("."));
    CbResetStates = NewButton<QCheckBox>(TsRunOptions, "CbResetStates",
                                         "&Reset selected state variables every ");
    EdResetStateTime = NewBox(TsRunOptions, "EdResetStateTime");
    LblTimeUnit1 = NewLabel(TsRunOptions, "LblTimeUnit1", unit + QStringLiteral("."));
    CbHoldStatesConstant = NewButton<QCheckBox>(TsRunOptions, "CbHoldStatesConstant",
                                                "&Hold selected state variables constant");
    BtnOpenStates = NewButton<QPushButton>(TsRunOptions, "BtnOpenStates",
                                           "Ch&oose state variables to reset or hold constant...");
    // In a dialog a push button is an automatic default button unless told otherwise, and Enter in
    // one of the period boxes would then press it.
    BtnOpenStates->setAutoDefault(false);
    // Each time box is named by the check box before it.
    SetAccessibleName(EdRepeatDriveTime, CbRepeatDrivers->text());
    EdRepeatDriveTime->setAccessibleDescription(unit);
    SetAccessibleName(EdResetStateTime, CbResetStates->text());
    EdResetStateTime->setAccessibleDescription(unit);
    for (QWidget* w :
         {static_cast<QWidget*>(CbRepeatDrivers), static_cast<QWidget*>(EdRepeatDriveTime),
          static_cast<QWidget*>(CbResetStates), static_cast<QWidget*>(EdResetStateTime),
          static_cast<QWidget*>(CbHoldStatesConstant), static_cast<QWidget*>(BtnOpenStates)})
        w->setEnabled(false);

    auto* grid = new QGridLayout(TsRunOptions);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->addWidget(RbNormalRun, 0, 0, 1, 3);
    grid->addWidget(RbSpecialRun, 1, 0, 1, 3);
    grid->setRowMinimumHeight(2, 8);
    grid->addWidget(CbRepeatDrivers, 3, 0);
    grid->addWidget(EdRepeatDriveTime, 3, 1);
    grid->addWidget(LblTimeUnit2, 3, 2);
    grid->addWidget(CbResetStates, 4, 0);
    grid->addWidget(EdResetStateTime, 4, 1);
    grid->addWidget(LblTimeUnit1, 4, 2);
    grid->addWidget(CbHoldStatesConstant, 5, 0, 1, 3);
    // Spans rows 4 and 5 because the choice of state variables serves both the reset option in row
    // 4 and the hold option in row 5.
    grid->addWidget(BtnOpenStates, 4, 4, 2, 1, Qt::AlignVCenter);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(6, 1);
    PcOptions->addTab(TsRunOptions, QStringLiteral("Run Options"));

    // Choosing one radio button toggles both, one off and one on. Only the one that went on calls
    // the handler, so a choice is stored once and after both buttons have their new state.
    connect(RbNormalRun, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RbRunKindClick();
    });
    connect(RbSpecialRun, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RbRunKindClick();
    });
    connect(CbRepeatDrivers, &QCheckBox::toggled, this, [this] { CbRepeatDriversClick(); });
    connect(CbResetStates, &QCheckBox::toggled, this, [this] { CbResetStatesClick(); });
    connect(CbHoldStatesConstant, &QCheckBox::toggled, this,
            [this] { CbHoldStatesConstantClick(); });
    connect(BtnOpenStates, &QPushButton::clicked, this, [this] { BtnOpenStatesClick(); });
    OnExit(EdRepeatDriveTime, [this] { EdRepeatDriveTimeExit(); });
    OnExit(EdResetStateTime, [this] { EdResetStateTimeExit(); });
    // Each check box, then the box of its days.
    setTabOrder(RbSpecialRun, CbRepeatDrivers);
    setTabOrder(CbRepeatDrivers, EdRepeatDriveTime);
    setTabOrder(EdRepeatDriveTime, CbResetStates);
    setTabOrder(CbResetStates, EdResetStateTime);
    setTabOrder(EdResetStateTime, CbHoldStatesConstant);
    setTabOrder(CbHoldStatesConstant, BtnOpenStates);
}

void TFmOptions::BuildOutputPage() {
    TsOutputOptions = new QWidget;
    TsOutputOptions->setObjectName(QStringLiteral("TsOutputOptions"));
    const QString unit = ToQString(FState.ModelDef.TimeUnit);

    // Radio buttons exclude one another among the children of one parent. The frame is the parent
    // of this pair, so another radio button added to it would join the same choice.
    PnlOutputMode = new QFrame(TsOutputOptions);
    PnlOutputMode->setObjectName(QStringLiteral("PnlOutputMode"));
    PnlOutputMode->setFrameShape(QFrame::Box);
    RbOutputIntervals =
        NewButton<QRadioButton>(PnlOutputMode, "RbOutputIntervals", "O&utput every ");
    RbOutputIntervals->setChecked(true);
    EdOutputTimeStep = NewBox(PnlOutputMode, "EdOutputTimeStep");
    LblTimeUnit3 =
        NewLabel(PnlOutputMode, "LblTimeUnit3", unit + QStringLiteral("(s), beginning at ") + unit);
    EdOutputOffset = NewBox(PnlOutputMode, "EdOutputOffset");
    RbOutEndofRunOnly =
        NewButton<QRadioButton>(PnlOutputMode, "RbOutEndofRunOnly", "Output &end of run only");
    SetAccessibleName(EdOutputTimeStep, RbOutputIntervals->text());
    EdOutputTimeStep->setAccessibleDescription(unit);
    SetBuddy(LblTimeUnit3, EdOutputOffset);
    EdOutputOffset->setAccessibleDescription(QStringLiteral("Time of the first output"));
    auto* mode = new QGridLayout(PnlOutputMode);
    mode->addWidget(RbOutputIntervals, 0, 0);
    mode->addWidget(EdOutputTimeStep, 0, 1);
    mode->addWidget(LblTimeUnit3, 0, 2);
    mode->addWidget(EdOutputOffset, 0, 3);
    mode->addWidget(RbOutEndofRunOnly, 1, 0, 1, 4);
    mode->setColumnStretch(4, 1);

    CbxWriteEvery =
        NewButton<QCheckBox>(TsOutputOptions, "CbxWriteEvery", "&Write output to file every");
    EdWriteEvery = NewBox(TsOutputOptions, "EdWriteEvery");
    // "0" stands for no writing at intervals, the same text the refresh shows when WriteEvery is
    // 0.
    EdWriteEvery->setText(QStringLiteral("0"));
    LblTimeUnit6 = NewLabel(TsOutputOptions, "LblTimeUnit6", unit + QStringLiteral("."));
    SetAccessibleName(EdWriteEvery, CbxWriteEvery->text());
    EdWriteEvery->setAccessibleDescription(unit);
    CbNoOutputFile = NewButton<QCheckBox>(TsOutputOptions, "CbNoOutputFile",
                                          "&No output file, output stored in memory only");

    auto* grid = new QGridLayout(TsOutputOptions);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->addWidget(PnlOutputMode, 0, 0, 1, 4);
    grid->setRowMinimumHeight(1, 8);
    grid->addWidget(CbxWriteEvery, 2, 0);
    grid->addWidget(EdWriteEvery, 2, 1);
    grid->addWidget(LblTimeUnit6, 2, 2);
    grid->addWidget(CbNoOutputFile, 3, 0, 1, 4);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(4, 1);
    PcOptions->addTab(TsOutputOptions, QStringLiteral("Output Options"));

    connect(RbOutputIntervals, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RbOutputModeClick();
    });
    connect(RbOutEndofRunOnly, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RbOutputModeClick();
    });
    connect(CbxWriteEvery, &QCheckBox::toggled, this, [this] { CbxWriteEveryClick(); });
    connect(CbNoOutputFile, &QCheckBox::toggled, this, [this] { CbNoOutputFileClick(); });
    OnExit(EdOutputTimeStep, [this] { EdOutputTimeStepExit(); });
    OnExit(EdOutputOffset, [this] { EdOutputOffsetExit(); });
    OnExit(EdWriteEvery, [this] { EdWriteEveryExit(); });
}

void TFmOptions::BuildTimeStepsPage() {
    TsTimeSteps = new QWidget;
    TsTimeSteps->setObjectName(QStringLiteral("TsTimeSteps"));
    const QString unit = ToQString(FState.ModelDef.TimeUnit);

    LblTimeStep = NewLabel(TsTimeSteps, "LblTimeStep", QStringLiteral("&Integrator Time Step"));
    METimeStep = NewBox(TsTimeSteps, "METimeStep");
    LblTimeUnit4 = NewLabel(TsTimeSteps, "LblTimeUnit4", unit + QStringLiteral("."));
    LblDiscreteStep =
        NewLabel(TsTimeSteps, "LblDiscreteStep", QStringLiteral("Discrete Time Step"));
    MEDiscreteStep = NewBox(TsTimeSteps, "MEDiscreteStep");
    LblTimeUnit5 =
        NewLabel(TsTimeSteps, "LblTimeUnit5", unit + QStringLiteral(". Use with extreme caution."));
    LblErrorMult = NewLabel(TsTimeSteps, "LblErrorMult", QStringLiteral("Error Multiplier"));
    MeErrorMult = NewBox(TsTimeSteps, "MeErrorMult");
    LblErrorMult2 = NewLabel(TsTimeSteps, "LblErrorMult2",
                             QStringLiteral("integer, larger values allow larger errors"));
    // Five characters at most: 0.125 fits, 0.0625 does not.
    for (QLineEdit* step : {METimeStep, MEDiscreteStep}) step->setMaxLength(5);
    // This text is more than a placeholder: the constructor reads it back as the default
    // integrator step and copies it to the discrete and output steps.
    METimeStep->setText(QStringLiteral("1"));
    MEDiscreteStep->setText(QStringLiteral("1"));
    MeErrorMult->setText(QStringLiteral("1"));
    SetBuddy(LblTimeStep, METimeStep);
    SetBuddy(LblDiscreteStep, MEDiscreteStep);
    SetBuddy(LblErrorMult, MeErrorMult);
    METimeStep->setAccessibleDescription(unit);
    MEDiscreteStep->setAccessibleDescription(unit);
    MeErrorMult->setAccessibleDescription(LblErrorMult2->text());

    auto* grid = new QGridLayout(TsTimeSteps);
    grid->setContentsMargins(16, 16, 16, 12);
    grid->setVerticalSpacing(14);
    grid->addWidget(LblTimeStep, 0, 0);
    grid->addWidget(METimeStep, 0, 1);
    grid->addWidget(LblTimeUnit4, 0, 2);
    grid->addWidget(LblDiscreteStep, 1, 0);
    grid->addWidget(MEDiscreteStep, 1, 1);
    grid->addWidget(LblTimeUnit5, 1, 2);
    grid->addWidget(LblErrorMult, 2, 0);
    grid->addWidget(MeErrorMult, 2, 1);
    grid->addWidget(LblErrorMult2, 2, 2);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(3, 1);
    PcOptions->addTab(TsTimeSteps, QStringLiteral("Time Steps"));

    OnExit(METimeStep, [this] { METimeStepExit(); });
    OnExit(MEDiscreteStep, [this] { MEDiscreteStepExit(); });
    OnExit(MeErrorMult, [this] { MeErrorMultExit(); });
}

// Sets a tick from code while FProgrammatic is above zero. It is a counter and not a flag because
// calls nest: a changed tick runs its toggled handler, which refreshes the window and so calls
// SetTick again. The local struct counts down on each way out, an exception included. When the
// button already has the wanted state Qt sends no toggled signal, and that is what ends the
// nesting.
void TFmOptions::SetTick(QAbstractButton* button, bool ticked) {
    ++FProgrammatic;
    struct TDone {
        int& Depth;
        ~TDone() { --Depth; }
    } done{FProgrammatic};
    button->setChecked(ticked);
}

// The click handlers that call this also run when a refresh sets a tick. The keyboard focus must
// not jump between boxes then, hence the test of UserAction(). A disabled box is passed over.
void TFmOptions::Focus(QWidget* widget) {
    if (UserAction() && widget->isEnabled()) widget->setFocus(Qt::OtherFocusReason);
}

void TFmOptions::Warn(const QString& text) {
    FApp.Dialogs.Warn(this, text);
}

TFmOptions::~TFmOptions() {
    // The listener holds a pointer to this window, so it has to go before the window does. It also
    // means the session must outlive the window.
    FSession.Unsubscribe(FSessionListener);
}

// Edits a copy of all the options and hands the whole copy to the session, so the session sees one
// complete set and FState is never written from here. While FOwnChange is above zero
// SessionChanged ignores the notice, so a caller whose edit affects other controls must call
// UpdateFmRunOptions itself afterwards.
void TFmOptions::Change(const std::function<void(TRunOptions&)>& edit) {
    TRunOptions options = FState.RunOptions;
    edit(options);
    ++FOwnChange;
    struct TDone {
        int& Count;
        ~TDone() { --Count; }
    } done{FOwnChange};
    FSession.SetRunOptions(options);
}

// Brings in changes made outside this window while it exists. Without the two counters, a store
// from a handler, or from a tick set during a refresh, would start a further refresh from within.
void TFmOptions::SessionChanged(TChange changes) {
    // The window's own changes and the ticks it sets are shown by its handlers.
    if (FOwnChange > 0 || FRefreshing > 0) return;
    if (Touches(changes, TChange::Options) || Touches(changes, TChange::Times))
        UpdateFmRunOptions(this);
}

// Rewrites the controls from the session's options, so text typed but not yet stored is lost. A
// tick that changes here runs its click handler, which may store options and refresh again inside
// this call; the inner refresh finds that tick already right and comes to an end. Because `o` and
// `d` are references into the session's state, the lines after such a tick read the options as
// they stand by then.
void TFmOptions::UpdateFmRunOptions(QObject*) {
    ++FRefreshing;
    struct TDone {
        int& Count;
        ~TDone() { --Count; }
    } done{FRefreshing};
    // The session keeps a normal run free of special options (and of reset marks).
    const TRunOptions& o = FState.RunOptions;
    const TRunOptions& d = FState.DefaultRunOptions;

    // 1. The kind of run.
    if (o.NormalRun) {
        SetTick(RbNormalRun, true);
        SetTick(CbRepeatDrivers, false);
        SetTick(CbResetStates, false);
        SetTick(CbHoldStatesConstant, false);
        for (QWidget* w :
             {static_cast<QWidget*>(CbRepeatDrivers), static_cast<QWidget*>(CbResetStates),
              static_cast<QWidget*>(CbHoldStatesConstant), static_cast<QWidget*>(EdRepeatDriveTime),
              static_cast<QWidget*>(EdResetStateTime), static_cast<QWidget*>(BtnOpenStates)})
            w->setEnabled(false);
        EdRepeatDriveTime->setText(NumberText(o.RepeatDriveTime));
        EdResetStateTime->setText(NumberText(o.ResetStateTime));
    } else {
        SetTick(RbSpecialRun, true);
        for (QWidget* w :
             {static_cast<QWidget*>(CbRepeatDrivers), static_cast<QWidget*>(CbResetStates),
              static_cast<QWidget*>(CbHoldStatesConstant), static_cast<QWidget*>(EdRepeatDriveTime),
              static_cast<QWidget*>(EdResetStateTime), static_cast<QWidget*>(BtnOpenStates)})
            w->setEnabled(true);
        SetTick(CbRepeatDrivers, o.RepeatDrivers);
        // While the option is off the box shows the default period, not the one used last. The
        // reset period below follows the same rule.
        EdRepeatDriveTime->setText(
            NumberText(o.RepeatDrivers ? o.RepeatDriveTime : d.RepeatDriveTime));
        SetTick(CbResetStates, o.ResetStates);
        EdResetStateTime->setText(NumberText(o.ResetStates ? o.ResetStateTime : d.ResetStateTime));
        SetTick(CbHoldStatesConstant, o.HoldStatesConstant);
    }

    // 2. The output boxes.
    EdOutputOffset->setText(NumberText(o.OutputOffset));
    EdOutputTimeStep->setText(NumberText(o.OutputStep));

    // 3-6. The output mode, and the Output Options tick of the main window's menu.
    if (o.OutputEORonly) {
        SetTick(RbOutEndofRunOnly, true);
        EdOutputTimeStep->setEnabled(false);
        EdOutputOffset->setEnabled(false);
    } else if (!o.OutputAnnually) {
        SetTick(RbOutputIntervals, true);
        EdOutputTimeStep->setEnabled(true);
        EdOutputOffset->setEnabled(true);
    } else {
        // Yearly output cannot be chosen here; it keeps the window's rules all the same.
        EdOutputTimeStep->setEnabled(false);
        EdOutputOffset->setEnabled(false);
    }
    // The box is the negative of the option: ticked means OutputFile is false. CbNoOutputFileClick
    // turns it round again when it stores.
    SetTick(CbNoOutputFile, !o.OutputFile);
    if (o.WriteEvery != 0.0) {
        SetTick(CbxWriteEvery, true);
        EdWriteEvery->setText(NumberText(o.WriteEvery));
    } else {
        SetTick(CbxWriteEvery, false);
        EdWriteEvery->setText(QStringLiteral("0"));
    }

    // 7-8. The time steps.
    METimeStep->setText(NumberText(o.Time_Step));
    MEDiscreteStep->setText(NumberText(o.DiscreteStep));
    MeErrorMult->setText(QString::number(o.ErrorMult));
}

void TFmOptions::showEvent(QShowEvent* event) {
    // The page follows the menu item that opened the window. With no item recorded, or with one
    // not named below, the output page is shown.
    const QString item = FMain.LastItem ? FMain.LastItem->objectName() : QString();
    if (item == QStringLiteral("MITimeSteps"))
        PcOptions->setCurrentWidget(TsTimeSteps);
    else if (item == QStringLiteral("MISpecialRun"))
        PcOptions->setCurrentWidget(TsRunOptions);
    else
        PcOptions->setCurrentWidget(TsOutputOptions);
    UpdateFmRunOptions(this);
    // Taken after the refresh, because the handlers run by changed ticks may store options during
    // it. Cancel then returns to the options as the user first saw them.
    FIntialRunOptions = FState.RunOptions;
    QDialog::showEvent(event);
    KeepOnWorkArea(this);
}

void TFmOptions::RbRunKindClick() {
    // Reads the normal button for both choices, since the two exclude each other: with the special
    // run chosen it is off, and NormalRun becomes false.
    Change([&](TRunOptions& o) { o.NormalRun = RbNormalRun->isChecked(); });
    UpdateFmRunOptions(this);
}

void TFmOptions::CbRepeatDriversClick() {
    Change([&](TRunOptions& o) { o.RepeatDrivers = CbRepeatDrivers->isChecked(); });
    UpdateFmRunOptions(this);
    if (CbRepeatDrivers->isChecked()) Focus(EdRepeatDriveTime);
}

void TFmOptions::CbResetStatesClick() {
    Change([&](TRunOptions& o) { o.ResetStates = CbResetStates->isChecked(); });
    // The marks go whenever the tick goes, also when a refresh clears it because the run has
    // become a normal one.
    if (!CbResetStates->isChecked()) FSession.ClearResetMarks();
    UpdateFmRunOptions(this);
    if (CbResetStates->isChecked()) Focus(EdResetStateTime);
}

void TFmOptions::CbHoldStatesConstantClick() {
    Change([&](TRunOptions& o) { o.HoldStatesConstant = CbHoldStatesConstant->isChecked(); });
    UpdateFmRunOptions(this);
}

// A period box left: "0" is its text while the option is off, and leaving it changes nothing
// then; any other text (or 0 with the option ticked) must be a valid period. A refused text
// is reported, and the box shows the period kept.
void TFmOptions::ExitPeriodBox(QLineEdit* box, QAbstractButton* tick, const TOptionValue& period,
                               const std::function<void(TRunOptions&)>& store) {
    // With the text "0" and no tick, the user has only passed through the box. With the tick set,
    // "0" is judged like other text.
    if (box->text() != QStringLiteral("0") || tick->isChecked()) {
        if (period.Refused()) {
            Warn(ToQString(period.Refusal));
        } else {
            // `store` reads the tick each time it is called, so the two calls differ. Say 7 is
            // accepted while the option is off: the first call stores 7 with the option still off,
            // SetTick then runs the click handler, which turns the option on and refreshes the
            // window, and the last call stores 7 again with the option on. The period thus stands
            // whatever the handler stored in between.
            Change([&](TRunOptions& o) { store(o); });
            SetTick(tick, true);
            Change(store);
        }
    }
    UpdateFmRunOptions(this);
}

void TFmOptions::EdRepeatDriveTimeExit() {
    // The text is turned into a value before anything is stored, because the refreshes inside
    // ExitPeriodBox overwrite the box. The lambda may refer to this local value since it is only
    // called before ExitPeriodBox returns.
    const TOptionValue period =
        ReadWholeNumber(Named("repeat-drivers"), ToStdString(EdRepeatDriveTime->text()), 1, true);
    ExitPeriodBox(EdRepeatDriveTime, CbRepeatDrivers, period, [&](TRunOptions& o) {
        o.RepeatDriveTime = period.Value;
        o.RepeatDrivers = CbRepeatDrivers->isChecked();
    });
}

void TFmOptions::EdResetStateTimeExit() {
    // Unlike the drivers' period, which is read as a whole number, this one is read as a positive
    // number.
    const TOptionValue period =
        ReadPositiveNumber(Named("reset-states"), ToStdString(EdResetStateTime->text()));
    ExitPeriodBox(EdResetStateTime, CbResetStates, period, [&](TRunOptions& o) {
        o.ResetStateTime = period.Value;
        o.ResetStates = CbResetStates->isChecked();
    });
}

void TFmOptions::RbOutputModeClick() {
    Change([&](TRunOptions& o) {
        o.OutputEORonly = RbOutEndofRunOnly->isChecked();
        o.OutputAnnually = false; // yearly output is not offered
    });
    UpdateFmRunOptions(this);
    // Asks the session and not the button, so the focus goes to the step box only when output at
    // intervals is what was stored.
    if (!FState.RunOptions.OutputEORonly) Focus(EdOutputTimeStep);
}

void TFmOptions::EdOutputTimeStepExit() {
    const QString text = EdOutputTimeStep->text();
    const TOptionValue value = ReadPositiveNumber(Named("output-step"), ToStdString(text));
    // An emptied box is no error: it skips both the check and the store, and the refresh at the
    // end puts the kept step back.
    if (!text.isEmpty() && value.Refused()) {
        // Refused as orvane-run refuses it; the box shows the step kept.
        UpdateFmRunOptions(this);
        Warn(ToQString(value.Refusal));
        return;
    }
    if (!text.isEmpty()) {
        QString problem;
        try {
            // The session makes the further check of the step and answers with a message, which is
            // empty when there is nothing to report. An exception is turned into the same kind of
            // text, so both end in one warning.
            problem = ToQString(FSession.SetOutputStep(value.Value).Message);
        } catch (const std::exception& e) {
            // A division fault of the check (an integrator step of 0).
            problem = ToQString(e.what());
        }
        if (!problem.isEmpty()) {
            UpdateFmRunOptions(this);
            Warn(QStringLiteral("Invalid output time step. ") + problem);
        }
    }
    UpdateFmRunOptions(this);
}

void TFmOptions::EdOutputOffsetExit() {
    const QString text = EdOutputOffset->text();
    if (!text.isEmpty()) {
        QString problem;
        // The fallback for a refused or unreadable offset is the integrator step, not the offset
        // held before. With a step of 1, a refused entry leaves an offset of 1. `offset` takes the
        // typed number only after CheckOutputOffset has raised no objection against the stop time.
        double offset = FState.RunOptions.Time_Step;
        try {
            const double typed = TextToWhole(text);
            if (const auto refusal = CheckOutputOffset(typed, FState.Time_Stop))
                problem = ToQString(*refusal);
            else
                offset = typed;
        } catch (const std::exception& e) {
            problem = ToQString(e.what());
        }
        Change([&](TRunOptions& o) { o.OutputOffset = offset; });
        if (!problem.isEmpty())
            Warn(QStringLiteral("Invalid output offset. ") + problem +
                 QStringLiteral("Output offset reset to simulation time step. "));
    }
    UpdateFmRunOptions(this);
}

void TFmOptions::CbxWriteEveryClick() {
    // Ticking stores nothing by itself. The interval is taken when its box is left, and a refresh
    // then sets the tick by whether WriteEvery is nonzero.
    if (CbxWriteEvery->isChecked()) Focus(EdWriteEvery);
}

void TFmOptions::EdWriteEveryExit() {
    const TOptionValue every =
        ReadPositiveNumber(Named("write-every"), ToStdString(EdWriteEvery->text()), true);
    if (!every.Refused()) {
        Change([&](TRunOptions& o) {
            // An accepted interval also makes the run a special one, so the refresh below moves
            // the choice on the run page and enables the controls there.
            o.NormalRun = false;
            o.WriteEvery = every.Value;
        });
    }
    UpdateFmRunOptions(this);
    if (every.Refused()) Warn(ToQString(every.Refusal));
}

void TFmOptions::CbNoOutputFileClick() {
    Change([&](TRunOptions& o) { o.OutputFile = !CbNoOutputFile->isChecked(); });
    UpdateFmRunOptions(this);
}

// Shared by the integrator and discrete step boxes. `set` is the session's own setter and returns
// what it had to correct, while `discrete` only chooses the option's name for the message. An
// empty box leaves the options alone.
void TFmOptions::ExitStepBox(QLineEdit* box, const std::function<TStepCheck(double)>& set,
                             bool discrete) {
    const QString text = box->text();
    if (text.isEmpty()) return;
    const TOptionValue step =
        ReadPositiveNumber(Named(discrete ? "discrete-step" : "time-step"), ToStdString(text));
    if (step.Refused()) {
        // Refused as orvane-run refuses it; the box shows the step kept.
        UpdateFmRunOptions(this);
        Warn(ToQString(step.Refusal));
        return;
    }
    // The session corrects the output step (or the discrete step) when it no longer fits the
    // integrator step, and says what it corrected.
    try {
        const TStepCheck check = set(step.Value);
        if (check.Corrected()) {
            // Refreshed before the message, so the corrected steps are already visible behind it
            // while the user reads what was changed.
            UpdateFmRunOptions(this);
            Warn(ToQString(check.Message));
        }
    } catch (const std::exception& e) {
        // A division fault of the check (an integrator step of 0).
        FApp.Dialogs.ReportError(this, ToQString(e.what()));
    }
    UpdateFmRunOptions(this);
}

void TFmOptions::METimeStepExit() {
    ExitStepBox(
        METimeStep, [this](double step) { return FSession.SetTimeStep(step); }, false);
}

void TFmOptions::MEDiscreteStepExit() {
    ExitStepBox(
        MEDiscreteStep, [this](double step) { return FSession.SetDiscreteStep(step); }, true);
}

void TFmOptions::MeErrorMultExit() {
    const TOptionValue multiplier =
        ReadWholeNumber(Named("error-multiplier"), ToStdString(MeErrorMult->text()), 1, false);
    if (multiplier.Refused()) {
        // Only this box is put back, as no other control depends on the multiplier. An accepted
        // number needs no refresh either, because the box already shows what was typed.
        MeErrorMult->setText(QString::number(FState.RunOptions.ErrorMult));
        Warn(ToQString(multiplier.Refusal));
        return;
    }
    Change([&](TRunOptions& o) { o.ErrorMult = static_cast<std::int32_t>(multiplier.Value); });
}

void TFmOptions::BtnDefaultsClick() {
    if (FApp.Dialogs.Message(this, TMsgKind::Warning,
                             QStringLiteral("Reset ALL options (Run, Output and Time step options) "
                                            "to the default values?"),
                             TMsgButtons::YesNo) == TMsgResult::Yes)
        FSession.SetRunOptions(FState.DefaultRunOptions);
    UpdateFmRunOptions(this);
}

void TFmOptions::BtnOKClick() {
    // Nothing is left to store here: the edits reached the session as they were made.
    accept();
}

void TFmOptions::BtnCancelClick() {
    FSession.SetRunOptions(FIntialRunOptions);
    UpdateFmRunOptions(this);
    // Calls the base class by name. The window's own reject() would lead straight back to this
    // method and never end.
    QDialog::reject();
}

void TFmOptions::BtnOpenStatesClick() {
    // Does nothing when no state window has been linked.
    if (FApp.Links.StateWindow) FApp.Links.StateWindow->ShowStates();
}

// Qt calls this both for Escape and, through QDialog::closeEvent, for the title bar's close box.
// FClosingByBox is what tells the two apart.
void TFmOptions::reject() {
    // Escape is Cancel; the title bar's close box keeps the edits.
    if (FClosingByBox)
        QDialog::reject();
    else
        BtnCancelClick();
}

void TFmOptions::closeEvent(QCloseEvent* event) {
    // Set only around the base class call, which calls reject() while the window is visible. It
    // must be cleared afterwards, or the next Escape would keep the edits instead of restoring the
    // options.
    FClosingByBox = true;
    QDialog::closeEvent(event);
    FClosingByBox = false;
}

} // namespace orvane
