#include "display/seriesform.h"

#include "display/display.h"
#include "shell/base/uiutil.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

TFmSeries::TFmSeries(TAppContext& app, TFmDisplayOutput* display)
    : QDialog(display), FApp(app), FDisplay(display) {
    setObjectName(QStringLiteral("FmSeries"));
    LbxChooseSeries = new TColumnList(this);
    LbxChooseSeries->setObjectName(QStringLiteral("LbxChooseSeries"));
    LbxChooseSeries->setAccessibleName(QStringLiteral("Series"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    BtnClearSelection = new QPushButton(QStringLiteral("Clear &Selection"), this);
    BtnClearSelection->setObjectName(QStringLiteral("BtnClearSelection"));
    BtnClearSelection->setAutoDefault(false);
    for (QPushButton* b : {OKBtn, CancelBtn, BtnClearSelection}) NameByCaption(b);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnClearSelection);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LbxChooseSeries, 1);
    layout->addLayout(buttons);
    resize(820, 480);

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnClearSelection, &QPushButton::clicked, this, [this] { BtnClearSelectionClick(); });
}

void TFmSeries::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    KeepOnWorkArea(this);
    FDisplay->FillListBox(LbxChooseSeries);
    QListWidget* display = FDisplay->LbxSeriesSelect;
    if (FDisplay->FCurrentAxis == TAxis::axBottom) {
        setWindowTitle(QStringLiteral("Independent Axis - Choose one series."));
        LbxChooseSeries->setSelectionMode(QAbstractItemView::SingleSelection);
        BtnClearSelection->hide();
        BtnClearSelection->setEnabled(false);
        for (int i = 0; i < LbxChooseSeries->count(); ++i) {
            if (LbxChooseSeries->item(i)->text() == FDisplay->FXAxis) {
                LbxChooseSeries->setCurrentRow(i);
                LbxChooseSeries->item(i)->setSelected(true);
            }
        }
        if (LbxChooseSeries->selectedItems().isEmpty()) LbxChooseSeries->clearSelection();
    } else {
        setWindowTitle(QStringLiteral("Dependent Axis - Choose a maximum of 10 series."));
        LbxChooseSeries->setSelectionMode(QAbstractItemView::MultiSelection);
        BtnClearSelection->show();
        BtnClearSelection->setEnabled(true);
        for (int i = 0; i < LbxChooseSeries->count() && i < display->count(); ++i)
            LbxChooseSeries->item(i)->setSelected(display->item(i)->isSelected());
    }
    LbxChooseSeries->setAccessibleName(windowTitle());
    LbxChooseSeries->setFocus();
}

void TFmSeries::OKBtnClick() {
    if (FDisplay->FCurrentAxis == TAxis::axBottom) {
        for (const QListWidgetItem* item : LbxChooseSeries->selectedItems())
            FDisplay->FXAxis = item->text();
    } else {
        QListWidget* display = FDisplay->LbxSeriesSelect;
        for (int i = 0; i < LbxChooseSeries->count() && i < display->count(); ++i)
            display->item(i)->setSelected(LbxChooseSeries->item(i)->isSelected());
    }
    accept();
}

void TFmSeries::BtnClearSelectionClick() {
    FDisplay->ClearSeriesToPlot(LbxChooseSeries);
}

} // namespace orvane
