#pragma once

#include <QString>
#include <QTimer>

class Memo;
class QAccessibleEvent;
class QAccessibleInterface;
class QObject;

// What assistive tools hear of a memo's changes: insertions and removals with the changed text whole (the
// Linux bridge takes the span from the text's length), the cursor, and the selection. Nothing is built
// while no tool listens; characters typed one after another go out as one insertion; the whole text is
// sent only when a tool asks for it.
class MemoAccessibleEvents {
public:
    // Where the events go: Qt's accessibility while it is active, or a listener set here (tests).
    using Listener = void (*)(QAccessibleEvent* event);
    static void setListener(Listener listener);
    [[nodiscard]] static bool listening();

    explicit MemoAccessibleEvents(Memo* memo);

    void inserted(qsizetype position, const QString& text, bool typed);
    void removed(qsizetype position, const QString& text);
    // The cursor and the selection after any change; the selection event goes only when it changed.
    void cursorMoved(qsizetype cursor, qsizetype anchor);
    // Sends what is held back (a run of typed characters and its cursor).
    void flush();

private:
    void send(QAccessibleEvent& event) const;

    Memo* m_memo;
    QTimer m_flush;
    qsizetype m_typedAt = -1;
    QString m_typed;
    qsizetype m_cursor = -1; // a cursor event held back with the typed run
    qsizetype m_selectionStart = 0;
    qsizetype m_selectionEnd = 0;
};

// The factory that gives each memo its accessibility interface (editable or read-only multi-line text).
QAccessibleInterface* createMemoAccessible(const QString& className, QObject* object);
