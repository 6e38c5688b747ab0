// Message boxes and file dialogs. Every window asks through this one small interface, so
// that the program shows real dialogs and the tests answer them without a modal window.
#pragma once

#include <QString>

class QWidget;

namespace orvane {

enum class TMsgKind { Warning, Error, Information, Confirmation };
// SaveDiscardCancel: Save (answered Yes), Don't Save (No) and Cancel.
enum class TMsgButtons { OK, YesNo, YesNoCancel, SaveDiscardCancel };
enum class TMsgResult { OK, Yes, No, Cancel };

// A file open or save dialog. Filter is written as pairs of description and pattern
// separated by bars: "Parameter Files (*.par)|*.par|All Files|*.*".
struct TFileDialogSpec {
    enum class TKind { Open, Save };
    TKind Kind = TKind::Open;
    QString Title;
    QString DefaultExt; // without the point: "par"
    QString Filter;
    QString InitialDir;
    QString FileName;             // preset name
    bool PathMustExist = false;   // the chosen file's folder must exist
    bool FileMustExist = false;   // only existing files can be chosen
    bool CreatePrompt = false;    // naming a missing file asks whether to create it
    bool OverwritePrompt = false; // choosing an existing file asks before replacing it
    bool NoReadOnly = false;      // files that cannot be written are refused
    bool SizeGrip = true;
};

class TUserDialogs {
public:
    virtual ~TUserDialogs() = default;

    // A modal message box of the given kind and buttons; returns the button pressed.
    virtual TMsgResult Message(QWidget* parent, TMsgKind kind, const QString& text,
                               TMsgButtons buttons) = 0;
    // A modal file dialog; true and the chosen name in fileName when the user confirms it.
    virtual bool ChooseFile(QWidget* parent, const TFileDialogSpec& spec, QString& fileName) = 0;

    void Warn(QWidget* parent, const QString& text) {
        Message(parent, TMsgKind::Warning, text, TMsgButtons::OK);
    }
    void Inform(QWidget* parent, const QString& text) {
        Message(parent, TMsgKind::Information, text, TMsgButtons::OK);
    }
    // The report of an error that no window handles itself: an error box with its text.
    void ReportError(QWidget* parent, const QString& text) {
        Message(parent, TMsgKind::Error, text, TMsgButtons::OK);
    }
};

// The real dialogs of the desktop: Qt message boxes and Qt's own file dialog.
class TQtUserDialogs : public TUserDialogs {
public:
    TMsgResult Message(QWidget* parent, TMsgKind kind, const QString& text,
                       TMsgButtons buttons) override;
    bool ChooseFile(QWidget* parent, const TFileDialogSpec& spec, QString& fileName) override;
};

// The name filters of a file dialog from the bar-separated form of TFileDialogSpec::Filter.
QStringList NameFilters(const QString& filter);

} // namespace orvane
