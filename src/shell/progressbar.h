// The progress window of a run: the start and stop times, a bar that moves with the run,
// and Cancel.
#pragma once

#include "ui/appcontext.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvane {

inline constexpr const char* AbortRunQuestion = "Do you want to abort this run?";

class TFmProgress : public QWidget {
    Q_OBJECT
public:
    explicit TFmProgress(TAppContext& app);

    QLabel* LblBegin;
    QProgressBar* PbRunStatus;
    QLabel* LblEnd;
    QPushButton* BtnCancel;
    // What Cancel does once the user has confirmed it (the main window's CancelRun).
    std::function<void()> CancelProcedure;

    // Shows the window over `over` without waiting for it; the bar starts at 0. While it is
    // shown it is the only window that takes input.
    void ShowNonModal(QWidget* over);
    void SetPosition(int percent);
    void BtnCancelClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TAppContext& FApp;
};

} // namespace orvane
