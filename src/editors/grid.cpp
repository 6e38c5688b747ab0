/*
 * Gives the editors' grids their cell painting, their check-cell input and their conversion of
 * typed values. TGridView installs a TGridDelegate that draws the cells and toggles check cells on
 * a click or the space bar, while TValueEdits turns the texts kept by a model into numbers. The
 * view counts in FHandling the events and program actions under way, and a selection change that
 * comes while the count is zero is taken as a toggle from assistive technology. Code that moves
 * the selection itself therefore has to go through Programmatic.
 */
#include "editors/grid.h"

#include "ui/uiutil.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace orvane {

// A bad text does not stop the loop, so one pass finds every problem. The map is sorted by row:
// with "1.5" in row 2, "x" in row 4 and "y" in row 7, Values holds row 2, Problems has two lines
// and FirstBadRow is 4.
TValueEdits::TConverted TValueEdits::Convert(const std::function<QString(int row)>& nameOf) const {
    TConverted result;
    for (const auto& [row, text] : FTexts) {
        try {
            result.Values.emplace_back(row, TextToNumber(text));
        } catch (const std::exception& e) {
            // Must come before the problem is added, because the empty list is what marks the
            // first one.
            if (result.Problems.isEmpty()) result.FirstBadRow = row;
            result.Problems << nameOf(row) + QStringLiteral(": ") +
                                   QString::fromStdString(e.what());
        }
    }
    return result;
}

// Expects at least one problem; an empty list would read as a count of 0.
QString TValueEdits::ProblemsMessage(const QStringList& problems) {
    if (problems.size() == 1) return problems.front();
    return QStringLiteral("%1 values are not numbers:\n").arg(problems.size()) +
           problems.join(QLatin1Char('\n'));
}

namespace {

// Counts an event or a change of the program's own while it is being handled.
class TDepth {
public:
    // The destructor takes the count back even when the guarded code throws. Copying is ruled out
    // because a copy would count down without having counted up.
    explicit TDepth(int& depth) : FDepth(depth) { ++FDepth; }
    ~TDepth() { --FDepth; }
    TDepth(const TDepth&) = delete;
    TDepth& operator=(const TDepth&) = delete;

private:
    int& FDepth;
};

// Both flags are needed, so a disabled check cell is not toggled.
bool IsCheckCell(const QModelIndex& index) {
    const Qt::ItemFlags flags = index.flags();
    return flags.testFlag(Qt::ItemIsUserCheckable) && flags.testFlag(Qt::ItemIsEnabled);
}

// A partially checked cell counts as not checked and becomes checked. The model has the last word,
// as setData may refuse the change.
void Toggle(QAbstractItemModel* model, const QModelIndex& index) {
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace

void TGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The text and the check box are taken out of the option so that the style draws the
    // background and selection alone; the text is drawn further down at its own place.
    const QString text = opt.text;
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QVariant background = index.data(Qt::BackgroundRole);
    // Only a QBrush marks a cell as grey; a background given as a plain QColor does not count.
    const bool grey = background.userType() == QMetaType::QBrush;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    QPalette::ColorGroup group =
        opt.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    // Disabled comes last and so wins over active and inactive.
    if (!opt.state.testFlag(QStyle::State_Enabled)) group = QPalette::Disabled;
    QColor textColour = opt.palette.color(group, QPalette::Text);
    painter->save();
    if (grey) {
        painter->fillRect(opt.rect, background.value<QBrush>());
    } else {
        // The focus bit is off while the style draws and is then put back from the untouched
        // option, so the focus frame appears once, above the text.
        opt.state &= ~QStyle::State_HasFocus; // drawn below
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        opt.state |= option.state & QStyle::State_HasFocus;
        // Grey cells do not get here: their fill covers the selection, and the highlight colour is
        // meant for text on the selection's background.
        if (opt.state.testFlag(QStyle::State_Selected))
            textColour = opt.palette.color(group, QPalette::HighlightedText);
    }
    painter->setFont(opt.font);
    painter->setPen(textColour);
    // In a cell of 100 by 25 pixels the text gets 96 by 23, and a longer text is cut to 96 pixels
    // with an ellipsis.
    const QRect textRect = opt.rect.adjusted(2, 2, -2, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    if (opt.state.testFlag(QStyle::State_HasFocus)) {
        if (FocusColour.isValid()) {
            painter->setPen(QPen(FocusColour, 2));
            painter->setBrush(Qt::NoBrush);
            // The pen is 2 pixels wide and centred on its line, so moving the line in by 1 keeps
            // the whole stroke inside the cell.
            painter->drawRect(QRectF(opt.rect).adjusted(1, 1, -1, -1));
        } else {
            QStyleOptionFocusRect focus;
            // Copies just the part that all style options share, such as rectangle, state and
            // palette.
            focus.QStyleOption::operator=(opt);
            focus.backgroundColor = grey ? background.value<QBrush>().color()
                                         : opt.palette.color(group, QPalette::Base);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }
    painter->restore();
}

// A result of true means the event is used up. A mouse press gives false, so the view still
// selects the cell, and the release does the toggling.
bool TGridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!IsCheckCell(index)) return QStyledItemDelegate::editorEvent(event, model, option, index);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // A double click is two clicks; the second one toggles on its release.
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
        Toggle(model, index);
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
        Toggle(model, index);
        return true;
    }
    default:
        return false;
    }
}

// setItemDelegate does not take ownership; the delegate is deleted because this view is its
// parent.
TGridView::TGridView(QWidget* parent) : QTableView(parent), FDelegate(new TGridDelegate(this)) {
    setItemDelegate(FDelegate);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(25);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setFixedHeight(25);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Several cells may be selected; assistive technology then selects and unselects one
    // cell without touching the others.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Tab leaves the grid for the buttons; the arrow keys move the cell cursor.
    setTabKeyNavigation(false);
}

// The wider of cells and title counts, plus 6 pixels: 80 for the cells and 95 for the title give
// 101.
int TGridView::ContentWidth(int column) const {
    return std::max(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column)) + 6;
}

// The text goes to the model first, since closing the editor alone would drop it. With NoHint the
// cell cursor stays where it is.
void TGridView::CommitEdit() {
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor) return;
    commitData(editor);
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TGridView::SetCurrentCell(int row, int column) {
    Programmatic([&] {
        // A row or column outside the model gives an invalid index and nothing happens, as with
        // row 0 of an empty table.
        const QModelIndex cell = model() ? model()->index(row, column) : QModelIndex();
        if (!cell.isValid()) return;
        setCurrentIndex(cell);
        // A grid that is not shown yet has no size to scroll by.
        if (isVisible()) scrollTo(cell);
    });
}

void TGridView::ScrollHome() {
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void TGridView::Programmatic(const std::function<void()>& action) {
    TDepth depth(FHandling);
    action();
}

bool TGridView::event(QEvent* event) {
    TDepth depth(FHandling);
    return QTableView::event(event);
}

// Mouse events of the cells arrive here and key events in event, so both have to count.
bool TGridView::viewportEvent(QEvent* event) {
    TDepth depth(FHandling);
    if (event->type() == QEvent::Resize) FillWidth();
    return QTableView::viewportEvent(event);
}

void TGridView::FillWidth() {
    QHeaderView* header = horizontalHeader();
    const int last = header->count() - 1;
    // With 400 pixels of view and 340 of columns there are 60 to give. If a scroll bar of 16 is
    // about to appear, 44 remain and a last column of 90 becomes 134. With no room left the
    // columns keep their widths.
    int room = viewport()->width() - header->length();
    // Room that a vertical scroll bar about to appear takes is not room.
    if (!verticalScrollBar()->isVisible() && verticalHeader()->length() > viewport()->height())
        room -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    if (last >= 0 && room > 0) header->resizeSection(last, header->sectionSize(last) + room);
}

void TGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    QTableView::closeEditor(editor, hint);
    // Enter confirms the edit and moves the cell cursor down.
    if (hint != QAbstractItemDelegate::SubmitModelCache) return;
    // On the last row the cursor stays: row 4 of 5 fails the test because 5 is not less than 5.
    const QModelIndex cell = currentIndex();
    if (cell.isValid() && cell.row() + 1 < model()->rowCount())
        SetCurrentCell(cell.row() + 1, cell.column());
}

void TGridView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    // A click or a key also changes the selection, but inside an event; without this test it would
    // toggle the cell a second time.
    if (FHandling > 0 || !model()) return;
    const QModelIndexList on = selected.indexes();
    const QModelIndexList off = deselected.indexes();
    // Exactly one cell must have changed. Moving the selection from one cell to another changes
    // two and is ignored; unselecting a single cell counts just as selecting it does.
    if (on.size() + off.size() != 1) return;
    const QModelIndex cell = on.isEmpty() ? off.first() : on.first();
    if (IsCheckCell(cell)) Toggle(model(), cell);
}

} // namespace orvane
