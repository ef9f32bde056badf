// SPDX-License-Identifier: MIT
// The traffic log's pane as the operator and a screen reader use it: keys,
// mouse, scroll bar, clipboard, input methods, the error boundary and the
// accessibility interface, on a LogView of its own as the window holds it.

#include "log/view/log_view.h"
#include "log/view/log_view_accessible.h"
#include "support/log_model.h"
#include "support/log_rows.h"
#include "support/paint_counter.h"
#include "support/reader_text.h"
#include "support/scroll_bar_parts.h"
#include "support/window_driver.h"
#include "ui/error_report.h"
#include "ui/traffic_log.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <algorithm>
#include <climits>
#include <string>

// How a position is shown when a comparison fails: line:column.
char *toString(const LogPosition &p)
{
    return QTest::toString(QString("%1:%2").arg(p.line).arg(p.byteColumn));
}

namespace {
// A text with the caret marked by '|' and, when there is a selection, its
// anchor by '['. Offsets are UTF-16 units.
struct Marked {
    QString text;
    qint64 caret = 0;
    qint64 anchor = 0;
};

Marked parseMarked(const QString &marked)
{
    Marked m;
    qint64 anchor = -1;
    for (const QChar c : marked) {
        if (c == QLatin1Char('|'))
            m.caret = m.text.size();
        else if (c == QLatin1Char('['))
            anchor = m.text.size();
        else
            m.text += c;
    }
    m.anchor = anchor < 0 ? m.caret : anchor;
    return m;
}

void setMarked(LogView *log, const QString &marked)
{
    const Marked m = parseMarked(marked);
    log->setPlainText(m.text);
    log->setSelection(log->positionAtUtf16Offset(m.anchor), log->positionAtUtf16Offset(m.caret));
}

QString marked(LogView *log)
{
    QString text = log->toPlainText();
    const qint64 caret = log->utf16OffsetOf(log->caret());
    const qint64 anchor = log->utf16OffsetOf(log->anchor());
    if (anchor != caret && anchor > caret)
        text.insert(anchor, QLatin1Char('['));
    text.insert(caret, QLatin1Char('|'));
    if (anchor != caret && anchor < caret)
        text.insert(anchor, QLatin1Char('['));
    return text;
}

QAccessibleTextInterface *textOf(LogView *log)
{
    return QAccessible::queryAccessibleInterface(log)->textInterface();
}

// The display row (counted in its line) that holds the caret.
int caretRow(LogView *log)
{
    const qint64 caret = log->utf16OffsetOf(log->caret());
    int start = 0;
    int end = 0;
    textOf(log)->textAtOffset(int(caret), QAccessible::LineBoundary, &start, &end);
    int row = 0;
    const qint64 lineStart = log->utf16OffsetOf({log->caret().line, 0});
    while (start > lineStart && row < 100000) {
        textOf(log)->textBeforeOffset(start, QAccessible::LineBoundary, &start, &end);
        ++row;
    }
    return row;
}

// A log pane of its own, with the window's font and the pane's size there,
// shown, active and focused.
class Pane {
public:
    Pane()
    {
        QFont font(QStringLiteral("MS Sans Serif"), 8);
        font.setStyleHint(QFont::SansSerif);
        log.setFont(font);
        log.resize(201, 217);
        log.show();
        log.activateWindow();
        log.setFocus();
    }
    ~Pane() { WindowDriver::dismissErrors(); }
    LogView *operator->() { return &log; }
    LogView log;
};

// The pane shown and holding the focus.
#define FOCUSED(pane)                                                                              \
    do {                                                                                           \
        QVERIFY(QTest::qWaitForWindowActive(&(pane).log));                                         \
        QTRY_VERIFY((pane).log.hasFocus());                                                        \
    } while (false)

// "line 0" to "line <count - 1>", each ending in a break.
QString numberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString("line %1\n").arg(i);
    return text;
}

QPoint centerOf(LogView *log, LogPosition p)
{
    const QRect r = log->characterRect(p);
    return QPoint(r.left() + 1, r.center().y());
}

// The start of every display row of the text, in order, as a screen reader
// finds them (UTF-16 offsets).
QList<int> rowStarts(LogView *log)
{
    QAccessibleTextInterface *text = textOf(log);
    QList<int> starts;
    int start = 0;
    int end = 0;
    text->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    // Bounded: the texts here have a few hundred rows.
    while (starts.size() < 100000 && (starts.isEmpty() || start > starts.last())) {
        starts << start;
        text->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
    }
    return starts;
}

// Which of those rows are on screen.
QList<int> rowsInView(LogView *log, const QList<int> &starts)
{
    QList<int> shown;
    for (int i = 0; i < starts.size(); ++i) {
        if (!log->characterRect(log->positionAtUtf16Offset(starts[i])).isEmpty())
            shown << i;
    }
    return shown;
}

// A received chunk as the log shows it.
QString receiveLine(int bytes)
{
    QString line = QStringLiteral("-Receive-  ");
    for (int i = 0; i < bytes; ++i)
        line += QString("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
    return line;
}

QMenu *openContextMenu(LogView *log)
{
    const QPoint at = log->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, log->viewport()->mapToGlobal(at));
    QApplication::sendEvent(log->viewport(), &event);
    return log->findChild<QMenu *>();
}

LogPosition at(qint64 line, qint64 column)
{
    return LogPosition{line, column};
}

// Appends such lines to the log and to its model until the capacity rule
// has dropped the first of them.
void fillToCapacity(LogView &log, LogModel &model)
{
    constexpr int kMostLines = 400000;
    for (int i = 0; i < kMostLines && log.store().droppedLines() == 0; ++i) {
        const std::string line = changingAnswerLine(i);
        appendLogLine(log, QString::fromStdString(line).chopped(1));
        model.append(line);
    }
}

} // namespace

class tst_log_view : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keys_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        auto row = [](const char *name, const QString &before, const char *keys,
                      const QString &typed, const QString &after) {
            QTest::newRow(name) << before << QKeySequence(QLatin1String(keys)) << typed << after;
        };
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // a surrogate pair
        const QString acute = QString::fromUtf8("e\xCC\x81");        // e + combining mark

        row("typing", "ab|", "", "xy", "abxy|");
        row("typing replaces the selection", "[ab|c", "", "x", "x|c");
        row("typing non-Latin-1", "a|", "", QString::fromUtf8("Жз日"), QString::fromUtf8("aЖз日|"));
        row("Enter breaks the line", "a|b", "Return", "", "a\n|b");
        row("Shift+Enter too", "a|b", "Shift+Return", "", "a\n|b");
        row("Backspace", "ab|c", "Backspace", "", "a|c");
        row("Backspace joins lines", "a\n|b", "Backspace", "", "a|b");
        row("Backspace at the start", "|ab", "Backspace", "", "|ab");
        row("Backspace takes a whole surrogate pair", "a" + emoji + "|b", "Backspace", "", "a|b");
        row("Backspace takes one code point", acute + "|x", "Backspace", "", "e|x");
        row("Delete", "a|bc", "Del", "", "a|c");
        row("Delete joins lines", "a|\nb", "Del", "", "a|b");
        row("Delete takes the selection", "a[bc|d", "Del", "", "a|d");
        row("Delete takes a whole cluster", "|" + acute + "x", "Del", "", "|x");
        row("Right over a surrogate pair", "|" + emoji + "b", "Right", "", emoji + "|b");
        row("Right over a cluster", "|" + acute + "x", "Right", "", acute + "|x");
        row("Right crosses a line break", "a|\nb", "Right", "", "a\n|b");
        row("Left crosses a line break", "a\n|b", "Left", "", "a|\nb");
        row("Right at the end", "ab|", "Right", "", "ab|");
        row("Left ends a selection at its start", "a[bc|d", "Left", "", "a|bcd");
        row("Right ends a selection at its end", "a|bc[d", "Right", "", "abc|d");
        row("Shift+Right selects", "|abc", "Shift+Right, Shift+Right", "", "[ab|c");
        row("Shift+Left selects backwards", "ab|c", "Shift+Left", "", "a|b[c");
        row("Ctrl+Right goes by words", "|one two", "Ctrl+Right", "", "one |two");
        row("Ctrl+Left goes by words", "one two|", "Ctrl+Left", "", "one |two");
        row("Ctrl+Shift+Right selects a word", "|one two", "Ctrl+Shift+Right", "", "[one |two");
        row("Home and End", "ab\nc|de", "Home", "", "ab\n|cde");
        row("End", "ab\nc|de", "End", "", "ab\ncde|");
        row("Shift+End selects", "ab\nc|de", "Shift+End", "", "ab\nc[de|");
        row("Down keeps the column", "aa|aaaa\naa\naaaaaa", "Down, Down", "",
            "aaaaaa\naa\naa|aaaa");
        row("Down to a shorter line", "aaaa|aa\naa", "Down", "", "aaaaaa\naa|");
        row("Up", "aa\naaa|a", "Up", "", "aa|\naaaa");
        row("Up on the first row goes to the start", "ab|c", "Up", "", "|abc");
        row("Down on the last row goes to the end", "a\nb|c", "Down", "", "a\nbc|");
        row("Shift+Down selects", "a|b\ncd", "Shift+Down", "", "a[b\nc|d");
        row("Ctrl+Home", "a\nb|c", "Ctrl+Home", "", "|a\nbc");
        row("Ctrl+End", "a|\nbc", "Ctrl+End", "", "a\nbc|");
        row("Ctrl+Shift+End selects to the end", "a|\nbc", "Ctrl+Shift+End", "", "a[\nbc|");
        row("Ctrl+A selects everything", "a|\nbc", "Ctrl+A", "", "[a\nbc|");
        row("Ctrl+Backspace deletes a word", "one two|", "Ctrl+Backspace", "", "one |");
        row("Ctrl+Delete deletes a word", "|one two", "Ctrl+Del", "", "|two");
        row("Ctrl+X and Ctrl+V", "[ab|c", "Ctrl+X, End, Ctrl+V", "", "cab|");
        row("Shift+Del and Shift+Ins", "[ab|c", "Shift+Del, End, Shift+Ins", "", "cab|");
        row("Ctrl+C copies", "[ab|c", "Ctrl+C, End, Ctrl+V", "", "abcab|");
        row("Ctrl+Ins copies", "[ab|c", "Ctrl+Ins, End, Shift+Ins", "", "abcab|");
        row("Tab leaves and inserts nothing", "a|b", "Tab", "", "a|b");
        row("Ctrl+Z has no history to undo", "a|b", "Ctrl+Z", "", "a|b");
        row("Escape inserts nothing", "a|b", "Esc", "", "a|b");
    }
    void keys()
    {
        QFETCH(QString, before);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        setMarked(log, before);
        QCOMPARE(marked(log), before);
        if (!keys.isEmpty())
            QTest::keySequence(log, keys);
        for (const QChar c : typed)
            QTest::sendKeyEvent(QTest::Click, log, Qt::Key(c.toUpper().unicode()), QString(c), {});
        QCOMPARE(marked(log), after);
    }

    void keysMoveByDisplayRows()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->setPlainText(QString("word ").repeated(100) + "\nnext");
        log->setCaret({0, 0});
        const QStringList rows = displayRows(log, 0);
        QVERIFY(rows.size() > 4);
        QCOMPARE(rows.join(QString()), log->lineText(0));

        // End stops before the blank at which the row wraps, as Qt's edits do.
        QTest::keyClick(log, Qt::Key_End);
        QCOMPARE(log->caret(), (LogPosition{0, rows[0].size() - 1}));
        QCOMPARE(caretRow(log), 0);
        QTest::keyClick(log, Qt::Key_Down);
        QCOMPARE(caretRow(log), 1);
        QTest::keyClick(log, Qt::Key_Home);
        QCOMPARE(log->caret(), (LogPosition{0, rows[0].size()}));
        QTest::keyClick(log, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(log->selectedText(), rows[1]);
        // The last row of the line, then the next line.
        QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(log, Qt::Key_Up);
        QCOMPARE(log->caret().line, 0);
        QCOMPARE(caretRow(log), rows.size() - 1);
    }

    void pageKeysMoveByAViewport()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->setPlainText(numberedLines(200));
        QTRY_VERIFY(log->verticalScrollBar()->pageStep() > 3);
        QCOMPARE(log->verticalScrollBar()->value(), 0);
        const int page = log->verticalScrollBar()->pageStep();

        QTest::keyClick(log, Qt::Key_PageDown);
        const qint64 afterOnePage = log->caret().line;
        QVERIFY(afterOnePage >= page - 2 && afterOnePage <= page + 1);
        QTRY_VERIFY(log->verticalScrollBar()->value() > 0);
        QVERIFY(!log->caretRect().isEmpty());
        QTest::keyClick(log, Qt::Key_PageDown, Qt::ShiftModifier);
        QVERIFY(log->caret().line > afterOnePage);
        QCOMPARE(log->anchor().line, afterOnePage);
        QTest::keyClick(log, Qt::Key_PageUp);
        QTest::keyClick(log, Qt::Key_PageUp);
        QCOMPARE(log->caret(), (LogPosition{0, 0}));
        QTRY_COMPARE(log->verticalScrollBar()->value(), 0);
    }

    void mouseSetsCaretAndSelection()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->setPlainText("alpha beta gamma\nsecond line\n");
        QWidget *area = log->viewport();

        QTest::mouseClick(area, Qt::LeftButton, {}, centerOf(log, {0, 6}));
        QCOMPARE(log->caret(), (LogPosition{0, 6}));
        QVERIFY(!log->hasSelection());

        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, centerOf(log, {1, 3}));
        QCOMPARE(log->anchor(), (LogPosition{0, 6}));
        QCOMPARE(log->caret(), (LogPosition{1, 3}));

        QTest::mousePress(area, Qt::LeftButton, {}, centerOf(log, {0, 1}));
        QTest::mouseMove(area, centerOf(log, {1, 2}));
        QTest::mouseRelease(area, Qt::LeftButton, {}, centerOf(log, {1, 2}));
        QCOMPARE(log->selectedText(), QString("lpha beta gamma\nse"));

        QTest::mouseDClick(area, Qt::LeftButton, {}, centerOf(log, {0, 8}));
        QCOMPARE(log->selectedText(), QString("beta"));
    }

    void dragBelowThePaneScrollsAndExtends()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->setPlainText(numberedLines(300));
        QTRY_VERIFY(log->verticalScrollBar()->pageStep() > 3);
        QWidget *area = log->viewport();
        QTest::mousePress(area, Qt::LeftButton, {}, centerOf(log, {0, 0}));
        QTest::mouseMove(area, QPoint(area->width() / 2, area->height() + 30));
        const int page = log->verticalScrollBar()->pageStep();
        QTRY_VERIFY_WITH_TIMEOUT(log->caret().line > 2 * page, 10000);
        QTRY_VERIFY(log->verticalScrollBar()->value() > page);
        QTest::mouseRelease(area, Qt::LeftButton, {},
                            QPoint(area->width() / 2, area->height() + 30));
        QCOMPARE(log->anchor(), (LogPosition{0, 0}));
        const qint64 reached = log->caret().line;
        QTest::qWait(200); // no more scrolling once released
        QCOMPARE(log->caret().line, reached);
        QVERIFY(!log->caretRect().isEmpty());
    }

    // A line of a received chunk wraps to dozens of rows; the scroll bar
    // reaches each of them, by its arrows, by pages and by the thumb, and no
    // step jumps more than a page.
    void scrollBarReachesEveryDisplayRow_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("action");
        for (const int bytes : {1000, 300}) {
            for (const char *action : {"arrow", "page", "thumb"})
                QTest::addRow("%d-byte chunk, %s", bytes, action) << bytes << QString(action);
        }
    }

    void scrollBarReachesEveryDisplayRow()
    {
        QFETCH(int, bytes);
        QFETCH(QString, action);
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->setPlainText(numberedLines(12) + "OnRead\n" + receiveLine(bytes) + "\n" +
                          numberedLines(3));
        log->setCaret({});
        QScrollBar *bar = log->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        const QList<int> starts = rowStarts(log);
        const int longLineRows = int(displayRows(log, 13).size());
        QVERIFY2(longLineRows > (bytes == 1000 ? 40 : 12),
                 qPrintable(QString::number(longLineRows)));

        QList<bool> seen(starts.size(), false);
        auto look = [&]() {
            const QList<int> shown = rowsInView(log, starts);
            for (int row : shown)
                seen[row] = true;
            return shown;
        };
        QList<int> shown = look();
        QCOMPARE(shown.first(), 0);
        const int page = int(shown.size());

        QPoint mouse;
        if (action == "thumb") {
            mouse = scrollBarPart(bar, QStyle::SC_ScrollBarSlider).center();
            QTest::mousePress(bar, Qt::LeftButton, {}, mouse);
        }
        const QRect groove = scrollBarPart(bar, QStyle::SC_ScrollBarGroove);
        for (int step = 0; step < 5000 && bar->value() < bar->maximum(); ++step) {
            const int topBefore = shown.first();
            if (action == "arrow") {
                bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            } else if (action == "page") {
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            } else {
                if (mouse.y() > groove.bottom() + 10)
                    break;
                mouse.ry() += 1;
                QTest::mouseMove(bar, mouse);
            }
            shown = look();
            QVERIFY2(shown.first() - topBefore <= page,
                     qPrintable(QString("step %1 moved from row %2 to row %3, a page is %4 rows")
                                    .arg(step)
                                    .arg(topBefore)
                                    .arg(shown.first())
                                    .arg(page)));
        }
        if (action == "thumb")
            QTest::mouseRelease(bar, Qt::LeftButton, {}, mouse);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(shown.last(), starts.size() - 1); // the end of the text is in view
        QStringList missed;
        for (int row = 0; row < seen.size(); ++row) {
            if (!seen[row])
                missed << QString::number(row);
        }
        QVERIFY2(missed.isEmpty(), qPrintable("never shown: rows " + missed.join(", ") + " of " +
                                              QString::number(seen.size())));
    }

    // A drag that selects past the edge of the log scrolls it. When an error
    // box opens meanwhile, the box takes the mouse: the release goes to the
    // box's window, never to the log. The drag ends there; after the box, an
    // append puts the caret at the end with nothing selected and the end in
    // view, and nothing pulls the view away again.
    void dragEndsWhenAnErrorBoxTakesTheMouse_data()
    {
        QTest::addColumn<int>("where"); // -1 past the top, 0 inside, 1 past the bottom
        QTest::addColumn<bool>("box");
        for (const bool box : {true, false}) {
            const char *with = box ? "with an error box" : "without a box";
            QTest::addRow("past the top, %s", with) << -1 << box;
            QTest::addRow("inside, %s", with) << 0 << box;
            QTest::addRow("past the bottom, %s", with) << 1 << box;
        }
    }

    void dragEndsWhenAnErrorBoxTakesTheMouse()
    {
        QFETCH(int, where);
        QFETCH(bool, box);
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->setPlainText(numberedLines(300));
        log->setCaret({150, 0});
        QTRY_VERIFY(!log->caretRect().isEmpty());
        QTest::qWait(50);

        // Through the window, as the window system delivers the mouse.
        QWindow *window = log->windowHandle();
        QWidget *area = log->viewport();
        const QPoint press = area->mapTo(log, centerOf(log, {150, 2}));
        const int x = press.x();
        const int y = where < 0   ? area->mapTo(log, QPoint(0, 0)).y() - 30
                      : where > 0 ? area->mapTo(log, QPoint(0, area->height())).y() + 30
                                  : press.y() - 20;
        QTest::mousePress(window, Qt::LeftButton, {}, press);
        QTest::mouseMove(window, QPoint(x, y));
        QTest::qWait(120);
        QVERIFY(log->hasSelection());
        if (box) {
            ErrorReport::instance().report(QStringLiteral("Not enough timers available"));
            QTRY_COMPARE(WindowDriver::errorBoxes().size(), 1);
        }
        const TextRange selected{log->anchor(), log->caret()};
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(x, y));
        QTest::qWait(300);
        if (box) {
            // The selection stands as it was when the box opened.
            QCOMPARE(log->anchor(), selected.from);
            QCOMPARE(log->caret(), selected.to);
            WindowDriver::dismissErrors();
            QTRY_VERIFY(WindowDriver::errorBoxes().isEmpty());
        }

        appendLogLine(*log, QStringLiteral("OnRead"));
        const qint64 appended = log->lineCount() - 2;
        auto atTheEnd = [&] {
            return log->caret() == log->endPosition() && !log->hasSelection() &&
                   !log->characterRect({appended, 0}).isEmpty();
        };
        QTRY_VERIFY(atTheEnd());
        QTest::qWait(1000);
        QVERIFY2(atTheEnd(), qPrintable(QString("caret %1:%2, selection from %3:%4")
                                            .arg(log->caret().line)
                                            .arg(log->caret().byteColumn)
                                            .arg(log->anchor().line)
                                            .arg(log->anchor().byteColumn)));
    }

    // A paste that fails (here: the clipboard's data cannot be had for lack
    // of memory) is reported in the error box and leaves the text as it was.
    void failedPasteIsReportedAndLosesNothing()
    {
        // Armed only while the paste runs: the window system may read what
        // it is given at any time (weston keeps a copy of the clipboard).
        class FailingData : public QMimeData {
        public:
            bool armed = false;
            QStringList formats() const override { return {QStringLiteral("text/plain")}; }

        protected:
            QVariant retrieveData(const QString &format, QMetaType type) const override
            {
                if (armed)
                    throw std::bad_alloc();
                return QMimeData::retrieveData(format, type);
            }
        };
        ErrorReport::instance();
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        setMarked(log, "one\ntw|o\n");
        auto *data = new FailingData;
        data->setText(QStringLiteral("never pasted"));
        QGuiApplication::clipboard()->setMimeData(data);
        QTRY_VERIFY(QGuiApplication::clipboard()->mimeData() == data);
        data->armed = true;
        QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
        data->armed = false;
        QTRY_COMPARE(WindowDriver::errorTexts(),
                     QStringList("Nothing was pasted: there is not enough memory for the text "
                                 "on the clipboard."));
        QCOMPARE(marked(log), QString("one\ntw|o\n"));
        WindowDriver::dismissErrors();
        QGuiApplication::clipboard()->clear();
    }

    // Scrolled to the end by the bar, the view keeps the end in view while
    // the pane is made narrower and wider again; elsewhere it keeps its top
    // line.
    void resizeKeepsTheEndOrTheTopLine()
    {
        Pane pane;
        LogView *log = &pane.log;
        log->setPlainText(numberedLines(200) + receiveLine(100));
        QScrollBar *bar = log->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 100);
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        const LogPosition end = log->endPosition();
        QTRY_VERIFY(!log->characterRect(end).isEmpty());
        for (const int width : {120, 301, 201}) {
            log->resize(width, log->height());
            QTRY_VERIFY2(!log->characterRect(end).isEmpty(), qPrintable(QString::number(width)));
        }
        log->ensureVisible({50, 0});
        QTRY_COMPARE(log->topRow().line, qint64(50));
        log->resize(150, log->height());
        QTRY_COMPARE(log->topRow().line, qint64(50));
    }

    void wheelScrollsByRows()
    {
        Pane pane;
        LogView *log = &pane.log;
        log->setPlainText(QString("word ").repeated(2000));
        // One line, its end at the bottom: the bar counts its rows.
        const QStringList rows = displayRows(log, 0);
        QTRY_COMPARE(log->verticalScrollBar()->maximum() + log->rowsPerPage(), rows.size());
        const QPoint at = log->viewport()->rect().center();
        const int firstRowEnd = rows.first().size();
        QWheelEvent down(at, log->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(log->viewport(), &down);
        // The top row is now further into the same line.
        QTRY_VERIFY(log->characterRect({0, 0}).isEmpty());
        const LogPosition top = log->positionAt(QPointF(5, 5));
        QCOMPARE(top.line, 0);
        QVERIFY(top.byteColumn >= firstRowEnd);
    }

    void contextMenuIsTheStandardOne()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->setPlainText("abc");
        QGuiApplication::clipboard()->setText("pasted");

        QMenu *menu = openContextMenu(log);
        QVERIFY(menu);
        QStringList names;
        QList<bool> enabled;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            names << a->objectName();
            enabled << a->isEnabled();
        }
        QCOMPARE(names, (QStringList{"edit-undo", "edit-redo", "edit-cut", "edit-copy",
                                     "edit-paste", "edit-delete", "select-all"}));
        QCOMPARE(enabled, (QList<bool>{false, false, false, false, true, false, true}));
        menu->findChild<QAction *>("select-all")->trigger();
        menu->close();
        QTRY_VERIFY(!log->findChild<QMenu *>());
        QCOMPARE(log->selectedText(), QString("abc"));

        menu = openContextMenu(log);
        QVERIFY(menu->findChild<QAction *>("edit-cut")->isEnabled());
        QVERIFY(menu->findChild<QAction *>("edit-delete")->isEnabled());
        menu->findChild<QAction *>("edit-copy")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("abc"));
        menu->findChild<QAction *>("edit-delete")->trigger();
        QCOMPARE(log->toPlainText(), QString());
        menu->findChild<QAction *>("edit-paste")->trigger();
        QCOMPARE(log->toPlainText(), QString("abc"));
        menu->close();
    }

    void pastedControlAndWideCharactersAreKept()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->clear();
        const QString first = QString("nul") + QChar(0) + "bell" + QChar(7) + "esc" + QChar(27) +
                              QString::fromUtf8(" Ā Ж 日本 \xF0\x9F\x98\x80 \xE2\x80\x8B end");
        // Line breaks as other programs write them: CR LF, CR and U+2029.
        QGuiApplication::clipboard()->setText(first + "\r\nsecond\rthird" + QChar(0x2029) +
                                              "fourth");
        QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(log->lineCount(), 4);
        QCOMPARE(log->lineText(0), first);
        QCOMPARE(log->lineText(1), QString("second"));
        QCOMPARE(log->lineText(2), QString("third"));
        QCOMPARE(log->lineText(3), QString("fourth"));
        QCOMPARE(log->caret(), log->endPosition());
        QCOMPARE(textOf(log)->text(0, int(first.size())), first);
        // Painted without trouble, the caret walked over every character.
        QVERIFY(!log->grab().isNull());
        log->setCaret({0, 0});
        for (int i = 0; i < first.size() && log->caret().line == 0; ++i)
            QTest::keyClick(log, Qt::Key_Right);
        QCOMPARE(log->caret(), (LogPosition{1, 0}));
    }

    void inputMethodComposesAndCommits()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        setMarked(log, "a|b");
        const QRect before = log->caretRect();

        QInputMethodEvent compose("ni", {{QInputMethodEvent::Cursor, 2, 1}});
        QApplication::sendEvent(log, &compose);
        QCOMPARE(log->toPlainText(), QString("ab")); // composing text is not yet text
        QTRY_VERIFY(log->caretRect().left() > before.left());

        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("你"));
        QApplication::sendEvent(log, &commit);
        QCOMPARE(marked(log), QString::fromUtf8("a你|b"));

        auto query = [log](Qt::InputMethodQuery q) { return log->inputMethodQuery(q); };
        QCOMPARE(query(Qt::ImEnabled).toBool(), true);
        QCOMPARE(query(Qt::ImSurroundingText).toString(), QString::fromUtf8("a你b"));
        QCOMPARE(query(Qt::ImCursorPosition).toInt(), 2);
        QCOMPARE(query(Qt::ImAnchorPosition).toInt(), 2);
        QTest::keyClick(log, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(query(Qt::ImCursorPosition).toInt(), 1);
        QCOMPARE(query(Qt::ImAnchorPosition).toInt(), 2);
        QCOMPARE(query(Qt::ImCurrentSelection).toString(), QString::fromUtf8("你"));
        const QRectF caret = query(Qt::ImCursorRectangle).toRectF();
        QVERIFY(caret.height() > 0);
        QVERIFY(log->rect().contains(caret.center().toPoint()));

        // A commit that replaces the character before the caret.
        log->setCaret(log->endPosition());
        QInputMethodEvent replace;
        replace.setCommitString("B", -1, 1);
        QApplication::sendEvent(log, &replace);
        QCOMPARE(marked(log), QString::fromUtf8("a你B|"));
    }

    void largePasteAndLongLines()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->clear();
        // 3 MB: 20 000 short lines around one line of 1 MB.
        QString text;
        for (int i = 0; i < 10000; ++i)
            text += QString("short line %1\n").arg(i);
        const QString longLine = QString("FE 0A ").repeated(1 << 17) + "tail";
        text += longLine + "\n";
        for (int i = 10000; i < 20000; ++i)
            text += QString("short line %1\n").arg(i);
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);

        QCOMPARE(log->lineCount(), 20002);
        QCOMPARE(log->lineText(10000), longLine);
        QCOMPARE(log->lineText(20000), QString("short line 19999"));
        QCOMPARE(log->caret(), log->endPosition());
        QTRY_VERIFY(!log->caretRect().isEmpty());

        // Into the long line: its rows wrap, the caret moves through it.
        log->setCaret({10000, 0});
        QTRY_VERIFY(!log->caretRect().isEmpty());
        QTest::keyClick(log, Qt::Key_End);
        QVERIFY(log->caret().byteColumn > 0 && log->caret().byteColumn < 200);
        QTest::keyClick(log, Qt::Key_Down);
        QTest::keyClick(log, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(log->caret().line, 10000);
        QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(log->caret(), log->endPosition());
        log->setCaret({10000, qint64(longLine.size()) - 2});
        QTRY_VERIFY(!log->caretRect().isEmpty());
        QTest::keyClick(log, Qt::Key_End);
        QCOMPARE(log->caret(), (LogPosition{10000, qint64(longLine.size())}));
        QTest::keyClick(log, Qt::Key_Right);
        QCOMPARE(log->caret(), (LogPosition{10001, 0}));
        QVERIFY(!log->grab().isNull());
    }

    void longLineRowsCoverItWhole()
    {
        // Longer than a layout segment: rows still give back every character.
        Pane pane;
        LogView *log = &pane.log;
        QString line;
        for (int i = 0; line.size() < 3 * LineLayouts::kSegmentBytes + 100; ++i)
            line += QString("-Send-       %1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
        line += QString::fromUtf8("Ж").repeated(3000); // two bytes each: seams inside UTF-8
        appendLogLine(*log, line);
        const qint64 index = log->lineCount() - 2;
        QCOMPARE(log->lineText(index), line);
        const QStringList rows = displayRows(log, index);
        QVERIFY(rows.size() > 10);
        QCOMPARE(rows.join(QString()), line);
    }

    void copyOfTooMuchIsRefusedWithAMessage()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        QGuiApplication::clipboard()->setText("before");
        log->setCopyLimit(100);
        log->setPlainText(QString("x").repeated(150));
        QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
        QTRY_COMPARE(WindowDriver::errorBoxes().size(), 1);
        const QString message = WindowDriver::errorTexts().first();
        QVERIFY2(message.startsWith(
                     "Nothing was copied: the selection holds 150 characters, and at most "
                     "100 can be copied at once."),
                 qPrintable(message));
        WindowDriver::dismissErrors();
        // Cut copies nothing and so deletes nothing.
        QTest::keyClick(log, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(log->toPlainText().size(), 150);
        WindowDriver::dismissErrors();
        // Within the limit, copy works.
        log->setSelection({0, 0}, {0, 100});
        QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("x").repeated(100));
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
    }

    void accessibleTextReadsTheLog()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(log);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        const QAccessible::State state = iface->state();
        QVERIFY(state.multiLine && state.editable && state.focusable && state.focused);
        QVERIFY(!state.readOnly);
        QVERIFY(iface->editableTextInterface());

        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString text = "One two. Three\nfour\n\nsix " + emoji + " seven";
        log->setPlainText(text);
        QAccessibleTextInterface *t = iface->textInterface();
        QCOMPARE(t->characterCount(), text.size());
        QCOMPARE(t->text(0, t->characterCount()), text);
        QCOMPARE(iface->text(QAccessible::Value), text);

        struct Case {
            int offset;
            QAccessible::TextBoundaryType type;
            const char *at;
            int start;
        };
        const Case cases[] = {
            {5, QAccessible::WordBoundary, "two", 4},
            {1, QAccessible::CharBoundary, "n", 1},
            {14, QAccessible::CharBoundary, "\n", 14},
            {0, QAccessible::SentenceBoundary, "One two. ", 0},
            // A line break belongs to the sentence it ends, as in Qt's text
            // widgets; an empty line is a sentence of its own.
            {9, QAccessible::SentenceBoundary, "Three\n", 9},
            {14, QAccessible::SentenceBoundary, "Three\n", 9},
            {19, QAccessible::SentenceBoundary, "four\n", 15},
            {20, QAccessible::SentenceBoundary, "\n", 20},
            {3, QAccessible::LineBoundary, "One two. Three", 0},
            {16, QAccessible::ParagraphBoundary, "four", 15},
            {20, QAccessible::ParagraphBoundary, "", 20},
        };
        for (const Case &c : cases) {
            int start = -1;
            int end = -1;
            QCOMPARE(t->textAtOffset(c.offset, c.type, &start, &end), QString(c.at));
            QCOMPARE(start, c.start);
            QCOMPARE(end, c.start + int(qstrlen(c.at)));
        }
        const int emojiAt = int(text.indexOf(emoji));
        int start = 0;
        int end = 0;
        QCOMPARE(t->textAtOffset(emojiAt, QAccessible::CharBoundary, &start, &end), emoji);
        QCOMPARE(end - start, 2);
        QCOMPARE(t->textAfterOffset(0, QAccessible::ParagraphBoundary, &start, &end),
                 QString("four"));
        QCOMPARE(t->textBeforeOffset(16, QAccessible::ParagraphBoundary, &start, &end),
                 QString("One two. Three"));
        QCOMPARE(t->textAfterOffset(16, QAccessible::LineBoundary, &start, &end), QString());
        QCOMPARE(start, 20); // the empty line
        QCOMPARE(t->textAfterOffset(5, QAccessible::WordBoundary, &start, &end), QString("."));
        QCOMPARE(t->textBeforeOffset(5, QAccessible::WordBoundary, &start, &end), QString(" "));
        QCOMPARE(t->textAtOffset(3, QAccessible::NoBoundary, &start, &end), text);

        // The caret and the selection, both ways.
        log->setCaret({1, 2});
        QCOMPARE(t->cursorPosition(), 17);
        QTest::keyClick(log, Qt::Key_Right);
        QCOMPARE(t->cursorPosition(), 18);
        t->setCursorPosition(2);
        QCOMPARE(log->caret(), (LogPosition{0, 2}));
        t->setSelection(0, 4, 7);
        QCOMPARE(log->selectedText(), QString("two"));
        QCOMPARE(t->selectionCount(), 1);
        t->selection(0, &start, &end);
        QCOMPARE(start, 4);
        QCOMPARE(end, 7);
        t->removeSelection(0);
        QCOMPARE(t->selectionCount(), 0);

        // Where characters are on screen, and back.
        const QRect rect = t->characterRect(16);
        QVERIFY(!rect.isEmpty());
        QCOMPARE(t->offsetAtPoint(rect.center()), 16);

        // Edits.
        QAccessibleEditableTextInterface *edit = iface->editableTextInterface();
        edit->insertText(0, "zero ");
        QCOMPARE(log->lineText(0), QString("zero One two. Three"));
        edit->deleteText(0, 5);
        QCOMPARE(log->lineText(0), QString("One two. Three"));
        edit->replaceText(4, 7, "2");
        QCOMPARE(log->lineText(0), QString("One 2. Three"));
        QCOMPARE(t->characterCount(), text.size() - 2);
    }

    void accessibleScrollsToFarText()
    {
        Pane pane;
        LogView *log = &pane.log;
        const QString text = numberedLines(500);
        log->setPlainText(text);
        QAccessibleTextInterface *t = textOf(log);
        const int far = int(text.indexOf("line 400"));
        QVERIFY(t->characterRect(far).isEmpty()); // not on screen yet
        t->scrollToSubstring(far, far + 8);
        QTRY_VERIFY(!t->characterRect(far).isEmpty());
    }

    void accessibilityEventsAreCoalesced()
    {
        struct Seen {
            QAccessible::Event type;
            int position;
            QString text;
        };
        QList<Seen> seen;
        LogAccessibilityEvents::setEventSink([&seen](QAccessibleEvent *event) {
            Seen s{event->type(), -1, QString()};
            if (event->type() == QAccessible::TextInserted) {
                auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
                s.position = inserted->changePosition();
                s.text = inserted->textInserted();
            } else if (event->type() == QAccessible::TextCaretMoved) {
                s.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
            }
            seen << s;
        });
        const auto stop = qScopeGuard([] { LogAccessibilityEvents::setEventSink({}); });
        auto count = [&seen](QAccessible::Event type) {
            return std::count_if(seen.begin(), seen.end(),
                                 [type](const Seen &s) { return s.type == type; });
        };

        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        QTest::qWait(50);
        seen.clear();

        // A flood: no event while the lines arrive, then one for all of them,
        // and no caret event: the caret the appends carried to the end is no
        // answer to a key of the operator's.
        for (int i = 0; i < 1000; ++i)
            appendLogLine(*log, QString("line %1").arg(i));
        const QString expected = numberedLines(1000);
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(count(QAccessible::TextInserted), 1);
        QTest::qWait(50);
        QCOMPARE(count(QAccessible::TextInserted), 1);
        const auto inserted = std::find_if(seen.begin(), seen.end(), [](const Seen &s) {
            return s.type == QAccessible::TextInserted;
        });
        QCOMPARE(inserted->position, 0);
        QCOMPARE(inserted->text, expected);
        QCOMPARE(count(QAccessible::TextCaretMoved), 0);
        QCOMPARE(textOf(log)->cursorPosition(), int(expected.size()));

        // The operator's typing and moves are reported as they happen, before
        // the key's release: a screen reader reads the caret's place as the
        // answer to the key just pressed.
        seen.clear();
        QTest::keyClick(log, Qt::Key_A);
        QCOMPARE(count(QAccessible::TextInserted), 1);
        QCOMPARE(seen.first().text, QString("a"));
        QCOMPARE(seen.first().position, int(expected.size()));
        QCOMPARE(count(QAccessible::TextCaretMoved), 1);
        QCOMPARE(seen.last().position, int(expected.size()) + 1);
        seen.clear();
        QTest::keyClick(log, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(count(QAccessible::TextSelectionChanged), 1);
        QCOMPARE(count(QAccessible::TextCaretMoved), 1);
        seen.clear();
        QTest::keyClick(log, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(count(QAccessible::TextCaretMoved), 1);
        QCOMPARE(seen.last().position, 0);
        // ... and not again with the next frame.
        QTest::qWait(3 * LogView::kFrameMs);
        QCOMPARE(count(QAccessible::TextCaretMoved), 1);
    }

    void appendsRepaintOncePerFrame()
    {
        Pane pane;
        QVERIFY(QTest::qWaitForWindowExposed(&pane.log));
        LogView *log = &pane.log;
        PaintCounter counter(log->viewport());
        QTest::qWait(100);
        counter.paints = 0;
        for (int i = 0; i < 2000; ++i)
            appendLogLine(*log, QString("-Receive-  %1").arg(i));
        QCOMPARE(counter.paints, 0); // nothing is painted while the lines arrive
        QTRY_VERIFY(counter.paints > 0);
        QTest::qWait(100);
        QCOMPARE(counter.paints, 1);
        // Settled by then: the newest line is on screen.
        QVERIFY(!log->characterRect({log->lineCount() - 2, 0}).isEmpty());
    }

    void capacityDropsTheOldestLines()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->setCapacity(16 * 1024);
        const int total = 60000;
        for (int i = 0; i < total; ++i)
            appendLogLine(*log, QString("-Receive-  %1 00 00 00 00 00 05 FE 03 02 00 00 ").arg(i));
        QVERIFY(log->store().droppedLines() > 0);
        QCOMPARE(log->lineCount() + log->store().droppedLines(), total + 1);
        QCOMPARE(log->lineText(log->lineCount() - 2),
                 QString("-Receive-  %1 00 00 00 00 00 05 FE 03 02 00 00 ").arg(total - 1));
        QCOMPARE(log->caret(), log->endPosition());
        QTRY_VERIFY(!log->caretRect().isEmpty());

        // The first line kept, and every line after it in order.
        const qint64 firstKept = log->store().droppedLines();
        QCOMPARE(log->lineText(0),
                 QString("-Receive-  %1 00 00 00 00 00 05 FE 03 02 00 00 ").arg(firstKept));
        QTest::keyClick(log, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(log->caret(), (LogPosition{0, 0}));
        QTRY_COMPARE(log->verticalScrollBar()->value(), 0);
        QTest::keyClicks(log, "typed ");
        QVERIFY(log->lineText(0).startsWith("typed -Receive-"));
        appendLogLine(*log, "after");
        QCOMPARE(log->lineText(log->lineCount() - 2), QString("after"));
        QTRY_VERIFY(!log->caretRect().isEmpty());
    }

    // The operator edits a log at its capacity, and the edit makes the
    // capacity rule drop the oldest lines: the new text stands where the
    // selection stood, the caret right behind it, and the text is the edit
    // made where it was asked, then those lines gone, as in a plain list of
    // lines. Places are lines from the middle of the log.
    void editsAtCapacity_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<LogPosition>("anchor");
        QTest::addColumn<LogPosition>("caret");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("drops");
        QTest::newRow("typing over a selection in a line")
            << "type" << at(0, 0) << at(0, 3) << "EDIT" << true;
        QTest::newRow("pasting lines over a selection of lines")
            << "paste" << at(0, 5) << at(1, 4) << "one\ntwo\nthree" << true;
        QTest::newRow("deleting a selection made upwards")
            << "delete" << at(2, 1) << at(0, 7) << "" << true;
        QTest::newRow("typing over a selection across chunks")
            << "type" << at(-1000, 2) << at(1000, 2) << "EDIT" << false;
        QTest::newRow("pasting a chunk's worth over a selection across chunks")
            << "paste" << at(-1000, 2) << at(1000, 2) << QString("pasted line\n").repeated(8000)
            << false;
        QTest::newRow("deleting a selection across chunks")
            << "delete" << at(-1000, 2) << at(1000, 2) << "" << false;
    }

    void editsAtCapacity()
    {
        QFETCH(QString, edit);
        QFETCH(LogPosition, anchor);
        QFETCH(LogPosition, caret);
        QFETCH(QString, text);
        QFETCH(bool, drops);
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->clear();
        // At 256 KiB the log holds a few dozen chunks; an edited chunk, held
        // plain, weighs more than the rule leaves free.
        log->setCapacity(std::size_t(256) << 10);
        LogModel model;
        fillToCapacity(*log, model);
        QVERIFY(log->store().droppedLines() > 0);
        QVERIFY(logDifference(log->store(), model).empty());

        const qint64 middle = log->lineCount() / 2;
        const LogPosition from{middle + anchor.line, anchor.byteColumn};
        const LogPosition to{middle + caret.line, caret.byteColumn};
        if (edit == "paste") {
            QGuiApplication::clipboard()->setText(text);
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), text);
        }
        const qint64 droppedBefore = log->store().droppedLines();
        log->setSelection(from, to);
        if (edit == "type")
            QTest::keyClicks(log, text);
        else if (edit == "paste")
            QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
        else
            QTest::keyClick(log, Qt::Key_Delete);
        const qint64 dropped = log->store().droppedLines() - droppedBefore;
        if (drops)
            QVERIFY(dropped > 0);

        const QByteArray utf8 = text.toUtf8();
        const LogPosition behind =
            model.replace(from, to, std::string_view(utf8.constData(), std::size_t(utf8.size())));
        const std::string difference = logDifference(log->store(), model);
        QVERIFY2(difference.empty(), difference.c_str());
        QCOMPARE(log->caret(), (LogPosition{behind.line - dropped, behind.byteColumn}));
        QVERIFY(!log->hasSelection());
        const qint64 caretAt = log->utf16OffsetOf(log->caret());
        QCOMPARE(log->textBetween(log->positionAtUtf16Offset(caretAt - text.size()), log->caret(),
                                  text.size()),
                 text);
        QGuiApplication::clipboard()->clear();
    }

    // What a screen reader is told of the log keeps its text as the log's:
    // read once, then followed through the accessibility events alone, while
    // lines arrive at capacity and drop the oldest, the operator edits, and
    // the capacity goes down. Every event's offset holds in the text as the
    // reader has it then.
    //
    // One event tells at most LogAccessibilityEvents::kMaxUnits: every change
    // here is smaller.
    void accessibilityEventsFollowTheText_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("capacityKiB");
        QTest::newRow("lines arrive at capacity") << "lines" << 256;
        QTest::newRow("typing over a selection at capacity") << "type" << 256;
        QTest::newRow("deleting lines across chunks at capacity") << "delete across chunks" << 256;
        QTest::newRow("a lower capacity") << "lower capacity" << 256;
        QTest::newRow("typing at the end while lines wait to be told")
            << "lines, type at the end" << 256;
        // An assistive technology's edits move no caret, which would tell
        // the lines waiting first.
        QTest::newRow("inserting in the middle while lines wait to be told")
            << "lines, insert in the middle" << 256;
        QTest::newRow("deleting into lines not told yet") << "lines, delete into them" << 256;
        QTest::newRow("cleared while lines wait to be told") << "lines, clear, lines" << 64;
    }

    void accessibilityEventsFollowTheText()
    {
        QFETCH(QString, steps);
        QFETCH(int, capacityKiB);
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->clear();
        log->setCapacity(std::size_t(capacityKiB) << 10);
        LogModel model;
        fillToCapacity(*log, model);
        QTest::qWait(3 * LogView::kFrameMs);
        ReaderText reader;
        reader.text = log->toPlainText();
        LogAccessibilityEvents::setEventSink([&reader](QAccessibleEvent *e) { reader.apply(e); });
        const auto stop = qScopeGuard([] { LogAccessibilityEvents::setEventSink({}); });

        const qint64 middle = log->lineCount() / 2;
        QAccessibleEditableTextInterface *editable =
            QAccessible::queryAccessibleInterface(log)->editableTextInterface();
        int appended = 0;
        for (const QString &step : steps.split(QLatin1String(", "))) {
            if (step == "lines") {
                // Not ASCII: units and bytes differ.
                for (int i = 0; i < 300; ++i)
                    appendLogLine(*log, QString::fromUtf8("-Send-       µ %1 Ж").arg(++appended));
            } else if (step == "type") {
                log->setSelection({middle, 2}, {middle + 1, 5});
                QTest::keyClicks(log, "EDIT");
            } else if (step == "delete across chunks") {
                log->setSelection({middle - 1000, 3}, {middle + 1000, 1});
                QTest::keyClick(log, Qt::Key_Delete);
            } else if (step == "lower capacity") {
                log->setCapacity(std::size_t(capacityKiB - 48) << 10);
            } else if (step == "type at the end") {
                QTest::keyClicks(log, "EDIT");
            } else if (step == "insert in the middle") {
                editable->insertText(int(log->utf16OffsetOf({middle, 4})), "EDIT\nEDIT");
            } else if (step == "delete into them") {
                editable->deleteText(int(log->utf16OffsetOf({log->lineCount() - 500, 6})),
                                     int(log->utf16OffsetOf({log->lineCount() - 200, 4})));
            } else if (step == "clear") {
                log->clear();
            }
        }
        QTest::qWait(3 * LogView::kFrameMs);
        QVERIFY2(reader.faults.isEmpty(), qPrintable(reader.faults.join(QLatin1String("; "))));
        const QString difference = reader.differenceFrom(log->toPlainText());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // A composition under way while lines arrive stays where it is drawn,
    // and is committed there; the lines still take the caret to the end.
    // At the end of the log, it stays in front of the lines that arrive.
    void compositionIsCommittedWhereItIsDrawn_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("atCapacity");
        QTest::newRow("in the middle") << "middle" << false;
        QTest::newRow("in the middle, lines dropped at capacity") << "middle" << true;
        QTest::newRow("at the end") << "end" << false;
    }

    void compositionIsCommittedWhereItIsDrawn()
    {
        QFETCH(QString, where);
        QFETCH(bool, atCapacity);
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->clear();
        LogModel model;
        if (atCapacity) {
            log->setCapacity(std::size_t(256) << 10);
            fillToCapacity(*log, model);
        } else {
            for (int i = 0; i < 100; ++i)
                appendLogLine(*log, QString::fromStdString(changingAnswerLine(i)).chopped(1));
        }
        const LogPosition place =
            where == "end" ? log->endPosition() : LogPosition{log->lineCount() / 2, 3};
        const QString lineBefore = log->lineText(place.line);
        log->setCaret(place);
        QInputMethodEvent compose("ni", {{QInputMethodEvent::Cursor, 2, 1}});
        QApplication::sendEvent(log, &compose);
        QVERIFY(log->isComposing());

        // Lines arrive until some are dropped at capacity.
        const qint64 droppedBefore = log->store().droppedLines();
        constexpr int kMostLines = 100000;
        int arrived = 0;
        while (arrived < 20 ||
               (atCapacity && log->store().droppedLines() == droppedBefore && arrived < kMostLines))
            appendLogLine(*log, QString("arrived %1").arg(arrived++));
        const qint64 dropped = log->store().droppedLines() - droppedBefore;
        QCOMPARE(dropped > 0, atCapacity);
        QCOMPARE(log->caret(), log->endPosition());
        QTest::qWait(3 * LogView::kFrameMs);

        // Drawn on the line it was begun on, at its column.
        const LogPosition drawn{place.line - dropped, place.byteColumn};
        QCOMPARE(log->layouts().segmentAt(drawn).preeditAt, int(place.byteColumn));
        // The commit is an edit: at capacity it may drop lines itself.
        const qint64 droppedBeforeCommit = log->store().droppedLines();
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("你"));
        QApplication::sendEvent(log, &commit);
        QVERIFY(!log->isComposing());
        const qint64 committedLine =
            drawn.line - (log->store().droppedLines() - droppedBeforeCommit);
        const QString expected =
            where == "end" ? QString::fromUtf8("你arrived 0")
                           : QString(lineBefore).insert(place.byteColumn, QString::fromUtf8("你"));
        QCOMPARE(log->lineText(committedLine), expected);
        QCOMPARE(log->caret(), (LogPosition{committedLine, drawn.byteColumn + 3}));
        QCOMPARE(log->lineText(log->lineCount() - 2), QString("arrived %1").arg(arrived - 1));
    }

    // A screen reader counts in int. Past 2^31 characters every offset it is
    // given is clamped to INT_MAX (never wrapped to a negative number), and the
    // text it reads there is the log's own.
    void accessibleOffsetsPastTwoToTheThirtyOne()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->clear();
        constexpr int kLineUnits = 1 << 20; // with its line break
        constexpr int kLines = 2100;        // 2.2 G characters in all
        std::string line(kLineUnits, '\n');
        for (int i = 0; i < kLines; ++i) {
            std::fill(line.begin(), line.end() - 1, char('a' + i % 26));
            log->appendAtEnd(line);
        }
        QCOMPARE(log->utf16OffsetOf(log->endPosition()), qint64(kLines) * kLineUnits);

        QAccessibleTextInterface *t = textOf(log);
        QCOMPARE(t->characterCount(), INT_MAX);
        QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(log->caret(), log->endPosition());
        QCOMPARE(t->cursorPosition(), INT_MAX);

        // INT_MAX is the line break of line 2047; read the four characters before it.
        const QChar c('a' + 2047 % 26);
        QCOMPARE(t->text(INT_MAX - 4, INT_MAX), QString(4, c));
        int start = -1;
        int end = -1;
        QCOMPARE(t->textAtOffset(INT_MAX - 1, QAccessible::CharBoundary, &start, &end), QString(c));
        QCOMPARE(start, INT_MAX - 1);
        QCOMPARE(end, INT_MAX);

        t->setCursorPosition(INT_MAX - 1);
        QCOMPARE(log->caret(), (LogPosition{2047, kLineUnits - 2}));
        log->selectAll();
        t->selection(0, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, INT_MAX);

        // The far end still takes typing, in the last line.
        QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(log, "z");
        QCOMPARE(log->lineCount(), qint64(kLines) + 1);
        QCOMPARE(log->lineText(kLines), QString("z"));
    }
};

QTEST_MAIN(tst_log_view)
#include "tst_log_view.moc"
