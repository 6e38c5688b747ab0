// Dialogs answered by the test: every message box and file dialog a window asks for is
// recorded, and answered from the replies the test queued. A question without a queued
// reply is answered with the reply that changes nothing (OK, No, Cancel, no file) and
// recorded as unexpected, so that no test ever waits for a modal window.
#pragma once

#include "ui/userdialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace orvane::test {

struct TAskedMessage {
    TMsgKind Kind;
    QString Text;
    TMsgButtons Buttons;
};

class TScriptedDialogs : public TUserDialogs {
public:
    TMsgResult Message(QWidget* parent, TMsgKind kind, const QString& text,
                       TMsgButtons buttons) override;
    bool ChooseFile(QWidget* parent, const TFileDialogSpec& spec, QString& fileName) override;

    // The replies to the next questions, in order.
    void Reply(TMsgResult result) { FReplies.push_back(result); }
    // The next file dialog returns `fileName`; an empty name cancels it.
    void ChooseNext(const QString& fileName) { FFiles.push_back(fileName); }

    std::vector<TAskedMessage> Messages;
    std::vector<TFileDialogSpec> FileDialogs;
    QStringList Unexpected;

    // The texts of the messages shown since the last call, and forgets them.
    QStringList TakeTexts();
    void Clear();

private:
    std::deque<TMsgResult> FReplies;
    std::deque<QString> FFiles;
};

} // namespace orvane::test
