// The state and process variable window. In state mode it is the modal editor of the initial
// state values and of each state's hold-constant and reset marks; in process mode it is a
// read-only view of every process value (the state derivatives first) that stays open beside
// the parameter editor.
#pragma once

#include "editors/grid.h"
#include "ui/appcontext.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <memory>

class QPushButton;

namespace orvane {

// The table of the window over the program state: rows are Stat[1..NumState] in state mode
// and Proc[1..NumProcess] in process mode. Columns, in the window's numbering: 0
// "HoldConstant?" and 1 "Reset?" (state mode only), 2 symbol, 3 name, 4 value, 5 units.
// Values are read when a cell is shown; only the value texts the user typed are kept.
class TDataGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class TMode { Cleared, States, Processes };
    static constexpr int ValueColumn = 4;

    TDataGridModel(const TModelState& state, QObject* parent);

    void SetMode(TMode mode);
    TMode Mode() const { return FMode; }
    // The window's column number of a column of the table (process mode has no flag columns).
    int WindowColumn(int column) const;
    // The table's column of a window column (-1 when the mode does not show it).
    int TableColumn(int windowColumn) const;
    // The value texts the user typed, by state number.
    TValueEdits& Edits() { return FEdits; }
    // Every cell reads its value again.
    void Refresh();
    // Called when the user ticks or unticks a flag cell: window column, state number, ticked.
    std::function<void(int, int, bool)> CheckboxToggled;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    bool Grey(int windowColumn) const;

    const TModelState& FState;
    TMode FMode = TMode::Cleared;
    TValueEdits FEdits;
};

class TDataForm : public QDialog, public TStateWindowLink {
    Q_OBJECT
public:
    // `home` is the main window: the window belongs to it except while it shows processes
    // for another window.
    TDataForm(TAppContext& app, QWidget* home);

    QWidget* PnlTop;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;
    TGridView* StringGrid1;

    // The mode the window was opened in last.
    TDataType DataShowing = TDataType::dtState;

    // State mode: fills the grid with the states and shows the window modally; returns when
    // it closes.
    void ShowStates() override;
    // The part of ShowStates before the window is shown.
    void FillStates();
    // Process mode: fills the grid with the processes and shows the window without blocking,
    // beside `owner`, as a window of `owner` so that it takes input while `owner` is modal.
    void ShowProcess(QWidget* owner);
    // Shows the values of Proc again.
    void UpdateProcess();
    // Stores the typed values in Stat. Every typed value is converted first: a text that is
    // not a number is reported, the cell cursor goes to it, and nothing is stored (false).
    bool SaveStates();
    void ClearGrid();
    void BtnOKClick();
    void BtnCancelClick();
    void StringGrid1CheckboxToggled(int column, int row, bool checked);

    TDataGridModel* GridModel() const { return FModel; }
    // Gives the window back to the main window after it showed processes for another one.
    void ReturnHome();

protected:
    // Escape and the title bar's close box are Cancel.
    void reject() override;

private:
    void FormCreate();
    void FitColumns();
    void PlaceBeside(QWidget* owner);

    TAppContext& FApp;
    TSession& FSession;
    const TModelState& FState;
    QWidget* FHome;
    TDataGridModel* FModel;
    std::unique_ptr<StateArray> FTempState;
};

} // namespace orvane
