// The error window: a failed run shows its error here.
#pragma once

#include "ui/appcontext.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orvane {

inline constexpr const char* TroubleIconMessage = "Take a break, go get a snack.";

class TFmTrouble : public QDialog {
    Q_OBJECT
public:
    TFmTrouble(TAppContext& app, QWidget* parent);

    QToolButton* Image1;
    QPlainTextEdit* MoContact;
    QPushButton* BtnOK;
    QPlainTextEdit* MmError;

    // Shows `message` as the only line of the error memo, modally.
    void ShowError(const QString& message);
    void Image1Click();

    // The picture on the left, drawn by the program: a steaming cup on a saucer.
    static QPixmap Picture(int size);

private:
    TAppContext& FApp;
};

} // namespace orvane
