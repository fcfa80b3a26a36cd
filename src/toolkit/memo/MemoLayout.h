#pragma once

#include "toolkit/memo/MemoClusters.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

class MemoClusters;
class QTextLayout;

// A memo's text seen as rows, characters and words, with no widget in it: the text exactly as given, the rows
// it wraps into at a width, and the steps a cursor takes through it. Qt's text edits lay out a whole
// paragraph whenever any of it shows; this wraps in one linear pass of character widths and shapes only the
// rows asked for, so a megabyte line costs about what reading it costs.
//
// A "character" here is what a reader sees as one: a grapheme cluster as QTextBoundaryFinder finds it (a
// letter with its combining marks, an emoji with its modifiers and joiners, a flag, CR LF). Cursor steps,
// Delete, Backspace, words and row ends never split one: they all walk the text with MemoClusters.
class MemoLayout {
public:
    // A row never holds more characters than this, even of zero-width ones: what one row shapes is bounded.
    static constexpr qsizetype MaxRowChars = 1024;

    // A row on screen: the characters [start, end); the line break after the last row of a line is outside.
    struct Row {
        qsizetype start;
        qsizetype end;
        bool operator==(const Row& other) const { return start == other.start && end == other.end; }
    };

    MemoLayout();

    // The font rows are measured and shaped in, and the width they wrap at, in pixels.
    void setFont(const QFont& font);
    [[nodiscard]] const QFont& font() const { return m_font; }
    void setWidth(int pixels);
    [[nodiscard]] int width() const { return m_width; }

    [[nodiscard]] const QString& text() const { return m_text; }
    void setText(const QString& text);
    // Replaces `removed` characters at `position` with `inserted`, laying out only the rows it touched.
    void replace(qsizetype position, qsizetype removed, const QString& inserted);
    // A new line at the end, as a log writes; an empty text takes the line alone.
    void appendLine(const QString& line);

    [[nodiscard]] const std::vector<Row>& rows() const { return m_rows; }
    [[nodiscard]] qsizetype rowCount() const { return static_cast<qsizetype>(m_rows.size()); }
    [[nodiscard]] const Row& row(qsizetype index) const { return m_rows[static_cast<std::size_t>(index)]; }
    // The row that shows the position; a position where a row wraps shows at the start of the next row.
    [[nodiscard]] qsizetype rowOf(qsizetype position) const;
    [[nodiscard]] bool startsLine(qsizetype row) const;
    [[nodiscard]] bool endsLine(qsizetype row) const { return row + 1 >= rowCount() || startsLine(row + 1); }
    [[nodiscard]] qsizetype lineStartOf(qsizetype position) const;
    [[nodiscard]] qsizetype lineEndOf(qsizetype position) const;
    [[nodiscard]] int lineCount() const;
    // Whether the rows are laid out as a layout must be: at least one, the first at 0, each starting where the
    // one before it ends or one line break (CR, LF, CR LF) after it, at a character start, holding no line
    // break and at most MaxRowChars characters; the last ending at the text's end. Walks every row: for tests,
    // after each edit.
    [[nodiscard]] bool check() const;

    // Characters: the next and previous cluster boundary, whether a position is one, and the boundary at or
    // before a position. Each reads a bounded stretch around the position, never a whole line, except that
    // inside a run of regional indicators it counts back to the run's start once.
    [[nodiscard]] qsizetype nextCharacter(qsizetype position) const;
    [[nodiscard]] qsizetype previousCharacter(qsizetype position) const;
    [[nodiscard]] bool isCharacterStart(qsizetype position) const;
    [[nodiscard]] qsizetype characterStartAt(qsizetype position) const;
    // Where Backspace at the position deletes from: the last code point of a letter or digit with combining
    // marks (so a mistyped accent goes alone, as in Qt's edits), otherwise the whole character: an emoji
    // sequence (a presentation selector, a keycap, a skin tone, joined emoji, a flag), CR LF, a sign with
    // marks; never half a surrogate pair.
    [[nodiscard]] qsizetype backspaceFrom(qsizetype position) const;

    // Words: runs of letters and digits or of other signs, with blanks between them. Each move is one walk, so
    // its cost follows the stretch it crosses.
    [[nodiscard]] qsizetype nextWord(qsizetype position) const;
    [[nodiscard]] qsizetype previousWord(qsizetype position) const;
    [[nodiscard]] qsizetype endOfWord(qsizetype position) const;
    // The word (or run of signs) that holds the position, empty on a blank.
    [[nodiscard]] std::pair<qsizetype, qsizetype> wordAt(qsizetype position) const;

    // The shaped row, as it is painted; x of a position in its row, and the position nearest to an x.
    void shapeRow(qsizetype row, QTextLayout& layout) const;
    [[nodiscard]] double xOf(qsizetype position) const;
    [[nodiscard]] qsizetype positionInRow(qsizetype row, double x) const;
    [[nodiscard]] double blankWidth() const { return double(m_ascii[' ']) / Units; }

private:
    // Widths in 1/64 pixel: integer sums keep the layout loop short and exact.
    static constexpr int Units = 64;

    void relayoutAll();
    void relayoutChange(std::size_t first, qsizetype position, qsizetype removed, qsizetype inserted);
    void layoutLines(qsizetype from, qsizetype to, std::vector<Row>& out) const;
    [[nodiscard]] int advance(qsizetype index, int x) const;
    [[nodiscard]] int clusterWidth(qsizetype from, qsizetype to, int x) const;
    [[nodiscard]] qsizetype fittingEnd(qsizetype start, qsizetype end) const;
    [[nodiscard]] double drawnWidth(qsizetype start, qsizetype end) const;
    [[nodiscard]] qsizetype endOfWord(MemoClusters& walk) const;
    void setRowOptions(QTextLayout& layout, const QString& text) const;

    QString m_text;
    // What the last walk learnt of a run of flags; forgotten on every change of the text.
    mutable MemoClusters::RunHint m_runHint;
    std::vector<Row> m_rows;
    QFont m_font;
    QFontMetricsF m_metrics;
    // The same font shaped in full, for the sequences a font composes (flags, joined emoji, keycaps).
    QFont m_sequenceFont;
    QFontMetricsF m_sequenceMetrics;
    int m_width = 1;

    // Character widths: a table for ASCII, a map for the rest and for clusters as they come.
    std::array<int, 128> m_ascii{};
    mutable std::unordered_map<char32_t, int> m_widths;
    mutable QHash<QString, int> m_clusters;
};
