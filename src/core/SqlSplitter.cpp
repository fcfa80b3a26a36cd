#include "core/SqlSplitter.h"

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
    std::free(m_data);
}

void SqlSplitter::setQuoting(bool backslashEscapes, bool ansiQuotes) {
    m_scanner.state().backslashEscapes = backslashEscapes;
    m_scanner.state().ansiQuotes = ansiQuotes;
}

void SqlSplitter::append(QByteArrayView piece) {
    if (piece.isEmpty())
        return;
    std::memcpy(inputSpace(piece.size()), piece.data(), size_t(piece.size()));
    appended(piece.size());
}

char* SqlSplitter::inputSpace(qsizetype size) {
    if (m_capacity - m_used >= size)
        return m_data + m_used;
    // Bytes before the statement being read are dropped. The room left after the move is at least the bytes
    // moved, so every byte is moved a bounded number of times on average: linear in the input.
    const qsizetype keep = keepIndex();
    countLinesTo(m_base + keep);
    const qsizetype live = m_used - keep;
    if (keep > 0 && live > 0)
        std::memmove(m_data, m_data + keep, size_t(live));
    m_base += keep;
    m_used = live;
    m_scan -= keep;
    // Room for a few pieces more than asked: fewer moves of a statement being read.
    const qsizetype wanted = 2 * live + 4 * size;
    if (m_capacity < wanted) {
        // realloc moves the pages of a large block instead of copying them: no second copy at the peak.
        auto* grown = static_cast<char*>(std::realloc(m_data, size_t(wanted)));
        if (!grown)
            throw std::bad_alloc();
        m_data = grown;
        m_capacity = wanted;
    }
    return m_data + m_used;
}

void SqlSplitter::appended(qsizetype size) {
    m_used += size;
}

void SqlSplitter::finish() {
    m_finished = true;
}

void SqlSplitter::countLinesTo(qint64 offset) {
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
    m_begin = m_end = -1;
    m_code = {};
    return statement;
}

std::optional<SqlSplitter::Statement> SqlSplitter::next() {
    m_scanner.setInput(m_data + m_scan, m_used - m_scan, m_finished);
    const qint64 at = m_base + m_scan;
    SqlToken token;
    while (m_scanner.next(token)) {
        if (token.kind == SqlTokenKind::Delimiter) {
            if (m_begin >= 0) {
                m_scan += m_scanner.position();
                return take(true);
            }
            continue;
        }
        if (isBlankOrComment(token.kind) || token.kind == SqlTokenKind::DelimiterCommand)
            continue;
        if (m_begin < 0) {
            m_begin = at + token.begin;
            countLinesTo(m_begin);
            m_beginLine = m_line;
        }
        m_end = at + token.end;
        if (isCode(token.kind))
            m_code.add(token);
    }
    m_scan += m_scanner.position();
    if (m_finished && m_begin >= 0)
        return take(false);
    return std::nullopt;
}

// --- a text held whole ---

QList<SqlSpan> splitSqlText(QStringView text) {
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
    qsizetype lineStart = caret;
    while (lineStart > 0 && text[lineStart - 1] != u'\n' && text[lineStart - 1] != u'\r')
        --lineStart;
    std::optional<SqlSpan> endedOnLine;
    for (const SqlSpan& span : spans) {
        if ((span.begin <= caret && caret <= span.end) || (span.end < caret && caret < span.delimiterEnd))
            return span;
        if (span.delimiterEnd <= caret && span.delimiterEnd >= lineStart)
            endedOnLine = span;
        if (span.begin > caret)
            return endedOnLine ? endedOnLine : span;
    }
    return endedOnLine;
}
