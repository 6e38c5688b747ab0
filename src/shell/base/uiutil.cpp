/*
 * Small helpers shared by the windows: text and number conversion, accessible names, window
 * placement, menus and a leave-the-field event for line edits. The naming helpers all pass
 * captions through StripAccelerator, so screen readers get the text without its shortcut marks.
 * Placement works on frame geometry, which includes the title bar and borders. The menu and line
 * edit helpers take a handler and tie its lifetime to a Qt object.
 */
#include "shell/base/uiutil.h"

#include "model/numtext.h"

#include <QAbstractButton>
#include <QAction>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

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

// Both directions treat std::string as UTF-8.
QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

std::string ToStdString(const QString& text) {
    return text.toStdString();
}

// A single & marks the shortcut letter and is dropped; a doubled one stands for a real ampersand.
// "&Save" gives "Save" and "A && B" gives "A & B". The extra ++i skips the second of the pair,
// which would otherwise be looked at again.
QString StripAccelerator(const QString& caption) {
    QString text;
    text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
                text += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        text += caption[i];
    }
    return text;
}

// The name is read from the label now, so the label needs its final text before this call.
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
    // resize counts without the frame, so the frame's share is taken off. With a 1020 wide frame
    // around a 1000 wide window and a work area of 800, the extra is 20 and the new width 780,
    // which makes the frame 800 again.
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
        window->resize(width, height);
    }
    int left = frame.left();
    int top = frame.top();
    if (left < work.left()) left = work.left();
    if (top < work.top()) top = work.top();
    if (left != frame.left() || top != frame.top()) window->move(left, top);
}

// With no window to centre over, or a hidden one, the screen's work area is used instead.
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
    // Releasing the button outside the label cancels the click, as with a push button.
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
    // The queued connection runs the handler from the event loop after the triggering call has
    // returned, not in the middle of the menu's own processing. If the receiver is destroyed
    // first, the call is dropped.
    QObject::connect(
        action, &QAction::triggered, receiver, [handler = std::move(handler)] { handler(); },
        Qt::QueuedConnection);
    return action;
}

namespace {

// Runs a handler when the user presses Enter in a line edit or leaves it. Enter followed by Tab
// runs it twice, so the handler must cope with text it has already dealt with.
class TExitFilter : public QObject {
public:
    TExitFilter(QLineEdit* edit, std::function<void()> handler)
        : QObject(edit), FEdit(edit), FHandler(std::move(handler)) {
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != FEdit) return false;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) Run();
        } else if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Switching to another window or opening a popup, such as the context menu, does not
            // count as leaving the field.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                FEdit->isEnabled() && FEdit->isVisible())
                Run();
        }
        // The event is passed on, so the line edit still does its own work with it.
        return false;
    }

private:
    void Run() {
        // A handler that moves the focus away causes a FocusOut while it is still running; the
        // flag stops it from being entered again.
        if (FRunning) return;
        FRunning = true;
        // The destructor clears the flag even when the handler throws; otherwise one error would
        // silence the field for good.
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

} // namespace

void OnExit(QLineEdit* edit, std::function<void()> handler) {
    // The filter is a child of the edit and is deleted with it, so no pointer needs keeping. A
    // second call for the same edit adds a second handler and does not replace the first.
    new TExitFilter(edit, std::move(handler));
}

} // namespace orvane
