/*
 * Shows how far a run has got and lets the user abort it. The Cancel button, Escape and a request
 * to close the window all end in BtnCancelClick, and CancelProcedure is called only after a Yes.
 * None of them hides the window: that is left to the code that showed it.
 */
#include "shell/progressbar.h"

#include "ui/uiutil.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace orvane {

TFmProgress::TFmProgress(TAppContext& app)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint),
      FApp(app) {
    setObjectName(QStringLiteral("FmProgress"));
    LblBegin = new QLabel(this);
    LblBegin->setObjectName(QStringLiteral("LblBegin"));
    PbRunStatus = new QProgressBar(this);
    PbRunStatus->setObjectName(QStringLiteral("PbRunStatus"));
    PbRunStatus->setRange(0, 100);
    PbRunStatus->setValue(0);
    PbRunStatus->setTextVisible(true);
    PbRunStatus->setAccessibleName(QStringLiteral("Run progress"));
    LblEnd = new QLabel(this);
    LblEnd->setObjectName(QStringLiteral("LblEnd"));
    LblEnd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LblBegin->setAccessibleName(QStringLiteral("Start time"));
    LblEnd->setAccessibleName(QStringLiteral("Stop time"));
    BtnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    NameByCaption(BtnCancel);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 12);
    grid->addWidget(LblBegin, 0, 0);
    grid->addWidget(LblEnd, 0, 2);
    grid->addWidget(PbRunStatus, 1, 0, 1, 3);
    grid->addWidget(BtnCancel, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    setFixedSize(360, 130);

    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
}

void TFmProgress::ShowNonModal(QWidget* over) {
    PbRunStatus->setValue(0);
    // Qt applies a new modality only when a window is shown, so this has to come before show().
    setWindowModality(Qt::ApplicationModal);
    CentreOver(this, over);
    KeepOnWorkArea(this);
    show();
    raise();
    activateWindow();
    BtnCancel->setFocus();
}

void TFmProgress::SetPosition(int percent) {
    // The bar ignores values outside its range of 0 to 100: a percent of 101 leaves the last
    // position standing.
    if (PbRunStatus->value() != percent) PbRunStatus->setValue(percent);
}

void TFmProgress::BtnCancelClick() {
    // The procedure is tested because calling an empty std::function throws.
    if (FApp.Dialogs.Message(this, TMsgKind::Confirmation, QString::fromLatin1(AbortRunQuestion),
                             TMsgButtons::YesNo) == TMsgResult::Yes &&
        CancelProcedure)
        CancelProcedure();
}

void TFmProgress::closeEvent(QCloseEvent* event) {
    // The window goes when its run has ended; closing it asks as Cancel does.
    event->ignore();
    BtnCancelClick();
}

void TFmProgress::keyPressEvent(QKeyEvent* event) {
    // A plain QWidget, unlike a QDialog, does nothing of its own on Escape. The focused Cancel
    // button passes the key up to here.
    if (event->key() == Qt::Key_Escape) {
        BtnCancelClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace orvane
