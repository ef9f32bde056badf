// SPDX-License-Identifier: MIT
#include "core/errors.h"
#include "frame/frame_parser.h"

#include <QTest>

namespace {
// A text of n tokens "00 01 02 ..." (two hex digits each), with the token at
// the 1-based position badAt replaced by "ZZ" when badAt > 0.
QString tokens(int n, int badAt = 0)
{
    // Values wrap at 256: token 255 is "ff", token 256 is "00" and token 257 is "01". Positions
    // start at 1, so a badAt of 0 matches no token.
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list.append(i == badAt ? QStringLiteral("ZZ")
                               : QStringLiteral("%1").arg(i % 256, 2, 16, QLatin1Char('0')));
    return list.join(QLatin1Char(' '));
}

// The bytes that tokens(n) must be converted to; both use i % 256 and have to stay in step.
QByteArray tokenBytes(int n)
{
    QByteArray bytes;
    for (int i = 1; i <= n; ++i)
        bytes.append(char(i % 256));
    return bytes;
}

// The message quotes the text that was converted, not always the token as typed. A two-character
// token is converted with "0x00" in front, so rows for such tokens pass "0x00ZZ" for "ZZ".
QString invalid(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1String("' is not a valid integer value");
}
} // namespace

// Covers both outcomes of parseFrameText: a byte count with the buffer filled, or a ConvertError
// whose exact message is compared.
class tst_frame_parser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        // No token gives a count of 0, and the whole buffer must then hold 0xFF.
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("delimiters only") << " ,, , ,  ," << QByteArray();
        QTest::newRow("read request") << "00 00 00 00 00 06 FE 03 00 00 00 01"
                                      << QByteArray::fromHex("000000000006FE0300000001");
        // An empty field between commas is skipped; it does not become a zero byte.
        QTest::newRow("commas, empty field") << "1,2,,3" << QByteArray::fromHex("010203");
        QTest::newRow("blanks around and between") << " FE  03 " << QByteArray::fromHex("FE03");
        QTest::newRow("mixed delimiter runs") << ",1 , ,2, ,,3 ," << QByteArray::fromHex("010203");

        // A two-character token is always hex; any other length is decimal.
        QTest::newRow("7") << "7" << QByteArray::fromHex("07");
        // The length alone decides the base: "10" is 0x10, while "010" is decimal ten, 0x0A. In
        // the same way "099" is 99, which is 0x63.
        QTest::newRow("10 is hex") << "10" << QByteArray::fromHex("10");
        QTest::newRow("010 is decimal") << "010" << QByteArray::fromHex("0A");
        QTest::newRow("99 is hex") << "99" << QByteArray::fromHex("99");
        QTest::newRow("099 is decimal") << "099" << QByteArray::fromHex("63");
        QTest::newRow("ab aB Ab AB") << "ab aB Ab AB" << QByteArray::fromHex("ABABABAB");
        QTest::newRow("fe FE fE") << "fe FE fE" << QByteArray::fromHex("FEFEFE");
        QTest::newRow("hex prefixes")
            << "$1F x1f X1F 0x1F 0X1f $1f" << QByteArray::fromHex("1F1F1F1F1F1F");

        // The low eight bits of the 32-bit value.
        QTest::newRow("255") << "255" << QByteArray::fromHex("FF");
        QTest::newRow("256") << "256" << QByteArray::fromHex("00");
        // 300 is 0x12C, of which 0x2C is kept; 1234 is 0x4D2 and leaves 0xD2.
        QTest::newRow("300") << "300" << QByteArray::fromHex("2C");
        QTest::newRow("1234") << "1234" << QByteArray::fromHex("D2");
        QTest::newRow("0x1FF") << "0x1FF" << QByteArray::fromHex("FF");
        // Three characters, so decimal with a sign: -12 is 0xFFFFFFF4 and leaves 0xF4; -255 is
        // 0xFFFFFF01 and leaves 0x01.
        QTest::newRow("-12") << "-12" << QByteArray::fromHex("F4");
        QTest::newRow("-255") << "-255" << QByteArray::fromHex("01");
        QTest::newRow("+12") << "+12" << QByteArray::fromHex("0C");
        QTest::newRow("0xFFFFFFFF") << "0xFFFFFFFF" << QByteArray::fromHex("FF");
        QTest::newRow("$80000000") << "$80000000" << QByteArray::fromHex("00");
        QTest::newRow("leading zeros are free") << "0x000000001FF" << QByteArray::fromHex("FF");
        QTest::newRow("int max") << "2147483647" << QByteArray::fromHex("FF");
        QTest::newRow("int min") << "-2147483648" << QByteArray::fromHex("00");

        // The limit is inclusive: 1000 tokens still pass.
        QTest::newRow("exactly 1000 tokens") << tokens(1000) << tokenBytes(1000);
    }
    void validText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);

        FrameBuffer buffer;
        // The filler must differ from 0xFF, or the check of the unused rest could not tell a
        // cleared byte from one left alone.
        buffer.fill(0x5A); // whatever an earlier send left there
        const QString before = text;
        const int count = parseFrameText(text, buffer);

        QCOMPARE(count, int(bytes.size()));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), count), bytes);
        // Everything behind the converted bytes must be 0xFF, so nothing of the earlier content
        // remains.
        for (int i = count; i < kFrameBufferSize; ++i)
            QVERIFY2(buffer[std::size_t(i)] == 0xFF, qPrintable(QString::number(i)));
        QCOMPARE(text, before);
    }

    void invalidText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");

        // One character is not two, so "a" is read as decimal, where it is no digit.
        QTest::newRow("single letter is decimal") << "a" << invalid("a");
        QTest::newRow("G1") << "G1" << invalid("0x00G1");
        QTest::newRow("0x") << "0x" << invalid("0x000x");
        // A sign makes this a two-character token, and "0x00-1" is no number. "-12", with three
        // characters, is valid.
        QTest::newRow("-1") << "-1" << invalid("0x00-1");
        QTest::newRow("-0") << "-0" << invalid("0x00-0");
        QTest::newRow("+5") << "+5" << invalid("0x00+5");
        // Nine significant digits do not fit in 32 bits. Leading zeros do not count towards that,
        // as the valid "0x000000001FF" shows.
        QTest::newRow("nine hex digits") << "0x100000000" << invalid("0x100000000");
        // Decimal stops at the signed range, although hex may use all 32 bits.
        QTest::newRow("int max + 1") << "2147483648" << invalid("2147483648");
        QTest::newRow("int min - 1") << "-2147483649" << invalid("-2147483649");
        QTest::newRow("sign before prefix") << "-$1F" << invalid("-$1F");
        QTest::newRow("tab inside a token") << "1\t2" << invalid("1\t2");
        // The tab belongs to the token, which then has three characters and is taken as decimal;
        // so the message has no "0x00".
        QTest::newRow("tab is no delimiter") << "01\t" << invalid("01\t");
        QTest::newRow("tab alone") << "\t" << invalid("\t");
        QTest::newRow("third of four") << "01 02 ZZ 03" << invalid("0x00ZZ");
        QTest::newRow("first invalid token wins") << "01 ZZ 1x 0x" << invalid("0x00ZZ");

        // Characters outside Latin-1 are never read as the digit they might
        // resemble or truncate to.
        const QString lBar = QString(QChar(0x0141)) + u'B'; // low byte of U+0141 is 'A'
        QTest::newRow("non-Latin-1, two characters") << lBar << invalid("0x00" + lBar);
        const QString arabicOne = QString(QChar(0x0661));
        QTest::newRow("non-Latin-1 digit") << arabicOne << invalid(arabicOne);
        const QString wide = QStringLiteral(u"\uFF11\uFF12\uFF13");
        QTest::newRow("fullwidth digits") << wide << invalid(wide);
        const QString emoji = QStringLiteral(u"\U0001F600");
        // Length is counted in characters, not UTF-16 units. The pair alone is one character and
        // gets no "0x00"; with a '1' behind it there are two, and it does.
        QTest::newRow("surrogate pair is one character") << emoji << invalid(emoji);
        QTest::newRow("surrogate pair and digit")
            << (emoji + u'1') << invalid(QLatin1String("0x00") + emoji + u'1');

        // More than 1000 tokens: tokens are converted left to right and the
        // length is refused on reaching the 1001st, which is never converted.
        const QString tooLong =
            QStringLiteral("Frame too long: %1 bytes; at most 1000 bytes can be sent");
        QTest::newRow("1001 tokens") << tokens(1001) << tooLong.arg(1001);
        QTest::newRow("1001 tokens, delimiters around")
            << ", " + tokens(1001) + " ," << tooLong.arg(1001);
        // The message gives the number of all tokens, not the position where the limit was passed.
        QTest::newRow("1200 tokens") << tokens(1200) << tooLong.arg(1200);
        QTest::newRow("1001 tokens, 3rd invalid") << tokens(1001, 3) << invalid("0x00ZZ");
        // Token 1000 is still converted, so its error comes before the length error. From token
        // 1001 on, an invalid token no longer matters.
        QTest::newRow("1001 tokens, 1000th invalid") << tokens(1001, 1000) << invalid("0x00ZZ");
        QTest::newRow("1001 tokens, 1001st invalid") << tokens(1001, 1001) << tooLong.arg(1001);
        QTest::newRow("1200 tokens, 1100th invalid") << tokens(1200, 1100) << tooLong.arg(1200);
    }
    void invalidText()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);

        FrameBuffer buffer;
        try {
            const int count = parseFrameText(text, buffer);
            // Reached only when nothing was thrown; the count helps to see what was accepted.
            QFAIL(qPrintable(QStringLiteral("no error, %1 bytes").arg(count)));
        } catch (const ConvertError &e) {
            QCOMPARE(e.message(), message);
        }
    }
};

QTEST_MAIN(tst_frame_parser)
#include "tst_frame_parser.moc"
