/*
 * Implements a multi-line plain-text editing widget that wraps, paints and edits the text itself
 * and exposes it to assistive tools. The text is one string, m_text; m_rows holds the wrapped rows
 * as start and end positions into it, and the scroll bar counts in those rows. Keyboard, clipboard
 * and input-method edits go through edit(), which records an undo step, and on to replace(), which
 * changes the string and has relayoutChange() rebuild the touched rows. Cursor changes end in
 * setCursorInternal(). Looking up a position needs rows that match the text, so a text change must
 * be laid out before the cursor is placed.
 */
#include "toolkit/Memo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int Margin = 4;
// Widths in 1/64 pixel: integer sums keep the layout loop short and exact.
constexpr int Units = 64;
// Measured in layout units, so 80 pixels are 5120. rowLayout() converts this same value back to
// pixels for drawing, which keeps painted tabs where the wrapping assumed them.
constexpr int TabStop = 80 * Units;

// Rounds to the nearest 1/64 pixel: a 7.3 pixel advance gives 467.2, stored as 467.
int toUnits(double pixels) {
    return static_cast<int>(std::lround(pixels * Units));
}
constexpr int AutoScrollMs = 50;
// The most of a selection that an input method is told about; it asks on every cursor move.
constexpr qsizetype ImSelectionLimit = 1000;

bool isBreak(QChar c) {
    return c == u'\n' || c == u'\r';
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Word, blank (line breaks included) or other: the classes that word moves and double-clicks follow.
int charClass(QChar c) {
    // Line breaks share the class of blanks, so word moves run across line ends instead of
    // stopping at each one.
    if (isBlank(c) || isBreak(c) || c.isSpace())
        return 0;
    // Both halves of a surrogate pair fall into this class, as do combining marks, so a run of one
    // class never ends inside a pair or between a letter and its mark.
    if (c.isLetterOrNumber() || c == u'_' || c.isMark() || c.isSurrogate())
        return 1;
    // Punctuation and symbols form runs of their own: in "a,b" the comma is a separate stop for
    // word moves.
    return 2;
}

} // namespace

// What screen readers and other assistive tools see of a memo: editable (or read-only) multi-line text,
// its cursor and selection, and the place of each character.
class MemoAccessible final : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    // Offsets exchanged with assistive tools are positions in m_text, counted in UTF-16 units, so
    // they can be handed to the memo's own methods without conversion.
    explicit MemoAccessible(Memo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    // Qt offers class names to the installed factories; returning null for other names leaves
    // those objects to other factories. The cast to Memo relies on the class name having matched.
    static QAccessibleInterface* create(const QString& className, QObject* object) {
        if (className == QLatin1String("Memo") && object && object->isWidgetType())
            return new MemoAccessible(static_cast<Memo*>(object));
        return nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        // A read-only memo does not offer the editing interface at all. The answer is worked out
        // at each request, so it follows setReadOnly(), in step with the flags that state()
        // reports.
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
        return kind == QAccessible::Value ? memo()->m_text : QAccessibleWidget::text(kind);
    }

    // The cursor may lie before or after the anchor, depending on the direction of selecting;
    // callers get the two in ascending order. Without a selection, or for an index other than 0,
    // both results are 0.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && memo()->hasSelection()) {
            *start = static_cast<int>(std::min(memo()->m_cursor, memo()->m_anchor));
            *end = static_cast<int>(std::max(memo()->m_cursor, memo()->m_anchor));
        }
    }
    [[nodiscard]] int selectionCount() const override { return memo()->hasSelection() ? 1 : 0; }
    // The memo holds a single selection, so adding one replaces whatever was selected.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0)
            memo()->setCursorPosition(memo()->m_cursor);
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0)
            return;
        // The first call drops the old selection and puts the anchor at start; the second moves
        // only the cursor. The order matters, because KeepAnchor extends from whatever anchor is
        // set at that moment.
        memo()->setCursorPosition(start);
        memo()->setCursorPosition(end, QTextCursor::KeepAnchor);
    }
    [[nodiscard]] int cursorPosition() const override { return static_cast<int>(memo()->m_cursor); }
    void setCursorPosition(int position) override { memo()->setCursorPosition(position); }
    [[nodiscard]] QString text(int start, int end) const override {
        const qsizetype size = memo()->m_text.size();
        // Offsets from outside may be out of range or reversed. The start is clamped to the text
        // and the end to between start and the text's end, so for a text of 10 characters the
        // request (8, 50) gives 2 characters and (8, 3) gives none.
        const qsizetype from = std::clamp<qsizetype>(start, 0, size);
        return memo()->m_text.mid(from, std::clamp<qsizetype>(end, from, size) - from);
    }
    [[nodiscard]] int characterCount() const override { return static_cast<int>(memo()->m_text.size()); }
    [[nodiscard]] QRect characterRect(int offset) const override {
        const QRect rect = memo()->characterRect(offset);
        return QRect(memo()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    [[nodiscard]] int offsetAtPoint(const QPoint& point) const override {
        return static_cast<int>(memo()->positionAt(memo()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override {
        QScrollBar* bar = memo()->verticalScrollBar();
        // The scroll bar's value is the index of the top row, so a row number compares with it
        // directly. A row already in view causes no scrolling.
        const int row = static_cast<int>(memo()->rowOf(start));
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
        const qsizetype size = memo()->m_text.size();
        const qsizetype from = std::clamp<qsizetype>(start, 0, size);
        // Goes through edit(), so a change made by an assistive tool can be undone like a typed
        // one and is refused while the memo is read-only.
        memo()->edit(from, std::clamp<qsizetype>(end, from, size) - from, text);
    }

private:
    [[nodiscard]] Memo* memo() const { return static_cast<Memo*>(object()); }
};

Memo::Memo(QWidget* parent) : QAbstractScrollArea(parent) {
    // The static initialiser runs once for the whole program, so the factory is installed with the
    // first memo and not again for later ones. The comma expression only supplies a value to
    // initialise with.
    static const bool accessible = (QAccessible::installFactory(&MemoAccessible::create), true);
    Q_UNUSED(accessible);
    // Kerning and ligatures are most of the cost of shaping long runs of text; scripts that need shaping
    // still get it.
    QFont unshaped = font();
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    setFont(unshaped);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // The width table must be filled before the first layout, which reads it for ASCII characters.
    // The layout then leaves one empty row even without text, and the code that looks up rows
    // relies on there being at least one.
    refreshMetrics();
    relayoutAll();
}

Memo::~Memo() = default;

// ---- Text changes ---------------------------------------------------------------------------------------

void Memo::setPlainText(const QString& text) {
    // Replaces the content without an undo step and also in a read-only memo, since it bypasses
    // edit(). The history is dropped because its positions refer to the old text, and the cursor
    // returns to 0 before the new rows are used.
    m_text = text;
    m_cursor = m_anchor = 0;
    m_goalX = -1;
    m_undo.clear();
    m_redo.clear();
    relayoutAll();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    notifyAccessibility(true);
    emit textChanged();
}

void Memo::appendPlainText(const QString& text) {
    // Read before the text grows: afterwards the maximum is larger and a view that was at the end
    // would no longer look so. A reader who has scrolled up keeps their place.
    const bool followEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    const qsizetype position = m_text.size();
    // Has to be found while m_rows still describes the old text. replace() keeps the same order.
    const std::size_t first = firstRowToLayOut(position);
    // Nothing goes before the first line: an empty memo takes the text alone (and shares it). Appending in
    // place lets the text grow geometrically instead of being copied for every line.
    if (m_text.isEmpty()) {
        m_text = text;
    } else {
        m_text.append(u'\n');
        m_text.append(text);
    }
    // The line feed counts as inserted text: appending "cd" to "ab" passes position 2 and 3
    // inserted characters. A cursor that stood at the old end moves to the new one. No undo step
    // is recorded.
    relayoutChange(first, position, 0, m_text.size() - position);
    if (followEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    notifyAccessibility(true);
    emit textChanged();
}

void Memo::insertPlainText(const QString& text) {
    // Works for either direction of selection; without one the removed length is 0 and the text is
    // inserted at the cursor.
    const qsizetype from = std::min(m_cursor, m_anchor);
    edit(from, std::max(m_cursor, m_anchor) - from, text);
}

void Memo::replace(qsizetype position, qsizetype removed, const QString& inserted) {
    // The common step of edit(), undo() and redo(). It neither checks for read-only nor touches
    // the history, so those callers do both; the position and length must already lie within the
    // text.
    const std::size_t first = firstRowToLayOut(position);
    if (m_text.isEmpty())
        m_text = inserted;
    else
        m_text.replace(position, removed, inserted);
    relayoutChange(first, position, removed, inserted.size());
}

// Greedy wrapping starts every row afresh, so rows before a change keep their place, except the row just
// before the changed one: where it ends depends on the first word of the next row. That row also covers a CR
// before a change at a line's start, which an inserted LF joins.
std::size_t Memo::firstRowToLayOut(qsizetype position) const {
    const qsizetype row = rowOf(position);
    return static_cast<std::size_t>(std::max<qsizetype>(0, row - 1));
}

// After a change of the text: the rows from the first one to lay out up to the start of the next line after
// the change are laid out again, and the rows after it move along. The cost is the touched line's length
// plus the count of rows, never the square of anything.
void Memo::relayoutChange(std::size_t first, qsizetype position, qsizetype removed, qsizetype inserted) {
    const qsizetype delta = inserted - removed;
    // Layout restarts at a row start, which may lie in the middle of a wrapped line. The scan
    // below finds the other end: the first line break after the inserted text, taking CR LF as one
    // break. Beyond it the wrapping cannot have changed.
    const qsizetype from = m_rows[first].start;
    qsizetype to = m_text.size();
    const QChar* chars = m_text.constData();
    for (qsizetype i = position + inserted; i < m_text.size(); ++i) {
        if (isBreak(chars[i])) {
            to = (chars[i] == u'\r' && i + 1 < m_text.size() && chars[i + 1] == u'\n') ? i + 2 : i + 1;
            break;
        }
    }
    // The rows still hold old positions, so the end of the region is converted back. Inserting one
    // character at 4 into "ab\ncd\nef" gives to = 7 and oldTo = 6; the old row {6, 8} is the first
    // one kept, and becomes {7, 9}.
    const qsizetype oldTo = to - delta;
    auto last = m_rows.begin() + static_cast<std::ptrdiff_t>(first);
    if (to == m_text.size()) {
        // Up to the end: the rows are laid out in place, with no rows after them to move.
        m_rows.erase(last, m_rows.end());
        layoutLines(from, to, m_rows);
    } else {
        // Finds the first row starting at or after the old end of the region. That is a line
        // start, so the kept rows join the new ones without an overlap.
        last = std::lower_bound(last, m_rows.end(), oldTo, [](const Row& row, qsizetype at) { return row.start < at; });
        std::vector<Row> fresh;
        layoutLines(from, to, fresh);
        for (auto row = last; row != m_rows.end(); ++row) {
            row->start += delta;
            row->end += delta;
        }
        const auto at = m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(first), last);
        m_rows.insert(at, fresh.begin(), fresh.end());
    }

    // Carries the cursor and anchor over the change. With 3 characters at position 4 replaced by
    // 1, a position of 9 becomes 7, while 5, inside the removed part, falls back to 4. Callers
    // that want the cursor elsewhere set it afterwards.
    const auto shift = [&](qsizetype p) {
        if (p >= position + removed)
            return p + delta;
        return std::min(p, position);
    };
    m_cursor = shift(m_cursor);
    m_anchor = shift(m_anchor);
    updateScrollBar();
    viewport()->update();
}

void Memo::edit(qsizetype position, qsizetype removed, const QString& inserted, bool typing) {
    // Refuses changes to a read-only memo and drops changes that do nothing, so these neither add
    // an undo step nor clear the redo list. The caller passes a position and length that lie
    // within the text.
    if (m_readOnly || (removed == 0 && inserted.isEmpty()))
        return;
    // Taken before the text changes, since undo needs the removed characters and the old cursor
    // and anchor.
    Edit change{position, m_text.mid(position, removed), inserted, m_cursor, m_anchor, typing};
    m_redo.clear();
    // A typed character joins the previous step when it directly follows that step's text and is
    // not a blank. Typing "ab cd" thus makes two steps, "ab" and " cd": the blank starts a new
    // step and the letters after it join. The joined step keeps its first cursor position, which
    // undo() restores.
    Edit* previous = m_undo.empty() ? nullptr : &m_undo.back();
    // Typing a word (over a selection or not) is one step to take back, as in any editor.
    if (typing && removed == 0 && previous && previous->typing &&
        previous->position + previous->inserted.size() == position && !isBlank(inserted.front()))
        previous->inserted += inserted;
    else
        m_undo.push_back(std::move(change));
    replace(position, removed, inserted);
    const qsizetype end = position + inserted.size();
    setCursorInternal(end, end);
    notifyAccessibility(true);
    emit textChanged();
}

void Memo::deleteSelection() {
    const qsizetype from = std::min(m_cursor, m_anchor);
    edit(from, std::max(m_cursor, m_anchor) - from, QString());
}

void Memo::deleteBy(QTextCursor::MoveOperation operation) {
    // An existing selection is what gets deleted, whatever the key's own direction or distance.
    if (hasSelection())
        return deleteSelection();
    // The range runs from the cursor to where the move would land, so deleting follows the same
    // rules as moving: a CR LF or a surrogate pair goes as a whole. At the start or end of the
    // text both positions are equal and edit() does nothing.
    const qsizetype other = moved(operation, m_cursor);
    const qsizetype from = std::min(other, m_cursor);
    edit(from, std::max(other, m_cursor) - from, QString());
}

void Memo::undo() {
    if (m_undo.empty() || m_readOnly)
        return;
    Edit change = std::move(m_undo.back());
    m_undo.pop_back();
    // Swaps the roles of the two strings: the inserted text is taken out and the removed text put
    // back. The cursor and anchor are then restored as they were, so a selection that was typed
    // over is selected again.
    replace(change.position, change.inserted.size(), change.removed);
    setCursorInternal(change.cursorBefore, change.anchorBefore);
    m_redo.push_back(std::move(change));
    notifyAccessibility(true);
    emit textChanged();
}

void Memo::redo() {
    if (m_redo.empty() || m_readOnly)
        return;
    Edit change = std::move(m_redo.back());
    m_redo.pop_back();
    replace(change.position, change.removed.size(), change.inserted);
    // As after the original edit, the cursor ends up behind the inserted text with nothing
    // selected. The step goes straight back to the undo list and not through edit(), which would
    // clear the remaining redo steps.
    const qsizetype end = change.position + change.inserted.size();
    setCursorInternal(end, end);
    m_undo.push_back(std::move(change));
    notifyAccessibility(true);
    emit textChanged();
}

// ---- Layout ---------------------------------------------------------------------------------------------

void Memo::refreshMetrics() {
    // Measures the ASCII characters ahead for the fast loop in layoutLines(). Other characters are
    // measured when first met, so their cache must be emptied here or it would keep the widths of
    // the previous font.
    const QFontMetricsF metrics(font());
    for (int c = 0; c < 128; ++c)
        m_ascii[static_cast<std::size_t>(c)] = toUnits(metrics.horizontalAdvance(QChar(c)));
    m_widths.clear();
}

// The width of the character (or surrogate pair) at index, drawn x units from the row's start.
int Memo::advance(qsizetype index, int x) const {
    const char16_t c = m_text.at(index).unicode();
    // A tab reaches to the next multiple of the tab stop: at x = 6000 units it is 5120 - 880 =
    // 4240 wide, and exactly on a stop it takes a full 5120. It is the one character whose width
    // depends on x.
    if (c == u'\t')
        return TabStop - x % TabStop;
    if (c < 128)
        return m_ascii[c];
    // A valid pair is looked up under its full code point and measured as one glyph; an unpaired
    // surrogate is measured alone under its own value. The cache saves a font query for each
    // repeated character.
    char32_t key = c;
    QString glyph = QChar(c);
    if (QChar::isHighSurrogate(c) && index + 1 < m_text.size() && m_text.at(index + 1).isLowSurrogate()) {
        key = QChar::surrogateToUcs4(c, m_text.at(index + 1).unicode());
        glyph += m_text.at(index + 1);
    }
    const auto found = m_widths.find(key);
    if (found != m_widths.end())
        return found->second;
    const int width = toUnits(QFontMetricsF(font()).horizontalAdvance(glyph));
    m_widths.emplace(key, width);
    return width;
}

int Memo::wrapWidth() const {
    // One pixel kept for the caret at a row's end.
    return std::max(1, viewport()->width() - 2 * Margin - 1);
}

int Memo::rowHeight() const {
    // At least 1, because visibleRows() and positionAt() divide by it.
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int Memo::visibleRows() const {
    // Counts only rows that fit whole: a viewport 100 pixels high with 16 pixel rows gives 92 / 16
    // = 5. The minimum of 1 keeps paging moving even in a tiny view.
    return std::max(1, (viewport()->height() - 2 * Margin) / rowHeight());
}

// Greedy wrapping, one pass: a row ends after its last blank when the next word would pass the width, or
// inside a word wider than the row; blanks may hang past the edge.
void Memo::layoutLines(qsizetype from, qsizetype to, std::vector<Row>& out) const {
    // Appends the rows for the text from one row start up to the end of the text or the start of a
    // later line. Line breaks belong to no row, which leaves a gap between the rows of two lines;
    // rows within a wrapped line touch. startsLine() tells the two cases apart by that gap.
    const int width = wrapWidth() * Units;
    const QChar* chars = m_text.constData();
    const qsizetype size = m_text.size();
    qsizetype i = from;
    while (true) {
        qsizetype rowStart = i;
        int x = 0;
        qsizetype lastBreak = -1; // just after the row's last blank
        int xAtBreak = 0;
        const auto wrapBefore = [&](int w) {
            // With room for 5 characters of width 1, "ab cdef" overflows at "e". The row {0, 3}
            // ends after the blank, and x drops from 5 to 2, the width of "cd" already measured.
            // The subtraction is exact because no tab can follow the row's last blank.
            if (lastBreak > rowStart) {
                out.push_back({rowStart, lastBreak});
                rowStart = lastBreak;
                x -= xAtBreak;
            } else {
                out.push_back({rowStart, i});
                rowStart = i;
                x = 0;
            }
            lastBreak = -1;
            // Moving the word to a new row may not be enough. In the same 5 units, a blank of 1, a
            // word part of 4 and a next character of 2 still leave 4 + 2 > 5, so the word itself
            // is cut here. Requiring i > rowStart prevents an empty row.
            if (x + w > width && i > rowStart) { // the word alone is wider than the row
                out.push_back({rowStart, i});
                rowStart = i;
                x = 0;
            }
        };
        while (i < to) {
            // Most text is printable ASCII: a tight run of one table look-up and one compare a character,
            // on locals only, up to the first character that needs a decision.
            {
                const int* ascii = m_ascii.data();
                // The limit also bounds rows whose characters have little or no width and would
                // otherwise never reach the edge.
                const qsizetype stop = std::min(to, rowStart + MaxRowChars);
                qsizetype j = i;
                int run = x;
                while (j < stop) {
                    const char16_t u = chars[j].unicode();
                    // Leaves blanks, control characters, non-ASCII characters and the character
                    // that would overflow to the slower code below. The character at j has not
                    // been consumed, so the state stays valid for that code.
                    if (u <= u' ' || u >= 128 || run + ascii[u] > width)
                        break;
                    run += ascii[u];
                    ++j;
                }
                i = j;
                x = run;
            }
            if (i >= to)
                break;
            const char16_t u = chars[i].unicode();
            if (u == u'\n' || u == u'\r')
                break;
            if (i - rowStart >= MaxRowChars) {
                out.push_back({rowStart, i});
                rowStart = i;
                x = 0;
                lastBreak = -1;
            }
            const int w = advance(i, x);
            const bool blank = u == u' ' || u == u'\t';
            // A blank never causes a wrap; it hangs past the edge and the next word moves down.
            // The test i > rowStart lets a character wider than the whole view take a row of its
            // own, so the loop always advances.
            if (!blank && x + w > width && i > rowStart)
                wrapBefore(w);
            x += w;
            i += (QChar::isHighSurrogate(u) && i + 1 < size && chars[i + 1].isLowSurrogate()) ? 2 : 1;
            if (blank) {
                // Remembers the place and width just after this blank, so a later wrap can split
                // here without measuring the word again.
                lastBreak = i;
                xAtBreak = x;
            }
        }
        // Closes the line's last row. It is also reached for an empty line or an empty text,
        // giving a row with equal start and end.
        out.push_back({rowStart, i});
        if (i >= to) {
            // The region ends at the end of the text or where an untouched line starts.
            return;
        }
        // Skips the line break, counting CR LF as one. For "ab\n" this reaches the end of the
        // text, and the extra row {3, 3} gives the cursor a place after the break.
        i += (chars[i] == u'\r' && i + 1 < size && chars[i + 1] == u'\n') ? 2 : 1;
        if (i >= to) {
            if (i == size) // a break at the very end leaves an empty last line
                out.push_back({i, i});
            return;
        }
    }
}

void Memo::relayoutAll() {
    // Remembers the width used, so resizeEvent() can tell a change of width, which needs new rows,
    // from a change of height alone.
    m_layoutWidth = wrapWidth();
    m_rows.clear();
    layoutLines(0, m_text.size(), m_rows);
    updateScrollBar();
}

void Memo::updateScrollBar() {
    const int visible = visibleRows();
    QScrollBar* bar = verticalScrollBar();
    // The top row can go no further than what still fills the view: 100 rows with 20 visible give
    // a maximum of 80. QScrollBar pulls a larger current value back into the new range.
    bar->setRange(0, std::max(0, lineCount() - visible));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
}

void Memo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (wrapWidth() != m_layoutWidth) {
        // Rewrapping changes row numbers but not text positions. The start of the top row is noted
        // before the layout and looked up afterwards, so the same text stays at the top.
        const qsizetype top = m_rows.empty() ? 0 : m_rows[static_cast<std::size_t>(verticalScrollBar()->value())].start;
        relayoutAll();
        verticalScrollBar()->setValue(static_cast<int>(rowOf(top)));
    } else {
        updateScrollBar();
    }
}

void Memo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // The base class sends other kinds of change here as well; only a new font alters widths, so
    // only that pays for measuring and laying out everything.
    if (event->type() == QEvent::FontChange) {
        refreshMetrics();
        relayoutAll();
        viewport()->update();
    }
}

// ---- Positions ------------------------------------------------------------------------------------------

int Memo::blockCount() const {
    // Counts lines as the user sees line breaks, not wrapped rows. It walks over all rows, so its
    // cost grows with the text.
    int lines = 1;
    for (std::size_t row = 1; row < m_rows.size(); ++row)
        lines += startsLine(row) ? 1 : 0;
    return lines;
}

// The row that shows the position; a position where a row wraps shows at the start of the next row.
qsizetype Memo::rowOf(qsizetype position) const {
    // Finds the last row starting at or before the position by binary search. For touching rows
    // {0, 3} and {3, 7}, position 3 belongs to the second; for {0, 2} and {3, 5}, parted by a line
    // break, position 2 is the end of the first.
    const auto after = std::upper_bound(m_rows.begin(), m_rows.end(), position,
                                        [](qsizetype at, const Row& row) { return at < row.start; });
    return std::max<qsizetype>(0, (after - m_rows.begin()) - 1);
}

bool Memo::startsLine(std::size_t row) const {
    // Two rows of one wrapped line share a position; a gap between them is the line break that was
    // left out.
    return row == 0 || m_rows[row - 1].end != m_rows[row].start;
}

qsizetype Memo::lineStartOf(qsizetype position) const {
    // Steps back over the wrapped rows of the line. The loop ends at row 0 at the latest, which
    // counts as a line start.
    std::size_t row = static_cast<std::size_t>(rowOf(position));
    while (!startsLine(row))
        --row;
    return m_rows[row].start;
}

qsizetype Memo::lineEndOf(qsizetype position) const {
    std::size_t row = static_cast<std::size_t>(rowOf(position));
    while (row + 1 < m_rows.size() && !startsLine(row + 1))
        ++row;
    return m_rows[row].end;
}

// One step right: a CR LF pair and a surrogate pair are each one step.
qsizetype Memo::nextPosition(qsizetype position) const {
    if (position >= m_text.size())
        return m_text.size();
    const QChar c = m_text.at(position);
    if (position + 1 < m_text.size()) {
        const QChar next = m_text.at(position + 1);
        if ((c == u'\r' && next == u'\n') || (c.isHighSurrogate() && next.isLowSurrogate()))
            return position + 2;
    }
    return position + 1;
}

qsizetype Memo::previousPosition(qsizetype position) const {
    if (position <= 0)
        return 0;
    const QChar c = m_text.at(position - 1);
    if (position >= 2) {
        const QChar before = m_text.at(position - 2);
        if ((c == u'\n' && before == u'\r') || (c.isLowSurrogate() && before.isHighSurrogate()))
            return position - 2;
    }
    return position - 1;
}

// To the start of the next word: past the rest of this one, then past blanks.
qsizetype Memo::nextWord(qsizetype position) const {
    const qsizetype size = m_text.size();
    if (position >= size)
        return size;
    // In "foo  bar", a start at 1 passes the rest of "foo" to 3 and then the blanks to 5. A start
    // on a blank skips the first loop.
    const int cls = charClass(m_text.at(position));
    if (cls != 0)
        while (position < size && charClass(m_text.at(position)) == cls)
            ++position;
    while (position < size && charClass(m_text.at(position)) == 0)
        ++position;
    return position;
}

qsizetype Memo::previousWord(qsizetype position) const {
    // The mirror image of nextWord(): blanks before the position go first, then the run of one
    // class before them. From 5 in "foo  bar" it reaches 3 and then 0.
    while (position > 0 && charClass(m_text.at(position - 1)) == 0)
        --position;
    if (position == 0)
        return 0;
    const int cls = charClass(m_text.at(position - 1));
    while (position > 0 && charClass(m_text.at(position - 1)) == cls)
        --position;
    return position;
}

// A visible row's own layout: at most MaxRowChars characters, so shaping it costs little.
void Memo::rowLayout(qsizetype row, QTextLayout& layout) const {
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    layout.setText(m_text.mid(r.start, r.end - r.start));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(double(TabStop) / Units);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

qsizetype Memo::positionInRow(qsizetype row, double x) const {
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    QTextLayout layout;
    rowLayout(row, layout);
    qsizetype position = r.start;
    // The cursor index is relative to the row's own text, hence the added row start. A point left
    // of the text counts as x = 0.
    if (layout.lineCount() > 0)
        position += layout.lineAt(0).xToCursor(std::max(0.0, x), QTextLine::CursorBetweenCharacters);
    position = std::min(position, r.end);
    // A row that wraps ends where the next begins; a click past its end stays on this row's last character.
    if (position == r.end && static_cast<std::size_t>(row) + 1 < m_rows.size() &&
        !startsLine(static_cast<std::size_t>(row) + 1) && r.end > r.start)
        position = previousPosition(r.end);
    return position;
}

qsizetype Memo::positionAt(QPoint point) const {
    // Integer division rounds towards zero, so a point slightly above the first row would count as
    // being in it; the extra 1 makes it the row above. The clamp then maps points beyond the text
    // to the first or last row, so a drag outside the view still gives a valid position.
    const qsizetype row = std::clamp<qsizetype>(verticalScrollBar()->value() + (point.y() - Margin) / rowHeight() -
                                                    (point.y() < Margin ? 1 : 0),
                                                0, lineCount() - 1);
    return positionInRow(row, point.x() - Margin);
}

double Memo::xOf(qsizetype position) const {
    const qsizetype row = rowOf(position);
    QTextLayout layout;
    rowLayout(row, layout);
    if (layout.lineCount() == 0)
        return 0;
    // Pixels from the row's left end, without the margin. m_goalX is kept in the same measure and
    // positionInRow() takes it back.
    return layout.lineAt(0).cursorToX(static_cast<int>(position - m_rows[static_cast<std::size_t>(row)].start));
}

// The box of the character at position, in viewport coordinates; a line's end gets a blank's width.
QRect Memo::characterRect(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    const qsizetype row = rowOf(position);
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    const int y = Margin + static_cast<int>(row - verticalScrollBar()->value()) * rowHeight();
    const double left = xOf(position);
    // The right edge is where the next character starts, if that is shown on the same row. The
    // last character of a wrapped row has its successor on the row below, where xOf() would
    // measure from another origin, so it gets a blank's width as well.
    const qsizetype next = nextPosition(position);
    const double right =
        position < r.end && next <= r.end && rowOf(next) == row ? xOf(next) : left + double(m_ascii[' ']) / Units;
    return {Margin + static_cast<int>(left), y, std::max(1, static_cast<int>(right - left)), rowHeight()};
}

// Assistive tools hear of changes only while one listens; the text is shared, not copied.
void Memo::notifyAccessibility(bool textChanged) {
    if (!QAccessible::isActive())
        return;
    if (textChanged) {
        QAccessibleValueChangeEvent event(this, m_text);
        QAccessible::updateAccessibility(&event);
    }
    QAccessibleTextCursorEvent event(this, static_cast<int>(m_cursor));
    QAccessible::updateAccessibility(&event);
}

// The caret: a pixel wide at the left edge of the character after it.
QRect Memo::cursorRect() const {
    QRect caret = characterRect(m_cursor);
    caret.setWidth(1);
    return caret;
}

qsizetype Memo::moved(QTextCursor::MoveOperation operation, qsizetype from) const {
    switch (operation) {
    case QTextCursor::Start:
        return 0;
    case QTextCursor::End:
        return m_text.size();
    case QTextCursor::Left:
    case QTextCursor::PreviousCharacter:
        return previousPosition(from);
    case QTextCursor::Right:
    case QTextCursor::NextCharacter:
        return nextPosition(from);
    case QTextCursor::StartOfLine:
        return m_rows[static_cast<std::size_t>(rowOf(from))].start;
    case QTextCursor::EndOfLine: {
        const std::size_t row = static_cast<std::size_t>(rowOf(from));
        const Row& r = m_rows[row];
        // On a wrapped row the end is the next row's start: stop before the row's last character instead.
        if (row + 1 < m_rows.size() && !startsLine(row + 1) && r.end > r.start)
            return previousPosition(r.end);
        return r.end;
    }
    case QTextCursor::StartOfBlock:
        return lineStartOf(from);
    case QTextCursor::EndOfBlock:
        return lineEndOf(from);
    case QTextCursor::NextWord:
    case QTextCursor::WordRight:
        return nextWord(from);
    case QTextCursor::PreviousWord:
    case QTextCursor::WordLeft:
    case QTextCursor::StartOfWord:
        return previousWord(from);
    case QTextCursor::EndOfWord: {
        qsizetype p = from;
        const int cls = p < m_text.size() ? charClass(m_text.at(p)) : 0;
        while (cls != 0 && p < m_text.size() && charClass(m_text.at(p)) == cls)
            ++p;
        return p;
    }
    case QTextCursor::Up:
    case QTextCursor::Down: {
        const qsizetype row = rowOf(from);
        const qsizetype target = row + (operation == QTextCursor::Up ? -1 : 1);
        if (target < 0)
            return 0;
        if (target >= lineCount())
            return m_text.size();
        // Aims at the remembered column when there is one, otherwise at the x of the starting
        // position. Going above the first row or below the last lands at the start or end of the
        // text.
        return positionInRow(target, m_goalX >= 0 ? m_goalX : xOf(from));
    }
    case QTextCursor::NextBlock: {
        const qsizetype end = lineEndOf(from);
        return end < m_text.size() ? nextPosition(end) : end;
    }
    case QTextCursor::PreviousBlock: {
        const qsizetype start = lineStartOf(from);
        // The position before the line's start is the end of the line above, with a CR LF skipped
        // as one, and its start is then looked up. In the first line the result is 0.
        return start > 0 ? lineStartOf(previousPosition(start)) : 0;
    }
    default:
        return from;
    }
}

// ---- Cursor and selection -------------------------------------------------------------------------------

void Memo::setCursorInternal(qsizetype cursor, qsizetype anchor, bool keepGoal) {
    // Sets both ends of the selection; equal values mean none. It also scrolls to the cursor,
    // restarts the blink so that the caret shows at once, repaints and tells assistive tools. Any
    // move that is not vertical forgets the goal column.
    const qsizetype size = m_text.size();
    m_cursor = std::clamp<qsizetype>(cursor, 0, size);
    m_anchor = std::clamp<qsizetype>(anchor, 0, size);
    if (!keepGoal)
        m_goalX = -1;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    notifyAccessibility(false);
}

void Memo::setCursorPosition(qsizetype position, QTextCursor::MoveMode mode) {
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    // Never between the two halves of a CR LF or of a surrogate pair.
    if (position > 0 && position < m_text.size() &&
        ((m_text.at(position - 1) == u'\r' && m_text.at(position) == u'\n') ||
         (m_text.at(position - 1).isHighSurrogate() && m_text.at(position).isLowSurrogate())))
        --position;
    setCursorInternal(position, mode == QTextCursor::KeepAnchor ? m_anchor : position);
}

void Memo::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode) {
    const bool vertical = operation == QTextCursor::Up || operation == QTextCursor::Down;
    // Noted at the first vertical step and kept through the following ones. A cursor at x = 120
    // that passes a short row comes back to 120 on the next long one, instead of staying at the
    // short row's end.
    if (vertical && m_goalX < 0)
        m_goalX = xOf(m_cursor);
    qsizetype to = moved(operation, m_cursor);
    // Left or Right with a selection and no Shift lands on the selection's edge.
    if (mode == QTextCursor::MoveAnchor && hasSelection()) {
        if (operation == QTextCursor::Left || operation == QTextCursor::PreviousCharacter)
            to = std::min(m_cursor, m_anchor);
        else if (operation == QTextCursor::Right || operation == QTextCursor::NextCharacter)
            to = std::max(m_cursor, m_anchor);
    }
    setCursorInternal(to, mode == QTextCursor::KeepAnchor ? m_anchor : to, vertical);
}

void Memo::page(int direction, QTextCursor::MoveMode mode) {
    // The view and the cursor move by the same number of rows, as in Qt's own edits.
    const int rows = visibleRows();
    if (m_goalX < 0)
        m_goalX = xOf(m_cursor);
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + direction * rows);
    // Computed from the cursor's row, not from the scroll bar, which may have stopped at its
    // limit. Near the end of the text the view can thus stand still while the cursor goes on to
    // the end.
    const qsizetype target = rowOf(m_cursor) + direction * rows;
    qsizetype to;
    if (target < 0)
        to = 0;
    else if (target >= lineCount())
        to = m_text.size();
    else
        to = positionInRow(target, m_goalX);
    setCursorInternal(to, mode == QTextCursor::KeepAnchor ? m_anchor : to, true);
}

QString Memo::selectedText() const {
    const qsizetype from = std::min(m_cursor, m_anchor);
    return m_text.mid(from, std::max(m_cursor, m_anchor) - from);
}

void Memo::selectAll() {
    // The cursor goes to the end and the anchor to the start, so the view scrolls to the end of
    // the text.
    setCursorInternal(m_text.size(), 0);
    updateSelectionClipboard();
}

void Memo::ensureCursorVisible() {
    QScrollBar* bar = verticalScrollBar();
    // Scrolls by the least that brings the row into view. With 20 visible rows and the cursor in
    // row 30 the top becomes 11, so rows 11 to 30 show.
    const int row = static_cast<int>(rowOf(m_cursor));
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + visibleRows())
        bar->setValue(row - visibleRows() + 1);
}

void Memo::copy() const {
    // Without a selection the clipboard keeps what it holds.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void Memo::cut() {
    if (m_readOnly || !hasSelection())
        return;
    // Must come before the deletion, which leaves nothing selected to copy.
    copy();
    deleteSelection();
}

void Memo::paste() {
    if (m_readOnly)
        return;
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        insertPlainText(text);
}

void Memo::setReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}

void Memo::updateSelectionClipboard() const {
    // Serves platforms with a separate mouse selection, such as X11, where selected text can be
    // pasted with the middle button. Elsewhere supportsSelection() is false and nothing happens.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && hasSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// ---- Painting -------------------------------------------------------------------------------------------

void Memo::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int height = rowHeight();
    const qsizetype selFrom = std::min(m_cursor, m_anchor);
    const qsizetype selTo = std::max(m_cursor, m_anchor);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    painter.setPen(palette().color(QPalette::Text));
    const qsizetype cursorRow = rowOf(m_cursor);
    const bool showCaret = hasFocus() && !m_readOnly && m_caretOn;
    const qsizetype dropRow = m_dropPosition >= 0 ? rowOf(m_dropPosition) : -1;
    m_painted = 0;
    int y = Margin;
    // Lays out only the rows in view, so a repaint costs the same for a short text as for a very
    // long one. The test on y rather than on visibleRows() includes a last row that is cut by the
    // lower edge.
    for (qsizetype row = verticalScrollBar()->value(); row < lineCount() && y < viewport()->height();
         ++row, y += height) {
        const Row& r = m_rows[static_cast<std::size_t>(row)];
        QTextLayout layout;
        rowLayout(row, layout);
        m_painted += r.end - r.start;
        QList<QTextLayout::FormatRange> ranges;
        // Cuts the selection to this row and makes it relative to the row's start. For a row {10,
        // 20} and a selection from 15 to 30 the range starts at 5 and is 5 long.
        if (selFrom < r.end && selTo > r.start) {
            const qsizetype from = std::max(selFrom, r.start);
            ranges.push_back(
                {static_cast<int>(from - r.start), static_cast<int>(std::min(selTo, r.end) - from), selected});
        }
        const QPointF origin(Margin, y);
        // A selected line break shows as a blank's width of highlight after the line.
        const bool lastOfLine =
            static_cast<std::size_t>(row) + 1 >= m_rows.size() || startsLine(static_cast<std::size_t>(row) + 1);
        if (lastOfLine && r.end < m_text.size() && selFrom <= r.end && selTo > r.end) {
            const double x = layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0;
            painter.fillRect(QRectF(Margin + x, y, double(m_ascii[' ']) / Units, height),
                             palette().brush(QPalette::Highlight));
        }
        layout.draw(&painter, origin, ranges);
        // rowOf() assigns the cursor to one row, so a cursor at a wrap is drawn once, at the start
        // of the lower row.
        if (showCaret && row == cursorRow)
            layout.drawCursor(&painter, origin, static_cast<int>(m_cursor - r.start));
        if (row == dropRow)
            layout.drawCursor(&painter, origin, static_cast<int>(m_dropPosition - r.start), 2);
    }
}

void Memo::scrollContentsBy(int, int) {
    // The scroll values are row numbers, not pixels, so the contents are painted anew instead of
    // being shifted by the given distances.
    viewport()->update();
}

// ---- Keys -----------------------------------------------------------------------------------------------

namespace {

struct MoveKey {
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation operation;
    QTextCursor::MoveMode mode;
};

// Pairs the platform's key bindings with cursor moves; the first match wins. "Line" here means a
// wrapped row and "Block" a whole line up to its break, which is how moved() treats the two.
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

// Lets isHandledShortcut() claim the keys that handleKey() tests one by one. A command added there
// needs its key here too, or a window shortcut on the same key would take it first.
constexpr QKeySequence::StandardKey OtherKeys[] = {
    QKeySequence::MoveToNextPage,
    QKeySequence::MoveToPreviousPage,
    QKeySequence::SelectNextPage,
    QKeySequence::SelectPreviousPage,
    QKeySequence::SelectAll,
    QKeySequence::Copy,
    QKeySequence::Cut,
    QKeySequence::Paste,
    QKeySequence::Undo,
    QKeySequence::Redo,
    QKeySequence::Delete,
    QKeySequence::Backspace,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfLine,
    QKeySequence::InsertParagraphSeparator,
    QKeySequence::InsertLineSeparator,
};

// Text that a key types: printable, and no Ctrl (Ctrl+letter belongs to commands and shortcuts).
QString typedText(const QKeyEvent* event) {
    // The text is taken whole or not at all: one unprintable character, such as the tab or
    // carriage return of a key, makes the result empty. Those keys have branches of their own in
    // handleKey().
    if (event->modifiers() & Qt::ControlModifier)
        return {};
    const QString text = event->text();
    if (text.isEmpty())
        return {};
    for (const QChar c : text)
        if (!c.isPrint())
            return {};
    return text;
}

} // namespace

bool Memo::isHandledShortcut(QKeyEvent* event) const {
    for (const MoveKey& key : MoveKeys)
        if (event->matches(key.key))
            return true;
    for (const QKeySequence::StandardKey key : OtherKeys)
        if (event->matches(key))
            return true;
    return !typedText(event).isEmpty();
}

bool Memo::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the memo uses are not taken by window shortcuts while it has the focus.
        auto* key = static_cast<QKeyEvent*>(event);
        if (isHandledShortcut(key)) {
            // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press
            // instead of triggering a shortcut.
            key->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // The base class would use Tab to move the focus before keyPressEvent() saw it, so the key
        // is passed on directly here. When Tab is meant to change the focus, or the memo is
        // read-only, the base class handling stays in force.
        if (tab && !m_tabChangesFocus && !m_readOnly && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void Memo::keyPressEvent(QKeyEvent* event) {
    // An ignored key travels on to the parent widget, so keys the memo has no use for still reach
    // the window.
    if (handleKey(event))
        event->accept();
    else
        event->ignore();
}

bool Memo::handleKey(QKeyEvent* event) {
    for (const MoveKey& key : MoveKeys) {
        if (event->matches(key.key)) {
            moveCursor(key.operation, key.mode);
            // Extending the selection by keyboard updates the mouse selection too, just as
            // releasing the mouse button does.
            if (key.mode == QTextCursor::KeepAnchor)
                updateSelectionClipboard();
            return true;
        }
    }
    if (event->matches(QKeySequence::MoveToNextPage) || event->matches(QKeySequence::SelectNextPage)) {
        page(1, event->matches(QKeySequence::SelectNextPage) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        return true;
    }
    if (event->matches(QKeySequence::MoveToPreviousPage) || event->matches(QKeySequence::SelectPreviousPage)) {
        page(-1, event->matches(QKeySequence::SelectPreviousPage) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    // Moving, selecting and copying stand above this line because they work in a read-only memo;
    // what follows changes the text. Returning false leaves the key to the parent.
    if (m_readOnly)
        return false;
    // The order of the tests matters: commands come before typed text, and Tab has its own branch
    // because typedText() rejects it. Tab and typed characters pass the typing flag, so they can
    // join an undo step; pasted text and line breaks do not.
    if (event->matches(QKeySequence::Cut))
        cut();
    else if (event->matches(QKeySequence::Paste))
        paste();
    else if (event->matches(QKeySequence::Undo))
        undo();
    else if (event->matches(QKeySequence::Redo))
        redo();
    else if (event->matches(QKeySequence::Delete))
        deleteBy(QTextCursor::Right);
    else if (event->matches(QKeySequence::Backspace) ||
             (event->key() == Qt::Key_Backspace && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))))
        deleteBy(QTextCursor::Left);
    else if (event->matches(QKeySequence::DeleteEndOfWord))
        deleteBy(QTextCursor::NextWord);
    else if (event->matches(QKeySequence::DeleteStartOfWord))
        deleteBy(QTextCursor::PreviousWord);
    else if (event->matches(QKeySequence::DeleteEndOfLine))
        deleteBy(QTextCursor::EndOfBlock);
    else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
             event->matches(QKeySequence::InsertLineSeparator))
        insertPlainText(QStringLiteral("\n"));
    else if (event->key() == Qt::Key_Tab && !m_tabChangesFocus &&
             !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        edit(std::min(m_cursor, m_anchor), std::abs(m_cursor - m_anchor), QStringLiteral("\t"), true);
    else if (const QString text = typedText(event); !text.isEmpty())
        edit(std::min(m_cursor, m_anchor), std::abs(m_cursor - m_anchor), text, true);
    else
        return false;
    return true;
}

void Memo::inputMethodEvent(QInputMethodEvent* event) {
    // Composed text is taken when the input method commits it; the composition itself is not drawn.
    if (!m_readOnly && (!event->commitString().isEmpty() || event->replacementLength() > 0)) {
        // The input method may ask to replace text around the cursor, given relative to it. With
        // the cursor at 5, a start of -2 and a length of 2, positions 3 to 5 are selected and the
        // insertion below replaces them. An existing selection is replaced instead.
        if (event->replacementLength() > 0 && !hasSelection()) {
            const qsizetype from = std::clamp<qsizetype>(m_cursor + event->replacementStart(), 0, m_text.size());
            const qsizetype to = std::clamp<qsizetype>(from + event->replacementLength(), 0, m_text.size());
            setCursorInternal(to, from);
        }
        insertPlainText(event->commitString());
    }
    event->accept();
}

QVariant Memo::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method is told about the cursor's row only, not the whole text. Cursor and anchor
    // are therefore given relative to the row's start and must stay consistent with the
    // surrounding text returned below; an anchor in another row is clamped to the edge of this
    // one.
    const Row& row = m_rows[static_cast<std::size_t>(rowOf(m_cursor))];
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorRectangle:
        // The rectangle is in viewport coordinates, while the query is answered for the memo
        // itself, hence the shift by the viewport's place.
        return cursorRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return static_cast<int>(m_cursor - row.start);
    case Qt::ImAnchorPosition:
        return static_cast<int>(std::clamp(m_anchor, row.start, row.end) - row.start);
    case Qt::ImSurroundingText:
        return m_text.mid(row.start, row.end - row.start);
    case Qt::ImCurrentSelection:
        return std::abs(m_cursor - m_anchor) <= ImSelectionLimit ? selectedText() : QString();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- Mouse, menu, drops ---------------------------------------------------------------------------------

void Memo::mousePressEvent(QMouseEvent* event) {
    const qsizetype at = positionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        const bool extend = event->modifiers() & Qt::ShiftModifier;
        // With Shift the old anchor stays and the selection reaches to the click; otherwise the
        // click starts a new one, which mouseMoveEvent() extends while m_selecting is set.
        setCursorInternal(at, extend ? m_anchor : at);
        m_selecting = true;
    } else if (event->button() == Qt::MiddleButton && !m_readOnly &&
               QGuiApplication::clipboard()->supportsSelection()) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        // Drops any selection first, so the pasted text goes in at the click and replaces nothing.
        setCursorInternal(at, at);
        if (!text.isEmpty())
            insertPlainText(text);
    }
    event->accept();
}

void Memo::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // The anchor stays where the press put it and only the cursor follows the mouse, so the
    // selection can shrink and turn around.
    setCursorInternal(positionAt(point), m_anchor);
    // Out of the view the selection goes on growing row by row.
    if (point.y() < 0 || point.y() > viewport()->height())
        m_autoScroll.start(AutoScrollMs, this);
    else
        m_autoScroll.stop();
}

void Memo::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_selecting = false;
        m_autoScroll.stop();
        updateSelectionClipboard();
    }
}

void Memo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype at = positionAt(event->position().toPoint());
    if (at >= m_text.size())
        return;
    // A double-click selects the run of one class around the character: a word or a group of
    // punctuation. On blanks, line breaks or at the end of the text it selects nothing further.
    const int cls = charClass(m_text.at(at));
    if (cls == 0)
        return;
    qsizetype from = at;
    qsizetype to = at;
    while (from > 0 && charClass(m_text.at(from - 1)) == cls)
        --from;
    while (to < m_text.size() && charClass(m_text.at(to)) == cls)
        ++to;
    // The anchor goes to the start and the cursor to the end of the run, so a following
    // Shift+click or Shift+arrow extends from its start.
    setCursorInternal(to, from);
    updateSelectionClipboard();
}

void Memo::contextMenuEvent(QContextMenuEvent* event) {
    // The menu lives on the stack for the duration of exec(), so its items and their connections
    // go with it. The enabled states are computed once, as it opens.
    QMenu menu(this);
    const auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled, auto action) {
        QAction* item = menu.addAction(text);
        connect(item, &QAction::triggered, this, action);
        item->setShortcut(key);
        item->setEnabled(enabled);
    };
    const bool editable = !m_readOnly;
    if (editable) {
        add(tr("Отменить"), QKeySequence::Undo, isUndoAvailable(), [this] { undo(); });
        add(tr("Повторить"), QKeySequence::Redo, isRedoAvailable(), [this] { redo(); });
        menu.addSeparator();
        add(tr("Вырезать"), QKeySequence::Cut, hasSelection(), [this] { cut(); });
    }
    add(tr("Копировать"), QKeySequence::Copy, hasSelection(), [this] { copy(); });
    if (editable) {
        add(tr("Вставить"), QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(), [this] { paste(); });
        add(tr("Удалить"), QKeySequence::Delete, hasSelection(), [this] { deleteSelection(); });
    }
    menu.addSeparator();
    add(tr("Выделить всё"), QKeySequence::SelectAll, !m_text.isEmpty(), [this] { selectAll(); });
    menu.exec(event->globalPos());
}

void Memo::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_readOnly && event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Memo::dragMoveEvent(QDragMoveEvent* event) {
    if (m_readOnly || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // paintEvent() draws a second, wider caret at this position; -1 means that no drag is over the
    // memo. The real cursor and selection stay untouched until the drop.
    m_dropPosition = positionAt(event->position().toPoint());
    viewport()->update();
    event->acceptProposedAction();
}

void Memo::dragLeaveEvent(QDragLeaveEvent*) {
    m_dropPosition = -1;
    viewport()->update();
}

void Memo::dropEvent(QDropEvent* event) {
    m_dropPosition = -1;
    if (m_readOnly || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const qsizetype at = positionAt(event->position().toPoint());
    // Clears the selection before inserting; insertPlainText() would otherwise replace the
    // selected text instead of inserting at the drop point.
    setCursorInternal(at, at);
    insertPlainText(event->mimeData()->text());
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
}

// ---- Caret ----------------------------------------------------------------------------------------------

void Memo::restartBlink() {
    // The caret starts a fresh cycle in its visible half, so it does not vanish while the user
    // types or moves. The flash time covers on and off together, hence the half interval; a time
    // of 0 or less means a steady caret without a timer.
    m_caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void Memo::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void Memo::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    // The timer has stopped, so the state must be set by hand; focusInEvent() turns the caret on
    // again.
    m_caretOn = false;
    viewport()->update();
}

void Memo::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_blink.timerId()) {
        m_caretOn = !m_caretOn;
        // Repaints only a strip around the caret, with 2 pixels to spare on each side, so blinking
        // does not lay out the whole view.
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    } else if (event->timerId() == m_autoScroll.timerId()) {
        // A mouse held still outside the view sends no move events, so its place is asked for at
        // every tick. The view scrolls one row towards it and the selection is extended to the
        // position found there; mouseMoveEvent() stops the timer once the mouse is back inside.
        const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + (point.y() < 0 ? -1 : 1));
        setCursorInternal(positionAt(point), m_anchor);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}
