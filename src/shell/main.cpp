// orvane: the desktop program.
//
//   orvane [PARAMFILE [DRIVERFILE [OUTPUTFILE]]]
//
// names the files as if they had been typed into the main window's three boxes.
#include "shell/application.h"
#include "shell/frontend.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <exception>

namespace {

// The application object of Qt, which shows an error that escaped an event handler instead
// of ending the program.
class TGuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    orvane::TUserDialogs* Dialogs = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            Report(QString::fromStdString(e.what()));
        } catch (...) {
            Report(QStringLiteral("An unknown error occurred."));
        }
        return false;
    }

private:
    void Report(const QString& text) {
        if (Dialogs) Dialogs->ReportError(activeWindow(), text);
    }
};

const char* const Usage =
    "usage: orvane [PARAMFILE [DRIVERFILE [OUTPUTFILE]]]\n"
    "Opens the Orvane desktop program with the Fenwort model. The files named are taken as if\n"
    "they had been typed into the main window's Parameter File, Driver File and Output File\n"
    "boxes. For runs without windows use orvane-run.\n";

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QStringLiteral("-h") || arg == QStringLiteral("--help")) {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    if (argc > 4) {
        std::fputs(Usage, stderr);
        return 2;
    }

    // Assistive technology may read and drive every window even where the desktop has not
    // announced a screen reader (a session started before it, a test harness).
    if (qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    TGuardedApplication qapp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    // The program moves to its own folder at start-up: names given here count from the
    // folder it was started in.
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        files << (name.isEmpty() ? name : QFileInfo(name).absoluteFilePath());
    }

    orvane::TQtUserDialogs dialogs;
    qapp.Dialogs = &dialogs;
    orvane::TOrvaneApp app(dialogs);
    orvane::TFmShellMain& main = app.MainWindow();
    QObject::connect(&main, &orvane::TFmShellMain::Closed, &qapp, &QApplication::quit);
    orvane::CentreOver(&main, nullptr);
    main.show();
    main.OpenFiles(files);
    return qapp.exec();
}
