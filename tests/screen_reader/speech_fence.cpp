// SPDX-License-Identifier: MIT
#include "speech_fence.h"

#include <QAccessibleWidget>

namespace {
class SpeechFenceAccessible : public QAccessibleWidget {
public:
    explicit SpeechFenceAccessible(SpeechFence *fence)
        : QAccessibleWidget(fence, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name)
            return static_cast<SpeechFence *>(widget())->text();
        return QAccessibleWidget::text(type);
    }
};

QAccessibleInterface *fenceFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("SpeechFence"))
        if (auto *fence = qobject_cast<SpeechFence *>(object))
            return new SpeechFenceAccessible(fence);
    return nullptr;
}
} // namespace

SpeechFence::SpeechFence(QWidget *window)
    : QWidget(window)
{
    static const bool installed = [] {
        QAccessible::installFactory(&fenceFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("speechFence"));
    hide();
}

QString SpeechFence::raise()
{
    m_text = QStringLiteral("fence %1").arg(++m_count);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    return m_text;
}
