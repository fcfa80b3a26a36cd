/*
 * Two stacks hold the edits: recording pushes onto one, undo and redo move steps between them, and
 * a single byte total covers both.
 */
#include "toolkit/memo/MemoUndo.h"

qsizetype MemoUndo::bytesOf(const MemoEdit& edit) {
    return (edit.removed.size() + edit.inserted.size()) * qsizetype(sizeof(QChar));
}

void MemoUndo::clear() {
    m_undo.clear();
    m_redo.clear();
    m_bytes = 0;
}

void MemoUndo::record(MemoEdit edit) {
    for (const MemoEdit& step : m_redo)
        m_bytes -= bytesOf(step);
    m_redo.clear();
    // Added before the edit is joined or pushed, since its text enters the history either way.
    m_bytes += bytesOf(edit);
    MemoEdit* previous = m_undo.empty() ? nullptr : &m_undo.back();
    // Typing "ab cd" leaves two steps, "ab" and " cd": the blank opens a step that later letters
    // join.
    const bool blank = !edit.inserted.isEmpty() && (edit.inserted.front() == u' ' || edit.inserted.front() == u'\t');
    if (edit.typing && edit.removed.isEmpty() && previous && previous->typing &&
        previous->position + previous->inserted.size() == edit.position && !blank)
        previous->inserted += edit.inserted;
    else
        m_undo.push_back(std::move(edit));
    dropOldest();
}

void MemoUndo::dropOldest() {
    while (m_bytes > Limit && m_undo.size() > 1) {
        m_bytes -= bytesOf(m_undo.front());
        m_undo.pop_front();
    }
}

MemoEdit MemoUndo::undo() {
    // The caller checks canUndo() first, as back() on an empty deque is undefined.
    MemoEdit step = std::move(m_undo.back());
    m_undo.pop_back();
    m_redo.push_back(step);
    return step;
}

MemoEdit MemoUndo::redo() {
    MemoEdit step = std::move(m_redo.back());
    m_redo.pop_back();
    // The byte total stays as it is, because redo steps were still counted.
    m_undo.push_back(step);
    return step;
}
