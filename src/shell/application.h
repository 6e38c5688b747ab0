// The application object of the desktop program: it owns the session and creates every
// window once, in the start-up order, handing each what it needs. It is the one place that
// knows every window.
#pragma once

#include "shell/base/appcontext.h"
#include "shell/frontend.h"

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

private:
    std::unique_ptr<TSession> FSession;
    std::unique_ptr<TAppContext> FContext;
    TShellWindows FWindows;
    // The windows, in the order of their creation; destroyed in the reverse order.
    std::vector<std::unique_ptr<QWidget>> FOwned;
};

} // namespace orvane
