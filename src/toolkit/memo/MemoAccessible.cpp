/*
 * Connects a memo to assistive tools in both directions. Tools ask and edit through an interface
 * object that keeps no text of its own: it clamps or converts what it is given and calls the memo.
 * The other way, the memo reports its changes to MemoAccessibleEvents, which builds Qt events and
 * sends them to the listener if one is set, else to Qt. A run of typed text and its cursor wait
 * there for a zero-length timer. Whatever else is to be sent flushes them first, so tools hear
 * changes in the order they happened.
 */
#include "toolkit/memo/MemoAccessible.h"

#include "toolkit/memo/Memo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

#include <algorithm>

// What screen readers and other assistive tools see of a memo: editable (or read-only) multi-line text, its
// cursor and selection, and the place of each character.
class MemoAccessible final : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit MemoAccessible(Memo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    // The casts matter: each base sits at its own address in the object, and a void pointer to the
    // wrong one would call the wrong functions. Read-only is looked up at each call, so the
    // editing interface comes and goes with setReadOnly.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface && !memo()->isReadOnly())
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiLine = true;
        state.selectableText = true;
        state.readOnly = memo()->isReadOnly();
        state.editable = !memo()->isReadOnly();
        return state;
    }

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? memo()->toPlainText() : QAccessibleWidget::text(kind);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && memo()->hasSelection()) {
            *start = static_cast<int>(std::min(memo()->cursorPosition(), memo()->anchorPosition()));
            *end = static_cast<int>(std::max(memo()->cursorPosition(), memo()->anchorPosition()));
        }
    }
    [[nodiscard]] int selectionCount() const override { return memo()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Setting the cursor where it already stands brings the anchor to it, which drops the
    // selection without moving the caret.
    void removeSelection(int index) override {
        if (index == 0)
            memo()->setCursorPosition(memo()->cursorPosition());
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0)
            return;
        // The order sets the direction: the anchor stays at start and the cursor ends at end, even
        // when end is the smaller.
        memo()->setCursorPosition(start);
        memo()->setCursorPosition(end, QTextCursor::KeepAnchor);
    }
    [[nodiscard]] int cursorPosition() const override { return static_cast<int>(memo()->cursorPosition()); }
    void setCursorPosition(int position) override { memo()->setCursorPosition(position); }
    [[nodiscard]] QString text(int start, int end) const override {
        const QString& all = memo()->m_layout.text();
        const qsizetype from = std::clamp<qsizetype>(start, 0, all.size());
        // The end is clamped to no less than the start, so a reversed range gives an empty string.
        // In a text of 10, asking for 3 to 100 returns the 7 characters from 3.
        return all.mid(from, std::clamp<qsizetype>(end, from, all.size()) - from);
    }
    [[nodiscard]] int characterCount() const override { return static_cast<int>(memo()->m_layout.text().size()); }
    [[nodiscard]] QRect characterRect(int offset) const override {
        const QRect rect = memo()->characterRect(offset);
        return QRect(memo()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    [[nodiscard]] int offsetAtPoint(const QPoint& point) const override {
        return static_cast<int>(memo()->positionAt(memo()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override {
        QScrollBar* bar = memo()->verticalScrollBar();
        const int row = static_cast<int>(memo()->m_layout.rowOf(start));
        // The scroll bar counts rows. With value 5 and 10 visible rows, rows 5 to 14 stay put,
        // while row 15 becomes the top one, as far as the bar's maximum allows.
        if (row < bar->value() || row >= bar->value() + memo()->visibleRows())
            bar->setValue(row);
    }
    // Plain text: one run of the same (no) attributes.
    [[nodiscard]] QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        const qsizetype size = memo()->m_layout.text().size();
        const qsizetype from = std::clamp<qsizetype>(start, 0, size);
        memo()->edit(from, std::clamp<qsizetype>(end, from, size) - from, text);
    }

private:
    [[nodiscard]] Memo* memo() const { return static_cast<Memo*>(object()); }
};

// Qt passes the class name from the meta-object, so renaming Memo or moving it into a namespace
// must be matched here. Null leaves the object to other factories; Qt owns the interface returned.
QAccessibleInterface* createMemoAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("Memo") && object && object->isWidgetType())
        return new MemoAccessible(static_cast<Memo*>(object));
    return nullptr;
}

namespace {
MemoAccessibleEvents::Listener listener = nullptr;
} // namespace

void MemoAccessibleEvents::setListener(Listener newListener) {
    listener = newListener;
}

bool MemoAccessibleEvents::listening() {
    return listener || QAccessible::isActive();
}

// Runs among Memo's own member initialisers, before the memo is complete, so the pointer may only
// be stored here.
MemoAccessibleEvents::MemoAccessibleEvents(Memo* memo) : m_memo(memo) {
    m_flush.setSingleShot(true);
    m_flush.setInterval(0);
    m_flush.callOnTimeout([this] { flush(); });
}

void MemoAccessibleEvents::send(QAccessibleEvent& event) const {
    if (listener)
        listener(&event);
    else
        QAccessible::updateAccessibility(&event);
}

void MemoAccessibleEvents::inserted(qsizetype position, const QString& text, bool typed) {
    if (!listening() || text.isEmpty())
        return;
    // Typing "a" at 5 and then "b" at 6 extends the run, as 5 + 1 is 6, and "ab" goes out as one
    // insertion at 5. The timer keeps running from the first character.
    if (typed && m_typedAt >= 0 && m_typedAt + m_typed.size() == position) {
        m_typed += text;
        return;
    }
    flush();
    if (typed) {
        // Held back until the event loop turns, so that characters typed in one go are one insertion.
        m_typedAt = position;
        m_typed = text;
        m_flush.start();
        return;
    }
    QAccessibleTextInsertEvent event(m_memo, static_cast<int>(position), text);
    send(event);
}

void MemoAccessibleEvents::removed(qsizetype position, const QString& text) {
    if (!listening() || text.isEmpty())
        return;
    // A removal's position counts the typed text, so the tool must hear of that text first.
    flush();
    QAccessibleTextRemoveEvent event(m_memo, static_cast<int>(position), text);
    send(event);
}

void MemoAccessibleEvents::cursorMoved(qsizetype cursor, qsizetype anchor) {
    // An empty selection is no selection, wherever the cursor is.
    const qsizetype start = cursor == anchor ? 0 : std::min(cursor, anchor);
    const qsizetype end = cursor == anchor ? 0 : std::max(cursor, anchor);
    const bool selectionChanged = start != m_selectionStart || end != m_selectionEnd;
    // Kept up to date even while nobody listens, so a tool that starts later gets a selection
    // event only for a real change.
    m_selectionStart = start;
    m_selectionEnd = end;
    if (!listening())
        return;
    // Each step of a typed run overwrites the last cursor, so only the final one is sent, after
    // the text it stands in.
    if (m_typedAt >= 0 && !selectionChanged) {
        m_cursor = cursor;
        return;
    }
    flush();
    if (selectionChanged) {
        QAccessibleTextSelectionEvent event(m_memo, static_cast<int>(start), static_cast<int>(end));
        // The event takes its end as the cursor by default, which is wrong for a selection made
        // backwards (cursor 4, anchor 9) or one just cleared.
        event.setCursorPosition(static_cast<int>(cursor));
        send(event);
    } else {
        QAccessibleTextCursorEvent event(m_memo, static_cast<int>(cursor));
        send(event);
    }
}

void MemoAccessibleEvents::flush() {
    m_flush.stop();
    if (m_typedAt >= 0) {
        // The held state is taken and reset before sending, so a flush reached again from the
        // receiver finds nothing to send twice.
        const qsizetype at = m_typedAt;
        const QString text = std::move(m_typed);
        m_typedAt = -1;
        m_typed.clear();
        if (listening()) {
            QAccessibleTextInsertEvent event(m_memo, static_cast<int>(at), text);
            send(event);
        }
    }
    if (m_cursor >= 0) {
        const qsizetype cursor = m_cursor;
        m_cursor = -1;
        if (listening()) {
            QAccessibleTextCursorEvent event(m_memo, static_cast<int>(cursor));
            send(event);
        }
    }
}
