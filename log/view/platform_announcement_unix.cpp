// SPDX-License-Identifier: MIT
// Linux's screen readers hear the announcer's own event (AT-SPI): nothing
// more to raise.
#include "log/view/platform_announcement.h"

namespace platform_announcement {

void raiseOnPlatform(QWidget *, const Notification &) {}

bool platformCanRaise()
{
    return false;
}

} // namespace platform_announcement
