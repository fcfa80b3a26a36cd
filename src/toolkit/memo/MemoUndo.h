#pragma once

#include <QString>

#include <deque>

// One change of a memo's text, enough to take it back and to make it again.
struct MemoEdit {
    qsizetype position = 0;
    QString removed;
    QString inserted;
    qsizetype cursorBefore = 0;
    qsizetype anchorBefore = 0;
    bool typing = false;
};

// A memo's undo and redo history. A typed word is one step. The steps hold at most Limit bytes of text
// between them: the oldest are dropped first, and the newest step is always kept, however large.
class MemoUndo {
public:
    static constexpr qsizetype Limit = qsizetype(64) * 1024 * 1024;

    void clear();
    // A new change: it joins the last step when both are typing and it goes on where that one ended (and
    // does not start with a blank); the redo steps are gone.
    void record(MemoEdit edit);
    [[nodiscard]] bool canUndo() const { return !m_undo.empty(); }
    [[nodiscard]] bool canRedo() const { return !m_redo.empty(); }
    // The step to take back (it moves to the redo side), and the step to make again (it moves back).
    MemoEdit undo();
    MemoEdit redo();
    [[nodiscard]] qsizetype bytes() const { return m_bytes; }

private:
    static qsizetype bytesOf(const MemoEdit& edit);
    void dropOldest();

    std::deque<MemoEdit> m_undo;
    std::deque<MemoEdit> m_redo;
    qsizetype m_bytes = 0;
};
