// The output table as the table view shows it: a Qt item model that reads the core table's
// cells when the view asks for them. Nothing is copied, and a row's text is made only when
// the row is shown.
#pragma once

#include "run/outputtable.h"

#include <QAbstractTableModel>
#include <QItemSelection>
#include <QString>

namespace orvane {

// Rows of the model are the data rows of the table, oldest first; columns are the table's
// columns. The column headers are the names and the units (the table's rows 1 and 2), the
// row headers the data rows' numbers from 1.
class TOutputTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TOutputTableModel(const TOutputTable& table, QObject* parent);

    // Takes the table's current row count. The model shows the rows it last took: a run
    // that fills the table meanwhile is shown once it calls this again.
    void Refresh();
    // Shows no rows until the next Refresh (while a run empties and fills the table).
    void Suspend();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The selected cells as tab-separated lines, the names of their columns first: one line
    // per row that holds a selected cell, one field per column that does; cells of those
    // rows and columns that are not selected are left empty.
    QString SelectionText(const QItemSelection& selection) const;

private:
    const TOutputTable& FTable;
    int FRows = 0;
};

} // namespace orvane
