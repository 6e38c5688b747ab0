/*
 * Turns a yes-or-no question into a dialog call and keeps exceptions from event handlers inside an
 * error box.
 */
#include "shell/base/appcontext.h"

#include <QString>

#include <exception>

namespace orvane {

// Any answer other than Yes counts as a refusal.
bool TDialogPrompts::Confirm(const std::string& question) {
    return FDialogs.Message(FParent, TMsgKind::Confirmation, QString::fromStdString(question),
                            TMsgButtons::YesNo) == TMsgResult::Yes;
}

bool Guarded(TUserDialogs& dialogs, QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        dialogs.ReportError(parent, QString::fromStdString(e.what()));
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to show.
        dialogs.ReportError(parent, QStringLiteral("An unknown error occurred."));
    }
    return false;
}

} // namespace orvane
