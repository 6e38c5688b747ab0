/*
 * Implements the helpers the windows share: yes/no questions for the session, the error barrier
 * around event handlers, the observation file dialog's settings and the lookup of project texts.
 */
#include "ui/appcontext.h"

#include <QString>

#include <exception>

namespace orvane {

bool TDialogPrompts::Confirm(const std::string& question) {
    return FDialogs.Message(FParent, TMsgKind::Confirmation, QString::fromStdString(question),
                            TMsgButtons::YesNo) == TMsgResult::Yes;
}

bool Guarded(TUserDialogs& dialogs, QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        // The text is copied here because the exception ends with this block.
        dialogs.ReportError(parent, QString::fromStdString(e.what()));
    } catch (...) {
        dialogs.ReportError(parent, QStringLiteral("An unknown error occurred."));
    }
    return false;
}

TFileDialogSpec ObservationFileDialog(const TAppContext& app, const QString& title) {
    TFileDialogSpec spec;
    spec.Title = title;
    spec.DefaultExt = QStringLiteral("csv");
    spec.Filter = QStringLiteral(
        "Observation Files (*.csv;*.tsv;*.txt)|*.csv;*.tsv;*.txt|All Files (*.*)|*.*");
    spec.FileMustExist = true;
    spec.PathMustExist = true;
    // Without a main window the folder stays unset.
    if (app.Links.Main) spec.InitialDir = app.Links.Main->CurrentFolder();
    return spec;
}

std::string ProjectText(const TProjectTexts& texts, const std::string& key,
                        const std::string& otherwise) {
    // The search is linear and the first match wins when a key occurs twice.
    for (const auto& [k, value] : texts)
        if (k == key) return value;
    return otherwise;
}

} // namespace orvane
