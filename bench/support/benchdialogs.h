// What the desktop benchmarks share: answers to the windows' questions (no message is expected:
// each is reported and answered with "no", or OK where that is the only button; a file dialog
// is answered with `File`, or cancelled while it is empty) and quiet offscreen notes.
#pragma once

#include "ui/userdialogs.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace orvane::bench {

class TBenchDialogs : public TUserDialogs {
public:
    TMsgResult Message(QWidget*, TMsgKind, const QString& text, TMsgButtons buttons) override {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
        return buttons == TMsgButtons::OK ? TMsgResult::OK : TMsgResult::No;
    }
    bool ChooseFile(QWidget*, const TFileDialogSpec&, QString& fileName) override {
        fileName = File;
        return !File.isEmpty();
    }
    QString File;
};

// Passes Qt's messages on to standard error, except the offscreen platform's notes on what it
// cannot do as a window system does.
inline void QuietOffscreenNotes() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.startsWith(QStringLiteral("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

} // namespace orvane::bench
