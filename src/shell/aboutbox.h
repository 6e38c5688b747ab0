// The About window: the current model beside a description of Orvane.
#pragma once

#include "ui/appcontext.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orvane {

class TFmAbout : public QDialog {
    Q_OBJECT
public:
    TFmAbout(TAppContext& app, QWidget* parent);

    // Left: Orvane.
    QLabel* LblProduct;
    QLabel* LblMaker;
    QLabel* LblHostVersion;
    QPlainTextEdit* MoHostContact;
    QPlainTextEdit* MoAcknowledgement;
    // Right: the current model.
    QLabel* LblCurrentModel;
    QLabel* LblModel;
    QLabel* LblVersion;
    QPlainTextEdit* MoContact;
    QPlainTextEdit* MoModelNotes;
    QPushButton* BtnOK;

    // Fills the right panel from the model definition and shows the window modally.
    void ShowModel(const TModelDef& modelDef);
    // The same without showing it.
    void FillModel(const TModelDef& modelDef);
};

} // namespace orvane
