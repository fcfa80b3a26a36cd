/*
 * Draws and edits wrapped plain text inside a scroll area, drawing just the rows in view. Text,
 * rows and pixel positions come from m_layout; the cursor and anchor are offsets into that text,
 * and the selection lies between them in either order. Input from keys, the mouse, drops and input
 * methods ends in edit(), which records an undo step, or in setCursorInternal(), which scrolls,
 * restarts the caret's blinking and tells accessibility and the input method. Undo and redo apply
 * recorded edits through replace(), which keeps layout, highlighter, cursor and scroll bar in
 * step. An unfinished composition lives in the m_preedit fields and joins a row only for drawing
 * and caret geometry.
 */
#include "toolkit/memo/Memo.h"

#include "toolkit/memo/MemoKeys.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <cstdlib>

namespace {

// Pixels left free on each side of the text. positionAt() subtracts what painting and the caret
// rectangles add, so both must go on using the same value.
constexpr int Margin = 4;
// One row is scrolled per tick, so a drag held outside the view scrolls about 20 rows a second.
constexpr int AutoScrollMs = 50;
// The most of a selection that an input method is told about; it asks on every cursor move.
constexpr qsizetype ImSelectionLimit = 1000;
// The most of the caret's line an input method is told about on each side of the caret.
constexpr qsizetype ImSurroundingLimit = 2048;

// One variable for the whole process, so a handler set once serves every Memo. While it is null,
// requests go to Qt's own input method object.
Memo::InputMethodHandler inputMethodHandler = nullptr;

} // namespace

void Memo::setInputMethodHandler(InputMethodHandler handler) {
    inputMethodHandler = handler;
}

Memo::Memo(QWidget* parent) : QAbstractScrollArea(parent) {
    // The static initialiser runs once, when the first Memo is built, so the accessibility factory
    // is installed a single time however many memos follow. The comma expression is there to give
    // the variable a value.
    static const bool accessible = (QAccessible::installFactory(&createMemoAccessible), true);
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
    // The layout measures with its own copy of the font setting, so it must be given the widget's
    // font before the first relayout. Later font changes reach it through changeEvent().
    m_layout.setFont(font());
    relayoutAll();
}

Memo::~Memo() = default;

// ---- Text changes ---------------------------------------------------------------------------------------

void Memo::setPlainText(const QString& text) {
    // Kept before the layout takes the new text, because accessibility is told afterwards what was
    // removed.
    const QString old = m_layout.text();
    dropPreedit();
    m_layout.setText(text);
    if (m_highlight)
        m_highlight->reset();
    m_cursor = m_anchor = 0;
    m_goalX = -1;
    // Recorded edits hold offsets into the old text and would be meaningless in the new one. This
    // path also skips the read-only check, so a program can fill a memo the user can't edit;
    // replaceAllText() is the undoable way.
    m_undo.clear();
    updateScrollBar();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    m_accessible.removed(0, old);
    m_accessible.inserted(0, text, false);
    m_accessible.cursorMoved(m_cursor, m_anchor);
    updateMicroFocus();
    emit textChanged();
}

// Adds to the end without recording an undo step or moving the cursor, and works on a read-only
// memo. Offsets before the old end stay valid, so cursor, anchor and selection need no adjusting.
void Memo::appendPlainText(const QString& text) {
    // Must be read before the append, since the longer text raises the maximum. A view resting at
    // the bottom follows the new text, while one scrolled up stays where the reader left it.
    const bool followEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    const qsizetype position = m_layout.text().size();
    m_layout.appendLine(text);
    if (m_highlight)
        m_highlight->changed(position, 0, m_layout.text().size() - position);
    updateScrollBar();
    viewport()->update();
    if (followEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // Skips copying the appended text when no accessibility client is listening. The text is read
    // back from the old end, so it includes whatever the layout added besides the argument.
    if (MemoAccessibleEvents::listening())
        m_accessible.inserted(position, m_layout.text().mid(position), false);
    emit textChanged();
}

void Memo::insertPlainText(const QString& text) {
    const qsizetype from = std::min(m_cursor, m_anchor);
    edit(from, std::max(m_cursor, m_anchor) - from, text);
}

// Runs as a single edit over the whole text, so one undo brings the old contents back, and a
// read-only memo refuses it.
void Memo::replaceAllText(const QString& text) {
    edit(0, m_layout.text().size(), text);
}

// The common step under edit(), undo() and redo(). It neither records, checks read-only nor emits
// textChanged, which is left to those callers. The highlighter hears of the change only after the
// layout holds the new text.
void Memo::replace(qsizetype position, qsizetype removed, const QString& inserted) {
    m_layout.replace(position, removed, inserted);
    if (m_highlight)
        m_highlight->changed(position, removed, inserted.size());
    const qsizetype delta = inserted.size() - removed;
    // Carries an offset across the change. With 3 characters at 5 replaced by 1, delta is -2:
    // offset 10 becomes 8, offset 6 lay in the removed stretch and falls back to 5, and offset 2
    // stays. For a pure insertion, an offset exactly at the position moves behind the new text.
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

// The gate for undoable changes: a read-only memo and a change that neither removes nor inserts
// stop here, so callers may pass an empty selection without checking. The typing flag goes into
// the undo record and to accessibility.
void Memo::edit(qsizetype position, qsizetype removed, const QString& inserted, bool typing) {
    if (m_readOnly || (removed == 0 && inserted.isEmpty()))
        return;
    // The removed text and the cursor pair must be captured before replace() alters them, as
    // undo() restores both from this record.
    MemoEdit change{position, m_layout.text().mid(position, removed), inserted, m_cursor, m_anchor, typing};
    // A separate copy, because the record is moved into the undo history on the next line and is
    // still needed for the accessibility notice.
    const QString removedText = change.removed;
    m_undo.record(std::move(change));
    replace(position, removed, inserted);
    m_accessible.removed(position, removedText);
    m_accessible.inserted(position, inserted, typing);
    const qsizetype end = position + inserted.size();
    setCursorInternal(end, end);
    emit textChanged();
}

void Memo::deleteSelection() {
    const qsizetype from = std::min(m_cursor, m_anchor);
    edit(from, std::max(m_cursor, m_anchor) - from, QString());
}

// Deletes from the cursor to another position, or the selection when there is one.
void Memo::deleteTo(qsizetype other) {
    if (hasSelection())
        return deleteSelection();
    const qsizetype from = std::min(other, m_cursor);
    edit(from, std::max(other, m_cursor) - from, QString());
}

// Swaps the inserted text for the removed one through replace(), not edit(), so undoing is not
// itself recorded. If "abc" had replaced "x" at 5, the 3 characters at 5 become "x" again, and the
// cursor and anchor return to where they stood before the edit, selection included.
void Memo::undo() {
    if (!m_undo.canUndo() || m_readOnly)
        return;
    const MemoEdit change = m_undo.undo();
    replace(change.position, change.inserted.size(), change.removed);
    m_accessible.removed(change.position, change.inserted);
    m_accessible.inserted(change.position, change.removed, false);
    setCursorInternal(change.cursorBefore, change.anchorBefore);
    emit textChanged();
}

// Repeats the edit from its record and leaves the cursor behind the inserted text with no
// selection, just as edit() did the first time.
void Memo::redo() {
    if (!m_undo.canRedo() || m_readOnly)
        return;
    const MemoEdit change = m_undo.redo();
    replace(change.position, change.removed.size(), change.inserted);
    m_accessible.removed(change.position, change.removed);
    m_accessible.inserted(change.position, change.inserted, false);
    const qsizetype end = change.position + change.inserted.size();
    setCursorInternal(end, end);
    emit textChanged();
}

// ---- Layout ---------------------------------------------------------------------------------------------

int Memo::wrapWidth() const {
    // One pixel kept for the caret at a row's end.
    return std::max(1, viewport()->width() - 2 * Margin - 1);
}

// The floor of 1 matters because this value is used as a divisor in visibleRows(), positionAt()
// and painting.
int Memo::rowHeight() const {
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

// Counts rows that fit completely: 208 pixels with rows of 16 give (208 - 8) / 16 = 12. It is at
// least 1, so paging always moves.
int Memo::visibleRows() const {
    return std::max(1, (viewport()->height() - 2 * Margin) / rowHeight());
}

void Memo::relayoutAll() {
    m_layout.setWidth(wrapWidth());
    updateScrollBar();
}

// The bar counts rows, not pixels, and its value is the index of the top row. With 100 rows and 12
// visible the maximum is 88, which puts the last row at the bottom of the view.
void Memo::updateScrollBar() {
    const int visible = visibleRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, lineCount() - visible));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
}

void Memo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (wrapWidth() != m_layout.width()) {
        // A new width changes which row a piece of text falls on, so the old scroll value would
        // show something else. The offset of the top row's start is taken first, and the view then
        // returns to the row holding that offset.
        const qsizetype top = m_layout.row(verticalScrollBar()->value()).start;
        relayoutAll();
        verticalScrollBar()->setValue(static_cast<int>(m_layout.rowOf(top)));
    } else {
        updateScrollBar();
    }
}

void Memo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The layout gets the new font before the scroll bar is updated, because the row count and
        // the row height both depend on it.
        m_layout.setFont(font());
        updateScrollBar();
        viewport()->update();
    } else if (event->type() == QEvent::PaletteChange) {
        updateHighlightColors();
        viewport()->update();
    }
}

// ---- Highlighting ---------------------------------------------------------------------------------------

void Memo::setHighlighter(std::unique_ptr<MemoHighlight> highlighter) {
    // Takes ownership and destroys the previous highlighter; null turns colouring off. The new one
    // is reset because it has not followed any of the text so far.
    m_highlight = std::move(highlighter);
    if (m_highlight)
        m_highlight->reset();
    updateHighlightColors();
    viewport()->update();
}

void Memo::updateHighlightColors() {
    if (!m_highlight)
        return;
    // The colours are stored in the order highlightColors() returns them, and
    // addHighlightFormats() picks one by the numeric value of a span's style, so the two orders
    // must match.
    const auto colours = highlightColors(palette());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        m_highlightFormats[i] = QTextCharFormat();
        m_highlightFormats[i].setForeground(colours[i]);
    }
}

// Turns text spans into format ranges for one row, counted from the row's start and including any
// composition. The index in first is carried from row to row, so rows must be passed from top to
// bottom and spans in text order.
void Memo::addHighlightFormats(const std::vector<MemoHighlight::Span>& spans, std::size_t& first,
                               const MemoLayout::Row& row, qsizetype preeditAt, qsizetype preeditLength,
                               QList<QTextLayout::FormatRange>& formats) const {
    // Drops spans that end before this row for good. One that reaches into the row is kept, since
    // it may go on into the next row as well.
    while (first < spans.size() && spans[first].end <= row.start)
        ++first;
    const auto add = [&](qsizetype from, qsizetype to, const QTextCharFormat& format) {
        if (to > from)
            formats.push_back({static_cast<int>(from - row.start), static_cast<int>(to - from), format});
    };
    for (std::size_t i = first; i < spans.size() && spans[i].start < row.end; ++i) {
        // Span edges are moved to character starts so that a colour change never falls between a
        // letter and its marks. Both edges are rounded the same way, so adjoining spans still
        // meet.
        const qsizetype from = m_layout.characterStartAt(std::max(spans[i].start, row.start));
        const qsizetype to = spans[i].end < row.end ? m_layout.characterStartAt(spans[i].end) : row.end;
        const QTextCharFormat& format = m_highlightFormats[static_cast<std::size_t>(spans[i].style)];
        // The composition is in the drawn row but not in the text, so whatever lies behind the
        // caret shifts by its length. With a row starting at 100, the caret at 105, 3 composed
        // characters and a span from 102 to 110, the result is one range at 2 of length 3 and one
        // at 8 of length 5.
        const qsizetype at = row.start + preeditAt;
        if (preeditLength == 0 || to <= at) {
            add(from, to, format);
        } else if (from >= at) {
            add(from + preeditLength, to + preeditLength, format);
        } else { // the composition splits the stretch
            add(from, at, format);
            add(at + preeditLength, to + preeditLength, format);
        }
    }
}

// ---- Positions ------------------------------------------------------------------------------------------

qsizetype Memo::positionAt(QPoint point) const {
    // Integer division rounds towards zero, so a point just above the text would count as the top
    // row. The extra 1 corrects this: with y = 0 and rows of 16, (0 - 4) / 16 is 0 and the result
    // is the row above the view, which lets a drag upwards extend the selection. The clamp needs
    // at least one row to exist.
    const qsizetype row = std::clamp<qsizetype>(verticalScrollBar()->value() + (point.y() - Margin) / rowHeight() -
                                                    (point.y() < Margin ? 1 : 0),
                                                0, lineCount() - 1);
    return m_layout.positionInRow(row, point.x() - Margin);
}

// The box of the character at position, in viewport coordinates; a line's end gets a blank's width.
QRect Memo::characterRect(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, m_layout.text().size());
    const qsizetype row = m_layout.rowOf(position);
    const MemoLayout::Row& r = m_layout.row(row);
    const int y = Margin + static_cast<int>(row - verticalScrollBar()->value()) * rowHeight();
    const double left = m_layout.xOf(position);
    const qsizetype next = m_layout.nextCharacter(position);
    // The next character's x is usable only if it stands on the same row. After the last character
    // of a wrapped row it belongs to the row below, so a blank's width is used there too.
    const double right = position < r.end && next <= r.end && m_layout.rowOf(next) == row
                             ? m_layout.xOf(next)
                             : left + m_layout.blankWidth();
    return {Margin + static_cast<int>(left), y, std::max(1, static_cast<int>(right - left)), rowHeight()};
}

// The caret as drawn: in a composition, where the input method puts its cursor.
QRect Memo::cursorRect() const {
    return caretRectAt(m_cursor);
}

// A caret a pixel wide before the character at position, in viewport coordinates. On the caret's row a
// composition takes room at the caret: a position there is at the composition's cursor, one after it
// behind the composition, as the row is drawn.
QRect Memo::caretRectAt(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, m_layout.text().size());
    const qsizetype row = m_layout.rowOf(position);
    // Outside the composition's reach the plain character box is right: on other rows, and before
    // the caret on its own row.
    if (m_preedit.isEmpty() || row != m_layout.rowOf(m_cursor) || position < m_cursor) {
        QRect caret = characterRect(position);
        caret.setWidth(1);
        return caret;
    }
    const MemoLayout::Row& r = m_layout.row(row);
    QTextLayout layout;
    // The composition has to be set before the row is shaped, or the x positions would be those of
    // the row without it.
    layout.setPreeditArea(static_cast<int>(m_cursor - r.start), m_preedit);
    m_layout.shapeRow(row, layout);
    // With the caret 5 characters into the row and a composition of 3 whose cursor is at 2, the
    // caret is measured at 5 + 2 = 7, while a position 8 characters in is measured at 8 + 3 = 11.
    const int at = static_cast<int>(position - r.start) +
                   (position == m_cursor ? m_preeditCursor : static_cast<int>(m_preedit.size()));
    const double x = layout.lineCount() > 0 ? layout.lineAt(0).cursorToX(at) : 0;
    const int y = Margin + static_cast<int>(row - verticalScrollBar()->value()) * rowHeight();
    return {Margin + static_cast<int>(x), y, 1, rowHeight()};
}

// Works out where an operation leads without changing any state, so the caller decides about
// selection and the goal column. Operations not handled here return the starting position.
qsizetype Memo::moved(QTextCursor::MoveOperation operation, qsizetype from) const {
    const qsizetype size = m_layout.text().size();
    switch (operation) {
    case QTextCursor::Start:
        return 0;
    case QTextCursor::End:
        return size;
    case QTextCursor::Left:
    case QTextCursor::PreviousCharacter:
        return m_layout.previousCharacter(from);
    case QTextCursor::Right:
    case QTextCursor::NextCharacter:
        return m_layout.nextCharacter(from);
    case QTextCursor::StartOfLine:
        return m_layout.row(m_layout.rowOf(from)).start;
    case QTextCursor::EndOfLine: {
        const qsizetype row = m_layout.rowOf(from);
        const MemoLayout::Row& r = m_layout.row(row);
        // On a wrapped row the end is the next row's start: stop before the row's last character instead.
        if (!m_layout.endsLine(row) && r.end > r.start)
            return m_layout.previousCharacter(r.end);
        return r.end;
    }
    case QTextCursor::StartOfBlock:
        return m_layout.lineStartOf(from);
    case QTextCursor::EndOfBlock:
        return m_layout.lineEndOf(from);
    case QTextCursor::NextWord:
    case QTextCursor::WordRight:
        return m_layout.nextWord(from);
    case QTextCursor::PreviousWord:
    case QTextCursor::WordLeft:
    case QTextCursor::StartOfWord:
        return m_layout.previousWord(from);
    case QTextCursor::EndOfWord:
        return m_layout.endOfWord(from);
    case QTextCursor::Up:
    case QTextCursor::Down: {
        // Up from the first row goes to the start of the text and Down from the last row to its
        // end, instead of staying put.
        const qsizetype target = m_layout.rowOf(from) + (operation == QTextCursor::Up ? -1 : 1);
        if (target < 0)
            return 0;
        if (target >= lineCount())
            return size;
        // The remembered x is preferred over the current one, so that a column survives passing
        // through shorter rows.
        return m_layout.positionInRow(target, m_goalX >= 0 ? m_goalX : m_layout.xOf(from));
    }
    case QTextCursor::NextBlock: {
        // Stepping over the character at the line's end passes the line break. In "ab\ncd", from 1
        // the end is 2 and the result 3; on the last line there is no break and its end is
        // returned.
        const qsizetype end = m_layout.lineEndOf(from);
        return end < size ? m_layout.nextCharacter(end) : end;
    }
    case QTextCursor::PreviousBlock: {
        // Steps back onto the break before this line and takes the start of the line it ends. In
        // "ab\ncd", from 4 the line starts at 3, the step back gives 2, and the result is 0.
        const qsizetype start = m_layout.lineStartOf(from);
        return start > 0 ? m_layout.lineStartOf(m_layout.previousCharacter(start)) : 0;
    }
    default:
        return from;
    }
}

// ---- Cursor and selection -------------------------------------------------------------------------------

void Memo::setCursorInternal(qsizetype cursor, qsizetype anchor, bool keepGoal) {
    const qsizetype size = m_layout.text().size();
    // Clamping comes first because the scrolling below looks up the cursor's row. Offsets are not
    // moved to character starts here, so callers with an arbitrary offset must do that themselves,
    // as setCursorPosition() does.
    m_cursor = std::clamp<qsizetype>(cursor, 0, size);
    m_anchor = std::clamp<qsizetype>(anchor, 0, size);
    // Forgets the goal column unless the move was vertical, so the next Up or Down starts from
    // where the cursor then stands.
    if (!keepGoal)
        m_goalX = -1;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    m_accessible.cursorMoved(m_cursor, m_anchor);
    updateMicroFocus();
}

void Memo::setCursorPosition(qsizetype position, QTextCursor::MoveMode mode) {
    // Never inside a character: not between a letter and its marks, the halves of a surrogate pair or CR LF.
    position = m_layout.characterStartAt(position);
    setCursorInternal(position, mode == QTextCursor::KeepAnchor ? m_anchor : position);
}

void Memo::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode) {
    const bool vertical = operation == QTextCursor::Up || operation == QTextCursor::Down;
    // The x is taken once, at the first vertical move of a run. Going down from x = 300 through a
    // row 50 pixels wide and on to a long one thus returns to 300.
    if (vertical && m_goalX < 0)
        m_goalX = m_layout.xOf(m_cursor);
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
        m_goalX = m_layout.xOf(m_cursor);
    QScrollBar* bar = verticalScrollBar();
    // The bar stops at its limits while the target row is computed without them, so near either
    // end the cursor still reaches the start or end of the text. With 12 visible rows, the top at
    // 10 and the cursor on row 15, paging down gives 22 and 27, and the cursor keeps its place in
    // the view.
    bar->setValue(bar->value() + direction * rows);
    const qsizetype target = m_layout.rowOf(m_cursor) + direction * rows;
    qsizetype to;
    if (target < 0)
        to = 0;
    else if (target >= lineCount())
        to = m_layout.text().size();
    else
        to = m_layout.positionInRow(target, m_goalX);
    setCursorInternal(to, mode == QTextCursor::KeepAnchor ? m_anchor : to, true);
}

QString Memo::selectedText() const {
    const qsizetype from = std::min(m_cursor, m_anchor);
    return m_layout.text().mid(from, std::max(m_cursor, m_anchor) - from);
}

// The anchor goes to the start and the cursor to the end, so the view scrolls to the end of the
// text.
void Memo::selectAll() {
    setCursorInternal(m_layout.text().size(), 0);
    updateSelectionClipboard();
}

// Scrolls by the least amount that brings the cursor's row fully into view. With 12 visible rows
// and the top at 10, rows 10 to 21 are in view, so row 22 moves the top to 11.
void Memo::ensureCursorVisible() {
    QScrollBar* bar = verticalScrollBar();
    const int row = static_cast<int>(m_layout.rowOf(m_cursor));
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + visibleRows())
        bar->setValue(row - visibleRows() + 1);
}

// Without a selection the clipboard keeps its contents.
void Memo::copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void Memo::cut() {
    if (m_readOnly || !hasSelection())
        return;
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

// Limits editing by the user, not the program: edit(), undo() and redo() check the flag, while
// setPlainText() and appendPlainText() do not. Input methods are switched off along with it.
void Memo::setReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}

// Serves platforms with a separate selection clipboard, the one pasted with the middle button. An
// empty selection leaves the earlier contents in place.
void Memo::updateSelectionClipboard() const {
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
    const qsizetype cursorRow = m_layout.rowOf(m_cursor);
    // An input method may hide the caret while it composes (it shows its own cursor in the composition).
    const bool showCaret = hasFocus() && !m_readOnly && m_caretOn && (m_preedit.isEmpty() || m_preeditCursorShown);
    const qsizetype dropRow = m_dropPosition >= 0 ? m_layout.rowOf(m_dropPosition) : -1;
    m_painted = 0;
    // The colours of the rows in sight, lexed once for all of them.
    std::vector<MemoHighlight::Span> spans;
    // Carried through the row loop below, so the spans are walked once per repaint and not
    // searched again for each row.
    std::size_t firstSpan = 0;
    if (m_highlight && lineCount() > 0) {
        const qsizetype top = std::min<qsizetype>(verticalScrollBar()->value(), lineCount() - 1);
        // The extra row covers one partly visible at the bottom, so it gets its colours as well.
        const qsizetype bottom = std::min<qsizetype>(top + viewport()->height() / height + 1, lineCount() - 1);
        spans = m_highlight->spans(m_layout.text(), m_layout.row(top).start, m_layout.row(bottom).end);
    }
    int y = Margin;
    for (qsizetype row = verticalScrollBar()->value(); row < lineCount() && y < viewport()->height();
         ++row, y += height) {
        const MemoLayout::Row& r = m_layout.row(row);
        QTextLayout layout;
        // The composition shows at the caret as part of its row, drawn as the input method asks.
        const bool composing = row == cursorRow && !m_preedit.isEmpty();
        QList<QTextLayout::FormatRange> formats;
        const int at = static_cast<int>(m_cursor - r.start);
        if (!spans.empty())
            addHighlightFormats(spans, firstSpan, r, at, composing ? m_preedit.size() : 0, formats);
        if (composing) {
            layout.setPreeditArea(at, m_preedit);
            // The input method counts its formats from the start of the composition, so they are
            // shifted to where it stands in the row.
            for (QTextLayout::FormatRange format : m_preeditFormats) {
                format.start += at;
                formats.push_back(format);
            }
        }
        if (!formats.isEmpty())
            layout.setFormats(formats);
        m_layout.shapeRow(row, layout);
        // Adds up the characters of the rows drawn in this repaint; the composition is not
        // counted.
        m_painted += r.end - r.start;
        QList<QTextLayout::FormatRange> ranges;
        // Cuts the selection to this row and counts it from the row's start. For a row from 100 to
        // 140 and a selection from 120 to 160, the range starts at 20 and is 20 long.
        if (selFrom < r.end && selTo > r.start) {
            const qsizetype from = std::max(selFrom, r.start);
            ranges.push_back(
                {static_cast<int>(from - r.start), static_cast<int>(std::min(selTo, r.end) - from), selected});
        }
        const QPointF origin(Margin, y);
        // A selected line break shows as a blank's width of highlight after the line.
        if (m_layout.endsLine(row) && r.end < m_layout.text().size() && selFrom <= r.end && selTo > r.end) {
            // The natural width is where the drawn text stops, composition included, so the blank
            // joins it directly. Wrapped rows get no blank because no line break follows them.
            const double x = layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0;
            painter.fillRect(QRectF(Margin + x, y, m_layout.blankWidth(), height),
                             palette().brush(QPalette::Highlight));
        }
        layout.draw(&painter, origin, ranges);
        if (showCaret && row == cursorRow)
            layout.drawCursor(&painter, origin,
                              static_cast<int>(m_cursor - r.start) + (composing ? m_preeditCursor : 0));
        if (row == dropRow)
            layout.drawCursor(&painter, origin, static_cast<int>(m_dropPosition - r.start), 2);
    }
}

// The scroll distances come in rows, not pixels, so the viewport is repainted instead of being
// shifted. The text offsets stay the same, so only the caret's rectangle is reported to the input
// method.
void Memo::scrollContentsBy(int, int) {
    viewport()->update();
    updateMicroFocus(Qt::ImCursorRectangle);
}

// ---- Keys -----------------------------------------------------------------------------------------------

bool Memo::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the memo acts on are not taken by window shortcuts while it has the focus.
        auto* key = static_cast<QKeyEvent*>(event);
        if (memoClaimsKey(key, m_readOnly, m_tabChangesFocus)) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which then
            // reaches keyPressEvent().
            key->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        // Tab (typed) and Shift+Tab reach the memo before the focus chain unless Tab moves the focus.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // With Ctrl or Alt held, or in a read-only memo, Tab goes to the base class and keeps its
        // usual meaning.
        if (tab && !m_tabChangesFocus && !m_readOnly && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void Memo::keyPressEvent(QKeyEvent* event) {
    const MemoKey key = memoKeyCommand(event, m_readOnly, m_tabChangesFocus);
    if (key.command == MemoCommand::None) {
        // An ignored key event goes on to the parent widget, so keys without a command here still
        // work in the window.
        event->ignore();
        return;
    }
    runKey(key, event);
    event->accept();
}

void Memo::runKey(const MemoKey& key, const QKeyEvent* event) {
    // The selection as a start and a length for edit(), so that typing replaces it; with nothing
    // selected the length is 0 and the text is simply inserted.
    const qsizetype from = std::min(m_cursor, m_anchor);
    const qsizetype selected = std::abs(m_cursor - m_anchor);
    switch (key.command) {
    case MemoCommand::None:
        break;
    case MemoCommand::Move:
        moveCursor(key.operation, key.mode);
        if (key.mode == QTextCursor::KeepAnchor)
            updateSelectionClipboard();
        break;
    case MemoCommand::NextPage:
        page(1, key.mode);
        break;
    case MemoCommand::PreviousPage:
        page(-1, key.mode);
        break;
    case MemoCommand::SelectAll:
        selectAll();
        break;
    case MemoCommand::Copy:
        copy();
        break;
    case MemoCommand::Cut:
        cut();
        break;
    case MemoCommand::Paste:
        paste();
        break;
    case MemoCommand::Undo:
        undo();
        break;
    case MemoCommand::Redo:
        redo();
        break;
    case MemoCommand::Delete:
        // Each delete command only names the far end, and deleteTo() removes what lies between it
        // and the cursor. From 10 with a word starting at 6, deleting backwards removes 4
        // characters at 6. A selection takes precedence, and the far end is then unused.
        deleteTo(m_layout.nextCharacter(m_cursor));
        break;
    case MemoCommand::Backspace:
        deleteTo(m_layout.backspaceFrom(m_cursor));
        break;
    case MemoCommand::DeleteEndOfWord:
        deleteTo(m_layout.nextWord(m_cursor));
        break;
    case MemoCommand::DeleteStartOfWord:
        deleteTo(m_layout.previousWord(m_cursor));
        break;
    case MemoCommand::DeleteEndOfLine:
        deleteTo(m_layout.lineEndOf(m_cursor));
        break;
    case MemoCommand::NewLine:
        insertPlainText(QStringLiteral("\n"));
        break;
    case MemoCommand::Tab:
        // Tabs and typed characters are marked as typing, unlike new lines and pasted text, which
        // go through insertPlainText().
        edit(from, selected, QStringLiteral("\t"), true);
        break;
    case MemoCommand::Type:
        edit(from, selected, event->text(), true);
        break;
    }
}

// ---- Input methods --------------------------------------------------------------------------------------

void Memo::inputMethodEvent(QInputMethodEvent* event) {
    if (m_readOnly) {
        event->ignore();
        return;
    }
    // The method counts positions from the start of the text it was told of (ImSurroundingText). Text before
    // that start does not move with a commit at the caret, so the start is taken before the event changes
    // anything.
    const qsizetype origin = surroundingText().first;
    // Composing replaces the selection, as typing would.
    if (hasSelection() && (!event->preeditString().isEmpty() || !event->commitString().isEmpty()))
        deleteSelection();
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        const qsizetype size = m_layout.text().size();
        // The replaced stretch is given relative to the cursor. With the cursor at 10, a start of
        // -3 and a length of 3, characters 7 to 10 give way to the committed text. Both ends are
        // clamped, so a range reaching past the text is cut short.
        const qsizetype from = std::clamp<qsizetype>(m_cursor + event->replacementStart(), 0, size);
        const qsizetype to = std::clamp<qsizetype>(from + event->replacementLength(), from, size);
        edit(from, to - from, event->commitString(), true);
    }
    // The method may move the cursor or select in the text (after the commit); the composition then stands
    // at the new cursor. Never inside a character.
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type != QInputMethodEvent::Selection)
            continue;
        const qsizetype size = m_layout.text().size();
        // With an origin of 100, a start of 5 and a length of 3, the anchor is 105 and the cursor
        // 108. A negative length puts the cursor before the anchor.
        const qsizetype anchor = std::clamp<qsizetype>(origin + attribute.start, 0, size);
        const qsizetype cursor = std::clamp<qsizetype>(anchor + attribute.length, 0, size);
        setCursorInternal(m_layout.characterStartAt(cursor), m_layout.characterStartAt(anchor));
    }
    // Each event describes the whole composition, so the old one is replaced and not extended; an
    // empty string ends it. It stays out of the text and the undo history until committed.
    m_preedit = event->preeditString();
    // Used when the event has no cursor attribute: a visible cursor at the end of the composition.
    m_preeditCursor = static_cast<int>(m_preedit.size());
    m_preeditCursorShown = true;
    m_preeditFormats.clear();
    bool formatted = false;
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = std::clamp(attribute.start, 0, static_cast<int>(m_preedit.size()));
            // A length of 0 is how the input method asks for its cursor to be hidden.
            m_preeditCursorShown = attribute.length != 0;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid()) {
                m_preeditFormats.push_back({attribute.start, attribute.length, format});
                formatted = true;
            }
        }
    }
    // With no usable format from the method, an underline sets the composition apart from text
    // already entered.
    if (!formatted && !m_preedit.isEmpty()) {
        QTextCharFormat underlined;
        underlined.setFontUnderline(true);
        m_preeditFormats.push_back({0, static_cast<int>(m_preedit.size()), underlined});
    }
    viewport()->update();
    // The candidate window follows the composition's cursor.
    updateMicroFocus();
    event->accept();
}

void Memo::commitPreedit() {
    if (!m_preedit.isEmpty())
        requestInputMethod(InputMethodRequest::Commit);
}

// Forgets the composition, and has the method forget it too: held on, it would be committed into whatever
// text comes next (the method commits what it holds when the focus leaves). Called before the text is
// replaced, so that a method that commits on a reset commits into the text that goes.
void Memo::dropPreedit() {
    const bool composing = !m_preedit.isEmpty();
    // A memo with the focus asks for the reset even when no composition is showing.
    if (composing || hasFocus())
        requestInputMethod(InputMethodRequest::Reset);
    // The fields are cleared here as well, so the composition is gone whatever the method does
    // with the request.
    m_preedit.clear();
    m_preeditCursor = 0;
    m_preeditCursorShown = true;
    m_preeditFormats.clear();
}

void Memo::requestInputMethod(InputMethodRequest request) {
    if (inputMethodHandler)
        inputMethodHandler(this, request);
    else if (request == InputMethodRequest::Commit)
        QGuiApplication::inputMethod()->commit();
    else
        QGuiApplication::inputMethod()->reset();
}

// The caret's line, at most a few thousand characters on each side of the caret, never cut inside a
// character: what an input method is told of the text around the caret.
std::pair<qsizetype, qsizetype> Memo::surroundingText() const {
    const qsizetype from =
        m_layout.characterStartAt(std::max(m_layout.lineStartOf(m_cursor), m_cursor - ImSurroundingLimit));
    // With the caret at 5000 in a line from 0 to 10000, the piece runs from 2952 to 7048. The
    // start is rounded down and the end up to whole characters, so the caret always lies within
    // it.
    qsizetype to = std::min(m_layout.lineEndOf(m_cursor), m_cursor + ImSurroundingLimit);
    if (!m_layout.isCharacterStart(to))
        to = m_layout.nextCharacter(to);
    return {from, to};
}

QVariant Memo::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    // The candidate window goes to the composition's cursor, not to where the composition starts.
    case Qt::ImCursorRectangle:
        // The rectangle is in viewport coordinates, while Qt expects those of the widget, inside
        // which the viewport may be offset.
        return cursorRect().translated(viewport()->pos());
    case Qt::ImAnchorRectangle:
        return caretRectAt(m_anchor).translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        // Counted from the start of the surrounding text, not of the document; inputMethodEvent()
        // adds the same start back when the method selects text.
        return static_cast<int>(m_cursor - surroundingText().first);
    case Qt::ImAnchorPosition: {
        const auto [from, to] = surroundingText();
        // An anchor outside the reported piece is moved to its nearer edge. For a piece from 2952
        // to 7048, an anchor at 100 is reported as 0.
        return static_cast<int>(std::clamp(m_anchor, from, to) - from);
    }
    case Qt::ImSurroundingText: {
        const auto [from, to] = surroundingText();
        return m_layout.text().mid(from, to - from);
    }
    case Qt::ImCurrentSelection:
        // A selection over the limit is reported as empty rather than cut, which also avoids
        // copying a large text on each query.
        return std::abs(m_cursor - m_anchor) <= ImSelectionLimit ? selectedText() : QString();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- Mouse, menu, drops ---------------------------------------------------------------------------------

void Memo::mousePressEvent(QMouseEvent* event) {
    // Comes before the cursor moves, so the composed text is committed where it was being written
    // and not at the click.
    commitPreedit();
    // Looked up after the commit, which may have changed the text and its wrapping.
    const qsizetype at = positionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        const bool extend = event->modifiers() & Qt::ShiftModifier;
        setCursorInternal(at, extend ? m_anchor : at);
        m_selecting = true;
    } else if (event->button() == Qt::MiddleButton && !m_readOnly &&
               QGuiApplication::clipboard()->supportsSelection()) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        // Collapses the selection to the click first. Otherwise insertPlainText() would replace
        // the selected text, which may be the very text being pasted.
        setCursorInternal(at, at);
        if (!text.isEmpty())
            insertPlainText(text);
    }
    event->accept();
}

void Memo::mouseMoveEvent(QMouseEvent* event) {
    // Follows only drags that began with a left press in this memo.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // A pointer held still outside the view sends no more move events, so the timer started below
    // has to keep the selection growing.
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
        // The selection clipboard is filled once, when the button is released, and not on every
        // step of the drag.
        updateSelectionClipboard();
    }
}

void Memo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // An empty range means there is no word at the pointer, and the selection stays as it is.
    const auto [from, to] = m_layout.wordAt(positionAt(event->position().toPoint()));
    if (from == to)
        return;
    // The anchor goes to the word's start and the cursor to its end, so Shift with a movement key
    // extends from the end.
    setCursorInternal(to, from);
    updateSelectionClipboard();
}

void Memo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // Whether an item is enabled is decided when the menu is built. The menu is local to this
    // method, which exec() keeps running until the menu closes.
    const auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled, auto action) {
        QAction* item = menu.addAction(text);
        connect(item, &QAction::triggered, this, action);
        item->setShortcut(key);
        item->setEnabled(enabled);
    };
    // A read-only memo offers just copying, selecting all and the actions added to the widget.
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
    add(tr("Выделить всё"), QKeySequence::SelectAll, !m_layout.text().isEmpty(), [this] { selectAll(); });
    // What the window adds for this memo (the console's SQL file run).
    if (!actions().isEmpty()) {
        menu.addSeparator();
        menu.addActions(actions());
    }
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
    // Only marks where the text would land; paintEvent() draws a caret 2 pixels wide there. The
    // real cursor and the selection are left alone until the drop.
    m_dropPosition = positionAt(event->position().toPoint());
    viewport()->update();
    event->acceptProposedAction();
}

void Memo::dragLeaveEvent(QDragLeaveEvent*) {
    m_dropPosition = -1;
    viewport()->update();
}

void Memo::dropEvent(QDropEvent* event) {
    // The marker goes first, so it also disappears when the drop is refused.
    m_dropPosition = -1;
    if (m_readOnly || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const qsizetype at = positionAt(event->position().toPoint());
    // Places an empty selection at the drop point, so the text is inserted there and replaces
    // nothing. It goes through edit() and can be undone.
    setCursorInternal(at, at);
    insertPlainText(event->mimeData()->text());
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
}

// ---- Caret ----------------------------------------------------------------------------------------------

void Memo::restartBlink() {
    // Each cursor move comes through here, so the caret stays visible while it moves and blinks
    // only once it rests.
    m_caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers a full cycle of on and off, so the timer runs at half of it: 1000 ms
    // gives a switch every 500 ms. With 0 the timer stops and the caret stays on.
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
    m_caretOn = false;
    viewport()->update();
}

void Memo::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_blink.timerId()) {
        m_caretOn = !m_caretOn;
        // Repaints a narrow strip around the caret and not the whole view, as this runs at every
        // blink.
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    } else if (event->timerId() == m_autoScroll.timerId()) {
        // A timer event carries no pointer position, so the current one is asked for and converted
        // to viewport coordinates.
        const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
        QScrollBar* bar = verticalScrollBar();
        // Scrolls before looking up the position, because positionAt() depends on the bar's value;
        // the selection then reaches the row just brought into view.
        bar->setValue(bar->value() + (point.y() < 0 ? -1 : 1));
        setCursorInternal(positionAt(point), m_anchor);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}
