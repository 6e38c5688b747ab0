/*
 * Edits the range of whichever chart axis is marked as edited, as two fixed bounds or as automatic
 * scaling. Each showing loads the boxes from the axis, and nothing goes back to it until OK has
 * read and compared both values. Typing in a bound switches automatic scaling off once the box is
 * left, so the check box and the texts together decide what OK stores. The edited axis is asked
 * for again at OK, so it must not change while the dialog is open.
 */
#include "display/scaledlg.h"

#include "ui/uiutil.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvane {

TDlgScale::TDlgScale(TAppContext& app, QWidget* parent, TAxisScale& scale)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FApp(app), FScale(scale) {
    setObjectName(QStringLiteral("DlgScale"));
    setWindowTitle(QStringLiteral("Axis Parameters"));

    RGAxisType = new QGroupBox(QStringLiteral("Axis Type"), this);
    RGAxisType->setObjectName(QStringLiteral("RGAxisType"));
    RGAxisTypeLinear = new QRadioButton(QStringLiteral("Li&near"), RGAxisType);
    RGAxisTypeLinear->setObjectName(QStringLiteral("RGAxisTypeLinear"));
    RGAxisTypeLinear->setChecked(true);
    RGAxisTypeLogarithmic = new QRadioButton(QStringLiteral("Lo&garithmic"), RGAxisType);
    RGAxisTypeLogarithmic->setObjectName(QStringLiteral("RGAxisTypeLogarithmic"));
    auto* types = new QVBoxLayout(RGAxisType);
    types->addWidget(RGAxisTypeLinear);
    types->addWidget(RGAxisTypeLogarithmic);
    // Though hidden, the two radio buttons carry the axis's logarithmic flag from showEvent to
    // OKBtnClick, which writes it back with the bounds.
    RGAxisType->hide();

    LblScale = new QLabel(QStringLiteral("Scale"), this);
    LblScale->setObjectName(QStringLiteral("LblScale"));
    QFont bold = LblScale->font();
    bold.setBold(true);
    LblScale->setFont(bold);
    LblMinValue = new QLabel(QStringLiteral("&Minimum"), this);
    LblMinValue->setObjectName(QStringLiteral("LblMinValue"));
    EdMinValue = new QLineEdit(this);
    EdMinValue->setObjectName(QStringLiteral("EdMinValue"));
    LblMaxValue = new QLabel(QStringLiteral("Ma&ximum"), this);
    LblMaxValue->setObjectName(QStringLiteral("LblMaxValue"));
    EdMaxValue = new QLineEdit(this);
    EdMaxValue->setObjectName(QStringLiteral("EdMaxValue"));
    CBAuto = new QCheckBox(QStringLiteral("&Auto Scale"), this);
    CBAuto->setObjectName(QStringLiteral("CBAuto"));
    LblIncrem = new QLabel(QStringLiteral("&Increment"), this);
    LblIncrem->setObjectName(QStringLiteral("LblIncrem"));
    EdIncrem = new QLineEdit(this);
    EdIncrem->setObjectName(QStringLiteral("EdIncrem"));
    LblIncrem->hide();
    EdIncrem->hide();
    OKBtn = new QPushButton(QStringLiteral("&OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    SetBuddy(LblMinValue, EdMinValue);
    SetBuddy(LblMaxValue, EdMaxValue);
    SetBuddy(LblIncrem, EdIncrem);
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(RGAxisTypeLinear),
          static_cast<QAbstractButton*>(RGAxisTypeLogarithmic),
          static_cast<QAbstractButton*>(CBAuto), static_cast<QAbstractButton*>(OKBtn),
          static_cast<QAbstractButton*>(CancelBtn)})
        NameByCaption(b);

    auto* grid = new QGridLayout;
    grid->addWidget(LblScale, 0, 0, 1, 2);
    grid->addWidget(LblMinValue, 1, 0);
    grid->addWidget(EdMinValue, 1, 1);
    grid->addWidget(LblMaxValue, 2, 0);
    grid->addWidget(EdMaxValue, 2, 1);
    grid->addWidget(CBAuto, 3, 1);
    grid->addWidget(LblIncrem, 4, 0);
    grid->addWidget(EdIncrem, 4, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RGAxisType);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setFixedSize(340, 190);

    // OnExit reports that a box was left; OKBtnClick calls the same handler itself for a box that
    // still has the focus.
    OnExit(EdMinValue, [this] { EdValueExit(EdMinValue); });
    OnExit(EdMaxValue, [this] { EdValueExit(EdMaxValue); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Everything is loaded anew at each showing, so text typed before a Cancel does not come back.
void TDlgScale::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const TAxis axisEdited = FScale.EditedAxis();
    const bool x = axisEdited == TAxis::axBottom;
    setWindowTitle(x ? QStringLiteral("Independent Axis") : QStringLiteral("Dependent Axis"));
    const TAxisBounds& b = FScale.Bounds(axisEdited);
    (b.Logarithmic ? RGAxisTypeLogarithmic : RGAxisTypeLinear)->setChecked(true);
    // The minimum's flag stands for both bounds here, as OKBtnClick sets the two flags alike.
    CBAuto->setChecked(!b.MinimumFixed);
    // The range the axis shows now: a fixed bound as it was set, one that follows the data
    // to 6 significant digits.
    const QCPRange range = FScale.ShownRange(axisEdited);
    // The rounded text is what OK reads back. If the data reach 12.3456789, the box shows 12.3457,
    // and unticking Auto Scale and pressing OK fixes the maximum at 12.3457.
    EdMinValue->setText(b.MinimumFixed ? NumberText(b.Minimum) : NumberText(range.lower, 6));
    EdMaxValue->setText(b.MaximumFixed ? NumberText(b.Maximum) : NumberText(range.upper, 6));
    // Text filled in by the program must not count as typed, or merely leaving the box would
    // untick Auto Scale.
    EdMinValue->setModified(false);
    EdMaxValue->setModified(false);
    EdMinValue->setFocus();
}

// The modified flag is cleared so that one edit unticks Auto Scale once. After typing 5 and
// leaving the box, the user can tick Auto Scale again and pass through the box without losing the
// tick.
void TDlgScale::EdValueExit(QLineEdit* box) {
    if (!box->isModified()) return;
    box->setModified(false);
    CBAuto->setChecked(false);
}

void TDlgScale::OKBtnClick() {
    // A box left with Enter counts as left.
    EdValueExit(EdMinValue);
    EdValueExit(EdMaxValue);
    // Read after both exits, since either of them may just have unticked the box.
    const bool automatic = CBAuto->isChecked();
    double minimum = 0.0;
    double maximum = 0.0;
    // With automatic scaling the texts are not read at all, so one that holds no number cannot
    // stop the dialog from closing.
    if (!automatic) {
        // The minimum comes first, so when neither text is a number, the minimum is the one
        // reported. Both values go into locals and the axis is still untouched on return.
        for (auto [box, value] :
             {std::pair{EdMinValue, &minimum}, std::pair{EdMaxValue, &maximum}}) {
            if (!Guarded(FApp.Dialogs, this, [&] { *value = TextToNumber(box->text()); })) {
                box->setFocus();
                box->selectAll();
                return;
            }
        }
    }
    // Equal bounds are refused as well: 5 and 5 fail because 5 < 5 is false. Written as a
    // negation, the test would also refuse a NaN, which compares false with everything.
    if (!automatic && !(minimum < maximum)) {
        FApp.Dialogs.Warn(this, QStringLiteral("The minimum must be less than the maximum: "
                                               "%1 is not less than %2.")
                                    .arg(NumberText(minimum), NumberText(maximum)));
        EdMinValue->setFocus();
        EdMinValue->selectAll();
        return;
    }
    // A copy is changed and handed over whole by SetBounds, so the axis never holds half of the
    // new settings. Fields not assigned below keep their values; under automatic scaling that
    // includes the old Minimum and Maximum, with their flags off.
    TAxisBounds b = FScale.Bounds(FScale.EditedAxis());
    b.Logarithmic = RGAxisTypeLogarithmic->isChecked();
    if (automatic) {
        b.MinimumFixed = false;
        b.MaximumFixed = false;
    } else {
        b.MinimumFixed = true;
        b.Minimum = minimum;
        b.MaximumFixed = true;
        b.Maximum = maximum;
    }
    FScale.SetBounds(FScale.EditedAxis(), b);
    accept();
}

} // namespace orvane
