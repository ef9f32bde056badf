// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/log_change.h"

#include <QTest>

// Places in the log's text as tests write them: from plain numbers, and
// shown by their numbers when a comparison fails.
inline LogPosition at(qint64 line, qint64 column)
{
    return LogPosition{LineIndex(line), ByteColumn(column)};
}

inline char *toString(LineIndex line)
{
    return QTest::toString(line.index());
}
inline char *toString(ByteColumn column)
{
    return QTest::toString(column.bytes());
}
