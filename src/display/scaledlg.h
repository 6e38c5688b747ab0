// The scale dialog: fixes the range of one axis of the display window's chart, or lets it
// follow the data again.
#pragma once

#include "display/displaylinks.h"
#include "ui/appcontext.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvane {

class TDlgScale : public QDialog {
    Q_OBJECT
public:
    TDlgScale(TAppContext& app, QWidget* parent, TAxisScale& scale);

    // Linear (0) or logarithmic (1): kept with the axis, not shown.
    QGroupBox* RGAxisType;
    QRadioButton* RGAxisTypeLinear;
    QRadioButton* RGAxisTypeLogarithmic;
    QLabel* LblScale;
    QLabel* LblMinValue;
    QLineEdit* EdMinValue;
    QLabel* LblMaxValue;
    QLineEdit* EdMaxValue;
    QCheckBox* CBAuto;
    QLabel* LblIncrem;
    QLineEdit* EdIncrem;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // Both boxes are read before anything changes: a box that holds no number, or a minimum
    // that is not less than the maximum, is reported, gets the focus, and the dialog stays
    // open with the axis as it was.
    void OKBtnClick();
    void EdValueExit(QLineEdit* box);

protected:
    void showEvent(QShowEvent* event) override;

private:
    TAppContext& FApp;
    TAxisScale& FScale;
};

} // namespace orvane
