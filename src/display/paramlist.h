// The parameter chooser: picks the parameter that one of the display window's four
// parameter boxes shows, by symbol or by name.
#pragma once

#include "shell/base/appcontext.h"

#include <QDialog>

#include <cstdint>

class QPushButton;
class QRadioButton;

namespace orvane {

class TColumnList;
class TFmDisplayOutput;

class TFmParamList : public QDialog {
    Q_OBJECT
public:
    TFmParamList(TAppContext& app, TFmDisplayOutput* display);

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
    TFmDisplayOutput* FDisplay;
};

} // namespace orvane
