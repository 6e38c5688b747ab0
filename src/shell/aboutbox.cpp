/*
 * Builds a fixed-size modal window with two panels side by side: fixed text about the program on
 * the left, the current model on the right. The constructor creates all widgets once, with
 * placeholder text in the model panel. ShowModel then calls FillModel to replace that text from a
 * model definition, places the window and blocks until it is closed. Because the same window can
 * be shown again, FillModel overwrites its fields rather than adding to them.
 */
#include "shell/aboutbox.h"

#include "ui/uiutil.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Makes a read-only text box that looks like part of its panel. The accessible name is passed in
// because no label is tied to the box that a screen reader could announce.
QPlainTextEdit* Memo(QWidget* parent, const char* name, const QString& text,
                     const QString& accessibleName) {
    auto* memo = new QPlainTextEdit(text, parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setAccessibleName(accessibleName);
    QPalette palette = memo->palette();
    // The text background takes the window colour; with the usual base colour the box would look
    // like an editable field.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    memo->setPalette(palette);
    return memo;
}

// A pointSize of 0 keeps the label's inherited font size. The text can be selected by mouse and
// keyboard, so a user can copy a version number, for example.
QLabel* Label(QWidget* parent, const char* name, const QString& text, int pointSize = 0,
              bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    QFont font = label->font();
    if (pointSize > 0) font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

TFmAbout::TFmAbout(TAppContext&, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("FmAbout"));
    setWindowTitle(QStringLiteral("About"));

    auto* host = new QFrame(this);
    host->setObjectName(QStringLiteral("PnlHost"));
    host->setFrameShape(QFrame::StyledPanel);
    LblProduct = Label(host, "LblProduct", QStringLiteral("Orvane"), 16, true);
    LblMaker = Label(host, "LblMaker", QStringLiteral("The Orvane developers"));
    LblHostVersion = Label(host, "LblHostVersion", QStringLiteral("Version 6.5.4"));
    MoHostContact =
        Memo(host, "MoHostContact",
             QStringLiteral("A desktop host for simulation models of soils and plants: runs, "
                            "charts and tables, and editors for parameters, initial states and "
                            "driver files.\n\nQuestions and reports go to the Orvane "
                            "developers."),
             QStringLiteral("About Orvane"));
    MoAcknowledgement =
        Memo(host, "MoAcknowledgement",
             QStringLiteral("Built with Qt and QCustomPlot. Thanks to the modellers whose "
                            "questions shaped it."),
             QStringLiteral("Acknowledgements"));
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->addWidget(LblProduct);
    hostLayout->addWidget(LblMaker);
    hostLayout->addWidget(LblHostVersion);
    // The stretch factors share out the spare height 2 to 1 between the two memos, while the
    // labels above keep their natural height.
    hostLayout->addWidget(MoHostContact, 2);
    hostLayout->addWidget(MoAcknowledgement, 1);

    auto* model = new QFrame(this);
    model->setObjectName(QStringLiteral("PnlModel"));
    model->setFrameShape(QFrame::StyledPanel);
    LblCurrentModel = Label(model, "LblCurrentModel", QStringLiteral("Current Model"), 12, true);
    LblModel = Label(model, "LblModel", QStringLiteral("A Model"), 14, true);
    LblVersion = Label(model, "LblVersion", QStringLiteral("Version 1.0.0"));
    MoContact = Memo(model, "MoContact", QStringLiteral("For more information contact:"),
                     QStringLiteral("Model contact"));
    MoModelNotes = Memo(model, "MoModelNotes",
                        QStringLiteral("Enter any additional information about your model here."),
                        QStringLiteral("Model notes"));
    // Hidden, the notes take no room in the layout, so the contact memo gets the spare height.
    // FillModel does not touch them.
    MoModelNotes->setVisible(false);
    auto* modelLayout = new QVBoxLayout(model);
    modelLayout->addWidget(LblCurrentModel);
    modelLayout->addWidget(LblModel);
    modelLayout->addWidget(LblVersion);
    modelLayout->addWidget(MoContact, 1);
    modelLayout->addWidget(MoModelNotes);

    BtnOK = new QPushButton(QStringLiteral("&OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    // The accessible name is taken from the caption at this moment, without the accelerator mark:
    // "&OK" becomes "OK". A later change of caption would need another call.
    NameByCaption(BtnOK);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* panels = new QHBoxLayout;
    panels->addWidget(host, 1);
    panels->addWidget(model, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(panels);
    layout->addWidget(BtnOK, 0, Qt::AlignRight);
    // Setting a fixed size makes minimum and maximum equal. KeepOnWorkArea lowers the minimum
    // again when the screen is too small for the window.
    setFixedSize(680, 320);
}

// Can be called without showing the window, and repeatedly. It sets the title, name, version and
// contact; an empty contact field still leaves its blank line, since the line breaks are added
// unconditionally.
void TFmAbout::FillModel(const TModelDef& modelDef) {
    setWindowTitle(QStringLiteral("About ") + ToQString(modelDef.ModelName));
    LblModel->setText(ToQString(modelDef.ModelName));
    LblVersion->setText(ToQString(modelDef.VersionNumber));
    // The contact lines are written afresh, so they appear once however often the window
    // opens.
    MoContact->setPlainText(QStringLiteral("For more information contact:\n") +
                            ToQString(modelDef.ContactPerson) + QLatin1Char('\n') +
                            ToQString(modelDef.ContactAddress1) + QLatin1Char('\n') +
                            ToQString(modelDef.ContactAddress2) + QLatin1Char('\n') +
                            ToQString(modelDef.ContactAddress3));
}

void TFmAbout::ShowModel(const TModelDef& modelDef) {
    FillModel(modelDef);
    // Centring comes first and the work area check second, because a window centred over a parent
    // near the screen's edge can end up partly outside.
    CentreOver(this, parentWidget());
    KeepOnWorkArea(this);
    BtnOK->setFocus();
    // Runs its own event loop and returns when the dialog closes, so the focus has to be set
    // before it.
    exec();
}

} // namespace orvane
