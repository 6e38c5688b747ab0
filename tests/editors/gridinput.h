// Working the editors' grids as a user does: typing into a cell, reading what a cell shows.
#pragma once

#include "editors/grid.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <map>

namespace orvane::test {

// The text a cell shows.
inline QString CellText(const QAbstractItemView* grid, int row, int column) {
    return grid->model()->index(row, column).data(Qt::DisplayRole).toString();
}

// Types `text` into a cell: the cell becomes current, F2 opens its editor, and Enter
// confirms the text unless `confirm` is false (the editor then stays open). False when the
// cell offers no editor.
inline bool TypeInto(TGridView* grid, int row, int column, const QString& text,
                     bool confirm = true) {
    const QModelIndex cell = grid->model()->index(row, column);
    grid->setFocus();
    grid->setCurrentIndex(cell);
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(cell));
    if (!editor) return false;
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, text);
    if (confirm) {
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    return true;
}

// Typed texts by row (from 0) of one column.
using TTyped = std::map<int, QString>;

inline bool TypeAll(TGridView* grid, int column, const TTyped& typed) {
    for (const auto& [row, text] : typed)
        if (!TypeInto(grid, row, column, text)) return false;
    return true;
}

} // namespace orvane::test
