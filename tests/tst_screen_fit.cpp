// SPDX-License-Identifier: MIT
// Where the window opens on screens of several sizes: at 275, 184 where it
// fits, otherwise moved the least distance onto the screen, and shrunk only
// where the screen is smaller than the window. ctest runs this program on
// virtual screens of several sizes (SCREEN_CASE says which case each shows).
#include "support/window_driver.h"
#include "ui/screen_fit.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

class tst_screen_fit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fitIntoArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("fitted");
        const QRect screen(0, 0, 1366, 768);
        QTest::newRow("fits") << QRect(275, 184, 695, 350) << screen << QRect(275, 184, 695, 350);
        QTest::newRow("ends exactly at both edges")
            << QRect(275, 184, 1091, 584) << screen << QRect(275, 184, 1091, 584);
        QTest::newRow("one past the right edge")
            << QRect(275, 184, 1092, 350) << screen << QRect(274, 184, 1092, 350);
        QTest::newRow("beyond the right edge")
            << QRect(275, 184, 695, 350) << QRect(0, 0, 910, 512) << QRect(215, 162, 695, 350);
        QTest::newRow("left of and above the area")
            << QRect(-40, -10, 300, 200) << screen << QRect(0, 0, 300, 200);
        QTest::newRow("below a panel at the top")
            << QRect(275, 10, 300, 200) << QRect(0, 32, 1366, 736) << QRect(275, 32, 300, 200);
        QTest::newRow("on a second screen")
            << QRect(1800, 184, 695, 350) << QRect(1920, 0, 1280, 1024)
            << QRect(1920, 184, 695, 350);
        QTest::newRow("too wide") << QRect(275, 184, 1500, 350) << screen
                                  << QRect(0, 184, 1366, 350);
        QTest::newRow("too tall") << QRect(275, 184, 695, 900) << screen << QRect(275, 0, 695, 768);
        QTest::newRow("larger both ways")
            << QRect(275, 184, 2000, 1000) << screen << QRect(0, 0, 1366, 768);
    }

    void fitIntoArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, area);
        QFETCH(QRect, fitted);
        QCOMPARE(::fitIntoArea(frame, area), fitted);
    }

    // The real window on this run's screen, judged by its outer frame.
    void windowOpensOnItsScreen()
    {
        WindowDriver ui;
        MainWindow &w = ui.window();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        const QRect available = w.screen()->availableGeometry();
        const QRect frame = w.frameGeometry();
        const QSize decoration = frame.size() - w.size();
        const auto px = [&w](int v) { return int(v * w.layoutScale() + 0.5); };
        const QSize natural = QSize(px(540), px(247)) + decoration;
        qInfo() << "screen" << available << "window frame" << frame << "natural size" << natural;

        QVERIFY(available.contains(frame));
        QString fitCase = QStringLiteral("fits");
        if (!available.contains(QRect(QPoint(275, 184), natural)))
            fitCase = natural.width() > available.width() || natural.height() > available.height()
                          ? QStringLiteral("shrinks")
                          : QStringLiteral("moves");
        if (qEnvironmentVariableIsSet("SCREEN_CASE"))
            QCOMPARE(fitCase, qEnvironmentVariable("SCREEN_CASE"));

        // Each axis on its own: at its place where the window fits along it,
        // else against the edge it went past, or filling the screen.
        QCOMPARE(frame.size(), natural.boundedTo(available.size()));
        if (275 + natural.width() <= available.left() + available.width())
            QCOMPARE(frame.left(), 275);
        else
            QCOMPARE(frame.right(), available.right());
        if (184 + natural.height() <= available.top() + available.height())
            QCOMPARE(frame.top(), 184);
        else
            QCOMPARE(frame.bottom(), available.bottom());
        QVERIFY(!w.isMaximized());
    }
};

QTEST_MAIN(tst_screen_fit)
#include "tst_screen_fit.moc"
