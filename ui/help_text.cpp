// SPDX-License-Identifier: MIT
#include "ui/help_text.h"

#include <QStringList>

QString logHelpText()
{
    static const char *const lines[] = {
        "The Modbus request will be of the ",
        "form:",
        "Read:",
        "00 00 00 00 00 06 FE 03 00 00 00 01",
        "Corresponding to:",
        "Transaction Identifier: 00 00",
        "Protocol Identifier: 00 00",
        "Message Length: 00 06",
        "Unit Identifier: FE",
        "Function Code: 03",
        "Register Offset: 00 00",
        "Number of Registers: 00 01",
        "//------------------------------------------------------",
        "Write:",
        "00 00 00 00 00 09 FE 10 00 10 00 01 ",
        "02 12 34",
        "Corresponding to:",
        "Transaction Identifier: 00 00",
        "Protocol Identifier: 00 00",
        "Message Length: 00 09",
        "Unit Identifier: FE",
        "Function Code: 10",
        "Register Offset: 00 10",
        "Number of Registers: 00 01",
        "Number of Bytes: 02",
        "Data: 12 34",
        "//-------------------------------------------------------",
        "",
    };
    QString text;
    for (const char *line : lines) {
        text += QLatin1String(line);
        text += QLatin1Char('\n');
    }
    return text;
}
