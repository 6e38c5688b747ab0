// The series dialog: chooses the x series (the independent axis) or up to ten y series (the
// dependent axis) of the display window's chart. The choice shows at the next chart update.
#pragma once

#include "display/displaylinks.h"
#include "ui/appcontext.h"

#include <QDialog>

class QPushButton;

namespace orvane {

class TColumnList;

class TFmSeries : public QDialog {
    Q_OBJECT
public:
    TFmSeries(TAppContext& app, QWidget* parent, TSeriesChoice& choice);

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
    TSeriesChoice& FChoice;
};

} // namespace orvane
