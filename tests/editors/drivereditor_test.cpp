// The driver file editor: the template without a driver file, the names header check,
// Close and the close box with and without edits, saving (under the same or a new name,
// cancelled, or to a file that cannot be written) and choosing another driver file.
#include "app/appfixture.h"
#include "ui/windowfiles.h"

#include "editors/drivereditor.h"
#include "files/fileio.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace orvane;
using namespace orvane::test;

namespace {

// The ways a user can leave the editor. Close() turns each value into the matching action, and the
// closing test runs its four cases once for each of them.
enum class TClose { Button, CloseBox, Escape };

// Seven names, Time first, without a line end, so that tests can add fields or a line break
// themselves. The row "as written" relies on the model accepting this line unchanged.
const QByteArray SeattleHeader =
    "Time, Temperature, Julian day, DON driver, DIN driver, plantDOC driver, PO4driver";
// The units line and two data rows, with a blank line between them on purpose: showing and saving
// must keep it. The text ends with a single CR LF, which is what AsFile puts after the last line.
const QByteArray Rows = "days, oC, Jul, gNm-2, gNm-2, gCm-2, gPm-2\r\n"
                        "1, 8.90, 1, 0, 0, 0, 0\r\n"
                        "\r\n"
                        "2, 6.70, 2, 0.001635, 0.00545, 0.0218, 0.000109\r\n";
// Expected when a name is there but differs from the model's. A line with too few names gives a
// list index message instead.
const QString Mismatch = QStringLiteral("Drivers in the driver file do not match model drivers.");

// The text box's text as a file holds it.
QByteArray AsFile(const QString& text) {
    // The text box holds LF between lines and no line end after the last one, so "a\n\nb" becomes
    // "a\r\n\r\nb\r\n". An empty text gives an empty file, not a lone CR LF.
    return text.isEmpty() ? QByteArray() : text.toUtf8().replace("\n", "\r\n") + "\r\n";
}

} // namespace

// Both enums are columns of closingAsksToSaveAnEditedText_data; addColumn and QFETCH handle them
// as meta types. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TClose)
Q_DECLARE_METATYPE(orvane::TMsgResult)

class TestDriverEditor : public QObject {
    Q_OBJECT

private:
    // Owns the application under test. N is borrowed from it and is valid only until F is reset,
    // so init sets both together.
    std::unique_ptr<TAppFixture> F;
    TFmNote* N = nullptr;
    QString File; // the current driver file

    const TModelState& S() { return F->State(); }

    // Writes the bytes first and names the file afterwards, so that the session is never given a
    // driver file that is not there yet. File keeps the path for later comparisons.
    void NameDrivers(const QByteArray& bytes) {
        File = F->Path(QStringLiteral("drivers.drr"));
        QVERIFY(WriteFileBytes(File, bytes));
        F->NameDriverFile(File);
    }
    // Types at the end of the text; a line feed is the Enter key.
    void Edit(const QString& typed) {
        // The loaded text has no line end after its last row, so typing without a leading line
        // feed lengthens that row: "0.000109" followed by "3, 7.5" reads "0.0001093, 7.5". Start
        // with a line feed to get a new row.
        N->MoDrivers->setFocus();
        N->MoDrivers->moveCursor(QTextCursor::End);
        const QStringList lines = typed.split(QLatin1Char('\n'));
        // Enter is pressed before every part except the first. "\n\n9, 1" splits into "", "" and
        // "9, 1", which gives two Enters and then the text, and so a blank line in between.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) QTest::keyClick(N->MoDrivers, Qt::Key_Return);
            QTest::keyClicks(N->MoDrivers, lines[i]);
        }
    }
    // Escape is sent to the text box, not to the window, because that is where the focus is while
    // a user types; the editor has to close from there too.
    void Close(TClose how) {
        switch (how) {
        case TClose::Button:
            N->BtnClose->click();
            break;
        case TClose::CloseBox:
            N->close();
            break;
        case TClose::Escape:
            QTest::keyClick(N->MoDrivers, Qt::Key_Escape);
            break;
        }
    }

private slots:
    // Qt Test calls this before each row of a data table as well, so no row sees the files,
    // replies or edits of the row before it.
    void init() {
        F = std::make_unique<TAppFixture>();
        N = F->Window<TFmNote>();
        QVERIFY(N);
    }
    // hide() sends no close event, so an edited text left behind by a test raises no save question
    // here. The window is hidden and the dialog record read before F goes, since both belong to
    // it.
    void cleanup() {
        N->hide();
        QVERIFY2(F->Dialogs.Unexpected.isEmpty(), qPrintable(F->Dialogs.Unexpected.join('\n')));
        F.reset();
    }

    // The editor is opened from the menu with no driver file named. It must come up modeless, with
    // a names line and a units line as a start for a new file.
    void withoutADriverFileItOffersTheHeadersOfANewOne() {
        F->Main().MIEditDrvClick();
        QVERIFY(N->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(N->windowTitle(), QStringLiteral("Driver Variables - No driver file selected"));
        // The expected lines are built from the session's own model definition, so they follow the
        // model if its drivers change. The two startsWith checks pin the wording at the start of
        // the lines independently of that function.
        const TDriverList header = DriverFileTemplate(S().ModelDef, S().Drive);
        const QStringList lines = N->MoDrivers->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines, QStringList({ToQString(header[0]), ToQString(header[1])}));
        QVERIFY(lines[0].startsWith(QStringLiteral("Time, Temperature, ")));
        QVERIFY(lines[1].startsWith(QStringLiteral("days, ")));
        // Filling in the template must not count as an edit; otherwise the plain Close further
        // down would ask whether to save.
        QVERIFY(!N->MoDrivers->document()->isModified());
        QCOMPARE(N->size(), QSize(688, 488));
        QCOMPARE(N->Panel1->height(), 48);
        QCOMPARE(N->MoDrivers->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(QFontInfo(N->MoDrivers->font()).fixedPitch());
        QCOMPARE(N->BtnChooseFile->text(), QStringLiteral("C&hoose Driver File"));
        QCOMPARE(N->BtnSaveFile->text(), QStringLiteral("&Save File"));
        QCOMPARE(N->BtnClose->text(), QStringLiteral("&Close"));
        // Close without an edit closes at once.
        N->BtnClose->click();
        QVERIFY(!N->isVisible());
        QVERIFY(F->Dialogs.Messages.empty());
    }

    // An empty message means that the header is accepted. Case, blanks around the commas and
    // fields after the model's own names make no difference; a wrong or absent name does.
    void theNamesHeaderIsChecked_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QString>("message");
        QTest::newRow("as written") << SeattleHeader << QString();
        QTest::newRow("capitals") << SeattleHeader.toUpper() << QString();
        QTest::newRow("blanks around the names")
            << QByteArray("Time,Temperature ,  Julian day,DON driver,   DIN driver,plantDOC "
                          "driver,PO4driver  ")
            << QString();
        QTest::newRow("more fields") << SeattleHeader + ", Rain, Notes" << QString();
        QTest::newRow("second name misspelt")
            << QByteArray("Time, Temperature, Julain day, DON driver, DIN driver, plantDOC "
                          "driver, PO4driver")
            << Mismatch;
        // The real header is there, but on the second line. Only the first line is checked, so
        // this fails although the names themselves are right.
        QTest::newRow("a blank first line")
            << QByteArray("\r\n" + SeattleHeader) << QStringLiteral("List index out of bounds (1)");
        // Three names have the indexes 0 to 2, so the check stops at 3, the first index that does
        // not exist.
        QTest::newRow("too few names") << QByteArray("Time, Temperature, Julian day")
                                       << QStringLiteral("List index out of bounds (3)");
    }
    void theNamesHeaderIsChecked() {
        QFETCH(QByteArray, first);
        QFETCH(QString, message);
        // The header under test replaces only the first line; the units and data rows stay valid,
        // so a message can only come from the names.
        NameDrivers(first + "\r\n" + Rows);
        F->Main().MIEditDrvClick();
        QVERIFY(N->isVisible());
        QCOMPARE(N->windowTitle(), QStringLiteral("Driver Variables - ") + File);
        // A bad header is reported once but does not keep the file out of the editor: the user
        // needs the text there to correct it.
        if (message.isEmpty()) {
            QVERIFY(F->Dialogs.Messages.empty());
        } else {
            QCOMPARE(int(F->Dialogs.Messages.size()), 1);
            QCOMPARE(F->Dialogs.Messages[0].Kind, TMsgKind::Error);
            QCOMPARE(F->Dialogs.Messages[0].Text, message);
        }
        // The text as it stands in the file, blank lines included, either way.
        QCOMPARE(AsFile(N->MoDrivers->toPlainText()), FileBytes(File));
        // Loading leaves the document unmodified even after a header error, so closing straight
        // away would ask nothing.
        QVERIFY(!N->MoDrivers->document()->isModified());
        // A file that cannot be opened leaves the text box empty.
        N->hide();
        // Drops the header message of the first opening, so that the count of 1 below belongs to
        // the second opening alone. The session still names the file that is removed next.
        F->Dialogs.Clear();
        QFile::remove(File);
        F->Main().MIEditDrvClick();
        // The text of the first opening must not stay in the box, or it would look like the
        // contents of a file that is gone.
        QCOMPARE(N->MoDrivers->toPlainText(), QString());
        QCOMPARE(int(F->Dialogs.Messages.size()), 1);
        QVERIFY(
            F->Dialogs.Messages[0].Text.startsWith(QStringLiteral("Cannot open file \"") + File));
    }

    // Three ways of closing times four cases make twelve rows. The editor stays open only when the
    // user wants to save and then cancels the file dialog; answering No discards the edit and
    // closes.
    void closingAsksToSaveAnEditedText_data() {
        QTest::addColumn<TClose>("how");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<TMsgResult>("answer");
        QTest::addColumn<bool>("saveConfirmed");
        QTest::addColumn<bool>("staysOpen");
        for (TClose how : {TClose::Button, TClose::CloseBox, TClose::Escape}) {
            const char* name = how == TClose::Button     ? "Close"
                               : how == TClose::CloseBox ? "close box"
                                                         : "Escape";
            // OK only fills the column here: without an edit no question comes up, and the test
            // queues no reply.
            QTest::addRow("%s, no edit", name) << how << false << TMsgResult::OK << false << false;
            QTest::addRow("%s, No", name) << how << true << TMsgResult::No << false << false;
            QTest::addRow("%s, Yes, saved", name)
                << how << true << TMsgResult::Yes << true << false;
            QTest::addRow("%s, Yes, save cancelled", name)
                << how << true << TMsgResult::Yes << false << true;
        }
    }
    void closingAsksToSaveAnEditedText() {
        QFETCH(TClose, how);
        QFETCH(bool, edit);
        QFETCH(TMsgResult, answer);
        QFETCH(bool, saveConfirmed);
        QFETCH(bool, staysOpen);
        NameDrivers(SeattleHeader + "\r\n" + Rows);
        const QByteArray before = FileBytes(File);
        F->Main().MIEditDrvClick();
        if (edit) Edit(QStringLiteral("3, 7.5, 3, 0, 0, 0, 0"));
        // Taken before closing, as this is what a confirmed save must have written and what a
        // cancelled one must leave in the box.
        const QString text = N->MoDrivers->toPlainText();
        // Replies are queued before Close, because the question and the file dialog come up and
        // are answered inside that call. An empty name stands for a cancelled file dialog.
        if (edit) F->Dialogs.Reply(answer);
        if (answer == TMsgResult::Yes) F->Dialogs.ChooseNext(saveConfirmed ? File : QString());
        Close(how);

        QCOMPARE(N->isVisible(), staysOpen);
        if (edit) {
            QCOMPARE(int(F->Dialogs.Messages.size()), 1);
            const TAskedMessage& q = F->Dialogs.Messages[0];
            QCOMPARE(q.Kind, TMsgKind::Warning);
            QCOMPARE(q.Buttons, TMsgButtons::YesNo);
            QCOMPARE(q.Text, QStringLiteral("The changes you made to the drivers are about to be "
                                            "lost. Do you want to save the driver file before "
                                            "proceeding?"));
        } else {
            QVERIFY(F->Dialogs.Messages.empty());
        }
        // The file dialog follows only a Yes; No must go straight to closing.
        QCOMPARE(int(F->Dialogs.FileDialogs.size()), answer == TMsgResult::Yes ? 1 : 0);
        // Without a confirmed save the file on disk keeps its bytes, whether the edit was dropped
        // or is still in the open editor.
        QCOMPARE(FileBytes(File), saveConfirmed ? AsFile(text) : before);
        // A cancelled save leaves the text as it was, still to be saved.
        if (staysOpen) {
            QCOMPARE(N->MoDrivers->toPlainText(), text);
            QVERIFY(N->MoDrivers->document()->isModified());
        }
    }

    // Names are relative to the fixture's folder. The last row fails because the folder in its
    // path does not exist, so the file cannot be created there.
    void saveFileWritesTheTextUnderTheChosenName_data() {
        QTest::addColumn<QString>("chosen"); // "": cancelled
        QTest::addColumn<QString>("error");  // the start of the error shown
        QTest::newRow("the same name") << QStringLiteral("drivers.drr") << QString();
        QTest::newRow("a new name") << QStringLiteral("renamed.drr") << QString();
        QTest::newRow("cancelled") << QString() << QString();
        QTest::newRow("cannot be written")
            << QStringLiteral("no-such-folder/new.drr") << QStringLiteral("Cannot create file");
    }
    void saveFileWritesTheTextUnderTheChosenName() {
        QFETCH(QString, chosen);
        QFETCH(QString, error);
        NameDrivers(SeattleHeader + "\r\n" + Rows);
        // The parameter and output files are named as well, because the test expects the session
        // to be ready to run after a successful save.
        F->NameParamFile(F->Example(QStringLiteral("temperate-forest.par")));
        F->NameOutputFile(F->Path(QStringLiteral("run.out")));
        const QByteArray before = FileBytes(File);
        F->Main().MIEditDrvClick();
        Edit(QStringLiteral("\n\n9, 1, 9, 0, 0, 0, 0"));
        const QString text = N->MoDrivers->toPlainText();
        // A cancelled choice stays an empty string; passing it through Path would make it a folder
        // name instead.
        const QString path = chosen.isEmpty() ? QString() : F->Path(chosen);
        F->Dialogs.ChooseNext(path);
        N->BtnSaveFile->click();

        // The main window's save dialog, in its current folder, preset to the driver file.
        QCOMPARE(int(F->Dialogs.FileDialogs.size()), 1);
        const TFileDialogSpec& spec = F->Dialogs.FileDialogs[0];
        QCOMPARE(spec.Title, QStringLiteral("Save Driver File as"));
        QCOMPARE(spec.DefaultExt, QStringLiteral("drr"));
        QCOMPARE(spec.Filter, QStringLiteral("Driver Files (*.drr)|*.drr|All Files (*.*)|*.*"));
        QVERIFY(spec.OverwritePrompt);
        QCOMPARE(spec.InitialDir, F->Main().CurrentPath);
        QCOMPARE(spec.FileName, File);

        // Saved means that a name was chosen and the file could be written. Only then does the
        // editor close and the session move to the chosen file; after a cancel or an error both
        // stay as they were.
        const bool saved = !chosen.isEmpty() && error.isEmpty();
        QCOMPARE(N->isVisible(), !saved);
        const QString current = saved ? path : File;
        QCOMPARE(ToQString(S().DriverFilename), current);
        // The main window shows the session's files once the events waiting are handled.
        QTRY_COMPARE(F->Main().DriverBox->text(), current);
        if (saved) {
            // Every line, the blank ones too, ends with CR LF.
            QCOMPARE(FileBytes(path), AsFile(text));
            QVERIFY(FileBytes(path).endsWith("\r\n\r\n9, 1, 9, 0, 0, 0, 0\r\n"));
            QVERIFY(F->Session().ReadyToRun());
        } else {
            QCOMPARE(N->MoDrivers->toPlainText(), text);
            QVERIFY(N->MoDrivers->document()->isModified());
        }
        // Saving under another name must leave the old driver file untouched, and so must a
        // cancelled or failed save.
        if (chosen != QStringLiteral("drivers.drr")) QCOMPARE(FileBytes(File), before);
        if (error.isEmpty()) {
            QVERIFY(F->Dialogs.Messages.empty());
        } else {
            QCOMPARE(int(F->Dialogs.Messages.size()), 1);
            QCOMPARE(F->Dialogs.Messages[0].Kind, TMsgKind::Error);
            QVERIFY(F->Dialogs.Messages[0].Text.startsWith(error));
            QVERIFY(!QFile::exists(path));
        }
    }

    // A header that does not fit the model does not forbid saving. Yes goes on to the file dialog
    // and writes the text as typed; No stops before it.
    void savingAFileWhoseHeaderDoesNotMatchAsksFirst_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void savingAFileWhoseHeaderDoesNotMatchAsksFirst() {
        QFETCH(bool, yes);
        NameDrivers(SeattleHeader + "\r\n" + Rows);
        F->Main().MIEditDrvClick();
        // The first line no longer names the model's drivers.
        N->MoDrivers->setPlainText(QStringLiteral("Time, Temperature, Rain\n") +
                                   N->MoDrivers->toPlainText().section(QLatin1Char('\n'), 1));
        // A name not used so far, so that its existence after the click shows by itself whether
        // anything was written.
        const QString path = F->Path(QStringLiteral("other.drr"));
        F->Dialogs.Reply(yes ? TMsgResult::Yes : TMsgResult::No);
        // A file name is queued only for Yes, since after No no file dialog comes up to use it.
        if (yes) F->Dialogs.ChooseNext(path);
        N->BtnSaveFile->click();
        QCOMPARE(int(F->Dialogs.Messages.size()), 1);
        QCOMPARE(F->Dialogs.Messages[0].Kind, TMsgKind::Confirmation);
        QCOMPARE(F->Dialogs.Messages[0].Text, QString::fromLatin1(DriverHeaderSaveQuestion));
        // No: no file dialog, nothing written, the editor stays open with the text.
        QCOMPARE(int(F->Dialogs.FileDialogs.size()), yes ? 1 : 0);
        QCOMPARE(QFile::exists(path), yes);
        QCOMPARE(N->isVisible(), !yes);
        if (yes) QVERIFY(FileBytes(path).startsWith("Time, Temperature, Rain\r\n"));
        // After No the editor is still open, and it is closed here with a reply ready in case
        // closing asks about saving.
        if (N->isVisible()) {
            F->Dialogs.Reply(TMsgResult::No);
            N->BtnCloseClick();
        }
    }

    // Choosing a file keeps the editor open and loads the file into it, while session, main window
    // and title follow. The test does this for an existing file and then for a new name.
    void chooseDriverFileLoadsTheChosenFile() {
        NameDrivers(SeattleHeader + "\r\n" + Rows);
        const QString other = F->Example(QStringLiteral("seattle_2012_2015.drr"));
        F->Main().MIEditDrvClick();
        F->Dialogs.ChooseNext(other);
        N->BtnChooseFile->click();
        QCOMPARE(int(F->Dialogs.FileDialogs.size()), 1);
        QCOMPARE(F->Dialogs.FileDialogs[0].Title, QStringLiteral("Open Driver File"));
        QCOMPARE(ToQString(S().DriverFilename), other);
        QCOMPARE(F->Main().DriverBox->text(), other);
        QCOMPARE(N->windowTitle(), QStringLiteral("Driver Variables - ") + other);
        QCOMPARE(AsFile(N->MoDrivers->toPlainText()), FileBytes(other));
        QVERIFY(F->Dialogs.Messages.empty());
        // A name that does not exist yet is created from the driver lines, after the
        // question, and shown.
        const QString fresh = F->Path(QStringLiteral("fresh.drr"));
        F->Dialogs.ChooseNext(fresh);
        F->Dialogs.Reply(TMsgResult::Yes);
        N->BtnChooseFile->click();
        QVERIFY(QFile::exists(fresh));
        QCOMPARE(N->windowTitle(), QStringLiteral("Driver Variables - ") + fresh);
        QCOMPARE(AsFile(N->MoDrivers->toPlainText()), FileBytes(fresh));
        // The earlier check found no messages, so this list shows that creating the file asked
        // exactly one question and reported nothing else.
        QCOMPARE(F->Dialogs.TakeTexts(), QStringList{QString::fromLatin1(CreateFileQuestion)});
    }
};

// Creates the QApplication that widgets need and runs the private slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestDriverEditor)
#include "drivereditor_test.moc"
