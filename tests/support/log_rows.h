// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

class LogView;

// The display rows of one line of the log (its wrapped pieces), as a screen
// reader reads them through the accessibility layer.
QStringList displayRows(LogView *log, qint64 line);
