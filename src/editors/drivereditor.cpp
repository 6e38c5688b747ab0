/*
 * Shows the driver file as plain text in a dialog and writes the edited text back under a name the
 * user picks. Opening a hidden window leads from ShowDriverEditor through FormShow to LoadText,
 * which fills the text box; saving goes the other way, from SaveFile through TextLines to the
 * session. FLatin1 carries the encoding found on loading over to saving, and the document's
 * modified flag decides whether closing asks a question. Each load therefore has to set both anew.
 */
#include "editors/drivereditor.h"

#include "files/fileio.h"
#include "ui/uiutil.h"

#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace orvane {

namespace {

// The width is the larger of 110 and the size hint plus 16: a hint of 80 gives 110, a hint of 120
// gives 136. Buttons in a dialog are auto-default unless told otherwise, so that is turned off to
// keep Enter from pressing one.
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    button->setMinimumWidth(std::max(110, button->sizeHint().width() + 16));
    NameByCaption(button);
    return button;
}

} // namespace

// FState refers to the session's state and is not a copy, so each load and each header check sees
// the driver file and the model of that moment.
TFmNote::TFmNote(TAppContext& app, QWidget* parent)
    : QDialog(parent), FApp(app), FSession(app.Session), FState(app.Session.State()) {
    setObjectName(QStringLiteral("FmNote"));

    MoDrivers = new QPlainTextEdit(this);
    MoDrivers->setObjectName(QStringLiteral("MoDrivers"));
    MoDrivers->setAccessibleName(QStringLiteral("Driver file"));
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    courier.setFixedPitch(true);
    courier.setPointSizeF(font().pointSizeF());
    MoDrivers->setFont(courier);
    MoDrivers->setLineWrapMode(QPlainTextEdit::NoWrap);
    MoDrivers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MoDrivers->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves to the buttons, as in every other box of the program.
    MoDrivers->setTabChangesFocus(true);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(48);
    BtnChooseFile = NewButton(Panel1, "BtnChooseFile", "C&hoose Driver File");
    BtnSaveFile = NewButton(Panel1, "BtnSaveFile", "&Save File");
    BtnClose = NewButton(Panel1, "BtnClose", "&Close");
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(10, 8, 10, 8);
    buttons->setSpacing(10);
    buttons->addWidget(BtnChooseFile);
    buttons->addWidget(BtnSaveFile);
    buttons->addStretch(1);
    buttons->addWidget(BtnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MoDrivers, 1);
    layout->addWidget(Panel1);
    resize(688, 488);

    connect(BtnChooseFile, &QPushButton::clicked, this, [this] { BtnChooseFileClick(); });
    connect(BtnSaveFile, &QPushButton::clicked, this, [this] { BtnSaveFileClick(); });
    connect(BtnClose, &QPushButton::clicked, this, [this] { BtnCloseClick(); });
}

void TFmNote::ShowDriverEditor() {
    // A window that is already open is brought to the front and nothing more; going on to FormShow
    // would reload the file over what the user has typed.
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    CentreOver(this, FApp.Links.Main ? FApp.Links.Main->MainWidget() : nullptr);
    show();
    FormShow();
}

void TFmNote::FormShow() {
    Guarded(FApp.Dialogs, this, [&] {
        KeepOnWorkArea(this);
        // The text and the encoding flag of the previous file go first, so that a load that throws
        // leaves an empty box and no Latin-1 flag from another file.
        MoDrivers->clear();
        FLatin1 = false;
        const TModelState& s = FState;
        if (s.DriverFilename.empty()) {
            setWindowTitle(QStringLiteral("Driver Variables - No driver file selected"));
            // The first two entries of the template become the whole text, with no line break
            // after the second.
            const TDriverList header = DriverFileTemplate(s.ModelDef, s.Drive);
            MoDrivers->setPlainText(ToQString(header[0]) + QLatin1Char('\n') +
                                    ToQString(header[1]));
        } else {
            const QString name = ToQString(s.DriverFilename);
            setWindowTitle(QStringLiteral("Driver Variables - ") + name);
            LoadText(name);
            const QString text = MoDrivers->toPlainText();
            // For a text of one line indexOf gives -1, and left(-1) returns the whole string, so
            // that line is still checked as the header.
            const QString first = text.left(text.indexOf(QLatin1Char('\n')));
            // After a failed check the text stays as loaded for the user to correct.
            CheckDriverHeader(first.toStdString(), s.ModelDef, s.Drive);
        }
        // The text just loaded or offered counts as unchanged, so closing straight away asks
        // nothing.
        MoDrivers->document()->setModified(false);
    });
}

void TFmNote::LoadText(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(ToStdString(QStringLiteral("Cannot open file \"") + fileName +
                                      QStringLiteral("\": ") + file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(ToStdString(QStringLiteral("Cannot read file \"") + fileName +
                                      QStringLiteral("\": ") + file.errorString()));
    // The decoder notes an invalid sequence while it converts, so hasError has an answer only
    // after the text has been taken from it.
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError()) {
        // Not UTF-8: one character a byte, so that saving gives the same bytes back.
        text = QString::fromLatin1(bytes);
        FLatin1 = true;
    }
    // The pairs must go before the single returns: the other way round "a\r\nb" would become
    // "a\n\nb", with an empty line between. The text box and TextLines then deal with one kind of
    // line break.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The line break of the last line ends it; it does not begin another one.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    MoDrivers->setPlainText(text);
}

// Splits the text at its line breaks and encodes each line without one. An empty text gives no
// lines at all, where split would give one empty line.
std::vector<std::string> TFmNote::TextLines() const {
    const QString text = MoDrivers->toPlainText();
    std::vector<std::string> lines;
    if (text.isEmpty()) return lines;
    // One character above 0xFF turns the whole text to UTF-8, so a file never mixes encodings. In
    // a Latin-1 file an added é (0xE9) stays one byte, but a euro sign (0x20AC) does not fit and
    // makes every line UTF-8. FLatin1 itself stays set, so deleting the sign brings Latin-1 back.
    bool latin1 = FLatin1;
    if (latin1)
        for (QChar c : text)
            if (c.unicode() > 0xFF) latin1 = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QByteArray bytes = latin1 ? line.toLatin1() : line.toUtf8();
        lines.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return lines;
}

bool TFmNote::SaveFile() {
    // The names header is checked as on opening; a file that would not name the model's
    // drivers is saved only when the user says so.
    const std::vector<std::string> lines = TextLines();
    bool headerMatches = true;
    try {
        // An empty text is checked as an empty header. A mismatch arrives as an exception, which
        // here becomes a question instead of an error report.
        CheckDriverHeader(lines.empty() ? std::string() : lines.front(), FState.ModelDef,
                          FState.Drive);
    } catch (const std::exception&) {
        headerMatches = false;
    }
    if (!headerMatches && FApp.Dialogs.Message(this, TMsgKind::Confirmation,
                                               QString::fromLatin1(DriverHeaderSaveQuestion),
                                               TMsgButtons::YesNo) != TMsgResult::Yes)
        return false;
    TMainWindowLink* main = FApp.Links.Main;
    TFileDialogSpec spec = main ? main->SaveDriverDialog() : TFileDialogSpec{};
    if (main) spec.InitialDir = main->CurrentFolder();
    // The name of the present driver file, if there is one, replaces whatever name the dialog
    // settings brought along.
    if (!FState.DriverFilename.empty()) spec.FileName = ToQString(FState.DriverFilename);
    QString chosen;
    if (!FApp.Dialogs.ChooseFile(this, spec, chosen)) return false;
    // The file is written whole or not at all; a file that could not be written is not the
    // driver file.
    if (!Guarded(FApp.Dialogs, this,
                 [&] { FSession.SaveDriverFileAs(ToStdString(chosen), lines); }))
        return false;
    // Reached only after a successful write; after a cancelled or failed save the text still
    // counts as changed and closing asks again.
    MoDrivers->document()->setModified(false);
    return true;
}

void TFmNote::BtnSaveFileClick() {
    // A cancelled or failed save leaves the editor open with its text.
    if (SaveFile()) hide();
}

// Yes allows closing only when the save succeeds, so a cancelled save dialog keeps the window
// open. Another answer gives the changes up: they stay in the hidden box until ShowDriverEditor
// loads the file afresh.
bool TFmNote::MayClose() {
    if (!MoDrivers->document()->isModified()) return true;
    const TMsgResult answer =
        FApp.Dialogs.Message(this, TMsgKind::Warning,
                             QString::fromLatin1(DriverChangesLostQuestion), TMsgButtons::YesNo);
    if (answer != TMsgResult::Yes) return true;
    return SaveFile();
}

void TFmNote::BtnCloseClick() {
    if (MayClose()) hide();
}

void TFmNote::closeEvent(QCloseEvent* event) {
    // The close box asks the same question as the Close button.
    event->setAccepted(MayClose());
}

// The base class would hide the dialog without asking. BtnCloseClick ends in hide and not in
// reject, so the two do not call each other in a circle.
void TFmNote::reject() {
    BtnCloseClick();
}

void TFmNote::BtnChooseFileClick() {
    if (FApp.Links.Main) FApp.Links.Main->ChooseDriver(BtnChooseFile);
    FormShow();
}

} // namespace orvane
