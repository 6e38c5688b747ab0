/*
 * Presents the output table to a view without keeping the cells: texts are read from the table
 * whenever the view asks, and only the row count is stored. The table can change between two
 * calls, so Refresh must follow a change to make new rows appear, and Suspend hides all rows until
 * the next Refresh. SelectionText turns a selection into tab-separated text under the column
 * names.
 */
#include "display/outputmodel.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

TOutputTableModel::TOutputTableModel(const TOutputTable& table, QObject* parent)
    : QAbstractTableModel(parent), FTable(table), FRows(table.DataRowCount()) {}

// The stored count may change only between the reset calls, so that the view learns of it and
// drops its old indexes.
void TOutputTableModel::Refresh() {
    beginResetModel();
    FRows = FTable.DataRowCount();
    endResetModel();
}

// Only the rows go; the column count and the headings still come from the table.
void TOutputTableModel::Suspend() {
    beginResetModel();
    FRows = 0;
    endResetModel();
}

// Answers with the stored count, not the table's present one: rows added since the last Refresh
// stay unseen until the view has been told.
int TOutputTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FRows;
}

int TOutputTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FTable.ColCount();
}

QVariant TOutputTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    // Rows the table no longer holds (it was emptied since the last Refresh) show nothing.
    if (index.row() >= FTable.DataRowCount()) return {};
    // Model row 0 is table row FirstRow; the names and units stand in table rows 1 and 2, where
    // headerData reads them.
    return QString::fromStdString(
        FTable.Cell(index.column(), TOutputTable::FirstRow + index.row()));
}

QVariant TOutputTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return section + 1;
        return {};
    }
    if (section < 0 || section >= FTable.ColCount()) return {};
    const QString name = QString::fromStdString(FTable.Cell(section, 1));
    const QString units = QString::fromStdString(FTable.Cell(section, 2));
    switch (role) {
    case Qt::DisplayRole:
        return name + QLatin1Char('\n') + units;
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return name;
    case Qt::AccessibleDescriptionRole:
        return units;
    default:
        return {};
    }
}

// The text is a grid of all columns and rows that hold a selected cell, in table order. A cell of
// the grid that is not selected stays empty so the columns line up: with row 0 of column A and row
// 2 of column B selected, the lines are the two names, "a" and a tab, then a tab and "b".
QString TOutputTableModel::SelectionText(const QItemSelection& selection) const {
    // The two counts can differ in either direction, so only rows that are both shown and still in
    // the table are copied.
    const int rows = std::min(FRows, FTable.DataRowCount());
    std::vector<bool> columnUsed(static_cast<std::size_t>(FTable.ColCount()), false);
    std::vector<std::pair<int, int>> rowSpans;
    for (const QItemSelectionRange& range : selection) {
        if (range.top() >= rows) continue;
        for (int c = range.left(); c <= range.right(); ++c)
            columnUsed[static_cast<std::size_t>(c)] = true;
        // A range that reaches past the end is cut: with 5 rows, 3..9 becomes 3..4.
        rowSpans.emplace_back(range.top(), std::min(range.bottom(), rows - 1));
    }
    // With no row left the result is empty, without even the heading line.
    if (rowSpans.empty()) return {};
    std::vector<int> columns;
    for (int c = 0; c < FTable.ColCount(); ++c)
        if (columnUsed[static_cast<std::size_t>(c)]) columns.push_back(c);
    // The rows that hold a selected cell, as sorted, disjoint spans.
    std::sort(rowSpans.begin(), rowSpans.end());
    // Overlapping or touching spans are joined so that no row is written twice: 0..2 and 3..5
    // become 0..5, as 3 <= 2 + 1. The larger end is kept because a span can lie wholly inside the
    // one before it.
    std::vector<std::pair<int, int>> merged;
    for (const auto& span : rowSpans) {
        if (!merged.empty() && span.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    const auto selected = [&](int row, int col) {
        for (const QItemSelectionRange& range : selection)
            if (row >= range.top() && row <= range.bottom() && col >= range.left() &&
                col <= range.right())
                return true;
        return false;
    };

    std::string text;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (k > 0) text += '\t';
        text += FTable.Cell(columns[k], 1);
    }
    text += '\n';
    for (const auto& [first, last] : merged) {
        for (int r = first; r <= last; ++r) {
            for (std::size_t k = 0; k < columns.size(); ++k) {
                if (k > 0) text += '\t';
                if (selected(r, columns[k]))
                    text += FTable.Cell(columns[k], TOutputTable::FirstRow + r);
            }
            text += '\n';
        }
    }
    return QString::fromStdString(text);
}

} // namespace orvane
