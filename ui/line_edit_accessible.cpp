// SPDX-License-Identifier: MIT
#include "ui/line_edit_accessible.h"

#include "core/error_guard.h"
#include "core/memory_errors.h"

#include <QLineEdit>
#include <QValidator>

#include <algorithm>
#include <new>

namespace {
QAccessibleInterface *lineEditFactory(const QString &className, QObject *object)
{
    return guardedOr<QAccessibleInterface *>(nullptr, [&]() -> QAccessibleInterface * {
        // LabeledEdit has no meta-object of its own: it is a "QLineEdit" here.
        if (className == QLatin1String("QLineEdit"))
            if (auto *edit = qobject_cast<QLineEdit *>(object))
                return new LineEditAccessible(edit);
        return nullptr;
    });
}

// Offsets come from any program on the accessibility bus: they are held to
// the text, as QString::insert would pad the text up to one far past its end.
qsizetype within(const QString &text, int offset)
{
    return std::clamp<qsizetype>(offset, 0, text.size());
}

// An edit that puts `text` in: one that runs out of memory is reported as an
// insertion that could not be made. The edits come straight from the
// accessibility bus, so their callers run them inside the error boundary.
template<class Edit> void withMemoryFor(const QString &text, Edit &&edit)
{
    try {
        edit();
    } catch (const std::bad_alloc &) {
        if (text.isEmpty())
            throw;
        throw notInserted(0, text.size());
    }
}
} // namespace

LineEditAccessible::LineEditAccessible(QLineEdit *edit)
    : QAccessibleWidget(edit, QAccessible::EditableText)
{
    addControllingSignal(QStringLiteral("textChanged(const QString&)"));
    addControllingSignal(QStringLiteral("returnPressed()"));
}

void LineEditAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&lineEditFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QLineEdit *LineEditAccessible::edit() const
{
    return static_cast<QLineEdit *>(widget());
}

bool LineEditAccessible::textShown() const
{
    return edit()->echoMode() == QLineEdit::Normal;
}

void *LineEditAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LineEditAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (edit()->isReadOnly())
        state.readOnly = true;
    else
        state.editable = true;
    if (edit()->echoMode() != QLineEdit::Normal)
        state.passwordEdit = true;
    state.selectableText = true;
    return state;
}

QString LineEditAccessible::text(QAccessible::Text type) const
{
    return guardedOr(QString(), [&] {
        if (type == QAccessible::Value && edit()->echoMode() != QLineEdit::NoEcho) {
            // A password's characters are told only by their number.
            const QString value = textShown() ? edit()->text() : edit()->displayText();
            if (!value.isEmpty())
                return value;
        }
        return QAccessibleWidget::text(type);
    });
}

void LineEditAccessible::setText(QAccessible::Text type, const QString &text)
{
    guarded([&] {
        if (type != QAccessible::Value) {
            QAccessibleWidget::setText(type, text);
            return;
        }
        withMemoryFor(text, [&] {
            QString value = text;
            int position = 0;
            if (edit()->validator() &&
                edit()->validator()->validate(value, position) != QValidator::Acceptable)
                return;
            edit()->setText(value);
        });
    });
}

// ---- caret and selection

int LineEditAccessible::cursorPosition() const
{
    return edit()->cursorPosition();
}

void LineEditAccessible::setCursorPosition(int position)
{
    edit()->setCursorPosition(position);
}

int LineEditAccessible::selectionCount() const
{
    return edit()->hasSelectedText() ? 1 : 0;
}

void LineEditAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !edit()->hasSelectedText())
        return;
    *startOffset = edit()->selectionStart();
    *endOffset = edit()->selectionEnd();
}

void LineEditAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LineEditAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        edit()->deselect();
}

void LineEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        edit()->setSelection(startOffset, endOffset - startOffset);
}

// ---- text

int LineEditAccessible::characterCount() const
{
    return int(edit()->text().size());
}

QString LineEditAccessible::text(int startOffset, int endOffset) const
{
    if (!textShown() || startOffset > endOffset)
        return QString();
    return guardedOr(QString(),
                     [&] { return edit()->text().mid(startOffset, endOffset - startOffset); });
}

QString LineEditAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    if (!textShown()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    if (offset == -2) // the caret, as IAccessible2 asks
        offset = cursorPosition();
    return guardedOr(QString(), [&] {
        return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset,
                                                          endOffset);
    });
}

QString LineEditAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    if (!textShown()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    if (offset == -2)
        offset = cursorPosition();
    return guardedOr(QString(), [&] {
        return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset,
                                                         endOffset);
    });
}

QString LineEditAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int *startOffset, int *endOffset) const
{
    if (!textShown()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    if (offset == -2)
        offset = cursorPosition();
    return guardedOr(QString(), [&] {
        return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    });
}

QString LineEditAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

// ---- geometry

int LineEditAccessible::characterLeft(int offset) const
{
    // QLineEdit tells where its caret is drawn, scrolled text and margins
    // included; the characters stand by their advances from there.
    const QString shown = edit()->displayText();
    const QFontMetrics metrics(edit()->font());
    const QRect caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return caret.center().x() - metrics.horizontalAdvance(shown.left(edit()->cursorPosition())) +
           metrics.horizontalAdvance(shown.left(offset));
}

QRect LineEditAccessible::characterRect(int offset) const
{
    const QString shown = edit()->displayText();
    if (offset < 0 || offset >= shown.size())
        return QRect();
    const QFontMetrics metrics(edit()->font());
    const QRect caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QRect rect(characterLeft(offset), caret.center().y() - metrics.height() / 2,
                     metrics.horizontalAdvance(shown.mid(offset, 1)), metrics.height());
    return QRect(edit()->mapToGlobal(rect.topLeft()), rect.size());
}

int LineEditAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = edit()->mapFromGlobal(point);
    if (!edit()->rect().contains(local))
        return -1;
    // The nearest place between characters, then the character the point is on.
    int offset = edit()->cursorPositionAt(local);
    if (offset > 0 && local.x() < characterLeft(offset))
        --offset;
    return offset < characterCount() ? offset : -1;
}

void LineEditAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    edit()->setCursorPosition(endIndex);
    edit()->setCursorPosition(startIndex);
}

// ---- edits

void LineEditAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void LineEditAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void LineEditAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    guarded([&] {
        withMemoryFor(text, [&] {
            QString value = edit()->text();
            const qsizetype from = within(value, startOffset);
            const qsizetype to = std::max(from, within(value, endOffset));
            edit()->setText(value.replace(from, to - from, text));
        });
    });
}
