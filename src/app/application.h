// The application object of the desktop program: it owns the session and creates every
// window once, in the start-up order, handing each what it needs. It is the one place that
// knows every window; the windows reach each other through the links of the context.
#pragma once

#include "shell/mainwindow.h"
#include "ui/appcontext.h"

#include <memory>
#include <vector>

namespace orvane {

class TOrvaneApp {
public:
    // The windows ask their questions through `dialogs`: the real dialogs in the program,
    // scripted answers in the tests.
    explicit TOrvaneApp(TUserDialogs& dialogs);
    ~TOrvaneApp();

    TOrvaneApp(const TOrvaneApp&) = delete;
    TOrvaneApp& operator=(const TOrvaneApp&) = delete;

    TSession& Session() { return *FSession; }
    const TModelState& State() const { return FSession->State(); }
    TAppContext& Context() { return *FContext; }
    const TShellWindows& Windows() const { return FWindows; }
    TFmShellMain& MainWindow() { return *FWindows.FmShellMain; }
    // The window of type TWindow the application created; nullptr when it made none.
    template <typename TWindow> TWindow* Window() const {
        for (const std::unique_ptr<QWidget>& w : FOwned)
            if (auto* window = dynamic_cast<TWindow*>(w.get())) return window;
        return nullptr;
    }

private:
    std::unique_ptr<TSession> FSession;
    std::unique_ptr<TAppContext> FContext;
    TShellWindows FWindows;
    // The windows, in the order of their creation; destroyed in the reverse order.
    std::vector<std::unique_ptr<QWidget>> FOwned;
};

} // namespace orvane
