// The series dialog: chooses the x series (the independent axis) or up to ten y series (the
// dependent axis) of the display window's chart. The choice shows at the next chart update.
#pragma once

#include "shell/base/appcontext.h"

#include <QDialog>

class QPushButton;

namespace orvane {

class TColumnList;
class TFmDisplayOutput;

class TFmSeries : public QDialog {
    Q_OBJECT
public:
    TFmSeries(TAppContext& app, TFmDisplayOutput* display);

    TColumnList* LbxChooseSeries;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* BtnClearSelection;

    void OKBtnClick();
    void BtnClearSelectionClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TAppContext& FApp;
    TFmDisplayOutput* FDisplay;
};

} // namespace orvane
