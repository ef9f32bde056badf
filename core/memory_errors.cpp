// SPDX-License-Identifier: MIT
#include "core/memory_errors.h"

#include <QCoreApplication>
#include <QLocale>

Error notInserted(qint64 done, qint64 all)
{
    const QLocale locale;
    if (done == 0)
        return Error(
            QCoreApplication::translate(
                "Error", "Nothing was inserted: there is not enough memory for %1 characters.")
                .arg(locale.toString(all)));
    return Error(QCoreApplication::translate("Error", "Only %1 of %2 characters were inserted: "
                                                      "there is not enough memory for the rest.")
                     .arg(locale.toString(done), locale.toString(all)));
}

Error notDeleted()
{
    return Error(QCoreApplication::translate(
        "Error", "Nothing was deleted: there is not enough memory to change the log."));
}

Error notAppended()
{
    return Error(QCoreApplication::translate(
        "Error", "A line was not added to the traffic log: there is not enough memory for it."));
}
