// SPDX-License-Identifier: MIT
#include "core/errors.h"
#include "core/integer_syntax.h"

#include <QTest>

// Pins down the integer syntax through parseInteger, which throws on bad text, and
// tryParseInteger, which reports it in its result.
class tst_integer_syntax : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void valid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "502" << 502;
        QTest::newRow("plus") << "+502" << 502;
        QTest::newRow("leading zero is not octal") << "0502" << 502;
        QTest::newRow("leading blanks") << "  502" << 502;
        // 0x1F6 is 256 + 240 + 6 = 502, the same value in each prefix form.
        QTest::newRow("dollar") << "$1F6" << 502;
        QTest::newRow("x") << "x1f6" << 502;
        QTest::newRow("0x") << "0x1F6" << 502;
        QTest::newRow("0X mixed case") << "0X1f6" << 502;
        QTest::newRow("minus one") << "-1" << -1;
        // Hex gives the bit pattern of a 32-bit int, so values from 0x80000000 up come out
        // negative.
        QTest::newRow("all ones hex") << "0xFFFFFFFF" << -1;
        QTest::newRow("sign bit hex") << "$80000000" << int(0x80000000u);
        QTest::newRow("leading hex zeros free") << "0x000000000001FF" << 511;
        QTest::newRow("max") << "2147483647" << 2147483647;
        // Written as a subtraction because 2147483648 does not fit in an int before the minus is
        // applied.
        QTest::newRow("min") << "-2147483648" << int(-2147483647 - 1);
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("minus zero") << "-0" << 0;
    }
    void valid()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(parseInteger(text), value);
    }

    void invalid_data()
    {
        QTest::addColumn<QString>("text");
        // Blanks are allowed in front but not behind, and a sign cannot stand before a hex prefix.
        // The empty text gets a row name of its own.
        for (const char *t :
             {"", "   ", "502 ", "5 02", "0x", "$", "x", "-$1F6", "+0x1", "2147483648",
              "-2147483649", "0x100000000", "\t502", "abc", "1e3", "0x1G", "--1", "+", "-"})
            QTest::newRow(t[0] ? t : "empty") << QString::fromLatin1(t);
        QTest::newRow("non-latin digit") << QString::fromUtf8("٥٠٢");
    }
    void invalid()
    {
        QFETCH(QString, text);
        // Both functions must refuse the same texts.
        QVERIFY(!tryParseInteger(text));
        try {
            parseInteger(text);
            QFAIL("no error raised");
        } catch (const ConvertError &e) {
            QCOMPARE(e.message(), "'" + text + "' is not a valid integer value");
        }
    }

    void formatCharactersAreData()
    {
        try {
            // The quoted text must come through unchanged, even where it looks like a placeholder
            // such as "%1".
            parseInteger("%s%n%1");
            QFAIL("no error raised");
        } catch (const ConvertError &e) {
            QCOMPARE(e.message(), QStringLiteral("'%s%n%1' is not a valid integer value"));
        }
    }
};

QTEST_MAIN(tst_integer_syntax)
#include "tst_integer_syntax.moc"
