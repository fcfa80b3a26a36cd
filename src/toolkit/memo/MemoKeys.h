#pragma once

#include <QTextCursor>

class QKeyEvent;

// What a key does in a memo: the commands, with the cursor move they take where they move.
enum class MemoCommand {
    None,
    Move,
    NextPage,
    PreviousPage,
    SelectAll,
    Copy,
    Cut,
    Paste,
    Undo,
    Redo,
    Delete,
    Backspace,
    DeleteEndOfWord,
    DeleteStartOfWord,
    DeleteEndOfLine,
    NewLine,
    Tab,
    Type,
};

struct MemoKey {
    MemoCommand command = MemoCommand::None;
    QTextCursor::MoveOperation operation = QTextCursor::NoMove;
    QTextCursor::MoveMode mode = QTextCursor::MoveAnchor;
};

// The command a key press asks of a memo. A read-only memo acts only on keys that move, select or copy.
MemoKey memoKeyCommand(const QKeyEvent* event, bool readOnly, bool tabChangesFocus);

// Whether the memo takes the key before the window's shortcuts see it: the keys it acts on, and typed text
// only without modifiers other than Shift (Alt+letter and the like stay the window's, as in Qt's own edits).
// Never Ctrl+Enter, Ctrl+Shift+Enter, Ctrl+Shift+O or F9, which stay the console's shortcuts.
bool memoClaimsKey(const QKeyEvent* event, bool readOnly, bool tabChangesFocus);

// Whether a key's text is typed into the text: the rule of Qt's plain-text edit, so printable text, format
// characters (ZWJ, ZWNJ, direction marks, even with Ctrl+Shift), private-use characters and surrogate
// pairs, but not Ctrl or Ctrl+Shift with anything else.
bool isTypedInput(const QKeyEvent* event);
