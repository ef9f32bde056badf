// SPDX-License-Identifier: MIT
#include "ui/keyboard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QPushButton>

namespace {
void moveTabStop(const QButtonGroup &group)
{
    const QAbstractButton *checked = group.checkedButton();
    for (QAbstractButton *button : group.buttons()) {
        const bool stop = !checked || button == checked;
        const auto policy = button->focusPolicy();
        button->setFocusPolicy(stop ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                    : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}

class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // A held key presses once, as with Space; Ctrl+Enter and the like stay free.
        if (!enter || key->isAutoRepeat() || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        static_cast<QAbstractButton *>(watched)->click();
        return true;
    }
};
} // namespace

void keepTabStopOnChecked(QButtonGroup &group)
{
    moveTabStop(group);
    QObject::connect(&group, &QButtonGroup::buttonToggled, &group,
                     [&group] { moveTabStop(group); });
    // A button that gains the focus takes the tab stop for itself (Qt does
    // that on focus-in); give it back to the checked one.
    QObject::connect(qApp, &QApplication::focusChanged, &group, [&group](QWidget *, QWidget *now) {
        const auto *button = qobject_cast<QAbstractButton *>(now);
        if (button && button->group() == &group)
            moveTabStop(group);
    });
}

void pressOnEnter(QPushButton &button)
{
    button.installEventFilter(new EnterPresses(&button));
}
