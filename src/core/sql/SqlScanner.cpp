#include "core/sql/SqlScanner.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

template <typename Unit> constexpr unsigned codeOf(Unit c) {
    return static_cast<std::make_unsigned_t<Unit>>(c);
}

constexpr bool isBlank(unsigned c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr bool isDigit(unsigned c) {
    return c >= '0' && c <= '9';
}

// Letters, digits, '_' and '$' of ASCII, and every unit above it (the bytes of a UTF-8 sequence, or a
// UTF-16 unit): what names and numbers are made of.
struct WordTable {
    bool word[128] = {};
    constexpr WordTable() {
        for (unsigned c = 0; c < 128; ++c)
            word[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '$';
    }
};
constexpr WordTable Words;

constexpr bool isWordUnit(unsigned c) {
    return c >= 128 || Words.word[c];
}

// The first unit equal to c in [from, to), or to: memchr for bytes.
inline const char* find(const char* from, const char* to, char c) {
    const void* at = from < to ? std::memchr(from, c, size_t(to - from)) : nullptr;
    return at ? static_cast<const char*>(at) : to;
}
inline const char16_t* find(const char16_t* from, const char16_t* to, char16_t c) {
    return std::find(from, to, c);
}

// The client's command words, where a DELIMITER line may stand: any case, a blank or the line's end after
// them. "help" is left out: the server has a HELP statement of its own.
constexpr const char* CommandWords[] = {"charset", "clear",  "connect", "delimiter", "edit",      "ego",
                                        "exit",    "go",     "nopager", "notee",     "nowarning", "pager",
                                        "print",   "prompt", "quit",    "rehash",    "sandbox",   "source",
                                        "status",  "system", "tee",     "use",       "warnings"};
constexpr qsizetype LongestCommandWord = 9;

enum class WordMatch { None, Prefix, Delimiter, Command };

// Whether the units are a command word, or the start of one (all a piece may hold of it).
template <typename Unit> WordMatch matchCommandWord(const Unit* text, qsizetype length) {
    if (length > LongestCommandWord)
        return WordMatch::None;
    WordMatch best = WordMatch::None;
    for (const char* word : CommandWords) {
        qsizetype i = 0;
        while (i < length && word[i] != 0 && (codeOf(text[i]) | 0x20) == unsigned(word[i]))
            ++i;
        if (i < length)
            continue;
        if (word[i] != 0) {
            best = WordMatch::Prefix;
            continue;
        }
        return std::strcmp(word, "delimiter") == 0 ? WordMatch::Delimiter : WordMatch::Command;
    }
    return best;
}

// The backslash commands that take the rest of their line as an argument ("\d" has a mode of its own).
constexpr bool takesArgument(unsigned c) {
    return c == '.' || c == 'u' || c == 'C' || c == 'T' || c == 'P' || c == '!' || c == 'R' || c == 'r' || c == 'e';
}

} // namespace

template <typename Unit> void BasicSqlScanner<Unit>::setInput(const Unit* text, qsizetype size, bool last) {
    m_text = text;
    m_size = size;
    m_pos = 0;
    m_last = last;
}

template <typename Unit>
bool BasicSqlScanner<Unit>::give(SqlToken& token, SqlTokenKind kind, qsizetype begin, qsizetype end, bool open) {
    token.kind = kind;
    token.open = open;
    token.executable = m_state.executable;
    token.version = m_state.version;
    token.begin = begin;
    token.end = end;
    m_pos = end;
    return true;
}

template <typename Unit> bool BasicSqlScanner<Unit>::next(SqlToken& token) {
    if (m_pos >= m_size)
        return false;
    const State& s = m_state;
    switch (s.mode) {
    case Mode::Code:
        return code(token);
    case Mode::SingleQuoted:
        return quoted(token, Unit('\''), s.backslashEscapes, SqlTokenKind::SingleQuoted, m_pos, m_pos);
    case Mode::DoubleQuoted:
        return quoted(token, Unit('"'), s.backslashEscapes && !s.ansiQuotes, SqlTokenKind::DoubleQuoted, m_pos, m_pos);
    case Mode::Backticked:
        return quoted(token, Unit('`'), false, SqlTokenKind::Backticked, m_pos, m_pos);
    case Mode::BlockComment:
        return blockComment(token, m_pos, m_pos);
    case Mode::LineComment:
        return lineComment(token, m_pos);
    case Mode::DelimiterName:
    case Mode::DelimiterRest:
        return delimiterLine(token, m_pos, m_pos);
    case Mode::CommandLine:
        return commandLine(token, m_pos, m_pos);
    }
    return false;
}

template <typename Unit> bool BasicSqlScanner<Unit>::code(SqlToken& token) {
    State& s = m_state;
    const Unit* const p = m_text;
    const qsizetype n = m_size;
    const qsizetype i = m_pos;
    const unsigned c = codeOf(p[i]);

    // The delimiter comes first: "//" or ";;" as a delimiter is never a comment or two symbols.
    if (!s.executable && c == codeOf(s.delimiter[0])) {
        const auto length = qsizetype(s.delimiter.size());
        if (n - i >= length) {
            if (std::equal(s.delimiter.begin(), s.delimiter.end(), p + i)) {
                s.statementStart = true;
                s.lineStart = false;
                return give(token, SqlTokenKind::Delimiter, i, i + length);
            }
        } else if (!m_last && std::equal(p + i, p + n, s.delimiter.begin())) {
            return false; // the rest of the delimiter may follow
        }
    }

    if (isBlank(c)) {
        qsizetype j = i;
        bool lineBreak = false;
        for (; j < n && isBlank(codeOf(p[j])); ++j)
            lineBreak = lineBreak || p[j] == Unit('\n');
        if (lineBreak)
            s.lineStart = true;
        return give(token, SqlTokenKind::Blank, i, j);
    }

    const auto codeStarts = [&s] {
        s.statementStart = false;
        s.lineStart = false;
    };
    const auto symbol = [&] {
        codeStarts();
        return give(token, SqlTokenKind::Symbol, i, i + 1);
    };

    switch (c) {
    case 0:
        codeStarts();
        return give(token, SqlTokenKind::Nul, i, i + 1);
    case '\\':
        if (s.executable)
            return symbol();
        return backslashCommand(token, i);
    case '\'':
        codeStarts();
        s.mode = Mode::SingleQuoted;
        return quoted(token, Unit('\''), s.backslashEscapes, SqlTokenKind::SingleQuoted, i, i + 1);
    case '"':
        codeStarts();
        s.mode = Mode::DoubleQuoted;
        return quoted(token, Unit('"'), s.backslashEscapes && !s.ansiQuotes, SqlTokenKind::DoubleQuoted, i, i + 1);
    case '`':
        codeStarts();
        s.mode = Mode::Backticked;
        return quoted(token, Unit('`'), false, SqlTokenKind::Backticked, i, i + 1);
    case '#':
        s.mode = Mode::LineComment;
        return lineComment(token, i);
    case '-':
        // "--" starts a comment only before a blank or a control character, or at the end of the input.
        if (i + 1 >= n || (p[i + 1] == Unit('-') && i + 2 >= n)) {
            if (!m_last)
                return false;
            if (i + 1 >= n)
                return symbol();
        } else if (p[i + 1] != Unit('-') || codeOf(p[i + 2]) > ' ') {
            return symbol();
        }
        s.mode = Mode::LineComment;
        return lineComment(token, i);
    case '/': {
        if (i + 1 >= n) {
            if (!m_last)
                return false;
            return symbol();
        }
        if (p[i + 1] != Unit('*'))
            return symbol();
        if (!s.executable) {
            // "/*!" or "/*M!", then up to six version digits: the unit after them must be seen too.
            if (i + 2 >= n && !m_last)
                return false;
            qsizetype digits = -1;
            bool maria = false;
            if (i + 2 < n && p[i + 2] == Unit('!')) {
                digits = i + 3;
            } else if (i + 2 < n && p[i + 2] == Unit('M')) {
                if (i + 3 >= n && !m_last)
                    return false;
                if (i + 3 < n && p[i + 3] == Unit('!')) {
                    digits = i + 4;
                    maria = true;
                }
            }
            if (digits >= 0) {
                qsizetype j = digits;
                while (j < n && j - digits < 6 && isDigit(codeOf(p[j])))
                    ++j;
                if (j == n && j - digits < 6 && !m_last)
                    return false;
                SqlExecVersion version;
                qsizetype end = digits;
                // Five or six digits are a version; fewer are code.
                if (j - digits >= 5) {
                    for (qsizetype k = digits; k < j; ++k)
                        version.number = version.number * 10 + (codeOf(p[k]) - '0');
                    version.mysql = j - digits == 5 && !maria;
                    end = j;
                }
                codeStarts();
                s.executable = true;
                s.version = version;
                return give(token, SqlTokenKind::ExecOpen, i, end);
            }
        }
        s.mode = Mode::BlockComment;
        s.lineStart = false;
        return blockComment(token, i, i + 2);
    }
    case '*':
        if (s.executable) {
            if (i + 1 >= n) {
                if (!m_last)
                    return false;
            } else if (p[i + 1] == Unit('/')) {
                codeStarts();
                give(token, SqlTokenKind::ExecClose, i, i + 2);
                s.executable = false;
                s.version = {};
                return true;
            }
        }
        return symbol();
    default:
        break;
    }

    if (!isWordUnit(c))
        return symbol();
    // A delimiter such as "$$" may follow a word without a blank: the word ends where the delimiter may start.
    const Unit stop = !s.executable && isWordUnit(codeOf(s.delimiter[0])) ? s.delimiter[0] : Unit(' ');
    qsizetype j = i + 1;
    while (j < n && isWordUnit(codeOf(p[j])) && p[j] != stop)
        ++j;
    if (s.statementStart && s.lineStart) {
        const WordMatch match = matchCommandWord(p + i, j - i);
        if (match != WordMatch::None) {
            if (j == n && !m_last)
                return false; // the whole word and the unit after it decide
            if (match != WordMatch::Prefix && (j == n || isBlank(codeOf(p[j])))) {
                if (match == WordMatch::Command) {
                    s.mode = Mode::CommandLine;
                    return commandLine(token, i, j);
                }
                s.mode = Mode::DelimiterName;
                s.newDelimiter.clear();
                s.delimiterQuote = 0;
                return delimiterLine(token, i, j);
            }
        }
    }
    codeStarts();
    return give(token, SqlTokenKind::Word, i, j, j == n && !m_last);
}

template <typename Unit>
bool BasicSqlScanner<Unit>::quoted(SqlToken& token, Unit quote, bool escapes, SqlTokenKind kind, qsizetype begin,
                                   qsizetype from) {
    const Unit* const p = m_text;
    const Unit* const end = p + m_size;
    // The first quote, and the backslashes before it, found by fast searches: each unit is searched once.
    const Unit* at = p + from;
    const Unit* close = find(at, end, quote);
    while (escapes) {
        const Unit* const backslash = find(at, close, Unit('\\'));
        if (backslash == close)
            break;
        if (backslash + 1 == end) {
            if (m_last)
                break;
            // The escaped unit comes with the next piece, which starts at the backslash.
            return backslash > p + begin && give(token, kind, begin, backslash - p, true);
        }
        at = backslash + 2;
        if (at > close) // the quote found was the escaped one
            close = find(at, end, quote);
    }
    if (close == end) // cut by the piece's end, or never closed
        return give(token, kind, begin, m_size, true);
    m_state.mode = Mode::Code;
    return give(token, kind, begin, close + 1 - p);
}

template <typename Unit> bool BasicSqlScanner<Unit>::blockComment(SqlToken& token, qsizetype begin, qsizetype from) {
    const Unit* const p = m_text;
    const Unit* const end = p + m_size;
    for (const Unit* star = find(p + from, end, Unit('*')); star != end; star = find(star + 1, end, Unit('*'))) {
        if (star + 1 == end) {
            if (m_last)
                break;
            return star > p + begin && give(token, SqlTokenKind::BlockComment, begin, star - p, true);
        }
        if (star[1] == Unit('/')) {
            m_state.mode = Mode::Code;
            return give(token, SqlTokenKind::BlockComment, begin, star + 2 - p);
        }
    }
    return give(token, SqlTokenKind::BlockComment, begin, m_size, true);
}

template <typename Unit> bool BasicSqlScanner<Unit>::lineComment(SqlToken& token, qsizetype begin) {
    const Unit* const p = m_text;
    const qsizetype n = m_size;
    const Unit* const lineEnd = find(p + begin, p + n, Unit('\n'));
    if (lineEnd == p + n)
        return give(token, SqlTokenKind::LineComment, begin, n, !m_last);
    m_state.mode = Mode::Code;
    // A piece that starts with the comment's line break has nothing of the comment.
    if (lineEnd == p + begin)
        return code(token);
    return give(token, SqlTokenKind::LineComment, begin, lineEnd - p);
}

template <typename Unit> bool BasicSqlScanner<Unit>::delimiterLine(SqlToken& token, qsizetype begin, qsizetype from) {
    State& s = m_state;
    const Unit* const p = m_text;
    const qsizetype n = m_size;
    qsizetype j = from;
    // The new delimiter is the first run of non-blank units after the word, or what a quote opening it holds;
    // the rest of the line is ignored.
    for (; j < n && s.mode == Mode::DelimiterName && p[j] != Unit('\n'); ++j) {
        const Unit u = p[j];
        if (s.delimiterQuote != 0) {
            if (u == s.delimiterQuote)
                s.mode = Mode::DelimiterRest;
            else
                s.newDelimiter.push_back(u);
        } else if (!isBlank(codeOf(u))) {
            if (s.newDelimiter.empty() && (u == Unit('\'') || u == Unit('"') || u == Unit('`')))
                s.delimiterQuote = u;
            else
                s.newDelimiter.push_back(u);
        } else if (!s.newDelimiter.empty()) {
            s.mode = Mode::DelimiterRest;
        }
    }
    j = find(p + j, p + n, Unit('\n')) - p;
    if (j == n && !m_last)
        return give(token, SqlTokenKind::DelimiterCommand, begin, n, true);
    // A quote left open takes the rest of the line, its trailing blanks (a CR) left out.
    if (s.mode == Mode::DelimiterName && s.delimiterQuote != 0)
        while (!s.newDelimiter.empty() && isBlank(codeOf(s.newDelimiter.back())))
            s.newDelimiter.pop_back();
    // Without a name, or with a backslash in it, the delimiter stays as it was (the client says so and goes on).
    m_refusal = SqlDelimiterRefusal::None;
    if (s.newDelimiter.empty())
        m_refusal = SqlDelimiterRefusal::Missing;
    else if (s.newDelimiter.find(Unit('\\')) != std::basic_string<Unit>::npos)
        m_refusal = SqlDelimiterRefusal::Backslash;
    else
        s.delimiter = s.newDelimiter;
    s.newDelimiter.clear();
    s.delimiterQuote = 0;
    return endCommandLine(token, SqlTokenKind::DelimiterCommand, begin, j);
}

template <typename Unit> bool BasicSqlScanner<Unit>::commandLine(SqlToken& token, qsizetype begin, qsizetype from) {
    const qsizetype j = find(m_text + from, m_text + m_size, Unit('\n')) - m_text;
    if (j == m_size && !m_last)
        return give(token, SqlTokenKind::ClientCommand, begin, j, true);
    return endCommandLine(token, SqlTokenKind::ClientCommand, begin, j);
}

// A command line is over (at its line break, left for the next token): what follows starts a statement.
template <typename Unit>
bool BasicSqlScanner<Unit>::endCommandLine(SqlToken& token, SqlTokenKind kind, qsizetype begin, qsizetype end) {
    State& s = m_state;
    s.mode = Mode::Code;
    s.statementStart = true;
    s.lineStart = false;
    // Given also when empty (the line's end starts this piece): the token's end tells the line is over.
    return give(token, kind, begin, end);
}

template <typename Unit> bool BasicSqlScanner<Unit>::backslashCommand(SqlToken& token, qsizetype begin) {
    State& s = m_state;
    if (begin + 1 >= m_size) {
        if (!m_last)
            return false; // the command's letter comes with the next piece
        s.statementStart = false;
        s.lineStart = false;
        return give(token, SqlTokenKind::Symbol, begin, begin + 1);
    }
    const unsigned letter = codeOf(m_text[begin + 1]);
    if (isBlank(letter)) {
        s.statementStart = true;
        s.lineStart = false;
        return give(token, SqlTokenKind::ClientCommand, begin, begin + 1);
    }
    if (letter == 'd') {
        s.mode = Mode::DelimiterName;
        s.newDelimiter.clear();
        s.delimiterQuote = 0;
        return delimiterLine(token, begin, begin + 2);
    }
    if (takesArgument(letter)) {
        s.mode = Mode::CommandLine;
        return commandLine(token, begin, begin + 2);
    }
    // "\g" ends the statement, "\c" drops it, "\q" ends the input: what follows starts a statement.
    s.statementStart = true;
    s.lineStart = false;
    return give(token, SqlTokenKind::ClientCommand, begin, begin + 2);
}

template class BasicSqlScanner<char>;
template class BasicSqlScanner<char16_t>;
