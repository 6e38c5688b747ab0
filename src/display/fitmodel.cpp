#include "display/fitmodel.h"

#include "model/numtext.h"

#include <cmath>

namespace orvane {

namespace {

const char* const Headings[TFitTableModel::Columns] = {
    "Variable", "Run", "n", "Bias", "RMSE", "NRMSE", "NSE", "KGE", "R\u00B2", "Left out"};
const char* const Descriptions[TFitTableModel::Columns] = {
    "the observed variable and its units",
    "the run compared with the observations",
    "pairs compared: observations within the run's times",
    "mean bias: the model's values less the observed ones, on average",
    "root mean squared error",
    "RMSE divided by the mean of the observations",
    "Nash-Sutcliffe efficiency (1 is a perfect fit)",
    "Kling-Gupta efficiency (1 is a perfect fit)",
    "squared correlation of the model's and the observed values",
    "observations outside the run's times"};

QString Statistic(double value) {
    return std::isnan(value) ? QStringLiteral("NA")
                             : QString::fromStdString(FormatGeneral(value, 6));
}

} // namespace

TFitTableModel::TFitTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void TFitTableModel::SetFits(std::vector<TRunFit> fits) {
    beginResetModel();
    FFits = std::move(fits);
    endResetModel();
}

int TFitTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FFits.size());
}

int TFitTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QString TFitTableModel::CellText(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= Columns) return {};
    const TRunFit& f = FFits[static_cast<std::size_t>(row)];
    switch (column) {
    case 0: {
        QString text = QString::fromStdString(f.Variable.Name);
        if (!f.Variable.Units.empty())
            text += QStringLiteral(" [") + QString::fromStdString(f.Variable.Units) + ']';
        return text;
    }
    case 1:
        return QString::fromStdString(f.Run);
    case 2:
        return QString::number(f.Fit.N);
    case 3:
        return Statistic(f.Fit.Bias);
    case 4:
        return Statistic(f.Fit.Rmse);
    case 5:
        return Statistic(f.Fit.Nrmse);
    case 6:
        return Statistic(f.Fit.Nse);
    case 7:
        return Statistic(f.Fit.Kge);
    case 8:
        return Statistic(f.Fit.R2);
    default:
        return QString::number(f.Fit.LeftOut);
    }
}

QVariant TFitTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TRunFit& f = FFits[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index.row(), index.column());
    case Qt::AccessibleTextRole:
        // A cell reads what it is: "RMSE 15.1141" (the row's variable and run are its
        // neighbours), and a run that could not be fitted says why.
        if (index.column() == 1 && !f.Error.empty())
            return CellText(index.row(), 1) + QStringLiteral(": not fitted, ") +
                   QString::fromStdString(f.Error);
        return index.column() < 2 ? CellText(index.row(), index.column())
                                  : QString::fromUtf8(Headings[index.column()]) + ' ' +
                                        CellText(index.row(), index.column());
    case Qt::ToolTipRole:
        if (!f.Error.empty())
            return QStringLiteral("Not fitted: ") + QString::fromStdString(f.Error);
        return {};
    case Qt::TextAlignmentRole:
        return index.column() < 2 ? QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter)
                                  : QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TFitTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return section + 1;
        return {};
    }
    if (section < 0 || section >= Columns) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromUtf8(Headings[section]);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return QString::fromUtf8(Descriptions[section]);
    default:
        return {};
    }
}

QString TFitTableModel::TabSeparatedText() const {
    QString text;
    for (int c = 0; c < Columns; ++c)
        text += (c > 0 ? QStringLiteral("\t") : QString()) + QString::fromUtf8(Headings[c]);
    text += '\n';
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < Columns; ++c)
            text += (c > 0 ? QStringLiteral("\t") : QString()) + CellText(r, c);
        text += '\n';
    }
    return text;
}

} // namespace orvane
