// SPDX-License-Identifier: MIT
#include "ui/labeled_edit.h"

#include <QEvent>
#include <QLabel>

LabeledEdit::LabeledEdit(const QString &caption, QWidget *parent)
    : QLineEdit(parent)
    , m_label(new QLabel(caption, parent))
{
    m_label->setBuddy(this);
}

void LabeledEdit::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        m_label->setEnabled(isEnabled());
    QLineEdit::changeEvent(event);
}
