// The Reload dialog: puts the parameters and/or the initial states of the current parameter
// file back into the model.
#pragma once

#include "ui/appcontext.h"

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace orvane {

class TDlgReload : public QDialog {
    Q_OBJECT
public:
    TDlgReload(TAppContext& app, QWidget* parent);

    QPlainTextEdit* MoDirections;
    QCheckBox* CbParams;
    QCheckBox* CbState;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // Reads the parameter file and copies the ticked tables into the model. A file that
    // cannot be read is reported and changes nothing; the result is then false.
    bool OKBtnClick();

protected:
    // The boxes show the reload choice the display window's rerun boxes share.
    void showEvent(QShowEvent* event) override;

private:
    TAppContext& FApp;
};

} // namespace orvane
