// The display window's comparison of runs: the kept runs list beside the series list (a tick
// to show each, its name edited in place, and what differs from the first kept run), the
// observations drawn over the series they name, the fit table below the chart, the choice
// of markers or lines, and the export of the series shown.
#include "display/analysiswindow.h"
#include "display/display.h"
#include "display/fitmodel.h"
#include "files/atomicfile.h"
#include "shell/base/uiutil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace orvane {

namespace {

// Holds a run's index in the session's kept runs, on top-level items only. A difference line below
// a run has no such value and would read as 0, the first run, so the handlers go up to the parent,
// or return, before they read it.
constexpr int KeptIndexRole = Qt::UserRole + 1;

} // namespace

// ---------------------------------------------------------------------------------------
// Building the panels
// ---------------------------------------------------------------------------------------

void TFmDisplayOutput::BuildKeptRunsPanel() {
    // The lambda reads PnlKeptRuns when it is called, not here, so the panel must be created
    // before the first button is made.
    const auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), PnlKeptRuns);
        b->setObjectName(QString::fromLatin1(name));
        // Without this, Enter pressed elsewhere in a dialog could press one of these buttons.
        b->setAutoDefault(false);
        NameByCaption(b);
        return b;
    };
    PnlKeptRuns = new QWidget(SplVertical);
    PnlKeptRuns->setObjectName(QStringLiteral("PnlKeptRuns"));
    auto* layout = new QVBoxLayout(PnlKeptRuns);
    layout->setContentsMargins(6, 4, 0, 6);
    LblKeptRuns = new QLabel(QStringLiteral("K&ept runs (tick to draw)"), PnlKeptRuns);
    LblKeptRuns->setObjectName(QStringLiteral("LblKeptRuns"));
    TvKeptRuns = new QTreeWidget(PnlKeptRuns);
    TvKeptRuns->setObjectName(QStringLiteral("TvKeptRuns"));
    TvKeptRuns->setHeaderHidden(true);
    TvKeptRuns->setColumnCount(1);
    TvKeptRuns->setHeaderLabel(QStringLiteral("Kept runs"));
    TvKeptRuns->setRootIsDecorated(true);
    TvKeptRuns->setUniformRowHeights(true);
    // Double click and the platform's edit key open the editor for a run's name. The difference
    // lines lack the editable flag, so the same triggers do nothing on them.
    TvKeptRuns->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed);
    TvKeptRuns->setTextElideMode(Qt::ElideRight);
    TvKeptRuns->setAccessibleDescription(
        QStringLiteral("Each kept run with a tick to draw it, and what differs from the first "
                       "kept run. F2 renames the run, Delete removes it."));
    TvKeptRuns->installEventFilter(this);
    SetBuddy(LblKeptRuns, TvKeptRuns);
    // This signal comes for a new name and for a tick, but also for each text, tick or tooltip
    // that FillKeptRuns sets, which is why KeptRunChanged tests FFillingKeptRuns first.
    connect(TvKeptRuns, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { KeptRunChanged(item); });

    BtnKeepRun = button("BtnKeepRun", "&Keep this run");
    BtnKeepRun->setToolTip(QStringLiteral("Keep the current run to compare it with later runs "
                                          "(Ctrl+K)"));
    BtnRenameRun = button("BtnRenameRun", "Re&name");
    BtnRemoveRun = button("BtnRemoveRun", "Remo&ve");
    LblKeptMemory = new QLabel(PnlKeptRuns);
    LblKeptMemory->setObjectName(QStringLiteral("LblKeptMemory"));
    LblKeptMemory->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(BtnKeepRun);
    buttons->addWidget(BtnRenameRun);
    buttons->addWidget(BtnRemoveRun);
    layout->addWidget(LblKeptRuns);
    layout->addWidget(TvKeptRuns, 1);
    layout->addLayout(buttons);
    layout->addWidget(LblKeptMemory);
    connect(BtnKeepRun, &QPushButton::clicked, this, [this] { BtnKeepRunClick(); });
    connect(BtnRenameRun, &QPushButton::clicked, this, [this] { BtnRenameRunClick(); });
    connect(BtnRemoveRun, &QPushButton::clicked, this, [this] { BtnRemoveRunClick(); });
    // This has to come last: filling also sets the memory label and enables or disables the rename
    // and remove buttons, so they must exist by now.
    FillKeptRuns();
}

void TFmDisplayOutput::BuildFitPanel() {
    PnlFit = new QWidget(SplChart);
    PnlFit->setObjectName(QStringLiteral("PnlFit"));
    auto* layout = new QVBoxLayout(PnlFit);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(2);
    LblFit = new QLabel(PnlFit);
    LblFit->setObjectName(QStringLiteral("LblFit"));
    // A view does not take ownership of its model, so the window is made the parent and deletes
    // it.
    FitModel = new TFitTableModel(this);
    SgFit = new QTableView(PnlFit);
    SgFit->setObjectName(QStringLiteral("SgFit"));
    // The model is set before the column widths below, because a header ignores a width given for
    // a column it does not have yet.
    SgFit->setModel(FitModel);
    SgFit->setWordWrap(false);
    // Tab then moves the focus out of the table instead of from cell to cell.
    SgFit->setTabKeyNavigation(false);
    SgFit->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SgFit->verticalHeader()->setVisible(false);
    SgFit->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SgFit->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    SgFit->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    SgFit->horizontalHeader()->setStretchLastSection(true);
    // The default width is measured from a long sample number in the current font, so it follows
    // the font size; the first three columns get samples of their own.
    const int number = fontMetrics().horizontalAdvance(QStringLiteral("-0.000123456")) + 10;
    SgFit->horizontalHeader()->setDefaultSectionSize(number);
    SgFit->setColumnWidth(0,
                          fontMetrics().horizontalAdvance(QStringLiteral("microbeC [gCm-2]")) + 12);
    SgFit->setColumnWidth(
        1, fontMetrics().horizontalAdvance(QStringLiteral("Run 2: resp_mic 0.3")) + 12);
    SgFit->setColumnWidth(2, fontMetrics().horizontalAdvance(QStringLiteral("9999")) + 12);
    SgFit->installEventFilter(this);
    auto* copy = new QAction(QStringLiteral("&Copy"), SgFit);
    copy->setObjectName(QStringLiteral("MICopyFitCells"));
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while the table itself has the focus, so Ctrl+C elsewhere in the
    // window keeps its own meaning. The action also serves as the table's context menu.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { CopyFitTable(); });
    SgFit->addAction(copy);
    SgFit->setContextMenuPolicy(Qt::ActionsContextMenu);
    SetBuddy(LblFit, SgFit);
    layout->addWidget(LblFit);
    layout->addWidget(SgFit, 1);
    ShowFitPanel();
}

// Brings the panel, the menu items and the label in line with whether the session holds
// observations; a null pointer means that none are loaded. It reads everything from the session,
// so it can be called again after any change.
void TFmDisplayOutput::ShowFitPanel() {
    const TObservations* observations = FSession.Observations();
    PnlFit->setVisible(observations != nullptr);
    MIClearObservations->setEnabled(observations != nullptr);
    MICopyFit->setEnabled(observations != nullptr);
    const QString file =
        observations ? QString::fromStdString(
                           std::filesystem::path(observations->FileName).filename().string())
                     : QString();
    LblFit->setText(file.isEmpty() ? QStringLiteral("F&it to observations")
                                   : QStringLiteral("F&it to observations: ") + file);
    SetBuddy(LblFit, SgFit);
    SgFit->setAccessibleDescription(
        QStringLiteral("For each drawn series with observations in %1, the fit of every run "
                       "drawn: n, mean bias, RMSE, normalised RMSE, NSE, KGE, R squared and the "
                       "observations left out. Ctrl+C copies the table as tab-separated text.")
            .arg(file));
    // A splitter gives a hidden panel the size 0, and value(1) is also 0 when there is no second
    // size. A panel under 60 pixels is therefore given room here, while a height of 60 or more,
    // such as one the user dragged, is kept.
    if (observations != nullptr && SplChart->sizes().value(1) < 60) {
        const int total = std::max(1, SplChart->height());
        // The headings and four rows, and no more than two fifths of the height.
        const int fit = std::min(total * 2 / 5, SgFit->verticalHeader()->defaultSectionSize() * 4 +
                                                    SgFit->horizontalHeader()->sizeHint().height() +
                                                    LblFit->sizeHint().height() + 12);
        // With a height of 500, rows of 20, headings of 24 and a label of 16, the fit needs 80 +
        // 24 + 16 + 12 = 132, below the limit of 200, so the sizes are 368 and 132. With a height
        // of 300 the limit of 120 applies, giving 180 and 120.
        SplChart->setSizes({total - fit, fit});
    }
}

// ---------------------------------------------------------------------------------------
// Kept runs
// ---------------------------------------------------------------------------------------

QString TFmDisplayOutput::KeptRunText(std::size_t index) const {
    // Builds the sentence used as a run's accessible text and tooltip: its name, whether it is
    // drawn, then its differences. The index must be below the kept count.
    const TKeptRuns& kept = FSession.KeptRuns();
    const TKeptRun& run = kept.At(index);
    QString text = ToQString(run.Name) +
                   (run.Shown ? QStringLiteral(", drawn. ") : QStringLiteral(", not drawn. "));
    // The first run is the one the others are measured against, so it returns before any
    // differences are asked for.
    if (index == 0) return text + QStringLiteral("The other kept runs are compared with this one.");
    const std::vector<TRunDifference> differences = kept.Differences(FState, index);
    const QString first = ToQString(kept.At(0).Name);
    if (differences.empty()) return text + QStringLiteral("No difference from ") + first + '.';
    QStringList parts;
    for (const TRunDifference& d : differences) parts << ToQString(d.Text());
    return text + QStringLiteral("Differs from ") + first + QStringLiteral(": ") +
           parts.join(QStringLiteral("; ")) + '.';
}

void TFmDisplayOutput::FillKeptRuns() {
    // Marks the changes below as the program's own, so that KeptRunChanged does not send them back
    // to the session as renames or ticks.
    FFillingKeptRuns = true;
    // The destructor clears the flag on every way out, an exception included; a flag left set
    // would make the list ignore the user's later edits.
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FFillingKeptRuns};
    const TKeptRuns& kept = FSession.KeptRuns();
    const int count = static_cast<int>(kept.Count());
    // Items are made anew only when runs were kept or removed: an item being renamed or
    // ticked stays.
    if (TvKeptRuns->topLevelItemCount() != count) {
        // Read before clear() deletes the items. It is -1 when nothing is current or when the
        // current item is a difference line.
        const int current = TvKeptRuns->currentItem() && !TvKeptRuns->currentItem()->parent()
                                ? TvKeptRuns->indexOfTopLevelItem(TvKeptRuns->currentItem())
                                : -1;
        TvKeptRuns->clear();
        for (int i = 0; i < count; ++i) {
            auto* item = new QTreeWidgetItem(TvKeptRuns);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
                           Qt::ItemIsUserCheckable);
            // The position equals the kept index because a changed count rebuilds the whole list.
            // With an unchanged count the items stay, and so do their indexes.
            item->setData(0, KeptIndexRole, i);
        }
        // The selection stays at the same position where it can: if the last of five runs (4) is
        // removed, min(4, 3) selects the new last one. With -1 the last run is selected.
        if (count > 0)
            TvKeptRuns->setCurrentItem(
                TvKeptRuns->topLevelItem(current < 0 ? count - 1 : std::min(current, count - 1)));
    }
    // Every run is refreshed, not just a changed one, since the first run's name and settings also
    // show in the texts of the others.
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const TKeptRun& run = kept.At(index);
        QTreeWidgetItem* item = TvKeptRuns->topLevelItem(i);
        item->setText(0, ToQString(run.Name));
        item->setCheckState(0, run.Shown ? Qt::Checked : Qt::Unchecked);
        item->setData(0, Qt::AccessibleTextRole, KeptRunText(index));
        item->setToolTip(0, KeptRunText(index));
        // Below the run: what differs from the first kept run, one line each.
        QStringList lines;
        if (i > 0) {
            for (const TRunDifference& d : kept.Differences(FState, index))
                lines << ToQString(d.Text());
            if (lines.isEmpty())
                lines << QStringLiteral("no difference from ") + ToQString(kept.At(0).Name);
        }
        while (item->childCount() > lines.size()) delete item->takeChild(item->childCount() - 1);
        // Lines are reused by position. Going from three differences to one, the loop above has
        // deleted the last two and the first gets a new text; going from one to three, two items
        // are appended, which puts them at positions 1 and 2.
        for (qsizetype k = 0; k < lines.size(); ++k) {
            QTreeWidgetItem* child = k < item->childCount() ? item->child(static_cast<int>(k))
                                                            : new QTreeWidgetItem(item);
            // Without the editable and checkable flags, a difference line can be selected but
            // neither renamed nor ticked.
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            child->setText(0, lines[k]);
            child->setToolTip(0, lines[k]);
        }
        // Each fill opens the run again, even if the user had collapsed it.
        item->setExpanded(true);
    }
    LblKeptMemory->setText(count == 0 ? QStringLiteral("No run kept; kept runs may hold %1.")
                                            .arg(ToQString(MemoryText(kept.Limit())))
                                      : QStringLiteral("%1 kept, holding %2 of %3.")
                                            .arg(count)
                                            .arg(ToQString(MemoryText(kept.Bytes())))
                                            .arg(ToQString(MemoryText(kept.Limit()))));
    BtnRenameRun->setEnabled(count > 0);
    BtnRemoveRun->setEnabled(count > 0);
}

// Passes an edit made in the list on to the session. The signal does not tell a rename from a
// tick, so both are compared with the stored run and only what differs is sent: ticking run 2
// leaves its name equal and calls ShowKeptRun(1, true) alone.
void TFmDisplayOutput::KeptRunChanged(QTreeWidgetItem* item) {
    if (FFillingKeptRuns || item == nullptr || item->parent() != nullptr) return;
    const auto index = static_cast<std::size_t>(item->data(0, KeptIndexRole).toInt());
    const TKeptRuns& kept = FSession.KeptRuns();
    if (index >= kept.Count()) return;
    // The tick and the name are copied before the session is called, so a refill of the list
    // during the rename cannot change what is applied next.
    const bool shown = item->checkState(0) == Qt::Checked;
    const std::string name = ToStdString(item->text(0));
    if (!Guard([&] {
            if (name != kept.At(index).Name) FSession.RenameKeptRun(index, name);
            if (shown != kept.At(index).Shown) FSession.ShowKeptRun(index, shown);
        }))
        FillKeptRuns(); // a refused name: the item shows the run's name again
}

void TFmDisplayOutput::BtnKeepRunClick() {
    Guard([&] {
        FSession.KeepRun();
        // The new run is taken to be the last item, which needs the list to have been filled again
        // by the time KeepRun returns.
        TvKeptRuns->setCurrentItem(TvKeptRuns->topLevelItem(TvKeptRuns->topLevelItemCount() - 1));
    });
}

void TFmDisplayOutput::BtnRenameRunClick() {
    QTreeWidgetItem* item = TvKeptRuns->currentItem();
    // A difference line stands for the run above it, so the button also works while one is
    // selected.
    if (item != nullptr && item->parent() != nullptr) item = item->parent();
    if (item == nullptr) return;
    TvKeptRuns->setFocus();
    TvKeptRuns->setCurrentItem(item);
    // This only opens the editor. The name typed reaches the session through itemChanged and
    // KeptRunChanged, just as after a double click.
    TvKeptRuns->editItem(item, 0);
}

void TFmDisplayOutput::BtnRemoveRunClick() {
    QTreeWidgetItem* item = TvKeptRuns->currentItem();
    if (item != nullptr && item->parent() != nullptr) item = item->parent();
    if (item == nullptr) return;
    const auto index = static_cast<std::size_t>(item->data(0, KeptIndexRole).toInt());
    Guard([&] {
        // The name is copied before the question is shown. Any answer but Yes leaves the run in
        // place.
        const QString name = ToQString(FSession.KeptRuns().At(index).Name);
        if (FDialogs.Message(this, TMsgKind::Confirmation,
                             QStringLiteral("Remove the kept run \"%1\"?").arg(name),
                             TMsgButtons::YesNo) != TMsgResult::Yes)
            return;
        FSession.RemoveKeptRun(index);
    });
}

// ---------------------------------------------------------------------------------------
// Observations and the fit table
// ---------------------------------------------------------------------------------------

void TFmDisplayOutput::MILoadObservationsClick() {
    Guard([&] {
        QString chosen;
        // A cancelled dialog and an empty name both end here, leaving the observations already
        // loaded as they were.
        if (!FDialogs.ChooseFile(
                this, ObservationFileDialog(FApp, QStringLiteral("Load Observations")), chosen) ||
            chosen.isEmpty())
            return;
        FSession.LoadObservations(ToStdString(chosen));
    });
}

void TFmDisplayOutput::MIClearObservationsClick() {
    Guard([&] { FSession.ClearObservations(); });
}

void TFmDisplayOutput::RefreshFit() {
    Guard([&] {
        std::vector<std::int32_t> columns;
        // The fit needs observations, at least one run drawn and no run in progress. Otherwise the
        // column list stays empty, which empties the table below instead of leaving old figures in
        // it.
        if (FSession.Observations() != nullptr && !FRunsDrawn.isEmpty() &&
            !FSession.RunInProgress()) {
            for (int k = 0; k < FNumberOfSeries; ++k) {
                const std::int32_t col = FSession.Table().GetColumnNumber(
                    ToStdString(FSeriesToPlot[static_cast<std::size_t>(k)]));
                // Only column numbers above 0 are passed on, so a series name that gives 0 or less
                // is dropped and the other series are still fitted.
                if (col > 0) columns.push_back(col);
            }
        }
        // FitShownRuns is called only with at least one column.
        FitModel->SetFits(columns.empty() ? std::vector<TRunFit>{}
                                          : FSession.FitShownRuns(columns));
        // Each column as wide as its texts, a long run name cut short.
        SgFit->resizeColumnsToContents();
        // The resize above may widen the run name column to its longest name; this caps it at the
        // width of the sample text plus 12 pixels and leaves a narrower column as it is.
        SgFit->setColumnWidth(
            1, std::min(SgFit->columnWidth(1),
                        fontMetrics().horizontalAdvance(QStringLiteral("Run 2: resp_mic 0.019")) +
                            12));
    });
}

void TFmDisplayOutput::CopyFitTable() {
    Guard([&] {
        if (FSession.Observations() == nullptr) return;
        // The text comes from the model, not from the selection, so the whole table is copied
        // whichever cells are selected. Without observations the clipboard keeps what it had.
        QApplication::clipboard()->setText(FitModel->TabSeparatedText());
    });
}

// ---------------------------------------------------------------------------------------
// Drawing and export
// ---------------------------------------------------------------------------------------

void TFmDisplayOutput::SetDrawStyle(TDrawStyle style) {
    // Any style other than Lines or Both selects the markers item.
    QAction* item = style == TDrawStyle::Lines  ? MIDrawLines
                    : style == TDrawStyle::Both ? MIDrawBoth
                                                : MIDrawMarkers;
    // setChecked emits toggled but not triggered, so a handler connected to triggered is not run
    // again from here.
    item->setChecked(true);
    ChOutput->SetDrawStyle(style);
    ChOutput->Redraw();
}

void TFmDisplayOutput::MIExportSeriesClick() {
    Guard([&] {
        // Tested before the file dialog opens, so the user is not asked for a file name when there
        // is nothing to write.
        if (FNumberOfSeries == 0 || FRunsDrawn.isEmpty()) {
            FDialogs.Inform(this, QStringLiteral("No series is shown: choose the series and "
                                                 "update the chart, then export them."));
            return;
        }
        TFileDialogSpec spec;
        spec.Kind = TFileDialogSpec::TKind::Save;
        spec.Title = QStringLiteral("Export shown series");
        spec.DefaultExt = QStringLiteral("csv");
        spec.Filter = QStringLiteral("CSV Files (*.csv)|*.csv|All Files (*.*)|*.*");
        spec.OverwritePrompt = true;
        spec.NoReadOnly = true;
        // Without a main window link the initial folder stays unset in the spec.
        if (FApp.Links.Main) spec.InitialDir = FApp.Links.Main->CurrentFolder();
        QString chosen;
        if (!FDialogs.ChooseFile(this, spec, chosen) || chosen.isEmpty()) return;
        // The names keep the plotting order, which is the order in which ShownSeriesCsv receives
        // them.
        std::vector<std::string> names;
        for (int k = 0; k < FNumberOfSeries; ++k)
            names.push_back(ToStdString(FSeriesToPlot[static_cast<std::size_t>(k)]));
        // The CSV text is built in full, as an argument, before WriteWholeFile starts, so an
        // exception while building it leaves an existing file untouched. The runs come from
        // ChartRuns at this moment, not from the names recorded at the last drawing.
        WriteWholeFile(std::filesystem::path(ToStdString(chosen)),
                       ShownSeriesCsv(ChartRuns(), names));
    });
}

} // namespace orvane
