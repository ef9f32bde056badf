// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

class QWidget;

// The announcer's other voice: besides the event Orca hears on Linux, each
// announcement is handed to the platform's own way of having an application
// speak. On Windows that is a UI Automation notification event, which
// Narrator and NVDA speak wherever the focus is in the window; Qt 6.4 has no
// such event for us to send, and drops the announcer's ObjectShow there.
// Elsewhere the platform's part does nothing.
//
// The announcement itself (its text, its moment) is the announcer's: this
// only carries it, so that every platform hears the same paced, merged lines.
namespace platform_announcement {

// UI Automation's NotificationKind and NotificationProcessing, with the values
// of Microsoft's uiautomationcore.h (Windows 10 1709), which the MinGW-w64
// headers lack.
enum class Kind {
    ItemAdded = 0,
    ItemRemoved = 1,
    ActionCompleted = 2,
    ActionAborted = 3,
    Other = 4
};
enum class Processing {
    ImportantAll = 0,
    ImportantMostRecent = 1,
    All = 2,
    MostRecent = 3,
    CurrentThenMostRecent = 4,
};

// One announcement as the platform is told of it.
struct Notification {
    Kind kind;
    Processing processing;
    QString text;
    // Tells a screen reader's scripts which of our notifications this is.
    QString activityId;
};

// Lines added to the log: ItemAdded. Processing All, as a polite live region:
// after what is being said, and every one of them. The announcer already
// spaces and merges them, so none need be dropped (MostRecent and
// CurrentThenMostRecent would drop a summary queued behind another) and none
// may cut the operator's own reading short (NVDA stops its speech for
// MostRecent and ImportantMostRecent; Important ones are "as soon as
// possible").
inline constexpr Kind kKind = Kind::ItemAdded;
inline constexpr Processing kProcessing = Processing::All;
inline constexpr char kActivityId[] = "mbwire.log.newLine";

// Hands one announcement to the platform, from `source`, a widget of the
// window it is heard in.
void announce(QWidget *source, const QString &text);

// What hands it over: the platform's own (raiseOnPlatform) unless a test has
// put another in its place; an empty function puts the platform's back.
using Raise = std::function<void(QWidget *window, const Notification &notification)>;
void setRaise(Raise raise);

// The platform's own, one source per platform. On Windows: a UI Automation
// notification event of `window`'s native window, while a UI Automation
// client listens, where the system has the event (Windows 10 1709 and
// later); otherwise nothing.
void raiseOnPlatform(QWidget *window, const Notification &notification);
// Whether this system can raise it at all.
bool platformCanRaise();

} // namespace platform_announcement
