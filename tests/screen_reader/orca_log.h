// SPDX-License-Identifier: MIT
#pragma once

// What Orca says, read back from its debug log while it runs (see
// run_with_orca.sh, which starts Orca and names the log in MBWIRE_ORCA_LOG).
// Orca writes each utterance as a line "SPEECH OUTPUT: '...'" before the text
// goes to any speech server, and each key it has handled as a line
// "^^^^^ PROCESS ATSPI_KEY_RELEASED_EVENT: '<key>' ...".

#include <QFile>
#include <QStringList>

class OrcaLog {
public:
    // Opens the log named in MBWIRE_ORCA_LOG; false (and why) when there is none.
    bool open(QString *why);

    // Reads what Orca wrote since the last call.
    void update();

    // Everything said so far, in order, each utterance as Orca logged it.
    const QStringList &utterances() const { return m_utterances; }
    // The keys whose release Orca has handled, in order.
    const QStringList &keysHandled() const { return m_keys; }
    // Every line of the log so far, for a report of why Orca stayed silent.
    const QStringList &lines() const { return m_lines; }

private:
    void parse(const QString &line);

    QFile m_file;
    QByteArray m_partial;
    QStringList m_utterances;
    QStringList m_keys;
    QStringList m_lines;
};
