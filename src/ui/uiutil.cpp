/*
 * Helpers that turn numbers into box text and back, name controls for assistive technology, place
 * windows, build menus and make edit boxes act when they are left. OnExit joins two parts: an
 * event filter, owned by the box, that runs the handler, and an accessibility factory that serves
 * the boxes carrying a marker property. The accessible interface it builds sends every text change
 * through one method, which applies the box's own rules and marks it modified. The naming helpers
 * share StripAccelerator, and NumberItem keeps the value beside its text for sorting.
 */
#include "ui/uiutil.h"

#include "model/numtext.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTableWidgetItem>
#include <QValidator>
#include <QWidget>

#include <cmath>
namespace orvane {

QString NumberText(double value, int digits) {
    return ToQString(FormatGeneral(value, digits));
}

double TextToNumber(const QString& text) {
    return StrToFloat(ToStdString(text));
}

std::int32_t TextToWhole(const QString& text) {
    return StrToInt(ToStdString(text));
}

// This and ToStdString both convert as UTF-8, so characters outside ASCII survive the way there
// and back.
QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

std::string ToStdString(const QString& text) {
    return text.toStdString();
}

// A single mark is dropped and a pair leaves one: "Save && &Close" becomes "Save & Close". A lone
// mark at the very end is dropped too.
QString StripAccelerator(const QString& caption) {
    QString text;
    text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
                text += QLatin1Char('&');
                // Steps over the second mark of the pair, which would otherwise be read again as a
                // mark of its own: "&&&Run" gives "&Run".
                ++i;
            }
            continue;
        }
        text += caption[i];
    }
    return text;
}

// The name is a copy of the label's text at the time of the call, so the label needs its caption
// first, and a later change of the caption does not reach the name.
void SetBuddy(QLabel* label, QWidget* control) {
    label->setBuddy(control);
    control->setAccessibleName(StripAccelerator(label->text()).trimmed());
}

void NameByCaption(QAbstractButton* button) {
    button->setAccessibleName(StripAccelerator(button->text()).trimmed());
}

void SetAccessibleName(QWidget* widget, const QString& caption) {
    widget->setAccessibleName(StripAccelerator(caption).trimmed());
}

void KeepOnWorkArea(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect work = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    // The work area must hold the frame, but resize() sets the size without it. A window 800 high
    // in a frame 839 high has 39 extra, so on a work area 760 high it becomes 721.
    const int frameExtraW = frame.width() - window->width();
    const int frameExtraH = frame.height() - window->height();
    int width = window->width();
    int height = window->height();
    if (frame.width() > work.width()) width = work.width() - frameExtraW;
    if (frame.height() > work.height()) height = work.height() - frameExtraH;
    if (width != window->width() || height != window->height()) {
        // A fixed-size window gives up its fixed size rather than lie outside the screen.
        window->setMinimumSize(std::min(window->minimumWidth(), width),
                               std::min(window->minimumHeight(), height));
        // resize() never goes below the minimum size, so the minimum has to come down first.
        window->resize(width, height);
    }
    int left = frame.left();
    int top = frame.top();
    if (left < work.left()) left = work.left();
    if (top < work.top()) top = work.top();
    if (left != frame.left() || top != frame.top()) window->move(left, top);
}

// A hidden window counts as none, and the screen's work area is used. Over a window 1000 wide at
// left 100 the centre is 599, so a frame 400 wide goes to left 399.
void CentreOver(QWidget* window, QWidget* over) {
    QRect area;
    if (over && over->isVisible()) {
        area = over->frameGeometry();
    } else {
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        area = screen->availableGeometry();
    }
    const QSize size = window->frameGeometry().size();
    window->move(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // The press alone does nothing: dragging off the label before letting go of the button cancels
    // the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

QMenu* NewMenu(QWidget* parent, const char* name, const char* caption) {
    auto* menu = new QMenu(QString::fromUtf8(caption), parent);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

QAction* AddMenuItem(QMenu* menu, const char* name, const char* caption, QObject* receiver,
                     std::function<void()> handler) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    // The connection holds the handler. If the receiver is destroyed while a call is still queued,
    // Qt drops that call, so the handler may use whatever lives as long as the receiver.
    QObject::connect(
        action, &QAction::triggered, receiver, [handler = std::move(handler)] { handler(); },
        Qt::QueuedConnection);
    return action;
}

namespace {

class TExitFilter : public QObject {
public:
    // The box is the filter's parent and deletes it, so FEdit stays valid for as long as events
    // arrive.
    TExitFilter(QLineEdit* edit, std::function<void()> handler)
        : QObject(edit), FEdit(edit), FHandler(std::move(handler)) {
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != FEdit) return false;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The filter sees the key before the box does, so the handler has run by the time the
            // box handles Enter itself.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) Run();
        } else if (event->type() == QEvent::FocusOut) {
            // A box that is disabled or hidden while it has the focus also gets a FocusOut; the
            // tests of its state keep that from counting as leaving.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                FEdit->isEnabled() && FEdit->isVisible())
                Run();
        }
        // The event is never swallowed: the box still has to handle its keys and its loss of
        // focus.
        return false;
    }

private:
    // A handler that moves the focus, or shows a message, can cause another FocusOut before it
    // returns; the flag ends that nested call. TReset clears the flag even when the handler
    // throws, without which the box would never act again.
    void Run() {
        if (FRunning) return;
        FRunning = true;
        struct TReset {
            bool& Flag;
            ~TReset() { Flag = false; }
        } reset{FRunning};
        FHandler();
    }

    QLineEdit* FEdit;
    std::function<void()> FHandler;
    bool FRunning = false;
};

// What assistive technology reads and edits of a box that acts on leaving. It reads the box
// as Qt's own line edit interface does; text it sets counts as typed: the box is modified.
class TExitBoxAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TExitBoxAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {}

    // The cast to the exact base comes before the conversion to void*, since the bases of this
    // class lie at different addresses and the caller casts the pointer straight back to the
    // interface type.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Value) return QAccessibleWidget::text(t);
        // Outside Normal mode the stored text is not given out as the value, only what the box
        // displays, or nothing for NoEcho.
        switch (Edit()->echoMode()) {
        case QLineEdit::Normal:
            return Edit()->text();
        case QLineEdit::NoEcho:
            return {};
        default:
            return Edit()->displayText();
        }
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t == QAccessible::Value)
            Edited(text);
        else
            QAccessibleWidget::setText(t, text);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !Edit()->isReadOnly();
        s.readOnly = Edit()->isReadOnly();
        s.selectableText = true;
        s.passwordEdit = Edit()->echoMode() != QLineEdit::Normal;
        return s;
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !Edit()->hasSelectedText()) return;
        *startOffset = Edit()->selectionStart();
        *endOffset = Edit()->selectionEnd();
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    // The box can hold one selection only, so adding one replaces the one it has.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) Edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        // The offsets are start and end, while the box takes start and length: 2 to 5 becomes
        // start 2, length 3.
        if (selectionIndex == 0) Edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override {
        if (startOffset > endOffset) return {};
        return Edit()->displayText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Edit()->displayText().size()); }
    QRect characterRect(int offset) const override {
        // From the cursor's rectangle, which knows how far the text has scrolled.
        const QLineEdit* e = Edit();
        const QString shown = e->displayText();
        const QFontMetrics metrics(e->font());
        const QRect cursor = e->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // With the cursor at x 60 after five characters of width 10, offset 2 lies at 60 + 20 - 50
        // = 30.
        const int x = cursor.x() + metrics.horizontalAdvance(shown.left(offset)) -
                      metrics.horizontalAdvance(shown.left(e->cursorPosition()));
        // The place after the last character is a valid offset but has no character, so its width
        // is 0.
        const int w =
            offset >= 0 && offset < shown.size() ? metrics.horizontalAdvance(shown.at(offset)) : 0;
        return QRect(e->mapToGlobal(QPoint(x, cursor.y())), QSize(w, cursor.height()));
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    // The box scrolls to keep its cursor in view. The start comes last, so it is what stays
    // visible when the whole range does not fit.
    void scrollToSubstring(int startIndex, int endIndex) override {
        Edit()->setCursorPosition(endIndex);
        Edit()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override {
        Edited(Edit()->text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString& text) override {
        Edited(Edit()->text().insert(offset, text));
    }
    // Like the other two edits, this builds the whole new text from a copy and submits that:
    // replacing 0 to 2 of "12.5" by "7" submits "7.5".
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        Edited(Edit()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }

    // Text from assistive technology: taken as typed, within the box's own rules.
    void Edited(QString text) {
        QLineEdit* e = Edit();
        // setText() ignores both the read-only state and the validator, so they are checked here.
        if (e->isReadOnly() || !e->isEnabled()) return;
        if (const QValidator* validator = e->validator()) {
            int position = 0;
            // Intermediate text is refused as well: it comes as one finished change, with no
            // further keystroke to complete it.
            if (validator->validate(text, position) != QValidator::Acceptable) return;
        }
        e->setText(text);
        // Must follow setText(), which clears the modified flag.
        e->setModified(true);
    }
};

constexpr const char* ExitBoxProperty = "orvaneExitBox";

// Returning null for other objects leaves them to the remaining factories and to Qt's own
// interfaces.
QAccessibleInterface* ExitBoxFactory(const QString&, QObject* object) {
    auto* edit = qobject_cast<QLineEdit*>(object);
    if (edit == nullptr || !edit->property(ExitBoxProperty).toBool()) return nullptr;
    return new TExitBoxAccessible(edit);
}

} // namespace

void OnExit(QLineEdit* edit, std::function<void()> handler) {
    new TExitFilter(edit, std::move(handler));
    // Assistive technology reaches the box through the interface above: installed once, and
    // in place of one made for the box before it became a box that acts on leaving.
    static const bool installed = [] {
        // Qt asks the factory installed last first, so this one comes before Qt's own for line
        // edits.
        QAccessible::installFactory(ExitBoxFactory);
        return true;
    }();
    (void)installed;
    // The mark has to be set before the query below, because the factory looks at it. An interface
    // of another class was cached earlier; deleting it makes the next query build the right one.
    edit->setProperty(ExitBoxProperty, true);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(edit);
    if (face != nullptr && dynamic_cast<TExitBoxAccessible*>(face) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

namespace {

class TNumberItem : public QTableWidgetItem {
public:
    TNumberItem(double value, int digits)
        : QTableWidgetItem(std::isfinite(value) ? NumberText(value, digits) : QStringLiteral("NA")),
          FValue(value) {
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // Sorts by value, so 9 comes before 10, which as text it would not. Two cells that are not
    // finite count as equal, which keeps the order consistent for sorting.
    bool operator<(const QTableWidgetItem& other) const override {
        const auto* number = dynamic_cast<const TNumberItem*>(&other);
        if (number == nullptr) return QTableWidgetItem::operator<(other);
        const bool a = std::isfinite(FValue);
        const bool b = std::isfinite(number->FValue);
        if (a != b) return a; // numbers before NA
        return a && FValue < number->FValue;
    }

private:
    double FValue;
};

} // namespace

QTableWidgetItem* NumberItem(double value, int digits) {
    auto* item = new TNumberItem(value, digits);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace orvane
