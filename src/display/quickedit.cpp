#include "display/quickedit.h"

#include "display/paramlist.h"
#include "model/numtext.h"
#include "ui/uiutil.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// A box shows a value from its first digit, however narrow it is.
void ShowValue(QLineEdit* box, double value) {
    box->setText(NumberText(value));
    box->setCursorPosition(0);
}

} // namespace

TQuickEditPanel::TQuickEditPanel(TAppContext& app, QWidget* parent, QWidget* heldStill)
    : QWidget(parent), FApp(app), FSession(app.Session), FDialogs(app.Dialogs),
      FHeldStill(heldStill) {
    setObjectName(QStringLiteral("PnlParameters"));
    setMinimumWidth(100);
    auto* panel = new QVBoxLayout(this);
    panel->setContentsMargins(6, 8, 6, 8);
    for (int i = 0; i < NumParBoxes; ++i) {
        auto* label = new QLabel(QStringLiteral("Parameter &%1").arg(i + 1), this);
        label->setObjectName(QStringLiteral("LblEdPar%1Label").arg(i + 1));
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("LblEdPar%1").arg(i + 1));
        box->setToolTip(QStringLiteral("Double-click or press F4 to choose the parameter"));
        box->setAccessibleDescription(box->toolTip());
        SetBuddy(label, box);
        box->installEventFilter(this);
        OnExit(box, [this, box] { LblEdParExit(box); });
        LblEdParLabel[static_cast<std::size_t>(i)] = label;
        LblEdPar[static_cast<std::size_t>(i)] = box;
        panel->addWidget(label);
        panel->addWidget(box);
        panel->addSpacing(6);
    }
    CbxStates = new QCheckBox(QStringLiteral("&States"), this);
    CbxStates->setObjectName(QStringLiteral("CbxStates"));
    CbxStates->setChecked(true);
    CbxParameters = new QCheckBox(QStringLiteral("&Parameters"), this);
    CbxParameters->setObjectName(QStringLiteral("CbxParameters"));
    BtnRun = new QPushButton(QStringLiteral("&Run"), this);
    BtnRun->setObjectName(QStringLiteral("BtnRun"));
    BtnRun->setAutoDefault(false);
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(CbxStates), static_cast<QAbstractButton*>(CbxParameters),
          static_cast<QAbstractButton*>(BtnRun)})
        NameByCaption(b);
    panel->addSpacing(8);
    panel->addWidget(CbxStates);
    panel->addWidget(CbxParameters);
    panel->addWidget(BtnRun);
    panel->addStretch(1);
    connect(CbxStates, &QCheckBox::clicked, this, [this] { cbxStatesClick(); });
    connect(CbxParameters, &QCheckBox::clicked, this, [this] { cbxParamsClick(); });
    connect(BtnRun, &QPushButton::clicked, this, [this] { BtnRunClick(); });

    FSessionListener = FSession.Subscribe([this](TChange changes) {
        // The rerun waits while a calibration or a sensitivity analysis goes on.
        if (Touches(changes, TChange::Run))
            BtnRun->setEnabled(FSession.AnalysisInProgress().empty());
        // Values changed elsewhere (Reload, Apply, an editor): the boxes not being edited
        // show them.
        if (Touches(changes, TChange::Parameters)) RefreshLblEdPar();
    });
}

TQuickEditPanel::~TQuickEditPanel() {
    FSession.Unsubscribe(FSessionListener);
}

bool TQuickEditPanel::Guard(const std::function<void()>& handler) {
    return Guarded(FDialogs, this, handler);
}

bool TQuickEditPanel::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && std::find(LblEdPar.begin(), LblEdPar.end(), box) != LblEdPar.end()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            lblParClick(box);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F4 ||
                (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier)) {
                lblParClick(box);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString TQuickEditPanel::ParLabelText(int box) const {
    return LblEdParLabel.at(static_cast<std::size_t>(box - 1))->text();
}

QString TQuickEditPanel::BoxSymbol(int box) const {
    const QString label = ParLabelText(box);
    return label.contains(QStringLiteral("Parameter")) ? QString() : label;
}

void TQuickEditPanel::AssignParBox(int box, const QString& symbol) {
    if (symbol.isEmpty()) {
        // No parameter: the box as it starts.
        QLabel* label = LblEdParLabel.at(static_cast<std::size_t>(box - 1));
        QLineEdit* edit = LblEdPar.at(static_cast<std::size_t>(box - 1));
        label->setText(QStringLiteral("Parameter &%1").arg(box));
        SetBuddy(label, edit);
        edit->clear();
        return;
    }
    const TModelState& s = FSession.State();
    const std::int32_t index = GetArrayIndex(s, TVarType::vtParameter, ToStdString(symbol));
    QLabel* label = LblEdParLabel.at(static_cast<std::size_t>(box - 1));
    QLineEdit* edit = LblEdPar.at(static_cast<std::size_t>(box - 1));
    label->setText(symbol);
    SetBuddy(label, edit);
    ShowValue(edit, s.Par[index].Value);
    edit->setEnabled(true);
}

void TQuickEditPanel::lblParClick(QLineEdit* box) {
    if (!FmParamList) return;
    // The box's number follows "LblEdPar" in its name.
    FmParamList->WhichEdParSelected = box->objectName().mid(8).toInt();
    FmParamList->exec();
}

bool TQuickEditPanel::LblEdParExit(QLineEdit* box) {
    if (!box->isModified()) return true;
    const auto i = static_cast<std::size_t>(std::find(LblEdPar.begin(), LblEdPar.end(), box) -
                                            LblEdPar.begin());
    bool stored = false;
    Guard([&] {
        const std::int32_t index = GetArrayIndex(FSession.State(), TVarType::vtParameter,
                                                 ToStdString(LblEdParLabel.at(i)->text()));
        double value = 0.0;
        // Not modified any more: the box shows the parameter's value, refused or stored.
        box->setModified(false);
        if (!TryStrToFloat(ToStdString(box->text()), value)) {
            FDialogs.Warn(this, QStringLiteral("Please choose a number"));
            box->setFocus();
        } else {
            FSession.SetParameter(index, value);
            stored = true;
        }
        RefreshLblEdPar();
    });
    // A box whose text was refused (or that names no parameter) holds nothing to store.
    if (!stored) box->setModified(false);
    return stored;
}

void TQuickEditPanel::RefreshLblEdPar() {
    const TModelState& s = FSession.State();
    for (std::size_t i = 0; i < LblEdPar.size(); ++i) {
        const QString label = LblEdParLabel[i]->text();
        // A box with a value typed and not yet left keeps it.
        if (label.contains(QStringLiteral("Parameter")) || LblEdPar[i]->isModified()) continue;
        const std::int32_t index = GetArrayIndex(s, TVarType::vtParameter, ToStdString(label));
        ShowValue(LblEdPar[i], s.Par[index].Value);
    }
}

void TQuickEditPanel::cbxStatesClick() {
    FApp.Reload.States = CbxStates->isChecked();
}

void TQuickEditPanel::cbxParamsClick() {
    FApp.Reload.Parameters = CbxParameters->isChecked();
}

void TQuickEditPanel::ShowReloadChoice() {
    CbxStates->setChecked(FApp.Reload.States);
    CbxParameters->setChecked(FApp.Reload.Parameters);
}

void TQuickEditPanel::KeepReloadChoice() {
    FApp.Reload.States = CbxStates->isChecked();
    FApp.Reload.Parameters = CbxParameters->isChecked();
}

void TQuickEditPanel::BtnRunClick() {
    // A value typed and not yet left (the button pressed from the keyboard, a shortcut or
    // assistive technology, without the focus leaving the box) is the value the run takes.
    for (QLineEdit* box : LblEdPar)
        if (!LblEdParExit(box)) return;
    Guard([&] {
        if (FDialogs.Message(this, TMsgKind::Confirmation,
                             QStringLiteral("Rerun model using current run options?"),
                             TMsgButtons::YesNo) != TMsgResult::Yes)
            return;
        if (FHeldStill != nullptr) FHeldStill->setUpdatesEnabled(false);
        struct TResume {
            QWidget* Held;
            ~TResume() {
                if (Held != nullptr) Held->setUpdatesEnabled(true);
            }
        } resume{FHeldStill};
        // What the Reload dialog would reload, without showing it: a parameter file that
        // cannot be read is reported, and then nothing runs; values edited or applied and not
        // saved are replaced only when the user says so.
        TDialogPrompts prompts(FDialogs, this);
        if (!FSession.Reload(FApp.Reload.Parameters, FApp.Reload.States, prompts)) return;
        if (FApp.Links.Main) FApp.Links.Main->RunModel();
    });
}

} // namespace orvane
