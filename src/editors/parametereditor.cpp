/*
 * Edits the model's parameter values in a table inside a modal dialog. EditParameters has
 * ShowParameters copy the current values and reload the table, then runs the dialog. Typed texts
 * wait in the table model until StoreValues converts them and hands them to the session, which
 * happens on OK and also each time the process view is updated. Since values can reach the session
 * before OK, Cancel puts the copied values back. The process view is a separate form that this
 * dialog opens and closes but does not own.
 */
#include "editors/parametereditor.h"

#include "editors/statewindow.h"
#include "files/fileio.h"
#include "model/equations.h"
#include "ui/uiutil.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

namespace orvane {

namespace {

// The order has to match the column cases of TParameterGridModel::data.
const std::array<const char*, 4> Titles = {"Parameter Symbol", "Parameter Name", "Parameter Value",
                                           "Parameter Units"};

inline constexpr const char* InvalidParameterMessage =
    "Invalid Parameter. Process values were not calculated.";

// With no auto-default button in the dialog, Enter in the search field does not press OK or
// Cancel.
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    NameByCaption(button);
    return button;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------

TParameterGridModel::TParameterGridModel(const TModelState& state, QObject* parent)
    : QAbstractTableModel(parent), FState(state) {}

// The reset makes the view ask for the row count and all cells again, which is needed when another
// model brings another number of parameters. Typed texts are dropped inside it, so the view
// rereads stored values.
void TParameterGridModel::Reload() {
    beginResetModel();
    FEdits.Clear();
    endResetModel();
}

int TParameterGridModel::rowCount(const QModelIndex& parent) const {
    // A cell has no children, so a valid parent gives 0; the same holds for the columns.
    return parent.isValid() ? 0 : FState.ModelDef.NumParam;
}

int TParameterGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant TParameterGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int column = index.column();
    // The grey marks the columns that take no input, and the grid's delegate fills such cells with
    // it.
    if (role == Qt::BackgroundRole)
        return column == ValueColumn ? QVariant() : QVariant(QBrush(ScrollBarGrey));
    // Both roles give the same text, so an editor opens with what the cell shows.
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    // Parameters are numbered from 1 and rows from 0: row 0 shows Par[1]. The typed texts are kept
    // under the parameter number too.
    const int i = index.row() + 1;
    const TParamVariable& p = FState.Par[i];
    switch (column) {
    case 0:
        return ToQString(p.Symbol);
    case 1:
        return ToQString(p.Name);
    case 2:
        // A typed text hides the stored value until the next Reload, even after it has been
        // stored, so the user keeps seeing the number as typed.
        return FEdits.Has(i) ? FEdits.Text(i) : NumberText(p.Value);
    default:
        return ToQString(p.Units);
    }
}

QVariant TParameterGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= 4) return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(Titles[static_cast<std::size_t>(section)]);
    if (role == Qt::BackgroundRole && section != ValueColumn) return QBrush(ScrollBarGrey);
    return {};
}

Qt::ItemFlags TParameterGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ValueColumn) flags |= Qt::ItemIsEditable;
    return flags;
}

// Any text is taken here, number or not; StoreValues does the checking, so the user can leave a
// cell and correct it later.
bool TParameterGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != ValueColumn || role != Qt::EditRole) return false;
    FEdits.Set(index.row() + 1, value.toString());
    emit dataChanged(index, index);
    return true;
}

// ---------------------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------------------

TFmParameter::TFmParameter(TAppContext& app, TDataForm& dataForm, QWidget* parent)
    : QDialog(parent), FApp(app), FSession(app.Session), FState(app.Session.State()),
      FDataForm(dataForm), FModel(new TParameterGridModel(app.Session.State(), this)),
      FOrigPar(std::make_unique<ParamArray>()) {
    setObjectName(QStringLiteral("FmParameter"));
    setWindowTitle(QStringLiteral("Model Parameters"));

    PnTop = new QWidget(this);
    PnTop->setObjectName(QStringLiteral("PnTop"));
    BtnProcessVar = NewButton(PnTop, "BtnProcessVar", "&Show Processes");
    // ShowParameters enables it once it finds both a parameter file and a driver file.
    BtnProcessVar->setEnabled(false);
    BtnOK = NewButton(PnTop, "BtnOK", "&OK");
    BtnCancel = NewButton(PnTop, "BtnCancel", "&Cancel");
    // Room for the longer caption "Update Processes".
    BtnProcessVar->setMinimumWidth(
        BtnProcessVar->fontMetrics().horizontalAdvance(QStringLiteral("Update Processes")) + 32);
    for (QPushButton* b : {BtnOK, BtnCancel}) b->setMinimumWidth(90);
    LblSearch = new QLabel(QStringLiteral("&Find:"), PnTop);
    LblSearch->setObjectName(QStringLiteral("LblSearch"));
    EdSearch = new QLineEdit(PnTop);
    EdSearch->setObjectName(QStringLiteral("EdSearch"));
    EdSearch->setPlaceholderText(QStringLiteral("symbol or name"));
    EdSearch->setClearButtonEnabled(true);
    EdSearch->setAccessibleDescription(
        QStringLiteral("Shows the parameters whose symbol or name holds the text"));
    LblSearch->setBuddy(EdSearch);
    auto* buttons = new QHBoxLayout(PnTop);
    buttons->setContentsMargins(8, 7, 8, 7);
    buttons->setSpacing(10);
    buttons->addWidget(BtnProcessVar);
    buttons->addWidget(LblSearch);
    buttons->addWidget(EdSearch, 1);
    buttons->addStretch(1);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);

    SgParameter = new TGridView(this);
    SgParameter->setObjectName(QStringLiteral("SgParameter"));
    SgParameter->setAccessibleName(QStringLiteral("Parameters"));
    SgParameter->setModel(FModel);
    // The columns have to be shared out anew whenever the visible area changes size; eventFilter
    // watches for that.
    SgParameter->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PnTop);
    layout->addWidget(SgParameter, 1);
    setMinimumSize(500, 50);
    resize(626, 371);

    connect(BtnProcessVar, &QPushButton::clicked, this, [this] { BtnProcessVarClick(); });
    connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
    connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& text) { Filter(text); });
    FormCreate();
}

// Hides rows in the view alone. The model keeps them, so a value typed in a row that is now hidden
// is still stored on OK. Case and outer blanks do not matter: " k " finds both "K1" and "Leak".
void TFmParameter::Filter(const QString& text) {
    const QString wanted = text.trimmed();
    for (int row = 0; row < FModel->rowCount(); ++row) {
        const TParamVariable& p = FState.Par[row + 1];
        const bool shown = wanted.isEmpty() ||
                           ToQString(p.Symbol).contains(wanted, Qt::CaseInsensitive) ||
                           ToQString(p.Name).contains(wanted, Qt::CaseInsensitive);
        SgParameter->setRowHidden(row, !shown);
    }
}

// Qt deletes a widget's children along with it, and this dialog merely refers to the process view,
// so a view still parented here has to go back first.
TFmParameter::~TFmParameter() {
    // The process view is a window of this one only while it is open beside it.
    if (FDataForm.parentWidget() == this) FDataForm.ReturnHome();
}

void TFmParameter::FormCreate() {
    KeepOnWorkArea(this);
    SgParameter->SetCurrentCell(0, TParameterGridModel::ValueColumn);
}

bool TFmParameter::EditParameters() {
    // Stays false when showing the table throws before exec is reached, so a failed start counts
    // as not accepted.
    bool accepted = false;
    QWidget* main = FApp.Links.Main ? FApp.Links.Main->MainWidget() : nullptr;
    Guarded(FApp.Dialogs, main, [&] {
        ShowParameters();
        CentreOver(this, main);
        KeepOnWorkArea(this);
        accepted = exec() == QDialog::Accepted;
    });
    return accepted;
}

// The copy of the values has to be taken before the dialog runs: it is what Cancel restores and
// what OK hands to the session. The steps after it build on each other, from new table contents to
// measured widths to stretched columns.
void TFmParameter::ShowParameters() {
    const TModelState& s = FState;
    setWindowTitle(
        QStringLiteral("Edit Parameters - File: ") +
        (s.ParamFilename.empty() ? QStringLiteral("None Specified") : ToQString(s.ParamFilename)));
    BtnProcessVar->setEnabled(!s.ParamFilename.empty() && !s.DriverFilename.empty());
    *FOrigPar = s.Par;
    // Comes before the measuring, because ContentWidth looks at the texts the model gives at that
    // moment.
    FModel->Reload();
    // Each column as wide as its texts; StretchColumns spreads any room left over them.
    FContentWidths.assign(static_cast<std::size_t>(FModel->columnCount()), 0);
    for (int c = 0; c < FModel->columnCount(); ++c)
        FContentWidths[static_cast<std::size_t>(c)] = SgParameter->ContentWidth(c);
    StretchColumns();
    SgParameter->ScrollHome();
    SgParameter->SetCurrentCell(0, TParameterGridModel::ValueColumn);
}

void TFmParameter::StretchColumns() {
    // The grid can be resized before ShowParameters has measured anything.
    if (FContentWidths.empty()) return;
    // Widths of 100, 200, 100 and 100 make 500. In a view of 751 the first three become 150, 300
    // and 150 after rounding down, and the last takes 751 - 600 = 151. When the total is not below
    // the room, each column keeps its measured width.
    const int total = std::accumulate(FContentWidths.begin(), FContentWidths.end(), 0);
    const int room = SgParameter->viewport()->width();
    QHeaderView* header = SgParameter->horizontalHeader();
    int given = 0;
    for (std::size_t c = 0; c < FContentWidths.size(); ++c) {
        int width = FContentWidths[c];
        if (total < room) {
            // The room left over is shared in proportion to the widths; the last column
            // takes what rounding leaves.
            width = c + 1 < FContentWidths.size()
                        ? static_cast<int>(static_cast<long long>(room) * width / total)
                        : room - given;
        }
        header->resizeSection(static_cast<int>(c), width);
        given += width;
    }
}

bool TFmParameter::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on in either case, so the grid still handles its own resize.
    if (watched == SgParameter->viewport() && event->type() == QEvent::Resize) StretchColumns();
    return QDialog::eventFilter(watched, event);
}

// Returns false with nothing stored when a single text fails. The typed texts stay in the model
// either way, so the user can correct the bad ones without typing the rest again.
bool TFmParameter::StoreValues() {
    // Every typed value is converted before any is stored; every text that is not a number
    // is named in one message, and the cell cursor goes to the first.
    const TValueEdits::TConverted typed = FModel->Edits().Convert([this](int row) {
        const TParamVariable& p = FState.Par[row];
        return ToQString(p.Symbol) + QStringLiteral(" (") + ToQString(p.Name) + QLatin1Char(')');
    });
    if (!typed.Problems.isEmpty()) {
        FApp.Dialogs.ReportError(this, TValueEdits::ProblemsMessage(typed.Problems));
        // FirstBadRow is a parameter number, so parameter 3 is row 2 of the table.
        SgParameter->SetCurrentCell(typed.FirstBadRow - 1, TParameterGridModel::ValueColumn);
        SgParameter->setFocus();
        return false;
    }
    // Holds just the cells the user changed; with none typed the list is empty.
    FSession.StoreParameterValues(typed.Values);
    return true;
}

void TFmParameter::UpdateProcessWindow() {
    // A cell still being edited has not reached the model yet, and its text would be missing from
    // the calculation.
    SgParameter->CommitEdit();
    // The user has already been told which values are wrong, so the process view is left as it
    // was.
    if (!StoreValues()) return;
    bool calculated = false;
    try {
        // The second argument is a callback through which a missing driver file is reported over
        // this dialog.
        FSession.Evaluate(FState.CalTime, [this] {
            FApp.Dialogs.Message(this, TMsgKind::Error,
                                 QString::fromLatin1(DriverFileMissingMessage), TMsgButtons::OK);
        });
        calculated = true;
    } catch (...) {
        // Whatever failed, the user sees the one warning below.
    }
    if (!calculated) FApp.Dialogs.Warn(this, QString::fromLatin1(InvalidParameterMessage));
    // Runs after a failed calculation too, once the warning has been closed.
    FDataForm.UpdateProcess();
}

void TFmParameter::BtnProcessVarClick() {
    Guarded(FApp.Dialogs, this, [&] {
        // The first click opens the view and changes the caption; later clicks go straight to the
        // update. The view is opened before the values are checked, so it is there even when a
        // typed value is refused.
        if (!FDataForm.isVisible()) {
            FDataForm.ShowProcess(this);
            SetProcessCaption("&Update Processes");
        }
        UpdateProcessWindow();
    });
}

void TFmParameter::SetProcessCaption(const char* caption) {
    BtnProcessVar->setText(QString::fromUtf8(caption));
    // Repeated for the new caption, as NewButton did it for the first one.
    NameByCaption(BtnProcessVar);
}

// The data form can show other data than processes; then it is left open.
void TFmParameter::CloseProcessView() {
    if (FDataForm.isVisible() && FDataForm.DataShowing == TDataType::dtProcess)
        FDataForm.BtnCancelClick();
}

void TFmParameter::BtnOKClick() {
    SgParameter->CommitEdit();
    // A bad value keeps the dialog open, with the caption and the process view unchanged.
    if (!StoreValues()) return;
    SetProcessCaption("&Show Processes");
    CloseProcessView();
    // Comes after StoreValues, so the session already holds the new values when it receives the
    // ones from before the edit.
    FSession.AcceptParameterEdit(*FOrigPar);
    done(QDialog::Accepted);
}

void TFmParameter::BtnCancelClick() {
    // Needed even though OK was not pressed, because BtnProcessVarClick may have stored typed
    // values. Texts not yet stored need no undoing; the next Reload drops them.
    FSession.RestoreParameters(*FOrigPar);
    SetProcessCaption("&Show Processes");
    CloseProcessView();
    done(QDialog::Rejected);
}

// Escape and the close box arrive here. The base class would close the dialog without restoring
// the parameters or closing the process view.
void TFmParameter::reject() {
    BtnCancelClick();
}

} // namespace orvane
