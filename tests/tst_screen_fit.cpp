// SPDX-License-Identifier: MIT
// Where the window opens on screens of several sizes: at 275, 184 where it
// fits, otherwise moved the least distance onto the screen, and shrunk only
// where the screen is smaller than the window. Where the window system
// places windows (wayland), only the size is the program's: shrunk where the
// screen is smaller, never moved, and in no loop with the compositor. ctest
// runs this program on virtual screens of several sizes and scales, offscreen
// and on xcb and wayland (SCREEN_CASE says which case each shows).
#include "support/wait.h"
#include "support/window_driver.h"
#include "ui/screen_fit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

namespace {
// Counts the moves and resizes of a window.
class GeometryChanges : public QObject {
public:
    explicit GeometryChanges(QWidget &window) { window.installEventFilter(this); }

    // Runs the event loop until there has been no change for `quietMs`, at
    // most `timeoutMs`.
    bool waitUntilSteady(int quietMs, int timeoutMs)
    {
        QElapsedTimer quiet;
        quiet.start();
        int last = count;
        return waitUntil(
            [&] {
                if (count != last) {
                    last = count;
                    quiet.restart();
                }
                return quiet.elapsed() >= quietMs;
            },
            timeoutMs);
    }

    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Move || event->type() == QEvent::Resize;
        return false;
    }
};
} // namespace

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

    // The real window on this run's screen, judged by its outer frame, once
    // the window system is through with it.
    void windowOpensOnItsScreen()
    {
        WindowDriver ui;
        MainWindow &w = ui.window();
        GeometryChanges changes(w);
        w.activateWindow(); // on xcb the X server gives the focus only when asked
        QTRY_VERIFY_WITH_TIMEOUT(w.isActiveWindow(), 10000);
        // The fit when the window is first activated happens once: the
        // window comes to rest, however the window system answers it.
        QVERIFY2(changes.waitUntilSteady(1000, 10000),
                 qPrintable(
                     QStringLiteral("still moved or resized after %1 changes").arg(changes.count)));
        QVERIFY2(changes.count <= 4, qPrintable(QString::number(changes.count)));

        const QRect available = w.screen()->availableGeometry();
        const QRect frame = w.frameGeometry();
        const QSize decoration = frame.size() - w.size();
        const auto px = [&w](int v) { return int(v * w.layoutScale() + 0.5); };
        const QSize natural = QSize(px(540), px(247)) + decoration;
        const bool placed = !windowSystemPlacesWindows();
        qInfo() << QGuiApplication::platformName() << "at scale" << w.devicePixelRatio() << "screen"
                << available << "window frame" << frame << "natural size" << natural
                << "moves and resizes" << changes.count
                << (placed ? "placed by the program" : "placed by the window system");

        QString fitCase = QStringLiteral("fits");
        if (natural.width() > available.width() || natural.height() > available.height())
            fitCase = QStringLiteral("shrinks");
        else if (placed && !available.contains(QRect(QPoint(275, 184), natural)))
            fitCase = QStringLiteral("moves");
        if (qEnvironmentVariableIsSet("SCREEN_CASE"))
            QCOMPARE(fitCase, qEnvironmentVariable("SCREEN_CASE"));

        // Shrunk only where the screen is smaller, never below it.
        QCOMPARE(frame.size(), natural.boundedTo(available.size()));
        QVERIFY(!w.isMaximized());
        if (!placed)
            return; // the program never learns where its window is

        // Each axis on its own: at its place where the window fits along it,
        // else against the edge it went past, or filling the screen.
        QVERIFY(available.contains(frame));
        if (275 + natural.width() <= available.left() + available.width())
            QCOMPARE(frame.left(), 275);
        else
            QCOMPARE(frame.right(), available.right());
        if (184 + natural.height() <= available.top() + available.height())
            QCOMPARE(frame.top(), 184);
        else
            QCOMPARE(frame.bottom(), available.bottom());
    }
};

QTEST_MAIN(tst_screen_fit)
#include "tst_screen_fit.moc"
