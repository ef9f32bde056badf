// SPDX-License-Identifier: MIT
// The window keeps its proportions at any scale and font, and every control
// is named for assistive technology. Run at scale 1 and again with
// QT_SCALE_FACTOR=2 and a large font DPI (see tests/CMakeLists.txt).

#include "log/log_view.h"
#include "ui/labeled_edit.h"
#include "ui/unit1.h"

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>

class tst_layout_access : public QObject {
    Q_OBJECT
private:
    static QList<QWidget *> visibleControls(TForm1 &w)
    {
        return {w.EditIp,
                w.EditPort,
                w.Label1,
                w.Label2,
                w.ButtonConn,
                w.EditMsg,
                w.msg,
                w.ButtonSend,
                w.Memo1,
                w.ButtonDisconn,
                w.RadioGroup1,
                w.RadioButtonClient,
                w.RadioButtonServer,
                w.EditStatus,
                w.LableStatus,
                w.ButtonClear,
                w.GroupBoxSend,
                w.LabeledEditCycle,
                w.LabeledEditCycle->editLabel()};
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
    static void applyFont(TForm1 &w)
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
        TForm1 w;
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
                    (a == w.RadioGroup1 && (b == w.RadioButtonClient || b == w.RadioButtonServer));
                if (frameAndButton)
                    continue;
                QVERIFY2(!a->geometry().intersects(b->geometry()),
                         qPrintable(QStringLiteral("controls %1 and %2 overlap").arg(i).arg(j)));
            }
        }
        for (QWidget *c : {static_cast<QWidget *>(w.RadioButtonManual),
                           static_cast<QWidget *>(w.RadioButtonAuto)})
            QVERIFY(w.GroupBoxSend->rect().contains(c->geometry()));
        QVERIFY(!w.RadioButtonManual->geometry().intersects(w.RadioButtonAuto->geometry()));
    }

    void captionsFullyVisible()
    {
        TForm1 w;
        applyFont(w);
        QList<QWidget *> controls = visibleControls(w);
        controls << w.RadioButtonManual << w.RadioButtonAuto;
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
        TForm1 w;
        applyFont(w);
        const double scale = w.layoutScale();
        qInfo("layout scale %.3f, text height %d", scale, QFontMetrics(w.font()).height());
        QVERIFY(scale >= QFontMetrics(w.font()).height() / 13.0 - 1e-9);
        // The traffic log and the frame edit span the design's widths, scaled.
        QCOMPARE(w.Memo1->geometry(), QRect(qRound(328 * scale), qRound(16 * scale),
                                            qRound(201 * scale), qRound(217 * scale)));
        QCOMPARE(w.EditMsg->width(), qRound(273 * scale));
    }

    void accessibleNames()
    {
        TForm1 w;
        w.show();
        const QList<QPair<QWidget *, QString>> expected = {
            {w.EditIp, "ip"},
            {w.EditPort, "port"},
            {w.EditMsg, "msg"},
            {w.EditStatus, "Status"},
            {w.Memo1, "Traffic log"},
            {w.LabeledEditCycle, "Cycle"},
            {w.ButtonConn, "Connect"},
            {w.ButtonDisconn, "Disconnect"},
            {w.ButtonSend, "Send"},
            {w.ButtonClear, "Clear"},
            {w.RadioButtonClient, "Client"},
            {w.RadioButtonServer, "Server"},
            {w.RadioButtonManual, "Manual"},
            {w.RadioButtonAuto, "Auto"},
            {w.RadioGroup1, "Mode"},
            {w.GroupBoxSend, "Send"},
        };
        for (const auto &[widget, name] : expected) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(iface);
            QCOMPARE(iface->text(QAccessible::Name), name);
        }
        // Buddies give the labels their edits without adding an accelerator.
        QCOMPARE(w.Label1->buddy(), w.EditIp);
        QCOMPARE(w.LabeledEditCycle->editLabel()->buddy(), w.LabeledEditCycle);
        for (QLabel *l : {w.Label1, w.Label2, w.msg, w.LableStatus})
            QVERIFY(!l->text().contains(QLatin1Char('&')));
    }
};

QTEST_MAIN(tst_layout_access)
#include "tst_layout_access.moc"
