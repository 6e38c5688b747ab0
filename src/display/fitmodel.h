// The fit table of the display window as an item model: for each drawn series with
// observations, the fit of the current run and of each shown kept run (n, mean bias, RMSE,
// normalised RMSE, NSE, KGE, R squared and the observations left out), as the session
// computes it. The model shows the rows it was last given.
#pragma once

#include "session/keptruns.h"

#include <QAbstractTableModel>
#include <QString>

#include <vector>

namespace orvane {

class TFitTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Variable, Run, n, Bias, RMSE, NRMSE, NSE, KGE, R², Left out.
    static constexpr int Columns = 10;
    // The role a view sorts by: the numbers as numbers (NA after them, ascending), the texts
    // as texts.
    static constexpr int SortRole = Qt::UserRole;

    explicit TFitTableModel(QObject* parent);

    void SetFits(std::vector<TRunFit> fits);
    const std::vector<TRunFit>& Fits() const { return FFits; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The text of a cell as the table shows it: statistics to 6 significant digits, NA where
    // not defined.
    QString CellText(int row, int column) const;
    // The whole table as tab-separated lines, the headings first.
    QString TabSeparatedText() const;

private:
    std::vector<TRunFit> FFits;
};

} // namespace orvane
