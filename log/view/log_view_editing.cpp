// SPDX-License-Identifier: MIT
// The log view's edits as the operator makes them, the clipboard and the
// edit menu.
#include "log/view/log_view.h"

#include "core/error_guard.h"
#include "core/errors.h"
#include "log/store/utf8.h"
#include "log/view/utf16_text.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>

#include <algorithm>
#include <new>

namespace {
// The X11 primary selection follows the selection up to this size; a larger
// selection leaves it alone rather than build its text on every mouse release.
constexpr std::int64_t kMaxPrimarySelectionUnits = std::int64_t(1) << 20;
// A paste larger than this goes into the text in pieces of whole lines.
constexpr qsizetype kPastePieceUnits = qsizetype(1) << 20;
} // namespace

void LogView::replace(LogPosition from, LogPosition to, std::string_view utf8, QStringView shown,
                      Caret caret)
{
    from = m_document.clamped(from);
    to = m_document.clamped(to);
    if (to < from)
        std::swap(from, to);
    if (from == to && utf8.empty())
        return;
    const bool accessible = LogAccessibilityEvents::wanted();
    // Appends not yet told go first, so that the offsets below hold.
    if (accessible)
        m_accessibility.flush();
    const std::int64_t offset = accessible ? m_document.utf16OffsetOf(from) : 0;
    const std::int64_t removedUnits = accessible ? m_document.utf16OffsetOf(to) - offset : 0;
    const QString removed =
        accessible ? m_document.text(from, to, LogAccessibilityEvents::kMaxUnits) : QString();
    const std::int64_t unitsBefore = m_document.utf16Length();
    const std::int64_t droppedBefore = m_document.droppedLines();

    const LogEdit edit =
        m_document.replace(from, to, utf8, caret == Caret::BehindText ? &m_cursor : nullptr);
    const std::int64_t linesAdded = edit.insertedTo.line - edit.removedTo.line;
    m_layouts.linesReplaced(edit.from.line, edit.removedTo.line, linesAdded);
    if (m_top.line > edit.removedTo.line)
        m_top.line += linesAdded;
    // The capacity rule may have taken lines from the start meanwhile.
    std::int64_t droppedUnits = 0;
    if (m_document.droppedLines() != droppedBefore) {
        if (accessible)
            droppedUnits = std::max<std::int64_t>(
                0, unitsBefore - removedUnits + utf16Length(utf8) - m_document.utf16Length());
        followDroppedLines();
    }
    m_ensureCaret = caret == Caret::BehindText;
    m_follow = m_ensureCaret && m_cursor.position() == m_document.end();
    if (accessible) {
        m_accessibility.dropped(droppedUnits);
        m_accessibility.replaced(
            std::max<std::int64_t>(0, offset - droppedUnits), removed,
            shown.left(qsizetype(LogAccessibilityEvents::kMaxUnits)).toString());
    }
    caretMoved(true);
    emitTextChanged();
    markDirty();
}

void LogView::replaceText(LogPosition from, LogPosition to, const QString &text, Caret caret)
{
    const QStringView all(text);
    auto shown = [](QStringView piece) {
        return LogAccessibilityEvents::wanted()
                   ? piece.left(qsizetype(LogAccessibilityEvents::kMaxUnits)).toString()
                   : QString();
    };
    if (all.size() <= kPastePieceUnits || caret == Caret::StaysInPlace) {
        std::unique_ptr<Utf8Text> utf8;
        try {
            utf8 = std::make_unique<Utf8Text>(all, true);
        } catch (const std::bad_alloc &) {
            throw Error(tr("Nothing was inserted: there is not enough memory for %1 characters.")
                            .arg(QLocale().toString(qlonglong(all.size()))));
        }
        replace(from, to, utf8->view(), shown(all), caret);
        return;
    }
    // A large paste goes in pieces of whole lines through one buffer, never
    // as a second copy of the whole text (a single enormous line still goes
    // at once: in pieces it would be copied over and over as it grows). The
    // accessibility layer hears of the first piece, as of any long insertion.
    std::unique_ptr<char[]> buffer;
    std::size_t room = 0;
    qsizetype at = 0;
    while (at < all.size()) {
        qsizetype n = std::min<qsizetype>(kPastePieceUnits, all.size() - at);
        if (at + n < all.size()) {
            const qsizetype lastBreak = all.mid(at, n).lastIndexOf(QLatin1Char('\n'));
            if (lastBreak >= 0) {
                n = lastBreak + 1;
            } else {
                const qsizetype nextBreak = all.indexOf(QLatin1Char('\n'), at + n);
                n = (nextBreak < 0 ? all.size() : nextBreak + 1) - at;
            }
        }
        const QStringView piece = all.mid(at, n);
        if (maxUtf8Bytes(n) > room) {
            room = maxUtf8Bytes(n);
            buffer.reset(new (std::nothrow) char[room]);
            if (!buffer) {
                const QLocale locale;
                throw Error(at == 0 ? tr("Nothing was inserted: there is not enough memory for "
                                         "%1 characters.")
                                          .arg(locale.toString(qlonglong(all.size())))
                                    : tr("Only %1 of %2 characters were inserted: there is not "
                                         "enough memory for the rest.")
                                          .arg(locale.toString(qlonglong(at)),
                                               locale.toString(qlonglong(all.size()))));
            }
        }
        const std::string_view utf8(
            buffer.get(), std::size_t(writeUtf8(buffer.get(), piece, true) - buffer.get()));
        if (at == 0)
            replace(from, to, utf8, shown(piece), Caret::BehindText);
        else
            replace(m_cursor.position(), m_cursor.position(), utf8, {}, Caret::BehindText);
        at += n;
    }
}

void LogView::insertText(const QString &text)
{
    const TextRange selection = m_cursor.selection();
    replaceText(selection.from, selection.to, text);
}

void LogView::deleteSelection()
{
    if (m_cursor.hasSelection()) {
        const TextRange selection = m_cursor.selection();
        replace(selection.from, selection.to, {}, {}, Caret::BehindText);
    }
}

void LogView::setPreedit(const QString &text, int cursor, bool cursorVisible,
                         const QList<QTextLayout::FormatRange> &formats)
{
    m_preedit = text;
    m_preeditCursor = cursor;
    m_preeditCursorVisible = cursorVisible;
    m_layouts.setPreedit(m_cursor.position(), text, formats);
    m_ensureCaret = true;
    markDirty();
}

// ---- the clipboard

bool LogView::copyRange(LogPosition from, LogPosition to)
{
    const std::int64_t units =
        std::abs(m_document.utf16OffsetOf(to) - m_document.utf16OffsetOf(from));
    if (units > m_copyLimit) {
        refuseCopy(units);
        return false;
    }
    QGuiApplication::clipboard()->setText(m_document.text(from, to, units));
    return true;
}

void LogView::refuseCopy(std::int64_t units)
{
    const QLocale locale;
    auto *box = new QMessageBox(
        QMessageBox::Information, QGuiApplication::applicationDisplayName(),
        tr("Nothing was copied: the selection holds %1 characters, and at most %2 "
           "can be copied at once. Select a smaller part of the log.")
            .arg(locale.toString(qlonglong(units)), locale.toString(qlonglong(m_copyLimit))),
        QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void LogView::copy()
{
    if (m_cursor.hasSelection())
        copyRange(m_cursor.anchor(), m_cursor.position());
}

void LogView::cut()
{
    if (m_cursor.hasSelection() && copyRange(m_cursor.anchor(), m_cursor.position()))
        deleteSelection();
}

void LogView::paste(QClipboard::Mode mode)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(mode);
    if (!data || !data->hasText())
        return;
    QString text;
    try {
        text = data->text();
    } catch (const std::bad_alloc &) {
        throw Error(tr("Nothing was pasted: there is not enough memory for the text on the "
                       "clipboard."));
    }
    insertText(text);
}

void LogView::copySelectionToPrimary()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !m_cursor.hasSelection())
        return;
    const TextRange selection = m_cursor.selection();
    const std::int64_t units =
        m_document.utf16OffsetOf(selection.to) - m_document.utf16OffsetOf(selection.from);
    if (units <= kMaxPrimarySelectionUnits)
        clipboard->setText(m_document.text(selection.from, selection.to, units),
                           QClipboard::Selection);
}

QMenu *LogView::createStandardContextMenu(QPoint)
{
    auto *menu = new QMenu(this);
    const bool selection = m_cursor.hasSelection();
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const bool canPaste = clip && clip->hasText();
    const bool empty = m_document.utf16Length() == 0;
    // The texts and names of Qt's own text edits, so that Qt's translations
    // and the platform's icons apply.
    auto add = [&](const char *text, QKeySequence::StandardKey key, const char *name, bool enabled,
                   auto &&slot) {
        QString label = QCoreApplication::translate("QWidgetTextControl", text);
        const QKeySequence sequence(key);
        if (!sequence.isEmpty())
            label += QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(label);
        action->setObjectName(QLatin1String(name));
        action->setIcon(QIcon::fromTheme(QLatin1String(name)));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [slot] { guarded(slot); });
    };
    // No undo history: the log only grows, and a history would grow with it.
    add("&Undo", QKeySequence::Undo, "edit-undo", false, [] {});
    add("&Redo", QKeySequence::Redo, "edit-redo", false, [] {});
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, "edit-cut", selection, [this] { cut(); });
    add("&Copy", QKeySequence::Copy, "edit-copy", selection, [this] { copy(); });
    add("&Paste", QKeySequence::Paste, "edit-paste", canPaste, [this] { paste(); });
    add("Delete", QKeySequence::UnknownKey, "edit-delete", selection,
        [this] { deleteSelection(); });
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "select-all", !empty, [this] { selectAll(); });
    return menu;
}
