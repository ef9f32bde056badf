// SPDX-License-Identifier: MIT
// The window keeps its proportions at any scale and font, and every control
// is named for assistive technology. Run at scale 1 and again with
// QT_SCALE_FACTOR=2 and a large font DPI (see tests/CMakeLists.txt).

#include "core/error_guard.h"
#include "core/errors.h"
#include "log/view/log_view.h"
#include "ui/labeled_edit.h"
#include "ui/main_window.h"

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTest>
#include <QValidator>

#include <algorithm>
#include <climits>
#include <utility>

class tst_layout_access : public QObject {
    Q_OBJECT
private:
    static QList<QWidget *> visibleControls(MainWindow &w)
    {
        return {w.ipEdit,
                w.portEdit,
                w.ipLabel,
                w.portLabel,
                w.connectButton,
                w.frameEdit,
                w.frameLabel,
                w.sendButton,
                w.trafficLog,
                w.disconnectButton,
                w.modeFrame,
                w.clientModeButton,
                w.serverModeButton,
                w.statusEdit,
                w.statusLabel,
                w.clearButton,
                w.sendModeBox,
                w.cycleEdit,
                w.cycleEdit->editLabel()};
    }

    // The space a caption needs inside its control.
    static int captionWidth(QWidget *w)
    {
        const QFontMetrics fm(w->font());
        if (auto *b = qobject_cast<QRadioButton *>(w))
            return w->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                   w->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w) +
                   fm.horizontalAdvance(b->text());
        if (auto *b = qobject_cast<QPushButton *>(w))
            return fm.horizontalAdvance(b->text()) + 4;
        if (auto *l = qobject_cast<QLabel *>(w))
            return fm.horizontalAdvance(l->text());
        if (auto *g = qobject_cast<QGroupBox *>(w))
            return fm.horizontalAdvance(g->title());
        return 0;
    }

    // The window at its own font, or with the font enlarged as a large
    // system font or a high DPI would.
    static void applyFont(MainWindow &w)
    {
        QFETCH_GLOBAL(int, pointSize);
        if (pointSize > 0) {
            QFont font = w.font();
            font.setPointSize(pointSize);
            w.setFont(font);
        }
    }

private Q_SLOTS:
    void initTestCase_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::newRow("own font") << 0;
        QTest::newRow("12 pt") << 12;
        QTest::newRow("20 pt") << 20;
    }

    void controlsInsideWithoutOverlap()
    {
        MainWindow w;
        applyFont(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect inside = w.rect();
        const QList<QWidget *> controls = visibleControls(w);
        for (QWidget *c : controls) {
            QVERIFY2(inside.contains(c->geometry()),
                     qPrintable(c->objectName() + c->metaObject()->className()));
        }
        for (qsizetype i = 0; i < controls.size(); ++i) {
            for (qsizetype j = i + 1; j < controls.size(); ++j) {
                QWidget *a = controls[i];
                QWidget *b = controls[j];
                // The mode frame is drawn behind the mode buttons on purpose.
                const bool frameAndButton =
                    (a == w.modeFrame && (b == w.clientModeButton || b == w.serverModeButton));
                if (frameAndButton)
                    continue;
                QVERIFY2(!a->geometry().intersects(b->geometry()),
                         qPrintable(QStringLiteral("controls %1 and %2 overlap").arg(i).arg(j)));
            }
        }
        for (QWidget *c :
             {static_cast<QWidget *>(w.manualButton), static_cast<QWidget *>(w.autoButton)})
            QVERIFY(w.sendModeBox->rect().contains(c->geometry()));
        QVERIFY(!w.manualButton->geometry().intersects(w.autoButton->geometry()));
    }

    void captionsFullyVisible()
    {
        MainWindow w;
        applyFont(w);
        QList<QWidget *> controls = visibleControls(w);
        controls << w.manualButton << w.autoButton;
        for (QWidget *c : controls) {
            const int needed = captionWidth(c);
            QVERIFY2(needed <= c->width(),
                     qPrintable(QStringLiteral("%1: caption needs %2 px, has %3")
                                    .arg(QString::fromLatin1(c->metaObject()->className()))
                                    .arg(needed)
                                    .arg(c->width())));
            if (needed > 0)
                QVERIFY(QFontMetrics(c->font()).height() <= c->height());
        }
    }

    void proportionsKept()
    {
        MainWindow w;
        applyFont(w);
        const double scale = w.layoutScale();
        qInfo("layout scale %.3f, text height %d", scale, QFontMetrics(w.font()).height());
        QVERIFY(scale >= QFontMetrics(w.font()).height() / 13.0 - 1e-9);
        // The traffic log and the frame edit span the design's widths, scaled.
        QCOMPARE(w.trafficLog->geometry(), QRect(qRound(328 * scale), qRound(16 * scale),
                                                 qRound(201 * scale), qRound(217 * scale)));
        QCOMPARE(w.frameEdit->width(), qRound(273 * scale));
    }

    void accessibleNames()
    {
        MainWindow w;
        w.show();
        const QList<QPair<QWidget *, QString>> expected = {
            {w.ipEdit, "ip"},
            {w.portEdit, "port"},
            {w.frameEdit, "msg"},
            {w.statusEdit, "Status"},
            {w.trafficLog, "Traffic log"},
            {w.cycleEdit, "Cycle"},
            {w.connectButton, "Connect"},
            {w.disconnectButton, "Disconnect"},
            {w.sendButton, "Send"},
            {w.clearButton, "Clear"},
            {w.clientModeButton, "Client"},
            {w.serverModeButton, "Server"},
            {w.manualButton, "Manual"},
            {w.autoButton, "Auto"},
            {w.modeFrame, "Mode"},
            {w.sendModeBox, "Send"},
        };
        for (const auto &[widget, name] : expected) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(iface);
            QCOMPARE(iface->text(QAccessible::Name), name);
        }
        // Buddies give the labels their edits without adding an accelerator.
        QCOMPARE(w.ipLabel->buddy(), w.ipEdit);
        QCOMPARE(w.cycleEdit->editLabel()->buddy(), w.cycleEdit);
        for (QLabel *l : {w.ipLabel, w.portLabel, w.frameLabel, w.statusLabel})
            QVERIFY(!l->text().contains(QLatin1Char('&')));
    }

    // Each radio button is read with the title of the frame drawn around its
    // pair, whether it sits inside the frame (Manual, Auto) or only over it
    // (Client, Server): the frame is its label.
    void radioButtonsLabelledByTheirFrames()
    {
        MainWindow w;
        w.show();
        const QList<QPair<QRadioButton *, QGroupBox *>> pairs = {
            {w.clientModeButton, w.modeFrame},
            {w.serverModeButton, w.modeFrame},
            {w.manualButton, w.sendModeBox},
            {w.autoButton, w.sendModeBox},
        };
        for (const auto &[button, frame] : pairs) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
            QVERIFY(iface);
            QCOMPARE(iface->role(), QAccessible::RadioButton);
            QCOMPARE(iface->text(QAccessible::Name), button->text());
            QVERIFY(iface->state().checkable);
            QCOMPARE(bool(iface->state().checked), button->isChecked());
            const auto labels = iface->relations(QAccessible::Label);
            QVERIFY2(std::any_of(labels.begin(), labels.end(),
                                 [frame = frame](const auto &label) {
                                     return label.first->object() == frame;
                                 }),
                     qPrintable(button->objectName()));
        }
        // The mode buttons stay drawn over their frame, not inside it.
        QCOMPARE(w.clientModeButton->parentWidget(), &w);
        QCOMPARE(w.serverModeButton->parentWidget(), &w);
        // The state a screen reader reads follows the button.
        w.serverModeButton->setChecked(true);
        QVERIFY(QAccessible::queryAccessibleInterface(w.serverModeButton)->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(w.clientModeButton)->state().checked);
    }

    // Every edit's text is one run of attributes from its first character to
    // its last, wherever a screen reader asks, and each character is where
    // the edit draws it.
    void editsReadWhole()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (QLineEdit *edit : {w.ipEdit, w.portEdit, w.frameEdit, w.statusEdit,
                                static_cast<QLineEdit *>(w.cycleEdit)}) {
            edit->setText(QStringLiteral("502 x"));
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(edit);
            QVERIFY(iface);
            QCOMPARE(iface->role(), QAccessible::EditableText);
            QCOMPARE(iface->text(QAccessible::Value), edit->text());
            QAccessibleTextInterface *text = iface->textInterface();
            QVERIFY(text);
            QCOMPARE(text->characterCount(), 5);
            QCOMPARE(text->text(0, text->characterCount()), edit->text());
            for (int offset = 0; offset <= 5; ++offset) {
                int start = -1;
                int end = -1;
                text->attributes(offset, &start, &end);
                QCOMPARE(start, 0);
                QCOMPARE(end, 5);
            }
            int previousLeft = INT_MIN;
            for (int offset = 0; offset < 5; ++offset) {
                const QRect rect = text->characterRect(offset);
                QVERIFY(!rect.isEmpty());
                QVERIFY(rect.left() > previousLeft);
                previousLeft = rect.left();
                QCOMPARE(text->offsetAtPoint(rect.center()), offset);
            }
            QVERIFY(iface->state().editable != iface->state().readOnly);
        }
    }

    // Any program on the accessibility bus may edit: offsets outside the
    // text are held to it, never padded out to them.
    void editsByOffsetStayInTheText_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("insert far past the end") << "insert" << INT_MAX << 0 << "z"
                                                 << "502z";
        QTest::newRow("insert before the start") << "insert" << -7 << 0 << "1"
                                                 << "1502";
        QTest::newRow("insert inside") << "insert" << 1 << 0 << "-"
                                       << "5-02";
        QTest::newRow("delete to far past the end") << "delete" << 1 << INT_MAX << ""
                                                    << "5";
        QTest::newRow("delete backwards") << "delete" << 2 << 1 << ""
                                          << "502";
        QTest::newRow("replace from before the start") << "replace" << INT_MIN << 1 << "6"
                                                       << "602";
        QTest::newRow("replace inside") << "replace" << 1 << 3 << "1"
                                        << "51";
    }

    void editsByOffsetStayInTheText()
    {
        QFETCH(QString, edit);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        MainWindow w;
        w.portEdit->setText(QStringLiteral("502"));
        QAccessibleEditableTextInterface *editable =
            QAccessible::queryAccessibleInterface(w.portEdit)->editableTextInterface();
        QVERIFY(editable);
        if (edit == QLatin1String("insert"))
            editable->insertText(from, text);
        else if (edit == QLatin1String("delete"))
            editable->deleteText(from, to);
        else
            editable->replaceText(from, to, text);
        QCOMPARE(w.portEdit->text(), expected);
    }

    // An edit that an assistive technology makes comes straight from the
    // accessibility bus: when it fails (here the edit's validator throws),
    // the failure goes to the error report, the edit keeps its text, and the
    // program takes the next edit.
    void failedEditIsReported()
    {
        // Accepts everything, and throws once when armed.
        class FailingValidator : public QValidator {
        public:
            bool armed = false;
            State validate(QString &, int &) const override
            {
                if (std::exchange(const_cast<FailingValidator *>(this)->armed, false))
                    throw Error(QStringLiteral("The validator failed"));
                return Acceptable;
            }
        };
        MainWindow w;
        w.portEdit->setText(QStringLiteral("502"));
        FailingValidator validator;
        w.portEdit->setValidator(&validator);
        QStringList reported;
        const ErrorSink previous =
            setErrorSink([&reported](const QString &message) { reported << message; });
        const auto restore = qScopeGuard([&] {
            w.portEdit->setValidator(nullptr);
            setErrorSink(previous);
        });
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w.portEdit);
        validator.armed = true;
        iface->setText(QAccessible::Value, QStringLiteral("503"));
        QCOMPARE(reported, QStringList{"The validator failed"});
        QCOMPARE(w.portEdit->text(), QString("502"));
        iface->setText(QAccessible::Value, QStringLiteral("504"));
        QCOMPARE(w.portEdit->text(), QString("504"));
        QCOMPARE(reported.size(), 1);
    }
};

QTEST_MAIN(tst_layout_access)
#include "tst_layout_access.moc"
