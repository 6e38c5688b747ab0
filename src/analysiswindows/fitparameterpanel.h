// The values a calibration fits or a sensitivity analysis moves, as the analysis windows
// choose them: every parameter and initial state in a list searched by symbol or name, and
// the chosen ones in a grid with their bounds (half and twice the current value at first)
// and their scale.
#pragma once

#include "analysis/fitparameters.h"

#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;

namespace orvane {

class TFitParameterPanel : public QWidget {
    Q_OBJECT
public:
    // The grid's columns.
    enum TColumn { colSymbol, colName, colCurrent, colLow, colHigh, colLog, colCount };

    // `chosenCaption` is the caption of the grid of chosen values.
    TFitParameterPanel(const TModelState& state, const QString& chosenCaption, QWidget* parent);

    QLabel* LblSearch;
    QLineEdit* EdSearch;
    QListWidget* LbxCandidates;
    QPushButton* BtnAdd;
    QPushButton* BtnRemove;
    QLabel* LblChosen;
    QTableWidget* SgChosen;

    // Lists the parameters and states whose symbol or name holds `text` (any case).
    void Filter(const QString& text);
    // Adds the parameter or state of this symbol with its default bounds; false when the
    // model has none or it is already chosen.
    bool AddSymbol(const QString& symbol);
    // The chosen values as a project keeps them: a line "SYMBOL<tab>LOW<tab>HIGH<tab>log|linear"
    // each; and back (the rows replaced; unknown symbols left out).
    QString ChosenText() const;
    void SetChosenText(const QString& text);
    void AddSelected();
    void RemoveSelected();
    // The current values again (after Apply or an edit elsewhere); the bounds stay.
    void RefreshCurrent();
    // The chosen values read from the grid. Raises EOptionError naming the row for bounds
    // that are not numbers, and the checks of MakeFitParameter; without `rangeNeeded`, rows
    // whose bounds are both empty have no range.
    std::vector<TFitParameter> Parameters(bool rangeNeeded) const;
    QStringList Symbols() const;
    // Takes no edits while an analysis runs.
    void SetLocked(bool locked);

private:
    const TModelState& FState;
};

// A results table as tab-separated text: the headings, then every row as shown.
QString TableText(const QTableWidget* table);
// Ctrl+C in the table copies the whole table (TableText) to the clipboard.
void CopyWholeTable(QTableWidget* table);

// The default bounds of a value: half and twice it (in order, for a negative value); for 0,
// none (empty texts).
std::pair<QString, QString> DefaultBounds(double value);

} // namespace orvane
