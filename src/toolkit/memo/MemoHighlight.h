#pragma once

#include "core/sql/SqlScanner.h"

#include <QColor>
#include <QString>

#include <array>
#include <unordered_map>
#include <vector>

class QPalette;

// The colours of a memo's SQL, with no widget in it. The lexer is the splitter's own (SqlScanner), so a quote
// or a comment reads the same for running and for showing. The text is lexed in pieces: a line with its
// break, or a stretch of about 4 KB of a longer line. The scanner's state after each piece is kept
// (a checkpoint), so the colours of any rows come from lexing the few pieces that hold them, starting at the
// checkpoint before them.
//
// Checkpoints are made lazily, only as far as something asks (the memo asks for the rows it paints). An
// edit keeps those before it; those after it are kept aside as they were. Lexing on from the edit compares
// each new checkpoint with the one kept at the same place: once one agrees, the rest that were right before
// the edit are right again and nothing more is lexed (an edit inside a comment costs a line). An opening
// quote at the top of a long text makes every later checkpoint differ, but only those up to the painted rows
// are lexed again, and the next key agrees with them at once.
class MemoHighlight {
public:
    enum class Style : quint8 { Plain, Keyword, String, Number, Comment, Name, Variable };
    static constexpr int StyleCount = 7;

    // A coloured stretch of the text [start, end); plain text has none.
    struct Span {
        qsizetype start;
        qsizetype end;
        Style style;
        bool operator==(const Span& other) const {
            return start == other.start && end == other.end && style == other.style;
        }
    };

    using State = SqlScanState<char16_t>;

    // Longest piece of a line lexed at once; a checkpoint follows each.
    static constexpr qsizetype Stretch = 4096;

    MemoHighlight();

    // The memo's text was replaced whole: every checkpoint but the first goes.
    void reset();
    // The text changed: `removed` units at `position` became `inserted` units. Call after every change, before
    // asking for colours of the new text.
    void changed(qsizetype position, qsizetype removed, qsizetype inserted);

    // The coloured stretches of text[from, to), sorted, clipped to the range. Lexes from the checkpoint before
    // `from` and makes the checkpoints up to `to` that are missing.
    [[nodiscard]] std::vector<Span> spans(const QString& text, qsizetype from, qsizetype to);

    // Makes the checkpoints up to the one past `position` (or the text's end), as painting there would.
    void lexTo(const QString& text, qsizetype position);

    // Units given to the scanner so far: what the highlighting has cost.
    [[nodiscard]] qsizetype lexedUnits() const { return m_lexed; }

    // The checkpoints known to be right for the text, in order: where each is and the state there.
    struct Checkpoint {
        qsizetype position;
        State state;
        bool operator==(const Checkpoint& other) const { return position == other.position && state == other.state; }
    };
    [[nodiscard]] std::vector<Checkpoint> checkpoints() const;

    // Whether a word is one of the server's reserved words (any case).
    [[nodiscard]] static bool isReservedWord(QStringView word);

private:
    struct Entry {
        qsizetype position; // where the checkpoint is
        quint32 seen;       // units past it that the piece which made it looked at
        quint32 state;      // index into m_states
        quint32 group;      // checkpoints kept aside by the same edit: each group agrees or not as a whole
    };

    // Lexes the piece that starts at the entry; the entry for where it stopped, and the units it took.
    Entry lexPiece(const QString& text, const Entry& from, std::vector<Span>* spans);
    quint32 intern(const State& state);
    [[nodiscard]] qsizetype validBefore(qsizetype position) const;

    // [0, m_valid) are right for the text; the rest were right before some edit and wait to be agreed with.
    std::vector<Entry> m_entries;
    std::size_t m_valid = 1;
    quint32 m_group = 0;
    // Distinct states, each kept once (most lines share a handful).
    std::vector<State> m_states;
    std::unordered_map<std::size_t, std::vector<quint32>> m_stateIndex;
    qsizetype m_lexed = 0;
};

// WCAG's contrast between two colours (1 to 21), from their relative luminance.
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);

// A colour for each style, taken from the palette's own hues (its link, visited link, highlight and text) and
// made lighter or darker until it reads at 4.5:1 or better on the palette's base.
[[nodiscard]] std::array<QColor, MemoHighlight::StyleCount> highlightColors(const QPalette& palette);
