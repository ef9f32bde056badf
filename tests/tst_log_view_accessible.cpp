// SPDX-License-Identifier: MIT
// The traffic log's pane as a screen reader reads and edits it through its
// accessible interface: text, boundaries, the caret and the selection,
// places on screen, edits, and offsets past what an int holds.

#include "log/view/log_view.h"
#include "log/view/log_view_accessible.h"
#include "support/log_pane.h"

#include <QAccessible>
#include <QTest>

#include <climits>
#include <string>

class tst_log_view_accessible : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        log->setCaret(at(1, 2));
        QCOMPARE(t->cursorPosition(), 17);
        QTest::keyClick(log, Qt::Key_Right);
        QCOMPARE(t->cursorPosition(), 18);
        t->setCursorPosition(2);
        QCOMPARE(log->caret(), at(0, 2));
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
        QCOMPARE(log->lineText(LineIndex(0)), QString("zero One two. Three"));
        edit->deleteText(0, 5);
        QCOMPARE(log->lineText(LineIndex(0)), QString("One two. Three"));
        edit->replaceText(4, 7, "2");
        QCOMPARE(log->lineText(LineIndex(0)), QString("One 2. Three"));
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
        QCOMPARE(log->utf16OffsetOf(log->endPosition()).units(), qint64(kLines) * kLineUnits);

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
        QCOMPARE(log->caret(), at(2047, kLineUnits - 2));
        log->selectAll();
        t->selection(0, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, INT_MAX);

        // The far end still takes typing, in the last line.
        QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(log, "z");
        QCOMPARE(log->lineCount(), qint64(kLines) + 1);
        QCOMPARE(log->lineText(LineIndex(kLines)), QString("z"));
    }
};

QTEST_MAIN(tst_log_view_accessible)
#include "tst_log_view_accessible.moc"
