/*
 * Lays a list's items out in columns that run downwards and draws each item's note in grey after
 * its text. Every resize works out the column count and the grid cell again from the viewport's
 * width. The note is stored under NoteRole, apart from the item's text, so the delegate joins the
 * two only in the style option, and ShownText joins them in the same form for the accessible name.
 */
#include "display/columnlist.h"

#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Shows a TColumnList's items with their notes, greyed.
class TNoteDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString note = index.data(TColumnList::NoteRole).toString();
        if (note.isEmpty()) return;
        option->text += QStringLiteral(" (") + note + ')';
        // Greyed, but not as faint as a disabled item's text: the item can be chosen.
        option->palette.setBrush(QPalette::Text, option->palette.brush(QPalette::PlaceholderText));
    }
};

} // namespace

int RoundHalfEven(double value) {
    // The default rounding mode rounds halves to the even neighbour.
    return static_cast<int>(std::nearbyint(value));
}

TColumnList::TColumnList(QWidget* parent, int fixedColumns)
    : QListWidget(parent), FFixedColumns(fixedColumns) {
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setItemDelegate(new TNoteDelegate(this));
    UpdateColumns();
}

QString TColumnList::ShownText(const QListWidgetItem* item) {
    const QString note = item->data(NoteRole).toString();
    return note.isEmpty() ? item->text() : item->text() + QStringLiteral(" (") + note + ')';
}

void TColumnList::SetNote(QListWidgetItem* item, const QString& note, const QString& toolTip) {
    if (item->data(NoteRole).toString() == note) return;
    // An invalid QVariant empties the role, so accessibility falls back to the item's own text.
    item->setData(NoteRole, note.isEmpty() ? QVariant() : QVariant(note));
    item->setToolTip(note.isEmpty() ? item->text() : toolTip);
    item->setData(Qt::AccessibleTextRole, note.isEmpty() ? QVariant() : QVariant(ShownText(item)));
}

void TColumnList::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    UpdateColumns();
}

void TColumnList::UpdateColumns() {
    const int width = std::max(1, viewport()->width());
    // A width of 500 gives 2.5 and so 2 columns, 700 gives 3.5 and so 4, and 90 gives 0, raised to
    // 1.
    FColumns = FFixedColumns > 0 ? FFixedColumns : std::max(1, RoundHalfEven(width / 200.0));
    const QSize grid(std::max(1, width / FColumns), fontMetrics().height() + 6);
    // Setting the grid lays the items out again, so an unchanged size is left alone.
    if (gridSize() != grid) setGridSize(grid);
}

} // namespace orvane
