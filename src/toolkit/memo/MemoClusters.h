#pragma once

#include <QString>
#include <QTextBoundaryFinder>

// A walk through a memo's text by characters as a reader sees them: grapheme clusters as QTextBoundaryFinder
// finds them (a letter with its combining marks, an emoji with its modifiers and joiners, a flag, CR LF).
// Cursor steps, Backspace, word moves, double clicks and the layout all walk with it, so they agree on every
// boundary.
//
// The finder reads a window of the text around the walk, never a whole line. A window must start where the
// finder reads the text as it would read all of it: far enough before the positions asked about, or at a
// known boundary; and, inside a run of regional indicators (which pair into flags counted from the start of
// their run), an even count of indicators into the run. A walk looks for the start of such a run once and
// keeps it, and a walk going forward from a boundary it knows never looks back at all, so the cost of a walk
// follows its length on any text, a megabyte of flags included.
//
// The text must not change while a walk lives (debug builds check that it kept its buffer and size).
class MemoClusters {
public:
    // The run of regional indicators a walk last looked into, handed from one walk to the next over the same
    // text (the owner forgets it when the text changes): a held Left key across a run of flags then reads
    // the run once, not once a step.
    struct RunHint {
        qsizetype start = -1;
        qsizetype end = -1;
    };

    // A walk from a position, which need not be a boundary; `boundary` says that it is one (a row's start,
    // the memo's cursor), which spares looking back before it.
    MemoClusters(const QString& text, qsizetype position, bool boundary = false, RunHint* hint = nullptr);
    ~MemoClusters();
    MemoClusters(const MemoClusters&) = delete;
    MemoClusters& operator=(const MemoClusters&) = delete;

    [[nodiscard]] qsizetype position() const { return m_position; }
    // Moves to the end of the cluster that holds the position and returns it.
    qsizetype next();
    // Moves to the start of the cluster before the position (of the one that holds it, inside one) and
    // returns it.
    qsizetype previous();
    // Moves to a position the caller knows to be a boundary; what the walk has read stays of use.
    void jumpTo(qsizetype boundary);
    // Whether the walk stands on a boundary.
    [[nodiscard]] bool isBoundary();

    // A character that is a whole cluster when the next one is such a character too: below the combining
    // marks (line breaks aside), and the Cyrillic letters. Text made of them needs no finder at all.
    static bool isSimple(char16_t u) {
        return (u < 0x300 && u != u'\r' && u != u'\n') || (u >= 0x400 && u <= 0x482) || (u >= 0x48A && u <= 0x52F);
    }
    // A character that may belong to the cluster of the one before it (a mark, a joiner, a vowel sign).
    static bool joinsPrevious(char16_t u) { return u >= 0x300 && !isSimple(u); }

    // Code units that walks on this thread have read so far, the finder's windows included: tests compare it
    // with the length walked to see that no walk reads a run over and over.
    static qsizetype work();

private:
    [[nodiscard]] bool textUnchanged() const { return m_text->constData() == m_chars && m_text->size() == m_size; }
    [[nodiscard]] bool isRegionalIndicatorAt(qsizetype index) const;
    [[nodiscard]] qsizetype runStart(qsizetype index);
    [[nodiscard]] std::pair<qsizetype, bool> windowStart(qsizetype at);
    void open(qsizetype from, bool exact, qsizetype to, qsizetype position);
    void openForward(qsizetype position);
    void openBackward(qsizetype position);
    qsizetype settle(qsizetype position, bool boundary);

    const QString* m_text;
    const QChar* m_chars;
    qsizetype m_size;
    qsizetype m_position;
    bool m_boundary; // the position is known to be a boundary

    // The finder's window [m_from, m_to), whose boundaries from m_trusted on are those of the whole text.
    QTextBoundaryFinder m_finder;
    qsizetype m_from = 0;
    qsizetype m_to = -1;
    qsizetype m_trusted = 0;
    qsizetype m_openedFor = -1; // the position the window was last opened for
    int m_windows = 0;

    // The run of regional indicators last looked into: [m_runStart, m_runEnd) are indicators, and the code
    // point before m_runStart is not one.
    qsizetype m_runStart = -1;
    qsizetype m_runEnd = -1;
    RunHint* m_hint;
};
