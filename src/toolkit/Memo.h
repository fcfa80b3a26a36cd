#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QTextCursor>

#include <array>
#include <unordered_map>
#include <vector>

class QTextLayout;

// The program's multi-line text control, editable or read-only. Qt's text edits lay out a whole paragraph
// whenever any of it shows, at about half a microsecond a character and with the square of the length for a
// long word (a megabyte line: seconds to minutes). A memo here wraps its text in one linear pass of character
// widths, and shapes and paints only the rows in sight, so its cost follows what the window shows.
//
// The text is kept exactly as given or typed: LF, CR LF and a lone CR each end a line on screen and stay in
// the text as they are; rows wrap after blanks, and anywhere inside a word wider than the row.
class Memo final : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText USER true)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool tabChangesFocus READ tabChangesFocus WRITE setTabChangesFocus)
public:
    // A row never holds more characters than this, even of zero-width ones: what one row shapes is bounded.
    static constexpr qsizetype MaxRowChars = 1024;

    explicit Memo(QWidget* parent = nullptr);
    ~Memo() override;

    [[nodiscard]] QString toPlainText() const { return m_text; }
    void setPlainText(const QString& text);
    // A new line at the end, as a log writes: the view follows the end if it showed the end before.
    void appendPlainText(const QString& text);
    void clear() { setPlainText(QString()); }
    // Replaces the selection with the text, as typing or pasting it would.
    void insertPlainText(const QString& text);

    [[nodiscard]] bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    [[nodiscard]] bool tabChangesFocus() const { return m_tabChangesFocus; }
    void setTabChangesFocus(bool changes) { m_tabChangesFocus = changes; }

    // Lines of the text (one more than its line breaks) and rows on screen after wrapping.
    [[nodiscard]] int blockCount() const;
    [[nodiscard]] int lineCount() const { return static_cast<int>(m_rows.size()); }

    [[nodiscard]] qsizetype cursorPosition() const { return m_cursor; }
    [[nodiscard]] qsizetype anchorPosition() const { return m_anchor; }
    void setCursorPosition(qsizetype position, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    void moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    [[nodiscard]] bool hasSelection() const { return m_cursor != m_anchor; }
    [[nodiscard]] QString selectedText() const;
    void selectAll();

    void copy() const;
    void cut();
    void paste();
    void undo();
    void redo();
    [[nodiscard]] bool isUndoAvailable() const { return !m_undo.empty(); }
    [[nodiscard]] bool isRedoAvailable() const { return !m_redo.empty(); }

    // Characters handed to the painter by the last paint: bounded by the rows in sight, whatever the text.
    [[nodiscard]] qsizetype paintedCharacters() const { return m_painted; }

signals:
    void textChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class MemoAccessible;

    // A row on screen: the characters [start, end); the line break after the last row of a line is outside.
    struct Row {
        qsizetype start;
        qsizetype end;
    };
    // One change of the text, enough to take it back and to make it again.
    struct Edit {
        qsizetype position;
        QString removed;
        QString inserted;
        qsizetype cursorBefore;
        qsizetype anchorBefore;
        bool typing;
    };

    // Text changes: every one goes through replace (or appendPlainText), which lays out only what it touched.
    void replace(qsizetype position, qsizetype removed, const QString& inserted);
    [[nodiscard]] std::size_t firstRowToLayOut(qsizetype position) const;
    void relayoutChange(std::size_t first, qsizetype position, qsizetype removed, qsizetype inserted);
    void edit(qsizetype position, qsizetype removed, const QString& inserted, bool typing = false);
    void deleteSelection();
    void deleteBy(QTextCursor::MoveOperation operation);

    // Layout: rows of whole lines in [from, to), where from starts a line and to starts one or ends the text.
    void layoutLines(qsizetype from, qsizetype to, std::vector<Row>& out) const;
    void relayoutAll();
    void updateScrollBar();
    [[nodiscard]] int advance(qsizetype index, int x) const;
    [[nodiscard]] int wrapWidth() const;
    [[nodiscard]] int rowHeight() const;
    [[nodiscard]] int visibleRows() const;
    void refreshMetrics();

    // Positions, rows and pixels.
    [[nodiscard]] qsizetype rowOf(qsizetype position) const;
    [[nodiscard]] bool startsLine(std::size_t row) const;
    [[nodiscard]] qsizetype lineStartOf(qsizetype position) const;
    [[nodiscard]] qsizetype lineEndOf(qsizetype position) const;
    [[nodiscard]] qsizetype nextPosition(qsizetype position) const;
    [[nodiscard]] qsizetype previousPosition(qsizetype position) const;
    [[nodiscard]] qsizetype nextWord(qsizetype position) const;
    [[nodiscard]] qsizetype previousWord(qsizetype position) const;
    [[nodiscard]] qsizetype positionAt(QPoint point) const;
    [[nodiscard]] qsizetype positionInRow(qsizetype row, double x) const;
    [[nodiscard]] double xOf(qsizetype position) const;
    [[nodiscard]] QRect cursorRect() const;
    void rowLayout(qsizetype row, QTextLayout& layout) const;
    [[nodiscard]] qsizetype moved(QTextCursor::MoveOperation operation, qsizetype from) const;
    void page(int direction, QTextCursor::MoveMode mode);

    void setCursorInternal(qsizetype cursor, qsizetype anchor, bool keepGoal = false);
    [[nodiscard]] QRect characterRect(qsizetype position) const;
    void notifyAccessibility(bool textChanged);
    void ensureCursorVisible();
    void restartBlink();
    void updateSelectionClipboard() const;
    bool handleKey(QKeyEvent* event);
    [[nodiscard]] bool isHandledShortcut(QKeyEvent* event) const;

    QString m_text;
    std::vector<Row> m_rows;
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;
    double m_goalX = -1; // the x that Up and Down keep to
    bool m_readOnly = false;
    bool m_tabChangesFocus = false;
    int m_layoutWidth = -1;

    std::vector<Edit> m_undo;
    std::vector<Edit> m_redo;

    // Character widths: a table for ASCII, a map for the rest as they come.
    std::array<int, 128> m_ascii{};
    mutable std::unordered_map<char32_t, int> m_widths;

    QBasicTimer m_blink;
    QBasicTimer m_autoScroll;
    bool m_caretOn = false;
    bool m_selecting = false;
    qsizetype m_dropPosition = -1;
    qsizetype m_painted = 0;
};
