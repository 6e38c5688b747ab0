// A list box whose items run down in columns, as the display window's series list and the
// series and parameter choosers show the model's names.
#pragma once

#include <QListWidget>
#include <QString>

namespace orvane {

// Round to the nearest whole number, ties to even.
int RoundHalfEven(double value);

// A list box whose items run down in columns: max(1, round(client width / 200)) of them,
// or a fixed number. An item may carry a note (NoteRole, text): it is shown greyed, in
// parentheses after the item's text, which stays what the item names.
class TColumnList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int NoteRole = Qt::UserRole + 1;

    explicit TColumnList(QWidget* parent, int fixedColumns = 0);
    int Columns() const { return FColumns; }
    // The text the list shows for an item: its text, then its note in parentheses if
    // it has one.
    static QString ShownText(const QListWidgetItem* item);
    // Gives an item a note, or takes it away (an empty note), with the tooltip and the
    // accessible name that go with it.
    static void SetNote(QListWidgetItem* item, const QString& note, const QString& toolTip);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateColumns();
    int FFixedColumns;
    int FColumns = 1;
};

} // namespace orvane
