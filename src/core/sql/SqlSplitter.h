#pragma once

#include "core/sql/SqlScanner.h"

#include <QByteArrayView>
#include <QList>
#include <QStringView>

#include <algorithm>
#include <limits>
#include <optional>

// Where statements start and end in an SQL text, as the command-line client splits its input: the scanner's
// tokens (SqlScanner.h) with a statement on top. A statement's text runs from its first code to its last:
// blanks and comments around it and its delimiter are left out, comments inside it stay, and executable
// comments are code. A statement of nothing but blanks and comments is no statement.

// The code a statement holds, to tell whether a server runs any of it: code that sits only in executable
// comments for newer servers is, on an older server, a comment (the server answers "Query was empty").
struct SqlStatementCode {
    bool plain = false; // code outside executable comments, or in one without a version
    // The lowest version of an executable comment holding code: six digits or "/*M!", and "/*!" with five.
    quint32 lowestVersion = std::numeric_limits<quint32>::max();
    quint32 lowestMysqlVersion = std::numeric_limits<quint32>::max();

    // A token of the statement that is code.
    void add(const SqlToken& token);
    // Whether a server of this version (as mysql_get_server_version gives it) runs any of it. MariaDB skips
    // five-digit versions of MySQL 5.7 and later.
    [[nodiscard]] bool runsOn(unsigned long serverVersion, bool mariadb) const;
};

// What an item of the input asks for besides a statement: a command of the command-line client, or a fault
// that stops the splitting (nothing comes after those marked so).
enum class SqlCommand : quint8 {
    None,               // a statement for the server
    Use,                // "use db", "\u db": argument the database
    Source,             // "source file", "\. file": argument the file's name
    Charset,            // "charset x", "\C x"
    Quit,               // "quit", "exit", "\q": nothing more of this input
    Sandbox,            // "sandbox", "\-": no more commands that read files
    DelimiterMissing,   // a DELIMITER line without a name: the delimiter stays
    DelimiterBackslash, // a DELIMITER name with a backslash: the delimiter stays
    Unsupported,        // a command the program does not run, or one it does not know; stops
    InsideStatement,    // a command with an argument inside a statement, which is dropped; stops
    UnclosedComment,    // the input ended inside a comment; stops
    NulByte,            // a NUL byte outside a string; stops
    Utf16,              // the input starts as UTF-16 or UTF-32 text; stops
};

// Splits bytes that come in pieces (a file of any size read bit by bit) statement by statement. It holds
// only what it has not given out yet: the statement being read and the rest of the last piece, so memory
// follows the largest statement, not the input. Linear in the input; the statements come out in order,
// each as soon as its delimiter has been read.
class SqlSplitter {
public:
    struct Statement {
        // The statement's bytes, valid until the next call to append(), inputSpace() or next().
        QByteArrayView text;
        qint64 offset = 0; // of the text in the whole input
        qint64 line = 1;   // the line the text starts on, from 1 (lines end at LF)
        SqlStatementCode code;
        bool delimited = false; // false: the input ended without a delimiter after it
        // Not None: the item is no statement; text is the command's line (or what the fault is in), line
        // where it is, argument what the command names (blanks and a trailing delimiter left out).
        SqlCommand command = SqlCommand::None;
        QByteArrayView argument;
    };

    SqlSplitter() = default;
    ~SqlSplitter();
    SqlSplitter(const SqlSplitter&) = delete;
    SqlSplitter& operator=(const SqlSplitter&) = delete;

    // The server's quoting rules (sql_mode NO_BACKSLASH_ESCAPES, ANSI_QUOTES) for what has not been read yet;
    // set them between statements as the server's status reports them.
    void setQuoting(bool backslashEscapes, bool ansiQuotes);
    // The delimiter for what has not been read yet (a file sourced by another starts with the caller's).
    void setDelimiter(const std::string& delimiter) { m_scanner.state().delimiter = delimiter; }

    // More input, copied.
    void append(QByteArrayView piece);
    // More input read straight in: room for size bytes, then appended() with how many were written there (at most
    // size, in all).
    [[nodiscard]] char* inputSpace(qsizetype size);
    void appended(qsizetype size);
    // No more input: the last statement may end without a delimiter.
    void finish();

    // The next statement of the input given so far; nothing when more input is needed, or after finish()
    // when every statement has been given out.
    [[nodiscard]] std::optional<Statement> next();

    // Input bytes given so far.
    [[nodiscard]] qint64 inputBytes() const { return m_base + m_used; }
    // Bytes of input held now (the statement being read and what follows it).
    [[nodiscard]] qsizetype heldBytes() const { return m_used - keepIndex(); }
    [[nodiscard]] const std::string& delimiter() const { return m_scanner.state().delimiter; }

private:
    // Where the bytes still needed start in m_data: the statement being read, or what is not scanned yet.
    [[nodiscard]] qsizetype keepIndex() const {
        const qsizetype statement = m_begin >= 0 ? qsizetype(m_begin - m_base) : m_scan;
        return m_commandBegin >= 0 ? std::min(statement, qsizetype(m_commandBegin - m_base)) : statement;
    }
    void countLinesTo(qint64 offset);
    qint64 lineOf(qint64 offset);
    Statement take(bool delimited);
    // The item of a command or fault at [begin, end) of the whole input.
    Statement item(SqlCommand command, qint64 begin, qint64 end, qint64 line);
    Statement stop(SqlCommand command, qint64 begin, qint64 end, qint64 line);
    std::optional<Statement> command(const SqlToken& token, qint64 at);
    std::optional<Statement> checkStart();

    SqlScanner m_scanner;
    char* m_data = nullptr;
    qsizetype m_capacity = 0;
    qsizetype m_used = 0;  // input bytes in m_data
    qsizetype m_given = 0; // room the last inputSpace() gave that appended() has not taken
    qsizetype m_scan = 0;  // the scanner has given out tokens up to here
    qint64 m_base = 0;     // the offset of m_data[0] in the whole input
    bool m_finished = false;
    bool m_startChecked = false;
    bool m_stopped = false;             // a fault was given out: nothing more
    std::optional<Statement> m_pending; // an item to give out before scanning on

    // The statement being read: its text so far, in offsets of the whole input; begin < 0 while it holds
    // no code yet.
    qint64 m_begin = -1;
    qint64 m_end = -1;
    qint64 m_beginLine = 1;
    SqlStatementCode m_code;

    // A command's line being read: where it starts and its line; -1 when none.
    qint64 m_commandBegin = -1;
    qint64 m_commandLine = 1;
    // Where the comment the scanner may be inside opened: its line, and the last executable comment's.
    qint64 m_commentLine = 1;
    qint64 m_executableLine = 1;
    bool m_inComment = false;

    // Lines are counted up to m_lineOffset, where line m_line starts or goes on.
    qint64 m_lineOffset = 0;
    qint64 m_line = 1;
};

// A statement of a text held whole (a memo's), in the text's code units.
struct SqlSpan {
    qsizetype begin = 0;        // its first code
    qsizetype end = 0;          // after its last code
    qsizetype delimiterEnd = 0; // after its delimiter; end when the text ended without one
};

// The statements of a text, in order.
[[nodiscard]] QList<SqlSpan> splitSqlText(QStringView text);

// The statement under the caret: the one that holds the caret (from its first code to its delimiter);
// else the last one that ended earlier on the caret's line; else the next one. Nothing when there is none.
[[nodiscard]] std::optional<SqlSpan> statementAtCaret(QStringView text, qsizetype caret);
