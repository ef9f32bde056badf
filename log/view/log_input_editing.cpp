// SPDX-License-Identifier: MIT
// The input control's caret and selection, its edits as the operator makes
// them, the clipboard and the edit menu.
#include "log/view/log_input_control.h"

#include "core/error_guard.h"
#include "core/errors.h"
#include "core/memory_errors.h"
#include "log/view/utf16_text.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>

#include <algorithm>
#include <memory>
#include <new>

namespace {
// The X11 primary selection follows the selection up to this size; a larger
// selection leaves it alone rather than build its text on every mouse release.
constexpr std::int64_t kMaxPrimarySelectionUnits = std::int64_t(1) << 20;
// A paste larger than this goes into the text in pieces of whole lines.
constexpr qsizetype kPastePieceUnits = qsizetype(1) << 20;
} // namespace

// ---- caret and selection

void LogInputControl::setSelection(LogPosition anchor, LogPosition caret)
{
    m_cursor.setSelection(anchor, caret);
    m_host.cursorChanged(LogInputHost::Reveal::Caret);
}

void LogInputControl::moveCaret(LogCursor::Move move, LogCursor::MoveMode mode, int n)
{
    m_cursor.movePosition(move, mode, n);
    m_host.cursorChanged(LogInputHost::Reveal::Caret);
}

void LogInputControl::selectAll()
{
    m_cursor.selectAll();
    m_host.cursorChanged(LogInputHost::Reveal::Nothing);
    copySelectionToPrimary();
}

QString LogInputControl::selectedText() const
{
    return m_document.text(m_cursor.anchor(), m_cursor.position(), INT64_MAX);
}

// ---- edits

bool LogInputControl::edit(LogPosition from, LogPosition to, std::string_view utf8,
                           CaretAfterEdit caret)
{
    if (utf8.empty() && m_document.clamped(from) == m_document.clamped(to))
        return true; // nothing to change
    // The view and every other layer follow the document's change.
    LogChange change;
    try {
        change = m_document.replace(from, to, utf8);
    } catch (const std::bad_alloc &) {
        return false;
    }
    placeCaret(change,
               caret == CaretAfterEdit::BehindText ? CaretRule::Typed : CaretRule::StaysInPlace);
    return true;
}

// The caret after a change that came through the log; every other change
// leaves it on its text, as the cursor follows the document. Whoever wrote
// text, the operator typing or the program appending, finds the caret behind
// it with nothing selected, where the next text goes: behind the inserted
// text, which after an append is the end. An edit that is not typed (a
// screen reader's) leaves the caret where it followed its text. The view
// then shows it: the operator's caret in view, an append's end followed.
void LogInputControl::placeCaret(const LogChange &change, CaretRule rule)
{
    if (rule != CaretRule::StaysInPlace)
        m_cursor.setPosition(change.afterDrop(change.insertedEnd()));
    switch (rule) {
    case CaretRule::Typed:
        m_host.cursorChanged(LogInputHost::Reveal::Caret);
        break;
    case CaretRule::StaysInPlace:
        m_host.cursorChanged(LogInputHost::Reveal::Nothing);
        break;
    case CaretRule::Appended:
        m_host.cursorChanged(LogInputHost::Reveal::End);
        break;
    }
}

void LogInputControl::replaceText(LogPosition from, LogPosition to, const QString &text,
                                  CaretAfterEdit caret)
{
    const QStringView all(text);
    if (all.size() <= kPastePieceUnits || caret == CaretAfterEdit::StaysInPlace) {
        std::unique_ptr<Utf8Text> utf8;
        try {
            utf8 = std::make_unique<Utf8Text>(all, true);
        } catch (const std::bad_alloc &) {
            throw notInserted(0, all.size());
        }
        if (!edit(from, to, utf8->view(), caret))
            throw all.isEmpty() ? notDeleted() : notInserted(0, all.size());
        return;
    }
    // A large paste goes in pieces of whole lines through one buffer, never
    // as a second copy of the whole text (a single enormous line still goes
    // at once: in pieces it would be copied over and over as it grows).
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
            if (!buffer)
                throw notInserted(at, all.size());
        }
        const std::string_view utf8(
            buffer.get(), std::size_t(writeUtf8(buffer.get(), piece, true) - buffer.get()));
        const bool made = at == 0 ? edit(from, to, utf8, CaretAfterEdit::BehindText)
                                  : edit(m_cursor.position(), m_cursor.position(), utf8,
                                         CaretAfterEdit::BehindText);
        if (!made)
            throw notInserted(at, all.size());
        at += n;
    }
}

void LogInputControl::insertText(const QString &text)
{
    const TextRange selection = m_cursor.selection();
    replaceText(selection.from, selection.to, text);
}

void LogInputControl::deleteSelection()
{
    if (m_cursor.hasSelection()) {
        const TextRange selection = m_cursor.selection();
        if (!edit(selection.from, selection.to, {}, CaretAfterEdit::BehindText))
            throw notDeleted();
    }
}

// ---- the clipboard

bool LogInputControl::copyRange(LogPosition from, LogPosition to)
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

void LogInputControl::refuseCopy(std::int64_t units)
{
    const QLocale locale;
    auto *box = new QMessageBox(
        QMessageBox::Information, QGuiApplication::applicationDisplayName(),
        tr("Nothing was copied: the selection holds %1 characters, and at most %2 "
           "can be copied at once. Select a smaller part of the log.")
            .arg(locale.toString(qlonglong(units)), locale.toString(qlonglong(m_copyLimit))),
        QMessageBox::Ok, m_widget);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void LogInputControl::copy()
{
    if (m_cursor.hasSelection())
        copyRange(m_cursor.anchor(), m_cursor.position());
}

void LogInputControl::cut()
{
    if (m_cursor.hasSelection() && copyRange(m_cursor.anchor(), m_cursor.position()))
        deleteSelection();
}

void LogInputControl::paste(QClipboard::Mode mode)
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

void LogInputControl::copySelectionToPrimary()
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

QMenu *LogInputControl::createStandardContextMenu()
{
    auto *menu = new QMenu(m_widget);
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
