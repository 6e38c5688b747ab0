// The display window's quick parameter edit and rerun: four boxes that each show one
// parameter, chosen by symbol, whose values can be changed in place, and the Run button
// that reloads what the States and Parameters boxes ask for and runs the model again.
#include "display/display.h"
#include "display/outputmodel.h"
#include "display/paramlist.h"
#include "model/numtext.h"
#include "shell/base/uiutil.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace orvane {

QString TFmDisplayOutput::ParLabelText(int box) const {
    return LblEdParLabel.at(static_cast<std::size_t>(box - 1))->text();
}

void TFmDisplayOutput::AssignParBox(int box, const QString& symbol) {
    const std::int32_t index = GetArrayIndex(FState, TVarType::vtParameter, ToStdString(symbol));
    QLabel* label = LblEdParLabel.at(static_cast<std::size_t>(box - 1));
    QLineEdit* edit = LblEdPar.at(static_cast<std::size_t>(box - 1));
    label->setText(symbol);
    SetBuddy(label, edit);
    edit->setText(NumberText(FState.Par[index].Value));
    edit->setEnabled(true);
}

void TFmDisplayOutput::lblParClick(QLineEdit* box) {
    if (!FmParamList) return;
    // The box's number follows "LblEdPar" in its name.
    FmParamList->WhichEdParSelected = box->objectName().mid(8).toInt();
    FmParamList->exec();
}

bool TFmDisplayOutput::LblEdParExit(QLineEdit* box) {
    if (!box->isModified()) return true;
    const auto i = static_cast<std::size_t>(std::find(LblEdPar.begin(), LblEdPar.end(), box) -
                                            LblEdPar.begin());
    bool stored = false;
    Guard([&] {
        const std::int32_t index =
            GetArrayIndex(FState, TVarType::vtParameter, ToStdString(LblEdParLabel.at(i)->text()));
        double value = 0.0;
        if (!TryStrToFloat(ToStdString(box->text()), value)) {
            FDialogs.Warn(this, QStringLiteral("Please choose a number"));
            box->setFocus();
        } else {
            FSession.SetParameter(index, value);
            stored = true;
        }
        RefreshLblEdPar();
    });
    // A box whose text was refused (or that names no parameter) holds nothing to store.
    if (!stored) box->setModified(false);
    return stored;
}

void TFmDisplayOutput::RefreshLblEdPar() {
    for (std::size_t i = 0; i < LblEdPar.size(); ++i) {
        const QString label = LblEdParLabel[i]->text();
        if (label.contains(QStringLiteral("Parameter"))) continue;
        const std::int32_t index = GetArrayIndex(FState, TVarType::vtParameter, ToStdString(label));
        LblEdPar[i]->setText(NumberText(FState.Par[index].Value));
    }
}

void TFmDisplayOutput::cbxStatesClick() {
    FApp.Reload.States = CbxStates->isChecked();
}

void TFmDisplayOutput::cbxParamsClick() {
    FApp.Reload.Parameters = CbxParameters->isChecked();
}

void TFmDisplayOutput::BtnRunClick() {
    // A value typed and not yet left (the button pressed from the keyboard, a shortcut or
    // assistive technology, without the focus leaving the box) is the value the run takes.
    for (QLineEdit* box : LblEdPar)
        if (!LblEdParExit(box)) return;
    Guard([&] {
        if (FDialogs.Message(this, TMsgKind::Confirmation,
                             QStringLiteral("Rerun model using current run options?"),
                             TMsgButtons::YesNo) != TMsgResult::Yes)
            return;
        SgModelOutput->setUpdatesEnabled(false);
        struct TResume {
            QTableView* Grid;
            ~TResume() { Grid->setUpdatesEnabled(true); }
        } resume{SgModelOutput};
        // What the Reload dialog would reload, without showing it: a parameter file that
        // cannot be read is reported, and then nothing runs.
        FSession.Reload(FApp.Reload.Parameters, FApp.Reload.States);
        if (FApp.Links.Main) FApp.Links.Main->RunModel();
    });
}

} // namespace orvane
