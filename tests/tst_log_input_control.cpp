// SPDX-License-Identifier: MIT
// The log's input control on its own, over a small fake of the view: what
// it asks of the view (rows to scroll, where a point is) and what it tells
// it, for the drag that scrolls by its own timer, the page keys, the wheel
// and an input method. The fake's text has rows of 10 pixels and characters
// of 10 pixels, and its cursor has no display rows: it steps by lines.

#include "core/error_guard.h"
#include "core/errors.h"
#include "log/view/log_input_control.h"
#include "support/log_places.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QScopeGuard>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// The widget whose input the control takes: it hands the mouse to it, as
// the view does.
class Surface : public QWidget {
public:
    LogInputControl *control = nullptr;

protected:
    void mousePressEvent(QMouseEvent *e) override { control->mousePress(e); }
    void mouseMoveEvent(QMouseEvent *e) override { control->mouseMove(e); }
    void mouseReleaseEvent(QMouseEvent *e) override { control->mouseRelease(e); }
};

// What the control asks of a view, answered by a text that starts at line
// `top` in the viewport's top row; and the edits it hears of, as the view
// does, from the document.
class FakeView : public LogInputHost, private LogChangeListener {
public:
    static constexpr int kRowPixels = 10;
    static constexpr int kColumnPixels = 10;
    static constexpr QPoint kViewportAt{5, 7};

    explicit FakeView(const QString &text)
        : cursor(document)
        , control(document, cursor, *this, &surface)
    {
        const QByteArray utf8 = text.toUtf8();
        document.setText(std::string_view(utf8.data(), std::size_t(utf8.size())));
        surface.control = &control;
        surface.resize(200, 100);
        edits.clear(); // only the edits a test makes
    }

    QRect viewportRect() const override { return QRect(kViewportAt, surface.size()); }
    LogPosition positionAt(QPointF point, QTextLine::CursorPosition) const override
    {
        const LineIndex line = top + std::int64_t(std::floor(point.y() / kRowPixels));
        return document.clamped(
            {line, ByteColumn(std::int64_t(std::lround(point.x() / kColumnPixels)))});
    }
    QRect caretRect() const override { return characterRect(cursor.position()); }
    QRect characterRect(LogPosition p) const override
    {
        return QRect(int(p.byteColumn.bytes()) * kColumnPixels, int(p.line - top) * kRowPixels,
                     kColumnPixels, kRowPixels);
    }
    int rowsPerPage() const override { return surface.height() / kRowPixels; }
    bool scrollByRows(int rows) override
    {
        scrolled << rows;
        if (failScrolling)
            throw Error(QStringLiteral("no rows"));
        top = std::clamp(top + rows, LineIndex(0), document.lastLine());
        return true;
    }
    void cursorChanged(Reveal reveal) override { reveals << reveal; }
    void preeditChanged() override { preedits << control.preedit().text; }
    void documentChanged(const LogChange &change) noexcept override
    {
        edits << document.text(change.afterDrop(change.at), change.afterDrop(change.insertedEnd()),
                               100);
    }

    LogDocument document;
    LogCursor cursor;
    Surface surface;
    LogInputControl control;
    LineIndex top;
    bool failScrolling = false;
    QList<int> scrolled;
    QList<Reveal> reveals;
    QStringList preedits;
    QStringList edits;
    LogChangeRegistration listening{document, LogChangeStage::ViewRows, *this};
};

QString numberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString("line %1\n").arg(i, 3, 10, QLatin1Char('0'));
    return text;
}
} // namespace

class tst_log_input_control : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A drag beyond the viewport's edge scrolls by the control's own timer,
    // by more rows the further the mouse is, and extends the selection to
    // the row at the edge; the release stops it.
    void dragBeyondTheEdgeScrolls_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("rowsPerTick");
        QTest::newRow("just below") << 100 + 5 << 1;
        QTest::newRow("far below") << 100 + 45 << 3;
        QTest::newRow("just above") << -1 << -1;
        QTest::newRow("far above") << -60 << -4;
    }

    void dragBeyondTheEdgeScrolls()
    {
        QFETCH(int, y);
        QFETCH(int, rowsPerTick);
        FakeView view(numberedLines(500));
        view.top = LineIndex(200);
        QTest::mousePress(&view.surface, Qt::LeftButton, {}, QPoint(30, 25));
        QCOMPARE(view.cursor.position(), at(202, 3));
        QTest::mouseMove(&view.surface, QPoint(30, y));
        QTRY_VERIFY(view.scrolled.size() >= 3);
        QTest::mouseRelease(&view.surface, Qt::LeftButton, {}, QPoint(30, y));
        const QList<int> scrolled = view.scrolled;
        QVERIFY(std::all_of(scrolled.begin(), scrolled.end(),
                            [&](int rows) { return rows == rowsPerTick; }));
        // The selection reaches the row at the edge, as the view now stands.
        QCOMPARE(view.cursor.anchor(), at(202, 3));
        QCOMPARE(view.cursor.position().line, y < 0 ? view.top : view.top + 9);
        QVERIFY(!view.control.isDragging());
        QTest::qWait(200); // no more scrolling once released
        QCOMPARE(view.scrolled, scrolled);
    }

    // A step of the drag's timer that fails is reported once and ends the
    // drag, rather than fail again with every tick.
    void failedDragStepEndsTheDrag()
    {
        FakeView view(numberedLines(500));
        QStringList reported;
        const ErrorSink previous =
            setErrorSink([&reported](const QString &message) { reported << message; });
        const auto restore = qScopeGuard([&previous] { setErrorSink(previous); });
        view.failScrolling = true;
        QTest::mousePress(&view.surface, Qt::LeftButton, {}, QPoint(30, 25));
        QTest::mouseMove(&view.surface, QPoint(30, 150));
        QTRY_COMPARE(reported, QStringList{"no rows"});
        QVERIFY(!view.control.isDragging());
        QTest::qWait(200);
        QCOMPARE(view.scrolled.size(), 1);
        QTest::mouseRelease(&view.surface, Qt::LeftButton, {}, QPoint(30, 150));
    }

    // Page keys scroll by a page less a row and move the caret as many rows
    // (lines, for a cursor without display rows); with Shift they select.
    void pageKeysScrollAndMove()
    {
        FakeView view(numberedLines(100));
        view.cursor.setPosition(at(20, 4));
        QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        view.control.keyPress(&pageDown);
        QCOMPARE(view.scrolled, QList<int>{9});
        QCOMPARE(view.cursor.position(), at(29, 4));
        QVERIFY(!view.cursor.hasSelection());
        QKeyEvent selectPageUp(QEvent::KeyPress, Qt::Key_PageUp, Qt::ShiftModifier);
        view.control.keyPress(&selectPageUp);
        QCOMPARE(view.scrolled, (QList<int>{9, -9}));
        QCOMPARE(view.cursor.anchor(), at(29, 4));
        QCOMPARE(view.cursor.position(), at(20, 4));
        QCOMPARE(view.reveals, (QList<LogInputHost::Reveal>(2, LogInputHost::Reveal::Caret)));
    }

    // The wheel scrolls by whole notches, however the deltas come.
    void wheelScrollsByNotches()
    {
        FakeView view(numberedLines(100));
        auto turn = [&](int delta) {
            QWheelEvent event(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            view.control.wheel(&event);
        };
        const int lines = QApplication::wheelScrollLines();
        for (int i = 0; i < 3; ++i)
            turn(-40);
        QCOMPARE(view.scrolled, QList<int>{lines});
        turn(-100);
        turn(220);
        QCOMPARE(view.scrolled, (QList<int>{lines, -lines}));
    }

    // A composition is the control's until it is committed; the view hears
    // of it, and where the caret is it learns from the view's geometry.
    void inputMethodComposesThroughTheView()
    {
        FakeView view(QStringLiteral("ab\ncd\n"));
        view.cursor.setPosition(at(1, 1));
        QInputMethodEvent compose(QStringLiteral("ni"), {{QInputMethodEvent::Cursor, 1, 1}});
        view.control.inputMethod(&compose);
        QVERIFY(view.control.isComposing());
        QCOMPARE(view.control.preedit().cursor, 1);
        QCOMPARE(view.preedits, QStringList{"ni"});
        QVERIFY(view.edits.isEmpty());
        QCOMPARE(view.control.inputMethodQuery(Qt::ImCursorRectangle).toRectF(),
                 QRectF(view.caretRect().translated(FakeView::kViewportAt)));
        QCOMPARE(view.control.inputMethodQuery(Qt::ImSurroundingText).toString(), QString("cd"));

        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("你"));
        view.control.inputMethod(&commit);
        QVERIFY(!view.control.isComposing());
        QCOMPARE(view.preedits, (QStringList{"ni", QString()}));
        QCOMPARE(view.edits, QStringList{QString::fromUtf8("你")});
        QCOMPARE(view.document.lineText(LineIndex(1)), QString::fromUtf8("c你d"));
        QCOMPARE(view.control.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    }
};

QTEST_MAIN(tst_log_input_control)
#include "tst_log_input_control.moc"
