// SPDX-License-Identifier: MIT
#include "ui/radio_group_accessible.h"

#include <QAccessibleWidget>
#include <QGroupBox>
#include <QHash>
#include <QPointer>
#include <QRadioButton>

namespace {
// The frame of each labelled button; an entry goes with its button.
QHash<const QObject *, QPointer<QGroupBox>> &frames()
{
    static QHash<const QObject *, QPointer<QGroupBox>> map;
    return map;
}

// The caption without its mnemonic marks ("&Client" is "Client").
QString withoutMnemonic(QString text)
{
    for (qsizetype i = text.indexOf(QLatin1Char('&')); i >= 0 && i < text.size();
         i = text.indexOf(QLatin1Char('&'), i + 1))
        text.remove(i, 1);
    return text;
}

class FramedRadioButtonAccessible : public QAccessibleWidget {
public:
    explicit FramedRadioButtonAccessible(QRadioButton *button)
        : QAccessibleWidget(button, QAccessible::RadioButton)
    {
        addControllingSignal(QStringLiteral("toggled(bool)"));
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? withoutMnemonic(button()->text()) : name;
        }
        return QAccessibleWidget::text(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        return state;
    }

    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        if (match & QAccessible::Label)
            if (QGroupBox *frame = frames().value(widget()))
                if (QAccessibleInterface *label = QAccessible::queryAccessibleInterface(frame))
                    relations.append({label, QAccessible::Label});
        return relations;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (!widget()->isEnabled())
            return;
        if (actionName == toggleAction() || actionName == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    QRadioButton *button() const { return static_cast<QRadioButton *>(widget()); }
};

QAccessibleInterface *framedRadioButtonFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QRadioButton") && frames().contains(object))
        return new FramedRadioButtonAccessible(static_cast<QRadioButton *>(object));
    return nullptr;
}
} // namespace

void labelButtonsByFrame(QGroupBox &frame, const QList<QRadioButton *> &buttons)
{
    static const bool installed = [] {
        QAccessible::installFactory(&framedRadioButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
    for (QRadioButton *button : buttons) {
        frames().insert(button, &frame);
        QObject::connect(button, &QObject::destroyed, button,
                         [](QObject *gone) { frames().remove(gone); });
        // An accessible Qt made for the button before (checking it makes
        // one) gives way to this one.
        QAccessibleInterface *made = QAccessible::queryAccessibleInterface(button);
        if (!dynamic_cast<FramedRadioButtonAccessible *>(made)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
            QAccessible::queryAccessibleInterface(button);
        }
    }
}
