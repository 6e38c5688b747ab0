/*
 * Chooses which series the chart draws, with one list serving both axes: a single series for the
 * bottom axis, several for the other. The list is filled and preselected at each showing, from the
 * choice object that also receives the result. OK hands over the selected texts, while clearing
 * the selection removes those series at once, without waiting for OK.
 */
#include "display/seriesform.h"

#include "display/columnlist.h"
#include "ui/uiutil.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

TFmSeries::TFmSeries(TAppContext& app, QWidget* parent, TSeriesChoice& choice)
    : QDialog(parent), FApp(app), FChoice(choice) {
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

// The axis can differ from one showing to the next, so each branch sets the title, selection mode
// and button state in full instead of relying on what the last showing left.
void TFmSeries::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    KeepOnWorkArea(this);
    // The list has to be filled before the loops below, which find the series to preselect by
    // comparing item texts.
    FChoice.FillSeriesList(LbxChooseSeries);
    if (FChoice.EditedAxis() == TAxis::axBottom) {
        setWindowTitle(QStringLiteral("Independent Axis - Choose one series."));
        LbxChooseSeries->setSelectionMode(QAbstractItemView::SingleSelection);
        BtnClearSelection->hide();
        BtnClearSelection->setEnabled(false);
        for (int i = 0; i < LbxChooseSeries->count(); ++i) {
            if (LbxChooseSeries->item(i)->text() == FChoice.XSeries()) {
                LbxChooseSeries->setCurrentRow(i);
                LbxChooseSeries->item(i)->setSelected(true);
            }
        }
        if (LbxChooseSeries->selectedItems().isEmpty()) LbxChooseSeries->clearSelection();
    } else {
        setWindowTitle(QStringLiteral("Dependent Axis - Choose a maximum of 10 series."));
        // In this mode a click toggles one item and leaves the others selected. The form does not
        // count them against the 10 in the title; OKBtnClick passes on the whole selection.
        LbxChooseSeries->setSelectionMode(QAbstractItemView::MultiSelection);
        BtnClearSelection->show();
        BtnClearSelection->setEnabled(true);
        const QStringList selected = FChoice.SelectedSeries();
        for (int i = 0; i < LbxChooseSeries->count(); ++i)
            LbxChooseSeries->item(i)->setSelected(
                selected.contains(LbxChooseSeries->item(i)->text()));
    }
    // Taken after the title is set, so that assistive technology announces the axis along with the
    // list.
    LbxChooseSeries->setAccessibleName(windowTitle());
    LbxChooseSeries->setFocus();
}

void TFmSeries::OKBtnClick() {
    if (FChoice.EditedAxis() == TAxis::axBottom) {
        // Single selection gives at most one item. With none selected the loop does not run, and
        // the independent axis keeps its series.
        for (const QListWidgetItem* item : LbxChooseSeries->selectedItems())
            FChoice.SetXSeries(item->text());
    } else {
        QStringList selected;
        for (const QListWidgetItem* item : LbxChooseSeries->selectedItems())
            selected << item->text();
        // The list may be empty, and it is still passed on.
        FChoice.SelectSeries(selected);
    }
    accept();
}

// The texts are collected first, because clearSelection would leave nothing to collect. The dialog
// stays open, and a later Cancel does not put the removed series back, since it only rejects the
// dialog.
void TFmSeries::BtnClearSelectionClick() {
    QStringList selected;
    for (const QListWidgetItem* item : LbxChooseSeries->selectedItems()) selected << item->text();
    FChoice.RemoveSeries(selected);
    LbxChooseSeries->clearSelection();
}

} // namespace orvane
