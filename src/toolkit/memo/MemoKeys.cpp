/*
 * Turns a key press into one memo command by trying tables of platform shortcuts in a fixed order,
 * then a few plain keys, then typed text. memoClaimsKey runs the same lookup and narrows only its
 * typed-text result, so a key it claims always has a command behind it. Nothing is stored between
 * calls: the answer depends on the event, the two flags and the platform's key bindings.
 */
#include "toolkit/memo/MemoKeys.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace {

// A cursor move bound to a standard key. The mode decides the selection: MoveAnchor drops it,
// KeepAnchor extends it from where it began.
struct MoveKey {
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation operation;
    QTextCursor::MoveMode mode;
};

// Scanned from the top, and the first match wins. The Select rows repeat the Move rows' operations
// with KeepAnchor, so a new move usually needs a row in both halves.
constexpr MoveKey MoveKeys[] = {
    {QKeySequence::MoveToNextChar, QTextCursor::Right, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousChar, QTextCursor::Left, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToNextWord, QTextCursor::NextWord, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousWord, QTextCursor::PreviousWord, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToNextLine, QTextCursor::Down, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousLine, QTextCursor::Up, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfDocument, QTextCursor::End, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextChar, QTextCursor::Right, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousChar, QTextCursor::Left, QTextCursor::KeepAnchor},
    {QKeySequence::SelectNextWord, QTextCursor::NextWord, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousWord, QTextCursor::PreviousWord, QTextCursor::KeepAnchor},
    {QKeySequence::SelectNextLine, QTextCursor::Down, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousLine, QTextCursor::Up, QTextCursor::KeepAnchor},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, QTextCursor::KeepAnchor},
    {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End, QTextCursor::KeepAnchor},
};

// A key whose command is more than one cursor operation. The two page commands each appear twice
// in the table below, and only the mode tells paging from selecting by page.
struct CommandKey {
    QKeySequence::StandardKey key;
    MemoCommand command;
    QTextCursor::MoveMode mode;
};

// Keys that a read-only memo acts on too.
constexpr CommandKey ReadingKeys[] = {
    {QKeySequence::MoveToNextPage, MemoCommand::NextPage, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousPage, MemoCommand::PreviousPage, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextPage, MemoCommand::NextPage, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousPage, MemoCommand::PreviousPage, QTextCursor::KeepAnchor},
    {QKeySequence::SelectAll, MemoCommand::SelectAll, QTextCursor::KeepAnchor},
    {QKeySequence::Copy, MemoCommand::Copy, QTextCursor::MoveAnchor},
};

// Reached only when the memo can be edited. Both separator keys give NewLine, so a line separator
// key acts just like a paragraph one.
constexpr CommandKey EditingKeys[] = {
    {QKeySequence::Cut, MemoCommand::Cut, QTextCursor::MoveAnchor},
    {QKeySequence::Paste, MemoCommand::Paste, QTextCursor::MoveAnchor},
    {QKeySequence::Undo, MemoCommand::Undo, QTextCursor::MoveAnchor},
    {QKeySequence::Redo, MemoCommand::Redo, QTextCursor::MoveAnchor},
    {QKeySequence::Delete, MemoCommand::Delete, QTextCursor::MoveAnchor},
    {QKeySequence::Backspace, MemoCommand::Backspace, QTextCursor::MoveAnchor},
    {QKeySequence::DeleteEndOfWord, MemoCommand::DeleteEndOfWord, QTextCursor::MoveAnchor},
    {QKeySequence::DeleteStartOfWord, MemoCommand::DeleteStartOfWord, QTextCursor::MoveAnchor},
    {QKeySequence::DeleteEndOfLine, MemoCommand::DeleteEndOfLine, QTextCursor::MoveAnchor},
    {QKeySequence::InsertParagraphSeparator, MemoCommand::NewLine, QTextCursor::MoveAnchor},
    {QKeySequence::InsertLineSeparator, MemoCommand::NewLine, QTextCursor::MoveAnchor},
};

// Shift, Meta and the keypad flag don't count here, which lets Shift+Backspace through.
bool hasCtrlOrAlt(const QKeyEvent* event) {
    return event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
}

} // namespace

bool isTypedInput(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    // Tested before the modifiers, since format characters count as typed even with Ctrl+Shift
    // held.
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // An exact comparison, not a bit test: Ctrl+Alt passes, which is how AltGr characters arrive
    // on Windows.
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    // isPrint is false for half of a surrogate pair, so a character beyond the 16-bit range is
    // accepted by its two halves; a high surrogate on its own is refused.
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

MemoKey memoKeyCommand(const QKeyEvent* event, bool readOnly, bool tabChangesFocus) {
    for (const MoveKey& key : MoveKeys)
        if (event->matches(key.key))
            return {MemoCommand::Move, key.operation, key.mode};
    for (const CommandKey& key : ReadingKeys)
        if (event->matches(key.key))
            return {key.command, QTextCursor::NoMove, key.mode};
    // From here on everything changes the text, so a read-only memo answers None, and
    // memoClaimsKey then leaves the key alone.
    if (readOnly)
        return {};
    for (const CommandKey& key : EditingKeys)
        if (event->matches(key.key))
            return {key.command, QTextCursor::NoMove, key.mode};
    // Shift+Backspace deletes too, as in Qt's edits.
    if (event->key() == Qt::Key_Backspace && !hasCtrlOrAlt(event))
        return {MemoCommand::Backspace};
    // When Tab moves the focus it falls through to None, because a tab character isn't printable
    // and so isn't typed input either.
    if (event->key() == Qt::Key_Tab && !tabChangesFocus && !hasCtrlOrAlt(event))
        return {MemoCommand::Tab};
    if (isTypedInput(event))
        return {MemoCommand::Type};
    return {};
}

bool memoClaimsKey(const QKeyEvent* event, bool readOnly, bool tabChangesFocus) {
    const MemoCommand command = memoKeyCommand(event, readOnly, tabChangesFocus).command;
    if (command != MemoCommand::Type)
        return command != MemoCommand::None;
    // The keypad flag is dropped so that a digit from the keypad is claimed like one from the main
    // row. Alt+F with text "f" is still Type in memoKeyCommand, but Alt remains here, so it isn't
    // claimed.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // front() needs non-empty text, which the Type command guarantees through isTypedInput.
    return modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier ||
           event->text().front().category() == QChar::Other_Format;
}
