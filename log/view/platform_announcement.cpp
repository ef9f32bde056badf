// SPDX-License-Identifier: MIT
#include "log/view/platform_announcement.h"

#include <QWidget>

#include <utility>

namespace platform_announcement {

namespace {
Raise &replacedRaise()
{
    static Raise raise;
    return raise;
}
} // namespace

void setRaise(Raise raise)
{
    replacedRaise() = std::move(raise);
}

void announce(QWidget *source, const QString &text)
{
    const Notification notification{kKind, kProcessing, text, QString::fromLatin1(kActivityId)};
    QWidget *window = source->window();
    if (replacedRaise())
        replacedRaise()(window, notification);
    else
        raiseOnPlatform(window, notification);
}

} // namespace platform_announcement
