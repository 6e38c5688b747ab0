/*
 * Shows the model's states or processes in one grid: the model object maps program state to cells,
 * the dialog decides when edits are kept. Opening in either mode takes a snapshot of Stat and
 * resets the model. Typed values wait in the model's FEdits until OK converts and stores them,
 * while ticked marks go to the session at once, so Cancel hands the snapshot back in state mode.
 * Closing clears the grid, finishes the dialog and then returns the window to its home parent,
 * since process mode may have given it to another owner.
 */
#include "editors/statewindow.h"

#include "ui/uiutil.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace orvane {

namespace {

const std::array<const char*, 6> Titles = {"HoldConstant?", "Reset?",         "Variable Symbol",
                                           "Variable Name", "Variable Value", "Variable Units"};

QString TrueFalse(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    NameByCaption(button);
    return button;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------

TDataGridModel::TDataGridModel(const TModelState& state, QObject* parent)
    : QAbstractTableModel(parent), FState(state) {}

// The reset makes the view ask again for the row and column counts, which differ by mode. Typed
// texts are keyed by row number alone, so an old text for state 3 would otherwise reappear at the
// next opening.
void TDataGridModel::SetMode(TMode mode) {
    beginResetModel();
    FMode = mode;
    FEdits.Clear();
    endResetModel();
}

// Process mode hides the two flag columns, so table column 2 is window column 4, the value; in the
// other modes the numbers are equal.
int TDataGridModel::WindowColumn(int column) const {
    return FMode == TMode::Processes ? column + 2 : column;
}

// Inverse of WindowColumn: in process mode 4 gives 2, while 0 and 1 give -1 because they have no
// table column.
int TDataGridModel::TableColumn(int windowColumn) const {
    if (FMode != TMode::Processes) return windowColumn;
    return windowColumn < 2 ? -1 : windowColumn - 2;
}

// Unlike SetMode this keeps the typed texts and resets nothing in the view. With no rows the lower
// corner would be index(-1, ...), which is invalid.
void TDataGridModel::Refresh() {
    if (rowCount() == 0) return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int TDataGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    switch (FMode) {
    case TMode::States:
        return FState.ModelDef.NumState;
    case TMode::Processes:
        return FState.ModelDef.NumProcess;
    case TMode::Cleared:
        break;
    }
    return 2;
}

int TDataGridModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return FMode == TMode::Processes ? 4 : 6;
}

bool TDataGridModel::Grey(int windowColumn) const {
    return FMode != TMode::States || windowColumn != ValueColumn;
}

QVariant TDataGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int column = WindowColumn(index.column());
    const int i = index.row() + 1;
    if (role == Qt::BackgroundRole)
        return Grey(column) ? QVariant(QBrush(ScrollBarGrey)) : QVariant();
    const bool text = role == Qt::DisplayRole || role == Qt::EditRole;
    if (FMode == TMode::States) {
        const TStateVariable& s = FState.Stat[i];
        if (column < 2) {
            const bool ticked = column == 0 ? s.HoldConstant : s.Reset;
            if (role == Qt::CheckStateRole) return ticked ? Qt::Checked : Qt::Unchecked;
            if (text) return TrueFalse(ticked);
            return {};
        }
        if (!text) return {};
        switch (column) {
        case 2:
            return ToQString(s.Symbol);
        case 3:
            return ToQString(s.Name);
        case 4:
            // A typed text takes precedence over the stored value, even when it is not a number,
            // so the user sees it unchanged until OK converts it.
            return FEdits.Has(i) ? FEdits.Text(i) : NumberText(s.Value);
        default:
            return ToQString(s.Units);
        }
    }
    if (FMode == TMode::Processes && text) {
        const TProcessVariable& p = FState.Proc[i];
        switch (column) {
        case 2:
            return ToQString(p.Symbol);
        case 3:
            return ToQString(p.Name);
        case 4:
            return NumberText(p.Value);
        default:
            return ToQString(p.Units);
        }
    }
    return text ? QString() : QVariant();
}

QVariant TDataGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const int column = WindowColumn(section);
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(Titles[static_cast<std::size_t>(column)]);
    if (role == Qt::BackgroundRole && Grey(column)) return QBrush(ScrollBarGrey);
    return {};
}

Qt::ItemFlags TDataGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FMode != TMode::States) return flags;
    const int column = WindowColumn(index.column());
    if (column < 2) flags |= Qt::ItemIsUserCheckable;
    if (column == ValueColumn) flags |= Qt::ItemIsEditable;
    return flags;
}

// A tick goes straight through the callback to the session; a typed text is only kept in FEdits
// under its state number. SaveStates checks later that the texts are numbers.
bool TDataGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || FMode != TMode::States) return false;
    const int column = WindowColumn(index.column());
    const int i = index.row() + 1;
    if (column < 2 && role == Qt::CheckStateRole) {
        if (CheckboxToggled) CheckboxToggled(column, i, value.toInt() == Qt::Checked);
    } else if (column == ValueColumn && role == Qt::EditRole) {
        FEdits.Set(i, value.toString());
    } else {
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

// ---------------------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------------------

TDataForm::TDataForm(TAppContext& app, QWidget* home)
    : QDialog(home), FApp(app), FSession(app.Session), FState(app.Session.State()), FHome(home),
      FModel(new TDataGridModel(app.Session.State(), this)),
      FTempState(std::make_unique<StateArray>()) {
    setObjectName(QStringLiteral("DataForm"));
    QFont arial = font();
    arial.setFamily(QStringLiteral("Arial"));
    setFont(arial);

    PnlTop = new QWidget(this);
    PnlTop->setObjectName(QStringLiteral("PnlTop"));
    PnlTop->setFixedHeight(49);
    BtnOK = NewButton(PnlTop, "BtnOK", "&OK");
    BtnOK->setDefault(true);
    BtnCancel = NewButton(PnlTop, "BtnCancel", "&Cancel");
    // Without this, Cancel would become the default button while it has the focus, and Enter would
    // press it instead of OK.
    BtnCancel->setAutoDefault(false);
    for (QPushButton* b : {BtnOK, BtnCancel}) b->setGeometry(0, 11, 90, 27);
    BtnOK->move(380, 11);
    BtnCancel->move(480, 11);

    StringGrid1 = new TGridView(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setModel(FModel);
    StringGrid1->horizontalHeader()->setDefaultSectionSize(150);
    StringGrid1->Delegate()->FocusColour = Qt::red;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PnlTop);
    layout->addWidget(StringGrid1, 1);
    resize(733, 300);

    connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
    FModel->CheckboxToggled = [this](int column, int row, bool checked) {
        StringGrid1CheckboxToggled(column, row, checked);
    };
    FormCreate();
}

void TDataForm::FormCreate() {
    FModel->SetMode(TDataGridModel::TMode::Cleared);
    StringGrid1->setAccessibleName(QStringLiteral("State Variables"));
}

// setParent hides a window, so one that was visible is shown again. Callers that want it to stay
// hidden must hide or finish it first, as FillStates and the button handlers do.
void TDataForm::ReturnHome() {
    if (parentWidget() == FHome) return;
    const bool shown = isVisible();
    setParent(FHome, windowFlags());
    if (shown) show();
}

void TDataForm::FitColumns() {
    // Every column is at least 150 pixels wide and wide enough for its texts.
    QHeaderView* header = StringGrid1->horizontalHeader();
    // In state mode columns 0 and 1 are the flags, which get a fixed 150 pixels; only the columns
    // after them are measured.
    const int first = FModel->Mode() == TDataGridModel::TMode::States ? 2 : 0;
    for (int c = first; c < FModel->columnCount(); ++c)
        header->resizeSection(c, std::max(150, StringGrid1->ContentWidth(c)));
    for (int c = 0; c < first; ++c) header->resizeSection(c, 150);
    StringGrid1->FillWidth();
}

void TDataForm::ShowStates() {
    Guarded(FApp.Dialogs, FHome, [&] {
        FillStates();
        CentreOver(this, FHome);
        KeepOnWorkArea(this);
        StringGrid1->setFocus();
        exec();
    });
}

void TDataForm::FillStates() {
    // The window may still be open from process mode. It must be hidden before ReturnHome, which
    // would otherwise show it again, and before exec(), because a change of modality takes effect
    // only on a hidden window.
    if (isVisible()) hide();
    ReturnHome();
    *FTempState = FState.Stat;
    setWindowTitle(QStringLiteral("State Variables"));
    DataShowing = TDataType::dtState;
    FModel->SetMode(TDataGridModel::TMode::States);
    StringGrid1->setAccessibleName(QStringLiteral("State Variables"));
    FitColumns();
    StringGrid1->ScrollHome();
    StringGrid1->SetCurrentCell(0, 1);
    BtnOK->setVisible(true);
    BtnOK->setEnabled(true);
    BtnCancel->setText(QStringLiteral("&Cancel"));
    NameByCaption(BtnCancel);
    BtnCancel->move(480, BtnCancel->y());
}

void TDataForm::ShowProcess(QWidget* owner) {
    // Passing the window flags keeps it a separate window; setParent alone would embed it in the
    // owner. It also hides the window, which show() below undoes.
    if (owner && parentWidget() != owner) setParent(owner, windowFlags());
    *FTempState = FState.Stat;
    setWindowTitle(QStringLiteral("Process Variables"));
    DataShowing = TDataType::dtProcess;
    FModel->SetMode(TDataGridModel::TMode::Processes);
    StringGrid1->setAccessibleName(QStringLiteral("Process Variables"));
    UpdateProcess();
    StringGrid1->ScrollHome();
    StringGrid1->SetCurrentCell(0, 0);
    BtnOK->setVisible(false);
    BtnOK->setEnabled(false);
    BtnCancel->setText(QStringLiteral("&Close"));
    NameByCaption(BtnCancel);
    BtnCancel->move(20, BtnCancel->y());
    PlaceBeside(owner ? owner : FHome);
    show();
    KeepOnWorkArea(this);
    raise();
}

void TDataForm::PlaceBeside(QWidget* owner) {
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!owner || !owner->isVisible() || !screen) {
        CentreOver(this, FHome);
        return;
    }
    const QRect work = screen->availableGeometry();
    const QRect o = owner->frameGeometry();
    const QSize size = frameGeometry().size();
    // Right of the owner, left of it, below it or above it: the first place on the screen.
    const QPoint places[] = {{o.right() + 1, o.top()},
                             {o.left() - size.width(), o.top()},
                             {o.left(), o.bottom() + 1},
                             {o.left(), o.top() - size.height()}};
    for (const QPoint& place : places) {
        if (work.contains(QRect(place, size))) {
            move(place);
            return;
        }
    }
    // No place fits, so the right side is used, pushed back onto the work area. With x from 0 to
    // 1919, a width of 733 and an owner ending at 1500, x is min(1501, 1187) = 1187. The outer max
    // keeps the left edge visible when the window is wider than the screen.
    move(std::max(work.left(), std::min(o.right() + 1, work.right() - size.width() + 1)),
         std::max(work.top(), o.top()));
}

void TDataForm::UpdateProcess() {
    FModel->Refresh();
    if (FModel->Mode() == TDataGridModel::TMode::Processes) {
        QHeaderView* header = StringGrid1->horizontalHeader();
        const int value = FModel->TableColumn(TDataGridModel::ValueColumn);
        // This step only widens the value column, so shorter new values do not shrink it.
        header->resizeSection(
            value, std::max(header->sectionSize(value), StringGrid1->ContentWidth(value)));
        if (header->count() > 0 && header->sectionSize(0) < 150) FitColumns();
    }
}

bool TDataForm::SaveStates() {
    // Every typed value is converted before any is stored; every text that is not a number
    // is named in one message, and the cell cursor goes to the first.
    const TValueEdits::TConverted typed = FModel->Edits().Convert([this](int row) {
        const TStateVariable& v = FState.Stat[row];
        return ToQString(v.Symbol) + QStringLiteral(" (") + ToQString(v.Name) + QLatin1Char(')');
    });
    if (!typed.Problems.isEmpty()) {
        FApp.Dialogs.ReportError(this, TValueEdits::ProblemsMessage(typed.Problems));
        // FirstBadRow is a state number from 1, so state 3 is grid row 2.
        StringGrid1->SetCurrentCell(typed.FirstBadRow - 1,
                                    FModel->TableColumn(TDataGridModel::ValueColumn));
        StringGrid1->setFocus();
        return false;
    }
    FSession.StoreStateValues(typed.Values);
    return true;
}

void TDataForm::ClearGrid() {
    FModel->SetMode(TDataGridModel::TMode::Cleared);
}

void TDataForm::BtnOKClick() {
    // An open cell editor has to hand over its text first, because SaveStates reads only what has
    // reached FEdits.
    StringGrid1->CommitEdit();
    if (DataShowing == TDataType::dtState) {
        // On a bad value the window stays open with the typed texts and the snapshot intact.
        if (!SaveStates()) return;
        FSession.AcceptStateEdit(*FTempState);
    }
    ClearGrid();
    done(QDialog::Accepted);
    // After done() the window is hidden, so ReturnHome changes the parent without showing it
    // again.
    ReturnHome();
}

void TDataForm::BtnCancelClick() {
    // Marks were changed in the session as they were ticked, so they have to be put back from the
    // snapshot; typed texts were never stored, and ClearGrid drops them.
    if (DataShowing == TDataType::dtState) FSession.RestoreStates(*FTempState);
    ClearGrid();
    if (isVisible()) done(QDialog::Rejected);
    ReturnHome();
}

// Replaces QDialog::reject, so Escape runs the same restore as the button; done() does not call
// reject(), so there is no recursion.
void TDataForm::reject() {
    BtnCancelClick();
}

void TDataForm::StringGrid1CheckboxToggled(int column, int row, bool checked) {
    const TStateVariable& v = FState.Stat[row];
    // SetStateMarks takes both marks together, so the one not clicked is passed with its current
    // value.
    if (column == 0) FSession.SetStateMarks(row, checked, v.Reset);
    if (column == 1) FSession.SetStateMarks(row, v.HoldConstant, checked);
}

} // namespace orvane
