// SPDX-License-Identifier: MIT
#include "log/view/log_announcer.h"

#include "core/error_guard.h"
#include "log/view/announcement_policy.h"
#include "log/view/log_accessibility_events.h"
#include "log/view/log_view.h"
#include "log/view/platform_announcement.h"

#include <QAccessibleWidget>
#include <QLabel>

#include <algorithm>

namespace {
// Lines heard together are told apart by a full stop, where a screen reader
// pauses.
const QString kSeparator = QStringLiteral(". ");

// The hidden status bar around the notification.
class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(LogAnnouncer *announcer)
        : QAccessibleWidget(announcer, QAccessible::StatusBar,
                            QStringLiteral("New lines of the traffic log"))
    {
    }
};

// The notification, whose label says what was last announced.
class AnnouncementAccessible : public QAccessibleWidget {
public:
    explicit AnnouncementAccessible(LogAnnouncement *notification)
        : QAccessibleWidget(notification, QAccessible::Notification)
    {
    }
};

QAccessibleInterface *announcerFactory(const QString &className, QObject *object)
{
    return guardedOr<QAccessibleInterface *>(nullptr, [&]() -> QAccessibleInterface * {
        if (className == QLatin1String("LogAnnouncer"))
            if (auto *announcer = qobject_cast<LogAnnouncer *>(object))
                return new AnnouncerAccessible(announcer);
        if (className == QLatin1String("LogAnnouncement"))
            if (auto *notification = qobject_cast<LogAnnouncement *>(object))
                return new AnnouncementAccessible(notification);
        return nullptr;
    });
}

// The newest lines, oldest first, as many whole lines as fit beside the
// newest one; of the newest line only its start when it is long.
QString announcementText(LogView &log, LineIndex newest, qint64 count)
{
    QString text = log.lineText(newest).trimmed().left(announcement::kMaxCharacters);
    // No more lines than could fit are read, however many came in a flood.
    const LineIndex oldest = newest - std::min<qint64>(count, announcement::kMaxCharacters);
    for (LineIndex line = newest - 1; line > oldest && line >= LineIndex(0); --line) {
        const QString older = log.lineText(line).trimmed();
        if (older.isEmpty())
            continue;
        if (text.size() + kSeparator.size() + older.size() > announcement::kMaxCharacters)
            break;
        text = text.isEmpty() ? older : older + kSeparator + text;
    }
    return text;
}
} // namespace

LogAnnouncer::LogAnnouncer(LogView *log)
    : QWidget(log)
    , m_log(log)
    , m_notification(new LogAnnouncement(this))
    , m_label(new QLabel(m_notification))
{
    static const bool installed = [] {
        QAccessible::installFactory(&announcerFactory);
        return true;
    }();
    Q_UNUSED(installed);
    m_notification->setObjectName(QStringLiteral("logAnnouncement"));
    m_label->setObjectName(QStringLiteral("logAnnouncementText"));
    m_label->setTextFormat(Qt::PlainText); // log lines are data, never markup
    // Nothing to see or click: it exists for assistive technology only.
    hide();
    m_timer.setSingleShot(true);
    m_clock.start();
    // Both come straight from Qt: inside the error boundary.
    connect(&m_timer, &QTimer::timeout, this, [this] { guarded([this] { announce(); }); });
    connect(log, &LogView::lineAppended, this,
            [this](qint64 line) { guarded([this, line] { lineAppended(line); }); });
}

void LogAnnouncer::lineAppended(qint64 line)
{
    if (!LogAccessibilityEvents::wanted())
        return;
    m_newestLine = LineIndex(line);
    ++m_waitingLines;
    if (!m_following)
        m_following.emplace(m_log->document(), LogChangeStage::Outside,
                            static_cast<LogChangeListener &>(*this));
    // A repeat waiting for a quiet log gives way to the new line's announcement.
    if (m_timer.isActive() && !m_repeatDue)
        return;
    m_repeatDue = false;
    const qint64 now = m_clock.elapsed();
    m_timer.start(int(announcement::nextAnnouncementAt(now, m_lastMs, int(m_text.size())) - now));
}

// The newest line stays on its text through edits, and is gone with the
// lines the capacity rule drops. Needs no memory.
void LogAnnouncer::documentChanged(const LogChange &change) noexcept
{
    if (!m_newestLine)
        return;
    m_newestLine = change.movedLine(*m_newestLine);
    if (!m_newestLine)
        m_waitingLines = 0; // dropped before it was heard
}

void LogAnnouncer::announce()
{
    if (!LogAccessibilityEvents::wanted())
        return;
    const qint64 lines = std::exchange(m_waitingLines, 0);
    m_following.reset();
    if (lines > 0 && m_newestLine) {
        const QString text = announcementText(*m_log, *m_newestLine, lines);
        if (text.isEmpty())
            return;
        m_text = text;
        m_label->setText(text);
    } else if (!m_repeatDue) {
        return;
    }
    m_lastMs = m_clock.elapsed();
    QAccessibleEvent shown(m_notification, QAccessible::ObjectShow);
    LogAccessibilityEvents::send(&shown);
    // Qt's Windows bridge drops the ObjectShow: the same text again, in the
    // platform's own words.
    platform_announcement::announce(this, m_text);

    // What sums up a flood is said again once the log has stayed quiet.
    m_repeatDue = lines > 0 && announcement::repeatsWhenQuiet(lines);
    if (m_repeatDue)
        m_timer.start(int(announcement::repeatAt(m_lastMs, int(m_text.size())) - m_lastMs));
}
