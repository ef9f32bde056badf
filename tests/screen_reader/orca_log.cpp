// SPDX-License-Identifier: MIT
#include "orca_log.h"

#include <QRegularExpression>

bool OrcaLog::open(QString *why)
{
    const QString path = qEnvironmentVariable("MBWIRE_ORCA_LOG");
    if (path.isEmpty()) {
        *why = QStringLiteral("MBWIRE_ORCA_LOG is not set: run this test through "
                              "tests/screen_reader/run_with_orca.sh, which starts Orca");
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        *why =
            QStringLiteral("cannot read Orca's debug log %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

void OrcaLog::update()
{
    m_partial += m_file.readAll();
    qsizetype start = 0;
    for (qsizetype end; (end = m_partial.indexOf('\n', start)) >= 0; start = end + 1)
        parse(QString::fromUtf8(m_partial.constData() + start, end - start));
    m_partial.remove(0, start);
}

void OrcaLog::parse(const QString &line)
{
    // "hh:mm:ss.uuuuuu - SPEECH OUTPUT: 'text'" and, after the text, the
    // voice: " voice=uppercase" perhaps, then its settings "{...}".
    static const QRegularExpression speech(
        QStringLiteral(R"(SPEECH OUTPUT: '(.*)'(?: voice=\S+)? ?\{.*\}$)"));
    static const QRegularExpression keyReleased(
        QStringLiteral(R"(^\^+ PROCESS ATSPI_KEY_RELEASED_EVENT: '(.*)' )"));
    m_lines.append(line);
    if (const auto match = speech.match(line); match.hasMatch())
        m_utterances.append(match.captured(1));
    else if (const auto key = keyReleased.match(line); key.hasMatch())
        m_keys.append(key.captured(1));
}
