// Small helpers that every window of the desktop program uses: number text in boxes, names
// for assistive technology, keeping windows on the screen, and the "leave a box" event.
#pragma once

#include <QLabel>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QAbstractButton;
class QAction;
class QLineEdit;
class QMenu;
class QTableWidgetItem;
class QWidget;

namespace orvane {

// A number as boxes and grids show it: the general form with up to `digits` significant
// digits.
QString NumberText(double value, int digits = 15);
// Box text to a number or a whole number; raise EConvertError with the program's message
// ("\"abc\" is an invalid float") for anything else.
double TextToNumber(const QString& text);
std::int32_t TextToWhole(const QString& text);

QString ToQString(const std::string& text);
std::string ToStdString(const QString& text);

// A caption without its accelerator mark: "&Run" reads "Run", "&&" reads "&".
QString StripAccelerator(const QString& caption);

// The label names the control: its accelerator moves the focus there, and assistive
// technology reads the label's text as the control's name.
void SetBuddy(QLabel* label, QWidget* control);
// The control's accessible name is its caption without the accelerator mark.
void NameByCaption(QAbstractButton* button);
void SetAccessibleName(QWidget* widget, const QString& caption);

// Keeps a window on the screen's work area: a window larger than the work area is shrunk to
// it, and one whose left or top edge lies outside it is moved to that edge.
void KeepOnWorkArea(QWidget* window);
// Centres a window over another one (or over the screen when `over` is null).
void CentreOver(QWidget* window, QWidget* over);

// A menu named `name` (its menu action too, so that tests and assistive technology find it by
// name) with the caption `caption`.
QMenu* NewMenu(QWidget* parent, const char* name, const char* caption);
// A menu item named `name` that runs `handler` from the event loop (queued), so that a screen
// reader that activates the item gets its answer at once, not only after the window or dialog
// the item opens has been closed. `receiver` owns the connection.
QAction* AddMenuItem(QMenu* menu, const char* name, const char* caption, QObject* receiver,
                     std::function<void()> handler);

// A table cell of a number, shown with `digits` significant digits (NA when it is not a
// finite number), that sorts by its value: a table sorted by it goes from the least to the
// greatest, the cells that are not numbers last.
QTableWidgetItem* NumberItem(double value, int digits = 6);

// A label that reports clicks, as the main window's file labels open their file dialogs.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Runs `handler` when the user leaves an edit box (Tab, a click elsewhere, an accelerator)
// or presses Enter in it. Leaving because a dialog or menu opens, or because the window is
// disabled, is not leaving the box. A handler that is already running is not run again.
// Text that assistive technology puts in the box (a screen reader, dictation) counts as an
// edit, as typed text does: the box is then modified (QLineEdit::isModified).
void OnExit(QLineEdit* edit, std::function<void()> handler);

} // namespace orvane
