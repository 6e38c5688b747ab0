// The answers of the desktop benchmarks to the windows' questions: no message is expected
// (each is reported and answered with "no", or OK where that is the only button), and a file
// dialog is answered with `File`, or cancelled while it is empty.
#pragma once

#include "shell/userdialogs.h"

#include <QString>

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

} // namespace orvane::bench
