/*
 * Serves a list of fits to a table view, one row per fit, in three groups of columns: those before
 * the statistics, the statistics described by FitStatisticFields, and the count left out. SetFits
 * replaces the rows as a whole; data, headerData and TabSeparatedText only read them. Display,
 * accessible text and copied text all go through CellText, so they cannot disagree, while SortRole
 * reads the numbers themselves. The column groups are told apart by the same comparisons with
 * Before and Statistics throughout, so a new column has to be fitted into each of them.
 */
#include "display/fitmodel.h"

#include "analysis/fit.h"
#include "model/numtext.h"

#include <cmath>

namespace orvane {

namespace {

// The columns around the fit statistics (FitStatisticFields): before them, and the last.
constexpr int Before = 3;
constexpr int Statistics = static_cast<int>(FitStatisticFields.size());
// With 3 columns before and 1 after, Columns = 10 leaves room for exactly six statistics. A
// seventh entry in FitStatisticFields stops the build until Columns is raised to 11.
static_assert(TFitTableModel::Columns == Before + Statistics + 1);

// The column must lie in 0..Columns - 1, which is not checked here. Column 4, for example, is past
// Before, so it takes the label of statistic 4 - 3 = 1, the second one.
const char* Heading(int column) {
    static const char* const before[Before] = {"Variable", "Run", "n"};
    if (column < Before) return before[column];
    if (column < Before + Statistics)
        return FitStatisticFields[static_cast<std::size_t>(column - Before)].Label;
    return "Left out";
}

const char* Description(int column) {
    static const char* const before[Before] = {
        "the observed variable and its units", "the run compared with the observations",
        "pairs compared: observations within the run's times"};
    if (column < Before) return before[column];
    if (column < Before + Statistics)
        return FitStatisticFields[static_cast<std::size_t>(column - Before)].Description;
    return "observations outside the run's times";
}

// NaN stands for a statistic that is not defined and reads NA; SortRole tests for the same NaN.
QString Statistic(double value) {
    return std::isnan(value) ? QStringLiteral("NA")
                             : QString::fromStdString(FormatGeneral(value, 6));
}

} // namespace

TFitTableModel::TFitTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// The rows must change between the two reset calls: the view then drops its old indexes, which
// could otherwise point past the end of a shorter list.
void TFitTableModel::SetFits(std::vector<TRunFit> fits) {
    beginResetModel();
    FFits = std::move(fits);
    endResetModel();
}

// A valid parent is a cell, and cells of a table have no children.
int TFitTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FFits.size());
}

int TFitTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

// An index outside the table gives an empty text, so callers need no range check of their own.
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
    default:
        if (column < Before + Statistics)
            return Statistic(f.Fit.*
                             FitStatisticFields[static_cast<std::size_t>(column - Before)].Member);
        return QString::number(f.Fit.LeftOut);
    }
}

// The row is used unchecked, so the index must come from the present rows, not from before the
// last SetFits.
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
        // The texts of columns 0 and 1 stand alone; from column 2 on the heading goes first, so an
        // n of 12 reads "n 12".
        return index.column() < 2 ? CellText(index.row(), index.column())
                                  : QString::fromUtf8(Heading(index.column())) + ' ' +
                                        CellText(index.row(), index.column());
    // The reason a run was not fitted shows on every cell of its row, not just on the run's name.
    case Qt::ToolTipRole:
        if (!f.Error.empty())
            return QStringLiteral("Not fitted: ") + QString::fromStdString(f.Error);
        return {};
    // Numbers are handed over as doubles, since as texts "10" would sort before "9". They are not
    // rounded either, so two cells that read alike to 6 digits can still have an order.
    case SortRole: {
        if (index.column() < 2) return CellText(index.row(), index.column());
        double value = 0.0;
        if (index.column() == 2)
            value = static_cast<double>(f.Fit.N);
        else if (index.column() < Before + Statistics)
            value =
                f.Fit.*FitStatisticFields[static_cast<std::size_t>(index.column() - Before)].Member;
        else
            value = static_cast<double>(f.Fit.LeftOut);
        // NA sorts after the numbers (ascending).
        return std::isnan(value) ? QVariant() : QVariant(value);
    }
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
        return QString::fromUtf8(Heading(section));
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return QString::fromUtf8(Description(section));
    default:
        return {};
    }
}

// Rows come in the model's own order, whatever order a view sorts them in. Every line ends with a
// line break, and without fits the heading line is still there.
QString TFitTableModel::TabSeparatedText() const {
    QString text;
    for (int c = 0; c < Columns; ++c)
        text += (c > 0 ? QStringLiteral("\t") : QString()) + QString::fromUtf8(Heading(c));
    text += '\n';
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < Columns; ++c)
            text += (c > 0 ? QStringLiteral("\t") : QString()) + CellText(r, c);
        text += '\n';
    }
    return text;
}

} // namespace orvane
