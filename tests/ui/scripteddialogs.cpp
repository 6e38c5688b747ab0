/*
 * Records each request before answering it from the front of its own queue, so messages and file
 * dialogs are scripted independently of each other.
 */
#include "ui/scripteddialogs.h"

namespace orvane::test {

TMsgResult TScriptedDialogs::Message(QWidget*, TMsgKind kind, const QString& text,
                                     TMsgButtons buttons) {
    Messages.push_back({kind, text, buttons});
    if (buttons == TMsgButtons::OK) {
        // An OK box needs no queued reply and takes only an OK, so a Yes meant for the next
        // question stays queued.
        if (!FReplies.empty() && FReplies.front() == TMsgResult::OK) FReplies.pop_front();
        return TMsgResult::OK;
    }
    if (FReplies.empty()) {
        Unexpected << QStringLiteral("unanswered question: ") + text;
        return buttons == TMsgButtons::YesNo ? TMsgResult::No : TMsgResult::Cancel;
    }
    const TMsgResult reply = FReplies.front();
    FReplies.pop_front();
    return reply;
}

bool TScriptedDialogs::ChooseFile(QWidget*, const TFileDialogSpec& spec, QString& fileName) {
    FileDialogs.push_back(spec);
    if (FFiles.empty()) {
        Unexpected << QStringLiteral("unanswered file dialog: ") + spec.Title;
        return false;
    }
    const QString name = FFiles.front();
    FFiles.pop_front();
    // A queued empty name is used up as an expected cancel, leaving fileName untouched.
    if (name.isEmpty()) return false;
    fileName = name;
    return true;
}

QStringList TScriptedDialogs::TakeTexts() {
    QStringList texts;
    for (const TAskedMessage& m : Messages) texts << m.Text;
    Messages.clear();
    return texts;
}

// Unlike TakeTexts, this also drops unused replies and files.
void TScriptedDialogs::Clear() {
    Messages.clear();
    FileDialogs.clear();
    Unexpected.clear();
    FReplies.clear();
    FFiles.clear();
}

} // namespace orvane::test
