// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/log_store.h"

#include <QList>
#include <QString>
#include <QTextLayout>

// Text being composed by an input method: shown in the text at `at`, not yet
// text. Its place follows the document's changes like any place in the text,
// so that it is committed where it is drawn; the input control owns it, the
// display rows show it.
struct Preedit {
    LogPosition at;
    QString text;
    int cursor = 0; // the composition's own caret, in its units
    bool cursorVisible = true;
    QList<QTextLayout::FormatRange> formats;

    bool isEmpty() const { return text.isEmpty(); }
};
