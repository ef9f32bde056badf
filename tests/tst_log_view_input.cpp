// SPDX-License-Identifier: MIT
// The operator's input in the traffic log's pane: keys, mouse, drags, the
// clipboard and the context menu, input methods, and the error boundary
// around them, on a LogView of its own as the window holds it.

#include "log/view/log_view.h"
#include "support/log_model.h"
#include "support/log_pane.h"
#include "support/log_rows.h"
#include "support/window_driver.h"
#include "ui/error_report.h"
#include "ui/traffic_log.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

class tst_log_view_input : public QObject {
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
        log->setCaret(at(0, 0));
        const QStringList rows = displayRows(log, 0);
        QVERIFY(rows.size() > 4);
        QCOMPARE(rows.join(QString()), log->lineText(LineIndex(0)));

        // End stops before the blank at which the row wraps, as Qt's edits do.
        QTest::keyClick(log, Qt::Key_End);
        QCOMPARE(log->caret(), at(0, rows[0].size() - 1));
        QCOMPARE(caretRow(log), 0);
        QTest::keyClick(log, Qt::Key_Down);
        QCOMPARE(caretRow(log), 1);
        QTest::keyClick(log, Qt::Key_Home);
        QCOMPARE(log->caret(), at(0, rows[0].size()));
        QTest::keyClick(log, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(log->selectedText(), rows[1]);
        // The last row of the line, then the next line.
        QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(log, Qt::Key_Up);
        QCOMPARE(log->caret().line, LineIndex(0));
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
        const qint64 afterOnePage = log->caret().line.index();
        QVERIFY(afterOnePage >= page - 2 && afterOnePage <= page + 1);
        QTRY_VERIFY(log->verticalScrollBar()->value() > 0);
        QVERIFY(!log->caretRect().isEmpty());
        QTest::keyClick(log, Qt::Key_PageDown, Qt::ShiftModifier);
        QVERIFY(log->caret().line > LineIndex(afterOnePage));
        QCOMPARE(log->anchor().line, LineIndex(afterOnePage));
        QTest::keyClick(log, Qt::Key_PageUp);
        QTest::keyClick(log, Qt::Key_PageUp);
        QCOMPARE(log->caret(), at(0, 0));
        QTRY_COMPARE(log->verticalScrollBar()->value(), 0);
    }

    void mouseSetsCaretAndSelection()
    {
        Pane pane;
        FOCUSED(pane);
        LogView *log = &pane.log;
        log->setPlainText("alpha beta gamma\nsecond line\n");
        QWidget *area = log->viewport();

        QTest::mouseClick(area, Qt::LeftButton, {}, centerOf(log, at(0, 6)));
        QCOMPARE(log->caret(), at(0, 6));
        QVERIFY(!log->hasSelection());

        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, centerOf(log, at(1, 3)));
        QCOMPARE(log->anchor(), at(0, 6));
        QCOMPARE(log->caret(), at(1, 3));

        QTest::mousePress(area, Qt::LeftButton, {}, centerOf(log, at(0, 1)));
        QTest::mouseMove(area, centerOf(log, at(1, 2)));
        QTest::mouseRelease(area, Qt::LeftButton, {}, centerOf(log, at(1, 2)));
        QCOMPARE(log->selectedText(), QString("lpha beta gamma\nse"));

        QTest::mouseDClick(area, Qt::LeftButton, {}, centerOf(log, at(0, 8)));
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
        QTest::mousePress(area, Qt::LeftButton, {}, centerOf(log, at(0, 0)));
        QTest::mouseMove(area, QPoint(area->width() / 2, area->height() + 30));
        const int page = log->verticalScrollBar()->pageStep();
        QTRY_VERIFY_WITH_TIMEOUT(log->caret().line > LineIndex(2 * page), 10000);
        QTRY_VERIFY(log->verticalScrollBar()->value() > page);
        QTest::mouseRelease(area, Qt::LeftButton, {},
                            QPoint(area->width() / 2, area->height() + 30));
        QCOMPARE(log->anchor(), at(0, 0));
        const LineIndex reached = log->caret().line;
        QTest::qWait(200); // no more scrolling once released
        QCOMPARE(log->caret().line, reached);
        QVERIFY(!log->caretRect().isEmpty());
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
        log->setCaret(at(150, 0));
        QTRY_VERIFY(!log->caretRect().isEmpty());
        QTest::qWait(50);

        // Through the window, as the window system delivers the mouse.
        QWindow *window = log->windowHandle();
        QWidget *area = log->viewport();
        const QPoint press = area->mapTo(log, centerOf(log, at(150, 2)));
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
                   !log->characterRect(at(appended, 0)).isEmpty();
        };
        QTRY_VERIFY(atTheEnd());
        QTest::qWait(1000);
        QVERIFY2(atTheEnd(), qPrintable(QString("caret %1:%2, selection from %3:%4")
                                            .arg(log->caret().line.index())
                                            .arg(log->caret().byteColumn.bytes())
                                            .arg(log->anchor().line.index())
                                            .arg(log->anchor().byteColumn.bytes())));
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
        QCOMPARE(log->lineText(LineIndex(0)), first);
        QCOMPARE(log->lineText(LineIndex(1)), QString("second"));
        QCOMPARE(log->lineText(LineIndex(2)), QString("third"));
        QCOMPARE(log->lineText(LineIndex(3)), QString("fourth"));
        QCOMPARE(log->caret(), log->endPosition());
        QCOMPARE(textOf(log)->text(0, int(first.size())), first);
        // Painted without trouble, the caret walked over every character.
        QVERIFY(!log->grab().isNull());
        log->setCaret(at(0, 0));
        for (int i = 0; i < first.size() && log->caret().line == LineIndex(0); ++i)
            QTest::keyClick(log, Qt::Key_Right);
        QCOMPARE(log->caret(), at(1, 0));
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
        QCOMPARE(log->lineText(LineIndex(10000)), longLine);
        QCOMPARE(log->lineText(LineIndex(20000)), QString("short line 19999"));
        QCOMPARE(log->caret(), log->endPosition());
        QTRY_VERIFY(!log->caretRect().isEmpty());

        // Into the long line: its rows wrap, the caret moves through it.
        log->setCaret(at(10000, 0));
        QTRY_VERIFY(!log->caretRect().isEmpty());
        QTest::keyClick(log, Qt::Key_End);
        QVERIFY(log->caret().byteColumn > ByteColumn(0) &&
                log->caret().byteColumn < ByteColumn(200));
        QTest::keyClick(log, Qt::Key_Down);
        QTest::keyClick(log, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(log->caret().line, LineIndex(10000));
        QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(log->caret(), log->endPosition());
        log->setCaret(at(10000, qint64(longLine.size()) - 2));
        QTRY_VERIFY(!log->caretRect().isEmpty());
        QTest::keyClick(log, Qt::Key_End);
        QCOMPARE(log->caret(), at(10000, qint64(longLine.size())));
        QTest::keyClick(log, Qt::Key_Right);
        QCOMPARE(log->caret(), at(10001, 0));
        QVERIFY(!log->grab().isNull());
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
        log->setSelection(at(0, 0), at(0, 100));
        QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("x").repeated(100));
        QVERIFY(WindowDriver::errorBoxes().isEmpty());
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
        const LogPosition place = where == "end" ? log->endPosition() : at(log->lineCount() / 2, 3);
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
        QCOMPARE(log->layouts().segmentAt(drawn).preeditAt, int(place.byteColumn.bytes()));
        // The commit is an edit: at capacity it may drop lines itself.
        const qint64 droppedBeforeCommit = log->store().droppedLines();
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("你"));
        QApplication::sendEvent(log, &commit);
        QVERIFY(!log->isComposing());
        const LineIndex committedLine =
            drawn.line - (log->store().droppedLines() - droppedBeforeCommit);
        const QString expected =
            where == "end"
                ? QString::fromUtf8("你arrived 0")
                : QString(lineBefore).insert(place.byteColumn.bytes(), QString::fromUtf8("你"));
        QCOMPARE(log->lineText(committedLine), expected);
        QCOMPARE(log->caret(), (LogPosition{committedLine, drawn.byteColumn + 3}));
        QCOMPARE(log->lineText(log->lastLine() - 1), QString("arrived %1").arg(arrived - 1));
    }
};

QTEST_MAIN(tst_log_view_input)
#include "tst_log_view_input.moc"
