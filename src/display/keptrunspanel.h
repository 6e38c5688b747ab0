// The display window's kept runs, beside its series list: each run kept with a tick to draw
// it, its name (edited in place, F2), and below it what differs from the first kept run;
// Keep this run, Rename and Remove (Delete), and the memory the kept runs hold. The list
// follows the session's kept runs.
#pragma once

#include "ui/appcontext.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane {

class TKeptRunsPanel : public QWidget {
    Q_OBJECT
public:
    TKeptRunsPanel(TAppContext& app, QWidget* parent);
    ~TKeptRunsPanel() override;

    QLabel* LblKeptRuns;
    QTreeWidget* TvKeptRuns;
    QPushButton* BtnKeepRun;
    QPushButton* BtnRenameRun;
    QPushButton* BtnRemoveRun;
    QLabel* LblKeptMemory;

    void BtnKeepRunClick();
    void BtnRenameRunClick();
    void BtnRemoveRunClick();
    // The kept runs list from the session: updated in place while it has as many items.
    void FillKeptRuns();
    // What a kept run's item reads: its name, shown or hidden, and what differs.
    QString KeptRunText(std::size_t index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void KeptRunChanged(QTreeWidgetItem* item);
    bool Guard(const std::function<void()>& handler);

    TSession& FSession;
    TUserDialogs& FDialogs;
    std::size_t FSessionListener = 0;
    bool FFillingKeptRuns = false;
};

} // namespace orvane
