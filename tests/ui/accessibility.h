// What assistive technology reads of a window: every control a user can reach has a name,
// the name of a control named by a label is that label's text, and a button's name is its
// caption.
#pragma once

#include "ui/uiutil.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStringList>
#include <QWidget>

namespace orvane::test {

inline QString AccessibleName(QObject* object) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

// The problems found in a window and its menus; empty when there are none.
inline QStringList AccessibilityProblems(QWidget* window) {
    QStringList problems;
    const auto describe = [](QWidget* w) {
        return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
               w->objectName();
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const bool control =
            qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QAbstractItemView*>(w) || qobject_cast<QProgressBar*>(w) ||
            (qobject_cast<QAbstractScrollArea*>(w) && w->focusPolicy() != Qt::NoFocus);
        // Parts that Qt builds inside its own widgets name themselves.
        if (!control || w->objectName().isEmpty() ||
            w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (AccessibleName(w).trimmed().isEmpty())
            problems << describe(w) + QStringLiteral(" has no accessible name");
        if (auto* button = qobject_cast<QAbstractButton*>(w);
            button && !button->text().isEmpty() &&
            AccessibleName(w) != StripAccelerator(button->text()).trimmed())
            problems << describe(w) + QStringLiteral(" is named \"") + AccessibleName(w) +
                            QStringLiteral("\", not by its caption");
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
        QWidget* buddy = label->buddy();
        if (buddy && AccessibleName(buddy) != StripAccelerator(label->text()).trimmed())
            problems << describe(buddy) + QStringLiteral(" is not named by its label \"") +
                            label->text() + QLatin1Char('"');
        if (!buddy && label->text().contains(QLatin1Char('&')))
            problems << QStringLiteral("label \"") + label->text() +
                            QStringLiteral("\" has an accelerator but no buddy");
    }
    for (QMenu* menu : window->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && StripAccelerator(action->text()).trimmed().isEmpty())
                problems << QStringLiteral("a menu item of ") + menu->title() +
                                QStringLiteral(" has no text");
    return problems;
}

} // namespace orvane::test
