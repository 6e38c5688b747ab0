/*
 * Builds an error dialog that stays on top and runs it modally. The constructor makes and connects
 * the widgets once; each ShowError call then refills the memo and blocks until the user closes the
 * window, so one instance can serve any number of errors. The picture is a button whose click
 * opens a second message through the application's dialogs, and its icon is painted in code.
 */
#include "shell/trouble.h"

#include "ui/uiutil.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace orvane {

// The widgets are children of the dialog, which deletes them; the member pointers own nothing. The
// context is held by reference and must outlive the dialog.
TFmTrouble::TFmTrouble(TAppContext& app, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), FApp(app) {
    setObjectName(QStringLiteral("FmTrouble"));
    setWindowTitle(QStringLiteral("Error"));

    Image1 = new QToolButton(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setIcon(QIcon(Picture(64)));
    Image1->setIconSize(QSize(64, 64));
    Image1->setAutoRaise(true);
    Image1->setToolTip(QStringLiteral("Click for a word of advice"));
    Image1->setAccessibleName(QStringLiteral("Trouble picture"));
    Image1->setAccessibleDescription(QStringLiteral("Click for a word of advice"));

    MoContact = new QPlainTextEdit(this);
    MoContact->setObjectName(QStringLiteral("MoContact"));
    MoContact->setReadOnly(true);
    MoContact->setFrameShape(QFrame::NoFrame);
    MoContact->setPlainText(
        QStringLiteral("Having trouble \nparameterizing?\nClick the icon on the left."));
    MoContact->setAccessibleName(QStringLiteral("Having trouble parameterizing?"));
    MoContact->setFixedHeight(70);
    MoContact->setFocusPolicy(Qt::NoFocus);
    // A text edit paints its background with the Base colour. Giving it the Window colour makes
    // the memo look like a plain label, and the changed copy takes effect only through setPalette.
    QPalette palette = MoContact->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    MoContact->setPalette(palette);

    MmError = new QPlainTextEdit(this);
    MmError->setObjectName(QStringLiteral("MmError"));
    MmError->setReadOnly(true);
    MmError->setAccessibleName(QStringLiteral("Error message"));

    BtnOK = new QPushButton(QStringLiteral("&OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    NameByCaption(BtnOK);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Image1, 0, 0, Qt::AlignTop);
    grid->addWidget(MoContact, 0, 1);
    grid->addWidget(MmError, 1, 0, 1, 2);
    grid->addWidget(BtnOK, 2, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    resize(460, 260);

    connect(Image1, &QToolButton::clicked, this, [this] { Image1Click(); });
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TFmTrouble::ShowError(const QString& message) {
    MmError->clear();
    MmError->setPlainText(message);
    MmError->setAccessibleDescription(message);
    KeepOnWorkArea(this);
    // The focus has to be set before exec, which returns only when the window is closed.
    BtnOK->setFocus();
    exec();
}

void TFmTrouble::Image1Click() {
    FApp.Dialogs.Message(this, TMsgKind::Confirmation, QString::fromLatin1(TroubleIconMessage),
                         TMsgButtons::OK);
}

// All coordinates below lie in a 64 by 64 square. Shapes painted later cover earlier ones, so the
// order runs from the saucer to the steam.
QPixmap TFmTrouble::Picture(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The divisor is a double because 32 / 64 in integers would be 0; here it gives 0.5. Pen
    // widths scale too, so at size 128 a pen of 2 draws 4 pixels wide.
    p.scale(size / 64.0, size / 64.0);
    // Saucer.
    p.setPen(QPen(QColor(90, 60, 30), 2));
    p.setBrush(QColor(235, 225, 205));
    p.drawEllipse(QRectF(6, 50, 52, 10));
    // Cup with its handle.
    QPainterPath cup;
    cup.moveTo(12, 26);
    cup.lineTo(48, 26);
    cup.cubicTo(48, 44, 40, 54, 30, 54);
    cup.cubicTo(20, 54, 12, 44, 12, 26);
    p.setBrush(QColor(200, 70, 40));
    p.drawPath(cup);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 70, 40), 4));
    // Angles count in sixteenths of a degree, anticlockwise from three o'clock: from -90 degrees
    // (the bottom) over 180 degrees, which is the right half of the circle.
    p.drawArc(QRectF(42, 30, 14, 14), -90 * 16, 180 * 16);
    // Coffee and steam.
    p.setPen(QPen(QColor(90, 60, 30), 2));
    p.setBrush(QColor(110, 70, 35));
    p.drawEllipse(QRectF(12, 22, 36, 8));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(120, 120, 120), 2, Qt::SolidLine, Qt::RoundCap));
    for (int x : {22, 30, 38}) {
        QPainterPath steam;
        steam.moveTo(x, 18);
        // The control points pull 5 left, then 5 right, which bends the line into an S: for x = 22
        // they are (17, 13) and (27, 9).
        steam.cubicTo(x - 5, 13, x + 5, 9, x, 3);
        p.drawPath(steam);
    }
    return pixmap;
}

} // namespace orvane
