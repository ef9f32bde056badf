// SPDX-License-Identifier: MIT
#pragma once

#include "log/store/log_change.h"

class LogDocument;

// When a layer hears of a change of the log's text. Every change is told to
// the stages in this order; LogDocument::tell() says why. Within a stage,
// listeners hear it in the order they registered, and none depends on that.
enum class LogChangeStage {
    Places,        // cursors and every place a layer keeps in the text
    Layouts,       // laid-out rows, and what is known of every line's rows
    ViewRows,      // the rows a view keeps: its top row, the end's top row
    Accessibility, // the events that tell assistive technology
    Outside,       // the view's signals, the announcer
};

// What follows the changes of a LogDocument's text: a layer that keeps
// positions, line numbers or counts in it, as the layers of Qt's text widgets
// follow QTextDocument::contentsChange. It listens through a
// LogChangeRegistration.
class LogChangeListener {
public:
    // The text between two positions (from <= to, both in the text) is
    // about to be replaced by an edit: the last moment to read it. Appends,
    // clear() and the capacity rule are not announced.
    virtual void aboutToReplace(LogPosition from, LogPosition to) noexcept
    {
        (void)from;
        (void)to;
    }
    // The text changed as `change` says (the store's record: the
    // replacement, then the lines the capacity rule dropped, and the size of
    // the text before). The document has its new text already. A listener
    // must not fail here: what it needs memory for is made beforehand, made
    // later, or given up.
    virtual void documentChanged(const LogChange &change) noexcept = 0;

protected:
    ~LogChangeListener() = default;
};

// A listener's place among those a document tells, for as long as this
// object lives: a layer holds one as a member, declared after whatever its
// documentChanged() reads, and stops listening when it goes. Listening
// changes nothing of the text, so a const document takes listeners too.
// Either may go first: a document that goes ends the registrations still
// held (a widget inside the view, such as the announcer, goes after the
// view's document).
class LogChangeRegistration {
public:
    LogChangeRegistration(const LogDocument &document, LogChangeStage stage,
                          LogChangeListener &listener);
    ~LogChangeRegistration();
    LogChangeRegistration(const LogChangeRegistration &) = delete;
    LogChangeRegistration &operator=(const LogChangeRegistration &) = delete;

private:
    friend class LogDocument;
    const LogDocument *m_document;
    LogChangeStage m_stage;
    LogChangeListener &m_listener;
};
