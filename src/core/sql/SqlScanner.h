#pragma once

#include <QtGlobal>

#include <string>

// The SQL text as the command-line client and the server see it, cut into tokens: blanks, comments, quoted
// strings, words, symbols and the delimiter that ends a statement. It reads code units (bytes of any
// encoding, or UTF-16 for a memo's text): only ASCII units mean anything to it, so a dump's binary strings,
// which are not UTF-8, pass through untouched. Input comes in pieces (a file read bit by bit, a memo line by
// line); what the scanner must remember from one piece to the next (inside which quote or comment, the
// delimiter) is its State. One pass, no backtracking: linear in the input.
//
// The rules, those of the command-line client:
// - ';' (the delimiter) ends a statement, except inside '…', "…" (backslash escapes and doubled quotes
//   both), `…` and comments;
// - comments: "--" followed by a blank or a control character (or the end of the input), '#' to the end of
//   the line, "/* … */";
// - "/*!" and "/*M!", with an optional version of five or six digits, open an executable comment: code the
//   server runs, up to its "*/". A delimiter inside one does not end the statement;
// - a line "DELIMITER x" (any case; only blanks before it on its line and nothing but blanks and comments
//   since the last statement ended) sets the delimiter to x; the line is never sent. Without an x it
//   leaves the delimiter as it was. The name may be quoted ('//', "a b", `x`): the quotes are not part of it.
// - the client's own commands: "\x" anywhere in code (outside executable comments), and a command word
//   (use, source, quit, …) where a DELIMITER line may stand. "\d", "\.", "\u", "\C" and the words that take
//   an argument take the rest of their line. They are never sent; the splitter says what each asks for.

enum class SqlTokenKind : quint8 {
    Blank,            // spaces, tabs, line breaks
    LineComment,      // "-- …" or "# …", up to the line break (which is the next Blank)
    BlockComment,     // "/* … */"
    ExecOpen,         // "/*!" or "/*M!" and the version digits
    ExecClose,        // the "*/" that ends an executable comment
    SingleQuoted,     // '…' (a doubled quote reads as two tokens side by side)
    DoubleQuoted,     // "…"
    Backticked,       // `…`
    Word,             // a run of letters, digits, '_', '$' and units above 0x7F
    Symbol,           // one other unit
    Delimiter,        // the delimiter: the statement before it ends here
    DelimiterCommand, // a whole DELIMITER line (or "\d" and its argument), without its line break
    ClientCommand,    // another command of the client: "\g", "\q", or a whole line ("source x", "\u db")
    Nul,              // a NUL byte in code: no text for the server
};

// Why a DELIMITER line left the delimiter as it was.
enum class SqlDelimiterRefusal : quint8 { None, Missing, Backslash };

// The version an executable comment names: the server runs its code only when the version is not above its
// own. MariaDB reads five digits after "/*!" as a MySQL version and skips those of MySQL 5.7 and later.
struct SqlExecVersion {
    quint32 number = 0; // 0: no version, the code always runs
    bool mysql = false; // "/*!" with five digits
    bool operator==(const SqlExecVersion& other) const { return number == other.number && mysql == other.mysql; }
};

struct SqlToken {
    SqlTokenKind kind = SqlTokenKind::Blank;
    // The token goes on in the next piece (the piece ended inside a string, comment, word or DELIMITER line).
    bool open = false;
    // Inside an executable comment (ExecOpen and ExecClose included), whose version is given.
    bool executable = false;
    SqlExecVersion version;
    // Positions in the piece given to the scanner, end excluded.
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Everything the scanner carries from one piece of input to the next. Two states that compare equal scan
// what follows alike (a highlighting can stop re-lexing lines where the state at a line start is unchanged).
template <typename Unit> struct SqlScanState {
    enum class Mode : quint8 {
        Code,
        SingleQuoted,
        DoubleQuoted,
        Backticked,
        BlockComment,
        LineComment,
        DelimiterName, // after "DELIMITER": blanks, then the new delimiter
        DelimiterRest, // the rest of the DELIMITER line
        CommandLine,   // the rest of a client command's line
    };
    Mode mode = Mode::Code;
    bool executable = false; // inside "/*! … */"
    SqlExecVersion version;
    bool statementStart = true; // nothing but blanks and comments since the last statement ended
    bool lineStart = true;      // nothing but blanks since the last line break
    // The server's quoting rules: backslash escapes in strings (off under sql_mode NO_BACKSLASH_ESCAPES),
    // and "…" as a name rather than a string (ANSI_QUOTES), which takes no escapes either.
    bool backslashEscapes = true;
    bool ansiQuotes = false;
    std::basic_string<Unit> delimiter{Unit(';')};
    std::basic_string<Unit> newDelimiter; // a DELIMITER line's argument as far as it has been read
    Unit delimiterQuote = 0;              // the quote the argument opened with, while it is open

    bool operator==(const SqlScanState& other) const {
        return mode == other.mode && executable == other.executable && version == other.version &&
               statementStart == other.statementStart && lineStart == other.lineStart &&
               backslashEscapes == other.backslashEscapes && ansiQuotes == other.ansiQuotes &&
               delimiter == other.delimiter && newDelimiter == other.newDelimiter &&
               delimiterQuote == other.delimiterQuote;
    }
    bool operator!=(const SqlScanState& other) const { return !(*this == other); }
};

template <typename Unit> class BasicSqlScanner {
public:
    using State = SqlScanState<Unit>;
    using Mode = typename State::Mode;

    // Units past a token's start that the scanner may need to see before it can tell the token ("/*M!" and
    // six version digits and the one after them; "DELIMITER" and the blank after it), besides the delimiter.
    static constexpr qsizetype Lookahead = 11;

    BasicSqlScanner() = default;
    explicit BasicSqlScanner(const State& state) : m_state(state) {}

    // The next piece of input; token positions are indexes into it. last: nothing follows it, so nothing is
    // left undecided and a DELIMITER line at the very end takes effect.
    void setInput(const Unit* text, qsizetype size, bool last);

    // The next token of the piece. False when the piece is used up, or when the units left cannot be told
    // without what follows (fewer than Lookahead plus the delimiter's length): those start the next piece.
    // A piece that ends with a line break leaves nothing undecided, so a highlighting that gives a line at a
    // time with its break keeps only state() at each line start.
    bool next(SqlToken& token);

    // Where the next token starts in the piece: everything before it has been given out as tokens.
    [[nodiscard]] qsizetype position() const { return m_pos; }
    [[nodiscard]] const State& state() const { return m_state; }
    [[nodiscard]] State& state() { return m_state; }
    // Whether the DELIMITER line given out last set the delimiter, or why not.
    [[nodiscard]] SqlDelimiterRefusal delimiterRefusal() const { return m_refusal; }

private:
    bool code(SqlToken& token);
    // Each scans from `from` a token that starts at `begin` (before `from` when the token has just opened).
    bool quoted(SqlToken& token, Unit quote, bool escapes, SqlTokenKind kind, qsizetype begin, qsizetype from);
    bool blockComment(SqlToken& token, qsizetype begin, qsizetype from);
    bool lineComment(SqlToken& token, qsizetype begin);
    bool delimiterLine(SqlToken& token, qsizetype begin, qsizetype from);
    bool commandLine(SqlToken& token, qsizetype begin, qsizetype from);
    bool backslashCommand(SqlToken& token, qsizetype begin);
    bool endCommandLine(SqlToken& token, SqlTokenKind kind, qsizetype begin, qsizetype end);
    bool give(SqlToken& token, SqlTokenKind kind, qsizetype begin, qsizetype end, bool open = false);

    State m_state;
    // Apart from m_size: read together with it in one load, a position just stored would stall every call.
    qsizetype m_pos = 0;
    bool m_last = true;
    SqlDelimiterRefusal m_refusal = SqlDelimiterRefusal::None;
    const Unit* m_text = nullptr;
    qsizetype m_size = 0;
};

using SqlScanner = BasicSqlScanner<char>;
using SqlScanner16 = BasicSqlScanner<char16_t>;

extern template class BasicSqlScanner<char>;
extern template class BasicSqlScanner<char16_t>;
