/*
 * Fills a searchable list with the parameters and initial states of a model and keeps a table of
 * the ones chosen for fitting, with bounds and a scale for each. Every way of choosing, from Enter
 * in the search box to restoring saved text, ends in AddSymbol, which looks the symbol up in
 * FState and appends a complete row. The table itself is the store of the choice: the methods read
 * its cells back by column and have no second list to keep in step. Parameters turns the rows into
 * fit parameters and raises EOptionError for a bound that isn't a number, while ChosenText and
 * SetChosenText carry the rows as text.
 */
#include "analysiswindows/fitparameterpanel.h"

#include "model/numtext.h"
#include "run/runoptions.h"
#include "ui/uiutil.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace orvane {

namespace {

// The list shows symbol, name and kind as one text, so the bare symbol is stored under this role
// for the handlers to look up.
constexpr int SymbolRole = Qt::UserRole;

// Shared by the tooltips, the Current column and the default bounds. The default bounds become
// cell text here and are parsed again in Parameters, so a fit gets the bound as written, not the
// full double.
QString ValueText(double value) {
    return NumberText(value, 6);
}

// Takes the copy key of a table before the table's own handling (which copies one cell)
// and copies the whole table.
class TCopyFilter : public QObject {
public:
    // The table is also the filter's parent, so the filter is deleted with it and FTable can't
    // outlive its table.
    explicit TCopyFilter(QTableWidget* table) : QObject(table), FTable(table) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Qt first sends ShortcutOverride to ask whether the widget wants the key. Accepting
            // it makes the key arrive as a KeyPress instead of setting off a shortcut elsewhere in
            // the window. The clipboard is written on the KeyPress alone, so one keystroke copies
            // once.
            if (key->matches(QKeySequence::Copy)) {
                if (event->type() == QEvent::KeyPress)
                    QGuiApplication::clipboard()->setText(TableText(FTable));
                event->accept();
                // Returning true ends the handling here; otherwise the table would go on to its
                // own copy and replace the clipboard text with one cell.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTableWidget* FTable;
};

} // namespace

// Gives the header line and then the rows, with cells split by tabs and each line ended by a
// newline, which spreadsheets paste as a grid. A missing header or cell becomes an empty text, so
// the later columns stay in place.
QString TableText(const QTableWidget* table) {
    QStringList lines;
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* h = table->horizontalHeaderItem(c);
        cells << (h ? h->text() : QString());
    }
    lines << cells.join('\t');
    for (int r = 0; r < table->rowCount(); ++r) {
        cells.clear();
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            // A checkable cell such as the one under Log scale has no text of its own, so its
            // state is written as yes or no.
            if (item && (item->flags() & Qt::ItemIsUserCheckable))
                cells << (item->checkState() == Qt::Checked ? QStringLiteral("yes")
                                                            : QStringLiteral("no"));
            else
                cells << (item ? item->text() : QString());
        }
        lines << cells.join('\t');
    }
    return lines.join('\n') + '\n';
}

// The copy takes in the whole table whatever is selected.
void CopyWholeTable(QTableWidget* table) {
    table->installEventFilter(new TCopyFilter(table));
}

// Proposes half and double the value, ordered by size because doubling a negative value gives the
// lower bound: 4 gives 2 and 8, while -4 gives -8 and -2. Zero would give an empty range and a
// non-finite value no usable one, so both return empty texts.
std::pair<QString, QString> DefaultBounds(double value) {
    if (value == 0.0 || !std::isfinite(value)) return {};
    const double a = value / 2.0;
    const double b = value * 2.0;
    return {ValueText(std::min(a, b)), ValueText(std::max(a, b))};
}

TFitParameterPanel::TFitParameterPanel(const TModelState& state, const QString& chosenCaption,
                                       QWidget* parent)
    : QWidget(parent), FState(state) {
    setObjectName(QStringLiteral("PnlFitParameters"));
    LblSearch = new QLabel(QStringLiteral("Sea&rch parameters and states:"), this);
    EdSearch = new QLineEdit(this);
    EdSearch->setObjectName(QStringLiteral("EdSearch"));
    EdSearch->setPlaceholderText(QStringLiteral("symbol or name"));
    EdSearch->setClearButtonEnabled(true);
    SetBuddy(LblSearch, EdSearch);
    LbxCandidates = new QListWidget(this);
    LbxCandidates->setObjectName(QStringLiteral("LbxCandidates"));
    LbxCandidates->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SetAccessibleName(LbxCandidates, QStringLiteral("Parameters and states"));
    BtnAdd = new QPushButton(QStringLiteral("&Add"), this);
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    NameByCaption(BtnAdd);
    BtnRemove = new QPushButton(QStringLiteral("Re&move"), this);
    BtnRemove->setObjectName(QStringLiteral("BtnRemove"));
    NameByCaption(BtnRemove);
    LblChosen = new QLabel(chosenCaption, this);
    SgChosen = new QTableWidget(0, colCount, this);
    SgChosen->setObjectName(QStringLiteral("SgChosen"));
    SgChosen->setHorizontalHeaderLabels({QStringLiteral("Symbol"), QStringLiteral("Name"),
                                         QStringLiteral("Current"), QStringLiteral("Low"),
                                         QStringLiteral("High"), QStringLiteral("Log scale")});
    SgChosen->verticalHeader()->hide();
    SgChosen->horizontalHeader()->setStretchLastSection(false);
    SgChosen->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call that sets the mode of all columns, which would otherwise undo the
    // stretch of this one.
    SgChosen->horizontalHeader()->setSectionResizeMode(colName, QHeaderView::Stretch);
    SgChosen->horizontalHeader()->setMinimumSectionSize(60);
    SgChosen->setSelectionBehavior(QAbstractItemView::SelectRows);
    SetBuddy(LblChosen, SgChosen);

    const TModelDef& def = state.ModelDef;
    std::set<std::string> listed;
    const auto add = [&](const std::string& symbol, const std::string& name, double value,
                         const char* kind) {
        if (!listed.insert(symbol).second) return; // a state hidden by a parameter's symbol
        auto* item =
            new QListWidgetItem(ToQString(symbol) + QStringLiteral(" \u2014 ") + ToQString(name) +
                                    QStringLiteral(" (") + QString::fromLatin1(kind) + ')',
                                LbxCandidates);
        item->setData(SymbolRole, ToQString(symbol));
        item->setToolTip(QStringLiteral("Current value ") + ValueText(value));
    };
    // Parameters go in before states because the first entry with a symbol wins. Both arrays are
    // read from index 1 up to and including the count.
    for (int i = 1; i <= def.NumParam; ++i)
        add(state.Par[i].Symbol, state.Par[i].Name, state.Par[i].Value, "parameter");
    for (int i = 1; i <= def.NumState; ++i)
        add(state.Stat[i].Symbol, state.Stat[i].Name, state.Stat[i].Value, "initial state");

    auto* left = new QVBoxLayout;
    left->addWidget(LblSearch);
    left->addWidget(EdSearch);
    left->addWidget(LbxCandidates, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnAdd);
    buttons->addWidget(BtnRemove);
    buttons->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(LblChosen);
    right->addWidget(SgChosen, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(left, 2);
    layout->addLayout(buttons);
    layout->addLayout(right, 3);

    connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& t) { Filter(t); });
    connect(EdSearch, &QLineEdit::returnPressed, this, [this] {
        // Enter adds the only match, or the one selected.
        QListWidgetItem* only = nullptr;
        int shown = 0;
        for (int i = 0; i < LbxCandidates->count(); ++i)
            if (!LbxCandidates->item(i)->isHidden()) {
                ++shown;
                only = LbxCandidates->item(i);
            }
        // With exactly one visible entry nothing has to be selected. With none visible,
        // AddSelected adds nothing, since it passes over hidden entries.
        if (shown == 1) {
            AddSymbol(only->data(SymbolRole).toString());
        } else {
            AddSelected();
        }
    });
    connect(LbxCandidates, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { AddSymbol(item->data(SymbolRole).toString()); });
    connect(BtnAdd, &QPushButton::clicked, this, [this] { AddSelected(); });
    connect(BtnRemove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    setTabOrder(EdSearch, LbxCandidates);
    setTabOrder(LbxCandidates, BtnAdd);
    setTabOrder(BtnAdd, BtnRemove);
    setTabOrder(BtnRemove, SgChosen);
}

// Matches anywhere in the shown text, including the kind, so "initial" leaves the states as well
// as any name containing it. Entries are hidden rather than removed, so clearing the search brings
// them all back.
void TFitParameterPanel::Filter(const QString& text) {
    const QString wanted = text.trimmed();
    for (int i = 0; i < LbxCandidates->count(); ++i) {
        QListWidgetItem* item = LbxCandidates->item(i);
        item->setHidden(!wanted.isEmpty() && !item->text().contains(wanted, Qt::CaseInsensitive));
    }
}

// Returns false and leaves the table alone when the symbol is already chosen or isn't found in
// FState. On success the row is always the last one, which SetChosenText relies on.
bool TFitParameterPanel::AddSymbol(const QString& symbol) {
    if (Symbols().contains(symbol)) return false;
    const auto target = FindValueTarget(FState, ToStdString(symbol));
    if (!target) return false;
    const double value = TargetValue(FState, *target);
    const int row = SgChosen->rowCount();
    SgChosen->insertRow(row);
    const auto fixed = [](const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        return item;
    };
    // All six cells must be filled, because the other methods use the items of a row without
    // testing for null. The table takes ownership of them.
    SgChosen->setItem(row, colSymbol, fixed(symbol));
    SgChosen->setItem(row, colName, fixed(ToQString(target->Name)));
    SgChosen->setItem(row, colCurrent, fixed(ValueText(value)));
    const auto [low, high] = DefaultBounds(value);
    // For a current value of zero both cells start empty and wait for the user's bounds.
    SgChosen->setItem(row, colLow, new QTableWidgetItem(low));
    SgChosen->setItem(row, colHigh, new QTableWidgetItem(high));
    auto* log = new QTableWidgetItem;
    // The cell can be ticked but not typed in.
    log->setFlags((log->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    log->setCheckState(Qt::Unchecked);
    SgChosen->setItem(row, colLog, log);
    return true;
}

// Writes one line per row: symbol, low, high and scale, split by tabs. Bounds are stored as typed,
// even when empty or not yet valid, so an unfinished choice survives a save.
QString TFitParameterPanel::ChosenText() const {
    QStringList lines;
    for (int row = 0; row < SgChosen->rowCount(); ++row)
        lines << QStringList{SgChosen->item(row, colSymbol)->text(),
                             SgChosen->item(row, colLow)->text(),
                             SgChosen->item(row, colHigh)->text(),
                             SgChosen->item(row, colLog)->checkState() == Qt::Checked
                                 ? QStringLiteral("log")
                                 : QStringLiteral("linear")}
                     .join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n'));
}

// Replaces the whole choice. A line without four fields, with an unknown symbol or repeating an
// earlier symbol is skipped and the rest still load. Empty bounds keep their place: a symbol
// followed by three tabs and "linear" still splits into four fields.
void TFitParameterPanel::SetChosenText(const QString& text) {
    SgChosen->setRowCount(0);
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() != 4 || !AddSymbol(f[0])) continue;
        const int row = SgChosen->rowCount() - 1;
        // The stored bounds overwrite the defaults that AddSymbol has just put in.
        SgChosen->item(row, colLow)->setText(f[1]);
        SgChosen->item(row, colHigh)->setText(f[2]);
        SgChosen->item(row, colLog)
            ->setCheckState(f[3] == QLatin1String("log") ? Qt::Checked : Qt::Unchecked);
    }
}

void TFitParameterPanel::AddSelected() {
    // An entry selected before the search text changed may now be hidden; it is skipped so that
    // nothing out of sight is added.
    for (QListWidgetItem* item : LbxCandidates->selectedItems())
        if (!item->isHidden()) AddSymbol(item->data(SymbolRole).toString());
}

void TFitParameterPanel::RemoveSelected() {
    // Rows are removed from the bottom up, since each removal shifts the rows below it. With rows
    // 1 and 3, removing 1 first would turn the old row 3 into row 2, and the old row 4 would go
    // instead. The set also folds the several selected cells of a row into one entry.
    std::set<int, std::greater<>> rows;
    for (const QTableWidgetItem* item : SgChosen->selectedItems()) rows.insert(item->row());
    if (rows.empty() && SgChosen->currentRow() >= 0) rows.insert(SgChosen->currentRow());
    for (int row : rows) SgChosen->removeRow(row);
}

// Rereads the values from FState into the Current column. Bounds stay as they are, even if the new
// value lies outside them, and a symbol no longer found keeps its old text.
void TFitParameterPanel::RefreshCurrent() {
    for (int row = 0; row < SgChosen->rowCount(); ++row) {
        const auto target =
            FindValueTarget(FState, ToStdString(SgChosen->item(row, colSymbol)->text()));
        if (target)
            SgChosen->item(row, colCurrent)->setText(ValueText(TargetValue(FState, *target)));
    }
}

QStringList TFitParameterPanel::Symbols() const {
    QStringList symbols;
    for (int row = 0; row < SgChosen->rowCount(); ++row)
        symbols << SgChosen->item(row, colSymbol)->text();
    return symbols;
}

// Returns the fit parameters in row order. The first bad bound raises EOptionError, so the caller
// gets a full list or none.
std::vector<TFitParameter> TFitParameterPanel::Parameters(bool rangeNeeded) const {
    std::vector<TFitParameter> parameters;
    const std::string option = OptionName(TOptionNaming::Window, "fit");
    for (int row = 0; row < SgChosen->rowCount(); ++row) {
        const std::string symbol = ToStdString(SgChosen->item(row, colSymbol)->text());
        const QString lowText = SgChosen->item(row, colLow)->text().trimmed();
        const QString highText = SgChosen->item(row, colHigh)->text().trimmed();
        const bool log = SgChosen->item(row, colLog)->checkState() == Qt::Checked;
        // Without a needed range, a row with both bounds empty is taken by its symbol alone and
        // its log tick isn't read. A row with one bound filled goes on to the number checks.
        if (!rangeNeeded && lowText.isEmpty() && highText.isEmpty()) {
            parameters.push_back(ParseFitParameter(symbol, FState, TOptionNaming::Window, false));
            continue;
        }
        const auto number = [&](const QString& text, const char* bound) {
            double value = 0.0;
            // Text that parses to infinity or NaN is refused like text that doesn't parse. The
            // message names the symbol, the bound and the text as typed.
            if (!TryStrToFloat(ToStdString(text), value) || !std::isfinite(value))
                throw EOptionError(option + " " + symbol + ": " + bound + " must be a number: \"" +
                                   ToStdString(text) + "\"");
            return value;
        };
        const double low = number(lowText, "Low");
        const double high = number(highText, "High");
        parameters.push_back(MakeFitParameter(
            FState, symbol, low, high, log ? TScale::Log : TScale::Linear, TOptionNaming::Window));
    }
    return parameters;
}

void TFitParameterPanel::SetLocked(bool locked) {
    for (QWidget* w : {static_cast<QWidget*>(BtnAdd), static_cast<QWidget*>(BtnRemove)})
        w->setEnabled(!locked);
    SgChosen->setEditTriggers(locked ? QAbstractItemView::NoEditTriggers
                                     : (QAbstractItemView::DoubleClicked |
                                        QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed));
    // The edit triggers govern typing only; a check box still toggles while its item is enabled,
    // so that flag is switched for each row. The tick itself is kept.
    for (int row = 0; row < SgChosen->rowCount(); ++row) {
        QTableWidgetItem* log = SgChosen->item(row, colLog);
        log->setFlags(locked ? (log->flags() & ~Qt::ItemIsEnabled)
                             : (log->flags() | Qt::ItemIsEnabled));
    }
}

} // namespace orvane
