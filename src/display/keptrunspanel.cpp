/*
 * Shows the session's kept runs as a tree and turns ticks, renames and buttons into calls on the
 * session. The session holds the truth: its notice of a change to the kept runs leads to
 * FillKeptRuns, which writes the items again from the runs. Those writes raise the same signal as
 * a user's edit, so FFillingKeptRuns tells KeptRunChanged to ignore them. Top-level items stand
 * for runs and carry their index; the lines below them are only text, and the buttons treat such a
 * line as its run.
 */
#include "display/keptrunspanel.h"

#include "session/keptruns.h"
#include "ui/uiutil.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Holds the run's index in the session's list. Only top-level items carry it, so a handler has to
// go from a child to its parent before reading it.
constexpr int KeptIndexRole = Qt::UserRole + 1;

} // namespace

TKeptRunsPanel::TKeptRunsPanel(TAppContext& app, QWidget* parent)
    : QWidget(parent), FSession(app.Session), FDialogs(app.Dialogs) {
    const auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        // In a dialog a push button is otherwise an auto-default one, and Enter could press it.
        b->setAutoDefault(false);
        NameByCaption(b);
        return b;
    };
    setObjectName(QStringLiteral("PnlKeptRuns"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 0, 6);
    LblKeptRuns = new QLabel(QStringLiteral("K&ept runs (tick to draw)"), this);
    LblKeptRuns->setObjectName(QStringLiteral("LblKeptRuns"));
    TvKeptRuns = new QTreeWidget(this);
    TvKeptRuns->setObjectName(QStringLiteral("TvKeptRuns"));
    TvKeptRuns->setHeaderHidden(true);
    TvKeptRuns->setColumnCount(1);
    TvKeptRuns->setHeaderLabel(QStringLiteral("Kept runs"));
    TvKeptRuns->setRootIsDecorated(true);
    // This holds only while all items are equally high, which is one reason to give each
    // difference its own single-line item.
    TvKeptRuns->setUniformRowHeights(true);
    TvKeptRuns->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed);
    TvKeptRuns->setTextElideMode(Qt::ElideRight);
    TvKeptRuns->setAccessibleDescription(
        QStringLiteral("Each kept run with a tick to draw it, and what differs from the first "
                       "kept run. F2 renames the run, Delete removes it."));
    // Key presses go to the tree when it has the focus, so the panel has to filter them there to
    // see Delete first.
    TvKeptRuns->installEventFilter(this);
    SetBuddy(LblKeptRuns, TvKeptRuns);
    // The signal comes for any change of an item's data, be it a tick, a name or a tool tip, and
    // for changes made by code as well.
    connect(TvKeptRuns, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { KeptRunChanged(item); });

    BtnKeepRun = button("BtnKeepRun", "&Keep this run");
    BtnKeepRun->setToolTip(QStringLiteral("Keep the current run to compare it with later runs "
                                          "(Ctrl+K)"));
    BtnRenameRun = button("BtnRenameRun", "Re&name");
    BtnRemoveRun = button("BtnRemoveRun", "Remo&ve");
    LblKeptMemory = new QLabel(this);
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
    // The first fill is done by hand, as the listener below acts only on later changes.
    FillKeptRuns();
    FSessionListener = FSession.Subscribe([this](TChange changes) {
        if (Touches(changes, TChange::KeptRuns)) FillKeptRuns();
    });
}

// The listener captures this panel, so it must be gone before the panel is; the session must
// therefore outlive the panel.
TKeptRunsPanel::~TKeptRunsPanel() {
    FSession.Unsubscribe(FSessionListener);
}

// A false result means the handler did not succeed; KeptRunChanged relies on it to put the item
// back.
bool TKeptRunsPanel::Guard(const std::function<void()>& handler) {
    return Guarded(FDialogs, this, handler);
}

// Only a plain Delete is taken, and returning true keeps it from the tree. With Shift or Ctrl held
// it goes on like any other key.
bool TKeptRunsPanel::eventFilter(QObject* watched, QEvent* event) {
    // Delete in the kept runs list (an item's name being edited takes its own keys).
    if (watched == TvKeptRuns && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            BtnRemoveRunClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The index must be that of a kept run. The first run is the yardstick and is compared with
// nothing; a later one reads, for example, "B, not drawn. Differs from A: ...; ....", with its
// note, if any, before the comparison.
QString TKeptRunsPanel::KeptRunText(std::size_t index) const {
    const TKeptRuns& kept = FSession.KeptRuns();
    const TKeptRun& run = kept.At(index);
    QString text = ToQString(run.Name) +
                   (run.Shown ? QStringLiteral(", drawn. ") : QStringLiteral(", not drawn. "));
    if (!run.Note.empty()) text += ToQString(run.Note) + QLatin1Char(' ');
    if (index == 0) return text + QStringLiteral("The other kept runs are compared with this one.");
    const std::vector<TRunDifference> differences = kept.Differences(FSession.State(), index);
    const QString first = ToQString(kept.At(0).Name);
    if (differences.empty()) return text + QStringLiteral("No difference from ") + first + '.';
    QStringList parts;
    for (const TRunDifference& d : differences) parts << ToQString(d.Text());
    return text + QStringLiteral("Differs from ") + first + QStringLiteral(": ") +
           parts.join(QStringLiteral("; ")) + '.';
}

void TKeptRunsPanel::FillKeptRuns() {
    FFillingKeptRuns = true;
    // Clears the flag on every way out, an exception included. Were it left set, KeptRunChanged
    // would ignore all later ticks and renames.
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FFillingKeptRuns};
    const TKeptRuns& kept = FSession.KeptRuns();
    const int count = static_cast<int>(kept.Count());
    // Items are made anew only when runs were kept or removed: an item being renamed or
    // ticked stays.
    if (TvKeptRuns->topLevelItemCount() != count) {
        // The position has to be read before clear() deletes the items. It is -1 when nothing is
        // current or when the current item is a line below a run.
        const int current = TvKeptRuns->currentItem() && !TvKeptRuns->currentItem()->parent()
                                ? TvKeptRuns->indexOfTopLevelItem(TvKeptRuns->currentItem())
                                : -1;
        TvKeptRuns->clear();
        for (int i = 0; i < count; ++i) {
            auto* item = new QTreeWidgetItem(TvKeptRuns);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
                           Qt::ItemIsUserCheckable);
            item->setData(0, KeptIndexRole, i);
        }
        // The current row is kept where it can be: with row 2 current and three runs cut to two,
        // min(2, 1) picks row 1. Without an earlier row the last run becomes current.
        if (count > 0)
            TvKeptRuns->setCurrentItem(
                TvKeptRuns->topLevelItem(current < 0 ? count - 1 : std::min(current, count - 1)));
    }
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const TKeptRun& run = kept.At(index);
        QTreeWidgetItem* item = TvKeptRuns->topLevelItem(i);
        // All items are written on every fill, not just the changed one, because renaming the
        // first run alters the texts of the others.
        item->setText(0, ToQString(run.Name));
        item->setCheckState(0, run.Shown ? Qt::Checked : Qt::Unchecked);
        item->setData(0, Qt::AccessibleTextRole, KeptRunText(index));
        item->setToolTip(0, KeptRunText(index));
        // Below the run: what differs from the first kept run, one line each.
        QStringList lines;
        if (i > 0) {
            for (const TRunDifference& d : kept.Differences(FSession.State(), index))
                lines << ToQString(d.Text());
            if (lines.isEmpty())
                lines << QStringLiteral("no difference from ") + ToQString(kept.At(0).Name);
        }
        // What changed in its inputs since it ran comes first.
        if (!run.Note.empty()) lines.prepend(ToQString(run.Note));
        while (item->childCount() > lines.size()) delete item->takeChild(item->childCount() - 1);
        // Lines are reused by position, surplus ones having been deleted from the end above. Going
        // from one line to three rewrites the first and adds two.
        for (qsizetype k = 0; k < lines.size(); ++k) {
            QTreeWidgetItem* child = k < item->childCount() ? item->child(static_cast<int>(k))
                                                            : new QTreeWidgetItem(item);
            // Neither editable nor tickable, so a line cannot be mistaken for a run, yet it can be
            // selected for the buttons to act on its run.
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            child->setText(0, lines[k]);
            child->setToolTip(0, lines[k]);
        }
        // A run the user has folded opens again at the next fill.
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

// The signal does not say whether the name or the tick changed, so both are compared with the run
// and only a real difference goes to the session. Changes made during a fill and those of the
// lines below a run are ignored.
void TKeptRunsPanel::KeptRunChanged(QTreeWidgetItem* item) {
    if (FFillingKeptRuns || item == nullptr || item->parent() != nullptr) return;
    const auto index = static_cast<std::size_t>(item->data(0, KeptIndexRole).toInt());
    const TKeptRuns& kept = FSession.KeptRuns();
    if (index >= kept.Count()) return;
    // Tick and name are both read before the session is called: a rename can refill the list and
    // overwrite the item with the run's old tick.
    const bool shown = item->checkState(0) == Qt::Checked;
    const std::string name = ToStdString(item->text(0));
    if (!Guard([&] {
            if (name != kept.At(index).Name) FSession.RenameKeptRun(index, name);
            if (shown != kept.At(index).Shown) FSession.ShowKeptRun(index, shown);
        }))
        FillKeptRuns(); // a refused name: the item shows the run's name again
}

// Counts on the listener having added the new item by the time KeepRun returns, and on the new run
// being the last. If KeepRun throws, the current item stays as it was.
void TKeptRunsPanel::BtnKeepRunClick() {
    Guard([&] {
        FSession.KeepRun();
        TvKeptRuns->setCurrentItem(TvKeptRuns->topLevelItem(TvKeptRuns->topLevelItemCount() - 1));
    });
}

// Only opens the editor in the list; the new name reaches the session through KeptRunChanged once
// the edit is finished.
void TKeptRunsPanel::BtnRenameRunClick() {
    QTreeWidgetItem* item = TvKeptRuns->currentItem();
    if (item != nullptr && item->parent() != nullptr) item = item->parent();
    if (item == nullptr) return;
    TvKeptRuns->setFocus();
    TvKeptRuns->setCurrentItem(item);
    TvKeptRuns->editItem(item, 0);
}

// Serves both the button and the Delete key. The index is taken from the item at the start, and
// the item is not touched after the removal, since the refill deletes it.
void TKeptRunsPanel::BtnRemoveRunClick() {
    QTreeWidgetItem* item = TvKeptRuns->currentItem();
    if (item != nullptr && item->parent() != nullptr) item = item->parent();
    if (item == nullptr) return;
    const auto index = static_cast<std::size_t>(item->data(0, KeptIndexRole).toInt());
    Guard([&] {
        const QString name = ToQString(FSession.KeptRuns().At(index).Name);
        if (FDialogs.Message(this, TMsgKind::Confirmation,
                             QStringLiteral("Remove the kept run \"%1\"?").arg(name),
                             TMsgButtons::YesNo) != TMsgResult::Yes)
            return;
        FSession.RemoveKeptRun(index);
    });
}

} // namespace orvane
