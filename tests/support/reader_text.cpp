// SPDX-License-Identifier: MIT
#include "support/reader_text.h"

#include <QAccessible>

void ReaderText::apply(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        insert(e->changePosition(), e->textInserted());
        break;
    }
    case QAccessible::TextRemoved: {
        auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        remove(e->changePosition(), e->textRemoved());
        break;
    }
    case QAccessible::TextUpdated: {
        auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        remove(e->changePosition(), e->textRemoved());
        insert(e->changePosition(), e->textInserted());
        break;
    }
    default:
        break;
    }
}

void ReaderText::insert(int at, const QString &inserted)
{
    if (at < 0 || at > text.size())
        faults << QString("an insertion at %1 of a text of %2").arg(at).arg(text.size());
    else
        text.insert(at, inserted);
}

void ReaderText::remove(int at, const QString &removed)
{
    const bool standIn = removed.count(QLatin1Char(' ')) == removed.size();
    if (at < 0 || at + removed.size() > text.size()) {
        faults << QString("a removal of %1 at %2 of a text of %3")
                      .arg(removed.size())
                      .arg(at)
                      .arg(text.size());
        return;
    }
    if (standIn && QStringView(text).mid(at, removed.size()) != removed)
        ++standIns;
    else if (QStringView(text).mid(at, removed.size()) != removed)
        faults << QString("a removal at %1 of \"%2\" where the text has \"%3\"")
                      .arg(at)
                      .arg(removed.left(40), text.mid(at, 40));
    text.remove(at, removed.size());
}

QString ReaderText::differenceFrom(const QString &actual) const
{
    qsizetype i = 0;
    while (i < text.size() && i < actual.size() && text[i] == actual[i])
        ++i;
    if (i == text.size() && i == actual.size())
        return QString();
    return QString("at %1 of %2 and %3: \"%4\" and \"%5\"")
        .arg(i)
        .arg(text.size())
        .arg(actual.size())
        .arg(text.mid(i, 30), actual.mid(i, 30));
}
