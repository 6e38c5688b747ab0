// The parameter editor: every model parameter in a grid whose value column can be edited,
// and the process values computed with the edited parameters, the current states and the
// drivers at one time, shown in the process view beside it.
#pragma once

#include "editors/grid.h"
#include "ui/appcontext.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane {

class TDataForm;

// The table of the editor over Par[1..NumParam]: symbol, name, value and units. Values are
// read when a cell is shown; only the value texts the user typed are kept.
class TParameterGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ValueColumn = 2;

    TParameterGridModel(const TModelState& state, QObject* parent);

    // Shows Par as it is now, without typed texts.
    void Reload();
    TValueEdits& Edits() { return FEdits; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    const TModelState& FState;
    TValueEdits FEdits;
};

class TFmParameter : public QDialog, public TParameterEditorLink {
    Q_OBJECT
public:
    TFmParameter(TAppContext& app, TDataForm& dataForm, QWidget* parent);
    ~TFmParameter() override;

    QWidget* PnTop;
    QPushButton* BtnProcessVar;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;
    // Shows only the rows whose symbol or name holds the text typed (any case).
    QLabel* LblSearch;
    QLineEdit* EdSearch;
    TGridView* SgParameter;

    // ShowParameters, then the window modally; true when it was closed with OK.
    bool EditParameters() override;
    // Caption, the process button, the snapshot of Par and the values, for a new opening.
    void ShowParameters();
    // Applies the grid's values to Par, computes the processes at CalTime and refreshes the
    // process view. A value that is not a number is reported and nothing is computed.
    void UpdateProcessWindow();
    void BtnProcessVarClick();
    void BtnOKClick();
    void BtnCancelClick();
    void Filter(const QString& text);

    TParameterGridModel* GridModel() const { return FModel; }

protected:
    // Escape and the title bar's close box are Cancel.
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // Converts every typed value; stores them all in Par, or reports the first that is not
    // a number, puts the cell cursor on it and stores none (false).
    bool StoreValues();
    void SetProcessCaption(const char* caption);
    void CloseProcessView();
    void StretchColumns();

    TAppContext& FApp;
    TSession& FSession;
    const TModelState& FState;
    TDataForm& FDataForm;
    TParameterGridModel* FModel;
    std::unique_ptr<ParamArray> FOrigPar;
    // The width each column needs for its texts.
    std::vector<int> FContentWidths;
};

} // namespace orvane
