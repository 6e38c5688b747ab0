/*
 * Asks which parts of the parameter file to read again, then has the session reload them. The two
 * ticks mirror FApp.Reload: they are read from it whenever the dialog is shown and written back at
 * each toggle, so a choice outlives even a cancelled dialog. OK closes the dialog as accepted only
 * if OKBtnClick reports a reload.
 */
#include "shell/reloaddlg.h"

#include "ui/uiutil.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

TDlgReload::TDlgReload(TAppContext& app, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FApp(app) {
    setObjectName(QStringLiteral("DlgReload"));
    // Modal to the main window only: an analysis window keeps its Cancel within reach.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Dialog"));

    MoDirections = new QPlainTextEdit(this);
    MoDirections->setObjectName(QStringLiteral("MoDirections"));
    MoDirections->setReadOnly(true);
    MoDirections->setFrameShape(QFrame::NoFrame);
    MoDirections->setPlainText(QStringLiteral("Choose which items to reload from the parameter \n"
                                              "file. Changes to parameters or state variables \n"
                                              "which haven't been saved will be lost when you \n"
                                              "reload."));
    MoDirections->setAccessibleName(QStringLiteral("Directions"));
    // Keeps the directions out of the Tab order, so the keyboard goes straight to the controls.
    MoDirections->setFocusPolicy(Qt::NoFocus);
    MoDirections->setFixedHeight(90);
    QPalette palette = MoDirections->palette();
    // Gives the text the window's own background, so the read-only box looks like a plain label.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    MoDirections->setPalette(palette);

    CbParams = new QCheckBox(QStringLiteral("Parameters"), this);
    CbParams->setObjectName(QStringLiteral("CbParams"));
    CbState = new QCheckBox(QStringLiteral("State Variables"), this);
    CbState->setObjectName(QStringLiteral("CbState"));
    CbState->setChecked(FApp.Reload.States);
    CbParams->setChecked(FApp.Reload.Parameters);
    connect(CbParams, &QCheckBox::toggled, this, [this](bool on) { FApp.Reload.Parameters = on; });
    connect(CbState, &QCheckBox::toggled, this, [this](bool on) { FApp.Reload.States = on; });
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // The casts give the list a single element type, which a range-for over braces needs in order
    // to deduce it.
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(CbParams), static_cast<QAbstractButton*>(CbState),
          static_cast<QAbstractButton*>(OKBtn), static_cast<QAbstractButton*>(CancelBtn)})
        NameByCaption(b);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MoDirections);
    layout->addWidget(CbParams);
    layout->addWidget(CbState);
    layout->addLayout(buttons);
    setFixedSize(400, 220);

    // A reload that did not happen ends as a rejection, so the caller can tell from the dialog's
    // result whether values were replaced.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (OKBtnClick())
            accept();
        else
            reject();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TDlgReload::OKBtnClick() {
    // Values edited or applied and not saved are not replaced without a word.
    bool reloaded = false;
    // `reloaded` keeps its false if Reload throws, so a failed reload counts as none.
    Guarded(FApp.Dialogs, this, [&] {
        TDialogPrompts prompts(FApp.Dialogs, this);
        reloaded = FApp.Session.Reload(CbParams->isChecked(), CbState->isChecked(), prompts);
    });
    return reloaded;
}

void TDlgReload::showEvent(QShowEvent* event) {
    // The shared choices may have changed since the dialog was built or last shown. A tick that
    // changes here fires its toggled handler, which merely stores the same value again.
    CbParams->setChecked(FApp.Reload.Parameters);
    CbState->setChecked(FApp.Reload.States);
    QDialog::showEvent(event);
}

} // namespace orvane
