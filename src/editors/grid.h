// The grids of the editors: a table view over an item model that reads the program state on
// demand, with the editors' cell painting (grey cells, text 2 pixels in from the corner),
// value cells whose typed text waits for OK, and check-box cells that read "True" and
// "False".
#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>

#include <QStringList>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace orvane {

// The colour of the cells that take no input: the light grey of a scroll bar.
inline const QColor ScrollBarGrey(200, 200, 200);

// Typed texts of a value column, kept until they are stored or dropped: only the cells the
// user changed hold text; every other cell shows the value it reads from the program state.
class TValueEdits {
public:
    bool Has(int row) const { return FTexts.count(row) != 0; }
    const QString& Text(int row) const { return FTexts.at(row); }
    void Set(int row, const QString& text) { FTexts[row] = text; }
    void Clear() { FTexts.clear(); }
    bool Empty() const { return FTexts.empty(); }
    const std::map<int, QString>& Texts() const { return FTexts; }

    // Every typed text as a number, in row order. A text that is not a number gives no value
    // and a line of `Problems` naming its row by `nameOf(row)`; FirstBadRow is the row of the
    // first (0 when every text is a number).
    struct TConverted {
        std::vector<std::pair<int, double>> Values;
        QStringList Problems;
        int FirstBadRow = 0;
    };
    TConverted Convert(const std::function<QString(int row)>& nameOf) const;
    // The message of the texts that are not numbers: each on a line of its own.
    static QString ProblemsMessage(const QStringList& problems);

private:
    std::map<int, QString> FTexts;
};

// Paints the editors' cells. A cell whose model gives it a background brush is filled with
// that brush over the view's own painting (selection included); its text is drawn 2 pixels
// right of and 2 pixels below its top-left corner. Check-box cells show their words, not a
// box, and are toggled by a click anywhere in the cell or by the space bar. The current cell
// gets a focus rectangle, in FocusColour when that is set.
class TGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QColor FocusColour;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// A table view for the editors' grids: no row header, one title row, rows of fixed height,
// and after an edit is confirmed with Enter the cell cursor moves down. The accessibility
// action of a check-box cell (which Qt carries out by selecting or unselecting the cell)
// toggles its check mark, as a click or the space bar does.
class TGridView : public QTableView {
    Q_OBJECT
public:
    explicit TGridView(QWidget* parent);

    TGridDelegate* Delegate() const { return FDelegate; }

    // The width a column needs for its title and the texts of its cells.
    int ContentWidth(int column) const;
    // Stores the text of a cell that is being edited, as leaving the cell does.
    void CommitEdit();
    // Makes a cell the current one (the cell cursor), as the program, not the user, and
    // scrolls it into view when the grid is shown.
    void SetCurrentCell(int row, int column);
    // Scrolls to the first row and column.
    void ScrollHome();
    // Widens the last column to the grid's edge when the columns end before it; done
    // whenever the grid's size changes.
    void FillWidth();
    // Runs `action`, in which selection changes are the program's own.
    void Programmatic(const std::function<void()>& action);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    TGridDelegate* FDelegate;
    // Depth of the events being handled and of the program's own changes: a selection
    // change outside both comes from assistive technology.
    int FHandling = 0;
};

} // namespace orvane
