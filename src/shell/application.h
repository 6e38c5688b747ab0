// The application object of the desktop program: it owns the program state and creates every
// window once, in the start-up order, handing each what it needs.
#pragma once

#include "shell/appcontext.h"

#include <memory>

namespace orvane {

class TOrvaneApp {
public:
    // The windows ask their questions through `dialogs`: the real dialogs in the program,
    // scripted answers in the tests.
    explicit TOrvaneApp(TUserDialogs& dialogs);
    ~TOrvaneApp();

    TOrvaneApp(const TOrvaneApp&) = delete;
    TOrvaneApp& operator=(const TOrvaneApp&) = delete;

    TProgramState& State() { return *FState; }
    TAppContext& Context() { return *FContext; }
    const TShellWindows& Windows() const { return FContext->Windows; }
    TFmShellMain& MainWindow() { return *FContext->Windows.FmShellMain; }

private:
    std::unique_ptr<TProgramState> FState;
    std::unique_ptr<TAppContext> FContext;
    // The windows, in the order of their creation; destroyed in the reverse order.
    std::vector<std::unique_ptr<QWidget>> FWindows;
};

} // namespace orvane
