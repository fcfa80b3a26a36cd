#pragma once

#include "toolkit/memo/MemoAccessible.h"
#include "toolkit/memo/MemoHighlight.h"
#include "toolkit/memo/MemoLayout.h"
#include "toolkit/memo/MemoUndo.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QList>
#include <QString>
#include <QTextCursor>
#include <QTextLayout>

#include <array>
#include <memory>
#include <utility>

struct MemoKey;

// The program's multi-line text control, editable or read-only. Qt's text edits lay out a whole paragraph
// whenever any of it shows, at about half a microsecond a character and with the square of the length for a
// long word (a megabyte line: seconds to minutes). A memo here wraps its text in one linear pass of character
// widths (MemoLayout), and shapes and paints only the rows in sight, so its cost follows what the window shows.
// This class is the widget: painting, keys (MemoKeys), mouse, scrolling, drops and input methods; the undo
// history (MemoUndo) and what assistive tools hear (MemoAccessible) live apart.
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
    static constexpr qsizetype MaxRowChars = MemoLayout::MaxRowChars;

    explicit Memo(QWidget* parent = nullptr);
    ~Memo() override;

    [[nodiscard]] QString toPlainText() const { return m_layout.text(); }
    void setPlainText(const QString& text);
    // A new line at the end, as a log writes: the view follows the end if it showed the end before.
    void appendPlainText(const QString& text);
    void clear() { setPlainText(QString()); }
    // Replaces the selection with the text, as typing or pasting it would.
    void insertPlainText(const QString& text);
    // Replaces the whole text as one edit that undo takes back; the cursor goes to the end.
    void replaceAllText(const QString& text);

    [[nodiscard]] bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    [[nodiscard]] bool tabChangesFocus() const { return m_tabChangesFocus; }
    void setTabChangesFocus(bool changes) { m_tabChangesFocus = changes; }

    // Lines of the text (one more than its line breaks) and rows on screen after wrapping.
    [[nodiscard]] int blockCount() const { return m_layout.lineCount(); }
    [[nodiscard]] int lineCount() const { return static_cast<int>(m_layout.rowCount()); }
    // The rows as laid out now (tests check them).
    [[nodiscard]] const MemoLayout& layout() const { return m_layout; }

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
    [[nodiscard]] bool isUndoAvailable() const { return m_undo.canUndo(); }
    [[nodiscard]] bool isRedoAvailable() const { return m_undo.canRedo(); }
    // The text an input method is composing at the cursor: drawn there, not yet part of the text.
    [[nodiscard]] QString preeditText() const { return m_preedit; }

    // What a memo asks of the platform's input method: to commit the composition it holds (a click moves the
    // caret away) or to drop it (the text was replaced). Tests stand in for the method here, as the offscreen
    // platform has none; no handler means the platform's.
    enum class InputMethodRequest { Commit, Reset };
    using InputMethodHandler = void (*)(Memo* memo, InputMethodRequest request);
    static void setInputMethodHandler(InputMethodHandler handler);

    // Characters handed to the painter by the last paint: bounded by the rows in sight, whatever the text.
    [[nodiscard]] qsizetype paintedCharacters() const { return m_painted; }

    // Colours for the text (the SQL memos); none by default. Colour only sets the foreground of stretches of
    // the shaped rows: the rows, their widths and every step through the text stay as they are.
    void setHighlighter(std::unique_ptr<MemoHighlight> highlighter);
    [[nodiscard]] MemoHighlight* highlighter() const { return m_highlight.get(); }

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

    // Text changes: every one goes through edit (or setPlainText, appendPlainText), which lays out only what
    // it touched and tells assistive tools.
    void replace(qsizetype position, qsizetype removed, const QString& inserted);
    void edit(qsizetype position, qsizetype removed, const QString& inserted, bool typing = false);
    void deleteSelection();
    void deleteTo(qsizetype other);
    void runKey(const MemoKey& key, const QKeyEvent* event);

    void relayoutAll();
    void updateScrollBar();
    void updateHighlightColors();
    // The highlighter's colours of a row as formats of its layout (a composition at `preeditAt` moves those
    // after it); each stretch starts and ends between characters, so no cluster is shaped in two parts.
    void addHighlightFormats(const std::vector<MemoHighlight::Span>& spans, std::size_t& first,
                             const MemoLayout::Row& row, qsizetype preeditAt, qsizetype preeditLength,
                             QList<QTextLayout::FormatRange>& formats) const;
    [[nodiscard]] int wrapWidth() const;
    [[nodiscard]] int rowHeight() const;
    [[nodiscard]] int visibleRows() const;

    [[nodiscard]] qsizetype positionAt(QPoint point) const;
    [[nodiscard]] QRect cursorRect() const;
    [[nodiscard]] QRect caretRectAt(qsizetype position) const;
    [[nodiscard]] QRect characterRect(qsizetype position) const;
    [[nodiscard]] std::pair<qsizetype, qsizetype> surroundingText() const;
    [[nodiscard]] qsizetype moved(QTextCursor::MoveOperation operation, qsizetype from) const;
    void page(int direction, QTextCursor::MoveMode mode);

    void setCursorInternal(qsizetype cursor, qsizetype anchor, bool keepGoal = false);
    void ensureCursorVisible();
    void restartBlink();
    void updateSelectionClipboard() const;
    void commitPreedit();
    void dropPreedit();
    void requestInputMethod(InputMethodRequest request);

    MemoLayout m_layout;
    MemoUndo m_undo;
    MemoAccessibleEvents m_accessible{this};
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;
    double m_goalX = -1; // the x that Up and Down keep to
    bool m_readOnly = false;
    bool m_tabChangesFocus = false;

    // An input method's composition: its text, its cursor (which the method may hide), and how it is drawn.
    QString m_preedit;
    int m_preeditCursor = 0;
    bool m_preeditCursorShown = true;
    QList<QTextLayout::FormatRange> m_preeditFormats;

    QBasicTimer m_blink;
    QBasicTimer m_autoScroll;
    bool m_caretOn = false;
    bool m_selecting = false;
    qsizetype m_dropPosition = -1;
    qsizetype m_painted = 0;

    std::unique_ptr<MemoHighlight> m_highlight;
    std::array<QTextCharFormat, MemoHighlight::StyleCount> m_highlightFormats;
};
