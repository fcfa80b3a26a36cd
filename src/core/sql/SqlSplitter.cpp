/*
 * Cuts a stream of SQL bytes into statements and client commands, handed out one at a time. Bytes
 * enter one growing buffer through append(), or through inputSpace() and then appended(); next()
 * is called until it gives nothing, and once more after finish() to let the tail out. m_begin,
 * m_end and m_commandBegin are offsets in the whole input, while m_scan and m_used are indexes
 * into the buffer; m_base, the offset of its first byte, converts between them. splitSqlText() and
 * statementAtCaret() do similar work on a text held whole, without that buffer.
 */
#include "core/sql/SqlSplitter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Tokens that only separate code: they neither start nor end a statement's text.
bool isBlankOrComment(SqlTokenKind kind) {
    return kind == SqlTokenKind::Blank || kind == SqlTokenKind::LineComment || kind == SqlTokenKind::BlockComment;
}

// The brackets of an executable comment belong to the text but are no code by themselves: "/*!40101 */" is
// empty for every server.
bool isCode(SqlTokenKind kind) {
    return !isBlankOrComment(kind) && kind != SqlTokenKind::ExecOpen && kind != SqlTokenKind::ExecClose;
}

} // namespace

void SqlStatementCode::add(const SqlToken& token) {
    // Code outside executable comments, or in one without a version, runs on every server, so
    // plain alone settles runsOn(). For the rest the lowest version of each kind is enough: if any
    // part of that kind runs, the part with the lowest version does.
    if (!token.executable || token.version.number == 0)
        plain = true;
    else if (token.version.mysql)
        lowestMysqlVersion = std::min(lowestMysqlVersion, token.version.number);
    else
        lowestVersion = std::min(lowestVersion, token.version.number);
}

bool SqlStatementCode::runsOn(unsigned long serverVersion, bool mariadb) const {
    constexpr quint32 MysqlFiveSeven = 50700;
    return plain || lowestVersion <= serverVersion ||
           (lowestMysqlVersion <= serverVersion && (!mariadb || lowestMysqlVersion < MysqlFiveSeven));
}

// --- SqlSplitter ---

SqlSplitter::~SqlSplitter() {
    // The buffer comes from realloc() in inputSpace(), so it has to go back through free(), not
    // delete.
    std::free(m_data);
}

// Changes the scanner's state in place, so it governs only what is scanned afterwards; statements
// already cut stay as they are.
void SqlSplitter::setQuoting(bool backslashEscapes, bool ansiQuotes) {
    m_scanner.state().backslashEscapes = backslashEscapes;
    m_scanner.state().ansiQuotes = ansiQuotes;
}

void SqlSplitter::append(QByteArrayView piece) {
    // An empty piece may carry a null pointer, and the buffer may not exist yet; memcpy must be
    // given neither.
    if (piece.isEmpty())
        return;
    std::memcpy(inputSpace(piece.size()), piece.data(), size_t(piece.size()));
    appended(piece.size());
}

// Gives room for size bytes after those already held. The pointer holds until the next call, which
// may move or reallocate the buffer; so do views into the buffer that earlier statements were
// built from.
char* SqlSplitter::inputSpace(qsizetype size) {
    Q_ASSERT(size >= 0);
    m_given = size;
    if (m_capacity - m_used >= size)
        return m_data + m_used;
    // Bytes before the statement being read are dropped. The room left after the move is at least the bytes
    // moved, so every byte is moved a bounded number of times on average: linear in the input.
    const qsizetype keep = keepIndex();
    // Line breaks in the bytes about to go must be counted now: countLinesTo() reads the buffer
    // from m_lineOffset on, which must not fall before m_base.
    countLinesTo(m_base + keep);
    const qsizetype live = m_used - keep;
    if (keep > 0 && live > 0)
        std::memmove(m_data, m_data + keep, size_t(live));
    // Base and indexes shift by the same amount, so m_base + m_scan, the offset of the next
    // unscanned byte, is unchanged. Offsets such as m_begin need no adjustment.
    m_base += keep;
    m_used = live;
    m_scan -= keep;
    // Room for a few pieces more than asked: fewer moves of a statement being read.
    const qsizetype wanted = 2 * live + 4 * size;
    // With 100 live bytes and 50 asked for, 400 are wanted: 300 stay free after the live ones. A
    // buffer already that large is kept, and never shrinks.
    if (m_capacity < wanted) {
        // realloc moves the pages of a large block instead of copying them: no second copy at the peak.
        auto* grown = static_cast<char*>(std::realloc(m_data, size_t(wanted)));
        // On failure realloc() leaves the old block alone, and m_data still owns it, so the
        // destructor can free it.
        if (!grown)
            throw std::bad_alloc();
        m_data = grown;
        m_capacity = wanted;
    }
    return m_data + m_used;
}

void SqlSplitter::appended(qsizetype size) {
    // Only what was written into the room the last inputSpace() gave.
    Q_ASSERT(size >= 0 && size <= m_given);
    // Lowering m_given lets one inputSpace() be filled by several calls. Bytes written but never
    // reported are not part of the input, and the next piece overwrites them.
    m_given -= size;
    m_used += size;
}

void SqlSplitter::finish() {
    // From here next() tells the scanner that nothing follows, so units held back for lookahead
    // are decided, and what is left is given as an undelimited statement or reported as an
    // unclosed comment.
    m_finished = true;
}

void SqlSplitter::countLinesTo(qint64 offset) {
    // The count only moves forward, each byte being looked at once, which keeps line numbers
    // linear in the input.
    if (offset <= m_lineOffset)
        return;
    const char* at = m_data + (m_lineOffset - m_base);
    const char* const end = m_data + (offset - m_base);
    while (at < end) {
        const auto* lineBreak = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!lineBreak)
            break;
        ++m_line;
        at = lineBreak + 1;
    }
    m_lineOffset = offset;
}

SqlSplitter::Statement SqlSplitter::take(bool delimited) {
    Statement statement;
    statement.text = QByteArrayView(m_data + (m_begin - m_base), m_end - m_begin);
    statement.offset = m_begin;
    statement.line = m_beginLine;
    statement.code = m_code;
    statement.delimited = delimited;
    // -1 means that no statement is being read; next() sets m_begin again at the next token that
    // belongs to one.
    m_begin = m_end = -1;
    m_code = {};
    return statement;
}

qint64 SqlSplitter::lineOf(qint64 offset) {
    // Offsets must be asked for in rising order: one before m_lineOffset gets the line counted so
    // far, not its own.
    countLinesTo(offset);
    return m_line;
}

namespace {

bool isBlankByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && isBlankByte(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlankByte(text.back()))
        text.chop(1);
    return text;
}

bool sameWord(QByteArrayView word, const char* lower) {
    const auto length = qsizetype(std::strlen(lower));
    if (word.size() != length)
        return false;
    // Setting bit 0x20 turns 'S' (0x53) into 's' (0x73) and leaves 's' as it is. This holds for
    // letters only, so lower must consist of lower-case letters.
    for (qsizetype i = 0; i < length; ++i)
        if ((word[i] | 0x20) != lower[i])
            return false;
    return true;
}

// A database name as the client takes it from "use": its first word, quotes around it left out.
QByteArrayView databaseName(QByteArrayView argument) {
    if (argument.size() >= 2 && (argument.front() == '`' || argument.front() == '\'' || argument.front() == '"')) {
        // The search starts after the opening quote, so close is also the length of the name: "`my
        // db` x" gives 5 and "my db". Without a closing quote the first word is taken, its quote
        // included.
        const qsizetype close = argument.sliced(1).indexOf(argument.front());
        if (close >= 0)
            return argument.sliced(1, close);
    }
    qsizetype end = 0;
    while (end < argument.size() && !isBlankByte(argument[end]))
        ++end;
    return argument.first(end);
}

} // namespace

SqlSplitter::Statement SqlSplitter::item(SqlCommand command, qint64 begin, qint64 end, qint64 line) {
    Statement statement;
    statement.text = trimmed(QByteArrayView(m_data + (begin - m_base), end - begin));
    statement.offset = begin;
    statement.line = line;
    statement.command = command;
    return statement;
}

SqlSplitter::Statement SqlSplitter::stop(SqlCommand command, qint64 begin, qint64 end, qint64 line) {
    // Ends the splitting: next() gives nothing more after this item, except one put in m_pending.
    // The statement being read is dropped, so a caller that wants it must call take() first.
    m_stopped = true;
    m_begin = m_end = -1;
    m_code = {};
    return item(command, begin, end, line);
}

std::optional<SqlSplitter::Statement> SqlSplitter::checkStart() {
    // Four bytes are needed to tell the encodings apart. Returning with m_startChecked still false
    // makes next() wait for more; a shorter input is judged once it is finished.
    if (m_used < 4 && !m_finished)
        return std::nullopt;
    m_startChecked = true;
    const auto* u = reinterpret_cast<const unsigned char*>(m_data);
    const qsizetype n = m_used;
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        m_scan = 3; // the UTF-8 byte-order mark is no text
        return std::nullopt;
    }
    // A byte-order mark of UTF-16 or UTF-32, or ASCII in two-byte units.
    const bool wide = (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) ||
                      (n >= 4 && u[0] == 0 && u[1] == 0 && u[2] == 0xFE && u[3] == 0xFF) ||
                      (n >= 4 && u[0] != 0 && u[1] == 0 && u[3] == 0) ||
                      (n >= 4 && u[0] == 0 && u[1] != 0 && u[2] == 0);
    // "SE" is 53 00 45 00 or 00 53 00 45 in two-byte units, which the last two tests catch. The
    // little-endian UTF-32 mark, FF FE 00 00, begins like that of UTF-16 and falls under the
    // first.
    if (wide)
        return stop(SqlCommand::Utf16, 0, std::min<qsizetype>(n, 4), 1);
    return std::nullopt;
}

std::optional<SqlSplitter::Statement> SqlSplitter::command(const SqlToken& token, qint64 at) {
    // A command line may be spread over several pieces, each giving an open token. Its start and
    // line are kept from the first one, and the bytes from there on must stay in the buffer until
    // the line is whole.
    if (m_commandBegin < 0) {
        m_commandBegin = at + token.begin;
        m_commandLine = lineOf(m_commandBegin);
    }
    if (token.open)
        return std::nullopt;
    const qint64 begin = m_commandBegin;
    const qint64 end = at + token.end;
    m_commandBegin = -1;
    const QByteArrayView line = trimmed(QByteArrayView(m_data + (begin - m_base), end - begin));
    const bool backslash = line.startsWith('\\');
    const bool inside = m_begin >= 0;
    const char letter = backslash && line.size() > 1 ? line[1] : ' ';

    if (token.kind == SqlTokenKind::DelimiterCommand) {
        if (inside)
            return stop(SqlCommand::InsideStatement, begin, end, m_commandLine);
        switch (m_scanner.delimiterRefusal()) {
        case SqlDelimiterRefusal::None:
            // The scanner has already switched to the new delimiter by itself, so there is nothing
            // to hand out.
            return std::nullopt;
        case SqlDelimiterRefusal::Missing:
            return item(SqlCommand::DelimiterMissing, begin, end, m_commandLine);
        case SqlDelimiterRefusal::Backslash:
            return item(SqlCommand::DelimiterBackslash, begin, end, m_commandLine);
        }
    }

    // The commands of a statement: send it, drop it, or send it and end the input.
    if (backslash && (letter == 'g' || letter == 'G')) {
        if (inside)
            return take(true);
        return std::nullopt;
    }
    if (backslash && letter == 'c') {
        m_begin = m_end = -1;
        m_code = {};
        return std::nullopt;
    }
    if (backslash && letter == 'q') {
        if (!inside)
            return stop(SqlCommand::Quit, begin, end, m_commandLine);
        // One call gives one item, so the statement goes out now and the quit waits in m_pending.
        // take() has to come first, since stop() clears m_begin and m_end.
        Statement statement = take(true);
        m_pending = stop(SqlCommand::Quit, begin, end, m_commandLine);
        return statement;
    }
    if (inside)
        return stop(SqlCommand::InsideStatement, begin, end, m_commandLine);

    // A backslash command is two bytes long and its argument may follow at once; a command word
    // reaches to the first blank.
    QByteArrayView name = line.first(std::min<qsizetype>(2, line.size()));
    if (!backslash) {
        qsizetype word = 0;
        while (word < line.size() && !isBlankByte(line[word]))
            ++word;
        name = line.first(word);
    }
    QByteArrayView argument = trimmed(line.sliced(name.size()));
    const std::string& delimiter = m_scanner.state().delimiter;
    // The delimiter is not part of the argument, nor are blanks before it: "use db ;" leaves "db".
    // Stripping it here also lets "quit ;" pass the test for an empty argument below.
    if (argument.endsWith(QByteArrayView(delimiter.data(), qsizetype(delimiter.size()))))
        argument = trimmed(argument.first(argument.size() - qsizetype(delimiter.size())));

    SqlCommand kind = SqlCommand::Unsupported;
    bool takesArgument = true;
    if (backslash) {
        kind = letter == 'u'   ? SqlCommand::Use
               : letter == '.' ? SqlCommand::Source
               : letter == 'C' ? SqlCommand::Charset
               : letter == '-' ? SqlCommand::Sandbox
                               : SqlCommand::Unsupported;
    } else if (sameWord(name, "use")) {
        kind = SqlCommand::Use;
    } else if (sameWord(name, "source")) {
        kind = SqlCommand::Source;
    } else if (sameWord(name, "charset")) {
        kind = SqlCommand::Charset;
    } else if ((sameWord(name, "quit") || sameWord(name, "exit")) && argument.isEmpty()) {
        return stop(SqlCommand::Quit, begin, end, m_commandLine);
    } else if (sameWord(name, "sandbox")) {
        kind = SqlCommand::Sandbox;
        takesArgument = false;
    } else if (sameWord(name, "go") || sameWord(name, "ego") || sameWord(name, "clear")) {
        // At the start of a statement there is nothing to send or drop.
        if (argument.isEmpty())
            return std::nullopt;
    }
    // A word that takes nothing, with something after it on its line, is no command the client knows.
    if (!takesArgument && !argument.isEmpty())
        kind = SqlCommand::Unsupported;
    // An unknown command ends the splitting instead of being skipped, so nothing after it is
    // handed out as if it had been carried out.
    if (kind == SqlCommand::Unsupported)
        return stop(kind, begin, end, m_commandLine);
    Statement statement = item(kind, begin, end, m_commandLine);
    statement.argument = kind == SqlCommand::Use ? databaseName(argument) : argument;
    return statement;
}

std::optional<SqlSplitter::Statement> SqlSplitter::next() {
    // Comes before the m_stopped test: the quit after "select 1\q" was stored by a call that also
    // set m_stopped.
    if (m_pending) {
        std::optional<Statement> pending = std::move(m_pending);
        m_pending.reset();
        return pending;
    }
    if (m_stopped)
        return std::nullopt;
    if (!m_startChecked) {
        if (auto fault = checkStart())
            return fault;
        if (!m_startChecked)
            return std::nullopt;
    }
    m_scanner.setInput(m_data + m_scan, m_used - m_scan, m_finished);
    // Token positions count from m_scan, so adding at makes them offsets in the whole input.
    const qint64 at = m_base + m_scan;
    SqlToken token;
    while (m_scanner.next(token)) {
        if (token.kind == SqlTokenKind::Delimiter) {
            if (m_begin >= 0) {
                // Needed before each return out of the loop: the scanner's state is already past
                // this token, and the next call must hand it the bytes after it, not the same ones
                // again.
                m_scan += m_scanner.position();
                return take(true);
            }
            // A delimiter with no code before it, as the second in ";;", gives no empty statement.
            continue;
        }
        if (isBlankOrComment(token.kind)) {
            if (token.kind == SqlTokenKind::Blank)
                continue;
            // Where a comment the input may end inside opened; a NUL in a comment the server would stop at.
            if (token.kind == SqlTokenKind::BlockComment) {
                // Only the first open token of a comment sets the line; later pieces of the same
                // comment find m_inComment set.
                if (token.open && !m_inComment)
                    m_commentLine = lineOf(at + token.begin);
                m_inComment = token.open;
            }
            const char* from = m_data + (at - m_base) + token.begin;
            if (std::memchr(from, 0, size_t(token.end - token.begin))) {
                const qint64 nul =
                    at + token.begin +
                    (static_cast<const char*>(std::memchr(from, 0, size_t(token.end - token.begin))) - from);
                m_scan += m_scanner.position();
                return stop(SqlCommand::NulByte, nul, nul + 1, lineOf(nul));
            }
            continue;
        }
        // Relies on the order of SqlTokenKind: DelimiterCommand, ClientCommand and Nul are its
        // last values. A kind added after them would end up in command(). A NUL inside a quoted
        // string does not come here and stays in the statement's text.
        if (token.kind >= SqlTokenKind::DelimiterCommand) {
            std::optional<Statement> got =
                token.kind == SqlTokenKind::Nul
                    ? stop(SqlCommand::NulByte, at + token.begin, at + token.end, lineOf(at + token.begin))
                    : command(token, at);
            if (got) {
                m_scan += m_scanner.position();
                return got;
            }
            // Nothing to give out: the command's line is still open, or it was dealt with here,
            // like "\c" or a DELIMITER line that took effect.
            continue;
        }
        if (m_begin < 0) {
            m_begin = at + token.begin;
            countLinesTo(m_begin);
            m_beginLine = m_line;
        }
        // Moves on with each token of the statement but not with blanks or comments, which keeps
        // trailing ones out of the text.
        m_end = at + token.end;
        if (isCode(token.kind))
            m_code.add(token);
        else if (token.kind == SqlTokenKind::ExecOpen)
            m_executableLine = lineOf(at + token.begin);
    }
    m_scan += m_scanner.position();
    if (m_finished) {
        // A comment never closed would swallow the rest of the input without a word.
        const SqlScanner::State& state = m_scanner.state();
        if (state.mode == SqlScanner::Mode::BlockComment || state.executable) {
            // A block comment left open inside an executable one is reported first, with its own
            // line, being the innermost.
            const qint64 line = state.mode == SqlScanner::Mode::BlockComment ? m_commentLine : m_executableLine;
            return stop(SqlCommand::UnclosedComment, m_base + m_scan, m_base + m_scan, line);
        }
        if (m_begin >= 0)
            return take(false);
    }
    return std::nullopt;
}

// --- a text held whole ---

QList<SqlSpan> splitSqlText(QStringView text) {
    // Each span holds begin, end and the end of its delimiter: "a; b" gives {0, 1, 2} and {3, 4,
    // 4}, the last having no delimiter.
    QList<SqlSpan> spans;
    SqlScanner16 scanner;
    scanner.setInput(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), true);
    SqlToken token;
    qsizetype begin = -1;
    qsizetype end = -1;
    while (scanner.next(token)) {
        if (token.kind == SqlTokenKind::Delimiter) {
            if (begin >= 0)
                spans.push_back({begin, end, token.end});
            begin = -1;
        } else if (token.kind == SqlTokenKind::ClientCommand) {
            // "\g" sends what came before it, like a delimiter; the other commands are the client's own.
            if (begin >= 0 && token.end - token.begin == 2 &&
                (text[token.begin + 1] == u'g' || text[token.begin + 1] == u'G'))
                spans.push_back({begin, end, token.end});
            // The span stops before "\q", which is not counted as its delimiter. Unlike
            // SqlSplitter::next(), the loop goes on, so text after it is split too.
            if (begin >= 0 && token.end - token.begin == 2 && text[token.begin + 1] == u'q')
                spans.push_back({begin, end, token.begin});
            // Any other command drops the code before it on the way, so "select 1 \c" leaves no
            // span.
            begin = -1;
        } else if (!isBlankOrComment(token.kind) && token.kind != SqlTokenKind::DelimiterCommand) {
            if (begin < 0)
                begin = token.begin;
            end = token.end;
        }
    }
    if (begin >= 0)
        spans.push_back({begin, end, end});
    return spans;
}

std::optional<SqlSpan> statementAtCaret(QStringView text, qsizetype caret) {
    const QList<SqlSpan> spans = splitSqlText(text);
    // The start of the caret's line decides whether a statement that ended before the caret still
    // counts as the one meant. The caret must lie within 0 and the text's size.
    qsizetype lineStart = caret;
    while (lineStart > 0 && text[lineStart - 1] != u'\n' && text[lineStart - 1] != u'\r')
        --lineStart;
    std::optional<SqlSpan> endedOnLine;
    for (const SqlSpan& span : spans) {
        // Both ends count, and so does the gap between the code and the end of its delimiter. In
        // "a;b" a caret at 2 gives "b", since a span that begins at the caret is preferred to one
        // that just ended.
        if ((span.begin <= caret && caret <= span.end) || (span.end < caret && caret < span.delimiterEnd))
            return span;
        if (span.delimiterEnd <= caret && span.delimiterEnd >= lineStart)
            endedOnLine = span;
        // Spans come in rising order, so none further on can hold the caret. In "a; b" a caret at
        // 2 gives "a", ended on its line; on an empty line between two statements it gives the
        // next one.
        if (span.begin > caret)
            return endedOnLine ? endedOnLine : span;
    }
    return endedOnLine;
}
