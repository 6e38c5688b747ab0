// A fresh desktop program for each test: every window created as at start-up, the dialogs
// answered by the test, and a temporary folder with copies of the example files.
#pragma once

#include "app/application.h"
#include "shell/mainwindow.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace orvane::test {

class TAppFixture {
public:
    TAppFixture() : App(std::make_unique<TOrvaneApp>(Dialogs)) {}

    TScriptedDialogs Dialogs;
    std::unique_ptr<TOrvaneApp> App;
    QTemporaryDir Dir;

    const TModelState& State() { return App->State(); }
    TSession& Session() { return App->Session(); }
    TFmShellMain& Main() { return App->MainWindow(); }
    const TShellWindows& Windows() { return App->Windows(); }
    // The window of type TWindow, as the application made it.
    template <typename TWindow> TWindow* Window() { return App->Window<TWindow>(); }

    // A path in the test's folder.
    QString Path(const QString& name) const { return Dir.filePath(name); }
    // Copies an example file into the test's folder and returns the copy's path.
    QString Example(const QString& name) const {
        const QString copy = Path(name);
        QFile::remove(copy);
        QFile::copy(QStringLiteral(ORVANE_EXAMPLES "/") + name, copy);
        QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return copy;
    }

    // Types a name into a box and leaves it, as a user does.
    void Type(QLineEdit* box, const QString& text, const std::function<void()>& leave) {
        box->setText(text);
        leave();
    }
    // A file that does not exist yet is created: the question is answered Yes and not kept.
    void NameParamFile(const QString& name) {
        CreatingIfMissing(name, [&] {
            Type(Main().ParamBox, name, [&] { Main().ChooseParamFile(Main().ParamBox); });
        });
    }
    void NameDriverFile(const QString& name) {
        CreatingIfMissing(name, [&] {
            Type(Main().DriverBox, name, [&] { Main().ChooseDriver(Main().DriverBox); });
        });
    }
    void CreatingIfMissing(const QString& name, const std::function<void()>& action) {
        const bool missing = !name.isEmpty() && !QFileInfo::exists(name);
        const std::size_t before = Dialogs.Messages.size();
        if (missing) Dialogs.Reply(TMsgResult::Yes);
        action();
        if (missing && Dialogs.Messages.size() > before &&
            Dialogs.Messages[before].Text == QString::fromLatin1(CreateFileQuestion))
            Dialogs.Messages.erase(Dialogs.Messages.begin() + static_cast<std::ptrdiff_t>(before));
    }
    void NameOutputFile(const QString& name) {
        Type(Main().OutputBox, name, [&] { Main().ChooseOutputFile(Main().OutputBox); });
    }
    void SetTimes(const QString& start, const QString& stop) {
        Type(Main().MEStartTime, start, [&] { Main().MEStartTimeExit(); });
        Type(Main().MEStopTime, stop, [&] { Main().MEStopTimeExit(); });
    }
    // Changes the run options as the options window does, through the session.
    void ChangeOptions(const std::function<void(TRunOptions&)>& change) {
        TRunOptions options = Session().Options();
        change(options);
        Session().SetRunOptions(options);
    }
    // The example forest under the Seattle weather, with an output file in the folder.
    void NameExampleFiles() {
        NameParamFile(Example(QStringLiteral("temperate-forest.par")));
        NameDriverFile(Example(QStringLiteral("seattle_2012_2015.drr")));
        NameOutputFile(Path(QStringLiteral("run.out")));
    }
};

// Runs `answer` on the next window of type TWindow that becomes modal (looked for every
// 5 ms), for windows that a handler shows with their own event loop.
template <typename TWindow> void OnNextModal(std::function<void(TWindow*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
        auto* modal = qobject_cast<TWindow*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

} // namespace orvane::test
