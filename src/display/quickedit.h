// The display window's quick parameter edit and rerun, beside the chart: four boxes that each
// show one parameter, chosen by symbol (double-click or F4 opens the parameter chooser), whose
// values can be changed in place, and the Run button that reloads what the States and
// Parameters boxes ask for and runs the model again. The boxes follow the session's values.
#pragma once

#include "display/displaylinks.h"
#include "ui/appcontext.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane {

class TFmParamList;

class TQuickEditPanel : public QWidget, public TParameterBoxes {
    Q_OBJECT
public:
    static constexpr int NumParBoxes = TParameterBoxes::Count;

    // `heldStill` is kept from repainting while the rerun goes (the table view).
    TQuickEditPanel(TAppContext& app, QWidget* parent, QWidget* heldStill);
    ~TQuickEditPanel() override;

    // The parameter chooser, created after this panel at start-up.
    TFmParamList* FmParamList = nullptr;

    std::array<QLabel*, NumParBoxes> LblEdParLabel;
    std::array<QLineEdit*, NumParBoxes> LblEdPar; // LblEdPar1..LblEdPar4
    QCheckBox* CbxStates;
    QCheckBox* CbxParameters;
    QPushButton* BtnRun;

    void lblParClick(QLineEdit* box);
    // Stores a changed box's value; false when its text was refused (the box shows the
    // parameter's value again).
    bool LblEdParExit(QLineEdit* box);
    void RefreshLblEdPar();
    void cbxStatesClick();
    void cbxParamsClick();
    // Takes the values typed in the boxes and not yet stored (the focus never left the
    // box), then asks, reloads and runs.
    void BtnRunClick();
    // The label text of box 1..4: the symbol it shows, or "Parameter &N".
    QString ParLabelText(int box) const;
    // The States and Parameters boxes show the Reload dialog's choice; closing the window
    // gives theirs back.
    void ShowReloadChoice();
    void KeepReloadChoice();

    // TParameterBoxes.
    QString BoxSymbol(int box) const override;
    void AssignParBox(int box, const QString& symbol) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Guard(const std::function<void()>& handler);

    TAppContext& FApp;
    TSession& FSession;
    TUserDialogs& FDialogs;
    QWidget* FHeldStill;
    std::size_t FSessionListener = 0;
};

} // namespace orvane
