// SPDX-License-Identifier: MIT
#include "core/error_guard.h"
#include "core/errors.h"
#include "support/window_driver.h"
#include "ui/error_report.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {
// The title every box of this program carries: the executable's name cut
// before its first "." with all but the first character in lower case.
const QString kTitle = QStringLiteral("tst_error_report");

// Takes the path of a failing handler: the ConvertError is thrown inside guarded, which has to
// catch it, because the tests go on after this call and look at the box.
void raise(const QString &message)
{
    guarded([&message] { throw ConvertError(message); });
}

// Presses OK on the box the report shows.
void pressOk()
{
    // QVERIFY leaves only this helper. With no box open the test is marked failed, but the caller
    // still runs on.
    QMessageBox *box = ErrorReport::instance().currentBox();
    QVERIFY(box);
    box->button(QMessageBox::Ok)->click();
}
} // namespace

// The report is a single instance shared by all tests here, so a test that opens a box also closes
// it before it ends. A box left open would be counted by the next test.
class tst_error_report : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closingPoint_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        const auto pointAdded = [](const char *name, const char *message) {
            QTest::newRow(name) << QString(message) << QString(message) + QLatin1Char('.');
        };
        const auto keptAsIs = [](const char *name, const char *message) {
            QTest::newRow(name) << QString(message) << QString(message);
        };
        // The rows lie on both sides of '.' in character order. The last characters here (letter,
        // digit, colon, slash) have codes above 0x2E and get a point; '/' is 0x2F, the nearest
        // one. Those of the rows kept as they are have codes up to 0x2E, with '-' at 0x2D and ','
        // at 0x2C.
        pointAdded("letter", "No address specified");
        pointAdded("digit", "Asynchronous socket error 10061");
        pointAdded("colon", "Frame:");
        pointAdded("slash, just above the point", "a/");
        keptAsIs("point", "Done.");
        keptAsIs("quote", "on API 'connect'");
        keptAsIs("blank", "trailing ");
        keptAsIs("bang", "stop!");
        keptAsIs("bracket", "error (10048)");
        keptAsIs("comma", "a,");
        keptAsIs("dash", "a-");
        // There is no last character to judge, and the result stays empty instead of becoming a
        // lone point.
        keptAsIs("empty", "");
    }
    void closingPoint()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorReport::withClosingPoint(message), shown);
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        // The folder goes first, then everything from the first dot: "MBWIRE.exe.old" becomes
        // "MBWIRE", and lowering all but the first character gives "Mbwire".
        QTest::newRow("upper case, two dots") << "/usr/bin/MBWIRE.exe.old"
                                              << "Mbwire";
        // The first character is kept as it is, not raised to upper case.
        QTest::newRow("lower case, no dot") << "/x/mbwire"
                                            << "mbwire";
        QTest::newRow("mixed case, one dot") << "/x/My.App"
                                             << "My";
        // The folder has to be removed before the cut at the dot; the other way round, the dot in
        // "v1.2" would end the title.
        QTest::newRow("folder with a dot") << "/opt/v1.2/ModBusWire"
                                           << "Modbuswire";
        QTest::newRow("one character") << "/x/Q.bin"
                                       << "Q";
    }
    void applicationTitle()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ErrorReport::applicationTitle(path), title);
    }

    void handlerErrorShowsOneModalBox()
    {
        WindowDriver ui;
        ui->ipEdit->setText("127.0.0.1");
        // The blank after the number makes the port text invalid, so the click fails while
        // converting it.
        ui->portEdit->setText("502 ");

        // Should the box run a nested loop, this closes it before the click returns.
        bool closedBehindTheClick = false;
        QTimer closer;
        closer.setSingleShot(true);
        // Rejecting the box ends a nested loop, so a blocking box makes the test fail instead of
        // hang.
        connect(&closer, &QTimer::timeout, this, [&closedBehindTheClick] {
            for (QMessageBox *box : WindowDriver::errorBoxes()) {
                closedBehindTheClick = true;
                box->reject();
            }
        });
        closer.start(2000);
        ui.click(ui->connectButton);
        QVERIFY(!closedBehindTheClick);
        // Stopped before the box is examined, or the timer could reject it while a later wait runs
        // the event loop.
        closer.stop();

        const QList<QMessageBox *> boxes = WindowDriver::errorBoxes();
        QCOMPARE(boxes.size(), 1);
        QMessageBox *box = boxes.first();
        QCOMPARE(box, ErrorReport::instance().currentBox());
        QCOMPARE(box->text(), QString("'502 ' is not a valid integer value."));
        QCOMPARE(box->windowTitle(), kTitle);
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        // The box blocks the whole application even though the click that raised it has already
        // returned.
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QVERIFY(box->isModal());

        // The handler ended at the error: no attempt was started.
        QCOMPARE(ui.newLines(), QStringList());
        QCOMPARE(ui.status(), QString("Disconnected"));

        pressOk();
        // The box may need a turn of the event loop to go away, hence the wait.
        QTRY_VERIFY(WindowDriver::errorBoxes().isEmpty());
        QVERIFY(!ErrorReport::instance().currentBox());
        QCOMPARE(ErrorReport::instance().waiting(), 0);
    }

    void errorsWhileABoxIsOpen()
    {
        WindowDriver ui;
        ErrorReport &report = ErrorReport::instance();

        raise("first");
        QCOMPARE(WindowDriver::errorTexts(), QStringList{"first."});
        raise("first"); // the same text as the box: merged
        raise("second");
        raise("third");
        raise("second"); // the same text as one waiting: merged
        QCOMPARE(WindowDriver::errorTexts(), QStringList{"first."});
        // Only "second" and "third" wait; the text in the open box is not part of the count.
        QCOMPARE(report.waiting(), 2);

        // A flood of distinct texts: still one box, and a bounded queue.
        for (int i = 0; i < 3 * ErrorReport::kMaxWaiting; ++i) {
            // Two texts wait already, so this many distinct ones is more than the queue can take.
            // The bound is checked after each one, not just at the end.
            raise(QStringLiteral("tick %1").arg(i));
            QVERIFY(report.waiting() <= ErrorReport::kMaxWaiting);
        }
        QCOMPARE(WindowDriver::errorBoxes().size(), 1);
        QCOMPARE(WindowDriver::errorTexts(), QStringList{"first."});

        // OK brings the next text, one box at a time, in the order raised.
        QStringList shown{"first."};
        // One open box and a full queue take kMaxWaiting + 1 presses. The loop allows one more, so
        // it ends even if boxes keep coming, and the check behind it then fails.
        for (int round = 0; round <= ErrorReport::kMaxWaiting + 1; ++round) {
            pressOk();
            // No box within a second means the queue has run dry.
            if (!QTest::qWaitFor([] { return !WindowDriver::errorBoxes().isEmpty(); }, 1000))
                break;
            QCOMPARE(WindowDriver::errorBoxes().size(), 1);
            shown.append(WindowDriver::errorTexts());
        }
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
        QCOMPARE(report.waiting(), 0);
        QVERIFY(shown.size() <= 1 + ErrorReport::kMaxWaiting);
        QCOMPARE(shown.mid(0, 3), (QStringList{"first.", "second.", "third."}));
        // A set drops duplicates, so equal sizes mean that no text was shown twice.
        QCOMPARE(shown.size(), int(QSet<QString>(shown.begin(), shown.end()).size()));
        // The ticks shown run on from 0 without a gap: a full queue keeps the texts that came
        // first and drops the later ones.
        for (int i = 3; i < shown.size(); ++i)
            QCOMPARE(shown[i], QStringLiteral("tick %1.").arg(i - 3));

        // A text shown earlier and dismissed is shown again.
        raise("first");
        // Merging looks at the open box and the waiting texts, not at what was shown before.
        QCOMPARE(WindowDriver::errorTexts(), QStringList{"first."});
        WindowDriver::dismissErrors();
    }

    void failureWithoutTextShowsEmptyBox()
    {
        WindowDriver ui;
        // An exception other than ConvertError still brings up a box, but its what() text must not
        // appear there.
        guarded([] { throw std::runtime_error("not one of ours"); });
        const QList<QMessageBox *> boxes = WindowDriver::errorBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first()->text(), QString());
        QCOMPARE(boxes.first()->windowTitle(), kTitle);
        QCOMPARE(boxes.first()->icon(), QMessageBox::Critical);
        QCOMPARE(boxes.first()->buttons().size(), 1);
        WindowDriver::dismissErrors();
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
    }
};

QTEST_MAIN(tst_error_report)
#include "tst_error_report.moc"
