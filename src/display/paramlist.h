// The parameter chooser: picks the parameter that one of the display window's four
// parameter boxes shows, by symbol or by name.
#pragma once

#include "display/displaylinks.h"
#include "ui/appcontext.h"

#include <QDialog>

#include <cstdint>

class QPushButton;
class QRadioButton;

namespace orvane {

class TColumnList;

class TFmParamList : public QDialog {
    Q_OBJECT
public:
    TFmParamList(TAppContext& app, QWidget* parent, TParameterBoxes& boxes);

    TColumnList* lbParamSymbols;
    TColumnList* lbParamNames;
    QRadioButton* rbParameterSymbol;
    QRadioButton* rbParameterName;
    QPushButton* btnSelect;
    QPushButton* btnCancel;
    // The number (1..4) of the box being filled.
    std::int32_t WhichEdParSelected = 0;

    void btnSelectClick();
    void rbParameterSymbolClick();
    void rbParameterNameClick();
    void lbParamSymbolsClick();
    void lbParamNamesClick();

private:
    TAppContext& FApp;
    TParameterBoxes& FBoxes;
};

} // namespace orvane
